// Both P-384 backends, called directly whatever the process uses: Wycheproof's
// ECDSA P-384 (DER) and ECDH P-384 (raw point) files through each, keys,
// signatures, ECDH and DHKEM's DeriveKeyPair agreeing across them, the same
// refusals of bad scalars and points, and the process's choice made once.
#include <gtest/gtest.h>

#include "../mls_vectors.h"

#include "mls/crypto/dhkem.h"
#include "mls/crypto/ec_backend.h"
#include "mls/crypto/fips.h"
#include "mls/crypto/signature_scheme.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace ZivraMls;
using namespace ZivraMls::Crypto;
using MlsVectors::hex;
using Kind = CryptoError::Kind;

namespace {

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

Bytes text(const char *ascii)
{
    return MlsVectors::text(ascii);
}

Bytes textWith(const char *ascii, size_t count, uint8_t byte)
{
    Bytes out = text(ascii);
    out.insert(out.end(), count, byte);
    return out;
}

QJsonObject wycheproof(const char *name)
{
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/wycheproof/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Wycheproof writes scalars as signed integers: a leading zero byte when
// the top bit is set, and no padding.
Bytes scalar48(Bytes value)
{
    while (value.size() > 48 && value.front() == 0)
        value.erase(value.begin());
    value.insert(value.begin(), 48 - std::min<size_t>(value.size(), 48), 0);
    return value;
}

std::shared_ptr<const EcBackend> backendNamed(const std::string &name)
{
    return name == "nettle" ? EcBackend::nettle(EcCurve::P384) : EcBackend::openssl(EcCurve::P384);
}

class EachBackend : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        backend = backendNamed(GetParam());
        ASSERT_NE(backend, nullptr) << GetParam();
        ASSERT_STREQ(backend->name(), GetParam().c_str());
    }
    std::shared_ptr<const EcBackend> backend;
};

TEST_P(EachBackend, WycheproofEcdsaP384Der)
{
    const QJsonObject root = wycheproof("ecdsa_secp384r1_sha384_test.json");
    int valid = 0;
    int invalid = 0;
    for (const QJsonValue &groupValue : root["testGroups"].toArray()) {
        const QJsonObject group = groupValue.toObject();
        auto key = backend->publicKey(hex(group["publicKey"].toObject()["uncompressed"]));
        ASSERT_TRUE(key) << key.error().message;
        for (const QJsonValue &test : group["tests"].toArray()) {
            const QJsonObject t = test.toObject();
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].toInt()) + ": " + t["comment"].toString().toStdString());
            const QString result = t["result"].toString();
            ASSERT_TRUE(result == QLatin1String("valid") || result == QLatin1String("invalid"));
            auto verified = backend->verify(**key, hex(t["sig"]), hex(t["msg"]));
            EXPECT_EQ(verified.has_value(), result == QLatin1String("valid"));
            if (!verified)
                EXPECT_EQ(verified.error().kind, Kind::Signature);
            ++(verified ? valid : invalid);
        }
    }
    std::printf("%s: ECDSA P-384 %d cases verified, %d refused\n", backend->name(), valid, invalid);
    EXPECT_EQ(valid, 194);
    EXPECT_EQ(invalid, 310);
}

// The raw-point form of Wycheproof's ECDH cases: the ASN.1, PEM and JWK
// files wrap the same points in encodings these backends never read. The
// one "acceptable" case is a compressed point, which the engine's formats
// do not use: refused.
TEST_P(EachBackend, WycheproofEcdhP384Points)
{
    const QJsonObject root = wycheproof("ecdh_secp384r1_ecpoint_test.json");
    int agreed = 0;
    int refused = 0;
    for (const QJsonValue &groupValue : root["testGroups"].toArray()) {
        for (const QJsonValue &test : groupValue.toObject()["tests"].toArray()) {
            const QJsonObject t = test.toObject();
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].toInt()) + ": " + t["comment"].toString().toStdString());
            auto own = backend->privateKey(scalar48(hex(t["private"])), nullptr);
            ASSERT_TRUE(own) << own.error().message;
            auto peer = backend->publicKey(hex(t["public"]));
            if (t["result"].toString() != QLatin1String("valid")) {
                EXPECT_FALSE(peer);
                if (!peer)
                    EXPECT_EQ(peer.error().kind, Kind::InvalidKey);
                ++refused;
                continue;
            }
            ASSERT_TRUE(peer) << peer.error().message;
            auto shared = backend->dh(**own, **peer);
            ASSERT_TRUE(shared) << shared.error().message;
            EXPECT_EQ(MlsVectors::toHex(plain(*shared)), t["shared"].toString().toStdString());
            ++agreed;
        }
    }
    std::printf("%s: ECDH P-384 %d cases agreed, %d refused\n", backend->name(), agreed, refused);
    EXPECT_EQ(agreed, 771);
    EXPECT_EQ(refused, 19);
}

