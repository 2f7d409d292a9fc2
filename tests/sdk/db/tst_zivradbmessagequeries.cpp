#include "db/zivradbadapter.h"
#include "keys/zivrasession.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivranotifylist.h"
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
using F = MessageFixture;

namespace {

constexpr int Room = F::RoomConvo;
constexpr int Peer = F::PeerConvo;

// Executes a built query and gives each row's value of `column`.
QVariantList column(QSqlQuery &query, const char *name)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QVariantList values;
    if (!query.exec()) {
        ADD_FAILURE() << query.lastError().text().toStdString() << " in " << query.lastQuery().toStdString();
        return values;
    }
    const int position = query.record().indexOf(QLatin1String(name));
    EXPECT_GE(position, 0) << name;
    while (query.next())
        values << query.value(position);
    query.finish();
    return values;
}

QList<int> ids(QSqlQuery &query)
{
    QList<int> out;
    for (const QVariant &value : column(query, "_id"))
        out << value.toInt();
    return out;
}

// The row id that an id made by the fixture's pattern (the number padded
// with letters) stands for; 0 for anything else.
int rowOf(const QString &id)
{
    QString digits = id;
    while (!digits.isEmpty() && !digits.front().isDigit())
        digits.remove(0, 1);
    return digits.toInt();
}

QList<int> rowsOf(const QVariantList &values)
{
    QList<int> out;
    for (const QVariant &value : values)
        out << rowOf(value.toString());
    return out;
}

class MessageQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_db.isValid()) << m_db.error().toStdString(); }

    // A message of the room with the fixture's defaults and the given
    // fields.
    void addMessage(int id, int msgClass, qint64 timestamp, int usec, const QString &more = QString(), int convo = Room)
    {
        ASSERT_TRUE(m_db.exec(QStringLiteral("INSERT INTO Zivra_Message (_id, msgID, tMsgID, vGroupID, convo, class, "
                                             "type, timestamp, usec, state%1) VALUES (%2, '%3', '%4', '%5', %6, %7, "
                                             "'1000', %8, %9, 1%10)")
                                  .arg(more.isEmpty() ? QString() : QStringLiteral(", isRead, isNetworkError"))
                                  .arg(id)
                                  .arg(QStringLiteral("%1").arg(id, 32, 10, QLatin1Char('a')))
                                  .arg(QStringLiteral("%1").arg(id, 64, 10, QLatin1Char('b')))
                                  .arg(convo == Room ? F::roomVGroupID() : F::peerVGroupID())
                                  .arg(convo)
                                  .arg(msgClass)
                                  .arg(timestamp)
                                  .arg(usec)
                                  .arg(more.isEmpty() ? QString() : QStringLiteral(", ") + more)))
            << m_db.error().toStdString();
    }

    MessageFixture m_db;
};

TEST_F(MessageQueryTest, FixtureHoldsItsRows)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(m_db.db());
    ASSERT_TRUE(query.exec("SELECT _id, msgID, tMsgID, timestamp, usec, type FROM Zivra_Message ORDER BY _id"));
    int count = 0;
    while (query.next()) {
        const int id = query.value(0).toInt();
        ASSERT_EQ(id, ++count);
        EXPECT_EQ(query.value(1).toString(), F::msgID(id));
        EXPECT_EQ(query.value(1).isNull(), !F::row(id).hasMsgID);
        EXPECT_EQ(query.value(2).toString().size(), 64);
        EXPECT_EQ(query.value(3).toLongLong() * 1000000 + query.value(4).toLongLong(), F::time(id));
        EXPECT_EQ(query.value(5).toString(), QLatin1String(F::row(id).type));
    }
    EXPECT_EQ(count, int(F::rows().size()));
    ASSERT_TRUE(query.exec("SELECT group_concat(cid) FROM Zivra_Message_Translation") && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("4,10"));
}

