#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <cstdio>
#include <fstream>
#include <string>

#include "crypto_test_util.h"

namespace {

struct MetaDeleter
{
    void operator()(zivra_kdf_meta *m) const { zivra_kdf_meta_destroy(&m); }
};
using Meta = std::unique_ptr<zivra_kdf_meta, MetaDeleter>;

struct ScryptVector
{
    QByteArray password, salt;
    quint64 n = 0;
    int r = 0, p = 0, length = 0;
    QByteArray expected;
};

QList<ScryptVector> loadScryptVectors(bool *found)
{
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/kdf/scrypt-test_scrypt.good"));
    *found = file.open(QIODevice::ReadOnly | QIODevice::Text);
    QList<ScryptVector> out;
    const QRegularExpression head(QStringLiteral("^scrypt\\(\"(.*)\", \"(.*)\", (\\d+), (\\d+), (\\d+), (\\d+)\\) =$"));
    while (*found && !file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        const auto m = head.match(line);
        if (m.hasMatch()) {
            ScryptVector v;
            v.password = m.captured(1).toLatin1();
            v.salt = m.captured(2).toLatin1();
            v.n = m.captured(3).toULongLong();
            v.r = m.captured(4).toInt();
            v.p = m.captured(5).toInt();
            v.length = m.captured(6).toInt();
            out.append(v);
        } else if (!out.isEmpty() && !line.isEmpty()) {
            out.last().expected += QByteArray::fromHex(line.toLatin1().replace(' ', ""));
        }
    }
    return out;
}

quint64 availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    quint64 kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

int log2Of(quint64 n)
{
    int bits = 0;
    while ((quint64(1) << bits) < n)
        ++bits;
    return bits;
}

} // namespace

TEST(CryptoKdf, ScryptRfc7914)
{
    bool found = false;
    const QList<ScryptVector> vectors = loadScryptVectors(&found);
    ASSERT_TRUE(found) << "missing kdf/scrypt-test_scrypt.good";
    ASSERT_EQ(vectors.size(), 4);
    int ran = 0, refused = 0;
    for (const ScryptVector &v : vectors) {
        ASSERT_EQ(v.expected.size(), v.length);
        const zivra_kdf_algo algo = { ZIVRA_KDF_TYPE_SCRYPT, 1, static_cast<uint8_t>(v.salt.size()),
                                      static_cast<uint8_t>(v.length),
                                      (uint32_t(log2Of(v.n)) << 16) | (uint32_t(v.r) << 8) | uint32_t(v.p) };
        Meta meta(zivra_kdf_meta_create(algo, rawBuffer(v.salt), nullptr));
        Buffer password = toBuffer(v.password);
        if (v.salt.isEmpty() || v.password.isEmpty()) {
            // No empty buffers exist in the library, so this vector cannot be posed.
            EXPECT_EQ(meta, nullptr);
            EXPECT_EQ(zivra_perform_kdf_meta(meta.get(), password.get()), nullptr);
            std::printf("scrypt N=%llu: empty password and salt, refused by the library\n",
                        static_cast<unsigned long long>(v.n));
            ++refused;
            continue;
        }
        ASSERT_NE(meta, nullptr);
        const quint64 needed = 128ull * v.r * v.n;
        if (needed > 256ull * 1024 * 1024 && availableMemory() < 4 * needed) {
            std::printf("scrypt N=%llu r=%d: needs %llu MiB, only %llu MiB available; not run\n",
                        static_cast<unsigned long long>(v.n), v.r, needed >> 20,
                        static_cast<unsigned long long>(availableMemory() >> 20));
            continue;
        }
        KdfResult result(zivra_perform_kdf_meta(meta.get(), password.get()));
        ASSERT_NE(result, nullptr) << v.n;
        EXPECT_EQ(toBytes(result->hash), v.expected) << "N=" << v.n;
        std::printf("scrypt N=%llu r=%d p=%d: ran (%llu MiB)\n", static_cast<unsigned long long>(v.n), v.r, v.p,
                    needed >> 20);
        ++ran;
    }
    EXPECT_GE(ran, 2);
    EXPECT_EQ(refused, 1);
}