// P-384's order n and a point whose x is written as x + p: the same point
// modulo p, which a reader that skipped the range check would take.
struct CurveEdges
{
    Bytes orderMinusOne, order, orderPlusOne;
    Bytes smallPoint, smallPointXPlusP;
};

CurveEdges curveEdges()
{
    CurveEdges edges;
    BnCtxPtr ctx(BN_CTX_new());
    EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_secp384r1));
    BnPtr p(BN_new()), a(BN_new()), b(BN_new()), n(BN_dup(EC_GROUP_get0_order(group.get())));
    EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), ctx.get());
    const auto write = [](const BIGNUM *value) {
        Bytes out(48);
        BN_bn2binpad(value, out.data(), 48);
        return out;
    };
    edges.order = write(n.get());
    BN_sub_word(n.get(), 1);
    edges.orderMinusOne = write(n.get());
    BN_add_word(n.get(), 2);
    edges.orderPlusOne = write(n.get());
    // The smallest x with y^2 = x^3 + ax + b a square.
    BnPtr x(BN_new()), rhs(BN_new()), t(BN_new()), y(BN_new());
    for (BN_ULONG candidate = 1;; ++candidate) {
        BN_set_word(x.get(), candidate);
        BN_mod_sqr(t.get(), x.get(), p.get(), ctx.get());
        BN_mod_add(t.get(), t.get(), a.get(), p.get(), ctx.get());
        BN_mod_mul(rhs.get(), t.get(), x.get(), p.get(), ctx.get());
        BN_mod_add(rhs.get(), rhs.get(), b.get(), p.get(), ctx.get());
        if (BN_mod_sqrt(y.get(), rhs.get(), p.get(), ctx.get()))
            break;
        ERR_clear_error();
    }
    const Bytes xBytes = write(x.get()), yBytes = write(y.get());
    BN_add(x.get(), x.get(), p.get()); // still below 2^384
    const Bytes xPlusP = write(x.get());
    edges.smallPoint = { 0x04 };
    edges.smallPoint.insert(edges.smallPoint.end(), xBytes.begin(), xBytes.end());
    edges.smallPoint.insert(edges.smallPoint.end(), yBytes.begin(), yBytes.end());
    edges.smallPointXPlusP = { 0x04 };
    edges.smallPointXPlusP.insert(edges.smallPointXPlusP.end(), xPlusP.begin(), xPlusP.end());
    edges.smallPointXPlusP.insert(edges.smallPointXPlusP.end(), yBytes.begin(), yBytes.end());
    return edges;
}