struct PageCase
{
    const char *name;
    qint64 before, after;
    int limit;
    QList<int> expected;
};

TEST_F(MessageQueryTest, PagesNewestFirstBetweenTheBounds)
{
    const PageCase cases[] = {
        { "whole conversation", -1, 0, 0, { 10, 9, 8, 7, 6, 5, 3, 4, 2, 1 } },
        { "newest three", -1, 0, 3, { 10, 9, 8 } },
        { "unread received, neither control nor call", -1, 0, -1, { 10, 7, 3, 4 } },
        { "below a time", F::time(3), 0, 0, { 4, 2, 1 } },
        { "same second ordered by usec", F::time(3), 0, 1, { 4 } },
        { "lower bound inclusive and no limit", F::time(8), F::time(4), 1, { 7, 6, 5, 3, 4 } },
        { "split microseconds", F::time(3) + 1, F::time(3), 5, { 3 } },
    };
    for (const PageCase &c : cases) {
        QSqlQuery query;
        ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessagesQuery(query, Room, c.before, c.after, c.limit)) << c.name;
        EXPECT_EQ(ids(query), c.expected) << c.name;
    }
}

TEST_F(MessageQueryTest, RefusesALowerBoundAboveTheUpperOne)
{
    for (const auto &[before, after] : { std::pair<qint64, qint64> { 400, 500 }, { -1, 1 } }) {
        LogCapture log;
        QSqlQuery query;
        EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessagesQuery(query, Room, before, after, 10));
        EXPECT_EQ(log.matching("CACHE QUERY IGNORED: query for messages already in cache.").size(), 1);
        EXPECT_TRUE(query.lastQuery().isEmpty());
    }
}

TEST_F(MessageQueryTest, PagesFromAnAnchorMessage)
{
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessagesQuery(query, Room, F::time(8), F::msgID(4)));
    EXPECT_EQ(ids(query), (QList<int> { 7, 6, 5, 3, 4 }));

    QSqlQuery untouched;
    EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessagesQuery(untouched, Room, F::time(8), F::msgID(11)));
    EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessagesQuery(untouched, Room, F::time(8), QStringLiteral("nothing")));
    EXPECT_TRUE(untouched.lastQuery().isEmpty());
}

