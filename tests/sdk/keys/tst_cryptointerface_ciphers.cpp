// Hashes, explicit-key ciphers, the legacy cipher and the password-derived
// database key, checked against values computed outside this code base.
#include "keys/zivracryptointerface.h"
#include "support/logcapture.h"
#include "util/zivrautil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A storage-key export made with Python (hashlib.scrypt n=2**17 r=8 p=1 over
// the UTF-8 password and the salt 00..0f; AESGCM from `cryptography` with the
// IV a0..ab over the packed storage_keys message {version 1, local 00||10..2f,
// remote 00||40..5f}), laid out as KDF id 1, salt, cipher id 0, IV, tag, text.
const QString kPassword = QStringLiteral(u"Tr0ub4dor&3 \u00fcn\u00ef");
const char kExportHex[] = "01000102030405060708090a0b0c0d0e0f00a0a1a2a3a4a5a6a7a8a9aaab74afc5c169eb017f99a457d7f866b5d"
                          "10670d24eef3dcef1fc8dc8e01546f4c8cdfebab394b19d92503c542893fa5266551d2422ce3bdafdea9eac1a8"
                          "44e529ca2586e4332afd8386ee8643842c6789dbc1f25a705a30c7e";
const QString kExpectedKey = QStringLiteral("00101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f");
// hashlib.sha256(password.encode() * 11759).hexdigest()
const char kPasswordServerHash[] = "ddb0e6e6d7b8555d3e2f352db6aea1518e3b5e46856fe4eacb21d26247803e8d";

