#include "db/zivradbadapter.h"
#include "db/zivradbfilestable.h"
#include "db/zivradbobject.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

class DBAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::prepareAccountDatabase(m_dir.path(), ZivraTest::databaseKey('c')));
    }

    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    static void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }

    static int count(const QString &table)
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        if (!query.exec("SELECT COUNT(*) FROM " + table) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    static void insertError(int id, int msgRef, const QString &userRef, int code, const QByteArray &sec)
    {
        const QString sql = QString("INSERT INTO Zivra_Error( %1, %2, %3, %4, %5 ) VALUES( ?, ?, ?, ?, ? )")
                                .arg(ZivraDBAdapter::Zivra_Error_KEY_id, ZivraDBAdapter::Zivra_Error_KEY_msgRef,
                                     ZivraDBAdapter::Zivra_Error_KEY_usrRef, ZivraDBAdapter::Zivra_Error_KEY_code,
                                     ZivraDBAdapter::Zivra_Error_KEY_stringSec);
        exec(sql,
             { id, msgRef > 0 ? QVariant(msgRef) : QVariant(QMetaType(QMetaType::Int)),
               userRef.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(userRef), code, sec });
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DBAdapterTest, ErrorColumnNames)
{
    EXPECT_EQ(ZivraDBAdapter::Zivra_Error_KEY_id, "_id");
    EXPECT_EQ(ZivraDBAdapter::Zivra_Error_KEY_msgRef, "msgRef");
    EXPECT_EQ(ZivraDBAdapter::Zivra_Error_KEY_usrRef, "userRef");
    EXPECT_EQ(ZivraDBAdapter::Zivra_Error_KEY_code, "code");
    EXPECT_EQ(ZivraDBAdapter::Zivra_Error_KEY_stringSec, "stringSec");
}

TEST_F(DBAdapterTest, ErrorRowRoundTrip)
{
    exec("INSERT INTO Zivra_Message (_id, msgID, state) VALUES (?, ?, ?)", { 7, "m-7", 1 });
    const QByteArray sec = QByteArray::fromHex("00ff10aa");
    insertError(3, 7, QString(), 42, sec);

    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveErrorQuery(query, 3));
    ASSERT_TRUE(query.exec());
    const ZivraDBAdapter::ErrorIndexes idx(query.record());
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(idx.id).toInt(), 3);
    EXPECT_EQ(query.value(idx.msgRef).toInt(), 7);
    EXPECT_TRUE(query.value(idx.userRef).isNull());
    EXPECT_EQ(query.value(idx.code).toInt(), 42);
    EXPECT_EQ(query.value(idx.stringSec).toByteArray(), sec);
    EXPECT_FALSE(query.next());
    query.finish();

    // An id that is no row, and one that would be SQL if pasted in.
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveErrorQuery(query, 4));
    ASSERT_TRUE(query.exec());
    EXPECT_FALSE(query.next());
    query.finish();

    EXPECT_TRUE(ZivraDBAdapter::deleteError(3));
    EXPECT_EQ(count("Zivra_Error"), 0);
}

TEST_F(DBAdapterTest, DeletingTheMessageDeletesItsErrors)
{
    exec("INSERT INTO Zivra_Message (_id, msgID, state) VALUES (?, ?, ?)", { 1, "m-1", 1 });
    exec("INSERT INTO Zivra_User (userIDHash) VALUES (?)", { "hash-u" });
    insertError(1, 1, QString(), 5, "a");
    insertError(2, 0, "hash-u", 6, "b");
    exec("DELETE FROM Zivra_Message WHERE _id = ?", { 1 });
    EXPECT_EQ(count("Zivra_Error"), 1);
    exec("DELETE FROM Zivra_User WHERE userIDHash = ?", { "hash-u" });
    EXPECT_EQ(count("Zivra_Error"), 0);
}

TEST_F(DBAdapterTest, ConnectionPerThread)
{
    const QString mainName = ZivraDBAdapter::getConnection().connectionName();
    EXPECT_EQ(ZivraDBAdapter::getConnection().connectionName(), mainName);

    QString threadName;
    bool threadWrote = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QSqlDatabase db = ZivraDBAdapter::getConnection();
        threadName = db.connectionName();
        QSqlQuery query(db);
        threadWrote = query.prepare("INSERT INTO Zivra_Files (fileName, state) VALUES (?, ?)");
        query.addBindValue("from-thread");
        query.addBindValue(0);
        threadWrote = threadWrote && query.exec();
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60000)));

    EXPECT_FALSE(threadName.isEmpty());
    EXPECT_NE(threadName, mainName);
    EXPECT_TRUE(threadWrote);
    // Kept after its thread ended, until everything closes.
    EXPECT_TRUE(QSqlDatabase::contains(threadName));
    EXPECT_EQ(count("Zivra_Files"), 1);
}

TEST_F(DBAdapterTest, DatabaseIsUnreadableWithoutTheKey)
{
    exec("INSERT INTO Zivra_Files (fileName, state) VALUES (?, ?)", { "plain-name", 0 });
    ZivraDBAdapter::closeAllConnections();

    QFile raw(m_dir.filePath("zivra_db.sqlite"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.contains("plain-name"));
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));

    EXPECT_FALSE(ZivraTest::openAccountDatabase(ZivraTest::databaseKey('d')));
    EXPECT_EQ(count("Zivra_Files"), -1);
    ASSERT_TRUE(ZivraTest::openAccountDatabase(ZivraTest::databaseKey('c')));
    EXPECT_EQ(count("Zivra_Files"), 1);
}

