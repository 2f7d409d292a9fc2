#include <gtest/gtest.h>

#include <QJsonArray>
#include <QCryptographicHash>
#include <QTemporaryFile>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <cstdio>

#include "crypto_test_util.h"

namespace {

CipherKey gcmKey(uint8_t fill)
{
    return CipherKey(zivra_cipher_key_create(CIPHER_AES256_GCM, rawBuffer(QByteArray(32, char(fill)))));
}

} // namespace

TEST(CryptoEngine, DefaultIsInFipsModeWheneverTheProviderExists)
{
    const bool fipsAvailable = openssl_is_fips_supported();
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    EXPECT_EQ(engine.cipher, &openssl_aes256_encrypt);
    EXPECT_EQ(engine.default_cipher.cipher_id, 0u);
    EXPECT_EQ(openssl_is_fips_mode_on(), fipsAvailable);
}

TEST(CryptoEngine, RequiredFipsModeWithoutAProviderStopsTheProcess)
{
    if (openssl_is_fips_supported())
        GTEST_SKIP() << "this libcrypto has a FIPS provider";
    // A fresh process: the engine decides once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setenv("ZIVRA_REQUIRE_FIPS", "1", 1);
            zivra_crypto_engine_get_default();
        },
        "");
    setenv("ZIVRA_REQUIRE_FIPS", "0", 1);
    EXPECT_FALSE(openssl_is_fips_required());
}

TEST(CryptoEngine, AesGcmWycheproof)
{
    const QJsonObject doc = loadVectors(QStringLiteral("wycheproof/aes_gcm_test.json"));
    ASSERT_FALSE(doc.isEmpty()) << "missing wycheproof/aes_gcm_test.json";
    int valid = 0, invalid = 0, emptyRefused = 0, unsupportedRefused = 0;
    for (const QJsonValue &g : doc.value("testGroups").toArray()) {
        const QJsonObject group = g.toObject();
        if (group.value("keySize").toInt() != 256)
            continue;
        const bool supported = group.value("ivSize").toInt() == 96 && group.value("tagSize").toInt() == 128;
        for (const QJsonValue &t : group.value("tests").toArray()) {
            const QJsonObject tc = t.toObject();
            const int id = tc.value("tcId").toInt();
            CipherKey key(zivra_cipher_key_create(CIPHER_AES256_GCM, rawBuffer(hex(tc.value("key")))));
            ASSERT_NE(key, nullptr) << id;
            Buffer iv = toBuffer(hex(tc.value("iv")));
            Buffer aad = toBuffer(hex(tc.value("aad")));
            Buffer msg = toBuffer(hex(tc.value("msg")));
            const QByteArray ct = hex(tc.value("ct"));
            const QByteArray tag = hex(tc.value("tag"));
            const bool isValid = tc.value("result").toString() == "valid";
            CipherResult result(zivra_cipher_result_create(CIPHER_AES256_GCM, iv ? zivra_buffer_copy(iv.get()) : nullptr,
                                                           rawBuffer(ct), rawBuffer(tag)));
            if (!supported) {
                // Other iv sizes cannot even form a cipher result.
                EXPECT_EQ(result, nullptr) << id;
                CipherResult enc(openssl_aes256_encrypt(msg.get(), aad.get(), key.get(), iv.get()));
                if (iv) {
                    EXPECT_EQ(enc, nullptr) << id;
                }
                ++unsupportedRefused;
                continue;
            }
            if (!msg) {
                // The library has no empty plaintexts: both directions refuse.
                EXPECT_EQ(openssl_aes256_encrypt(msg.get(), aad.get(), key.get(), iv.get()), nullptr) << id;
                EXPECT_EQ(openssl_aes256_decrypt(result.get(), aad.get(), key.get(), true), nullptr) << id;
                ++emptyRefused;
                continue;
            }
            ASSERT_NE(result, nullptr) << id;
            Buffer plain(openssl_aes256_decrypt(result.get(), aad.get(), key.get(), true));
            if (isValid) {
                EXPECT_EQ(toBytes(plain.get()), toBytes(msg.get())) << id;
                CipherResult enc(openssl_aes256_encrypt(msg.get(), aad.get(), key.get(), iv.get()));
                ASSERT_NE(enc, nullptr) << id;
                EXPECT_EQ(toBytes(enc->cipher_text), ct) << id;
                EXPECT_EQ(toBytes(enc->auth_tag), tag) << id;
                ++valid;
            } else {
                EXPECT_EQ(plain, nullptr) << id;
                ++invalid;
            }
        }
    }
    std::printf("AES-256-GCM wycheproof: %d valid, %d invalid, %d empty-plaintext refused, %d other iv sizes refused\n",
                valid, invalid, emptyRefused, unsupportedRefused);
    EXPECT_EQ(valid, 37);
    EXPECT_EQ(invalid, 27);
}

