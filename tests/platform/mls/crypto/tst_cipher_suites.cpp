// The MLS cipher suites 1-7 and the labeled functions over them: every case
// of the working group's crypto-basics vectors, Wycheproof signature
// vectors for the four signature schemes, RFC 4231 / RFC 5869 answers for
// HMAC and HKDF, and refusal of keys, signatures and ciphertexts that are
// wrong.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"

#include "mls/crypto/fips.h"
#include "mls/crypto/labeled.h"
#include "mls/crypto/openssl_suite.h"

#include <QFile>

#include <cstdio>
#include <ostream>
#include <set>
#include <span>

using namespace ZivraMls;
using MlsVectors::hex;

namespace {

using Kind = CryptoError::Kind;

const std::vector<uint16_t> kAllSuites = { 1, 2, 3, 4, 5, 6, 7 };
const std::vector<uint16_t> kEcdsaSuites = { 2, 5, 7 };

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

Bytes text(const char *ascii)
{
    return MlsVectors::text(ascii);
}

std::unique_ptr<CipherSuiteProvider> suiteOrFail(uint16_t number)
{
    auto suite = openssl_cipher_suite(number);
    EXPECT_NE(suite, nullptr) << "suite " << number;
    return suite;
}

// --- crypto-basics.json ---------------------------------------------------

// Every case, one per suite (see tests/tools/mlsvectors).
TEST(CipherSuiteVectors, CryptoBasics)
{
    const auto report = MlsVectors::expect_every_case_passes("crypto-basics", MlsVectorChecks::check_crypto_basics);
    EXPECT_EQ(report.cipher_suites, std::set<uint16_t>(kAllSuites.begin(), kAllSuites.end()))
        << "vector file missing suites";
}

// --- Wycheproof signature verification -------------------------------------

struct WycheproofFile
{
    const char *file;
    uint16_t suite;
    const char *keyField; // the public key's field in the group's "publicKey"
    const char *name; // the test's name
};

void PrintTo(const WycheproofFile &file, std::ostream *out)
{
    *out << file.file;
}

class WycheproofSignatures : public ::testing::TestWithParam<WycheproofFile>
{
};

TEST_P(WycheproofSignatures, VerifyMatchesExpectedResult)
{
    const WycheproofFile param = GetParam();
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/wycheproof/") + QString::fromLatin1(param.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << param.file;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    auto suite = suiteOrFail(param.suite);
    ASSERT_NE(suite, nullptr);
    int cases = 0;
    for (const QJsonValue &group : root["testGroups"].toArray()) {
        const Bytes pub = hex(group.toObject()["publicKey"].toObject()[param.keyField]);
        for (const QJsonValue &test : group.toObject()["tests"].toArray()) {
            const QJsonObject t = test.toObject();
            SCOPED_TRACE(std::string(param.file) + " tcId " + std::to_string(t["tcId"].toInt()));
            const std::string result = t["result"].toString().toStdString();
            ASSERT_TRUE(result == "valid" || result == "invalid") << result;
            auto verified = suite->verify(pub, hex(t["sig"]), hex(t["msg"]));
            EXPECT_EQ(verified.has_value(), result == "valid") << t["comment"].toString().toStdString();
            ++cases;
        }
    }
    std::printf("%s: %d cases\n", param.file, cases);
    EXPECT_GT(cases, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, WycheproofSignatures,
    ::testing::Values(WycheproofFile { "ed25519_test.json", 1, "pk", "Ed25519" },
                      WycheproofFile { "ecdsa_secp256r1_sha256_test.json", 2, "uncompressed", "EcdsaP256" },
                      WycheproofFile { "ecdsa_secp521r1_sha512_test.json", 5, "uncompressed", "EcdsaP521" },
                      WycheproofFile { "ecdsa_secp384r1_sha384_test.json", 7, "uncompressed", "EcdsaP384" }),
    [](const ::testing::TestParamInfo<WycheproofFile> &info) { return std::string(info.param.name); });

// --- Provider ---------------------------------------------------------------

TEST(CipherSuiteProvider, SettlesTheProcessMode)
{
    OpensslCryptoProvider provider;
    // FIPS exactly when this libcrypto has the provider, and it stays so.
    const auto mode = Crypto::Fips::ensureProcessMode();
    EXPECT_EQ(mode == Crypto::Fips::Mode::Fips, Crypto::Fips::isSupported());
    EXPECT_EQ(Crypto::Fips::isModeOn(), mode == Crypto::Fips::Mode::Fips);
}

TEST(CipherSuiteProvider, OffersSuitesOneToSevenOnly)
{
    OpensslCryptoProvider provider;
    if (Crypto::Fips::isModeOn())
        GTEST_SKIP() << "FIPS mode: the ChaCha20-Poly1305 suites are not offered";
    EXPECT_EQ(provider.supported_cipher_suites(), kAllSuites);
    for (uint16_t number : kAllSuites) {
        auto suite = provider.cipher_suite_provider(number);
        ASSERT_NE(suite, nullptr) << number;
        EXPECT_EQ(suite->cipher_suite(), number);
        EXPECT_EQ(suite->clone()->cipher_suite(), number);
    }
    for (uint16_t number : { uint16_t(0), uint16_t(8), uint16_t(0xFE4F) }) {
        EXPECT_EQ(provider.cipher_suite_provider(number), nullptr) << number;
        EXPECT_EQ(openssl_cipher_suite(number), nullptr) << number;
    }
}

TEST(CipherSuiteProvider, SizesFollowTheSuite)
{
    struct Row
    {
        uint16_t suite;
        size_t nh, nk;
    };
    for (Row row : { Row { 1, 32, 16 }, Row { 2, 32, 16 }, Row { 3, 32, 32 }, Row { 4, 64, 32 }, Row { 5, 64, 32 },
                     Row { 6, 64, 32 }, Row { 7, 48, 32 } }) {
        auto suite = suiteOrFail(row.suite);
        ASSERT_NE(suite, nullptr);
        EXPECT_EQ(suite->kdf_extract_size(), row.nh) << row.suite;
        EXPECT_EQ(suite->aead_key_size(), row.nk) << row.suite;
        EXPECT_EQ(suite->aead_nonce_size(), 12u) << row.suite;
        auto digest = suite->hash(text("abc"));
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->size(), row.nh) << row.suite;
    }
}

// --- HMAC and HKDF known answers ---------------------------------------------

TEST(CipherSuitePrimitives, HmacRfc4231Case2)
{
    // Key "Jefe", data "what do ya want for nothing?".
    struct Row
    {
        uint16_t suite;
        const char *mac;
    };
    const Row rows[] = {
        { 1, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { 7, "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649" },
        { 5,
          "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a"
          "6b4b636e070a38bce737" },
    };
    for (const Row &row : rows) {
        auto suite = suiteOrFail(row.suite);
        ASSERT_NE(suite, nullptr);
        auto mac = suite->mac(text("Jefe"), text("what do ya want for nothing?"));
        ASSERT_TRUE(mac);
        EXPECT_EQ(MlsVectors::toHex(plain(*mac)), row.mac) << row.suite;
    }
}

TEST(CipherSuitePrimitives, HkdfRfc5869Case1)
{
    auto suite = suiteOrFail(1);
    ASSERT_NE(suite, nullptr);
    const Bytes ikm(22, 0x0b);
    const Bytes salt = MlsVectors::hex(QJsonValue(QStringLiteral("000102030405060708090a0b0c")));
    const Bytes info = MlsVectors::hex(QJsonValue(QStringLiteral("f0f1f2f3f4f5f6f7f8f9")));
    auto prk = suite->kdf_extract(salt, ikm);
    ASSERT_TRUE(prk);
    EXPECT_EQ(MlsVectors::toHex(plain(*prk)), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    auto okm = suite->kdf_expand(*prk, info, 42);
    ASSERT_TRUE(okm);
    EXPECT_EQ(MlsVectors::toHex(plain(*okm)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Empty inputs are legitimate (an empty salt is Nh zero bytes).
    auto emptyPrk = suite->kdf_extract({}, {});
    ASSERT_TRUE(emptyPrk);
    auto zeroSaltPrk = suite->kdf_extract(Bytes(32, 0), {});
    ASSERT_TRUE(zeroSaltPrk);
    EXPECT_EQ(plain(*emptyPrk), plain(*zeroSaltPrk));
    EXPECT_FALSE(suite->kdf_expand(*prk, info, 255 * 32 + 1)) << "beyond 255 * Nh";
}

TEST(CipherSuitePrimitives, RandomBytes)
{
    auto suite = suiteOrFail(7);
    ASSERT_NE(suite, nullptr);
    auto a = suite->random_bytes(32);
    auto b = suite->random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(plain(*a), plain(*b));
}

// --- AEAD --------------------------------------------------------------------

TEST(CipherSuiteAead, TamperingFails)
{
    // AES-128-GCM, ChaCha20-Poly1305, AES-256-GCM.
    for (uint16_t number : { uint16_t(1), uint16_t(3), uint16_t(7) }) {
        SCOPED_TRACE("suite " + std::to_string(number));
        auto suite = suiteOrFail(number);
        ASSERT_NE(suite, nullptr);
        auto key = suite->random_bytes(suite->aead_key_size());
        auto nonce = suite->random_bytes(suite->aead_nonce_size());
        ASSERT_TRUE(key && nonce);
        const Bytes aad = text("header");
        const Bytes plaintext = text("a message of some length");
        auto sealed = suite->aead_seal(*key, *nonce, aad, plaintext);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->size(), plaintext.size() + 16);
        auto opened = suite->aead_open(*key, *nonce, aad, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(plain(*opened), plaintext);

        Bytes flippedBody = *sealed;
        flippedBody[0] ^= 1;
        Bytes flippedTag = *sealed;
        flippedTag.back() ^= 0x80;
        Bytes otherNonce = plain(*nonce);
        otherNonce[0] ^= 1;
        const Bytes shortCiphertext(sealed->begin(), sealed->begin() + 15);
        const Bytes otherAad = text("other");
        struct Bad
        {
            const char *what;
            ByteView key, nonce, aad, ciphertext;
        };
        const Bad bad[] = {
            { "body bit", *key, *nonce, aad, flippedBody },
            { "tag bit", *key, *nonce, aad, flippedTag },
            { "aad", *key, *nonce, otherAad, *sealed },
            { "nonce", *key, otherNonce, aad, *sealed },
            { "shorter than a tag", *key, *nonce, aad, shortCiphertext },
            { "short key", ByteView(*key).first(8), *nonce, aad, *sealed },
        };
        for (const Bad &b : bad) {
            auto result = suite->aead_open(b.key, b.nonce, b.aad, b.ciphertext);
            ASSERT_FALSE(result) << b.what;
            EXPECT_EQ(result.error().kind, Kind::Aead) << b.what;
        }
    }
}

// --- KEM and HPKE --------------------------------------------------------------

TEST(CipherSuiteKem, DeriveIsDeterministicAndValid)
{
    const Bytes ikm = text("a seed of thirty-two bytes, more");
    for (uint16_t number : kAllSuites) {
        SCOPED_TRACE("suite " + std::to_string(number));
        auto suite = suiteOrFail(number);
        ASSERT_NE(suite, nullptr);
        auto first = suite->kem_derive(ikm);
        auto second = suite->kem_derive(ikm);
        auto other = suite->kem_derive(text("another seed"));
        ASSERT_TRUE(first && second && other);
        EXPECT_EQ(plain(first->secret_key), plain(second->secret_key));
        EXPECT_EQ(first->public_key, second->public_key);
        EXPECT_NE(first->public_key, other->public_key);
        EXPECT_TRUE(suite->kem_public_key_validate(first->public_key));

        // Sender and recipient contexts agree.
        auto setup = suite->hpke_setup_s(first->public_key, text("info"));
        ASSERT_TRUE(setup);
        auto recipient = suite->hpke_setup_r(setup->kem_output, first->secret_key, first->public_key, text("info"));
        ASSERT_TRUE(recipient);
        auto sealed = setup->context.seal({}, text("hello"));
        ASSERT_TRUE(sealed);
        auto opened = recipient->open({}, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(plain(*opened), text("hello"));
        // Another recipient key cannot open it.
        auto wrong = suite->hpke_open(HpkeSealed { setup->kem_output, *sealed }, other->secret_key, other->public_key,
                                      text("info"));
        EXPECT_FALSE(wrong);
    }
}

// On the NIST curves the recipient's public key is taken as the caller holds
// it: with another one beside the right secret, the KEM context differs and
// the open fails; malformed ones are refused.
TEST(CipherSuiteKem, OpenUsesTheGivenPublicKey)
{
    for (uint16_t number : { 2, 5, 7 }) {
        SCOPED_TRACE("suite " + std::to_string(number));
        auto suite = suiteOrFail(number);
        ASSERT_NE(suite, nullptr);
        auto recipient = suite->kem_derive(text("the recipient's seed"));
        auto other = suite->kem_derive(text("another seed"));
        ASSERT_TRUE(recipient && other);
        auto sealed = suite->hpke_seal(recipient->public_key, text("info"), text("hello"));
        ASSERT_TRUE(sealed);
        auto opened = suite->hpke_open(*sealed, recipient->secret_key, recipient->public_key, text("info"));
        ASSERT_TRUE(opened);
        EXPECT_EQ(plain(*opened), text("hello"));

        Bytes notAPoint = recipient->public_key;
        notAPoint.back() ^= 1;
        const Bytes wrongKeys[] = { other->public_key, notAPoint,
                                    Bytes(recipient->public_key.begin(), recipient->public_key.end() - 1), Bytes {} };
        for (const Bytes &wrong : wrongKeys)
            EXPECT_FALSE(suite->hpke_open(*sealed, recipient->secret_key, wrong, text("info")));
        for (const Bytes &malformed : std::span(wrongKeys).subspan(1))
            EXPECT_FALSE(suite->hpke_setup_r(sealed->kem_output, recipient->secret_key, malformed, text("info")));
        // A context set up with another public key disagrees with the sender's.
        auto setup = suite->hpke_setup_s(recipient->public_key, text("info"));
        ASSERT_TRUE(setup);
        auto mismatched = suite->hpke_setup_r(setup->kem_output, recipient->secret_key, other->public_key, text("info"));
        ASSERT_TRUE(mismatched);
        auto ciphertext = setup->context.seal({}, text("hello"));
        ASSERT_TRUE(ciphertext);
        EXPECT_FALSE(mismatched->open({}, *ciphertext));
    }
}

TEST(CipherSuiteKem, ValidateRefusesNonPoints)
{
    auto p384 = suiteOrFail(7);
    auto x25519 = suiteOrFail(1);
    auto x448 = suiteOrFail(4);
    ASSERT_TRUE(p384 && x25519 && x448);
    auto good = p384->kem_generate();
    ASSERT_TRUE(good);

    Bytes offCurve = good->public_key;
    offCurve.back() ^= 1; // Y no longer matches X
    Bytes compressed(good->public_key.begin(), good->public_key.begin() + 49);
    compressed[0] = 0x02 | (good->public_key.back() & 1);
    Bytes xTooLarge(97, 0xff);
    xTooLarge[0] = 0x04;

    struct Row
    {
        const char *what;
        const CipherSuiteProvider &suite;
        Bytes bytes;
    };
    const Row rows[] = {
        { "P-384 point off the curve", *p384, offCurve },
        { "P-384 compressed point", *p384, compressed },
        { "P-384 coordinates beyond the field", *p384, xTooLarge },
        { "P-384 point at infinity", *p384, Bytes { 0x00 } },
        { "P-384 truncated", *p384, Bytes(good->public_key.begin(), good->public_key.end() - 1) },
        { "P-384 empty", *p384, Bytes {} },
        { "X25519 short", *x25519, Bytes(31, 9) },
        { "X448 long", *x448, Bytes(57, 5) },
    };
    for (const Row &row : rows) {
        auto result = row.suite.kem_public_key_validate(row.bytes);
        ASSERT_FALSE(result) << row.what;
        EXPECT_EQ(result.error().kind, Kind::DiffieHellman) << row.what;
        EXPECT_FALSE(row.suite.hpke_seal(row.bytes, {}, text("x"))) << row.what;
    }
}

// --- Signatures --------------------------------------------------------------

TEST(CipherSuiteSignature, WrongKeyOrFlippedBitFails)
{
    const Bytes data = text("signed content");
    for (uint16_t number : kAllSuites) {
        SCOPED_TRACE("suite " + std::to_string(number));
        auto suite = suiteOrFail(number);
        ASSERT_NE(suite, nullptr);
        auto keys = suite->signature_key_generate();
        auto otherKeys = suite->signature_key_generate();
        ASSERT_TRUE(keys && otherKeys);
        auto derived = suite->signature_key_derive_public(keys->secret_key);
        ASSERT_TRUE(derived);
        EXPECT_EQ(*derived, keys->public_key);

        auto signature = suite->sign(keys->secret_key, data);
        ASSERT_TRUE(signature);
        EXPECT_TRUE(suite->verify(keys->public_key, *signature, data));

        Bytes flipped = *signature;
        flipped[flipped.size() / 2] ^= 0x10;
        Bytes otherData = data;
        otherData[0] ^= 1;
        const Bytes truncated(signature->begin(), signature->end() - 1);
        const Bytes empty;
        struct Bad
        {
            const char *what;
            ByteView key, signature, data;
            Kind kind;
        };
        const Bad bad[] = {
            { "another key", otherKeys->public_key, *signature, data, Kind::Signature },
            { "flipped bit", keys->public_key, flipped, data, Kind::Signature },
            { "other data", keys->public_key, *signature, otherData, Kind::Signature },
            { "truncated", keys->public_key, truncated, data, Kind::Signature },
            { "empty signature", keys->public_key, empty, data, Kind::Signature },
            { "empty key", empty, *signature, data, Kind::InvalidKey },
            { "short key", ByteView(keys->public_key).first(keys->public_key.size() - 1), *signature, data,
              Kind::InvalidKey },
        };
        for (const Bad &b : bad) {
            auto result = suite->verify(b.key, b.signature, b.data);
            ASSERT_FALSE(result) << b.what;
            EXPECT_EQ(result.error().kind, b.kind) << b.what;
        }
        EXPECT_FALSE(suite->sign(Bytes {}, data)) << "empty secret key";
    }
}

TEST(CipherSuiteSignature, EcdsaScalarForms)
{
    for (uint16_t number : kEcdsaSuites) {
        SCOPED_TRACE("suite " + std::to_string(number));
        auto suite = suiteOrFail(number);
        ASSERT_NE(suite, nullptr);
        const size_t fieldSize = number == 2 ? 32 : number == 7 ? 48 : 66;

        // Generated keys are written without leading zero bytes.
        for (int i = 0; i < 8; ++i) {
            auto keys = suite->signature_key_generate();
            ASSERT_TRUE(keys);
            ASSERT_FALSE(keys->secret_key.empty());
            EXPECT_NE(keys->secret_key.front(), 0);
            EXPECT_LE(keys->secret_key.size(), fieldSize);
        }

        // A scalar with leading zero bytes signs the same in both forms.
        Bytes padded(fieldSize, 0);
        padded[fieldSize - 3] = 0x01;
        padded[fieldSize - 2] = 0x23;
        padded[fieldSize - 1] = 0x45;
        const Bytes shortest(padded.end() - 3, padded.end());
        auto fromPadded = suite->signature_key_derive_public(padded);
        auto fromShortest = suite->signature_key_derive_public(shortest);
        ASSERT_TRUE(fromPadded && fromShortest);
        EXPECT_EQ(*fromPadded, *fromShortest);
        auto signature = suite->sign(shortest, text("data"));
        ASSERT_TRUE(signature);
        EXPECT_TRUE(suite->verify(*fromPadded, *signature, text("data")));

        // Zero, the group order's neighbourhood and over-long keys are refused.
        Bytes overLong(fieldSize + 1, 0);
        overLong.back() = 1;
        const Bytes allOnes(fieldSize, 0xff); // above n for every curve here
        for (const Bytes &bad : { Bytes(fieldSize, 0), Bytes { 0 }, allOnes, overLong }) {
            auto result = suite->signature_key_derive_public(bad);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, Kind::InvalidKey);
            EXPECT_FALSE(suite->sign(bad, text("data")));
        }
    }
}

} // namespace