TEST_P(EachBackend, RefusesScalarsAndPointsOutsideTheCurve)
{
    const CurveEdges edges = curveEdges();
    Bytes overLong(49, 0);
    overLong.back() = 1;
    struct ScalarRow
    {
        const char *what;
        Bytes scalar;
    };
    const ScalarRow badScalars[] = {
        { "zero", Bytes(48, 0) },        { "one zero byte", Bytes { 0 } }, { "n", edges.order },
        { "n + 1", edges.orderPlusOne }, { "all ones", Bytes(48, 0xff) },  { "49 bytes", overLong },
        { "empty", Bytes {} },
    };
    for (const ScalarRow &row : badScalars) {
        Bytes pub;
        auto key = backend->privateKey(row.scalar, &pub);
        ASSERT_FALSE(key) << row.what;
        EXPECT_EQ(key.error().kind, Kind::InvalidKey) << row.what;
    }
    // n - 1 is the last scalar: its point is -G, G's x with the other y.
    Bytes fromLast;
    Bytes fromOne;
    ASSERT_TRUE(backend->privateKey(edges.orderMinusOne, &fromLast));
    ASSERT_TRUE(backend->privateKey(Bytes { 1 }, &fromOne));
    EXPECT_EQ(Bytes(fromLast.begin(), fromLast.begin() + 49), Bytes(fromOne.begin(), fromOne.begin() + 49));
    EXPECT_NE(fromLast, fromOne);

    ASSERT_TRUE(backend->publicKey(edges.smallPoint)) << "a point with a small x";
    Bytes offCurve = fromOne;
    offCurve.back() ^= 1;
    Bytes compressed(fromOne.begin(), fromOne.begin() + 49);
    compressed[0] = 0x02 | (fromOne.back() & 1);
    Bytes hybridForm = fromOne;
    hybridForm[0] = 0x06 | (fromOne.back() & 1);
    struct PointRow
    {
        const char *what;
        Bytes point;
    };
    const PointRow badPoints[] = {
        { "x written as x + p", edges.smallPointXPlusP },
        { "off the curve", offCurve },
        { "compressed", compressed },
        { "hybrid form", hybridForm },
        { "infinity", Bytes { 0x00 } },
        { "zeros", Bytes(97, 0) },
        { "truncated", Bytes(fromOne.begin(), fromOne.end() - 1) },
        { "empty", Bytes {} },
    };
    for (const PointRow &row : badPoints) {
        auto key = backend->publicKey(row.point);
        ASSERT_FALSE(key) << row.what;
        EXPECT_EQ(key.error().kind, Kind::InvalidKey) << row.what;
    }
}

// Callers share one key and one backend across threads, as parallel
// signature checks do.
TEST_P(EachBackend, ConcurrentVerificationsOfOneKey)
{
    auto pair = backend->generate();
    ASSERT_TRUE(pair);
    auto key = backend->publicKey(pair->publicKey);
    ASSERT_TRUE(key);
    const Bytes message = text("checked by many threads");
    auto signature = backend->sign(*pair->privateKey, message);
    ASSERT_TRUE(signature);
    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < good.size(); ++i) {
        threads.emplace_back([&, i] {
            Bytes other = message;
            other[i] ^= 1;
            for (int round = 0; round < 10; ++round) {
                good[i] += backend->verify(**key, *signature, message).has_value();
                good[i] -= backend->verify(**key, *signature, other).has_value();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(8, 10));
}

// Signatures whose check adds a point to itself: u1*G == u2*Q happens for a
// key d = e / r, where k = 2 * u1. Valid, and taken by both backends; a
// signature whose r only matches that doubled point while the two terms
// differ is refused by both.
TEST_P(EachBackend, VerificationThatDoublesAPoint)
{
    EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_secp384r1));
    BnCtxPtr ctx(BN_CTX_new());
    const BIGNUM *n = EC_GROUP_get0_order(group.get());
    const auto toBytes = [](const BIGNUM *value, size_t size) {
        Bytes out(size);
        BN_bn2binpad(value, out.data(), static_cast<int>(size));
        return out;
    };
    const auto pointOf = [&](const BIGNUM *scalar) {
        EcPointPtr point(EC_POINT_new(group.get()));
        EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, ctx.get());
        Bytes out(97);
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get());
        return out;
    };
    const auto xModN = [&](const Bytes &point) {
        BnPtr x(BN_bin2bn(point.data() + 1, 48, nullptr));
        BN_mod(x.get(), x.get(), n, ctx.get());
        return x;
    };
    const auto der = [](const BIGNUM *r, const BIGNUM *s) {
        std::unique_ptr<ECDSA_SIG, FreeWith<ECDSA_SIG_free>> sig(ECDSA_SIG_new());
        ECDSA_SIG_set0(sig.get(), BN_dup(r), BN_dup(s));
        unsigned char *out = nullptr;
        const int size = i2d_ECDSA_SIG(sig.get(), &out);
        Bytes bytes(out, out + size);
        OPENSSL_free(out);
        return bytes;
    };
    const Bytes message = text("a message whose check doubles a point");
    uint8_t digest[48];
    unsigned int digestSize = 0;
    EVP_Digest(message.data(), message.size(), digest, &digestSize, EVP_sha384(), nullptr);
    BnPtr e(BN_bin2bn(digest, 48, nullptr)), k(BN_new()), r(BN_new()), d(BN_new()), s(BN_new()), t(BN_new());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The doubling case: k random, r = x(kG), d = e / r, s = 2e / k.
        BN_rand_range(k.get(), n);
        r = xModN(pointOf(k.get()));
        BN_mod_inverse(t.get(), r.get(), n, ctx.get());
        BN_mod_mul(d.get(), e.get(), t.get(), n, ctx.get());
        BN_mod_inverse(t.get(), k.get(), n, ctx.get());
        BN_mod_add(s.get(), e.get(), e.get(), n, ctx.get());
        BN_mod_mul(s.get(), s.get(), t.get(), n, ctx.get());
        auto key = backend->publicKey(pointOf(d.get()));
        ASSERT_TRUE(key);
        EXPECT_TRUE(backend->verify(**key, der(r.get(), s.get()), message));
        BN_add_word(r.get(), 1);
        EXPECT_FALSE(backend->verify(**key, der(r.get(), s.get()), message));

        // A near miss: r = x(2 * u1 * G) for some s, but u2*Q is another point.
        BN_rand_range(s.get(), n);
        BN_mod_inverse(t.get(), s.get(), n, ctx.get());
        BN_mod_mul(t.get(), e.get(), t.get(), n, ctx.get()); // u1
        BN_mod_add(t.get(), t.get(), t.get(), n, ctx.get());
        r = xModN(pointOf(t.get()));
        auto pair = backend->generate();
        ASSERT_TRUE(pair);
        auto other = backend->publicKey(pair->publicKey);
        ASSERT_TRUE(other);
        EXPECT_FALSE(backend->verify(**other, der(r.get(), s.get()), message));
    }
}

