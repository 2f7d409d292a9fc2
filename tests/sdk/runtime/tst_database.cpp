// The database service and its worker thread.

#include "tst_database_support.h"

#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivrainbox.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivradatabasegapfailcontext.h"

#include <QPointer>

using namespace ZivraServiceTest;
using ZivraCore::ZivraSession;

namespace {

const QString kLoggedOutText = QStringLiteral("Request could not be completed, database service is logged out.");

class DatabaseServiceTest : public DatabaseServiceFixture
{
};

} // namespace

TEST_F(DatabaseServiceTest, StartsLogsInAndOutAndStopsWithNoThreadLeft)
{
    EXPECT_EQ(m_service->state(), ServiceStarted);
    EXPECT_EQ(m_service->objectName(), QStringLiteral("ZivraDatabaseService"));
    ASSERT_NE(m_service->worker(), nullptr);
    EXPECT_EQ(m_service->worker()->thread()->objectName(), QStringLiteral("ZivraDatabaseThread"));
    EXPECT_FALSE(m_service->m_dbCorrupted.load());
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE SERVICE: Started."), 1);

    login();
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: Logged In."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGIN: DatabaseService"), 1);
    logout();
    EXPECT_EQ(m_service->state(), ServiceLoggedOut);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: Logged Out."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGOUT: DatabaseService"), 1);
    EXPECT_EQ(m_states.values(), (std::vector<ZivraServiceState> { ServiceLoggedIn, ServiceLoggedOut }));

    QPointer<ZivraDatabaseThread> worker = m_service->worker();
    const pid_t tid = nativeThreadId(m_service->worker());
    ASSERT_TRUE(threadAlive(tid));
    m_service.reset();
    EXPECT_TRUE(worker.isNull());
    EXPECT_TRUE(threadGone(tid));
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: Worker Destroyed."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE SERVICE: Shutdown."), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("DATABASE THREAD: Shutdown Thread (0x")).size(), 1);
}

TEST_F(DatabaseServiceTest, LogoutCleansTheMessageTable)
{
    const QString insert =
        QStringLiteral("INSERT INTO Zivra_Message (msgID, type, state, bodyText) VALUES (?, ?, ?, ?)");
    exec(insert, { "a", 1000, 1, "x" });
    exec(insert, { "a", 1000, 1, "x" }); // duplicate
    exec(insert, { "b", 0, 1, "x" }); // invalid type
    exec(insert, { "c", 9100, 1, "x" }); // invalid type
    exec(insert, { "d", 1000, 0, "x" }); // never downloaded
    exec(insert, { "e", 1000, 1, "x" });

    login();
    logout();

    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: deleted 2 invalid message types."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: deleted 1 duplicate messages."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: deleted 1 undownloaded messages."), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Zivra_Message")), 2);

    // The clean-up lines come before the state line.
    const QStringList lines = m_log.lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("Info: DATABASE THREAD: deleted 1 undownloaded messages.")),
              lines.indexOf(QStringLiteral("Info: DATABASE THREAD: Logged Out.")));
}

TEST_F(DatabaseServiceTest, LogoutWithNothingToCleanLogsNoCount)
{
    login();
    logout();
    EXPECT_TRUE(m_log.matching(QStringLiteral("DATABASE THREAD: deleted")).isEmpty());
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE THREAD: Logged Out."), 1);
}

TEST_F(DatabaseServiceTest, RequestWhileLoggedOutCompletesWithTheLoggedOutError)
{
    auto *context = new ZivraDatabaseGapFailContext(nullptr, 1, 2);
    int completions = 0;
    QObject::connect(context, &ZivraDatabaseGapFailContext::signalRequestCompleted, context,
                     [&completions] { ++completions; });

    EXPECT_FALSE(m_service->makeRequest(context, false));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(context->m_apiCode, -100);
    EXPECT_EQ(context->m_errorText, kLoggedOutText);
    EXPECT_EQ(countLine(m_log, "Critical", QStringLiteral("DATABASE SWITCHBOARD GAP FAIL: ") + kLoggedOutText), 1);
    delete context;
}

