// The bot tables through the adapter, on a new keyed SQLCipher database whose
// schema the adapter built with the bot API bit of the runtime mask set or
// clear.

#include "db/zivradbadapter.h"
#include "db/zivradbbotrecords.h"
#include "runtime/zivraruntime.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

using ZivraCore::ZivraRuntime;
using ZivraTest::LogCapture;

namespace {

template<typename T>
QList<std::shared_ptr<T>> owned(const QList<T *> &list)
{
    QList<std::shared_ptr<T>> out;
    for (T *item : list)
        out.append(std::shared_ptr<T>(item));
    return out;
}

class BotTablesTest : public ::testing::Test
{
protected:
    void open(bool botApi)
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each mask gets a new file of its own, built by the schema.
        const QString folder = QDir(m_dir.path()).filePath(botApi ? QStringLiteral("on") : QStringLiteral("off"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ZivraRuntime::m_runtimeSettingMask = botApi ? ZivraRuntime::RUNTIME_BOT_API_CLIENT : 0;
        ASSERT_TRUE(ZivraTest::useAccountFolder(folder));
        // A new file: the primary connection gives it the whole schema.
        ASSERT_TRUE(ZivraTest::openAccountDatabase(ZivraTest::databaseKey('7')));
    }

    void SetUp() override { open(true); }

    void TearDown() override
    {
        ZivraDBAdapter::closeAllConnections();
        ZivraRuntime::m_runtimeSettingMask = m_savedMask;
    }

    static QSqlQuery run(const QString &sql)
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return query;
    }

    static QVariant scalar(const QString &sql)
    {
        QSqlQuery query = run(sql);
        return query.next() ? query.value(0) : QVariant();
    }

    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    static void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QTemporaryDir m_dir;
    quint64 m_savedMask = ZivraRuntime::m_runtimeSettingMask;
};

// ---- message queue and attachments ----

TEST_F(BotTablesTest, IdentifiersAreTheLargestPlusOneAndComeBackAfterDeletion)
{
    EXPECT_EQ(ZivraDBAdapter::getNextID(ZivraDBAdapter::TABLE_ZivraIO_MessageQueue), 1);
    EXPECT_EQ(ZivraDBAdapter::insertMessage(10, QStringLiteral("{}"), 1, 0), 1);
    EXPECT_EQ(ZivraDBAdapter::insertMessage(20, QStringLiteral("{}"), 1, 0), 2);
    run(QStringLiteral("INSERT INTO ZivraIO_MessageQueue (id, timestamp, json) VALUES (7, 30, '{}')"));
    EXPECT_EQ(ZivraDBAdapter::getNextID(ZivraDBAdapter::TABLE_ZivraIO_MessageQueue), 8);
    EXPECT_EQ(ZivraDBAdapter::insertMessage(40, QStringLiteral("{}"), 1, 0), 8);
    EXPECT_TRUE(ZivraDBAdapter::deleteMessage(8, true));
    EXPECT_EQ(ZivraDBAdapter::insertMessage(50, QStringLiteral("{}"), 1, 0), 8);
    EXPECT_EQ(ZivraDBAdapter::getClientsOutMessagesCount(), 4);

    LogCapture log;
    EXPECT_EQ(ZivraDBAdapter::getNextID(QStringLiteral("NoSuchTable")), -1);
    EXPECT_EQ(log.matching(QStringLiteral("getNextID failed SQL query on table \"NoSuchTable\"")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("getNextID: last error")).size(), 1);
}

TEST_F(BotTablesTest, TimestampsKeepAllSixtyFourBits)
{
    const qint64 cases[] = { 0, 2147483647LL, 2147483648LL, -5, 1700000000123456LL, -4294967297LL };
    for (qint64 t : cases) {
        SCOPED_TRACE(t);
        const int id = ZivraDBAdapter::insertMessage(t, QStringLiteral("{\"t\":1}"), 3, 1);
        ASSERT_GT(id, 0);
        ZivraIOMessageQueue read;
        ASSERT_TRUE(ZivraDBAdapter::getMessage(id, &read));
        EXPECT_EQ(read.id, id);
        EXPECT_EQ(read.timestamp, t);
        EXPECT_EQ(read.type, 3);
        EXPECT_EQ(read.json, QStringLiteral("{\"t\":1}"));
        EXPECT_TRUE(read.hasAttachment);

        read.timestamp = t + 4294967296LL;
        read.hasAttachment = false;
        ASSERT_TRUE(ZivraDBAdapter::updateMessage(&read));
        ZivraIOMessageQueue again;
        ASSERT_TRUE(ZivraDBAdapter::getMessage(id, &again));
        EXPECT_EQ(again.timestamp, t + 4294967296LL);
        EXPECT_FALSE(again.hasAttachment);
        EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(timestamp) FROM ZivraIO_MessageQueue WHERE id = %1").arg(id))
                      .toString(),
                  QStringLiteral("integer"));
    }
}

