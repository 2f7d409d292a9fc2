// The application clock: time keeping from the monotonic clock's whole
// seconds, the process-wide instance and its thread.

#include "tst_services_support.h"

#include "onboarding/zivralogincontext.h"
#include "runtime/zivraappclock.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

using namespace ZivraServiceTest;

namespace {

// The test's own monotonic clock.
std::atomic<quint32> s_fakeSeconds { 0 };
std::atomic<qint32> s_fakeNanos { 0 };

ZivraAppClockWorker::Reading fakeClock()
{
    ZivraAppClockWorker::Reading r;
    r.seconds = s_fakeSeconds.load();
    r.nanoseconds = s_fakeNanos.load();
    return r;
}

void setFake(quint32 seconds, qint32 nanos = 0)
{
    s_fakeSeconds = seconds;
    s_fakeNanos = nanos;
}

class AppClockWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZivraAppClockWorker::setClockReader(&fakeClock);
        ZivraLoginContext::m_logoffRequested = false;
    }
    void TearDown() override
    {
        m_worker.reset();
        ZivraAppClockWorker::setClockReader(nullptr);
        ZivraLoginContext::m_logoffRequested = false;
    }

    // A worker driven by hand on the test's thread; its timer is never
    // relied on.
    void makeWorker(long currentTime)
    {
        m_worker = std::make_unique<ZivraAppClockWorker>(&m_thread, currentTime, 1, 3600000);
        QObject::connect(m_worker.get(), &ZivraAppClockWorker::runConvoCleaner, m_worker.get(),
                         [this](long t) { m_cleaner.add(t); });
        QObject::connect(m_worker.get(), &ZivraAppClockWorker::ZivraAppClockWorkerDidTick, m_worker.get(),
                         [this] { ++m_ticks; });
    }

    ZivraTest::LogCapture m_log;
    QThread m_thread;
    std::unique_ptr<ZivraAppClockWorker> m_worker;
    Recorder<long> m_cleaner;
    int m_ticks = 0;
};

} // namespace

struct TickCase
{
    const char *name;
    // Clock readings: the first at start, one per tick after it.
    std::vector<std::pair<quint32, qint32>> readings;
    std::vector<qint64> times;
};

class AppClockTickTest : public AppClockWorkerTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(AppClockTickTest, EachTickAddsTheWholeSecondsTheClockMoved)
{
    const auto &readings = GetParam().readings;
    setFake(readings[0].first, readings[0].second);
    makeWorker(1000);
    m_worker->start();