TEST(CryptoKdf, BcryptKnownHashes)
{
    // Computed independently with pyca/bcrypt (OpenBSD code) under "$2b$";
    // "$2y$" hashes these ASCII passwords identically.
    struct Case { const char *password; const char *salt; const char *hash; };
    const Case cases[] = {
        { "U*U", "CCCCCCCCCCCCCCCCCCCCC.", "jJXUjSlXZ2p6nRm3NJIupp3r/yrrjVy" },
        { "correct horse battery staple", "abcdefghijklmnopqrstuu", "aQUsXyxrRnqw/gKK2LRfkPigOrvfc.S" },
    };
    for (const Case &c : cases) {
        Meta meta(zivra_kdf_meta_create(KDF_BCRYPT_15, rawBuffer(c.salt), nullptr));
        ASSERT_NE(meta, nullptr);
        Buffer password = toBuffer(c.password);
        KdfResult result(zivra_perform_kdf_meta(meta.get(), password.get()));
        ASSERT_NE(result, nullptr) << c.password;
        EXPECT_EQ(toBytes(result->hash), QByteArray("$2y$15$") + c.salt + c.hash) << c.password;
    }
}

TEST(CryptoKdf, BcryptFreshSalt)
{
    Buffer password = toBuffer("secret");
    KdfResult first(zivra_perform_kdf(&KDF_BCRYPT_15, password.get()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hash->length, 60u);
    EXPECT_TRUE(toBytes(first->hash).startsWith(QByteArray("$2y$15$") + toBytes(first->meta->salt)));
    KdfResult again(zivra_perform_kdf_meta(first->meta, password.get()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(toBytes(again->hash), toBytes(first->hash));
}

TEST(CryptoKdf, ScryptFreshSaltReproducible)
{
    Buffer input = toBuffer("passphrase");
    KdfResult a(zivra_perform_kdf(&KDF_SCRYPT_2_17, input.get()));
    KdfResult b(zivra_perform_kdf(&KDF_SCRYPT_2_17, input.get()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->hash->length, 32u);
    EXPECT_NE(toBytes(a->meta->salt), toBytes(b->meta->salt));
    EXPECT_NE(toBytes(a->hash), toBytes(b->hash));
    KdfResult again(zivra_perform_kdf_meta(a->meta, input.get()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(toBytes(again->hash), toBytes(a->hash));
    KdfResult copy(zivra_kdf_result_copy(a.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(toBytes(copy->hash), toBytes(a->hash));
    EXPECT_EQ(zivra_perform_kdf(&KDF_SCRYPT_2_17, nullptr), nullptr);
}

TEST(CryptoKdf, HkdfMetas)
{
    Buffer ikm = toBuffer(QByteArray(22, '\x0b'));
    Meta saltOnly(zivra_kdf_meta_create(KDF_HKDF_SHA256, rawBuffer(QByteArray::fromHex("000102030405060708090a0b0c")),
                                        rawBuffer(QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9"))));
    ASSERT_NE(saltOnly, nullptr);
    KdfResult r(zivra_perform_kdf_meta(saltOnly.get(), ikm.get()));
    ASSERT_NE(r, nullptr);
    // RFC 5869 case 1, first 32 bytes.
    EXPECT_EQ(toBytes(r->hash).toHex(), QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"));

    EXPECT_EQ(zivra_kdf_meta_create(KDF_HKDF_SHA512, nullptr, nullptr), nullptr);
    Meta infoOnly(zivra_kdf_meta_create(KDF_HKDF_SHA512, nullptr, rawBuffer("info")));
    ASSERT_NE(infoOnly, nullptr);
    EXPECT_EQ(zivra_kdf_meta_serialize(infoOnly.get()), nullptr);

    EXPECT_EQ(zivra_kdf_meta_create_hkdf_expand(&DIGEST_SHA_256, rawBuffer("x"), 32), nullptr);
    Meta expand(zivra_kdf_meta_create_hkdf_expand(&DIGEST_SHA_512, rawBuffer("ctx"), 40));
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->algo.algo_id, 9u);
    Buffer prk = toBuffer(QByteArray(64, 'p'));
    KdfResult expanded(zivra_perform_kdf_meta(expand.get(), prk.get()));
    ASSERT_NE(expanded, nullptr);
    Buffer info = toBuffer("ctx");
    Buffer direct(openssl_hkdf_expand(prk.get(), info.get(), DIGEST_SHA_512, 40));
    EXPECT_EQ(toBytes(expanded->hash), toBytes(direct.get()));

    struct Case { uint32_t id; const zivra_kdf_algo *expected; };
    const Case cases[] = { { 1, &KDF_HKDF_SHA256 }, { 2, &KDF_HKDF_SHA384 }, { 3, &KDF_HKDF_SHA512 }, { 4, nullptr } };
    for (const Case &c : cases) {
        zivra_digest d = DIGEST_SHA_256;
        d.digest_id = c.id;
        EXPECT_EQ(zivra_hkdf_algo_for_digest(&d), c.expected) << c.id;
    }
}

TEST(CryptoKdf, MetaPrefix)
{
    struct Case { uint8_t first; uint64_t length; uint64_t size; };
    const Case cases[] = { { 1, 40, 17 }, { 2, 40, 17 }, { 3, 40, 17 }, { 4, 40, 17 }, { 5, 40, 23 },
                           { 6, 40, 0 },  { 0, 40, 0 },  { 1, 1, 0 } };
    for (const Case &c : cases) {
        Buffer b(zivra_buffer_create_empty_zero(c.length));
        b->bytes[0] = c.first;
        EXPECT_EQ(zivra_kdf_meta_size_with_buffer(b.get()), c.size) << int(c.first) << "/" << c.length;
    }
    Buffer shortPrefix(zivra_buffer_create_empty_zero(10));
    shortPrefix->bytes[0] = 1;
    EXPECT_EQ(zivra_kdf_meta_create_with_buffer(shortPrefix.get()), nullptr);
    EXPECT_EQ(zivra_kdf_meta_create(KDF_SCRYPT_2_17, rawBuffer(QByteArray(15, 's')), nullptr), nullptr);

    Meta meta(zivra_kdf_meta_create(KDF_SCRYPT_2_18, rawBuffer(QByteArray(16, 's')), nullptr));
    ASSERT_NE(meta, nullptr);
    Buffer serialized(zivra_kdf_meta_serialize(meta.get()));
    ASSERT_NE(serialized, nullptr);
    EXPECT_EQ(toBytes(serialized.get()), QByteArray(1, '\x02') + QByteArray(16, 's'));
    Meta parsed(zivra_kdf_meta_create_with_buffer(serialized.get()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->algo.algo_id, 2u);
    EXPECT_EQ(toBytes(parsed->salt), QByteArray(16, 's'));
}

TEST(CryptoKdf, PasswordProtectedBlob)
{
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    Buffer value = toBuffer("0123456789");
    Buffer passphrase = toBuffer("correct horse");
    Buffer blob(zivra_crypto_engine_kdf_cipher(&engine, &KDF_SCRYPT_2_17, CIPHER_AES256_GCM, value.get(),
                                               passphrase.get()));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->length, 56u);
    EXPECT_EQ(blob->bytes[0], 1);
    EXPECT_EQ(blob->bytes[17], 0);

    Buffer opened(zivra_crypto_engine_kdf_decipher(&engine, blob.get(), passphrase.get()));
    EXPECT_EQ(toBytes(opened.get()), QByteArray("0123456789"));

    Buffer wrong = toBuffer("correct horsf");
    EXPECT_EQ(zivra_crypto_engine_kdf_decipher(&engine, blob.get(), wrong.get()), nullptr);

    // A flipped bit in the salt, the tag or the cipher text is refused.
    for (uint64_t at : { uint64_t(5), uint64_t(35), uint64_t(50) }) {
        Buffer damaged(zivra_buffer_copy(blob.get()));
        damaged->bytes[at] ^= 0x01;
        EXPECT_EQ(zivra_crypto_engine_kdf_decipher(&engine, damaged.get(), passphrase.get()), nullptr) << at;
    }
    Buffer prefixOnly(zivra_buffer_copy_section(blob.get(), 0, 17));
    EXPECT_EQ(zivra_crypto_engine_kdf_decipher(&engine, prefixOnly.get(), passphrase.get()), nullptr);

    EXPECT_EQ(zivra_crypto_engine_kdf_cipher(&engine, &KDF_HKDF_SHA256, CIPHER_AES256_GCM, value.get(),
                                             passphrase.get()),
              nullptr);
    EXPECT_EQ(zivra_crypto_engine_kdf_cipher(&engine, &KDF_SCRYPT_2_17, CIPHER_AES256_CTR, value.get(),
                                             passphrase.get()),
              nullptr);
    EXPECT_EQ(zivra_crypto_engine_kdf_cipher(&engine, &KDF_SCRYPT_2_17, CIPHER_AES256_GCM, nullptr, passphrase.get()),
              nullptr);
}