TEST_F(BotTablesTest, IdsComeOldestTimestampFirst)
{
    const int late = ZivraDBAdapter::insertMessage(2147483648LL, QStringLiteral("{}"), 0, 0);
    const int early = ZivraDBAdapter::insertMessage(2147483647LL, QStringLiteral("{}"), 0, 0);
    const int earliest = ZivraDBAdapter::insertMessage(-1, QStringLiteral("{}"), 0, 0);
    EXPECT_EQ(ZivraDBAdapter::getMessageIDs(), QList<int>({ earliest, early, late }));
}

TEST_F(BotTablesTest, UpdateOfAMissingEntryInsertsItUnderTheNextId)
{
    ASSERT_EQ(ZivraDBAdapter::insertMessage(1, QStringLiteral("a"), 0, 0), 1);
    ZivraIOMessageQueue entry;
    entry.id = 42;
    entry.timestamp = 5;
    entry.type = 9;
    entry.json = QStringLiteral("b");
    EXPECT_TRUE(ZivraDBAdapter::updateMessage(&entry));
    EXPECT_EQ(entry.id, 42);
    ZivraIOMessageQueue stored;
    EXPECT_FALSE(ZivraDBAdapter::getMessage(42, &stored));
    ASSERT_TRUE(ZivraDBAdapter::getMessage(2, &stored));
    EXPECT_EQ(stored.json, QStringLiteral("b"));
    EXPECT_EQ(stored.type, 9);
}

TEST_F(BotTablesTest, MissingEntryLeavesTheRecordUntouched)
{
    ZivraIOMessageQueue record;
    record.id = 3;
    record.timestamp = 77;
    record.json = QStringLiteral("kept");
    LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::getMessage(3, &record));
    EXPECT_EQ(record.timestamp, 77);
    EXPECT_EQ(record.json, QStringLiteral("kept"));
    EXPECT_FALSE(ZivraDBAdapter::messageHasAttachments(3));
    EXPECT_FALSE(ZivraDBAdapter::deleteMessage(3, false));
    EXPECT_TRUE(log.matching(QStringLiteral("Could not")).isEmpty());
}

TEST_F(BotTablesTest, DeletionRemovesAttachmentRowsAndFilesUnlessKept)
{
    for (bool keepFiles : { false, true }) {
        SCOPED_TRACE(keepFiles);
        const int id = ZivraDBAdapter::insertMessage(1, QStringLiteral("{}"), 0, 1);
        const int other = ZivraDBAdapter::insertMessage(2, QStringLiteral("{}"), 0, 1);
        const QString a = file(QStringLiteral("a%1.bin").arg(keepFiles));
        const QString b = file(QStringLiteral("b%1 it's.bin").arg(keepFiles));
        const QString c = file(QStringLiteral("c%1.bin").arg(keepFiles));
        touch(a);
        touch(b);
        touch(c);
        ASSERT_TRUE(ZivraDBAdapter::insertMsgAttachment(id, a, QStringLiteral("real a")));
        ASSERT_TRUE(ZivraDBAdapter::insertMsgAttachment(id, b, QStringLiteral("real b")));
        ASSERT_TRUE(ZivraDBAdapter::insertMsgAttachment(other, c, QStringLiteral("real c")));
        EXPECT_TRUE(ZivraDBAdapter::messageHasAttachments(id));

        const auto attachments = owned(ZivraDBAdapter::getMsgAttachments(id));
        ASSERT_EQ(attachments.size(), 2);
        EXPECT_EQ(attachments[0]->filename, a);
        EXPECT_EQ(attachments[0]->realFilename, QStringLiteral("real a"));
        EXPECT_EQ(attachments[1]->filename, b);

        EXPECT_TRUE(ZivraDBAdapter::deleteMessage(id, keepFiles));
        EXPECT_EQ(QFile::exists(a), keepFiles);
        EXPECT_EQ(QFile::exists(b), keepFiles);
        EXPECT_TRUE(QFile::exists(c));
        EXPECT_TRUE(ZivraDBAdapter::getMsgAttachments(id).isEmpty());
        EXPECT_EQ(owned(ZivraDBAdapter::getMsgAttachments(other)).size(), 1);
        ASSERT_TRUE(ZivraDBAdapter::deleteMessage(other, true));
    }
}