TEST_F(DBAdapterTest, FilesTableAddEntryReplaces)
{
    ZivraCore::ZivraDBFilesTable::addEntry("/tmp/x'); DROP TABLE Zivra_Files; --", 0);
    ZivraCore::ZivraDBFilesTable::addEntry("/tmp/x'); DROP TABLE Zivra_Files; --", 3);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    ASSERT_TRUE(query.exec("SELECT fileName, state FROM Zivra_Files"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "/tmp/x'); DROP TABLE Zivra_Files; --");
    EXPECT_EQ(query.value(1).toInt(), 3);
    EXPECT_FALSE(query.next());
}

TEST_F(DBAdapterTest, CleanupQueries)
{
    struct Row
    {
        int id;
        QVariant msgID;
        int cls;
        int state;
        int type;
        qint64 destruct;
        QVariant body;
        int skip;
    };
    const Row rows[] = {
        { 1, "a", 1, 0, 1000, 0, "stub", 0 }, // stub: state 0
        { 2, "b", 1, 1, 0, 0, "x", 0 }, // invalid type 0
        { 3, "c", 1, 1, 4012, 0, "x", 0 }, // invalid type 4012
        { 4, "d", 1, 1, 7000, 0, QVariant(), 0 }, // call message without body
        { 5, "e", 1, 1, 9100, 0, "x", 0 }, // type beginning with 9
        { 6, "f", 1, 1, 7000, 0, "call", 0 }, // call message with body: kept
        { 7, "g", 1, 1, 1000, 0, "x", 0 }, // duplicate msgID of 8: kept (lowest row)
        { 8, "g", 1, 1, 1000, 0, "x", 0 }, // duplicate: deleted
        { 9, "h", 1, 4, 1000, 100, "x", 0 }, // expired
        { 10, "i", 1, 5, 1000, 100, "x", 1 }, // expired, skip clean-up: kept
        { 11, "j", 1, 1, 1000, 200, "x", 0 }, // not yet expired: kept
        { 12, "k", 1, 2, 1000, 100, "x", 0 }, // state 2: kept
    };
    for (const Row &r : rows)
        exec("INSERT INTO Zivra_Message (_id, msgID, class, state, type, destructTime, bodyText, skipCleanup) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             { r.id, r.msgID, r.cls, r.state, r.type, r.destruct, r.body, r.skip });

    EXPECT_EQ(ZivraDBAdapter::deleteInboxMessageStubs(), 1);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteDeleteInvalidMessageTypes(), 4);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteDuplicateMessages(), 1);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteExpiredMessages(nullptr, 150), 1);

    QSqlQuery query(ZivraDBAdapter::getConnection());
    ASSERT_TRUE(query.exec("SELECT _id FROM Zivra_Message ORDER BY _id"));
    QList<int> left;
    while (query.next())
        left.append(query.value(0).toInt());
    EXPECT_EQ(left, (QList<int> { 6, 7, 10, 11, 12 }));
}

TEST_F(DBAdapterTest, OutboxRangeIsBoundAndOrdered)
{
    const int rows[][3] = { { 1, 2, 12 }, { 2, 2, 10 }, { 3, 1, 11 }, { 4, 2, 14 }, { 5, 2, 9 } };
    for (const auto &r : rows)
        exec("INSERT INTO Zivra_Message (_id, msgID, vGroupID, class, clientMSN) VALUES (?, ?, ?, ?, ?)",
             { r[0], QString("m%1").arg(r[0]), "g", r[1], r[2] });
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildQueryOutboxForClientMSNRange(query, 10, 13));
    ASSERT_TRUE(query.exec());
    const ZivraDBAdapter::MessageGapIndexes idx(query.record());
    QList<qint64> msns;
    while (query.next()) {
        msns.append(query.value(idx.clientMSN).toLongLong());
        EXPECT_EQ(query.value(idx.vGroupID).toString(), "g");
    }
    EXPECT_EQ(msns, (QList<qint64> { 10, 12 }));
}

TEST_F(DBAdapterTest, CorruptionErrorsAreRecognised)
{
    struct Case
    {
        const char *name;
        QSqlError error;
        bool corrupt;
    };
    const Case cases[] = {
        { "code 11", QSqlError("driver", "db", QSqlError::StatementError, "11"), true },
        { "malformed text", QSqlError("database disk image is malformed", "", QSqlError::StatementError, "1"), true },
        { "Malformed capitalised", QSqlError("Malformed", "", QSqlError::StatementError, "1"), false },
        { "other code", QSqlError("constraint", "", QSqlError::StatementError, "19"), false },
        { "code 110", QSqlError("x", "", QSqlError::StatementError, "110"), false },
        { "no error", QSqlError(), false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZivraDBAdapter::isCorruptionError(c.error), c.corrupt) << c.name;
        // Without a database service the check reports nowhere, and must not crash.
        ZivraDBAdapter::corruptionCheck(c.error);
    }
}

TEST_F(DBAdapterTest, IntegrityCheckLogsEachStep)
{
    ZivraTest::LogCapture log;
    ZivraDBAdapter::integrityCheck();
    EXPECT_TRUE(log.contains("DATABASE INTEGRITY CHECK: performing database integrity check."));
    EXPECT_TRUE(log.contains("DATABASE INTEGRITY CHECK INFO:  \"ok\""));
    EXPECT_TRUE(log.contains("DATABASE INTEGRITY CHECK: complete."));
    EXPECT_FALSE(log.contains("DATABASE INTEGRITY CHECK: check failed."));
}