    std::vector<qint64> times;
    for (size_t i = 1; i < readings.size(); ++i) {
        setFake(readings[i].first, readings[i].second);
        m_worker->tick();
        times.push_back(m_worker->currentTime());
    }
    EXPECT_EQ(times, GetParam().times);
    // Over the run the time moved exactly as far as the clock's seconds.
    EXPECT_EQ(m_worker->currentTime() - 1000, qint64(readings.back().first) - qint64(readings.front().first));
    EXPECT_EQ(m_ticks, static_cast<int>(readings.size() - 1));
    std::vector<long> expected(GetParam().times.begin(), GetParam().times.end());
    EXPECT_EQ(m_cleaner.values(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppClockTickTest,
    ::testing::Values(TickCase { "OnTime", { { 100, 0 }, { 101, 0 }, { 102, 0 }, { 103, 0 } }, { 1001, 1002, 1003 } },
                      TickCase {
                          "Jitter",
                          { { 100, 999000000 }, { 101, 998000000 }, { 103, 1000 }, { 103, 999999999 }, { 104, 0 } },
                          { 1001, 1003, 1003, 1004 } },
                      TickCase { "Late", { { 50, 500 }, { 52, 0 }, { 55, 10 } }, { 1002, 1005 } },
                      TickCase { "Standstill", { { 7, 0 }, { 7, 100 }, { 7, 200 } }, { 1000, 1000 } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppClockWorkerTest, StartWhileRunningKeepsItsReading)
{
    setFake(100);
    makeWorker(1000);
    m_worker->start();
    EXPECT_TRUE(m_worker->isRunning());
    setFake(150);
    m_worker->start();
    setFake(151);
    m_worker->tick();
    EXPECT_EQ(m_worker->currentTime(), 1051);
    EXPECT_EQ(countLine(m_log, "Debug", "CLOCK START"), 1);
}

TEST_F(AppClockWorkerTest, StopWhileStoppedOnlyLogs)
{
    makeWorker(1000);
    m_worker->stop();
    EXPECT_FALSE(m_worker->isRunning());
    EXPECT_EQ(countLine(m_log, "Debug", "CLOCK STOP"), 1);

    m_worker->start();
    m_worker->stop();
    m_worker->stop();
    EXPECT_FALSE(m_worker->isRunning());
    EXPECT_EQ(countLine(m_log, "Debug", "CLOCK STOP"), 3);
}

TEST_F(AppClockWorkerTest, SetCurrentTimeTakesANewReading)
{
    setFake(100);
    makeWorker(1000);
    m_worker->start();
    setFake(105);
    m_worker->setCurrentTime(2000);
    EXPECT_TRUE(m_worker->isRunning());
    EXPECT_EQ(m_worker->currentTime(), 2000);
    setFake(106);
    m_worker->tick();
    // The five seconds before the call are not added on top.
    EXPECT_EQ(m_worker->currentTime(), 2001);
}

TEST_F(AppClockWorkerTest, SetCurrentTimeWhileStoppedStartsTheTimer)
{
    setFake(10);
    makeWorker(1000);
    m_worker->setCurrentTime(5000);
    EXPECT_TRUE(m_worker->isRunning());
    EXPECT_EQ(m_worker->currentTime(), 5000);
}

TEST_F(AppClockWorkerTest, LogoffStopsExpiryWorkButNotTheTime)
{
    setFake(100);
    makeWorker(1000);
    m_worker->start();
    ZivraLoginContext::m_logoffRequested = true;
    setFake(102);
    m_worker->tick();
    EXPECT_EQ(m_worker->currentTime(), 1002);
    EXPECT_EQ(m_ticks, 1);
    EXPECT_EQ(m_cleaner.count(), 0);
}

TEST_F(AppClockWorkerTest, WithoutADatabaseServiceTheClockStillWorks)
{
    setFake(100);
    makeWorker(1000);
    EXPECT_EQ(m_log.matching(QStringLiteral("APP CLOCK THREAD: Cannot connect to database service.")).size(), 1);
    m_worker->start();
    setFake(101);
    m_worker->tick();
    EXPECT_EQ(m_worker->currentTime(), 1001);
}

TEST_F(AppClockWorkerTest, RealMonotonicClockOnlyMovesForward)
{
    ZivraAppClockWorker::setClockReader(nullptr);
    const ZivraAppClockWorker::Reading a = ZivraAppClockWorker::readSystemClock();
    const ZivraAppClockWorker::Reading b = ZivraAppClockWorker::readSystemClock();
    EXPECT_TRUE(b.seconds > a.seconds || (b.seconds == a.seconds && b.nanoseconds >= a.nanoseconds));
    EXPECT_GE(a.nanoseconds, 0);
    EXPECT_LT(a.nanoseconds, 1000000000);
}

// The process-wide clock on its own thread.
class AppClockManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZivraAppClockWorker::setClockReader(&fakeClock);
        ZivraLoginContext::m_logoffRequested = false;
    }
    void TearDown() override
    {
        ZivraAppClock::stopManager();
        ZivraAppClockWorker::setClockReader(nullptr);
    }
    ZivraTest::LogCapture m_log;
    // Outlives the clock's thread: TearDown joins it before the fixture
    // goes, so a tick after the test body never reaches a dead recorder.
    Recorder<QThread *> m_tickThreads;
};

TEST_F(AppClockManagerTest, ThereIsNoClockBeforeStartAndAfterStop)
{
    EXPECT_EQ(ZivraAppClock::getManager(), nullptr);
    EXPECT_EQ(ZivraAppClock::appTime(), -1);

    setFake(100);
    ZivraAppClock::startManager(1700000000, 1, 1000);
    ZivraAppClock *clock = ZivraAppClock::getManager();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(ZivraAppClock::appTime(), 1700000000);
    EXPECT_EQ(clock->worker()->objectName(), QStringLiteral("ZivraAppClock"));
    EXPECT_NE(clock->worker()->thread(), QThread::currentThread());
    ASSERT_TRUE(waitFor([clock] { return clock->worker()->isRunning(); }));

    QPointer<ZivraAppClockWorker> worker = clock->worker();
    const pid_t tid = nativeThreadId(clock->worker());
    ASSERT_TRUE(threadAlive(tid));
    ZivraAppClock::stopManager();
    EXPECT_EQ(ZivraAppClock::getManager(), nullptr);
    EXPECT_EQ(ZivraAppClock::appTime(), -1);
    EXPECT_TRUE(worker.isNull());
    EXPECT_TRUE(threadGone(tid));
    EXPECT_EQ(countLine(m_log, "Info", "APP CLOCK THREAD: Worker Destroyed."), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("APP CLOCK THREAD: Shutdown Thread (0x")).size(), 1);
}

TEST_F(AppClockManagerTest, ASecondStartIgnoresItsValues)
{
    setFake(100);
    ZivraAppClock::startManager(1000, 1, 1000);
    ZivraAppClock *clock = ZivraAppClock::getManager();
    ZivraAppClock::startManager(5000, 7, 10);
    EXPECT_EQ(ZivraAppClock::getManager(), clock);
    EXPECT_EQ(ZivraAppClock::appTime(), 1000);
    EXPECT_EQ(clock->worker()->interval(), 1000);
}

TEST_F(AppClockManagerTest, TicksOnItsThreadAdvanceByTheClocksSeconds)
{
    setFake(100);
    ZivraAppClock::startManager(1000, 1, 5);
    ZivraAppClock *clock = ZivraAppClock::getManager();
    ZivraAppClockWorker *worker = clock->worker();
    Recorder<QThread *> &tickThreads = m_tickThreads;
    QObject::connect(
        worker, &ZivraAppClockWorker::ZivraAppClockWorkerDidTick, worker,
        [&tickThreads] { tickThreads.add(QThread::currentThread()); }, Qt::DirectConnection);
    ASSERT_TRUE(waitFor([worker] { return worker->isRunning(); }));

    setFake(103);
    ASSERT_TRUE(waitFor([] { return ZivraAppClock::appTime() == 1003; }));
    setFake(110);
    ASSERT_TRUE(waitFor([] { return ZivraAppClock::appTime() == 1010; }));
    const int ticks = tickThreads.count();
    ASSERT_TRUE(waitFor([&] { return tickThreads.count() > ticks + 2; }));
    // Ticks with a standing clock add nothing.
    EXPECT_EQ(ZivraAppClock::appTime(), 1010);

    QMetaObject::invokeMethod(worker, "setcurrenttime", Qt::QueuedConnection, Q_ARG(long, 2000));
    ASSERT_TRUE(waitFor([] { return ZivraAppClock::appTime() == 2000; }));
    // The new time is visible before the worker takes its new reading:
    // let the call finish before the clock moves.
    drain(worker);
    setFake(111);
    ASSERT_TRUE(waitFor([] { return ZivraAppClock::appTime() == 2001; }));

    for (QThread *thread : tickThreads.values())
        EXPECT_EQ(thread, worker->thread());
}

TEST_F(AppClockManagerTest, TimeCanBeReadWhileTheClockIsStoppedAndStarted)
{
    setFake(100);
    std::atomic<bool> done { false };
    std::atomic<long> seen { 0 };
    std::atomic<long> unexpected { 0 };
    // Twice as many readers as cores, so that some are preempted between
    // finding the clock and reading its time.
    const long count = 2 * static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> readers;
    for (long i = 0; i < count; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const qint64 t = ZivraAppClock::appTime();
                if (t == 1000)
                    ++seen;
                else if (t != -1)
                    ++unexpected;
            }
        });
    }
    // Only keeps a failing run from hanging.
    const QDeadlineTimer limit(60000);
    for (int round = 0; round < 300 && !limit.hasExpired(); ++round) {
        ZivraAppClock::startManager(1000, 1, 1000);
        // Stop only once the readers are at this clock.
        const long before = seen.load();
        while (seen.load() < before + count && !limit.hasExpired())
            std::this_thread::yield();
        ZivraAppClock::stopManager();
    }
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_FALSE(limit.hasExpired());
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(ZivraAppClock::appTime(), -1);
}

TEST(AppClockTimeTest, NowAndBootTime)
{
    const long before = static_cast<long>(::time(nullptr));
    const long now = ZivraAppClock::getNowTime();
    const long after = static_cast<long>(::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);

    const long boot = ZivraAppClock::getBootTime();
    EXPECT_GT(boot, 0);
    EXPECT_LE(boot, after);
}
