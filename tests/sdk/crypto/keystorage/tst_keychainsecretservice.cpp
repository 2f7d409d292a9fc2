#include "crypto/keystorage/zivrakeystoragemanager.h"
#include "crypto/keystorage/zivralegacykeystorage.h"
#include "crypto/keystorage/zivraqtkeychainkeystorage.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"

#include "environment/zivrakeychain.h"
#include "support/logcapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs inside with_secret_service.sh: a private bus with gnome-keyring.
TEST(KeychainSecretService, WriteReadDeleteThroughTheWorkerThread)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    ZivraTest::LogCapture log;
    ZivraThreadedKeyStorage store(new ZivraQtKeychainKeyStorage("org.zivra.test.secretservice"), 30000);
    ASSERT_TRUE(store.isAvailable());

    // Binary key material with a leading zero byte, as the session stores it.
    QByteArray first(33, '\0');
    for (int i = 1; i < first.size(); ++i)
        first[i] = char(0xA0 + i);
    const QByteArray second("second-secret-value-xyz");
    const QString key = "dbkey.randomKey";

    EXPECT_TRUE(store.deleteSecret(key)); // nothing there yet: still a success
    EXPECT_FALSE(store.containsSecret(key));

    ASSERT_TRUE(store.writeSecret(key, first)) << store.lastError().toStdString();
    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(store.readSecret(key, &error), first);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_TRUE(store.containsSecret(key));

    ASSERT_TRUE(store.writeSecret(key, second));
    EXPECT_EQ(store.readSecret(key, &error), second);

    // Another key is a separate item.
    ASSERT_TRUE(store.writeSecret("session.cacheKey", first));
    EXPECT_EQ(store.readSecret(key), second);
    EXPECT_EQ(store.readSecret("session.cacheKey"), first);

    EXPECT_TRUE(store.deleteSecret(key));
    EXPECT_TRUE(store.readSecret(key, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_FALSE(store.containsSecret(key));
    EXPECT_TRUE(store.deleteSecret(key));
    EXPECT_TRUE(store.deleteSecret("session.cacheKey"));

    // A missing entry is not a failure worth a critical line.
    EXPECT_TRUE(log.matching("readSecret: FAILED").isEmpty());

    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(second))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(first.toHex()))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(second.toHex()))) << line.toStdString();
    }
}

TEST(KeychainSecretService, LegacyDatabaseRandomKeyRoundTripsItsBinaryBytes)
{
    keychainSetAccount("zivra-test-account");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZivraTest::LogCapture log;
    ZivraLegacyKeyStorage store(dir.path());

    QByteArray key(33, '\0');
    for (int i = 1; i < key.size(); ++i)
        key[i] = char(0xF0 - i);
    ASSERT_TRUE(store.writeSecret(ZivraStorageKeys::DbRandomKey, key)) << store.lastError().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("dkc.zvk")));
    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(store.readSecret(ZivraStorageKeys::DbRandomKey, &error), key);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_TRUE(store.containsSecret(ZivraStorageKeys::DbRandomKey));

    EXPECT_TRUE(store.deleteSecret(ZivraStorageKeys::DbRandomKey));
    EXPECT_FALSE(store.containsSecret(ZivraStorageKeys::DbRandomKey));
    EXPECT_TRUE(store.readSecret(ZivraStorageKeys::DbRandomKey, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);

    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(key.toHex()))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(key.toBase64()))) << line.toStdString();
    }
    keychainSetAccount(QString());
}

// The whole stack as the facade builds it. Every keychain call, also the
// legacy store's item and plain password reads from other threads, runs on
// the one keychain worker thread, so they all work in one process.
TEST(KeychainSecretService, ManagerRoutesEveryKeychainCallToTheWorkerThread)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    keychainSetAccount("zivra-test-account");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZivraTest::LogCapture log;
    auto *threaded = new ZivraThreadedKeyStorage(new ZivraQtKeychainKeyStorage("org.zivra.test.manager"), 30000);
    ZivraKeyStorageManager manager(threaded, new ZivraLegacyKeyStorage(dir.path()));
    ASSERT_EQ(ZivraKeychain::keychainThreadContext(), threaded->worker());

    const QString cacheKey = ZivraStorageKeys::SessionCacheKey;
    const QString encKey = ZivraStorageKeys::SessionEncData;
    const QString dbKey = ZivraStorageKeys::DbRandomKey;
    const QByteArray cacheSecret("manager-cache-secret-31337");
    const QByteArray encSecret("manager-enc-secret-90210");
    QByteArray dbSecret(33, '\0');
    for (int i = 1; i < dbSecret.size(); ++i)
        dbSecret[i] = char(0x80 + i);

    ASSERT_TRUE(manager.writeSecretPair(cacheKey, cacheSecret, encKey, encSecret)) << manager.lastError().toStdString();
    ASSERT_TRUE(manager.writeSecret(dbKey, dbSecret));
    EXPECT_FALSE(manager.isPrimaryDegraded());
    EXPECT_TRUE(QFile::exists(dir.filePath("skc.zvk")));
    EXPECT_FALSE(QFile::exists(dir.filePath("dkc.zvk")));
    EXPECT_TRUE(threaded->containsSecret(cacheKey));

    // The legacy copy of the database key is a keychain item read from here.
    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(manager.readSecretSecondaryOnly(dbKey, &error), dbSecret);
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_EQ(manager.readSecret(dbKey, &error), dbSecret);

    // Plain password calls from this thread and from another one.
    ASSERT_TRUE(ZivraKeychain::writePassword("zivra.proxy.user", "proxy-user-name"));
    QString fromOtherThread;
    QThread *reader = QThread::create([&] { fromOtherThread = ZivraKeychain::readPassword("zivra.proxy.user"); });
    reader->start();
    ASSERT_TRUE(reader->wait(60000));
    delete reader;
    EXPECT_EQ(fromOtherThread, "proxy-user-name");
    EXPECT_TRUE(ZivraKeychain::deletePassword("zivra.proxy.user"));

    // An item missing from the keychain is healed from its file.
    ASSERT_TRUE(threaded->deleteSecret(cacheKey));
    EXPECT_FALSE(threaded->containsSecret(cacheKey));
    EXPECT_EQ(manager.readSecret(cacheKey, &error), cacheSecret);
    EXPECT_TRUE(threaded->containsSecret(cacheKey));
    EXPECT_TRUE(log.contains("[KeyStorage] readSecret: Self-healed — wrote key \"session.cacheKey\" back to primary"));
    EXPECT_FALSE(manager.isPrimaryDegraded());

    for (const QString &key : { cacheKey, encKey, dbKey })
        EXPECT_TRUE(manager.deleteSecret(key));
    EXPECT_TRUE(manager.readSecret(dbKey, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_FALSE(manager.isPrimaryDegraded());

    const QList<QByteArray> forms = { cacheSecret, encSecret, dbSecret.toHex(), dbSecret.toBase64(),
                                      "proxy-user-name" };
    for (const QString &line : log.lines()) {
        for (const QByteArray &form : forms)
            EXPECT_FALSE(line.contains(QString::fromLatin1(form))) << line.toStdString();
    }
    keychainSetAccount(QString());
}

} // namespace
