// The table of files that could not be removed, through the adapter's
// per-thread connections on a real encrypted database.

#include "db/zivradbadapter.h"
#include "db/zivradbfilestable.h"
#include "keys/zivraappcontext.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <memory>

using ZivraCore::ZivraDBFilesTable;

namespace {

// A database key string: one cipher-id byte and 32 key bytes, in hex.
const QString kKey = QStringLiteral("01") + QStringLiteral("5a").repeated(32);

const char *const kFilesTable =
    "CREATE TABLE Zivra_Files (fileName TEXT UNIQUE, state INTEGER, destructTime INTEGER DEFAULT 0);";

class FilesTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraDBAdapter::closeAllConnections();
        ZivraAppContext::initialize(m_dir.path());
        ZivraDBAdapter::m_encryptedDB = true;

        // The file is made here, keyed as the adapter keys it, holding the
        // files table and the table that the adapter's key check reads.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_ZIVRA"), kSetup);
            db.setDatabaseName(ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName()));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            for (const QString &sql :
                 { QStringLiteral("PRAGMA key = \"x'%1'\"").arg(kKey),
                   QStringLiteral("PRAGMA cipher_compatibility = 3;"), QString::fromLatin1(kFilesTable),
                   QStringLiteral("CREATE TABLE Zivra_User (_id INTEGER PRIMARY KEY);") }) {
                QSqlQuery query(db);
                ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(kSetup);
        ZivraDBAdapter::setCache(kKey);
    }

    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    // Runs one statement on this thread's adapter connection.
    static QSqlQuery run(const QString &sql)
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return query;
    }

    static int rowCount()
    {
        QSqlQuery query = run(QStringLiteral("SELECT COUNT(*) FROM Zivra_Files"));
        return query.next() ? query.value(0).toInt() : -1;
    }

    static QStringList sorted(QList<QString> list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }

    static constexpr const char *kSetup = "filestable-setup";
    QTemporaryDir m_dir;
};

TEST_F(FilesTableTest, SecondEntryOfAPathReplacesTheFirst)
{
    ZivraDBFilesTable::addEntry(QStringLiteral("/data/a.bin"), 0);
    ASSERT_EQ(rowCount(), 1);
    run(QStringLiteral("UPDATE Zivra_Files SET destructTime = 77"));

    ZivraDBFilesTable::addEntry(QStringLiteral("/data/a.bin"), 3);
    EXPECT_EQ(rowCount(), 1);
    QSqlQuery query = run(QStringLiteral("SELECT fileName, state, typeof(state), destructTime FROM Zivra_Files"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("/data/a.bin"));
    EXPECT_EQ(query.value(1).toInt(), 3);
    EXPECT_EQ(query.value(2).toString(), QStringLiteral("integer"));
    EXPECT_EQ(query.value(3).toInt(), 0);
}

TEST_F(FilesTableTest, ListedUntilRemoved)
{
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/one"), 0);
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/two_tmp"), 0);
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/other"), 2);

    EXPECT_EQ(sorted(ZivraDBFilesTable::getList(0)), QStringList({ "/tmp/one", "/tmp/two_tmp" }));
    EXPECT_EQ(ZivraDBFilesTable::getList(2), QStringList { "/tmp/other" });
    EXPECT_TRUE(ZivraDBFilesTable::getList(1).isEmpty());

    ZivraTest::LogCapture log;
    ZivraDBFilesTable::removeEntry(QStringLiteral("/tmp/one"));
    ZivraDBFilesTable::removeEntry(QStringLiteral("/tmp/never-recorded"));
    EXPECT_EQ(ZivraDBFilesTable::getList(0), QStringList { "/tmp/two_tmp" });
    EXPECT_EQ(rowCount(), 2);
    EXPECT_TRUE(log.matching(QStringLiteral("ZivraDBFilesTable::")).isEmpty());
}

TEST_F(FilesTableTest, StateOfAPathIsFoundByValue)
{
    struct Case
    {
        QString path;
        int state;
    };
    const Case cases[] = {
        { QStringLiteral("/home/u/\"quoted\" name.txt"), 0 },
        { QStringLiteral("/tmp/x'); DROP TABLE Zivra_Files; --"), 4 },
        { QStringLiteral("C:\\Users\\ü\\Übung 100%.pdf"), 1 },
        { QStringLiteral("/tmp/_tmp?*"), -7 },
    };
    for (const Case &c : cases)
        ZivraDBFilesTable::addEntry(c.path, c.state);
    for (const Case &c : cases)
        EXPECT_EQ(ZivraDBFilesTable::getState(c.path), c.state) << c.path.toStdString();

    EXPECT_EQ(ZivraDBFilesTable::getState(QStringLiteral("/home/u/quoted name.txt")), -1);
    EXPECT_EQ(ZivraDBFilesTable::getState(QString()), -1);
    // Wildcards are not patterns here.
    EXPECT_EQ(ZivraDBFilesTable::getState(QStringLiteral("/tmp/%")), -1);
    EXPECT_EQ(rowCount(), 4);
}

TEST_F(FilesTableTest, ListIsEmptyOnAThreadWithoutItsConnection)
{
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/left"), 0);
    ASSERT_EQ(ZivraDBFilesTable::getList(0), QStringList { "/tmp/left" });

    QList<QString> listed { QStringLiteral("unset") };
    bool openedAfter = true;
    std::unique_ptr<QThread> fresh(QThread::create([&] {
        listed = ZivraDBFilesTable::getList(0);
        openedAfter = ZivraDBAdapter::isDBOpen();
    }));
    fresh->start();
    ASSERT_TRUE(fresh->wait(60000));
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_FALSE(openedAfter); // the list did not open one
}

TEST_F(FilesTableTest, EntriesOfOtherThreadsAreShared)
{
    std::unique_ptr<QThread> writer(QThread::create([] {
        ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/from-worker"), 0);
        ZivraDBFilesTable::removeEntry(QStringLiteral("/tmp/from-main"));
    }));
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/from-main"), 0);
    writer->start();
    ASSERT_TRUE(writer->wait(60000));
    EXPECT_EQ(ZivraDBFilesTable::getList(0), QStringList { "/tmp/from-worker" });
    EXPECT_EQ(ZivraDBFilesTable::getState(QStringLiteral("/tmp/from-worker")), 0);
}

TEST_F(FilesTableTest, FailuresReturnNeutralValues)
{
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/kept"), 0);
    run(QStringLiteral("DROP TABLE Zivra_Files"));

    ZivraTest::LogCapture log;
    ZivraDBFilesTable::addEntry(QStringLiteral("/tmp/new"), 0);
    ZivraDBFilesTable::removeEntry(QStringLiteral("/tmp/kept"));
    EXPECT_EQ(ZivraDBFilesTable::getState(QStringLiteral("/tmp/kept")), -1);
    EXPECT_TRUE(ZivraDBFilesTable::getList(0).isEmpty());

    const QStringList added = log.matching(QStringLiteral("ZivraDBFilesTable::addEntry: "));
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added.first().startsWith(QStringLiteral("Debug: ")));
    EXPECT_TRUE(added.first().contains(QStringLiteral("no such table"))) << added.first().toStdString();
    const QStringList removed = log.matching(QStringLiteral("ZivraDBFilesTable::removeEntry: "));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_TRUE(removed.first().contains(QStringLiteral("no such table")));
    // Reading failures stay silent.
    EXPECT_EQ(log.matching(QStringLiteral("ZivraDBFilesTable::")).size(), 2);
}

} // namespace