TEST_F(MessageQueryTest, RowsAfter2038PageAndCountCorrectly)
{
    // Seconds above 2^31: a 32-bit value would wrap and select other rows.
    const qint64 late = 2240000000;
    addMessage(13, F::Inbox, late, 3);
    addMessage(14, F::Inbox, late, 1);
    const qint64 time13 = late * 1000000 + 3;
    const qint64 time14 = late * 1000000 + 1;

    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessagesQuery(query, Room, time13, 0, 3));
    EXPECT_EQ(ids(query), (QList<int> { 14, 10, 9 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessagesQuery(query, Room, time13 + 1, time14, 0));
    EXPECT_EQ(ids(query), (QList<int> { 13, 14 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveControlMessagesQuery(query, Room, time13));
    EXPECT_EQ(ids(query), (QList<int> { 5 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageRangeQuery(query, Room, late, 1, 1, 1));
    EXPECT_EQ(ids(query), (QList<int> { 10, 14, 13 }));
    EXPECT_EQ(ZivraDBAdapter::queryUnreadCount(Room, time14), 1);
    EXPECT_EQ(ZivraDBAdapter::queryUnreadCount(Room, F::time(10)), 2);
}

TEST_F(MessageQueryTest, ControlMessagesBelowATime)
{
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveControlMessagesQuery(query, Room, -1));
    EXPECT_EQ(ids(query), (QList<int> { 5 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveControlMessagesQuery(query, Room, F::time(5)));
    EXPECT_TRUE(ids(query).isEmpty());
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveControlMessagesQuery(query, Peer, F::time(11) + 1));
    EXPECT_EQ(ids(query), (QList<int> { 11 }));
}

TEST_F(MessageQueryTest, RangeAroundAMessageOldestFirst)
{
    QSqlQuery query;
    const F::Row &six = F::row(6);
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageRangeQuery(query, Room, six.timestamp, six.usec, 2, 2));
    EXPECT_EQ(ids(query), (QList<int> { 3, 5, 6, 7, 8 }));
    const F::Row &four = F::row(4);
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageRangeQuery(query, Room, four.timestamp, four.usec, 0, 1));
    EXPECT_EQ(ids(query), (QList<int> { 4, 3 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageRangeQuery(query, Room, six.timestamp, six.usec, 3, 5));
    EXPECT_EQ(ids(query), (QList<int> { 4, 3, 5, 6, 7, 8, 9, 10 }));

    QSqlQuery untouched;
    LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessageRangeQuery(untouched, Room, 0, 5, 5, 5));
    EXPECT_TRUE(untouched.lastQuery().isEmpty());
    EXPECT_EQ(log.matching("buildRetrieveMessageRangeQuery: Invalid timestamp 0").size(), 1);
}

TEST_F(MessageQueryTest, VisibleCallStartsSinceATime)
{
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildLastStartCallMessageQuery(query, Room, F::Base + 40));
    EXPECT_EQ(ids(query), (QList<int> { 6 }));
    ASSERT_TRUE(ZivraDBAdapter::buildLastStartCallMessageQuery(query, Room, F::Base + 41));
    EXPECT_TRUE(ids(query).isEmpty());
    ASSERT_TRUE(m_db.exec("UPDATE Zivra_Message SET isHidden = 1 WHERE _id = 6"));
    ASSERT_TRUE(ZivraDBAdapter::buildLastStartCallMessageQuery(query, Room, 0));
    EXPECT_TRUE(ids(query).isEmpty());
}

TEST_F(MessageQueryTest, SingleMessagesByEachKindOfId)
{
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQuery(query, Room, F::tMsgID(4)));
    EXPECT_EQ(column(query, "translatedText"), (QVariantList { QStringLiteral("translation of message 4") }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQuery(query, Room, F::msgID(3)));
    EXPECT_EQ(ids(query), (QList<int> { 3 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQuery(query, Peer, F::msgID(3)));
    EXPECT_TRUE(ids(query).isEmpty());
    ASSERT_TRUE(m_db.exec("UPDATE Zivra_Message SET msgID = 'short-id-1' WHERE _id = 2"));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQuery(query, Room, QStringLiteral("short-id-1")));
    EXPECT_EQ(ids(query), (QList<int> { 2 }));

    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQueryById(query, Room, 10));
    EXPECT_EQ(column(query, "translatedText"), (QVariantList { QStringLiteral("translation of message 10") }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQueryById(query, Peer, 10));
    EXPECT_TRUE(ids(query).isEmpty());
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQueryByClientMSN(query, Room, 12));
    EXPECT_EQ(ids(query), (QList<int> { 9 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageQueryByClientMSN(query, Peer, 13));
    EXPECT_EQ(ids(query), (QList<int> { 12 }));
}

TEST_F(MessageQueryTest, TimeOfAMessage)
{
    for (const int id : { 3, 4, 9 }) {
        const QString key = F::row(id).hasMsgID ? F::msgID(id) : F::tMsgID(id);
        QSqlQuery query;
        ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageTimestampQuery(query, Room, key));
        EXPECT_EQ(column(query, "timestamp"), (QVariantList { F::row(id).timestamp })) << id;
        ASSERT_TRUE(ZivraDBAdapter::buildRetrieveMessageTimestampQuery(query, Room, key));
        EXPECT_EQ(column(query, "usec"), (QVariantList { F::row(id).usec })) << id;
    }
    QSqlQuery untouched;
    LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessageTimestampQuery(untouched, Room, QStringLiteral("0123456789")));
    EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessageTimestampQuery(untouched, Room, QString(32, u'z')));
    EXPECT_TRUE(untouched.lastQuery().isEmpty());
    EXPECT_EQ(log.matching("buildRetrieveMessageTimestampQuery: Invalid msgId").size(), 2);
}

TEST_F(MessageQueryTest, JumpTargets)
{
    using ZivraCore::ZivraSession;
    using ZivraCore::ZivraUser;
    ZivraSession session(QStringLiteral("self-user"));
    ZivraSession stranger(QStringLiteral("stranger"));
    auto *self = new ZivraUser(&session, QStringLiteral("self-user"));
    self->setUserIDHash(F::selfUserID());
    ZivraUser::getUserList()->insert(F::selfUserID(), self, false);

    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildOldestUnreadMessageQuery(&session, query, F::roomVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "msgID")), (QList<int> { 4 }));
    ASSERT_TRUE(ZivraDBAdapter::buildOldestUnreadMentionQuery(&session, query, F::roomVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "msgID")), (QList<int> { 4 }));
    ASSERT_TRUE(ZivraDBAdapter::buildOldestUnreadMessageQuery(&session, query, F::peerVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "msgID")), (QList<int> { 11 }));
    // Only others' messages count as unread to jump to.
    ASSERT_TRUE(m_db.exec(
        QStringLiteral("UPDATE Zivra_Message SET senderUserID = '%1' WHERE _id IN (3, 4)").arg(F::selfUserID())));
    ASSERT_TRUE(ZivraDBAdapter::buildOldestUnreadMessageQuery(&session, query, F::roomVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "msgID")), (QList<int> { 5 }));
    ASSERT_TRUE(ZivraDBAdapter::buildOldestUnreadMentionQuery(&session, query, F::roomVGroupID()));
    EXPECT_TRUE(column(query, "msgID").isEmpty());

    ASSERT_TRUE(ZivraDBAdapter::buildNewestMessageQuery(query, F::roomVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "msgID")), (QList<int> { 10 }));
    ASSERT_TRUE(ZivraDBAdapter::buildOldestMessageQuery(query, F::roomVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "msgID")), (QList<int> { 1 }));
    ASSERT_TRUE(ZivraDBAdapter::buildNewestMessageQuery(query, F::peerVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "tMsgID")), (QList<int> { 12 }));
    ASSERT_TRUE(ZivraDBAdapter::buildNewestUnackErrorQuery(query, F::roomVGroupID()));
    EXPECT_EQ(rowsOf(column(query, "tMsgID")), (QList<int> { 8 }));

    QSqlQuery untouched;
    EXPECT_FALSE(ZivraDBAdapter::buildOldestUnreadMessageQuery(&stranger, untouched, F::roomVGroupID()));
    EXPECT_FALSE(ZivraDBAdapter::buildOldestUnreadMentionQuery(nullptr, untouched, F::roomVGroupID()));
    EXPECT_FALSE(ZivraDBAdapter::buildOldestUnreadMessageQuery(&session, untouched, QString()));
    EXPECT_FALSE(ZivraDBAdapter::buildNewestMessageQuery(untouched, QString()));
    EXPECT_FALSE(ZivraDBAdapter::buildOldestMessageQuery(untouched, QString()));
    EXPECT_FALSE(ZivraDBAdapter::buildNewestUnackErrorQuery(untouched, QString()));
    EXPECT_TRUE(untouched.lastQuery().isEmpty());
    ZivraUser::clearUserCache();
}