TEST_F(DatabaseServiceTest, RequestWhileLoggedOutWithDeleteWhenDoneIsDroppedSilently)
{
    auto *context = new LocalTestContext;
    QPointer<LocalTestContext> guard = context;
    int completions = 0;
    QObject::connect(context, &LocalTestContext::signalRequestCompleted, context, [&completions] { ++completions; });

    EXPECT_FALSE(m_service->makeRequest(context, true));
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(m_log.matching(kLoggedOutText).isEmpty());
}

struct LocalRunCase
{
    const char *name;
    bool deleteWhenDone;
};

class DatabaseLocalRunTest : public DatabaseServiceFixture, public ::testing::WithParamInterface<LocalRunCase>
{
};

TEST_P(DatabaseLocalRunTest, RunsOnTheDatabaseThread)
{
    login();
    auto *context = new LocalTestContext;
    QPointer<LocalTestContext> guard = context;
    std::atomic<QThread *> ranOn { nullptr };
    QObject::connect(
        context, &LocalTestContext::signalRequestCompleted, context,
        [&ranOn](ZivraRequestContext *c) { ranOn = static_cast<LocalTestContext *>(c)->m_ranOn.load(); },
        Qt::DirectConnection);

    EXPECT_TRUE(m_service->makeRequest(context, GetParam().deleteWhenDone));
    drain(m_service->worker());
    flushDeletes();

    EXPECT_EQ(ranOn.load(), m_service->worker()->thread());
    EXPECT_EQ(guard.isNull(), GetParam().deleteWhenDone);
    if (!GetParam().deleteWhenDone) {
        EXPECT_EQ(context->m_executions.load(), 1);
        EXPECT_TRUE(context->m_deleteWhenDone == false);
        delete context;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseLocalRunTest,
                         ::testing::Values(LocalRunCase { "Kept", false }, LocalRunCase { "Released", true }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DatabaseServiceTest, RequestDeliveredAfterALogoutIsAbortedNotLost)
{
    login();
    std::atomic<bool> release { false };
    std::atomic<bool> entered { false };
    LocalTestContext blocker;
    blocker.m_work = [&] {
        entered = true;
        while (!release.load())
            QThread::yieldCurrentThread();
    };
    LocalTestContext late;

    ASSERT_TRUE(m_service->makeRequest(&blocker, false));
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    m_service->logout();
    // Still logged in when handed over; the logout runs first.
    EXPECT_TRUE(m_service->makeRequest(&late, false));
    release = true;
    drain(m_service->worker());

    EXPECT_EQ(late.m_executions.load(), 0);
    EXPECT_EQ(late.m_aborts.load(), 1);
    EXPECT_EQ(late.m_apiCode, -100);
    EXPECT_EQ(late.m_errorText, kLoggedOutText);
}

TEST_F(DatabaseServiceTest, RequestWithoutLocalWorkIsAbortedNotLost)
{
    login();
    LocalTestContext remote(false);
    EXPECT_TRUE(m_service->makeRequest(&remote, false));
    drain(m_service->worker());
    EXPECT_EQ(remote.m_executions.load(), 0);
    EXPECT_EQ(remote.m_aborts.load(), 1);
    EXPECT_EQ(remote.m_apiCode, -100);
}

class DatabaseCorruptionTest : public DatabaseServiceFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DatabaseCorruptionTest, EveryReportChecksAndNotifiesWhateverTheLoginState)
{
    if (GetParam())
        login();
    m_service->dbCorruptionDetected();
    m_service->dbCorruptionDetected();
    EXPECT_TRUE(m_service->m_dbCorrupted.load());
    drain(m_service->worker());

    EXPECT_EQ(m_notifies.load(), 2);
    EXPECT_EQ(countLine(m_log, "Critical", "DATABASE CORRUPTION DETECTED: triggering integrity check."), 2);
    EXPECT_EQ(countLine(m_log, "Critical", "DATABASE CORRUPTION DETECTED: notifying application."), 2);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE INTEGRITY CHECK: performing database integrity check."), 2);
    EXPECT_EQ(countLine(m_log, "Info", "DATABASE INTEGRITY CHECK INFO:  \"ok\""), 2);
    EXPECT_TRUE(m_service->m_dbCorrupted.load());

    m_service->dbResetLocalApp();
    EXPECT_FALSE(m_service->m_dbCorrupted.load());
    EXPECT_TRUE(ZivraSession::m_activeSession.isNull());
}

INSTANTIATE_TEST_SUITE_P(LoginState, DatabaseCorruptionTest, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "LoggedIn" : "LoggedOut"); });

