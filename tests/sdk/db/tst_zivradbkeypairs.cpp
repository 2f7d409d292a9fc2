#include "db/zivradbadapter.h"
#include "runtime/zivraappclock.h"
#include "support/logcapture.h"
#include "support/messagefixture.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

using ZivraTest::LogCapture;
using ZivraTest::MessageFixture;

namespace {

// Identifiers above 2^32: a 32-bit value would address another key.
constexpr qint64 Big = (Q_INT64_C(1) << 33) + 5;

class KeyPairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_db.isValid()) << m_db.error().toStdString();
        // identifier, timestamp, expireTime, dnd
        ASSERT_TRUE(m_db.exec(QStringLiteral("INSERT INTO Zivra_KeyPair (identifier, timestamp, expireTime, dnd, "
                                             "publicKey) VALUES (1, 100, 0, 0, 'p1'), (2, 100, 500, 0, 'p2'), "
                                             "(2, 200, 0, 1, 'p2b'), (3, 100, 0, 1, 'p3'), (%1, 300, 0, 0, 'big'), "
                                             "(5, 100, 0, 0, 'p5')")
                                  .arg(Big)))
            << m_db.error().toStdString();
    }

    // "identifier:timestamp:expireTime" of every row, in row order.
    QStringList rows()
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(m_db.db());
        QStringList out;
        EXPECT_TRUE(query.exec("SELECT identifier, timestamp, expireTime FROM Zivra_KeyPair ORDER BY rowid"));
        while (query.next())
            out << QStringLiteral("%1:%2:%3")
                       .arg(query.value(0).toLongLong())
                       .arg(query.value(1).toLongLong())
                       .arg(query.value(2).toLongLong());
        return out;
    }

    qint64 account(const char *column)
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(m_db.db());
        if (!query.exec(QStringLiteral("SELECT %1 FROM Zivra_Account WHERE _id = 1").arg(QLatin1String(column)))
            || !query.next())
            return -999;
        return query.value(0).toLongLong();
    }

    MessageFixture m_db;
};

TEST_F(KeyPairTest, RetrievesEveryRowOfAnIdentifier)
{
    for (const auto &[identifier, keys] :
         { std::pair<qint64, QStringList> { 2, { "p2", "p2b" } }, { Big, { "big" } }, { 4, {} } }) {
        QSqlQuery query;
        ASSERT_TRUE(ZivraDBAdapter::buildRetrieveKeyPairQuery(query, identifier));
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        const ZivraDBAdapter::KeyPairIndexes idx(query.record());
        QStringList got;
        while (query.next())
            got << query.value(idx.publicKey).toString();
        EXPECT_EQ(got, keys) << identifier;
    }
}

TEST_F(KeyPairTest, ExpiresAndDeletesByIdentifier)
{
    EXPECT_TRUE(ZivraDBAdapter::expireKeyPairQuery(Big, Q_INT64_C(5000000000)));
    EXPECT_TRUE(ZivraDBAdapter::expireKeyPairQuery(2, 700));
    EXPECT_TRUE(ZivraDBAdapter::expireKeyPairQuery(42, 700)); // no row: nothing changes
    EXPECT_EQ(rows(),
              (QStringList { "1:100:0", "2:100:700", "2:200:700", "3:100:0", QString::number(Big) + ":300:5000000000",
                             "5:100:0" }));

    EXPECT_TRUE(ZivraDBAdapter::deleteKeyPairWithIDAndTS(2, 200));
    EXPECT_TRUE(ZivraDBAdapter::deleteKeyPairWithIDAndTS(1, 999));
    EXPECT_TRUE(ZivraDBAdapter::deleteKeyPairWithID(Big));
    EXPECT_TRUE(ZivraDBAdapter::deleteKeyPairWithID(3));
    EXPECT_EQ(rows(), (QStringList { "1:100:0", "2:100:700", "5:100:0" }));
}

TEST_F(KeyPairTest, MarksOnlyOneTimeKeysWithoutAnExpiry)
{
    ASSERT_EQ(ZivraAppClock::getManager(), nullptr);
    // Without a running clock the time is -1.
    for (const qint64 identifier : { qint64(1), qint64(2), qint64(3), Big })
        EXPECT_TRUE(ZivraDBAdapter::markKeyExpiresWithId(identifier, 1000)) << identifier;
    EXPECT_EQ(
        rows(),
        (QStringList { "1:100:999", "2:100:500", "2:200:0", "3:100:0", QString::number(Big) + ":300:999", "5:100:0" }));
}

