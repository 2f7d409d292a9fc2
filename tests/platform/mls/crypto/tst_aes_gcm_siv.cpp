// AES-GCM-SIV against Wycheproof's vectors (which include RFC 8452's
// known-answer cases), plus checks that forged or malformed input is refused.
#include <gtest/gtest.h>

#include "mls/crypto/aes_gcm_siv.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

using namespace ZivraMls::Crypto;

namespace {

Bytes hexBytes(const QJsonValue &value)
{
    const QByteArray raw = QByteArray::fromHex(value.toString().toLatin1());
    return Bytes(raw.begin(), raw.end());
}

Bytes hexBytes(const char *text)
{
    return hexBytes(QJsonValue(QString::fromLatin1(text)));
}

Bytes concat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes randomBytes(size_t length)
{
    Bytes out(length);
    if (length > 0) {
        EXPECT_EQ(RAND_bytes(out.data(), static_cast<int>(length)), 1);
    }
    return out;
}

QJsonObject loadVectors(const QString &relative)
{
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// One AES block with a raw key, for the independent keystream check below.
Bytes aesBlock(const Bytes &key, const uint8_t *in)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER *cipher = key.size() == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb();
    Bytes out(16);
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &written, in, 16), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

} // namespace

TEST(AesGcmSiv, WycheproofVectors)
{
    const QJsonObject root = loadVectors(QStringLiteral("wycheproof/aes_gcm_siv_test.json"));
    ASSERT_FALSE(root.isEmpty()) << "missing or unreadable: " ZIVRA_VECTORS_DIR "/wycheproof/aes_gcm_siv_test.json";

    int total = 0, valid = 0, invalid = 0, key128 = 0, key256 = 0, fromRfc = 0;
    for (const QJsonValue &groupValue : root.value(QStringLiteral("testGroups")).toArray()) {
        const QJsonObject group = groupValue.toObject();
        for (const QJsonValue &testValue : group.value(QStringLiteral("tests")).toArray()) {
            const QJsonObject test = testValue.toObject();
            SCOPED_TRACE(::testing::Message() << "tcId " << test.value(QStringLiteral("tcId")).toInt() << ": "
                                              << test.value(QStringLiteral("comment")).toString().toStdString());
            const Bytes key = hexBytes(test.value(QStringLiteral("key")));
            const Bytes iv = hexBytes(test.value(QStringLiteral("iv")));
            const Bytes aad = hexBytes(test.value(QStringLiteral("aad")));
            const Bytes msg = hexBytes(test.value(QStringLiteral("msg")));
            const Bytes sealed =
                concat(hexBytes(test.value(QStringLiteral("ct"))), hexBytes(test.value(QStringLiteral("tag"))));
            const QString result = test.value(QStringLiteral("result")).toString();
            ++total;
            (key.size() == 32 ? key256 : key128) += 1;
            if (test.value(QStringLiteral("comment")).toString().contains(QStringLiteral("RFC 8452")))
                ++fromRfc;

            const auto aead = AesGcmSiv::create(key);
            if (result == QStringLiteral("valid")) {
                ++valid;
                ASSERT_TRUE(aead.has_value());
                const auto ours = aead->seal(iv, msg, aad);
                ASSERT_TRUE(ours.has_value());
                EXPECT_EQ(*ours, sealed);
                const auto opened = aead->open(iv, sealed, aad);
                ASSERT_TRUE(opened.has_value());
                EXPECT_EQ(*opened, msg);
            } else {
                ASSERT_EQ(result, QStringLiteral("invalid"));
                ++invalid;
                if (!aead)
                    continue;
                EXPECT_FALSE(aead->open(iv, sealed, aad).has_value());
                const auto ours = aead->seal(iv, msg, aad);
                if (ours) {
                    EXPECT_NE(*ours, sealed);
                }
            }
        }
    }
    std::printf("aes_gcm_siv_test.json: %d cases ran (%d valid, %d invalid; %d with 128-bit keys, %d with "
                "256-bit keys; %d from RFC 8452)\n",
                total, valid, invalid, key128, key256, fromRfc);
    RecordProperty("cases", total);
    EXPECT_GT(total, 0);
    EXPECT_EQ(total, root.value(QStringLiteral("numberOfTests")).toInt());
    EXPECT_GT(key128, 0);
    EXPECT_GT(key256, 0);
    EXPECT_GT(invalid, 0);
}

