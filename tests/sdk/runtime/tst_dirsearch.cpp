// The directory search service: frame, command gating and hand-over to its
// worker thread.

#include "tst_services_support.h"

#include "keys/zivrasession.h"
#include "runtime/zivradirsearchservice.h"
#include "runtime/zivradirsearchthread.h"
#include "runtime/zivraruntime.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace ZivraServiceTest;
using ZivraCore::ZivraRuntime;
using ZivraCore::ZivraSession;

namespace {

const QString kLoggedOutRefusal = QStringLiteral(
    "DIRECTORY SEARCH SERVICE: command, request could not be completed, directory service is logged out.");
const QString kMessengerRefusal = QStringLiteral("DIRECTORY SEARCH SERVICE: command, request could not be completed, "
                                                 "messenger does not sypport directory service.");

// Sees, on the worker's thread, the commands in the order the worker gets
// them.
class CommandProbe : public QObject
{
    Q_OBJECT

public:
    Recorder<int> m_commands;
    Recorder<QThread *> m_threads;

public slots:
    void onCommand(ZivraCore::ZivraSession *, ZivraDirSearchService::DirSearchCommand command, const QString &)
    {
        m_commands.add(command);
        m_threads.add(QThread::currentThread());
    }
};

class DirSearchServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedClientType = ZivraRuntime::m_clientType;
        ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
        ZivraSession::serviceLoggedOut(QStringLiteral("DirectorySearchService"));
        m_session.activate();
        m_service = std::make_unique<ZivraDirSearchService>();
        QObject::connect(
            m_service.get(), &ZivraDirSearchService::signalState, m_service.get(),
            [this](ZivraServiceState s) { m_states.add(s); }, Qt::DirectConnection);
    }
    void TearDown() override
    {
        m_service.reset();
        ZivraRuntime::m_clientType = m_savedClientType;
        ZivraSession::m_activeSession.clear();
        ZivraSession::serviceLoggedOut(QStringLiteral("DirectorySearchService"));
    }

    // A probe living on the worker's thread, connected after the worker.
    CommandProbe *makeProbe()
    {
        auto *probe = new CommandProbe;
        probe->moveToThread(m_service->worker()->thread());
        QObject::connect(m_service.get(), &ZivraDirSearchService::signalCommand, probe, &CommandProbe::onCommand,
                         Qt::QueuedConnection);
        return probe;
    }
    void dropProbe(CommandProbe *probe)
    {
        QMetaObject::invokeMethod(
            m_service->worker(), [probe] { delete probe; }, Qt::BlockingQueuedConnection);
    }

    void loginAndWait()
    {
        m_service->login();
        drain(m_service->worker());
    }

    ZivraTest::LogCapture m_log;
    ZivraSession m_session { QStringLiteral("dirsearch-user") };
    std::unique_ptr<ZivraDirSearchService> m_service;
    Recorder<ZivraServiceState> m_states;
    ZivraRuntime::ZivraClientType m_savedClientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
};

} // namespace

TEST_F(DirSearchServiceTest, StartsLogsInAndOutAndStopsWithNoThreadLeft)
{
    EXPECT_EQ(m_service->state(), ServiceStarted);
    EXPECT_EQ(m_service->objectName(), QStringLiteral("ZivraDirSearchService"));
    ASSERT_NE(m_service->worker(), nullptr);
    EXPECT_EQ(m_service->worker()->thread()->objectName(), QStringLiteral("ZivraDirSearchThread"));
    EXPECT_EQ(countLine(m_log, "Info", "DIRECTORY SEARCH SERVICE: Started."), 1);

    loginAndWait();
    EXPECT_EQ(m_service->state(), ServiceLoggedIn);
    EXPECT_EQ(countLine(m_log, "Info", "DIRECTORY SEARCH THREAD: Logged In."), 1);
    EXPECT_TRUE(ZivraSession::loggedInServices().contains(QStringLiteral("DirectorySearchService")));

    m_service->logout();
    drain(m_service->worker());
    EXPECT_EQ(m_service->state(), ServiceLoggedOut);
    EXPECT_EQ(countLine(m_log, "Info", "DIRECTORY SEARCH THREAD: Logged Out."), 1);
    EXPECT_FALSE(ZivraSession::loggedInServices().contains(QStringLiteral("DirectorySearchService")));
    EXPECT_EQ(m_states.values(), (std::vector<ZivraServiceState> { ServiceLoggedIn, ServiceLoggedOut }));

    QPointer<ZivraDirSearchThread> worker = m_service->worker();
    const pid_t tid = nativeThreadId(m_service->worker());
    ASSERT_TRUE(threadAlive(tid));
    m_service.reset();
    EXPECT_TRUE(worker.isNull());
    EXPECT_TRUE(threadGone(tid));
    EXPECT_EQ(countLine(m_log, "Info", "DIRECTORY SEARCH THREAD: Worker Destroyed."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "DIRECTORY SEARCH  SERVICE: Shutdown."), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("DIRECTORY SEARCH THREAD: Shutdown Thread (0x")).size(), 1);
}