TEST_F(BotTablesTest, EmptyingTheQueueTakesAttachmentRowsButNoFiles)
{
    LogCapture log;
    EXPECT_TRUE(ZivraDBAdapter::deleteMessageQueueTable());
    EXPECT_TRUE(log.matching(QStringLiteral("deleteMessageQueueTable")).isEmpty());

    const QString path = file(QStringLiteral("kept.bin"));
    touch(path);
    const int id = ZivraDBAdapter::insertMessage(1, QStringLiteral("{}"), 0, 1);
    ZivraDBAdapter::insertMessage(2, QStringLiteral("{}"), 0, 0);
    ASSERT_TRUE(ZivraDBAdapter::insertMsgAttachment(id, path, QStringLiteral("r")));
    EXPECT_EQ(ZivraDBAdapter::getClientsOutMessagesCount(), 2);

    EXPECT_TRUE(ZivraDBAdapter::deleteMessageQueueTable());
    EXPECT_EQ(log.matching(QStringLiteral("deleteMessageQueueTable: Deleted  2  messages")).size(), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ZivraDBAdapter::getClientsOutMessagesCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ZivraIO_Adapter")).toInt(), 0);
    EXPECT_TRUE(QFile::exists(path));
}

// ---- network rooms ----

TEST_F(BotTablesTest, RoomsOfANetworkMapEachRoomToItsSecurityGroups)
{
    struct Row
    {
        const char *network, *group, *room;
    };
    const Row rows[] = { { "N1", "G1", "A" }, { "N1", "", "A" },   { "N1", "G2", "B" },
                         { "N2", "", "C" },   { "N2", "G3", "D" }, { "N2", "G3", "E" } };
    for (const Row &r : rows)
        ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(QString::fromUtf8(r.network), QString::fromUtf8(r.group),
                                                      QString::fromUtf8(r.room)));

    using Map = QMap<QString, QStringList>;
    EXPECT_EQ(ZivraDBAdapter::getNetworkRooms(QStringLiteral("N1")), Map({ { "A", { "G1" } }, { "B", { "G2" } } }));
    EXPECT_EQ(ZivraDBAdapter::getNetworkRooms(QStringLiteral("N2")),
              Map({ { "C", {} }, { "D", { "G3" } }, { "E", { "G3" } } }));
    EXPECT_TRUE(ZivraDBAdapter::getNetworkRooms(QStringLiteral("N3")).isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::getNetworkRooms(QStringLiteral("N1' OR '1'='1")).isEmpty());

    EXPECT_EQ(ZivraDBAdapter::getNetworkRoom(QStringLiteral("N2")), QStringLiteral("C"));
    EXPECT_TRUE(ZivraDBAdapter::getNetworkRoom(QStringLiteral("N3")).isNull());
    EXPECT_EQ(ZivraDBAdapter::getSecurityGroupRooms(QStringLiteral("N2"), QStringLiteral("G3")),
              QStringList({ "D", "E" }));
    EXPECT_TRUE(ZivraDBAdapter::getSecurityGroupRooms(QStringLiteral("N1"), QStringLiteral("G3")).isEmpty());
}

TEST_F(BotTablesTest, NetworkRoomIsTheLastRowWithAnEmptySecurityGroup)
{
    // A NULL security group is not the network's room.
    run(QStringLiteral("INSERT INTO ZivraIO_NetworkRooms (id, network, security_group, vGroupID) VALUES (1, 'N', "
                       "NULL, 'null-group')"));
    EXPECT_TRUE(ZivraDBAdapter::getNetworkRoom(QStringLiteral("N")).isNull());
    ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral(""), QStringLiteral("first")));
    ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral(""), QStringLiteral("second")));
    EXPECT_EQ(ZivraDBAdapter::getNetworkRoom(QStringLiteral("N")), QStringLiteral("second"));
}

TEST_F(BotTablesTest, NetworksOfARoomWarnOnEveryChangeOfNetwork)
{
    struct Case
    {
        QStringList rows; // network:group
        QString networkIn;
        QStringList groups;
        QString networkOut;
        int warnings;
    };
    const Case cases[] = {
        { { "N:G1", "N:" }, "", { "G1" }, "N", 0 },
        { { "N:G1", "N:" }, "M", { "G1" }, "N", 1 },
        { { "N:G1", "M:G2", "N:" }, "", { "G1", "G2" }, "N", 2 },
        { {}, "kept", {}, "kept", 0 },
    };
    int room = 0;
    for (const Case &c : cases) {
        const QString vGroupID = QStringLiteral("S-room-%1").arg(++room);
        SCOPED_TRACE(vGroupID.toStdString());
        for (const QString &row : c.rows)
            ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(row.section(QLatin1Char(':'), 0, 0),
                                                          row.section(QLatin1Char(':'), 1), vGroupID));
        LogCapture log;
        QString network = c.networkIn;
        EXPECT_EQ(ZivraDBAdapter::getNetworkRoomsUsingVGroupID(vGroupID, network), c.groups);
        EXPECT_EQ(network, c.networkOut);
        EXPECT_EQ(
            log.matching(QStringLiteral("Warning: Network Room has multiple entries from different networks!")).size(),
            c.warnings);
    }
}

