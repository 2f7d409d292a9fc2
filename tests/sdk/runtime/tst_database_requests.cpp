// The local requests that the database service runs: database load,
// device backup and send-confirmation gap failure.

#include "tst_database_support.h"

#include "environment/zivradatabasebackupstats.h"
#include "keys/zivradeviceauth.h"
#include "libs/ZivraProto/messages/DeviceBackup.pb.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivraoutbox.h"
#include "runtime/zivradatabasebackupcontext.h"
#include "runtime/zivradatabasegapfailcontext.h"
#include "runtime/zivradatabaseloadcontext.h"
#include "util/zivraapicode.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

using namespace ZivraServiceTest;
using ZivraCore::ZivraConvo;
using ZivraCore::ZivraMessage;
using ZivraCore::ZivraOutbox;

namespace {

class DatabaseRequestTest : public DatabaseServiceFixture
{
protected:
    // Submits through the service and waits until the worker has run it.
    template<class Context>
    int run(Context *context)
    {
        int completions = 0;
        QObject::connect(
            context, &Context::signalRequestCompleted, context, [&completions] { ++completions; },
            Qt::DirectConnection);
        EXPECT_TRUE(m_service->makeRequest(context, false));
        drain(m_service->worker());
        return completions;
    }
};

} // namespace

// Database load.

struct LoadCase
{
    const char *name;
    bool onDemand;
    const char *convoLine;
};

class DatabaseLoadTest : public DatabaseRequestTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(DatabaseLoadTest, OrdinarySignInLoadsUsersThenConversations)
{
    login();
    ZivraDatabaseLoadContext context(&m_session, nullptr, nullptr, GetParam().onDemand, false, 0);
    EXPECT_TRUE(context.m_taskExecution);
    EXPECT_EQ(context.m_requestType, ZivraRequestContext::ReqDatabaseLoad);
    EXPECT_EQ(context.makeRequest(), nullptr);

    EXPECT_EQ(run(&context), 1);
    EXPECT_TRUE(context.succeeded());

    const QStringList lines = m_log.lines();
    EXPECT_TRUE(m_log.matching(QStringLiteral("expired messages.")).isEmpty());
    const qsizetype users = lines.indexOf(QRegularExpression(QStringLiteral(
        "^Info: DATABASE LOAD: loaded 0 contacts \\(users and apps\\), elapsed = \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")));
    const qsizetype loading =
        lines.indexOf(QStringLiteral("Info: DATABASE LOAD: ") + QString::fromLatin1(GetParam().convoLine));
    const qsizetype convos = lines.indexOf(QRegularExpression(QStringLiteral(
        "^Info: DATABASE LOAD: loaded 0 convos containing 0 messages, elapsed = \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")));
    const qsizetype bench = lines.indexOf(QRegularExpression(QStringLiteral(
        "^Info: DATABASE LOAD: Benchmark Load Time \\(Database\\), Elapsed Time = \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")));
    ASSERT_GE(users, 0);
    EXPECT_LT(users, loading);
    EXPECT_LT(loading, convos);
    EXPECT_LT(convos, bench);
}

