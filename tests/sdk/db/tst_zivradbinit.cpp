// The database start-up: a sign-in from a storage-key export to a keyed
// account database and back, the all-or-nothing table rebuild and the rule
// that an upgrade stamps the current version only over a complete schema.
#include "support/accountdatabase.h"
#include "crypto/zivra_buffer.h"
#include "crypto/zivra_cipher.h"
#include "crypto/zivra_crypto_engine.h"
#include "crypto/zivra_ctx.h"
#include "crypto/zivra_root_keys.h"
#include "db/zivradbadapter.h"
#include "db/zivradbevent.h"
#include "keys/zivraappcontext.h"
#include "support/logcapture.h"

#include "schemastatements.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <openssl/rand.h>

#include <thread>
#include <utility>
#include <vector>

using ZivraTest::LogCapture;

namespace {

const QString kPassword = QStringLiteral(u"correct horse \u00e9t\u00e9 42");

struct Export
{
    QByteArray bytes;
    QString key; // the local storage key as the adapter keys with it
};

// A storage-key export under kPassword with fresh random keys, made as an
// account's is: the packed keys under scrypt and AES-256-GCM.
Export makeExport()
{
    auto serializedKey = []() {
        QByteArray bytes(33, 0);
        EXPECT_EQ(RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()) + 1, 32), 1);
        return bytes;
    };
    auto toKey = [](const QByteArray &bytes) {
        zivra_buffer *buffer = zivra_buffer_create(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
        zivra_cipher_key *key = zivra_cipher_key_from_buffer(buffer);
        zivra_buffer_destroy_zero(&buffer);
        return key;
    };
    const QByteArray local = serializedKey();
    zivra_ctx ctx {};
    ctx.engine = zivra_crypto_engine_get_default();
    ctx.storage_keys = zivra_storage_keys_create(toKey(local), toKey(serializedKey()));
    EXPECT_NE(ctx.storage_keys, nullptr);
    const QByteArray pass = kPassword.toUtf8();
    zivra_buffer *passphrase = zivra_buffer_create(reinterpret_cast<const uint8_t *>(pass.constData()), pass.size());
    zivra_buffer *blob = zivra_ctx_export_storage_keys(&ctx, passphrase);
    Export out;
    if (blob)
        out.bytes = QByteArray(reinterpret_cast<const char *>(blob->bytes), qsizetype(blob->length));
    out.key = QString::fromLatin1(local.toHex());
    zivra_buffer_destroy_zero(&blob);
    zivra_buffer_destroy_zero(&passphrase);
    zivra_storage_keys_destroy(&ctx.storage_keys);
    return out;
}

class RecordingEvent : public zivraDBEvent
{
public:
    void raiseDownloadStarted(bool started) override { calls.push_back(started); }
    std::vector<bool> calls;
};

using Entries = std::vector<std::pair<QString, QString>>;

class DatabaseStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::useAccountFolder(m_dir.path()));
    }
    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    static QString testKey() { return QStringLiteral("00") + QString(64, QLatin1Char('7')); }

    bool initialize(const QString &key, zivraDBEvent *event = nullptr)
    {
        bool lockFailed = false;
        const bool ok = ZivraDBAdapter::initializeDB(nullptr, key, lockFailed, event, nullptr);
        EXPECT_FALSE(lockFailed);
        return ok;
    }

    static QSqlDatabase db() { return ZivraDBAdapter::getConnection(); }

    static bool run(const QString &sql)
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(db());
        const bool ok = query.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return ok;
    }

    static QVariant scalar(const QString &sql)
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(db());
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }

    static int version() { return scalar(QStringLiteral("PRAGMA user_version")).toInt(); }

    static Entries master(const char *type)
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        Entries entries;
        QSqlQuery query(db());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = '%1' AND sql IS NOT "
                                              "NULL ORDER BY rowid")
                                   .arg(QLatin1String(type))));
        while (query.next())
            entries.emplace_back(query.value(0).toString(), query.value(1).toString());
        return entries;
    }

    QTemporaryDir m_dir;
};

