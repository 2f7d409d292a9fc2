// The service frame shared by every worker-thread service, and the small
// base class that carries a service state with a watchdog time.

#include "tst_services_support.h"

#include "keys/zivrasession.h"
#include "runtime/zivraservicebase.h"
#include "runtime/zivraserviceframe.h"
#include "runtime/zivraservicetypes.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

using namespace ZivraServiceTest;
using ZivraCore::ZivraSession;

namespace {

const ZivraServiceTexts kTexts = {
    "FrameTestService",
    "FRAME TEST SERVICE: Started.",
    "FRAME TEST SERVICE: Shutdown.",
    "FRAME TEST THREAD: Shutdown Thread (%p)",
    "FrameTestService",
};
const QString kName = QStringLiteral("FrameTestService");
const QString kLoggedInLine = QStringLiteral("FRAME TEST THREAD: Logged In.");
const QString kLoggedOutLine = QStringLiteral("FRAME TEST THREAD: Logged Out.");

} // namespace

class FrameTestService;

class FrameTestWorker : public QObject
{
    Q_OBJECT

public:
    FrameTestWorker(QThread *thread, FrameTestService *service);
    ~FrameTestWorker() override { s_destroyedOn.store(QThread::currentThread()); }

    ZivraThreadState m_state = ThreadUninitialized;
    FrameTestService *m_service;
    std::function<void()> m_busyWork;
    static std::atomic<QThread *> s_destroyedOn;

public slots:
    void slotLogin();
    void slotLogout();
    void slotBusy()
    {
        if (m_busyWork)
            m_busyWork();
    }
};

std::atomic<QThread *> FrameTestWorker::s_destroyedOn { nullptr };

class FrameTestService : public QObject
{
    Q_OBJECT

public:
    FrameTestService()
        : m_frame(kTexts)
    {
        m_frame.startWorker([this](QThread *thread) { return new FrameTestWorker(thread, this); });
        m_frame.markStarted(this);
    }
    ~FrameTestService() override
    {
        m_frame.stopWorker();
        m_frame.markShutdown();
    }

    bool login()
    {
        emit signalLogin();
        return true;
    }
    bool logout()
    {
        emit signalLogout();
        return true;
    }
    void testThreadState(ZivraThreadState state)
    {
        if (m_frame.report(state))
            emit signalState(m_frame.state());
    }

    FrameTestWorker *worker() const { return m_frame.workerAs<FrameTestWorker>(); }
    QThread *thread() { return &m_frame.thread(); }
    ZivraServiceState state() const { return m_frame.state(); }

signals:
    void signalLogin();
    void signalLogout();
    void signalState(ZivraServiceState state);
    void signalBusy();

private:
    ZivraServiceFrame m_frame;
};

FrameTestWorker::FrameTestWorker(QThread *thread, FrameTestService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    ZivraServiceFrame::connectLogin(service, this);
    connect(service, &FrameTestService::signalBusy, this, &FrameTestWorker::slotBusy, Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

void FrameTestWorker::slotLogin()
{
    if (m_state == ThreadLoggedIn)
        return;
    m_state = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("FRAME TEST THREAD: ", m_state);
    m_service->testThreadState(m_state);
}

void FrameTestWorker::slotLogout()
{
    if (m_state != ThreadLoggedIn)
        return;
    m_state = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("FRAME TEST THREAD: ", m_state);
    m_service->testThreadState(m_state);
}

class ServiceFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZivraSession::serviceLoggedOut(kName);
        ZivraSession::m_closingSession = false;
        m_session.activate();
        m_service = std::make_unique<FrameTestService>();
        QObject::connect(
            m_service.get(), &FrameTestService::signalState, m_service.get(),
            [this](ZivraServiceState s) { m_states.add(s); }, Qt::DirectConnection);
    }
    void TearDown() override
    {
        m_service.reset();
        ZivraSession::m_closingSession = false;
        ZivraSession::m_activeSession.clear();
        ZivraSession::serviceLoggedOut(kName);
    }

    ZivraTest::LogCapture m_log;
    ZivraSession m_session { QStringLiteral("frame-test-user") };
    std::unique_ptr<FrameTestService> m_service;
    Recorder<ZivraServiceState> m_states;
};

TEST_F(ServiceFrameTest, ConstructionStartsTheWorkerThreadAndNamesEverything)
{
    EXPECT_EQ(m_service->state(), ServiceStarted);
    EXPECT_EQ(m_service->objectName(), QStringLiteral("FrameTestService"));
    ASSERT_NE(m_service->worker(), nullptr);
    EXPECT_TRUE(m_service->thread()->isRunning());
    EXPECT_EQ(m_service->thread()->objectName(), QStringLiteral("FrameTestWorker"));
    EXPECT_EQ(m_service->worker()->thread(), m_service->thread());
    EXPECT_EQ(m_service->thread()->priority(), QThread::InheritPriority);
    EXPECT_EQ(countLine(m_log, "Info", "FRAME TEST SERVICE: Started."), 1);
}