TEST(CryptoEngine, HkdfWycheproof)
{
    struct File { const char *name; zivra_digest digest; int cases; };
    const File files[] = { { "wycheproof/hkdf_sha256_test.json", DIGEST_SHA_256, 86 },
                           { "wycheproof/hkdf_sha512_test.json", DIGEST_SHA_512, 83 } };
    for (const File &f : files) {
        const QJsonObject doc = loadVectors(QString::fromLatin1(f.name));
        ASSERT_FALSE(doc.isEmpty()) << "missing " << f.name;
        int ran = 0, oneStep = 0;
        for (const QJsonValue &g : doc.value("testGroups").toArray()) {
            for (const QJsonValue &t : g.toObject().value("tests").toArray()) {
                const QJsonObject tc = t.toObject();
                const int id = tc.value("tcId").toInt();
                Buffer ikm = toBuffer(hex(tc.value("ikm")));
                Buffer salt = toBuffer(hex(tc.value("salt")));
                Buffer info = toBuffer(hex(tc.value("info")));
                const int size = tc.value("size").toInt();
                const bool isValid = tc.value("result").toString() == "valid";
                const QByteArray okm = hex(tc.value("okm"));
                // Extract (an absent salt is the zero salt of hash length), then expand.
                Buffer zeroSalt(zivra_buffer_create_empty_zero(f.digest.size));
                Buffer prk(openssl_hmac_create(ikm.get(), salt ? salt.get() : zeroSalt.get(), f.digest));
                ASSERT_NE(prk, nullptr) << f.name << " " << id;
                Buffer expanded(openssl_hkdf_expand(prk.get(), info.get(), f.digest, size));
                if (isValid)
                    EXPECT_EQ(toBytes(expanded.get()), okm) << f.name << " " << id;
                else
                    EXPECT_EQ(expanded, nullptr) << f.name << " " << id;
                if (size <= 255) {
                    zivra_digest sized = f.digest;
                    sized.size = static_cast<uint8_t>(size);
                    Buffer direct(openssl_hkdf(ikm.get(), salt.get(), info.get(), sized));
                    EXPECT_EQ(toBytes(direct.get()), isValid ? okm : QByteArray()) << f.name << " " << id;
                    ++oneStep;
                }
                ++ran;
            }
        }
        std::printf("%s: %d cases through extract+expand, %d also through one-step HKDF\n", f.name, ran, oneStep);
        EXPECT_EQ(ran, f.cases) << f.name;
    }
}