INSTANTIATE_TEST_SUITE_P(P384, EachBackend, ::testing::Values(std::string("openssl"), std::string("nettle")),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// --- Across backends ----------------------------------------------------------

struct Pair
{
    std::shared_ptr<const EcBackend> from, to;
};

std::vector<Pair> bothWays()
{
    auto openssl = EcBackend::openssl(EcCurve::P384);
    auto nettle = EcBackend::nettle(EcCurve::P384);
    return { { openssl, nettle }, { nettle, openssl } };
}

TEST(EcBackendsAgree, KeysAndSignaturesCrossOver)
{
    for (const Pair &pair : bothWays()) {
        SCOPED_TRACE(std::string(pair.from->name()) + " to " + pair.to->name());
        for (int i = 0; i < 8; ++i) {
            auto keys = pair.from->generate();
            ASSERT_TRUE(keys);
            ASSERT_EQ(keys->scalar.size(), 48u);
            ASSERT_EQ(keys->publicKey.size(), 97u);
            Bytes derived;
            ASSERT_TRUE(pair.to->privateKey(keys->scalar.view(), &derived));
            EXPECT_EQ(derived, keys->publicKey);
            auto verifier = pair.to->publicKey(keys->publicKey);
            ASSERT_TRUE(verifier);

            const Bytes message = textWith("signed on one backend", size_t(i), uint8_t(i));
            auto signature = pair.from->sign(*keys->privateKey, message);
            ASSERT_TRUE(signature);
            EXPECT_TRUE(pair.to->verify(**verifier, *signature, message));
            Bytes other = message;
            other.back() ^= 0x40;
            EXPECT_FALSE(pair.to->verify(**verifier, *signature, other));
        }
        // Empty data is data.
        auto keys = pair.from->generate();
        ASSERT_TRUE(keys);
        auto signature = pair.from->sign(*keys->privateKey, {});
        auto verifier = pair.to->publicKey(keys->publicKey);
        ASSERT_TRUE(signature && verifier);
        EXPECT_TRUE(pair.to->verify(**verifier, *signature, {}));
    }
}

// Nettle's signatures are written in DER by our own encoder: integers with
// a top bit set get a zero byte, short ones lose their leading zeros. Draw
// until both shapes have come up (about 1 in 2 and 1 in 128 signatures):
// OpenSSL takes them, and its own encoding of what it read is the same.
TEST(EcBackendsAgree, NettleSignaturesAreMinimalDer)
{
    auto nettle = EcBackend::nettle(EcCurve::P384);
    auto openssl = EcBackend::openssl(EcCurve::P384);
    auto keys = nettle->generate();
    ASSERT_TRUE(keys);
    auto verifier = openssl->publicKey(keys->publicKey);
    ASSERT_TRUE(verifier);
    bool padded = false;
    bool shortened = false;
    for (int i = 0; i < 4000 && !(padded && shortened); ++i) {
        Bytes data = textWith("message ", 1, uint8_t(i));
        data.push_back(uint8_t(i >> 8));
        auto signature = nettle->sign(*keys->privateKey, data);
        ASSERT_TRUE(signature);
        // 30 len 02 rlen r... 02 slen s...
        const Bytes &sig = *signature;
        ASSERT_GE(sig.size(), 8u);
        const size_t rLength = sig[3];
        ASSERT_LT(4 + rLength + 1, sig.size());
        const size_t sLength = sig[4 + rLength + 1];
        const bool isPadded = rLength == 49 || sLength == 49;
        const bool isShort = rLength < 48 || sLength < 48;
        if ((isPadded && !padded) || (isShort && !shortened)) {
            padded |= isPadded;
            shortened |= isShort;
            EXPECT_TRUE(openssl->verify(**verifier, sig, data)) << MlsVectors::toHex(sig);
            const unsigned char *in = sig.data();
            std::unique_ptr<ECDSA_SIG, FreeWith<ECDSA_SIG_free>> parsed(
                d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(sig.size())));
            ASSERT_TRUE(parsed);
            unsigned char *out = nullptr;
            const int size = i2d_ECDSA_SIG(parsed.get(), &out);
            EXPECT_EQ(Bytes(out, out + size), sig);
            OPENSSL_free(out);
        }
    }
    EXPECT_TRUE(padded);
    EXPECT_TRUE(shortened);
}