TEST_F(MessageQueryTest, ResendListsSplitAtTheCutOff)
{
    const qint64 window = 600;
    const qint64 earliest = ZivraAppClock::getNowTime() - window - 1;
    QSqlQuery recent;
    ASSERT_TRUE(ZivraDBAdapter::buildResendMessagesQuery(recent, window));
    const qint64 cutOff = recent.boundValue(0).toLongLong();
    ASSERT_GE(cutOff, earliest);
    ASSERT_LE(cutOff, ZivraAppClock::getNowTime() - window - 1);
    // Rows on both sides of the cut-off, added after the build.
    addMessage(20, F::Outbox, cutOff, 0, QStringLiteral("0, 1"));
    addMessage(21, F::Outbox, cutOff - 1, 999999, QStringLiteral("0, 1"));
    addMessage(22, F::Inbox, cutOff, 0, QStringLiteral("0, 1"));
    addMessage(23, F::Outbox, cutOff + 5, 0, QStringLiteral("0, 0"));
    EXPECT_EQ(rowsOf(column(recent, "tMsgID")), (QList<int> { 20 }));

    QSqlQuery aged;
    ASSERT_TRUE(ZivraDBAdapter::buildAgedOutResendMessagesQuery(aged, window));
    const qint64 agedCutOff = aged.boundValue(0).toLongLong();
    ASSERT_GE(agedCutOff, cutOff);
    const QList<int> expected = agedCutOff > cutOff ? QList<int> { 20, 21, 9 } : QList<int> { 21, 9 };
    EXPECT_EQ(rowsOf(column(aged, "tMsgID")), expected);
    ASSERT_TRUE(ZivraDBAdapter::buildAgedOutResendMessagesQuery(aged, window));
    EXPECT_EQ(column(aged, "vGroupID").value(0).toString(), F::roomVGroupID());
}