TEST(CryptoEngine, HkdfLimits)
{
    Buffer ikm = toBuffer(QByteArray(22, '\x0b'));
    Buffer info1024 = toBuffer(QByteArray(1024, 'i'));
    Buffer info1025 = toBuffer(QByteArray(1025, 'i'));
    Buffer ok(openssl_hkdf(ikm.get(), nullptr, info1024.get(), DIGEST_SHA_256));
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(openssl_hkdf(ikm.get(), nullptr, info1025.get(), DIGEST_SHA_256), nullptr);
    zivra_digest bad = DIGEST_SHA_256;
    bad.digest_id = 4;
    EXPECT_EQ(openssl_hkdf(ikm.get(), nullptr, nullptr, bad), nullptr);
    // RFC 5869 case 3: no salt, no info.
    Buffer rfc(openssl_hkdf(ikm.get(), nullptr, nullptr, zivra_digest { 0, 1, 42 }));
    EXPECT_EQ(toBytes(rfc.get()).toHex(),
              QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
}

TEST(CryptoEngine, GcmRoundTripAndRefusals)
{
    CipherKey key = gcmKey(1);
    CipherKey other = gcmKey(2);
    Buffer plain = toBuffer("attack at dawn");
    Buffer aad = toBuffer("header");
    Buffer iv = toBuffer(QByteArray(12, '\x07'));

    CipherResult a(openssl_aes256_encrypt(plain.get(), aad.get(), key.get(), iv.get()));
    CipherResult b(openssl_aes256_encrypt(plain.get(), aad.get(), key.get(), iv.get()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(toBytes(a->cipher_text), toBytes(b->cipher_text));
    CipherResult c(openssl_aes256_encrypt(plain.get(), aad.get(), key.get(), nullptr));
    CipherResult d(openssl_aes256_encrypt(plain.get(), aad.get(), key.get(), nullptr));
    ASSERT_TRUE(c && d);
    EXPECT_NE(toBytes(c->iv), toBytes(d->iv));
    EXPECT_NE(toBytes(c->cipher_text), toBytes(d->cipher_text));

    Buffer back(openssl_aes256_decrypt(c.get(), aad.get(), key.get(), true));
    EXPECT_EQ(toBytes(back.get()), QByteArray("attack at dawn"));
    EXPECT_EQ(openssl_aes256_decrypt(c.get(), aad.get(), other.get(), true), nullptr);
    Buffer otherAad = toBuffer("HEADER");
    EXPECT_EQ(openssl_aes256_decrypt(c.get(), otherAad.get(), key.get(), true), nullptr);
    EXPECT_EQ(openssl_aes256_decrypt(c.get(), nullptr, key.get(), true), nullptr);
    c->auth_tag->bytes[0] ^= 0x01;
    EXPECT_EQ(openssl_aes256_decrypt(c.get(), aad.get(), key.get(), true), nullptr);
    c->auth_tag->bytes[0] ^= 0x01;
    c->cipher_text->bytes[3] ^= 0x80;
    EXPECT_EQ(openssl_aes256_decrypt(c.get(), aad.get(), key.get(), true), nullptr);

    Buffer badIv = toBuffer(QByteArray(16, 0));
    EXPECT_EQ(openssl_aes256_encrypt(plain.get(), nullptr, key.get(), badIv.get()), nullptr);
    EXPECT_EQ(openssl_aes256_encrypt(nullptr, nullptr, key.get(), nullptr), nullptr);
}

TEST(CryptoEngine, CtrRoundTripAndRefusals)
{
    CipherKey key(zivra_cipher_key_create(CIPHER_AES256_CTR, rawBuffer(QByteArray(32, 'k'))));
    CipherKey gcm = gcmKey(3);
    Buffer plain = toBuffer("stream data");
    Buffer aad = toBuffer("x");
    EXPECT_EQ(openssl_aes256_encrypt(plain.get(), aad.get(), key.get(), nullptr), nullptr);
    CipherResult r(openssl_aes256_encrypt(plain.get(), nullptr, key.get(), nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->iv->length, 16u);
    EXPECT_EQ(r->auth_tag, nullptr);
    Buffer back(openssl_aes256_decrypt(r.get(), nullptr, key.get(), false));
    EXPECT_EQ(toBytes(back.get()), QByteArray("stream data"));
    EXPECT_EQ(openssl_aes256_decrypt(r.get(), nullptr, key.get(), true), nullptr);
    EXPECT_EQ(openssl_aes256_decrypt(r.get(), nullptr, gcm.get(), false), nullptr);
    EXPECT_EQ(openssl_aes256_decrypt(r.get(), aad.get(), key.get(), false), nullptr);
}

TEST(CryptoEngine, RandomAndKeys)
{
    EXPECT_EQ(openssl_crypto_random(0), nullptr);
    Buffer a(openssl_crypto_random(32)), b(openssl_crypto_random(32));
    ASSERT_TRUE(a && b);
    EXPECT_NE(toBytes(a.get()), toBytes(b.get()));
    CipherKey k(openssl_cipher_key_random(CIPHER_AES256_CTR));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->cipher.cipher_id, 1u);
    EXPECT_EQ(k->key_data->length, 32u);
}

TEST(CryptoEngine, DigestsAndHmac)
{
    struct Case { zivra_digest digest; const char *abc; };
    const Case cases[] = {
        { DIGEST_SHA_256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { DIGEST_SHA_384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7" },
        { DIGEST_SHA_512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                          "454d4423643ce80e2a9ac94fa54ca49f" },
    };
    Buffer abc = toBuffer("abc"), ab = toBuffer("ab"), c = toBuffer("c");
    for (const Case &tc : cases) {
        Buffer d(openssl_sha2(abc.get(), nullptr, tc.digest));
        EXPECT_EQ(toBytes(d.get()).toHex(), QByteArray(tc.abc));
        Buffer split(openssl_sha2(ab.get(), c.get(), tc.digest));
        EXPECT_EQ(toBytes(split.get()).toHex(), QByteArray(tc.abc));
    }
    // RFC 4231 case 2.
    Buffer key = toBuffer("Jefe"), data = toBuffer("what do ya want for nothing?");
    Buffer mac(openssl_hmac_create(data.get(), key.get(), DIGEST_SHA_256));
    EXPECT_EQ(toBytes(mac.get()).toHex(), QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    EXPECT_TRUE(openssl_hmac_verify(data.get(), key.get(), DIGEST_SHA_256, mac.get()));
    Buffer shorter(zivra_buffer_copy_section(mac.get(), 0, mac->length - 1));
    EXPECT_FALSE(openssl_hmac_verify(data.get(), key.get(), DIGEST_SHA_256, shorter.get()));
    mac->bytes[0] ^= 1;
    EXPECT_FALSE(openssl_hmac_verify(data.get(), key.get(), DIGEST_SHA_256, mac.get()));
}

TEST(CryptoEngine, DigestFile)
{
    for (qsizetype size : { qsizetype(0), qsizetype(4096), qsizetype(10000) }) {
        QTemporaryFile tmp;
        ASSERT_TRUE(tmp.open());
        const QByteArray content(size, 'z');
        tmp.write(content);
        tmp.flush();
        FILE *f = std::fopen(tmp.fileName().toLocal8Bit().constData(), "rb");
        ASSERT_NE(f, nullptr);
        Buffer d(openssl_sha2_file(f, DIGEST_SHA_256));
        std::fclose(f);
        EXPECT_EQ(toBytes(d.get()).toHex(), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()) << size;
    }
}
