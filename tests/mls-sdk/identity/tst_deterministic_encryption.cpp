// Deterministic encryption: RFC 8452 known answers for the fixed zero nonce
// and empty associated data, determinism, and refusal of bad keys and
// damaged ciphertexts.
#include <gtest/gtest.h>

#include "identity/deterministic_encryption.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace tolq_zivra_crypto::deterministic_encryption;

namespace {

Bytes hexBytes(const QJsonValue &value)
{
    const QByteArray raw = QByteArray::fromHex(value.toString().toLatin1());
    return Bytes(raw.begin(), raw.end());
}

Bytes filled(size_t length, uint8_t value)
{
    return Bytes(length, value);
}

Bytes text(const char *ascii)
{
    return Bytes(ascii, ascii + std::char_traits<char>::length(ascii));
}

const Bytes kKey = filled(32, 0x42);

} // namespace

// Every Wycheproof case that uses what this interface fixes (a 256-bit key,
// the all-zero nonce, empty associated data) must come out byte for byte.
TEST(DeterministicEncryption, MatchesRfc8452ForZeroNonceAndEmptyAad)
{
    const char *path = ZIVRA_VECTORS_DIR "/wycheproof/aes_gcm_siv_test.json";
    QFile file(QString::fromLatin1(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing: " << path;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();

    const AesGcmSiv aead;
    int ran = 0;
    for (const QJsonValue &group : root.value(QStringLiteral("testGroups")).toArray()) {
        for (const QJsonValue &caseValue : group.toObject().value(QStringLiteral("tests")).toArray()) {
            const QJsonObject test = caseValue.toObject();
            const Bytes key = hexBytes(test.value(QStringLiteral("key")));
            const Bytes iv = hexBytes(test.value(QStringLiteral("iv")));
            const Bytes aad = hexBytes(test.value(QStringLiteral("aad")));
            if (key.size() != 32 || iv != Bytes(12, 0) || !aad.empty())
                continue;
            SCOPED_TRACE("tcId " + std::to_string(test.value(QStringLiteral("tcId")).toInt()));
            ++ran;

            const Bytes msg = hexBytes(test.value(QStringLiteral("msg")));
            Bytes sealed = hexBytes(test.value(QStringLiteral("ct")));
            const Bytes tag = hexBytes(test.value(QStringLiteral("tag")));
            sealed.insert(sealed.end(), tag.begin(), tag.end());

            const auto opened = aead.decrypt(key, sealed);
            if (test.value(QStringLiteral("result")).toString() == QLatin1String("invalid")) {
                EXPECT_FALSE(opened.has_value());
                continue;
            }
            const auto encrypted = aead.encrypt(key, msg);
            ASSERT_TRUE(encrypted.has_value());
            EXPECT_EQ(*encrypted, sealed);
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(Bytes(opened->begin(), opened->end()), msg);
        }
    }
    std::printf("deterministic encryption: %d Wycheproof cases with a 256-bit key, zero nonce and empty aad\n", ran);
    EXPECT_GT(ran, 0);
}

TEST(DeterministicEncryption, EqualPlaintextsGiveEqualCiphertextsUnderOneKeyOnly)
{
    const AesGcmSiv aead;
    const Bytes plaintext = text("label: profile picture");
    const auto first = aead.encrypt(kKey, plaintext);
    const auto second = aead.encrypt(kKey, plaintext);
    const auto otherKey = aead.encrypt(filled(32, 0x43), plaintext);
    ASSERT_TRUE(first && second && otherKey);
    EXPECT_EQ(*first, *second);
    EXPECT_NE(*first, *otherKey);
    EXPECT_EQ(first->size(), plaintext.size() + AesGcmSiv::kTagSize);

    const auto opened = aead.decrypt(kKey, *first);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(Bytes(opened->begin(), opened->end()), plaintext);
}

TEST(DeterministicEncryption, EmptyPlaintextIsATagAlone)
{
    const AesGcmSiv aead;
    const auto sealed = aead.encrypt(kKey, {});
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), 16u);
    const auto opened = aead.decrypt(kKey, *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->empty());
}

// Only AES-256 keys: a 16-byte key, which AES-GCM-SIV itself would take, is
// refused like any other wrong length.
TEST(DeterministicEncryption, RefusesKeysOtherThan32Bytes)
{
    const AesGcmSiv aead;
    const auto sealed = aead.encrypt(kKey, text("x"));
    ASSERT_TRUE(sealed.has_value());
    for (size_t length : { 0, 16, 31, 33, 64 }) {
        SCOPED_TRACE("key length " + std::to_string(length));
        const Bytes key = filled(length, 0x42);
        EXPECT_FALSE(aead.encrypt(key, text("x")).has_value());
        EXPECT_FALSE(aead.decrypt(key, *sealed).has_value());
    }
}

TEST(DeterministicEncryption, RefusesShortDamagedOrForeignCiphertexts)
{
    const AesGcmSiv aead;
    const auto sealedResult = aead.encrypt(kKey, text("chat metadata key"));
    ASSERT_TRUE(sealedResult.has_value());
    const Bytes &sealed = *sealedResult;

    EXPECT_FALSE(aead.decrypt(kKey, filled(15, 0)).has_value());
    EXPECT_FALSE(aead.decrypt(kKey, {}).has_value());
    EXPECT_FALSE(aead.decrypt(kKey, Bytes(sealed.begin(), sealed.end() - 1)).has_value());
    EXPECT_FALSE(aead.decrypt(filled(32, 0x43), sealed).has_value());

    // One flipped bit anywhere, in the encrypted bytes or in the tag.
    for (size_t index = 0; index < sealed.size(); ++index) {
        Bytes damaged = sealed;
        damaged[index] ^= uint8_t(1u << (index % 8));
        EXPECT_FALSE(aead.decrypt(kKey, damaged).has_value()) << "byte " << index;
    }
}