INSTANTIATE_TEST_SUITE_P(Caching, DatabaseLoadTest,
                         ::testing::Values(LoadCase { "OnDemand", true,
                                                      "loading convos. (ON-DEMAND MESSAGE CACHING ENABLED)" },
                                           LoadCase { "AllCached", false, "loading convos. (ALL MESSAGES CACHED)" }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DatabaseRequestTest, LoadWithoutAClockKeepsMessagesWithADestructTime)
{
    exec(QStringLiteral("INSERT INTO Zivra_Message (msgID, type, state, destructTime) VALUES ('x', 1000, 1, 5)"));
    ZivraDatabaseLoadContext context(&m_session, nullptr, nullptr, true, false, 0);
    // Run directly on this thread, as the sign-in does with on-demand caching.
    EXPECT_TRUE(context.processTaskExecution());
    EXPECT_TRUE(m_log.matching(QStringLiteral("expired messages.")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Zivra_Message")), 1);
}

TEST_F(DatabaseRequestTest, FailedRestoreCompletesWithTheStatisticsError)
{
    login();
    DeviceBackup backup; // no contactBackup: restored from an empty one
    ZivraDatabaseBackupStats stats;
    ZivraDatabaseLoadContext context(&m_session, &backup, &stats, false, false, 0);

    EXPECT_EQ(run(&context), 1);
    EXPECT_EQ(context.m_status, -1);
    EXPECT_FALSE(stats.errorText.isEmpty());
    EXPECT_EQ(context.m_errorText, stats.errorText);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE LOAD: loading contacts (users and apps) from syned backup."), 1);
    EXPECT_EQ(countLine(m_log, "Critical", QStringLiteral("DATABASE LOAD: ") + stats.errorText), 1);
    // Neither the summary nor the benchmark of a completed load.
    EXPECT_TRUE(m_log.matching(QStringLiteral("DEVICE RESTORE")).isEmpty());
    EXPECT_TRUE(m_log.matching(QStringLiteral("Benchmark Load Time")).isEmpty());
}

TEST_F(DatabaseRequestTest, AbortedLoadStillCompletes)
{
    ZivraDatabaseLoadContext context(&m_session, nullptr, nullptr, false, false, 0);
    int completions = 0;
    QObject::connect(&context, &ZivraDatabaseLoadContext::signalRequestCompleted, &context,
                     [&completions](ZivraDatabaseLoadContext *c) { completions += c->m_apiCode == -100 ? 1 : 0; });
    EXPECT_FALSE(m_service->makeRequest(&context, false));
    EXPECT_EQ(completions, 1);
}

// Device backup.

TEST_F(DatabaseRequestTest, BackupSetsItsKindAndCompletesOnFailure)
{
    login();
    // A key agreement that has already failed: the backup can never be
    // encrypted, whichever stage before that fails or succeeds.
    ZivraDeviceAuth auth;
    auth.setStatus(ZivraDeviceAuth::StatusNoPeerKey);
    ZivraDatabaseBackupContext context(&m_session, true, auth, 0);
    EXPECT_EQ(context.m_stats.context, ZivraDatabaseBackupStats::ContextDeviceBackup);
    EXPECT_EQ(context.m_requestType, ZivraRequestContext::ReqDatabaseBackup);
    EXPECT_TRUE(context.m_includeMessages);
    EXPECT_FALSE(context.m_backupTimer.isValid());

    EXPECT_EQ(run(&context), 1);
    EXPECT_TRUE(context.m_backupTimer.isValid());
    EXPECT_TRUE(context.m_stats.startTime.isValid());
    EXPECT_EQ(context.m_status, -1);
    ASSERT_FALSE(context.m_errorText.isEmpty());
    EXPECT_FALSE(context.m_deviceMessage.has_messagebackup());
    // One critical line names the failure, with or without the error prefix.
    const QStringList lines = m_log.lines();
    const auto named = std::count_if(lines.begin(), lines.end(), [&context](const QString &line) {
        return line == QStringLiteral("Critical: DATABASE BACKUP: ") + context.m_errorText
            || line == QStringLiteral("Critical: DATABASE BACKUP: Error - ") + context.m_errorText;
    });
    EXPECT_EQ(named, 1);
}

// Send-confirmation gap failure.

class GapFailTest : public DatabaseRequestTest
{
protected:
    void TearDown() override
    {
        for (ZivraMessage *m : m_messages)
            delete m;
        m_messages.clear();
        for (ZivraConvo *c : m_convos)
            delete c;
        m_convos.clear();
        DatabaseRequestTest::TearDown();
    }

    ZivraConvo *addConvo(const QString &vGroupID)
    {
        auto *convo = new ZivraConvo(&m_session, vGroupID);
        convo->addToConvoList(false);
        m_convos.append(convo);
        return convo;
    }
    ZivraOutbox *addOutbox(ZivraConvo *convo, qint64 clientMSN, ZivraMsgType type)
    {
        auto *message = new ZivraOutbox(&m_session, convo);
        message->setMsgID(QStringLiteral("m%1").arg(clientMSN));
        message->setvGroupID(convo->vGroupID());
        message->setClientMSN(clientMSN);
        message->setMsgType(type);
        message->setTransferState(ZivraMessage::StateSent);
        convo->addMessage(message, false);
        m_messages.append(message);
        return message;
    }
    static void addRow(const QString &vGroupID, qint64 clientMSN, int msgClass = 2)
    {
        exec(QStringLiteral("INSERT INTO Zivra_Message (msgID, vGroupID, clientMSN, class, state, type) "
                            "VALUES (?, ?, ?, ?, 1, 1000)"),
             { QStringLiteral("m%1").arg(clientMSN), vGroupID, clientMSN, msgClass });
    }

    QList<ZivraConvo *> m_convos;
    QList<ZivraMessage *> m_messages;
};

TEST_F(GapFailTest, FailsTheOutboxMessagesOfTheRange)
{
    const QString failure = ZivraAPICode(2002).toString();
    ASSERT_EQ(failure, QStringLiteral("Message delivery failure, check your network connection."));

    ZivraConvo *room = addConvo(QStringLiteral("Rroom"));
    ZivraConvo *group = addConvo(QStringLiteral("Sgroup"));
    ZivraConvo *created = addConvo(QStringLiteral("Rcreated"));
    ZivraOutbox *inRoom = addOutbox(room, 10, MsgType_Text);
    ZivraOutbox *inGroup = addOutbox(group, 11, MsgType_Text);
    ZivraOutbox *creation = addOutbox(created, 12, MsgType_Ctrl_CreateRoom);
    ZivraOutbox *outside = addOutbox(room, 30, MsgType_Text);
    for (ZivraOutbox *m : { inRoom, inGroup }) {
        m->addGeneralUploadError(QStringLiteral("old 1"), QString());
        m->addGeneralUploadError(QStringLiteral("old 2"), QString());
    }
    addRow(QStringLiteral("Rroom"), 10);
    addRow(QStringLiteral("Sgroup"), 11);
    addRow(QStringLiteral("Rcreated"), 12);
    addRow(QStringLiteral("Rnotloaded"), 13);
    addRow(QString(), 14);
    addRow(QStringLiteral("Rroom"), 15, 1); // not an outbox row
    addRow(QStringLiteral("Rroom"), 30); // outside the range

    login();
    ZivraDatabaseGapFailContext context(nullptr, 10, 20);
    EXPECT_EQ(context.m_requestType, ZivraRequestContext::ReqDatabaseSwitchboardGapFail);
    EXPECT_EQ(run(&context), 1);

    for (ZivraOutbox *m : { inRoom, inGroup })
        EXPECT_EQ(m->transferState(), ZivraMessage::StateSentError);
    EXPECT_EQ(outside->transferState(), ZivraMessage::StateSent);

    // Not a group ("S"/"G"): every old upload error goes.
    ASSERT_EQ(inRoom->uploadErrors().size(), 1);
    EXPECT_EQ(inRoom->uploadErrors().last().text, QStringLiteral("Send confirmation not received from server."));
    EXPECT_EQ(inRoom->uploadErrors().last().detail, failure);
    // A group: only the first general one goes.
    ASSERT_EQ(inGroup->uploadErrors().size(), 2);
    EXPECT_EQ(inGroup->uploadErrors().first().text, QStringLiteral("old 2"));
    EXPECT_EQ(inGroup->uploadErrors().last().text, QStringLiteral("Send confirmation not received from server."));

    // The room whose creation never got confirmed is deleted with it.
    EXPECT_TRUE(created->isDeleted());
    EXPECT_TRUE(creation->isDeleted());
    EXPECT_TRUE(ZivraConvo::getConvoWithvGroupID(QStringLiteral("Rcreated")).isNull());

    EXPECT_EQ(countLine(m_log, "Critical",
                        "SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail job for outbox "
                        "messages., beginGapMSN = 10"),
              1);
    EXPECT_EQ(countLine(m_log, "Critical",
                        "SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail job for outbox "
                        "requests., endGapMSN = 20"),
              1);
    const QStringList forced = m_log.matching(QStringLiteral("Forced failure from gap detection"));
    ASSERT_EQ(forced.size(), 3);
    EXPECT_TRUE(forced.first().startsWith(QStringLiteral(
        "Critical: SWITCHBOARD SEND CONFIRMATION (outbox lookup): Forced failure from gap detection, confirmation "
        "not received for clientMSN = 10, MsgType_SendConfirmation (")));
    EXPECT_TRUE(forced.first().endsWith(QStringLiteral("), client error = ") + failure));
}

TEST_F(GapFailTest, RowsOfConversationsNotLoadedFailNothing)
{
    ZivraConvo *room = addConvo(QStringLiteral("Rroom"));
    ZivraOutbox *message = addOutbox(room, 5, MsgType_Text);
    addRow(QStringLiteral("Rgone"), 5);

    login();
    ZivraDatabaseGapFailContext context(nullptr, 1, 9);
    EXPECT_EQ(run(&context), 1);
    EXPECT_EQ(message->transferState(), ZivraMessage::StateSent);
    EXPECT_TRUE(m_log.matching(QStringLiteral("Forced failure")).isEmpty());
    EXPECT_EQ(m_log.matching(QStringLiteral("GAP DETECTED (start)")).size(), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("GAP DETECTED (end)")).size(), 1);
}

TEST_F(GapFailTest, ARangeThatCannotBeBuiltStillCompletes)
{
    login();
    // The last number before the first: no query is built.
    ZivraDatabaseGapFailContext context(nullptr, 10, 9);
    int completions = 0;
    QObject::connect(
        &context, &ZivraDatabaseGapFailContext::signalRequestCompleted, &context, [&completions] { ++completions; },
        Qt::DirectConnection);
    bool result = true;
    QMetaObject::invokeMethod(
        m_service->worker(), [&] { result = context.processTaskExecution(); }, Qt::BlockingQueuedConnection);
    EXPECT_FALSE(result);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(m_log.matching(QStringLiteral("GAP DETECTED")).isEmpty());
}

TEST_F(GapFailTest, AQueryThatFailsToRunFailsNothing)
{
    ZivraConvo *room = addConvo(QStringLiteral("Rroom"));
    ZivraOutbox *message = addOutbox(room, 5, MsgType_Text);
    login();
    exec(QStringLiteral("DROP TABLE Zivra_Error"));
    exec(QStringLiteral("DROP TABLE Zivra_Message"));
    ZivraDatabaseGapFailContext context(nullptr, 1, 9);
    EXPECT_EQ(run(&context), 1);
    EXPECT_EQ(message->transferState(), ZivraMessage::StateSent);
    EXPECT_TRUE(m_log.matching(QStringLiteral("Forced failure")).isEmpty());
    EXPECT_EQ(m_log.matching(QStringLiteral("GAP DETECTED (start)")).size(), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("GAP DETECTED (end)")).size(), 1);
}
