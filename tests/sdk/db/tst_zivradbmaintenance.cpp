#include "db/zivradbadapter.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "runtime/zivraruntime.h"
#include "support/logcapture.h"
#include "support/messagefixture.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

using ZivraCore::ZivraRuntime;
using ZivraTest::LogCapture;
using ZivraTest::MessageFixture;

namespace {

QByteArray bytesOf(const MessageBody &body)
{
    const std::string bytes = body.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray fileBody(const char *name)
{
    MessageBody body;
    auto *meta = body.mutable_file()->mutable_filemetadata();
    meta->set_guid("guid");
    if (name)
        meta->set_name(name);
    return bytesOf(body);
}

// The shared message history, created with or without the bot tables.
class MaintenanceTest : public ::testing::Test
{
protected:
    void SetUp() override { open(false); }

    void TearDown() override
    {
        m_fixture.reset();
        ZivraRuntime::m_runtimeSettingMask = m_savedMask;
    }

    void open(bool botTables)
    {
        m_fixture.reset();
        ZivraRuntime::m_runtimeSettingMask = botTables ? ZivraRuntime::RUNTIME_BOT_API_CLIENT : 0;
        m_fixture = std::make_unique<MessageFixture>();
        ASSERT_TRUE(m_fixture->isValid()) << m_fixture->error().toStdString();
    }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(m_fixture->db());
        ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    QVariant value(const QString &sql)
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(m_fixture->db());
        if (!query.exec(sql) || !query.next())
            return QStringLiteral("<no row>");
        return query.value(0);
    }

    int count(const QString &table) { return value("SELECT COUNT(*) FROM " + table).toInt(); }

    // Members, a room master, a sync event, devices, an error naming a user
    // and a conversation whose last user is set: rows that refer to users,
    // devices, conversations and messages without a delete action or with a
    // cascading one.
    void addReferringRows()
    {
        exec("INSERT INTO Zivra_ConvoUser (user, convo, account) VALUES (1, 1, 1), (2, 1, 1), (2, 2, 1)");
        exec("INSERT INTO Zivra_RoomMaster (master, room, account) VALUES (1, 1, 1)");
        exec("INSERT INTO Zivra_SyncMsgEvents (convoID, msgID) VALUES (1, 'sync-1')");
        exec("INSERT INTO Zivra_App (_id, appIDHash, user) VALUES (1, 'a1', ?), (2, 'a2', ?)",
             { MessageFixture::selfUserID(), MessageFixture::peerUserID() });
        exec("UPDATE Zivra_Message SET appSender = 2, userSender = 2 WHERE _id = 3");
        exec("UPDATE Zivra_Convo SET lastUser = 2");
        exec("INSERT INTO Zivra_Error (msgRef, userRef, code) VALUES (1, ?, 5)", { MessageFixture::peerUserID() });
        exec("INSERT INTO Zivra_UserAccount (user, account) VALUES (1, 1), (2, 1)");
    }

    std::unique_ptr<MessageFixture> m_fixture;
    quint64 m_savedMask = ZivraRuntime::m_runtimeSettingMask;
};

const QStringList kClearedTables = { "Zivra_Convo",   "Zivra_ConvoUser", "Zivra_RoomMaster", "Zivra_SyncMsgEvents",
                                     "Zivra_Message", "Zivra_App",       "Zivra_User" };

TEST_F(MaintenanceTest, ClearEmptiesUsersAndMessagesWithForeignKeysEnforced)
{
    addReferringRows();
    ASSERT_EQ(value("PRAGMA foreign_keys").toInt(), 1);
    for (const QString &table : kClearedTables)
        ASSERT_GT(count(table), 0) << table.toStdString();

    LogCapture log;
    ZivraDBAdapter::clearUserAndMsgData();

    for (const QString &table : kClearedTables)
        EXPECT_EQ(count(table), 0) << table.toStdString();
    // Cascading rows go with what they refer to; the account stays.
    EXPECT_EQ(count("Zivra_Message_Translation"), 0);
    EXPECT_EQ(count("Zivra_Error"), 0);
    EXPECT_EQ(count("Zivra_UserAccount"), 0);
    EXPECT_EQ(count("Zivra_Account"), 1);
    EXPECT_TRUE(log.matching("Critical:").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(MaintenanceTest, ClearGoesOnAfterARefusedStatement)
{
    addReferringRows();
    exec("CREATE TRIGGER keep_convos BEFORE DELETE ON Zivra_Convo BEGIN SELECT RAISE(ABORT, 'kept'); END");

    LogCapture log;
    ZivraDBAdapter::clearUserAndMsgData();

    EXPECT_EQ(count("Zivra_Convo"), 2);
    for (const char *table :
         { "Zivra_Message", "Zivra_ConvoUser", "Zivra_RoomMaster", "Zivra_SyncMsgEvents", "Zivra_App" })
        EXPECT_EQ(count(table), 0) << table;
    // The kept conversations still name a last user, so the user delete is
    // refused as a whole.
    EXPECT_EQ(count("Zivra_User"), 2);
    EXPECT_EQ(log.matching("Critical: DATABASE QUERY: failed query").size(), 2) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.matching("kept").size(), 1);
}

TEST_F(MaintenanceTest, ExportStoresCleanedNamesOfFileMessagesOnly)
{
    const QString rlo = QString(QChar(0x202E));
    MessageBody text;
    text.mutable_text();
    struct Case
    {
        int id;
        const char *type;
        QByteArray body;
        QVariant expected; // msgFileName afterwards
    };
    const QByteArray unparsable("\xff\xff\xff", 3);
    const Case cases[] = {
        { 9, "6000", fileBody("report.pdf"), "report.pdf" },
        { 1, "6000", fileBody(("photo" + rlo + "gpj.exe").toUtf8().constData()), "photogpj.exe" },
        { 2, "6000", fileBody((rlo + rlo).toUtf8().constData()), "" },
        { 3, "6000", fileBody(nullptr), "old" },
        { 4, "6000", unparsable, "old" },
        { 5, "6000", bytesOf(text), "old" },
        { 6, "1000", fileBody("not-a-file-message.txt"), "old" },
    };
    for (const Case &c : cases)
        exec("UPDATE Zivra_Message SET type = ?, bodyData = ?, msgFileName = 'old' WHERE _id = ?",
             { QString::fromLatin1(c.type), c.body, c.id });

    LogCapture log;
    ZivraDBAdapter::exportFileNamesFromStoredMsgData();

    for (const Case &c : cases)
        EXPECT_EQ(value(QStringLiteral("SELECT msgFileName FROM Zivra_Message WHERE _id = %1").arg(c.id)), c.expected)
            << "message " << c.id;
    // The bad body is named in the log; the clean-up of each override too.
    EXPECT_EQ(log.matching("stored body of message 4 does not parse").size(), 1);
    EXPECT_EQ(log.matching("FILTERING ILLEGAL CHARACTER: RLO (U+202E)").size(), 3);
}

TEST_F(MaintenanceTest, ExportWithoutFileMessagesWritesAndLogsNothing)
{
    exec("UPDATE Zivra_Message SET type = '1000' WHERE type = '6000'");
    exec("UPDATE Zivra_Message SET bodyData = ?, msgFileName = 'old' WHERE _id = 1", { fileBody("a.txt") });

    LogCapture log;
    ZivraDBAdapter::exportFileNamesFromStoredMsgData();

    EXPECT_EQ(value("SELECT msgFileName FROM Zivra_Message WHERE _id = 1").toString(), "old");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Zivra_Message WHERE msgFileName IS NOT NULL").toInt(), 1);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

const QStringList kMainCounts = {
    "Count for Zivra_Account is 1",    "Count for Zivra_Convo is 2",         "Count for Zivra_Message is 12",
    "Count for Zivra_App is 0",        "Count for Zivra_User is 2",          "Count for Zivra_ConvoUser is 0",
    "Count for Zivra_RoomMaster is 0", "Count for Zivra_SyncMsgEvents is 0", "Count for Zivra_KeyPair is 0",
};

TEST_F(MaintenanceTest, TableCountsOfAClientWithoutTheBotApi)
{
    exec("INSERT INTO Zivra_Error (msgRef, code) VALUES (1, 5), (2, 5)");
    LogCapture log;
    const QString dump = ZivraDBAdapter::dumpTableCounts();

    EXPECT_EQ(dump, (kMainCounts + QStringList { "Count for Zivra_Error is 2" }).join('\n'));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 11) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "Debug: DATABASE: Dump DB Table Counts:");
    EXPECT_EQ(lines.at(3), "Debug: DATABASE: Count for  \"Zivra_Message\"  is  12");
}

TEST_F(MaintenanceTest, TableCountsOfABotClientNameAllSixteenTables)
{
    open(true);
    exec("INSERT INTO ZivraIO_KeyValues (kvkey, kvvalue) VALUES ('k1', 'v1'), ('k2', 'v2')");
    const QString dump = ZivraDBAdapter::dumpTableCounts();

    const QStringList expected = kMainCounts + QStringList { "Count for ZivraIO_KeyValues is 2",
                                                             "Count for ZivraIO_MessageQueue is 0",
                                                             "Count for ZivraIO_Adapter is 0",
                                                             "Count for ZivraIO_NetworkRooms is 0",
                                                             "Count for ZivraIO_MessageStatus is 0",
                                                             "Count for ZivraIO_MessageIDTable is 0",
                                                             "Count for Zivra_Error is 0" };
    EXPECT_EQ(dump, expected.join('\n'));
}

TEST_F(MaintenanceTest, TableCountsLeaveOutTablesThatCannotBeRead)
{
    // A bot client whose database lacks the bot tables.
    ZivraRuntime::m_runtimeSettingMask = ZivraRuntime::RUNTIME_BOT_API_CLIENT;
    LogCapture log;
    const QString dump = ZivraDBAdapter::dumpTableCounts();

    EXPECT_EQ(dump, (kMainCounts + QStringList { "Count for Zivra_Error is 0" }).join('\n'));
    const QStringList errors = log.matching("DATABASE: Error get count for");
    ASSERT_EQ(errors.size(), 6);
    EXPECT_TRUE(errors.first().startsWith("Critical:"));
    EXPECT_TRUE(errors.first().contains("\"ZivraIO_KeyValues\"")) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains("no such table")) << errors.first().toStdString();
}