TEST_F(BotTablesTest, RoomsNeedNoConversationAndDuplicatesAreKept)
{
    // No reference to the conversation table: the conversation's deletion
    // removes its rooms itself.
    ASSERT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral("G"), QStringLiteral("S-x")));
    ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral("G"), QStringLiteral("S-x")));
    ASSERT_TRUE(ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral(""), QStringLiteral("S-y")));
    const auto all = owned(ZivraDBAdapter::getAllNetworkRooms());
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1]->network, QStringLiteral("N"));
    EXPECT_EQ(all[1]->securityGroup, QStringLiteral("G"));
    EXPECT_EQ(all[1]->vGroupID, QStringLiteral("S-x"));

    EXPECT_TRUE(ZivraDBAdapter::deleteNetworkRoomUsingVGroupID(QStringLiteral("S-x")));
    EXPECT_FALSE(ZivraDBAdapter::deleteNetworkRoomUsingVGroupID(QStringLiteral("S-x")));
    EXPECT_TRUE(ZivraDBAdapter::deleteZivraIONetworkRoom(QStringLiteral("S-none")));
    EXPECT_TRUE(ZivraDBAdapter::deleteZivraIONetworkRoom(QStringLiteral("S-y")));
    EXPECT_TRUE(ZivraDBAdapter::getAllNetworkRooms().isEmpty());
}

TEST_F(BotTablesTest, RoomDumpNamesTheSecurityGroupOnlyWhenThereIsOne)
{
    ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral("G"), QStringLiteral("R"));
    ZivraDBAdapter::insertNetworkRoom(QStringLiteral("N"), QStringLiteral(""), QStringLiteral("\"Q\""));
    LogCapture log;
    ZivraDBAdapter::dumpNetworkRooms();
    EXPECT_EQ(log.matching(QStringLiteral("NETWORK ROOM INFO")),
              QStringList({ "Debug: NETWORK ROOM INFO: VGroupID: R, NetworkID: N, SecGroupID: G",
                            "Debug: NETWORK ROOM INFO: VGroupID: \"Q\", NetworkID: N" }));
}

// ---- message status ----

TEST_F(BotTablesTest, AcknowledgementOnlyFollowsSentOrRead)
{
    struct Case
    {
        int from;
        int rows;
        int after;
    };
    const Case cases[] = { { 0, 0, 0 }, { 1, 1, 3 }, { 6, 1, 3 }, { 2, 0, 2 }, { 7, 0, 7 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        const QString id = QStringLiteral("c%1").arg(c.from);
        ASSERT_TRUE(ZivraDBAdapter::insertMessageStatus(id, QStringLiteral("u"), c.from, QStringLiteral("old")));
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        int rows = -7;
        EXPECT_TRUE(ZivraDBAdapter::updateMessageStatus(id, QStringLiteral("u"), 3, QStringLiteral("ack"), rows));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        EXPECT_EQ(rows, c.rows);
        ZivraIOMessageStatus s;
        ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(id, QStringLiteral("u"), s));
        EXPECT_EQ(s.status, c.after);
        EXPECT_EQ(s.statusMessage, c.rows ? QStringLiteral("ack") : QStringLiteral("old"));
        if (c.rows) {
            EXPECT_GE(s.ackDateTime, before);
            EXPECT_LE(s.ackDateTime, after);
        } else {
            EXPECT_EQ(s.ackDateTime, 0);
        }
    }
}

TEST_F(BotTablesTest, StatusOfAMissingRecipientIsInserted)
{
    int rows = -7;
    EXPECT_TRUE(
        ZivraDBAdapter::updateMessageStatus(QStringLiteral("c"), QStringLiteral("u"), 4, QStringLiteral("t"), rows));
    EXPECT_EQ(rows, -7);
    ZivraIOMessageStatus s;
    ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("c"), QStringLiteral("u"), s));
    EXPECT_EQ(s.status, 4);
    EXPECT_EQ(s.statusMessage, QStringLiteral("t"));
    EXPECT_EQ(s.messageCustomID, QStringLiteral("c"));

    EXPECT_TRUE(
        ZivraDBAdapter::updateMessageStatus(QStringLiteral("c"), QStringLiteral("u"), 5, QStringLiteral("t2"), rows));
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("c"), QStringLiteral("u"), s));
    EXPECT_EQ(s.status, 5);
    EXPECT_EQ(owned(ZivraDBAdapter::getAllMessageStatus()).size(), 1);
}