Bytes polyvalOf(const Bytes &h, const Bytes &data, Polyval::Implementation implementation)
{
    Polyval polyval(std::span<const uint8_t, 16>(h.data(), 16), implementation);
    polyval.updatePadded(data);
    uint8_t out[16];
    polyval.digest(out);
    return Bytes(out, out + 16);
}

// RFC 8452 Appendix A: POLYVAL of two blocks, by both multipliers.
TEST(AesGcmSiv, PolyvalKnownAnswer)
{
    const Bytes h = hexBytes("25629347589242761d31f826ba4b757b");
    const Bytes x = hexBytes("4f4f95668c83dfb6401762bb2d01a262d1a24ddd2721d006bbe45f20d3c9f362");
    const Bytes expected = hexBytes("f7a3b47b846119fae5b7866cf5e5b77e");
    EXPECT_EQ(polyvalOf(h, x, Polyval::Implementation::Portable), expected);
    EXPECT_EQ(polyvalOf(h, x, Polyval::Implementation::Best), expected);
}

// Whichever multiplier the processor picks must agree with the bit loop.
TEST(AesGcmSiv, PolyvalImplementationsAgree)
{
    int compared = 0;
    for (size_t length : { size_t(0), size_t(1), size_t(16), size_t(31), size_t(64), size_t(1000) }) {
        for (int round = 0; round < 20; ++round) {
            const Bytes h = randomBytes(16);
            const Bytes data = randomBytes(length);
            EXPECT_EQ(polyvalOf(h, data, Polyval::Implementation::Best),
                      polyvalOf(h, data, Polyval::Implementation::Portable))
                << "length " << length;
            ++compared;
        }
    }
    // All-ones operands exercise every carry of the reduction.
    const Bytes ones(16, 0xff);
    EXPECT_EQ(polyvalOf(ones, Bytes(48, 0xff), Polyval::Implementation::Best),
              polyvalOf(ones, Bytes(48, 0xff), Polyval::Implementation::Portable));
    EXPECT_EQ(compared, 120);
}

// Long messages cross the implementation's internal chunking; the keystream
// is rebuilt here one block at a time straight from RFC 8452 §4.
TEST(AesGcmSiv, LongMessageKeystream)
{
    for (const size_t keySize : { size_t(16), size_t(32) }) {
        for (const size_t length : { size_t(4095), size_t(4096), size_t(4097), size_t(70001) }) {
            SCOPED_TRACE(::testing::Message() << "key " << keySize << " length " << length);
            const Bytes key = randomBytes(keySize);
            const Bytes nonce = randomBytes(12);
            const Bytes msg = randomBytes(length);
            const Bytes aad = randomBytes(33);
            const auto sealed = aesGcmSivSeal(key, nonce, msg, aad);
            ASSERT_TRUE(sealed.has_value());
            ASSERT_EQ(sealed->size(), length + 16);

            Bytes encKey;
            for (uint32_t i = 2; i < (keySize == 32 ? 6u : 4u); ++i) {
                uint8_t block[16] = { static_cast<uint8_t>(i) };
                std::memcpy(block + 4, nonce.data(), 12);
                const Bytes out = aesBlock(key, block);
                encKey.insert(encKey.end(), out.begin(), out.begin() + 8);
            }
            uint8_t counter[16];
            std::memcpy(counter, sealed->data() + length, 16);
            counter[15] |= 0x80;
            uint32_t c = counter[0] | counter[1] << 8 | counter[2] << 16 | uint32_t(counter[3]) << 24;
            size_t mismatches = 0;
            for (size_t offset = 0; offset < length; offset += 16, ++c) {
                for (int b = 0; b < 4; ++b)
                    counter[b] = static_cast<uint8_t>(c >> (8 * b));
                const Bytes stream = aesBlock(encKey, counter);
                for (size_t i = offset; i < std::min(length, offset + 16); ++i)
                    mismatches += ((*sealed)[i] != (msg[i] ^ stream[i - offset]));
            }
            EXPECT_EQ(mismatches, 0u);

            const auto opened = aesGcmSivOpen(key, nonce, *sealed, aad);
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(*opened, msg);
        }
    }
}