TEST(EcBackendsAgree, KeysOfOneBackendAreRefusedByTheOther)
{
    for (const Pair &pair : bothWays()) {
        auto keys = pair.from->generate();
        ASSERT_TRUE(keys);
        auto peer = pair.from->publicKey(keys->publicKey);
        ASSERT_TRUE(peer);
        auto signature = pair.from->sign(*keys->privateKey, text("data"));
        ASSERT_TRUE(signature);
        EXPECT_EQ(pair.to->sign(*keys->privateKey, text("data")).error().kind, Kind::InvalidKey);
        EXPECT_EQ(pair.to->verify(**peer, *signature, text("data")).error().kind, Kind::InvalidKey);
        EXPECT_EQ(pair.to->dh(*keys->privateKey, **peer).error().kind, Kind::InvalidKey);
    }
}

TEST(EcBackendsAgree, EcdhGivesTheSameSecret)
{
    for (const Pair &pair : bothWays()) {
        SCOPED_TRACE(std::string(pair.from->name()) + " to " + pair.to->name());
        for (int i = 0; i < 8; ++i) {
            auto alice = pair.from->generate();
            auto bob = pair.to->generate();
            ASSERT_TRUE(alice && bob);
            auto bobSeenByAlice = pair.from->publicKey(bob->publicKey);
            auto aliceSeenByBob = pair.to->publicKey(alice->publicKey);
            ASSERT_TRUE(bobSeenByAlice && aliceSeenByBob);
            auto one = pair.from->dh(*alice->privateKey, **bobSeenByAlice);
            auto other = pair.to->dh(*bob->privateKey, **aliceSeenByBob);
            ASSERT_TRUE(one && other);
            EXPECT_EQ(one->size(), 48u);
            EXPECT_EQ(plain(*one), plain(*other));
        }
    }
}

// The signature scheme over each backend: shortest-form scalars, padded
// ones and signatures pass between them.
TEST(EcBackendsAgree, SignatureSchemesCrossOver)
{
    for (const Pair &pair : bothWays()) {
        SCOPED_TRACE(std::string(pair.from->name()) + " to " + pair.to->name());
        auto signer = SignatureScheme::create(SignatureScheme::Id::EcdsaP384Sha384, pair.from);
        auto verifier = SignatureScheme::create(SignatureScheme::Id::EcdsaP384Sha384, pair.to);
        ASSERT_TRUE(signer && verifier);
        EXPECT_FALSE(SignatureScheme::create(SignatureScheme::Id::EcdsaP256Sha256, pair.from));
        auto keys = signer->generate();
        ASSERT_TRUE(keys);
        EXPECT_NE(keys->secret_key.front(), 0);
        auto derived = verifier->derivePublic(keys->secret_key.view());
        ASSERT_TRUE(derived);
        EXPECT_EQ(*derived, keys->public_key);
        auto signature = signer->sign(keys->secret_key.view(), text("content"));
        ASSERT_TRUE(signature);
        EXPECT_TRUE(verifier->verify(keys->public_key, *signature, text("content")));
        EXPECT_EQ(verifier->verify(keys->public_key, *signature, text("contents")).error().kind, Kind::Signature);
    }
}