TEST_F(BotTablesTest, MarkingAsSentClearsTheTextAndSetsIdAndTime)
{
    ASSERT_TRUE(ZivraDBAdapter::insertMessageStatus(QStringLiteral("c"), QStringLiteral("u"), 2,
                                                    QStringLiteral("failed once"), 5, QStringLiteral("old")));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    int rows = -7;
    EXPECT_TRUE(
        ZivraDBAdapter::updateMessageStatus2Sent(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("m1"), rows));
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(
        ZivraDBAdapter::updateMessageStatus2Sent(QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("m2"), rows));
    EXPECT_EQ(rows, 1);
    for (const char *user : { "u", "v" }) {
        ZivraIOMessageStatus s;
        ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("c"), QString::fromUtf8(user), s));
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(s.statusMessage.isEmpty());
        EXPECT_FALSE(s.statusMessage.isNull());
        EXPECT_GE(s.sentDateTime, before);
        EXPECT_LE(s.sentDateTime, QDateTime::currentSecsSinceEpoch());
    }
    const auto list = owned(ZivraDBAdapter::getMessageStatusList(QStringLiteral("c")));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->msgID, QStringLiteral("m1"));
    EXPECT_EQ(list[1]->user, QStringLiteral("v"));
    EXPECT_EQ(list[1]->msgID, QStringLiteral("m2"));
}

TEST_F(BotTablesTest, UnreadListHoldsSentRowsWithAnIdAfterTheTime)
{
    struct Row
    {
        const char *custom, *user;
        int status;
        qint64 sent;
        const char *msgID; // nullptr: NULL
    };
    const Row rows[] = { { "a", "u", 1, 100, "m" }, { "b", "u", 1, 101, "m" },     { "c", "u", 6, 200, "m" },
                         { "d", "u", 1, 300, "" },  { "e", "u", 1, 300, nullptr }, { "f", "w", 1, 400, "n" } };
    for (const Row &r : rows)
        ASSERT_TRUE(ZivraDBAdapter::insertMessageStatus(QString::fromUtf8(r.custom), QString::fromUtf8(r.user),
                                                        r.status, QStringLiteral("s"), r.sent,
                                                        r.msgID ? QString::fromUtf8(r.msgID) : QString()));
    auto customs = [](qint64 since) {
        QStringList out;
        for (const auto &s : owned(ZivraDBAdapter::getMessageStatusUnreadList(since))) {
            EXPECT_EQ(s->status, 1);
            out << s->messageCustomID;
        }
        return out;
    };
    EXPECT_EQ(customs(100), QStringList({ "b", "f" }));
    EXPECT_EQ(customs(99), QStringList({ "a", "b", "f" }));

    int rows1 = -1;
    EXPECT_TRUE(ZivraDBAdapter::setMsgIDExpired(QStringLiteral("m"), rows1));
    EXPECT_EQ(rows1, 2);
    ZivraIOMessageStatus s;
    ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("a"), QStringLiteral("u"), s));
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.statusMessage, QStringLiteral("message expired"));
    ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("c"), QStringLiteral("u"), s));
    EXPECT_EQ(s.status, 6);
    EXPECT_EQ(customs(0), QStringList({ "f" }));

    EXPECT_TRUE(ZivraDBAdapter::messageStatusclearZivraMsgID(QStringLiteral("n"), QStringLiteral("w"), rows1));
    EXPECT_EQ(rows1, 1);
    EXPECT_TRUE(customs(0).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT msgID FROM ZivraIO_MessageStatus WHERE message_custom_id = 'f'")),
              QVariant(QString()).toString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT msgID IS NOT NULL FROM ZivraIO_MessageStatus WHERE message_custom_id = "
                                    "'f'"))
                  .toInt(),
              1);
    EXPECT_TRUE(ZivraDBAdapter::messageStatusclearZivraMsgID(QStringLiteral("none"), QStringLiteral("w"), rows1));
    EXPECT_EQ(rows1, 0);
}