TEST_F(DirSearchServiceTest, CommandBeforeLoginIsRefusedThenAcceptedAfterLogin)
{
    EXPECT_FALSE(m_service->command(&m_session, ZivraDirSearchService::StartQuery, QStringLiteral("alice")));
    EXPECT_EQ(countLine(m_log, "Critical", kLoggedOutRefusal), 1);

    loginAndWait();
    EXPECT_TRUE(m_service->command(&m_session, ZivraDirSearchService::StartQuery, QStringLiteral("alice")));
    EXPECT_EQ(countLine(m_log, "Critical", kLoggedOutRefusal), 1);

    m_service->logout();
    drain(m_service->worker());
    EXPECT_FALSE(m_service->command(&m_session, ZivraDirSearchService::CancelQuery, QString()));
    EXPECT_EQ(countLine(m_log, "Critical", kLoggedOutRefusal), 2);
}

struct CommandCase
{
    const char *name;
    ZivraRuntime::ZivraClientType clientType;
    int command;
    bool accepted;
};

class DirSearchCommandTest : public DirSearchServiceTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(DirSearchCommandTest, LoggedInCommandsFollowTheClientType)
{
    loginAndWait();
    CommandProbe *probe = makeProbe();
    ZivraRuntime::m_clientType = GetParam().clientType;

    const bool result = m_service->command(
        &m_session, static_cast<ZivraDirSearchService::DirSearchCommand>(GetParam().command), QStringLiteral("bob"));
    drain(m_service->worker());

    EXPECT_EQ(result, GetParam().accepted);
    EXPECT_EQ(probe->m_commands.count(), GetParam().accepted ? 1 : 0);
    EXPECT_EQ(countLine(m_log, "Warning", kMessengerRefusal), GetParam().accepted ? 0 : 1);
    dropProbe(probe);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirSearchCommandTest,
    ::testing::Values(CommandCase { "StartProfessional", ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, 1, true },
                      CommandCase { "CancelEnterprise", ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, 2, true },
                      CommandCase { "UnknownCommand", ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, 7, true },
                      CommandCase { "StartMessenger", ZivraRuntime::ZIVRA_CLIENT_MESSENGER, 1, false },
                      CommandCase { "CancelMessenger", ZivraRuntime::ZIVRA_CLIENT_MESSENGER, 2, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DirSearchServiceTest, StartThenCancelReachTheWorkerThreadInOrder)
{
    loginAndWait();
    CommandProbe *probe = makeProbe();

    EXPECT_TRUE(m_service->command(&m_session, ZivraDirSearchService::StartQuery, QStringLiteral("carol")));
    EXPECT_TRUE(m_service->command(&m_session, ZivraDirSearchService::CancelQuery, QString()));
    drain(m_service->worker());

    EXPECT_EQ(probe->m_commands.values(), (std::vector<int> { 1, 2 }));
    for (QThread *thread : probe->m_threads.values())
        EXPECT_EQ(thread, m_service->worker()->thread());
    dropProbe(probe);
}

TEST(DirSearchTypesTest, CommandIsRegisteredUnderItsQualifiedName)
{
    ZivraDirSearchService service;
    EXPECT_TRUE(QMetaType::fromName("ZivraDirSearchService::DirSearchCommand").isValid());
    EXPECT_EQ(ZivraDirSearchService::StartQuery, 1);
    EXPECT_EQ(ZivraDirSearchService::CancelQuery, 2);
}

#include "tst_dirsearch.moc"