template<size_t N>
void append(Entries &entries, const ZivraTest::Statement (&statements)[N])
{
    for (const ZivraTest::Statement &s : statements)
        entries.emplace_back(QString::fromUtf8(s.name), ZivraTest::stored(s.sql));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class EndToEndDatabaseSignIn : public DatabaseStartTest
{
};

TEST_F(EndToEndDatabaseSignIn, ExportToKeyedSchemaRowsFromFourThreadsAndBackAfterClosing)
{
    const Export exported = makeExport();
    ASSERT_FALSE(exported.bytes.isEmpty());
    LogCapture log;

    const QString key = ZivraDBAdapter::createDBKeyFileFromPassword(exported.bytes, kPassword);
    ASSERT_EQ(key, exported.key);

    RecordingEvent event;
    ASSERT_TRUE(initialize(key, &event));
    // A new file is created at the current version: nothing to upgrade.
    EXPECT_TRUE(event.calls.empty());
    EXPECT_TRUE(log.matching(QStringLiteral("Migrating DB")).isEmpty());
    EXPECT_EQ(version(), 34);

    Entries tables;
    append(tables, ZivraTest::kTables);
    Entries indices;
    append(indices, ZivraTest::kIndices);
    EXPECT_EQ(master("table"), tables);
    EXPECT_EQ(master("index"), indices);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // References are enforced: a member row of a conversation that is not there.
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(db());
        EXPECT_FALSE(query.exec(QStringLiteral("INSERT INTO Zivra_ConvoUser (user, convo) VALUES (41, 42)")));
    }

    // Open already on this thread: refused, and the caller's flag untouched.
    bool lockFailed = true;
    EXPECT_FALSE(ZivraDBAdapter::initializeDB(nullptr, key, lockFailed, nullptr, nullptr));
    EXPECT_TRUE(lockFailed);
    EXPECT_EQ(log.matching(QStringLiteral("Database is already open, this is an error")).size(), 1);

    // Each thread takes its own connection from the cached key.
    constexpr int kThreads = 4;
    constexpr int kRows = 25;
    std::vector<std::thread> threads;
    std::vector<int> written(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &written]() {
            for (int i = 0; i < kRows; ++i) {
                QMutexLocker locker(&ZivraDBAdapter::m_lock);
                QSqlQuery query(ZivraDBAdapter::getConnection());
                query.prepare(QStringLiteral("INSERT INTO Zivra_User (userIDHash, userCustomName) VALUES (?, ?)"));
                query.addBindValue(QStringLiteral("hash-%1-%2").arg(t).arg(i));
                query.addBindValue(QStringLiteral("PLAINTEXT-NAME-%1-%2").arg(t).arg(i));
                if (query.exec())
                    ++written[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(written[t], kRows) << "thread " << t;

    ZivraDBAdapter::closeAllConnections();
    EXPECT_FALSE(ZivraDBAdapter::getConnection().isValid());
    bool otherThreadValid = true;
    std::thread([&otherThreadValid]() { otherThreadValid = ZivraDBAdapter::getConnection().isValid(); }).join();
    EXPECT_FALSE(otherThreadValid);

    // Neither the file nor its journal holds a stored value in the clear.
    const QString path = ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName());
    const QByteArray file = fileBytes(path) + fileBytes(path + QStringLiteral("-wal"));
    EXPECT_GT(file.size(), 4096);
    EXPECT_FALSE(file.contains("PLAINTEXT-NAME"));
    EXPECT_FALSE(file.contains("hash-0-0"));
    EXPECT_FALSE(file.contains("SQLite format 3"));
    EXPECT_FALSE(file.contains("Zivra_User"));

    // Signing in again: the key from the key file and the password.
    const QString again = ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Standard);
    ASSERT_EQ(again, key);
    ASSERT_TRUE(initialize(again, &event));
    EXPECT_TRUE(event.calls.empty());
    EXPECT_EQ(version(), 34);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Zivra_User")).toInt(), kThreads * kRows);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRows; ++i) {
            EXPECT_EQ(scalar(QStringLiteral("SELECT userCustomName FROM Zivra_User WHERE userIDHash = 'hash-%1-%2'")
                                 .arg(t)
                                 .arg(i))
                          .toString(),
                      QStringLiteral("PLAINTEXT-NAME-%1-%2").arg(t).arg(i));
        }
    }

    // The wrong key opens nothing.
    ZivraDBAdapter::closeAllConnections();
    EXPECT_FALSE(initialize(testKey()));
    EXPECT_EQ(log.matching(QStringLiteral("DATABASE CONNECT: Can't get access to the database")).size(), 1);

    const QString keyHex = key.mid(2);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(keyHex.left(16), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(keyHex.right(16), Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST_F(DatabaseStartTest, FailedRebuildLeavesTheOldTableAsItWas)
{
    ASSERT_TRUE(initialize(testKey()));
    run(QStringLiteral("INSERT INTO Zivra_Account (_id) VALUES (1)"));
    run(QStringLiteral("INSERT INTO Zivra_Convo (_id, vGroupID) VALUES (1, 'S-room')"));
    run(QStringLiteral("INSERT INTO Zivra_FileVault (convo, guid) VALUES (1, 'g1'), (1, 'g2'), (1, 'g2')"));
    const QString before =
        scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Zivra_FileVault'")).toString();
    const QString unique = QStringLiteral("CREATE TABLE Zivra_FileVault (convo INTEGER, guid TEXT UNIQUE, extra "
                                          "INTEGER, FOREIGN KEY(convo) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE)");
    const QString plain = QStringLiteral("CREATE TABLE Zivra_FileVault (convo INTEGER, guid TEXT, extra INTEGER, "
                                         "FOREIGN KEY(convo) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE)");
    struct Case
    {
        const char *name;
        QString create;
        QString copy;
    };
    const Case cases[] = {
        { "copy names a column the old table lacks", plain, QStringLiteral("(convo, guid) SELECT convo, nothing") },
        { "rows break a new UNIQUE", unique, QStringLiteral("(convo, guid) SELECT convo, guid") },
        { "new definition does not parse", QStringLiteral("CREATE TABLE Zivra_FileVault (convo INTEGER,"),
          QStringLiteral("(convo, guid) SELECT convo, guid") },
        { "new definition names another table", QStringLiteral("CREATE TABLE Other (convo INTEGER, guid TEXT)"),
          QStringLiteral("(convo, guid) SELECT convo, guid") },
    };
    for (const Case &c : cases) {
        LogCapture log;
        QString copy = c.copy;
        QSqlDatabase connection = db();
        EXPECT_FALSE(
            ZivraDBAdapter::recreateTable(connection, ZivraDBAdapter::TABLE_Zivra_FileVault, c.create, copy, false))
            << c.name;
        EXPECT_EQ(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Zivra_FileVault'")).toString(),
                  before)
            << c.name;
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Zivra_FileVault")).toInt(), 3) << c.name;
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%old%' OR name = "
                                        "'Other'"))
                      .toInt(),
                  0)
            << c.name;
        EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1) << c.name;
        EXPECT_EQ(log.matching(QStringLiteral("rolled back the table migration of Zivra_FileVault")).size(), 1)
            << c.name;
    }

    // The same rebuild with rows that fit replaces the table and keeps them.
    QString copy = QStringLiteral("(convo, guid) SELECT convo, guid");
    QSqlDatabase connection = db();
    EXPECT_TRUE(ZivraDBAdapter::recreateTable(connection, ZivraDBAdapter::TABLE_Zivra_FileVault, plain, copy, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Zivra_FileVault'")).toString(), plain);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Zivra_FileVault WHERE convo = 1")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA legacy_alter_table")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

TEST_F(DatabaseStartTest, UpgradeStampsTheVersionOnlyOverACompleteSchema)
{
    // A database as version 33 left it, apart from a column that no step adds.
    ASSERT_TRUE(initialize(testKey()));
    run(QStringLiteral("ALTER TABLE Zivra_Message DROP COLUMN tMsgID"));
    run(QStringLiteral("PRAGMA user_version = 33"));
    ZivraDBAdapter::closeAllConnections();

    RecordingEvent event;
    {
        LogCapture log;
        ASSERT_TRUE(initialize(testKey(), &event));
        EXPECT_EQ(log.matching(QStringLiteral("Migrating DB from 33 to 34")).size(), 1);
        const QStringList incomplete = log.matching(QStringLiteral("MIGRATION: upgrade incomplete, version 33 kept"));
        ASSERT_EQ(incomplete.size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(incomplete.first().startsWith(QStringLiteral("Critical:")));
        EXPECT_TRUE(incomplete.first().contains(QStringLiteral("Zivra_Message.tMsgID")));
    }
    EXPECT_EQ(version(), 33);
    EXPECT_EQ(event.calls, std::vector<bool> { false });

    // Once the schema is whole the next start runs the chain again and stamps it.
    run(QStringLiteral("ALTER TABLE Zivra_Message ADD COLUMN tMsgID STRING"));
    ZivraDBAdapter::closeAllConnections();
    event.calls.clear();
    {
        LogCapture log;
        ASSERT_TRUE(initialize(testKey(), &event));
        EXPECT_EQ(log.matching(QStringLiteral("Migrating DB from 33 to 34")).size(), 1);
        EXPECT_TRUE(log.matching(QStringLiteral("upgrade incomplete")).isEmpty());
    }
    EXPECT_EQ(version(), 34);
    EXPECT_EQ(event.calls, std::vector<bool> { false });
}