TEST_F(BotTablesTest, SettersAndBulkStatusChangesReportTheirRows)
{
    for (const char *user : { "u", "v" })
        for (const char *custom : { "c1", "c2" })
            ASSERT_TRUE(ZivraDBAdapter::insertMessageStatus(QString::fromUtf8(custom), QString::fromUtf8(user), 1,
                                                            QString(), 1, QStringLiteral("m-%1").arg(custom)));
    int rows = -1;
    EXPECT_TRUE(
        ZivraDBAdapter::setMsgStatusMeta(QStringLiteral("c1"), QStringLiteral("u"), QStringLiteral("{}"), rows));
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(
        ZivraDBAdapter::setMsgStatusReadDateTime(QStringLiteral("c1"), QStringLiteral("u"), 5000000000LL, rows));
    EXPECT_TRUE(
        ZivraDBAdapter::setMsgStatusSentDateTime(QStringLiteral("c1"), QStringLiteral("u"), 6000000000LL, rows));
    EXPECT_TRUE(ZivraDBAdapter::setMsgStatusZivraMsgID(QStringLiteral("c1"), QStringLiteral("u"),
                                                       QStringLiteral("m-new"), rows));
    ZivraIOMessageStatus s;
    ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("c1"), QStringLiteral("u"), s));
    EXPECT_EQ(s.meta, QStringLiteral("{}"));
    EXPECT_EQ(s.readDateTime, 5000000000LL);
    EXPECT_EQ(s.sentDateTime, 6000000000LL);
    EXPECT_EQ(s.msgID, QStringLiteral("m-new"));

    EXPECT_TRUE(ZivraDBAdapter::setMsgStatusMsgIDReadDateTime(QStringLiteral("m-c2"), QStringLiteral("v"), 77, rows));
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(ZivraDBAdapter::getMessageStatus(QStringLiteral("c2"), QStringLiteral("v"), s));
    EXPECT_EQ(s.status, 6);
    EXPECT_EQ(s.readDateTime, 77);

    // User-wide acknowledgement: the sent and read rows of v.
    EXPECT_TRUE(ZivraDBAdapter::updateMessageStatus(QStringLiteral("v"), 3, QStringLiteral("ok"), rows));
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(ZivraDBAdapter::updateMessageStatus(QStringLiteral("u"), 4, QStringLiteral("ign"), rows));
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(ZivraDBAdapter::updateMessageStatus(QStringLiteral("c1"), 3, 5, rows));
    EXPECT_EQ(rows, 1); // only v's row of c1 was acknowledged
    EXPECT_TRUE(ZivraDBAdapter::updateMessageStatus(QStringLiteral("c2"), 0, rows));
    EXPECT_EQ(rows, 2);
    QStringList states;
    for (const auto &r : owned(ZivraDBAdapter::getAllMessageStatus()))
        states << QStringLiteral("%1/%2=%3").arg(r->messageCustomID, r->user).arg(r->status);
    states.sort();
    EXPECT_EQ(states, QStringList({ "c1/u=4", "c1/v=5", "c2/u=0", "c2/v=0" }));

    EXPECT_TRUE(ZivraDBAdapter::deleteMessageStatus(QStringLiteral("c1")));
    EXPECT_FALSE(ZivraDBAdapter::deleteMessageStatus(QStringLiteral("c1")));
    EXPECT_EQ(owned(ZivraDBAdapter::getAllMessageStatus()).size(), 2);
}

TEST_F(BotTablesTest, StatusDumpNamesEachStatus)
{
    const std::pair<int, const char *> cases[] = { { 0, "PENDING" },      { 1, "SENT" },      { 2, "FAILED" },
                                                   { 3, "ACKNOWLEDGED" }, { 4, "IGNORED" },   { 5, "ABORTED" },
                                                   { 6, "READ" },         { 7, "DELIVERED" }, { 9, "UNKONWN" },
                                                   { -1, "UNKONWN" } };
    QStringList expected;
    for (const auto &[status, name] : cases) {
        const QString custom = QStringLiteral("C%1").arg(status);
        ASSERT_TRUE(ZivraDBAdapter::insertMessageStatus(custom, QStringLiteral("U"), status, QString(), 0,
                                                        QStringLiteral("M")));
        expected << QStringLiteral("Debug: MESSAGE STATUS INFO: MsgID: %1, User: U, Status: %2, StatusMsg: , "
                                   "ZivraMsgID: M")
                        .arg(custom, QLatin1String(name));
    }
    LogCapture log;
    ZivraDBAdapter::dumpMessageStatus();
    EXPECT_EQ(log.matching(QStringLiteral("MESSAGE STATUS INFO")), expected);
}

// ---- message-ID table ----