TEST_F(DatabaseServiceTest, MarkReadIsRefusedWhileLoggedOut)
{
    ZivraCore::ZivraConvo convo(&m_session, QStringLiteral("Rmark"));
    EXPECT_FALSE(m_service->markReadMsgs(&convo, true));
    EXPECT_EQ(countLine(m_log, "Critical",
                        "DATABASE SERVICE: mark read messages, request could not be completed, database service is "
                        "logged out."),
              1);
}

TEST_F(DatabaseServiceTest, MarkReadMarksMessagesAndClearsTheUnreadMark)
{
    login();
    auto *convo = new ZivraCore::ZivraConvo(&m_session, QStringLiteral("Rmark"));
    auto *early = new ZivraCore::ZivraInbox(&m_session, convo);
    early->setMsgID(QStringLiteral("early"));
    early->setMsgType(MsgType_Text);
    early->setMsgTime(100);
    convo->addMessage(early, false);
    auto *late = new ZivraCore::ZivraInbox(&m_session, convo);
    late->setMsgID(QStringLiteral("late"));
    late->setMsgType(MsgType_Text);
    late->setMsgTime(300);
    convo->addMessage(late, false);
    convo->setLastReadMsgTime(200);
    convo->setIsMarkedAsUnread(true);

    EXPECT_TRUE(m_service->markReadMsgs(convo, false));
    drain(m_service->worker());
    EXPECT_TRUE(early->isRead());
    EXPECT_FALSE(late->isRead());
    // A message is still unread: the user's mark stays.
    EXPECT_TRUE(convo->isMarkedAsUnread());

    convo->setLastReadMsgTime(400);
    EXPECT_TRUE(m_service->markReadMsgs(convo, true));
    drain(m_service->worker());
    EXPECT_TRUE(late->isRead());
    EXPECT_FALSE(convo->isMarkedAsUnread());

    // A null conversation is ignored.
    EXPECT_TRUE(m_service->markReadMsgs(nullptr, true));
    drain(m_service->worker());
    delete late;
    delete early;
    delete convo;
}

class ReceiverCountingClockWorker : public ZivraAppClockWorker
{
public:
    using ZivraAppClockWorker::ZivraAppClockWorker;
    int cleanerReceivers() const { return receivers(SIGNAL(runConvoCleaner(long))); }
};

TEST_F(DatabaseServiceTest, ClockConnectionNeedsAWorker)
{
    QThread clockThread;
    ReceiverCountingClockWorker clock(&clockThread, 1000, 1, 1000);
    const int before = clock.cleanerReceivers();
    m_service->makeConnections(&clock);
    EXPECT_EQ(clock.cleanerReceivers(), before + 1);

    m_service->stopThreads();
    m_service->makeConnections(&clock);
    EXPECT_EQ(m_service->worker(), nullptr);
    // The worker is gone, and so is its connection; nothing new was made.
    EXPECT_EQ(clock.cleanerReceivers(), before);
}