TEST_F(MaintenanceTest, TableCountsOfAClosedDatabaseAreEmptyAndSilent)
{
    m_fixture.reset(); // closes every connection
    LogCapture log;
    EXPECT_EQ(ZivraDBAdapter::dumpTableCounts(), QString());
    EXPECT_TRUE(log.matching("DATABASE:").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(MaintenanceTest, MessageCountIsLoggedUnderItsLabel)
{
    LogCapture log;
    ZivraDBAdapter::dumpMessageCountQuery("SELECT COUNT(*) FROM Zivra_Message WHERE convo = 2", "peer");
    EXPECT_EQ(log.lines(), QStringList { "Debug: DATABASE: Message Table,  \"peer\"  message count =  2" });

    log.clear();
    ZivraDBAdapter::dumpMessageCountQuery("SELECT COUNT(*) FROM Zivra_NoSuchTable", "none");
    EXPECT_TRUE(log.matching("message count").isEmpty());
}

// The reset's own lines, in order.
QStringList resetLines(const LogCapture &log)
{
    QStringList lines = log.matching("doResetOnMessages:");
    for (QString &line : lines)
        line = line.section("doResetOnMessages: ", 1);
    return lines;
}

TEST_F(MaintenanceTest, ResetWithoutASessionChangesNothing)
{
    LogCapture log;
    ZivraDBAdapter::doResetOnMessages(77, nullptr);

    EXPECT_EQ(resetLines(log),
              (QStringList { "Start setup of Reset All Messages, SeqNum= 77", "active session is not set!",
                             "Finish setup of Reset All Messages!" }));
    EXPECT_EQ(count("Zivra_Message"), 12);
    EXPECT_EQ(value("SELECT lastMsgId FROM Zivra_Account").toLongLong(), 0);
}

TEST_F(MaintenanceTest, ResetSetsTheSequenceNumberAndDeletesEveryMessage)
{
    struct Case
    {
        bool botClient;
        int queueLeft;
    };
    for (const Case c : { Case { false, 1 }, Case { true, 0 } }) {
        SCOPED_TRACE(c.botClient ? "bot client" : "desktop client");
        open(true);
        ZivraRuntime::m_runtimeSettingMask = c.botClient ? ZivraRuntime::RUNTIME_BOT_API_CLIENT : 0;
        exec("UPDATE Zivra_Account SET lastMsgId = 900");
        exec("INSERT INTO ZivraIO_MessageQueue (id, timestamp, type, json, has_attachment) VALUES (1, 5, 1, '{}', 0)");
        ZivraCore::ZivraSession session(QStringLiteral("reset-user"));
        auto *account = new ZivraCore::ZivraAccount;
        account->setId(1);
        session.setAccount(account);

        LogCapture log;
        // Lower than the stored number: only the forced form takes it.
        ZivraDBAdapter::doResetOnMessages(40, &session);

        EXPECT_EQ(value("SELECT lastMsgId FROM Zivra_Account").toLongLong(), 40);
        EXPECT_EQ(count("Zivra_Message"), 0);
        EXPECT_EQ(count("ZivraIO_MessageQueue"), c.queueLeft);
        EXPECT_EQ(
            resetLines(log),
            (QStringList { "Start setup of Reset All Messages, SeqNum= 40", "Finish setup of Reset All Messages!" }));
    }
}

TEST(AccountSequenceNumber, GuardsUnlessForced)
{
    struct Step
    {
        long long msn;
        bool force;
        bool result;
    };
    // Each step runs on the state the steps before it left.
    const Step steps[] = {
        { 0, false, false },        { 10, false, true },         { 10, false, true }, { 9, false, false },
        { -1, false, false },       { 9, true, true },           { 0, true, true },   { 5, false, true },
        { 200000005, false, true }, { 200000004, false, false },
    };
    ZivraCore::ZivraAccount account; // not row 1: nothing is written
    for (const Step &s : steps)
        EXPECT_EQ(account.setLastServerMSN(s.msn, s.force), s.result) << s.msn << (s.force ? " forced" : "");
}

} // namespace