TEST_F(BotTablesTest, MessageIdEntriesAreUniqueNewestFirst)
{
    ASSERT_TRUE(ZivraDBAdapter::insertMessageIdEntry(QStringLiteral("m1"), QStringLiteral("s"), QStringLiteral("t"),
                                                     QStringLiteral("when1"), QStringLiteral("hello"), 0));
    ASSERT_TRUE(ZivraDBAdapter::insertMessageIdEntry(QStringLiteral("m2"), QStringLiteral("x"), QStringLiteral("t"),
                                                     QStringLiteral("when2"), QStringLiteral("hi"), 4));
    ASSERT_TRUE(ZivraDBAdapter::updateMessageIDEntry(QStringLiteral("m3"), QStringLiteral("s"), QStringLiteral("t3"),
                                                     QStringLiteral("when3"), QStringLiteral("new"), 1));
    {
        LogCapture log;
        EXPECT_FALSE(ZivraDBAdapter::insertMessageIdEntry(QStringLiteral("m1"), QStringLiteral("s"),
                                                          QStringLiteral("t"), QString(), QString(), 0));
        const QStringList failed = log.matching(QStringLiteral("insertMessageIdEntry: SQL error"));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed.first().startsWith(QStringLiteral("Debug: ")));
        EXPECT_TRUE(failed.first().contains(QStringLiteral("UNIQUE"))) << failed.first().toStdString();
    }
    EXPECT_TRUE(ZivraDBAdapter::updateMessageIDEntry(QStringLiteral("m1"), QStringLiteral("s2"), QStringLiteral("t2"),
                                                     QStringLiteral("later"), QStringLiteral("edited"), 9));
    ZivraIOMessageIDEntry e;
    ASSERT_TRUE(ZivraDBAdapter::getMessageIDEntry(QStringLiteral("m1"), e));
    EXPECT_EQ(e.messageID, QStringLiteral("m1"));
    EXPECT_EQ(e.sender, QStringLiteral("s2"));
    EXPECT_EQ(e.target, QStringLiteral("t2"));
    EXPECT_EQ(e.whenSent, QStringLiteral("later"));
    EXPECT_EQ(e.message, QStringLiteral("edited"));
    EXPECT_EQ(e.status, 9);

    QStringList order;
    for (const auto &entry : owned(ZivraDBAdapter::getAllMessageIDEntries()))
        order << entry->messageID;
    EXPECT_EQ(order, QStringList({ "m3", "m2", "m1" }));
    const auto mine = owned(ZivraDBAdapter::getUsersMessageIDEntries(QStringLiteral("s")));
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0]->messageID, QStringLiteral("m3"));
    EXPECT_EQ(mine[0]->sender, QStringLiteral("s"));
    EXPECT_EQ(mine[0]->target, QStringLiteral("t3"));

    LogCapture log;
    EXPECT_TRUE(ZivraDBAdapter::setMessageIDStatus(QStringLiteral("m2"), 7));
    EXPECT_FALSE(ZivraDBAdapter::setMessageIDStatus(QStringLiteral("none"), 7));
    EXPECT_EQ(log.matching(QStringLiteral("setMessageIDStatus: messageID: \"m2\" , status=: 7")).size(), 1);
    ZivraDBAdapter::dumpMessageIDTable();
    EXPECT_EQ(log.matching(QStringLiteral("MESSAGE ID INFO")).value(1),
              QStringLiteral("Debug: MESSAGE ID INFO: MessageID: m2, Sender: x, Target: t, Message: hi, Status: 7"));
    EXPECT_TRUE(ZivraDBAdapter::deleteMessageIDEntry(QStringLiteral("m2")));
    EXPECT_FALSE(ZivraDBAdapter::deleteMessageIDEntry(QStringLiteral("m2")));
    EXPECT_FALSE(ZivraDBAdapter::getMessageIDEntry(QStringLiteral("m2"), e));
    EXPECT_EQ(e.messageID, QStringLiteral("m1"));
}

// ---- without the bot API ----