TEST(AesGcmSiv, AnyChangedByteIsRefused)
{
    const Bytes key = randomBytes(32);
    const Bytes nonce = randomBytes(12);
    const Bytes msg = randomBytes(40);
    const Bytes aad = randomBytes(20);
    const auto aead = AesGcmSiv::create(key);
    ASSERT_TRUE(aead.has_value());
    const auto sealed = aead->seal(nonce, msg, aad);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(aead->open(nonce, *sealed, aad).has_value());

    int refused = 0, tried = 0;
    for (size_t i = 0; i < sealed->size(); ++i) {
        Bytes bad = *sealed;
        bad[i] ^= 0x01;
        ++tried;
        refused += !aead->open(nonce, bad, aad).has_value();
    }
    for (size_t i = 0; i < aad.size(); ++i) {
        Bytes bad = aad;
        bad[i] ^= 0x80;
        ++tried;
        refused += !aead->open(nonce, *sealed, bad).has_value();
    }
    for (size_t i = 0; i < nonce.size(); ++i) {
        Bytes bad = nonce;
        bad[i] ^= 0x10;
        ++tried;
        refused += !aead->open(bad, *sealed, aad).has_value();
    }
    Bytes otherKey = key;
    otherKey[0] ^= 1;
    ++tried;
    refused += !aesGcmSivOpen(otherKey, nonce, *sealed, aad).has_value();
    EXPECT_EQ(refused, tried);
    EXPECT_FALSE(aead->open(nonce, Bytes(sealed->begin(), sealed->end() - 1), aad).has_value());
    EXPECT_FALSE(aead->open(nonce, Bytes(sealed->begin() + 1, sealed->end()), aad).has_value());
}

TEST(AesGcmSiv, MalformedParametersAreRefused)
{
    for (const size_t keySize : { size_t(0), size_t(15), size_t(24), size_t(31), size_t(33) })
        EXPECT_FALSE(AesGcmSiv::create(Bytes(keySize, 7)).has_value()) << keySize;
    const auto aead = AesGcmSiv::create(Bytes(16, 7));
    ASSERT_TRUE(aead.has_value());
    EXPECT_EQ(aead->keySize(), 16u);
    for (const size_t nonceSize : { size_t(0), size_t(8), size_t(11), size_t(13), size_t(16) }) {
        EXPECT_FALSE(aead->seal(Bytes(nonceSize, 1), Bytes(5, 2)).has_value()) << nonceSize;
        EXPECT_FALSE(aead->open(Bytes(nonceSize, 1), Bytes(21, 2)).has_value()) << nonceSize;
    }
    for (size_t length = 0; length < 16; ++length)
        EXPECT_FALSE(aead->open(Bytes(12, 1), Bytes(length, 2)).has_value()) << length;

    // An empty message still carries a tag that is checked.
    const auto sealed = aead->seal(Bytes(12, 1), Bytes());
    ASSERT_TRUE(sealed.has_value());
    ASSERT_EQ(sealed->size(), 16u);
    const auto opened = aead->open(Bytes(12, 1), *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->empty());
    Bytes forged = *sealed;
    forged[15] ^= 0x80;
    EXPECT_FALSE(aead->open(Bytes(12, 1), forged).has_value());
}
