#include "crypto/keystorage/zivraqtkeychainkeystorage.h"
#include "crypto/keystorage/zivrakeystorage.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPointer>

namespace {

// A store that does nothing; used to watch ownership of the instance.
class NullStore : public ZivraKeyStorage
{
public:
    bool writeSecret(const QString &, const QByteArray &) override { return false; }
    QByteArray readSecret(const QString &, Error *error) override
    {
        if (error)
            *error = EntryNotFound;
        return QByteArray("from-readSecret");
    }
    bool deleteSecret(const QString &) override { return false; }
    bool containsSecret(const QString &) override { return false; }
    bool isAvailable() const override { return true; }
};

class KeyStorageInstance : public ::testing::Test
{
protected:
    void TearDown() override { ZivraKeyStorage::setInstance(nullptr); }
};

TEST_F(KeyStorageInstance, StartsEmptyAndHoldsTheInstalledStore)
{
    EXPECT_EQ(ZivraKeyStorage::instance(), nullptr);
    auto *store = new NullStore;
    ZivraKeyStorage::setInstance(store);
    EXPECT_EQ(ZivraKeyStorage::instance(), store);
}

TEST_F(KeyStorageInstance, ReplacingDeletesThePreviousStoreAndLogs)
{
    ZivraTest::LogCapture log;
    QPointer<NullStore> first = new NullStore;
    ZivraKeyStorage::setInstance(first);
    EXPECT_FALSE(log.contains("ZivraKeyStorage: Replacing existing instance"));
    auto *second = new NullStore;
    ZivraKeyStorage::setInstance(second);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(ZivraKeyStorage::instance(), second);
    EXPECT_EQ(log.matching("ZivraKeyStorage: Replacing existing instance").size(), 1);
}

TEST_F(KeyStorageInstance, InstallingTheSameStoreAgainDeletesNothing)
{
    QPointer<NullStore> store = new NullStore;
    ZivraKeyStorage::setInstance(store);
    ZivraKeyStorage::setInstance(store);
    ASSERT_FALSE(store.isNull());
    EXPECT_EQ(ZivraKeyStorage::instance(), store.data());
}

TEST_F(KeyStorageInstance, ClearingDeletesTheInstalledStore)
{
    QPointer<NullStore> store = new NullStore;
    ZivraKeyStorage::setInstance(store);
    ZivraKeyStorage::setInstance(nullptr);
    EXPECT_TRUE(store.isNull());
    EXPECT_EQ(ZivraKeyStorage::instance(), nullptr);
}

TEST(KeyStorageBase, SecondaryOnlyReadDefaultsToReadSecret)
{
    NullStore store;
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_EQ(store.readSecretSecondaryOnly("k", &error), QByteArray("from-readSecret"));
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
}

TEST(KeyStorageBase, ErrorIsKnownByNameToTheMetaObject)
{
    const QMetaEnum meta = QMetaEnum::fromType<ZivraKeyStorage::Error>();
    const struct { int value; const char *name; } cases[] = {
        {0, "NoError"}, {1, "EntryNotFound"}, {2, "AccessDeniedByUser"},
        {3, "AccessDenied"}, {4, "NoBackendAvailable"}, {5, "OtherError"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(meta.valueToKey(c.value), c.name) << c.value;
}

TEST(KeyStorageBase, WipeLeavesAnotherOwnersCopyIntact)
{
    QByteArray secret("top-secret");
    const QByteArray other = secret;
    ZivraKeyStorage::wipe(secret);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_EQ(other, QByteArray("top-secret"));
}

TEST(KeychainMapError, FollowsTheTable)
{
    const struct { int code; ZivraKeyStorage::Error expected; } cases[] = {
        {QKeychain::NoError, ZivraKeyStorage::NoError},
        {QKeychain::EntryNotFound, ZivraKeyStorage::EntryNotFound},
        {QKeychain::CouldNotDeleteEntry, ZivraKeyStorage::OtherError},
        {QKeychain::AccessDeniedByUser, ZivraKeyStorage::AccessDeniedByUser},
        {QKeychain::AccessDenied, ZivraKeyStorage::AccessDenied},
        {QKeychain::NoBackendAvailable, ZivraKeyStorage::NoBackendAvailable},
        {6, ZivraKeyStorage::OtherError},
        {42, ZivraKeyStorage::OtherError},
        {-1, ZivraKeyStorage::OtherError},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZivraQtKeychainKeyStorage::mapError(c.code), c.expected) << c.code;
}

// Without a secret service every call must fail cleanly and quickly.
class KeychainWithoutService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zivra-test-bus");
    }
    void TearDown() override
    {
        if (m_savedBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedBus);
    }
    QByteArray m_savedBus;
};

TEST_F(KeychainWithoutService, EveryOperationFailsWithoutLeakingTheSecret)
{
    ZivraTest::LogCapture log;
    ZivraQtKeychainKeyStorage store("org.zivra.test");
    EXPECT_TRUE(log.contains("[KeyStorage] ZivraQtKeychainKeyStorage: Initialized with service: \"org.zivra.test\""));

    const QByteArray secret("s3cr3t-V4lue-never-logged");
    EXPECT_FALSE(store.writeSecret("session.cacheKey", secret));
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_EQ(log.matching("writeSecret: FAILED for key \"session.cacheKey\"").size(), 1);

    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret("session.cacheKey", &error).isEmpty());
    EXPECT_NE(error, ZivraKeyStorage::NoError);
    EXPECT_FALSE(store.lastError().isEmpty());

    EXPECT_FALSE(store.containsSecret("session.cacheKey"));

    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret.toHex()))) << line.toStdString();
    }
}

TEST_F(KeychainWithoutService, FailsCleanlyBehindTheWorkerThread)
{
    ZivraTest::LogCapture log;
    ZivraThreadedKeyStorage store(new ZivraQtKeychainKeyStorage("org.zivra.test"), 30000);
    const QByteArray secret("another-s3cr3t-never-logged");
    EXPECT_FALSE(store.writeSecret("dbkey.encData", secret));
    // The inner store's own error text, not a time-out.
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_FALSE(store.lastError().contains("timed out")) << store.lastError().toStdString();
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret("dbkey.encData", &error).isEmpty());
    EXPECT_NE(error, ZivraKeyStorage::NoError);
    EXPECT_FALSE(store.containsSecret("dbkey.encData"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
}

TEST_F(KeychainWithoutService, ReportsItselfUnavailable)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ZivraQtKeychainKeyStorage store("org.zivra.test");
    EXPECT_FALSE(store.isAvailable());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/some-bus");
    EXPECT_TRUE(store.isAvailable());
}

} // namespace