TEST_F(KeyPairTest, DeletesKeysExpiredStrictlyBeforeNow)
{
    ASSERT_TRUE(m_db.exec("UPDATE Zivra_KeyPair SET expireTime = 400 WHERE identifier IN (1, 3)"));
    ASSERT_TRUE(m_db.exec("UPDATE Zivra_KeyPair SET expireTime = 600 WHERE identifier = 5"));
    {
        LogCapture log;
        EXPECT_TRUE(ZivraDBAdapter::deleteExpiredKeyPairs(-1));
        EXPECT_TRUE(ZivraDBAdapter::deleteExpiredKeyPairs(400));
        EXPECT_TRUE(log.matching("DELETE KEYPAIRS").isEmpty());
        EXPECT_EQ(rows().size(), 6);
    }
    LogCapture log;
    // Below 600: 1 and 3 (400) and one row of 2 (500); 5 expires at
    // exactly 600 and stays, the others have no expiry.
    EXPECT_TRUE(ZivraDBAdapter::deleteExpiredKeyPairs(600));
    EXPECT_EQ(log.matching("Info: DELETE KEYPAIRS: Deleted 3 expired keys whose expire time was < 600").size(), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(rows(), (QStringList { "2:200:0", QString::number(Big) + ":300:0", "5:100:600" }));
}

TEST_F(KeyPairTest, FailuresAreLoggedAndReported)
{
    ASSERT_TRUE(m_db.exec("DROP TABLE Zivra_KeyPair"));
    LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::expireKeyPairQuery(1, 5));
    EXPECT_FALSE(ZivraDBAdapter::markKeyExpiresWithId(1, 5));
    EXPECT_FALSE(ZivraDBAdapter::deleteExpiredKeyPairs(5));
    EXPECT_FALSE(ZivraDBAdapter::deleteKeyPairWithID(1));
    EXPECT_FALSE(ZivraDBAdapter::deleteKeyPairWithIDAndTS(1, 1));
    for (const char *text : { "Critical: expireKeyPairQuery: database update failure, Error=",
                              "Critical: ZivraKeyPair::markKeyExpiresWithId:",
                              "Critical: DELETE KEYPAIRS: Failed expired keys count, Error=",
                              "Critical: deleteKeyPairWithID: database update failure, Error=",
                              "Critical: deleteKeyPairWithIDAndTS: database delete failure, Error=" })
        EXPECT_EQ(log.matching(text).size(), 1) << text;
}

TEST_F(KeyPairTest, ForcedErrorReadsAsACorruptDatabase)
{
    LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::queryForceSqlError());
    const QStringList lines = log.matching("Critical: queryForceSqlError, Error=");
    ASSERT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(lines.front().contains("database disk image is malformed"));
    EXPECT_TRUE(lines.front().contains("\"11\""));
}

TEST_F(KeyPairTest, SequenceNumbersAreWrittenAsGiven)
{
    EXPECT_EQ(account("lastMsgId"), 0);
    EXPECT_EQ(account("nextClientMSN"), 1);
    EXPECT_EQ(account("nextExpectedClientMSN"), 1);
    const qint64 big = Q_INT64_C(1) << 40;
    EXPECT_TRUE(ZivraDBAdapter::updateAccountLastServerMSN(big));
    EXPECT_TRUE(ZivraDBAdapter::updateAccountNextClientMSN(big + 1));
    EXPECT_TRUE(ZivraDBAdapter::updateAccountNextExpectedClientMSN(big + 2));
    EXPECT_EQ(account("lastMsgId"), big);
    EXPECT_EQ(account("nextClientMSN"), big + 1);
    EXPECT_EQ(account("nextExpectedClientMSN"), big + 2);
    // Lower values too: refusing them is the account's job.
    EXPECT_TRUE(ZivraDBAdapter::updateAccountLastServerMSN(7));
    EXPECT_EQ(account("lastMsgId"), 7);

    // Only the row whose _id is 1 is addressed.
    ASSERT_TRUE(m_db.exec("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(m_db.exec("UPDATE Zivra_Account SET _id = 2"));
    EXPECT_TRUE(ZivraDBAdapter::updateAccountNextClientMSN(99));
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(m_db.db());
        ASSERT_TRUE(query.exec("SELECT nextClientMSN FROM Zivra_Account") && query.next());
        EXPECT_EQ(query.value(0).toLongLong(), big + 1);
    }
    ASSERT_TRUE(m_db.exec("ALTER TABLE Zivra_Account RENAME TO Zivra_Account_gone"));
    LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::updateAccountLastServerMSN(1));
    EXPECT_FALSE(ZivraDBAdapter::updateAccountNextClientMSN(1));
    EXPECT_FALSE(ZivraDBAdapter::updateAccountNextExpectedClientMSN(1));
    for (const char *text : { "updateAccountLastServerMSN: database update failure, Error=",
                              "updateAccountNextClientMSN: database update failure, Error=",
                              "updateAccountNextExpectedClientMSN: database update failure, Error=" })
        EXPECT_EQ(log.matching(text).size(), 1) << text;
}

} // namespace
