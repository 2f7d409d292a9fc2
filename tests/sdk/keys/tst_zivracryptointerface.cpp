#include "keys/zivracryptointerface.h"
#include "keys/zivradeviceauth.h"
#include "keys/zivrasession.h"
#include "support/logcapture.h"
#include "util/zivrautil.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<ZivraCryptoInterfaceContext> makeContext()
{
    auto ctx = std::make_unique<ZivraCryptoInterfaceContext>();
    EXPECT_TRUE(ctx->generateLocalStorageKey());
    return ctx;
}

struct TextCase
{
    const char *name;
    QString text;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class LocalStringRoundTrip : public ::testing::TestWithParam<TextCase>
{
};

} // namespace

TEST_P(LocalStringRoundTrip, DecryptsWhatWasEncrypted)
{
    auto ctx = makeContext();
    const QString text = GetParam().text;
    const QByteArray cipher = ZivraCryptoInterface::encryptLocalString(ctx.get(), text);
    ASSERT_EQ(cipher.size(), text.toUtf8().size() + ZivraCryptoInterface::NonceSize + ZivraCryptoInterface::TagSize);
    // A one-letter text turns up in random ciphertext by chance.
    if (text.toUtf8().size() >= 8) {
        EXPECT_FALSE(cipher.contains(text.toUtf8()));
    }
    EXPECT_EQ(ZivraCryptoInterface::decryptLocalString(cipher, ctx.get()), text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LocalStringRoundTrip,
    ::testing::Values(TextCase { "ascii", "Message could not be delivered" },
                      TextCase { "unicode",
                                 QString::fromUtf8("Zustellung fehlgeschlagen \xe2\x9c\x97 \xf0\x9f\x93\xa8") },
                      TextCase { "single", "x" }, TextCase { "long", QString(100000, QChar('e')) }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LocalString, EncryptionUsesFreshNonce)
{
    auto ctx = makeContext();
    EXPECT_NE(ZivraCryptoInterface::encryptLocalString(ctx.get(), "same"),
              ZivraCryptoInterface::encryptLocalString(ctx.get(), "same"));
}

TEST(LocalString, EncryptRefusesWhatItCannotProtect)
{
    auto keyed = makeContext();
    ZivraCryptoInterfaceContext keyless;
    EXPECT_TRUE(ZivraCryptoInterface::encryptLocalString(keyed.get(), QString()).isEmpty());
    EXPECT_TRUE(ZivraCryptoInterface::encryptLocalString(nullptr, "text").isEmpty());
    EXPECT_TRUE(ZivraCryptoInterface::encryptLocalString(&keyless, "text").isEmpty());
    EXPECT_FALSE(ZivraCryptoInterfaceContext(QByteArray(16, 'k')).hasLocalStorageKey());
}

TEST(LocalString, TamperedOrForeignDataDoesNotDecrypt)
{
    auto ctx = makeContext();
    auto other = makeContext();
    const QByteArray cipher = ZivraCryptoInterface::encryptLocalString(ctx.get(), "secret error text");
    ASSERT_FALSE(cipher.isEmpty());

    struct Case
    {
        const char *name;
        QByteArray data;
        ZivraCryptoInterfaceContext *ctx;
    };
    auto flip = [&cipher](int pos) {
        QByteArray d = cipher;
        d[pos] = char(d[pos] ^ 0x01);
        return d;
    };
    const Case cases[] = {
        { "nonce bit", flip(0), ctx.get() },
        { "ciphertext bit", flip(ZivraCryptoInterface::NonceSize + 2), ctx.get() },
        { "tag bit", flip(int(cipher.size()) - 1), ctx.get() },
        { "truncated", cipher.left(cipher.size() - 1), ctx.get() },
        { "too short", cipher.left(ZivraCryptoInterface::NonceSize), ctx.get() },
        { "appended", cipher + QByteArray(1, 'x'), ctx.get() },
        { "wrong key", cipher, other.get() },
        { "null context", cipher, nullptr },
        { "empty", QByteArray(), ctx.get() },
    };
    for (const Case &c : cases)
        EXPECT_TRUE(ZivraCryptoInterface::decryptLocalString(c.data, c.ctx).isEmpty()) << c.name;
    EXPECT_EQ(ZivraCryptoInterface::decryptLocalString(cipher, ctx.get()), QString("secret error text"));
}

TEST(DeviceAuth, PeersAgreeAndOnlyThePeerCanRead)
{
    ZivraDeviceAuth sender;
    ZivraDeviceAuth receiver;
    ZivraDeviceAuth stranger;
    ASSERT_TRUE(sender.generateKey());
    ASSERT_TRUE(receiver.generateKey());
    ASSERT_TRUE(stranger.generateKey());
    ASSERT_TRUE(sender.importPeerKey(receiver.publicKey()));

    const QByteArray backup("device backup bytes");
    const ZivraDeviceAuth::Payload &payload = sender.encodeBuffer(backup);
    EXPECT_EQ(sender.status(), 0);
    EXPECT_EQ(payload.publicKey, sender.publicKey());
    EXPECT_EQ(receiver.decodeBuffer(payload.cipher, payload.publicKey), backup);
    EXPECT_TRUE(stranger.decodeBuffer(payload.cipher, payload.publicKey).isEmpty());

    QByteArray tampered = payload.cipher;
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 0x80);
    EXPECT_TRUE(receiver.decodeBuffer(tampered, payload.publicKey).isEmpty());
}

TEST(DeviceAuth, StatusCodes)
{
    ZivraDeviceAuth peer;
    ASSERT_TRUE(peer.generateKey());

    ZivraDeviceAuth noPeer;
    ASSERT_TRUE(noPeer.generateKey());
    EXPECT_TRUE(noPeer.encodeBuffer("x").cipher.isEmpty());
    EXPECT_EQ(noPeer.status(), ZivraDeviceAuth::StatusNoPeerKey);

    ZivraDeviceAuth noOwn;
    ASSERT_TRUE(noOwn.importPeerKey(peer.publicKey()));
    noOwn.encodeBuffer("x");
    EXPECT_EQ(noOwn.status(), ZivraDeviceAuth::StatusNoOwnKey);

    ZivraDeviceAuth badPeer;
    EXPECT_FALSE(badPeer.importPeerKey(QByteArray(5, 'k')));
    EXPECT_EQ(badPeer.status(), ZivraDeviceAuth::StatusNoPeerKey);

    // Once failed, later calls keep the failure and the old payload.
    ZivraDeviceAuth auth;
    ASSERT_TRUE(auth.generateKey());
    ASSERT_TRUE(auth.importPeerKey(peer.publicKey()));
    const QByteArray first = auth.encodeBuffer("first").cipher;
    ASSERT_FALSE(first.isEmpty());
    auth.setStatus(ZivraDeviceAuth::StatusCipherFailed);
    EXPECT_EQ(auth.encodeBuffer("second").cipher, first);
    EXPECT_EQ(auth.status(), ZivraDeviceAuth::StatusCipherFailed);
}

TEST(CachedKeys, DecodesThePairAndRejectsDamage)
{
    const QByteArray cacheKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray deviceKey = ZivraCore::activeSessionDeviceKey(ZivraUtil::getDeviceIdentifier());
    ASSERT_EQ(deviceKey.size(), 32);
    const QByteArray inner = ZivraCryptoInterface::encryptBytes(cacheKey, "remembered password");
    const QByteArray outer = ZivraCryptoInterface::encryptBytes(deviceKey, inner);

    ZivraStatus status(1);
    EXPECT_EQ(ZivraCore::ZivraSession::recoverCachedPassword("ignored", cacheKey, outer, status),
              QString("remembered password"));

    struct Case
    {
        const char *name;
        QByteArray key;
        QByteArray data;
        const char *failure;
    };
    QByteArray damaged = outer;
    damaged[5] = char(damaged[5] ^ 1);
    const QByteArray wrongInner =
        ZivraCryptoInterface::encryptBytes(deviceKey, QByteArray("not a cipher result at all"));
    const Case cases[] = {
        { "outer damaged", cacheKey, damaged, "activeSessionGetCachedKeysWithCache: outer unwrap failed:" },
        { "wrong cache key", QByteArray(32, 'w'), outer, "activeSessionGetCachedKeysWithCache: inner unwrap failed:" },
        { "inner not a cipher", cacheKey, wrongInner, "activeSessionGetCachedKeysWithCache: inner unwrap failed:" },
        { "empty files", QByteArray(), QByteArray(), "activeSessionGetCachedKeysWithCache: outer unwrap failed:" },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        QString failure;
        EXPECT_TRUE(ZivraCore::activeSessionGetCachedKeysWithCache(c.key, c.data, &failure).isEmpty()) << c.name;
        EXPECT_FALSE(failure.isEmpty()) << c.name;
        EXPECT_TRUE(log.contains(c.failure)) << c.name;
    }
}