TEST_F(MessageQueryTest, UnreadErrorsLeaveOutTheExcludedTypes)
{
    const struct
    {
        int convo;
        QList<int> excluded;
        QList<int> expected;
    } cases[] = {
        { Room, {}, { 8 } },
        { Room, { 6000, 4002 }, { 8 } },
        { Room, { 6000, 1000 }, {} },
        { Peer, {}, {} },
    };
    for (const auto &c : cases) {
        QSqlQuery query;
        ASSERT_TRUE(ZivraDBAdapter::buildConvoUnreadErrorCountQuery(query, c.convo, c.excluded));
        EXPECT_EQ(rowsOf(column(query, "tMsgID")), c.expected);
    }
}

TEST_F(MessageQueryTest, SentMessagesInASequenceNumberRange)
{
    const qint64 big = Q_INT64_C(1) << 40;
    addMessage(30, F::Outbox, F::Base + 90, 0);
    ASSERT_TRUE(m_db.exec(QStringLiteral("UPDATE Zivra_Message SET clientMSN = %1 WHERE _id = 30").arg(big)));
    const struct
    {
        qint64 first, last;
        QVariantList expected;
    } cases[] = {
        { 11, 11, { 11 } },    { 10, 13, { 10, 11, 12, 13 } },
        { 0, 0, {} }, // received messages carry 0
        { big, big, { big } }, { 14, big - 1, {} },
    };
    for (const auto &c : cases) {
        QSqlQuery query;
        ASSERT_TRUE(ZivraDBAdapter::buildQueryOutboxForClientMSNRange(query, c.first, c.last));
        EXPECT_EQ(column(query, "clientMSN"), c.expected) << c.first << ".." << c.last;
    }
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildQueryOutboxForClientMSNRange(query, 12, 12));
    const QVariantList msgIDs = column(query, "msgID");
    ASSERT_EQ(msgIDs.size(), 1);
    EXPECT_TRUE(msgIDs.front().isNull());

    QSqlQuery untouched;
    EXPECT_FALSE(ZivraDBAdapter::buildQueryOutboxForClientMSNRange(untouched, 10, 9));
    EXPECT_TRUE(untouched.lastQuery().isEmpty());
}

