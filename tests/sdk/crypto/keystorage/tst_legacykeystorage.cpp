#include "crypto/keystorage/zivralegacykeystorage.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class LegacyKeyStorage : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QByteArray fileContents(const char *name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

TEST_F(LegacyKeyStorage, EachFileKeyRoundTripsThroughItsOwnerOnlyFile)
{
    ASSERT_TRUE(m_dir.isValid());
    ZivraTest::LogCapture log;
    ZivraLegacyKeyStorage store(m_dir.path());
    EXPECT_TRUE(store.isAvailable());

    const struct { const char *key; const char *file; } cases[] = {
        {ZivraStorageKeys::SessionCacheKey, "skc.zvk"},
        {ZivraStorageKeys::SessionEncData, "skd.zvk"},
        {ZivraStorageKeys::DbEncData, "dkd.zvk"},
    };
    for (const auto &c : cases) {
        QByteArray secret("\0\x01secret-for-", 14);
        secret += c.key;
        ASSERT_TRUE(store.writeSecret(c.key, secret)) << c.key;
        EXPECT_EQ(fileContents(c.file), secret) << c.file;
        const auto modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_EQ(QFile::permissions(path(c.file)) & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << c.file;
        ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
        EXPECT_EQ(store.readSecret(c.key, &error), secret) << c.key;
        EXPECT_EQ(error, ZivraKeyStorage::NoError);
        EXPECT_TRUE(store.containsSecret(c.key));
        EXPECT_TRUE(store.deleteSecret(c.key));
        EXPECT_FALSE(QFile::exists(path(c.file)));
        EXPECT_FALSE(store.containsSecret(c.key));
        EXPECT_TRUE(store.readSecret(c.key, &error).isEmpty());
        EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
        EXPECT_TRUE(store.lastError().isEmpty());
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains("secret-for-")) << line.toStdString();
    }
}

TEST_F(LegacyKeyStorage, ARewriteReplacesTheWholeFile)
{
    ZivraLegacyKeyStorage store(m_dir.path());
    ASSERT_TRUE(store.writeSecret(ZivraStorageKeys::DbEncData, "a-much-longer-first-value"));
    ASSERT_TRUE(store.writeSecret(ZivraStorageKeys::DbEncData, "short"));
    EXPECT_EQ(fileContents("dkd.zvk"), QByteArray("short"));
}

TEST_F(LegacyKeyStorage, UnknownKeysAreRefused)
{
    ZivraLegacyKeyStorage store(m_dir.path());
    const QString key = "session.other";
    EXPECT_FALSE(store.writeSecret(key, "x"));
    EXPECT_EQ(store.lastError(), "Unsupported key: session.other");
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret(key, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::OtherError);
    EXPECT_EQ(store.lastError(), "Unsupported key: session.other");
    store.writeSecret(ZivraStorageKeys::DbEncData, "ok"); // clears the error
    EXPECT_TRUE(store.lastError().isEmpty());
    EXPECT_FALSE(store.deleteSecret(key));
    EXPECT_EQ(store.lastError(), "Unsupported key: session.other");
    EXPECT_FALSE(store.containsSecret(key));
    EXPECT_TRUE(store.filePathForKey(key).isEmpty());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"dkd.zvk"});
}

TEST_F(LegacyKeyStorage, AnEmptyFileReadsAsMissing)
{
    ZivraLegacyKeyStorage store(m_dir.path());
    QFile file(path("skc.zvk"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret(ZivraStorageKeys::SessionCacheKey, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_FALSE(store.containsSecret(ZivraStorageKeys::SessionCacheKey));
}

TEST_F(LegacyKeyStorage, DeletingAMissingFileSucceeds)
{
    ZivraLegacyKeyStorage store(m_dir.path());
    EXPECT_TRUE(store.deleteSecret(ZivraStorageKeys::SessionEncData));
}

TEST_F(LegacyKeyStorage, TheDatabaseRandomKeyNeverGoesToAFile)
{
    // No keychain account is configured in this test: the save fails.
    ZivraLegacyKeyStorage store(m_dir.path());
    EXPECT_TRUE(store.isMacKeychainKey(ZivraStorageKeys::DbRandomKey));
    EXPECT_FALSE(store.isMacKeychainKey(ZivraStorageKeys::DbEncData));
    EXPECT_FALSE(store.writeSecret(ZivraStorageKeys::DbRandomKey, QByteArray(33, '\x07')));
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(path("dkc.zvk")));
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret(ZivraStorageKeys::DbRandomKey, &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_FALSE(store.containsSecret(ZivraStorageKeys::DbRandomKey));
    EXPECT_TRUE(store.deleteSecret(ZivraStorageKeys::DbRandomKey));
    EXPECT_FALSE(QFile::exists(path("dkc.zvk")));
}

TEST(LegacyKeyStorageMissingDir, IsUnavailableAndWritesFail)
{
    ZivraTest::LogCapture log;
    ZivraLegacyKeyStorage store("/nonexistent/zivra-keys/");
    EXPECT_TRUE(log.contains("[KeyStorage] ZivraLegacyKeyStorage: App data directory does not exist"));
    EXPECT_TRUE(log.contains("[KeyStorage] ZivraLegacyKeyStorage: Initialized (directory exists: false )"));
    EXPECT_FALSE(store.isAvailable());
    EXPECT_FALSE(store.writeSecret(ZivraStorageKeys::SessionCacheKey, "x"));
    EXPECT_EQ(store.lastError(), "File write failed for key: session.cacheKey");
}

} // namespace