TEST_F(BotTablesTest, WithoutTheBotApiThereAreNoTablesAndEveryOperationIsNeutral)
{
    open(false);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'ZivraIO_%'")).toInt(), 0);

    int rows = -7;
    ZivraIOMessageQueue entry;
    entry.id = 1;
    ZivraIOMessageStatus status;
    ZivraIOMessageIDEntry idEntry;
    QString network = QStringLiteral("N");
    struct Case
    {
        const char *log; // the operation's failure line, nullptr when it logs nothing
        std::function<bool()> neutral;
    };
    const Case cases[] = {
        { "insertMessage: SQL error", [] { return ZivraDBAdapter::insertMessage(1, "{}", 0, 0) == -1; } },
        { "insertMessage: SQL error", [&] { return !ZivraDBAdapter::updateMessage(&entry); } },
        { "getMessage: Could not retrieve", [&] { return !ZivraDBAdapter::getMessage(1, &entry); } },
        { "getMessageIDs: Could not retrieve message", [] { return ZivraDBAdapter::getMessageIDs().isEmpty(); } },
        { "messageHasAttachments: Could not retrieve", [] { return !ZivraDBAdapter::messageHasAttachments(1); } },
        { "deleteMessage: Could not delete", [] { return !ZivraDBAdapter::deleteMessage(1, false); } },
        { "deleteMessageQueueTable: Could not delete all", [] { return !ZivraDBAdapter::deleteMessageQueueTable(); } },
        { nullptr, [] { return ZivraDBAdapter::getClientsOutMessagesCount() == 0; } },
        { "insertMsgAttachment: SQL error", [] { return !ZivraDBAdapter::insertMsgAttachment(1, "f", "r"); } },
        { "insertNetworkRoom: SQL error", [] { return !ZivraDBAdapter::insertNetworkRoom("N", "", "S"); } },
        { "getNetworkRooms: Could not", [] { return ZivraDBAdapter::getNetworkRooms("N").isEmpty(); } },
        { "getAllNetworkRooms: Could not", [] { return ZivraDBAdapter::getAllNetworkRooms().isEmpty(); } },
        { "getNetworkRoom: Could not", [] { return ZivraDBAdapter::getNetworkRoom("N").isNull(); } },
        { "getSecurityGroupRooms: Could not",
          [] { return ZivraDBAdapter::getSecurityGroupRooms("N", "G").isEmpty(); } },
        { "getNetworkRoomsUsingVGroupID: Could not",
          [&] { return ZivraDBAdapter::getNetworkRoomsUsingVGroupID("S", network).isEmpty() && network == "N"; } },
        { "deleteNetworkRoomUsingVGroupID: Could not",
          [] { return !ZivraDBAdapter::deleteNetworkRoomUsingVGroupID("S"); } },
        { "Critical: ZivraIO Network Room delete, Error = ",
          [] { return !ZivraDBAdapter::deleteZivraIONetworkRoom("S"); } },
        { "insertMessageStatus: SQL error", [] { return !ZivraDBAdapter::insertMessageStatus("c", "u", 0, ""); } },
        { "insertMessageStatus (with msgID): SQL error",
          [] { return !ZivraDBAdapter::insertMessageStatus("c", "u", 0, "", 1, "m"); } },
        { "getMessageStatus: Could not", [&] { return !ZivraDBAdapter::getMessageStatus("c", "u", status); } },
        { "getMessageStatusList: query.prepare failed!",
          [] { return ZivraDBAdapter::getMessageStatusList("c").isEmpty(); } },
        { "getMessageStatusUnreadList: Could not retrieve list",
          [] { return ZivraDBAdapter::getMessageStatusUnreadList(0).isEmpty(); } },
        { "getAllMessageStatus: Could not", [] { return ZivraDBAdapter::getAllMessageStatus().isEmpty(); } },
        { "deleteMessageStatus: Could not delete", [] { return !ZivraDBAdapter::deleteMessageStatus("c"); } },
        { "setMsgStatusMeta: SQL error",
          [&] { return !ZivraDBAdapter::setMsgStatusMeta("c", "u", "m", rows) && rows == -7; } },
        { "setMsgIDExpired: SQL error", [&] { return !ZivraDBAdapter::setMsgIDExpired("m", rows) && rows == -7; } },
        { "messageStatusclearZivraMsgID: SQL error",
          [&] { return ZivraDBAdapter::messageStatusclearZivraMsgID("m", "u", rows) && rows == -7; } },
        { "updateMessageStatus: SQL error",
          [&] { return ZivraDBAdapter::updateMessageStatus("u", 3, "", rows) && rows == -7; } },
        { "insertMessageStatus (with msgID): SQL error",
          [&] { return !ZivraDBAdapter::updateMessageStatus2Sent("c", "u", "m", rows); } },
        { "insertMessageIdEntry: SQL error",
          [] { return !ZivraDBAdapter::insertMessageIdEntry("m", "s", "t", "w", "x", 0); } },
        { "getMessageIDEntry: Could not", [&] { return !ZivraDBAdapter::getMessageIDEntry("m", idEntry); } },
        { "setMessageIDStatus: SQL error", [] { return !ZivraDBAdapter::setMessageIDStatus("m", 1); } },
        { "deleteMessageIDEntry: Could not delete", [] { return !ZivraDBAdapter::deleteMessageIDEntry("m"); } },
        { "getAllMessageIDEntries: Could not", [] { return ZivraDBAdapter::getAllMessageIDEntries().isEmpty(); } },
        { "getUsersMessageIDEntries: Could not",
          [] { return ZivraDBAdapter::getUsersMessageIDEntries("s").isEmpty(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log ? c.log : "getClientsOutMessagesCount");
        LogCapture log;
        EXPECT_TRUE(c.neutral());
        if (c.log) {
            const QStringList lines = log.matching(QString::fromUtf8(c.log));
            ASSERT_FALSE(lines.isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.last().contains(QStringLiteral("no such table"))
                        || lines.last().contains(QStringLiteral("getMessage: Could not retrieve")))
                << lines.last().toStdString();
        } else {
            EXPECT_TRUE(log.lines().isEmpty());
        }
        // Only the conversation deletion's form reports at critical level.
        EXPECT_EQ(log.matching(QStringLiteral("Critical: ")).size(),
                  QString::fromUtf8(c.log ? c.log : "").startsWith("Critical") ? 1 : 0);
    }
    LogCapture log;
    ZivraDBAdapter::dumpNetworkRooms();
    ZivraDBAdapter::dumpMessageStatus();
    ZivraDBAdapter::dumpMessageIDTable();
    EXPECT_TRUE(log.matching(QStringLiteral(" INFO:")).isEmpty());
}

} // namespace