TEST_F(MessageQueryTest, RowsOfOtherTables)
{
    ASSERT_TRUE(m_db.exec("INSERT INTO Zivra_Account (_id, serverId) VALUES (2, 'server-2')"));
    ASSERT_TRUE(m_db.exec("INSERT INTO Zivra_App (_id, appIDHash) VALUES (7, 'app-7')")) << m_db.error().toStdString();
    ASSERT_TRUE(m_db.exec("INSERT INTO Zivra_Error (_id, msgRef, code) VALUES (5, 8, 42)"))
        << m_db.error().toStdString();
    QSqlQuery query;
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveAccountQuery(query, -1));
    EXPECT_EQ(column(query, "serverId"), (QVariantList { "server-1", "server-2" }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveAccountQuery(query, 2));
    EXPECT_EQ(column(query, "serverId"), (QVariantList { "server-2" }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveUserQuery(query, 1));
    EXPECT_EQ(column(query, "userIDHash"), (QVariantList { F::selfUserID() }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveAppQuery(query, 7));
    EXPECT_EQ(column(query, "appIDHash"), (QVariantList { "app-7" }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveErrorQuery(query, 5));
    EXPECT_EQ(column(query, "code"), (QVariantList { 42 }));
    ASSERT_TRUE(ZivraDBAdapter::buildRetrieveErrorQuery(query, 6));
    EXPECT_TRUE(column(query, "code").isEmpty());
}

TEST_F(MessageQueryTest, UnreadCountIsStrictlyAfterTheTime)
{
    const struct
    {
        int convo;
        qint64 after;
        int expected;
    } cases[] = {
        { Room, 0, 5 }, // 4, 3, 5, 6 and 10; 7 is hidden
        { Room, F::time(4), 4 }, // not the message at exactly that time
        { Room, F::time(3), 3 }, { Room, F::time(10), 0 }, { Peer, 0, 1 },
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(ZivraDBAdapter::queryUnreadCount(c.convo, c.after), c.expected) << c.after;
        EXPECT_EQ(log.matching(QStringLiteral("UNREAD COUNT ADJUST: Inbox Unread =  %1").arg(c.expected)).size(), 1)
            << log.lines().join('\n').toStdString();
    }
}

TEST_F(MessageQueryTest, OldestPersistedTime)
{
    ASSERT_TRUE(m_db.exec("INSERT INTO Zivra_Convo (_id, vGroupID, account) VALUES (3, 'Gcontrol-only', 1), "
                          "(4, 'empty', 1)"));
    addMessage(40, F::Inbox, F::Base + 1, 7, QString(), 3);
    ASSERT_TRUE(m_db.exec("UPDATE Zivra_Message SET type = '4001' WHERE _id = 40"));
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(Room, true), F::time(1));
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(Peer, true), F::time(11));
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(Peer, false), F::time(12));
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(3, true), (F::Base + 1) * 1000000 + 7);
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(3, false), -1);
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(4, true), -1);
}

TEST_F(MessageQueryTest, ScalarQueriesReportAFailedStatement)
{
    ASSERT_TRUE(m_db.exec("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(m_db.exec("ALTER TABLE Zivra_Message RENAME TO Zivra_Message_gone"));
    LogCapture log;
    EXPECT_EQ(ZivraDBAdapter::queryUnreadCount(Room, 0), 0);
    EXPECT_EQ(ZivraDBAdapter::queryOldestPersistedTimestamp(Room, true), -1);
    QSqlQuery query;
    EXPECT_FALSE(ZivraDBAdapter::buildRetrieveMessagesQuery(query, Room, -1, F::msgID(1)));
    EXPECT_EQ(log.matching("Critical: queryUnreadCount: Could not retrieve, Error=").size(), 1);
    EXPECT_EQ(log.matching("Critical: queryOldestPersistedTimestamp: Could not retrieve, Error=").size(), 1);
    EXPECT_EQ(log.matching("Critical: CACHE QUERY FAILURE: Could not retrieve, Error=").size(), 1);
    ASSERT_TRUE(m_db.exec("ALTER TABLE Zivra_Message_gone RENAME TO Zivra_Message"));
}

} // namespace