TEST_F(ServiceFrameTest, TwoLoginsGiveOneReport)
{
    EXPECT_TRUE(m_service->login());
    EXPECT_TRUE(m_service->login());
    drain(m_service->worker());

    EXPECT_EQ(m_service->state(), ServiceLoggedIn);
    EXPECT_EQ(countLine(m_log, "Info", kLoggedInLine), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGIN: FrameTestService"), 1);
    EXPECT_TRUE(ZivraSession::loggedInServices().contains(kName));
    EXPECT_EQ(m_states.values(), std::vector<ZivraServiceState> { ServiceLoggedIn });
}

TEST_F(ServiceFrameTest, LogoutBeforeLoginChangesNothing)
{
    EXPECT_TRUE(m_service->logout());
    drain(m_service->worker());

    EXPECT_EQ(m_service->state(), ServiceStarted);
    EXPECT_EQ(countLine(m_log, "Info", kLoggedOutLine), 0);
    EXPECT_FALSE(ZivraSession::loggedInServices().contains(kName));
    EXPECT_EQ(m_states.count(), 0);
}

TEST_F(ServiceFrameTest, LoginThenLogoutReportsBoth)
{
    m_service->login();
    m_service->logout();
    drain(m_service->worker());

    EXPECT_EQ(m_service->state(), ServiceLoggedOut);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGOUT: FrameTestService"), 1);
    EXPECT_FALSE(ZivraSession::loggedInServices().contains(kName));
    EXPECT_EQ(m_states.values(), (std::vector<ZivraServiceState> { ServiceLoggedIn, ServiceLoggedOut }));
}

// Reports of anything but Logged In / Logged Out change nothing.
class ServiceFrameOtherReportTest : public ServiceFrameTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ServiceFrameOtherReportTest, IsIgnored)
{
    m_service->login();
    drain(m_service->worker());
    m_states.clear();
    m_service->testThreadState(static_cast<ZivraThreadState>(GetParam()));

    EXPECT_EQ(m_service->state(), ServiceLoggedIn);
    EXPECT_TRUE(ZivraSession::loggedInServices().contains(kName));
    EXPECT_EQ(m_states.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, ServiceFrameOtherReportTest, ::testing::Values(0, 3, 7, -1));

// Without a live session, or while it closes, the state and the session's
// list still change but no signal goes out.
struct SilentCase
{
    const char *name;
    bool closing;
    bool activeSession;
};

class ServiceFrameSilentTest : public ServiceFrameTest, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P(ServiceFrameSilentTest, StateChangesWithoutSignal)
{
    m_service->login();
    drain(m_service->worker());
    ASSERT_EQ(m_states.count(), 1);

    ZivraSession::m_closingSession = GetParam().closing;
    if (!GetParam().activeSession)
        ZivraSession::m_activeSession.clear();
    m_service->logout();
    drain(m_service->worker());

    EXPECT_EQ(m_service->state(), ServiceLoggedOut);
    EXPECT_FALSE(ZivraSession::loggedInServices().contains(kName));
    EXPECT_EQ(countLine(m_log, "Info", kLoggedOutLine), 1);
    EXPECT_EQ(m_states.count(), 1);

    // Logging in again under the same condition is just as silent.
    m_service->login();
    drain(m_service->worker());
    EXPECT_EQ(m_service->state(), ServiceLoggedIn);
    EXPECT_TRUE(ZivraSession::loggedInServices().contains(kName));
    EXPECT_EQ(m_states.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceFrameSilentTest,
                         ::testing::Values(SilentCase { "Closing", true, true },
                                           SilentCase { "NoActiveSession", false, false },
                                           SilentCase { "ClosingWithoutSession", true, false }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceFrameTest, DestroyingWaitsForTheBusySlotAndDeletesTheWorkerOnItsThread)
{
    std::atomic<bool> entered { false };
    std::atomic<bool> release { false };
    std::atomic<bool> destroying { false };
    std::atomic<bool> destructorReturned { false };
    std::atomic<bool> slotDone { false };
    std::atomic<bool> slotSawDestructorReturned { false };

    m_service->worker()->m_busyWork = [&] {
        entered = true;
        while (!release.load())
            QThread::yieldCurrentThread();
        slotSawDestructorReturned = destructorReturned.load();
        slotDone = true;
    };
    QPointer<FrameTestWorker> worker = m_service->worker();
    QThread *workerThread = m_service->thread();
    FrameTestWorker::s_destroyedOn = nullptr;

    emit m_service->signalBusy();
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));

    // Released only once the destruction has begun.
    std::thread releaser([&] {
        while (!destroying.load())
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        release = true;
    });
    destroying = true;
    m_service.reset();
    const bool doneWhenDestructorReturned = slotDone.load();
    destructorReturned = true;
    releaser.join();