// RFC 9180's vector file has no P-384 cases: DeriveKeyPair on Nettle is
// checked against OpenSSL, and a KEM on one backend talks to the other.
TEST(EcBackendsAgree, DhKemP384DerivesTheSameKeys)
{
    auto openssl = DhKem::create(DhKem::Curve::P384, EcBackend::openssl(EcCurve::P384));
    auto nettle = DhKem::create(DhKem::Curve::P384, EcBackend::nettle(EcCurve::P384));
    ASSERT_TRUE(openssl && nettle);
    EXPECT_FALSE(DhKem::create(DhKem::Curve::P256, EcBackend::nettle(EcCurve::P384)));
    for (int i = 0; i < 16; ++i) {
        const Bytes ikm = textWith("input keying material ", size_t(i), uint8_t(0xa0 + i));
        auto a = openssl->deriveKeyPair(ikm);
        auto b = nettle->deriveKeyPair(ikm);
        ASSERT_TRUE(a && b);
        const auto aSecret = openssl->serializePrivateKey(*a->privateKey);
        const auto bSecret = nettle->serializePrivateKey(*b->privateKey);
        ASSERT_TRUE(aSecret && bSecret);
        EXPECT_EQ(plain(*aSecret), plain(*bSecret));
        EXPECT_EQ(openssl->serializePublicKey(*a->publicKey), nettle->serializePublicKey(*b->publicKey));

        // Encapsulated on one, decapsulated on the other.
        auto recipient = nettle->deserializePublicKey(*openssl->serializePublicKey(*a->publicKey));
        ASSERT_TRUE(recipient);
        auto sent = nettle->encap(*recipient);
        ASSERT_TRUE(sent);
        auto received = openssl->decap(sent->enc, *a->privateKey);
        ASSERT_TRUE(received);
        EXPECT_EQ(plain(*received), plain(sent->sharedSecret));
        // Handles do not cross: each KEM refuses the other's.
        EXPECT_FALSE(nettle->decap(sent->enc, *a->privateKey));
    }
}

// --- The process's choice --------------------------------------------------

TEST(P384Backend, ChosenOnceFromFipsModeAndEnvironment)
{
    const char *asked = std::getenv("ZIVRA_P384_BACKEND");
    const bool fips = Fips::ensureProcessMode() == Fips::Mode::Fips;
    const std::string expected = fips || (asked && std::string(asked) == "openssl") ? "openssl" : "nettle";
    auto first = EcBackend::forProcess(EcCurve::P384);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), expected);
    EXPECT_EQ(p384BackendName(), expected);
    EXPECT_EQ(p384BackendDescription().rfind(expected, 0), 0u) << p384BackendDescription();
    if (fips)
        EXPECT_NE(p384BackendDescription().find("FIPS mode"), std::string::npos);

    // Asking again, even with the other answer in the environment, changes
    // nothing.
    const std::string before = asked ? asked : "";
    ::setenv("ZIVRA_P384_BACKEND", expected == "nettle" ? "openssl" : "nettle", 1);
    EXPECT_EQ(EcBackend::forProcess(EcCurve::P384), first);
    EXPECT_EQ(p384BackendName(), expected);
    if (asked)
        ::setenv("ZIVRA_P384_BACKEND", before.c_str(), 1);
    else
        ::unsetenv("ZIVRA_P384_BACKEND");

    // The other curves stay on OpenSSL.
    EXPECT_STREQ(EcBackend::forProcess(EcCurve::P256)->name(), "openssl");
    EXPECT_STREQ(EcBackend::forProcess(EcCurve::P521)->name(), "openssl");
    EXPECT_EQ(EcBackend::nettle(EcCurve::P256), nullptr);
}

} // namespace
