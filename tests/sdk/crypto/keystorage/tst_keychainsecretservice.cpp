#include "crypto/keystorage/zivralegacykeystorage.h"
#include "crypto/keystorage/zivraqtkeychainkeystorage.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"

#include "environment/zivrakeychain.h"
#include "support/logcapture.h"

#include <QFile>
#include <QTemporaryDir>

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

} // namespace
