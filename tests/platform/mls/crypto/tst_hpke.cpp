// HPKE base mode against every mode-0 case of the RFC 9180 vector file, plus
// DHKEM(P-384) round trips on the same generic code and refusal of tampered
// or foreign input.
#include <gtest/gtest.h>

#include "mls/crypto/dhkem.h"
#include "mls/crypto/hpke.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>

using namespace ZivraMls::Crypto;

namespace {

Bytes hexBytes(const QJsonValue &value)
{
    const QByteArray raw = QByteArray::fromHex(value.toString().toLatin1());
    return Bytes(raw.begin(), raw.end());
}

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes plain(const std::optional<SecretBytes> &secret)
{
    return secret ? Bytes(secret->begin(), secret->end()) : Bytes {};
}

QJsonArray loadVectors()
{
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/hpke/rfc9180-test-vectors.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

constexpr uint16_t kExportOnly = 0xffff;

struct Counts
{
    int cases = 0;
    int encryptions = 0;
    int exports = 0;
};

// One mode-0 case: key derivation, encapsulation, key schedule, every
// encryption in sequence on both sides, every export, the single-shot API,
// and a tampered enc and ciphertext.
void runCase(const QJsonObject &v, Counts &counts)
{
    const auto kemId = static_cast<uint16_t>(v["kem_id"].toInt());
    const auto kdfId = static_cast<uint16_t>(v["kdf_id"].toInt());
    const auto aeadId = static_cast<uint16_t>(v["aead_id"].toInt());
    auto hpke = Hpke::create(kemId, kdfId, aeadId);
    ASSERT_TRUE(hpke.has_value()) << "suite not built";
    const HpkeKem &kem = hpke->kem();
    const Bytes info = hexBytes(v["info"]);
    const Bytes ikmE = hexBytes(v["ikmE"]);
    const Bytes enc = hexBytes(v["enc"]);
    const Bytes skRm = hexBytes(v["skRm"]);
    const Bytes pkRm = hexBytes(v["pkRm"]);
    const Bytes sharedSecret = hexBytes(v["shared_secret"]);

    // DeriveKeyPair of both parties.
    auto pairR = kem.deriveKeyPair(hexBytes(v["ikmR"]));
    auto pairE = kem.deriveKeyPair(ikmE);
    ASSERT_TRUE(pairR && pairE);
    EXPECT_EQ(plain(kem.serializePrivateKey(*pairR->privateKey)), skRm);
    EXPECT_EQ(kem.serializePublicKey(*pairR->publicKey).value_or(Bytes {}), pkRm);
    EXPECT_EQ(plain(kem.serializePrivateKey(*pairE->privateKey)), hexBytes(v["skEm"]));
    EXPECT_EQ(kem.serializePublicKey(*pairE->publicKey).value_or(Bytes {}), hexBytes(v["pkEm"]));

    // The KEM alone: enc and shared secret on both sides.
    auto pkR = kem.deserializePublicKey(pkRm);
    ASSERT_TRUE(pkR);
    auto encapsulation = kem.encapDeterministic(*pkR, ikmE);
    ASSERT_TRUE(encapsulation.has_value());
    EXPECT_EQ(encapsulation->enc, enc);
    EXPECT_EQ(plain(encapsulation->sharedSecret), sharedSecret);
    EXPECT_EQ(plain(kem.decap(enc, *pairR->privateKey)), sharedSecret);

    // Key schedule.
    auto sender = hpke->setupBaseSDeterministic(*pkR, info, ikmE);
    ASSERT_TRUE(sender.has_value());
    EXPECT_EQ(sender->enc, enc);
    auto recipient = hpke->setupBaseR(enc, skRm, info);
    ASSERT_TRUE(recipient.has_value());
    // The same with the recipient's public key given rather than recomputed.
    auto givenPublic = hpke->setupBaseR(enc, skRm, pkRm, info);
    ASSERT_TRUE(givenPublic.has_value());
    for (const HpkeContext *context : { &sender->context, &*recipient, &*givenPublic }) {
        EXPECT_EQ(plain(context->key()), hexBytes(v["key"]));
        EXPECT_EQ(plain(context->baseNonce()), hexBytes(v["base_nonce"]));
        EXPECT_EQ(plain(context->exporterSecret()), hexBytes(v["exporter_secret"]));
    }

    // Every encryption, in sequence.
    const QJsonArray encryptions = v["encryptions"].toArray();
    for (qsizetype i = 0; i < encryptions.size(); ++i) {
        SCOPED_TRACE("encryption " + std::to_string(i));
        const QJsonObject e = encryptions[i].toObject();
        const Bytes aad = hexBytes(e["aad"]);
        const Bytes pt = hexBytes(e["pt"]);
        const Bytes ct = hexBytes(e["ct"]);
        EXPECT_EQ(sender->context.nextNonce().value_or(Bytes {}), hexBytes(e["nonce"]));
        EXPECT_EQ(recipient->nextNonce().value_or(Bytes {}), hexBytes(e["nonce"]));
        EXPECT_EQ(sender->context.seal(aad, pt).value_or(Bytes {}), ct);
        EXPECT_EQ(plain(recipient->open(aad, ct)), pt);
        ++counts.encryptions;
    }
    EXPECT_EQ(sender->context.sequenceNumber(), static_cast<uint64_t>(encryptions.size()));
    EXPECT_EQ(recipient->sequenceNumber(), static_cast<uint64_t>(encryptions.size()));
    if (aeadId == kExportOnly) {
        EXPECT_TRUE(encryptions.isEmpty());
        EXPECT_FALSE(sender->context.seal({}, bytesOf("x")).has_value());
        EXPECT_FALSE(recipient->open({}, Bytes(16, 0)).has_value());
        EXPECT_FALSE(hpke->seal(pkRm, info, {}, bytesOf("x")).has_value());
    }

    // Every export, from both sides.
    const QJsonArray exports = v["exports"].toArray();
    for (qsizetype i = 0; i < exports.size(); ++i) {
        SCOPED_TRACE("export " + std::to_string(i));
        const QJsonObject x = exports[i].toObject();
        const Bytes exporterContext = hexBytes(x["exporter_context"]);
        const auto length = static_cast<size_t>(x["L"].toInt());
        const Bytes expected = hexBytes(x["exported_value"]);
        EXPECT_EQ(plain(sender->context.exportSecret(exporterContext, length)), expected);
        EXPECT_EQ(plain(recipient->exportSecret(exporterContext, length)), expected);
        EXPECT_EQ(plain(hpke->receiveExport(enc, skRm, info, exporterContext, length)), expected);
        ++counts.exports;
    }

    // Single-shot open of the first message, then tampering with it.
    if (!encryptions.isEmpty()) {
        const QJsonObject e = encryptions[0].toObject();
        const Bytes aad = hexBytes(e["aad"]);
        const Bytes pt = hexBytes(e["pt"]);
        const Bytes ct = hexBytes(e["ct"]);
        EXPECT_EQ(plain(hpke->open(enc, skRm, info, aad, ct)), pt);
        EXPECT_EQ(plain(hpke->open(enc, skRm, pkRm, info, aad, ct)), pt);

        auto fresh = hpke->setupBaseR(enc, skRm, info);
        ASSERT_TRUE(fresh.has_value());
        for (size_t at : { size_t(0), ct.size() / 2, ct.size() - 1 }) {
            Bytes bad = ct;
            bad[at] ^= 0x01;
            EXPECT_FALSE(fresh->open(aad, bad).has_value()) << "ciphertext byte " << at;
        }
        Bytes shortened(ct.begin(), ct.end() - 1);
        EXPECT_FALSE(fresh->open(aad, shortened).has_value());
        EXPECT_FALSE(fresh->open(bytesOf("other aad"), ct).has_value());
        EXPECT_EQ(fresh->sequenceNumber(), 0u);
        EXPECT_EQ(plain(fresh->open(aad, ct)), pt);

        for (size_t at : { size_t(0), enc.size() / 2, enc.size() - 1 }) {
            Bytes badEnc = enc;
            badEnc[at] ^= 0x01;
            EXPECT_FALSE(hpke->open(badEnc, skRm, info, aad, ct).has_value()) << "enc byte " << at;
        }
        EXPECT_FALSE(hpke->open(Bytes(enc.begin(), enc.end() - 1), skRm, info, aad, ct).has_value());
    } else if (!exports.isEmpty()) {
        // Export-only: a tampered enc cannot give the same exported value.
        const QJsonObject x = exports[0].toObject();
        Bytes badEnc = enc;
        badEnc[enc.size() / 2] ^= 0x01;
        auto value = hpke->receiveExport(badEnc, skRm, info, hexBytes(x["exporter_context"]),
                                         static_cast<size_t>(x["L"].toInt()));
        if (value) {
            EXPECT_NE(plain(value), hexBytes(x["exported_value"]));
        }
    }
    ++counts.cases;
}

} // namespace

TEST(Hpke, Rfc9180BaseModeVectors)
{
    const QJsonArray vectors = loadVectors();
    ASSERT_FALSE(vectors.isEmpty()) << "missing or unreadable " ZIVRA_VECTORS_DIR "/hpke/rfc9180-test-vectors.json";

    Counts counts;
    std::set<std::tuple<int, int, int>> suites;
    for (qsizetype i = 0; i < vectors.size(); ++i) {
        const QJsonObject v = vectors[i].toObject();
        if (v["mode"].toInt() != 0)
            continue;
        SCOPED_TRACE("case " + std::to_string(i) + " kem " + std::to_string(v["kem_id"].toInt()) + " kdf "
                     + std::to_string(v["kdf_id"].toInt()) + " aead " + std::to_string(v["aead_id"].toInt()));
        suites.insert({ v["kem_id"].toInt(), v["kdf_id"].toInt(), v["aead_id"].toInt() });
        runCase(v, counts);
    }
    std::printf("HPKE base mode: %d cases (%zu suites), %d encryptions, %d exports\n", counts.cases, suites.size(),
                counts.encryptions, counts.exports);
    EXPECT_GT(counts.cases, 0);
    EXPECT_GT(counts.encryptions, 0);
    EXPECT_GT(counts.exports, 0);
    // The file has base-mode cases for P-256, P-521, X25519 and X448 with
    // HKDF-SHA256 and HKDF-SHA512 and all four AEAD choices.
    std::set<int> kems;
    std::set<int> aeads;
    for (const auto &[kem, kdf, aead] : suites) {
        kems.insert(kem);
        aeads.insert(aead);
    }
    EXPECT_EQ(kems, (std::set<int> { 0x10, 0x12, 0x20, 0x21 }));
    EXPECT_EQ(aeads, (std::set<int> { 1, 2, 3, 0xffff }));
}

// DHKEM's Diffie-Hellman step and public-key checks against Wycheproof's
// ECDH cases on raw points and its X25519 cases: a valid case must
// decapsulate to the KEM's ExtractAndExpand of the file's shared secret, an
// invalid one must be refused. Compressed points, which RFC 9180 does not
// use, are refused (the file marks each invalid or acceptable), and so is an
// all-zero X25519 output, as RFC 9180 §7.1.4 requires (marked acceptable).
TEST(Hpke, DhKemAgainstWycheproofEcdhPoints)
{
    const struct
    {
        uint16_t kemId;
        uint16_t kdfId;
        const char *file;
    } curves[] = {
        { 0x0010, 0x0001, "ecdh_secp256r1_ecpoint_test.json" },
        { 0x0011, 0x0002, "ecdh_secp384r1_ecpoint_test.json" },
        { 0x0012, 0x0003, "ecdh_secp521r1_ecpoint_test.json" },
        { 0x0020, 0x0001, "x25519_test.json" },
    };
    for (const auto &curve : curves) {
        SCOPED_TRACE(curve.file);
        QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/wycheproof/") + QString::fromLatin1(curve.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing " << curve.file;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        auto kem = DhKem::create(curve.kemId);
        ASSERT_TRUE(kem);
        auto kdf = HpkeKdf::create(curve.kdfId);
        ASSERT_TRUE(kdf.has_value());
        const Bytes suiteId { 'K', 'E', 'M', 0x00, static_cast<uint8_t>(curve.kemId) };

        int valid = 0;
        int acceptable = 0;
        int refused = 0;
        const QJsonArray groups = root["testGroups"].toArray();
        for (const QJsonValue &group : groups) {
            for (const QJsonValue &test : group.toObject()["tests"].toArray()) {
                const QJsonObject t = test.toObject();
                SCOPED_TRACE("tcId " + std::to_string(t["tcId"].toInt()));
                const Bytes pub = hexBytes(t["public"]);
                // Wycheproof writes the scalar as a signed integer: strip or
                // add leading zeros to reach Nsk.
                Bytes priv = hexBytes(t["private"]);
                while (priv.size() > kem->privateKeySize() && priv.front() == 0)
                    priv.erase(priv.begin());
                priv.insert(priv.begin(), kem->privateKeySize() - std::min(priv.size(), kem->privateKeySize()), 0);
                auto recipient = kem->deserializePrivateKey(priv);
                ASSERT_TRUE(recipient.has_value());
                const Bytes pkRm = kem->serializePublicKey(*recipient->publicKey).value_or(Bytes {});
                const QString result = t["result"].toString();

                const Bytes shared = hexBytes(t["shared"]);
                auto secret = kem->decap(pub, *recipient->privateKey);
                if (result == QLatin1String("invalid")) {
                    EXPECT_FALSE(secret.has_value());
                    EXPECT_FALSE(kem->deserializePublicKey(pub));
                    ++refused;
                    continue;
                }
                if (curve.kemId == 0x0020 && shared == Bytes(32, 0)) {
                    EXPECT_FALSE(secret.has_value());
                    ++refused;
                    continue;
                }
                Bytes kemContext = pub;
                kemContext.insert(kemContext.end(), pkRm.begin(), pkRm.end());
                auto prk = kdf->labeledExtract(suiteId, {}, "eae_prk", shared);
                ASSERT_TRUE(prk.has_value());
                const Bytes expected = plain(
                    kdf->labeledExpand(suiteId, prk->view(), "shared_secret", kemContext, kem->sharedSecretSize()));
                if (result == QLatin1String("valid")) {
                    EXPECT_EQ(plain(secret), expected);
                    ++valid;
                } else if (secret) { // acceptable: either way, but right if taken
                    EXPECT_EQ(plain(secret), expected);
                    ++acceptable;
                } else {
                    ++refused;
                }
            }
        }
        std::printf("DHKEM 0x%04x against %s: %d valid and %d acceptable decapsulated, %d refused\n", curve.kemId,
                    curve.file, valid, acceptable, refused);
        EXPECT_GT(valid, 0);
        EXPECT_GT(refused, 0);
    }
}

TEST(Hpke, P384RoundTripOnEverySuite)
{
    int suites = 0;
    for (uint16_t kdfId : { 1, 2, 3 }) {
        for (uint16_t aeadId : { 1, 2, 3, 0xffff }) {
            SCOPED_TRACE("kdf " + std::to_string(kdfId) + " aead " + std::to_string(aeadId));
            auto hpke = Hpke::create(0x0011, kdfId, aeadId);
            ASSERT_TRUE(hpke.has_value());
            const HpkeKem &kem = hpke->kem();
            EXPECT_EQ(kem.publicKeySize(), 97u);
            EXPECT_EQ(kem.encSize(), 97u);
            EXPECT_EQ(kem.privateKeySize(), 48u);
            EXPECT_EQ(kem.sharedSecretSize(), 48u);

            auto pair = kem.generateKeyPair();
            ASSERT_TRUE(pair.has_value());
            const Bytes pk = kem.serializePublicKey(*pair->publicKey).value_or(Bytes {});
            const Bytes sk = plain(kem.serializePrivateKey(*pair->privateKey));
            ASSERT_EQ(pk.size(), 97u);
            ASSERT_EQ(sk.size(), 48u);
            EXPECT_EQ(pk[0], 0x04);
            const Bytes info = bytesOf("round trip info");

            auto sender = hpke->setupBaseS(pk, info);
            ASSERT_TRUE(sender.has_value());
            EXPECT_EQ(sender->enc.size(), 97u);
            auto recipient = hpke->setupBaseR(sender->enc, sk, info);
            ASSERT_TRUE(recipient.has_value());
            EXPECT_EQ(plain(sender->context.exportSecret(bytesOf("ctx"), 77)),
                      plain(recipient->exportSecret(bytesOf("ctx"), 77)));
            EXPECT_EQ(plain(recipient->exportSecret(bytesOf("ctx"), 77)).size(), 77u);

            if (aeadId == 0xffff) {
                EXPECT_FALSE(sender->context.seal({}, bytesOf("x")).has_value());
                auto sent = hpke->sendExport(pk, info, bytesOf("e"), 32);
                ASSERT_TRUE(sent.has_value());
                EXPECT_EQ(plain(hpke->receiveExport(sent->enc, sk, info, bytesOf("e"), 32)), plain(sent->value));
            } else {
                for (int i = 0; i < 3; ++i) {
                    const Bytes aad = bytesOf("aad " + std::to_string(i));
                    const Bytes pt = bytesOf("message number " + std::to_string(i));
                    auto ct = sender->context.seal(aad, pt);
                    ASSERT_TRUE(ct.has_value());
                    EXPECT_EQ(ct->size(), pt.size() + hpke->aead().tagSize());
                    EXPECT_EQ(plain(recipient->open(aad, *ct)), pt);
                }
                const Bytes pt = bytesOf("single shot");
                auto sealed = hpke->seal(pk, info, bytesOf("a"), pt);
                ASSERT_TRUE(sealed.has_value());
                EXPECT_EQ(plain(hpke->open(sealed->enc, sk, info, bytesOf("a"), sealed->ciphertext)), pt);
                EXPECT_FALSE(hpke->open(sealed->enc, sk, bytesOf("other info"), bytesOf("a"), sealed->ciphertext));
                // Every single-bit change of enc or ciphertext is refused.
                for (size_t at = 0; at < sealed->enc.size(); ++at) {
                    Bytes bad = sealed->enc;
                    bad[at] ^= 0x80;
                    EXPECT_FALSE(hpke->open(bad, sk, info, bytesOf("a"), sealed->ciphertext)) << "enc " << at;
                }
                for (size_t at = 0; at < sealed->ciphertext.size(); ++at) {
                    Bytes bad = sealed->ciphertext;
                    bad[at] ^= 0x80;
                    EXPECT_FALSE(hpke->open(sealed->enc, sk, info, bytesOf("a"), bad)) << "ciphertext " << at;
                }
            }
            ++suites;
        }
    }
    std::printf("HPKE DHKEM(P-384): %d suites round-tripped\n", suites);
    EXPECT_EQ(suites, 12);
}

TEST(Hpke, P384DeriveKeyPairIsDeterministic)
{
    auto kem = DhKem::create(DhKem::Curve::P384);
    ASSERT_TRUE(kem);
    const Bytes ikm(48, 0x5a);
    auto a = kem->deriveKeyPair(ikm);
    auto b = kem->deriveKeyPair(ikm);
    Bytes otherIkm = ikm;
    otherIkm.back() ^= 1;
    auto c = kem->deriveKeyPair(otherIkm);
    ASSERT_TRUE(a && b && c);
    const Bytes skA = plain(kem->serializePrivateKey(*a->privateKey));
    EXPECT_EQ(skA.size(), 48u);
    EXPECT_EQ(skA, plain(kem->serializePrivateKey(*b->privateKey)));
    EXPECT_NE(skA, plain(kem->serializePrivateKey(*c->privateKey)));
    EXPECT_EQ(kem->serializePublicKey(*a->publicKey), kem->serializePublicKey(*b->publicKey));
    // The private key read back gives the same public key.
    auto readBack = kem->deserializePrivateKey(skA);
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(kem->serializePublicKey(*readBack->publicKey), kem->serializePublicKey(*a->publicKey));
}

TEST(Hpke, EveryKemRoundTripsGeneratedKeys)
{
    for (uint16_t kemId : { 0x10, 0x11, 0x12, 0x20, 0x21 }) {
        SCOPED_TRACE("kem " + std::to_string(kemId));
        auto kem = DhKem::create(kemId);
        ASSERT_TRUE(kem);
        EXPECT_EQ(kem->id(), kemId);
        auto pair = kem->generateKeyPair();
        ASSERT_TRUE(pair.has_value());
        const Bytes sk = plain(kem->serializePrivateKey(*pair->privateKey));
        const Bytes pk = kem->serializePublicKey(*pair->publicKey).value_or(Bytes {});
        EXPECT_EQ(sk.size(), kem->privateKeySize());
        EXPECT_EQ(pk.size(), kem->publicKeySize());
        auto readBack = kem->deserializePrivateKey(sk);
        ASSERT_TRUE(readBack.has_value());
        EXPECT_EQ(kem->serializePublicKey(*readBack->publicKey).value_or(Bytes {}), pk);

        auto encapsulation = kem->encap(*pair->publicKey);
        ASSERT_TRUE(encapsulation.has_value());
        EXPECT_EQ(encapsulation->enc.size(), kem->encSize());
        EXPECT_EQ(encapsulation->sharedSecret.size(), kem->sharedSecretSize());
        EXPECT_EQ(plain(kem->decap(encapsulation->enc, *readBack->privateKey)), plain(encapsulation->sharedSecret));
        // Two encapsulations never share an ephemeral key.
        auto second = kem->encap(*pair->publicKey);
        ASSERT_TRUE(second.has_value());
        EXPECT_NE(second->enc, encapsulation->enc);
    }
}

TEST(Hpke, MalformedAndForeignKeysAreRefused)
{
    ERR_clear_error();
    auto p256 = DhKem::create(DhKem::Curve::P256);
    auto p384 = DhKem::create(DhKem::Curve::P384);
    auto x25519 = DhKem::create(DhKem::Curve::X25519);
    ASSERT_TRUE(p256 && p384 && x25519);
    auto pair = p256->generateKeyPair();
    ASSERT_TRUE(pair.has_value());
    const Bytes pk = p256->serializePublicKey(*pair->publicKey).value_or(Bytes {});
    ASSERT_EQ(pk.size(), 65u);

    // Wrong length, compressed form, a point off the curve.
    EXPECT_FALSE(p256->deserializePublicKey(Bytes(pk.begin(), pk.end() - 1)));
    Bytes compressed(pk.begin(), pk.begin() + 33);
    compressed[0] = static_cast<uint8_t>(0x02 | (pk.back() & 1));
    EXPECT_FALSE(p256->deserializePublicKey(compressed));
    Bytes offCurve = pk;
    offCurve.back() ^= 0x01;
    EXPECT_FALSE(p256->deserializePublicKey(offCurve));
    EXPECT_FALSE(p256->deserializePublicKey(Bytes(65, 0)));

    // Scalars of zero and of the group order are not private keys.
    EXPECT_FALSE(p256->deserializePrivateKey(Bytes(32, 0)).has_value());
    const QByteArray order = QByteArray::fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    EXPECT_FALSE(p256->deserializePrivateKey(Bytes(order.begin(), order.end())).has_value());
    EXPECT_FALSE(p256->deserializePrivateKey(Bytes(31, 1)).has_value());

    // A P-256 key handed to the P-384 KEM.
    EXPECT_FALSE(p384->encap(*pair->publicKey).has_value());
    EXPECT_FALSE(p384->serializePrivateKey(*pair->privateKey).has_value());
    auto p384Pair = p384->generateKeyPair();
    ASSERT_TRUE(p384Pair.has_value());
    auto enc384 = p384->encap(*p384Pair->publicKey);
    ASSERT_TRUE(enc384.has_value());
    EXPECT_FALSE(p256->decap(enc384->enc, *pair->privateKey).has_value());

    // X25519's all-zero point gives an all-zero DH output: refused.
    auto zeroPoint = x25519->deserializePublicKey(Bytes(32, 0));
    if (zeroPoint) {
        EXPECT_FALSE(x25519->encap(*zeroPoint).has_value());
    }
    auto xPair = x25519->generateKeyPair();
    ASSERT_TRUE(xPair.has_value());
    EXPECT_FALSE(x25519->decap(Bytes(32, 0), *xPair->privateKey).has_value());

    // Refusals leave nothing on OpenSSL's error queue for the next caller.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(Hpke, ContextRolesAndLimits)
{
    auto hpke = Hpke::create(0x0020, 0x0001, 0x0003);
    ASSERT_TRUE(hpke.has_value());
    auto pair = hpke->kem().generateKeyPair();
    ASSERT_TRUE(pair.has_value());
    auto sender = hpke->setupBaseS(*pair->publicKey, {});
    ASSERT_TRUE(sender.has_value());
    auto recipient = hpke->setupBaseR(sender->enc, *pair->privateKey, {});
    ASSERT_TRUE(recipient.has_value());

    auto ct = sender->context.seal({}, bytesOf("hello"));
    ASSERT_TRUE(ct.has_value());
    // Each side does only its own half.
    EXPECT_FALSE(sender->context.open({}, *ct).has_value());
    EXPECT_FALSE(recipient->seal({}, bytesOf("hello")).has_value());
    // Out of order: the second message does not open at sequence 0.
    auto ct2 = sender->context.seal({}, bytesOf("world"));
    ASSERT_TRUE(ct2.has_value());
    EXPECT_FALSE(recipient->open({}, *ct2).has_value());
    EXPECT_EQ(plain(recipient->open({}, *ct)), bytesOf("hello"));
    EXPECT_EQ(plain(recipient->open({}, *ct2)), bytesOf("world"));
    // Empty plaintext and empty aad.
    auto empty = sender->context.seal({}, {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 16u);
    auto opened = recipient->open({}, *empty);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->empty());

    // Export lengths up to 255 * Nh.
    EXPECT_EQ(recipient->exportSecret({}, 255 * 32).value_or(SecretBytes {}).size(), 255u * 32);
    EXPECT_FALSE(recipient->exportSecret({}, 255 * 32 + 1).has_value());
    EXPECT_FALSE(recipient->exportSecret({}, 0).has_value());
    // A long exporter context, on both sides.
    const Bytes longContext(16 * 1024, 0xa5);
    auto exported = recipient->exportSecret(longContext, 32);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(plain(exported), plain(sender->context.exportSecret(longContext, 32)));
    EXPECT_NE(plain(exported), plain(recipient->exportSecret({}, 32)));

    // Unknown ids.
    EXPECT_FALSE(Hpke::create(0x0010, 0x0004, 0x0001).has_value());
    EXPECT_FALSE(Hpke::create(0x0010, 0x0001, 0x0004).has_value());
    EXPECT_FALSE(Hpke::create(0x0013, 0x0001, 0x0001).has_value());
    EXPECT_FALSE(Hpke::create(std::shared_ptr<const HpkeKem>(), 0x0001, 0x0001).has_value());
}