    EXPECT_TRUE(doneWhenDestructorReturned);
    EXPECT_FALSE(slotSawDestructorReturned.load());
    EXPECT_TRUE(worker.isNull());
    EXPECT_EQ(FrameTestWorker::s_destroyedOn.load(), workerThread);
    EXPECT_EQ(countLine(m_log, "Info", "FRAME TEST SERVICE: Shutdown."), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("FRAME TEST THREAD: Shutdown Thread (0x")).size(), 1);
}

TEST_F(ServiceFrameTest, DestroyingLeavesNoThreadAndNeverLogsOut)
{
    m_service->login();
    drain(m_service->worker());
    const pid_t tid = nativeThreadId(m_service->worker());
    ASSERT_TRUE(threadAlive(tid));
    const QString stopLine =
        QString::asprintf("FRAME TEST THREAD: Shutdown Thread (%p)", static_cast<void *>(m_service->thread()));
    m_service.reset();

    EXPECT_TRUE(threadGone(tid));
    EXPECT_EQ(countLine(m_log, "Info", stopLine), 1);
    EXPECT_EQ(countLine(m_log, "Info", kLoggedOutLine), 0);
    // The worker never reported Logged Out: the session still lists it.
    EXPECT_TRUE(ZivraSession::loggedInServices().contains(kName));
}

TEST(ServiceTypesTest, MetaTypesAreRegisteredUnderTheirNames)
{
    zivraRegisterServiceTypes();
    EXPECT_TRUE(QMetaType::fromName("ZivraServiceState").isValid());
    EXPECT_TRUE(QMetaType::fromName("ZivraThreadState").isValid());
    EXPECT_EQ(QMetaType::fromName("ZivraServiceState"), QMetaType::fromType<ZivraServiceState>());
    EXPECT_EQ(sizeof(ZivraServiceState), 4u);
    EXPECT_EQ(sizeof(ZivraThreadState), 4u);
}

// ZivraServiceBase: down time rules.
class TestServiceBase : public ZivraServiceBase
{
    Q_OBJECT

public:
    void makeConnections() override { }
    qint64 downSince() const { return m_downSince; }
    void setDownSince(qint64 value) { m_downSince = value; }
};

TEST(ServiceBaseTest, StartsUpAndUninitialized)
{
    TestServiceBase base;
    EXPECT_EQ(base.downSince(), 0);
    EXPECT_EQ(base.downSeconds(), 0);
    EXPECT_EQ(base.state(), ServiceUninitialized);
}

struct DownCase
{
    const char *name;
    std::vector<ZivraServiceState> states;
    bool down;
};

class ServiceBaseDownTest : public ::testing::TestWithParam<DownCase>
{
};

TEST_P(ServiceBaseDownTest, SetStateStartsOrClearsTheDownTime)
{
    TestServiceBase base;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    for (ZivraServiceState state : GetParam().states)
        base.setState(state);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    EXPECT_EQ(base.state(), GetParam().states.back());
    if (GetParam().down) {
        EXPECT_GE(base.downSince(), before);
        EXPECT_LE(base.downSince(), after);
    } else {
        EXPECT_EQ(base.downSince(), 0);
        EXPECT_EQ(base.downSeconds(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceBaseDownTest,
                         ::testing::Values(DownCase { "LoggedIn", { ServiceLoggedIn }, false },
                                           DownCase { "LoggedOut", { ServiceLoggedOut }, true },
                                           DownCase { "Started", { ServiceStarted }, true },
                                           DownCase { "OutThenIn", { ServiceLoggedOut, ServiceLoggedIn }, false },
                                           DownCase { "InThenShutdown", { ServiceLoggedIn, ServiceShutdown }, true }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ServiceBaseTest, ARunningDownTimeDoesNotRestart)
{
    TestServiceBase base;
    base.setState(ServiceLoggedOut);
    const qint64 earlier = QDateTime::currentSecsSinceEpoch() - 100;
    base.setDownSince(earlier);

    base.setState(ServiceStarted);
    EXPECT_EQ(base.downSince(), earlier);
    EXPECT_GE(base.downSeconds(), 100);
}

TEST(ServiceBaseTest, ResetWatchdogOnlyRestartsARunningDownTime)
{
    TestServiceBase up;
    up.setState(ServiceLoggedIn);
    up.resetWatchdog();
    EXPECT_EQ(up.downSince(), 0);

    TestServiceBase down;
    down.setState(ServiceLoggedOut);
    const qint64 earlier = QDateTime::currentSecsSinceEpoch() - 100;
    down.setDownSince(earlier);
    down.resetWatchdog();
    EXPECT_GE(down.downSince(), earlier + 100);
    EXPECT_LT(down.downSeconds(), 100);
}

TEST(ServiceBaseTest, ADownTimeInTheFutureCountsAsZero)
{
    TestServiceBase base;
    base.setState(ServiceLoggedOut);
    base.setDownSince(QDateTime::currentSecsSinceEpoch() + 1000);
    EXPECT_EQ(base.downSeconds(), 0);
}

#include "tst_services.moc"