TEST(CryptoInterfaceHash, DigestsMatchHashlib)
{
    struct Case
    {
        const char *data;
        int rounds;
        const char *salt;
        ZivraHashMode mode;
        const char *expected; // hashlib over data || salt repeated `rounds` times
    };
    const Case cases[] = {
        { "ab", 2, "", ZivraHashSHA256, "a667282675f4876021d392aa6592f39dabf718748c4b738563cb9d5dc8f21f24" },
        { "ab", 2, "c", ZivraHashSHA256, "bbb59da3af939f7af5f360f2ceb80a496e3bae1cd87dde426db0ae40677e1c2c" },
        { "ab", 1, "c", ZivraHashSHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "ab", 3, "c", static_cast<ZivraHashMode>(7),
          "76b99ab4be8521d78b19bcff7d1078aabeb477bd134f404094c92cd39f051c3e" },
        { "ab", 3, "c", ZivraHashSHA512,
          "2774b43e855ae5db27b3928c759a57a944ac018aab7f8c62cf7880173f9a50d76270f9f0dd1c89bc9cd46b38bea25e92656fadb7"
          "84056046c8f01d34727985ba" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraCryptoInterface::getDataHashMode(c.data, c.rounds, c.salt, c.mode).toHex(),
                  QByteArray(c.expected))
            << c.data << " rounds " << c.rounds << " mode " << int(c.mode);
}

TEST(CryptoInterfaceHash, NonPositiveRoundsGiveNothingAndWarn)
{
    for (int rounds : { 0, -3 }) {
        ZivraTest::LogCapture log;
        EXPECT_TRUE(ZivraCryptoInterface::getDataHashMode("ab", rounds, {}, ZivraHashSHA256).isEmpty());
        EXPECT_TRUE(log.contains("getDataHashMode error: rounds must be greater than 0")) << rounds;
    }
}

TEST(CryptoInterfaceHash, ServerHash)
{
    EXPECT_EQ(ZivraCryptoInterface::getServerHash("abc"),
              QString("fb7cf51a3dc034f46d9eac53d4aa35e45eeae7192549cbf0202e45a0e6e0eca2"));
    EXPECT_EQ(ZivraCryptoInterface::getServerHash(QString()),
              QString("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(ZivraCryptoInterface::getServerHash(kPassword), QString(kPasswordServerHash));
}

TEST(CryptoInterfaceGCM, RandomKeysAreSerializedGCMKeys)
{
    const QByteArray a = ZivraCryptoInterface::randomGCMKey();
    const QByteArray b = ZivraCryptoInterface::randomGCMKey();
    ASSERT_EQ(a.size(), 33);
    EXPECT_EQ(a.at(0), '\0');
    EXPECT_EQ(b.size(), 33);
    EXPECT_NE(a, b);
}

TEST(CryptoInterfaceGCM, RoundTripAndPythonVector)
{
    const QByteArray key = ZivraCryptoInterface::randomGCMKey();
    const QByteArray sealed = ZivraCryptoInterface::encodePlainTextGCM("hello", key);
    ASSERT_EQ(sealed.size(), 34);
    EXPECT_EQ(sealed.at(0), '\0');
    auto failure = ZivraCryptoInterface::DecodeAuthFailed;
    EXPECT_EQ(ZivraCryptoInterface::decodeCipherTextGCM(sealed, key, &failure), QByteArray("hello"));
    EXPECT_EQ(failure, ZivraCryptoInterface::DecodeNone);

    // AESGCM(bytes(range(32))).encrypt(bytes(range(0xc0, 0xcc)), b"hello", None),
    // laid out as cipher id, IV, tag, text.
    const QByteArray pyKey = hex("00000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray pySealed = hex("00c0c1c2c3c4c5c6c7c8c9cacb12b2a15b31b89ab6ab2047b0ae64d3c6682d4b0b18");
    EXPECT_EQ(ZivraCryptoInterface::decodeCipherTextGCM(pySealed, pyKey), QByteArray("hello"));

    EXPECT_TRUE(ZivraCryptoInterface::encodePlainTextGCM({}, key).isEmpty());
    QByteArray ctrKey = key;
    ctrKey[0] = 1;
    EXPECT_TRUE(ZivraCryptoInterface::encodePlainTextGCM("hello", ctrKey).isEmpty());
}

TEST(CryptoInterfaceGCM, EachFailureHasItsKind)
{
    const QByteArray key = ZivraCryptoInterface::randomGCMKey();
    const QByteArray sealed = ZivraCryptoInterface::encodePlainTextGCM("hello", key);
    QByteArray ctrKey = key;
    ctrKey[0] = 1;
    QByteArray altered = sealed;
    altered[sealed.size() - 1] = char(altered.at(sealed.size() - 1) ^ 0x01);
    QByteArray otherKey = ZivraCryptoInterface::randomGCMKey();

    struct Case
    {
        const char *name;
        QByteArray data;
        QByteArray key;
        ZivraCryptoInterface::DecodeFailure expected;
        const char *label;
    };
    const Case cases[] = {
        { "empty key", sealed, {}, ZivraCryptoInterface::DecodeNoInput, "no_input" },
        { "empty data", {}, key, ZivraCryptoInterface::DecodeNoInput, "no_input" },
        { "short key", sealed, key.left(5), ZivraCryptoInterface::DecodeKeyMalformed, "key_malformed" },
        { "CTR key", sealed, ctrKey, ZivraCryptoInterface::DecodeKeyCipherMismatch, "key_cipher_mismatch" },
        { "3 bytes", sealed.left(3), key, ZivraCryptoInterface::DecodeDataMalformed, "data_malformed" },
        { "altered", altered, key, ZivraCryptoInterface::DecodeAuthFailed, "auth_failed" },
        { "other key", sealed, otherKey, ZivraCryptoInterface::DecodeAuthFailed, "auth_failed" },
    };
    for (const Case &c : cases) {
        auto failure = ZivraCryptoInterface::DecodeNone;
        EXPECT_TRUE(ZivraCryptoInterface::decodeCipherTextGCM(c.data, c.key, &failure).isEmpty()) << c.name;
        EXPECT_EQ(failure, c.expected) << c.name;
        EXPECT_EQ(ZivraCryptoInterface::decodeFailureName(failure), QString(c.label)) << c.name;
    }
    EXPECT_EQ(ZivraCryptoInterface::decodeFailureName(static_cast<ZivraCryptoInterface::DecodeFailure>(9)),
              QString("unknown"));
}

TEST(CryptoInterfaceLegacy, DecodesOpenSSLCfb1)
{
    // printf 'Zivra legacy' | openssl enc -aes-256-cfb1 -nopad
    //   -K <hex of the first 32 characters of the password's server hash>
    //   -iv f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
    const QByteArray key = QByteArray(kPasswordServerHash);
    const QByteArray cipher = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"
                                  "c60c588ad209971eb1f514b3");
    EXPECT_EQ(ZivraCryptoInterface::decodeCipherTextAES(cipher, key), QByteArray("Zivra legacy"));
    // Only the first 32 key bytes count.
    EXPECT_EQ(ZivraCryptoInterface::decodeCipherTextAES(cipher, key.left(32)), QByteArray("Zivra legacy"));

    EXPECT_TRUE(ZivraCryptoInterface::decodeCipherTextAES(cipher.left(16), key).isEmpty());
    EXPECT_EQ(ZivraCryptoInterface::decodeCipherTextAES(cipher.left(17), key).size(), 1);
    EXPECT_TRUE(ZivraCryptoInterface::decodeCipherTextAES(cipher, key.left(31)).isEmpty());
}

TEST(PasswordDerivedKeys, DatabaseKeyFromPythonExport)
{
    const QByteArray exported = hex(kExportHex);
    EXPECT_EQ(ZivraUtil::passwordToDBKey(kPassword, exported), kExpectedKey);

    EXPECT_TRUE(ZivraUtil::passwordToDBKey(QStringLiteral("tr0ub4dor&3 \u00fcn\u00ef"), exported).isEmpty());
    EXPECT_TRUE(ZivraUtil::passwordToDBKey(kPassword, exported.left(exported.size() - 1)).isEmpty());
    EXPECT_TRUE(ZivraUtil::passwordToDBKey(QString(), exported).isEmpty());
    EXPECT_TRUE(ZivraUtil::passwordToDBKey(kPassword, {}).isEmpty());
}

TEST(PasswordDerivedKeys, LegacyPasswordKeyIsTheServerHashText)
{
    const QByteArray a = ZivraUtil::generatePasswordKey(kPassword, "first");
    EXPECT_EQ(a, QByteArray(kPasswordServerHash));
    EXPECT_EQ(ZivraUtil::generatePasswordKey(kPassword, "something else"), a);
}

} // namespace
