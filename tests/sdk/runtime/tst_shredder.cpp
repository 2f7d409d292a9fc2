// The shredder service. Every pass runs against a fake volume: the free
// space is whatever the test says, and the volume "fills up" after a few
// scratch files, so no test writes more than a few tens of MiB.

#include "tst_services_support.h"

#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "runtime/zivrashredderservice.h"
#include "runtime/zivrashredderthread.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>

using namespace ZivraServiceTest;
using ZivraCore::ZivraSession;

namespace {

constexpr quint64 kMiB = 1024ull * 1024ull;
const QString kServiceName = QStringLiteral("ShredderService");

class ShredderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraAppContext::initialize(m_dir.path());
        ZivraSession::serviceLoggedOut(kServiceName);
        setVolume(0, 0);
    }
    void TearDown() override
    {
        m_service.reset();
        ZivraShredderThread::setFreeSpaceProbe({});
        ZivraShredderThread::setCreateGuard({});
        ZivraSession::serviceLoggedOut(kServiceName);
    }

    // A volume that reports `freeBytes` and takes at most `maxFiles`
    // scratch files; `onCreate` runs on the worker's thread before each.
    void setVolume(quint64 freeBytes, int maxFiles, std::function<void(int)> onCreate = {})
    {
        ZivraShredderThread::setFreeSpaceProbe(
            [freeBytes](const QString &) -> std::optional<quint64> { return freeBytes; });
        ZivraShredderThread::setCreateGuard([this, maxFiles, onCreate](const QDir &folder) {
            const int present = static_cast<int>(folder.entryList(QDir::Files).size());
            ++m_creates;
            if (onCreate)
                onCreate(present);
            return present < maxFiles;
        });
    }

    void makeService(int speed)
    {
        m_service = std::make_unique<ZivraShredderService>(speed);
        QObject::connect(m_service.get(), &ZivraShredderService::signalPercentComplete, m_service.get(),
                         [this](int p) { m_percents.add(p); });
        QObject::connect(m_service.get(), &ZivraShredderService::signalShredCompleted, m_service.get(),
                         [this] { ++m_completed; });
        QObject::connect(m_service.get(), &ZivraShredderService::signalShredCanceled, m_service.get(),
                         [this] { ++m_canceled; });
    }

    ZivraShredderThread *worker() const { return m_service->worker(); }
    QStringList scratchFiles() const { return ZivraAppContext::getShredderDir().entryList(QDir::Files); }
    // Runs the event loop until the super pass has reported its end.
    bool waitForEnd()
    {
        return waitFor([this] { return m_completed + m_canceled > 0; });
    }
    int logged(const char *text) const { return countLine(m_log, "Debug", QString::fromLatin1(text)); }

    ZivraTest::LogCapture m_log;
    QTemporaryDir m_dir;
    std::unique_ptr<ZivraShredderService> m_service;
    Recorder<int> m_percents;
    std::atomic<int> m_creates { 0 };
    int m_completed = 0;
    int m_canceled = 0;
};

} // namespace

TEST_F(ShredderTest, ConstructionStartsAnIdleWorker)
{
    makeService(10);
    EXPECT_EQ(m_service->state(), ZivraShredderService::STARTED);
    EXPECT_EQ(m_service->objectName(), QStringLiteral("ZivraShredderService"));
    ASSERT_NE(worker(), nullptr);
    EXPECT_EQ(worker()->threadState(), ZivraShredderThread::STARTED);
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
    EXPECT_EQ(worker()->thread()->objectName(), QStringLiteral("ZivraShredderThread"));
    EXPECT_EQ(worker()->folder().absolutePath(), ZivraAppContext::getShredderDir().absolutePath());
    EXPECT_TRUE(QMetaType::fromName("ThreadState").isValid());
    EXPECT_EQ(countLine(m_log, "Info", "SHREDDER SERVICE: Started."), 1);
    EXPECT_TRUE(scratchFiles().isEmpty());
}

TEST_F(ShredderTest, ConstructionRemovesLeftoverScratchFiles)
{
    QFile leftover(ZivraAppContext::getShredderDir().filePath(QStringLiteral("aftemp4")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("zz");
    leftover.close();
    makeService(10);
    EXPECT_TRUE(scratchFiles().isEmpty());
}

struct SpeedCase
{
    int given;
    int stored;
};

class ShredderSpeedTest : public ShredderTest, public ::testing::WithParamInterface<SpeedCase>
{
};

TEST_P(ShredderSpeedTest, IsClampedAtConstructionAndOnChange)
{
    makeService(GetParam().given);
    EXPECT_EQ(worker()->speed(), GetParam().stored);

    makeService(10);
    worker()->setNewSpeed(GetParam().given);
    EXPECT_EQ(worker()->speed(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ShredderSpeedTest,
                         ::testing::Values(SpeedCase { -5, 0 }, SpeedCase { 0, 0 }, SpeedCase { 1, 1 },
                                           SpeedCase { 10, 10 }, SpeedCase { 1000, 1000 }, SpeedCase { 5000, 1000 }));

TEST_F(ShredderTest, StateNames)
{
    EXPECT_EQ(ZivraShredderService::asStringState(ZivraShredderService::UNINITIALIZED), "Uninitialized");
    EXPECT_EQ(ZivraShredderService::asStringState(ZivraShredderService::STARTED), "Started");
    EXPECT_EQ(ZivraShredderService::asStringState(ZivraShredderService::SHUTDOWN), "Shutdown");
    EXPECT_EQ(ZivraShredderService::asStringState(static_cast<ZivraShredderService::ServiceState>(9)), "Unknown");
    EXPECT_EQ(ZivraShredderThread::asStringState(ZivraShredderThread::UNINITIALIZED), "Uninitialized");
    EXPECT_EQ(ZivraShredderThread::asStringState(ZivraShredderThread::STARTED), "Started");
    EXPECT_EQ(ZivraShredderThread::asStringState(ZivraShredderThread::STOPPED), "Stopped");
    EXPECT_EQ(ZivraShredderThread::asStringState(static_cast<ZivraShredderThread::ThreadState>(-1)), "Unknown");
}

TEST_F(ShredderTest, BackgroundStartWithoutSessionDoesNothing)
{
    makeService(1000);
    EXPECT_TRUE(worker()->startShredderService());
    drain(worker());
    EXPECT_EQ(logged("ZivraShredder: starting background"), 1);
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
    EXPECT_EQ(m_creates.load(), 0);
    EXPECT_FALSE(ZivraSession::loggedInServices().contains(kServiceName));
}

TEST_F(ShredderTest, BackgroundAtSpeedZeroEndsAtOnceWritingNothing)
{
    ZivraSession session(QStringLiteral("shredder-user"));
    setVolume(1024 * kMiB, 5);
    makeService(0);
    EXPECT_TRUE(worker()->startShredderService());
    drain(worker());
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
    EXPECT_EQ(m_creates.load(), 0);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGIN: ShredderService"), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGOUT: ShredderService"), 1);
}

TEST_F(ShredderTest, BackgroundWritesScratchFilesUntilStopped)
{
    ZivraSession session(QStringLiteral("shredder-user"));
    setVolume(1024 * kMiB, 3);
    makeService(1000);
    EXPECT_TRUE(worker()->startShredderService());
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Background; }));
    ASSERT_TRUE(waitFor([this] { return m_creates.load() >= 1; }));
    EXPECT_TRUE(ZivraSession::loggedInServices().contains(kServiceName));

    // Neither a second start nor a speed change starts another pass.
    EXPECT_TRUE(worker()->startShredderService());
    worker()->setNewSpeed(500);
    EXPECT_EQ(worker()->speed(), 500);

    EXPECT_TRUE(worker()->stopShredderService(false));
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Idle; }));
    drain(worker());
    EXPECT_EQ(logged("ZivraShredder: starting background"), 1);
    EXPECT_TRUE(scratchFiles().isEmpty());
    EXPECT_FALSE(ZivraSession::loggedInServices().contains(kServiceName));
}

TEST_F(ShredderTest, SpeedChangeWhileIdleStartsTheBackgroundPass)
{
    ZivraSession session(QStringLiteral("shredder-user"));
    setVolume(1024 * kMiB, 2);
    makeService(0);
    worker()->setNewSpeed(1000);
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Background; }));
    worker()->stopShredderService(false);
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Idle; }));
    EXPECT_EQ(logged("ZivraShredder: starting background"), 1);
}

TEST_F(ShredderTest, SuperPassReportsProgressThenCompletes)
{
    // 1 GiB free; the volume is "full" after three files.
    setVolume(1024 * kMiB, 3);
    makeService(10);
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    drain(worker());

    EXPECT_EQ(m_percents.values(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(m_completed, 1);
    EXPECT_EQ(m_canceled, 0);
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
    EXPECT_TRUE(scratchFiles().isEmpty());
    EXPECT_EQ(logged("SUPER SHREDDER: Start"), 1);
    EXPECT_EQ(logged("SUPER SHREDDER:  1 % complete"), 1);
    EXPECT_EQ(logged("SUPER SHREDDER: Complete!"), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGIN: ShredderService"), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SESSION SERVICE LOGOUT: ShredderService"), 1);
}

TEST_F(ShredderTest, ScratchFilesAreFullSizeZeroFiles)
{
    QByteArray firstFile;
    setVolume(1024 * kMiB, 2, [&firstFile](int present) {
        if (present == 1) {
            QFile file(ZivraAppContext::getShredderDir().filePath(QStringLiteral("aftemp0")));
            if (file.open(QIODevice::ReadOnly))
                firstFile = file.readAll();
        }
    });
    makeService(10);
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(firstFile.size(), ZivraShredderThread::kFileSize);
    EXPECT_EQ(firstFile.count('\0'), firstFile.size());
}

TEST_F(ShredderTest, ShownPercentNeverPassesOneHundred)
{
    // 20 MiB free, but five files fit: the counted bytes pass the target.
    setVolume(20 * kMiB, 5);
    makeService(10);
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());

    const std::vector<int> shown = m_percents.values();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 50);
    EXPECT_EQ(shown.back(), 100);
    for (int p : shown)
        EXPECT_LE(p, 100);
    EXPECT_EQ(m_completed, 1);
}

struct EmptyVolumeCase
{
    const char *name;
    std::optional<quint64> free;
    bool completed;
};

class ShredderEmptyVolumeTest : public ShredderTest, public ::testing::WithParamInterface<EmptyVolumeCase>
{
};

TEST_P(ShredderEmptyVolumeTest, WritesNothingAndReportsNoProgress)
{
    const std::optional<quint64> free = GetParam().free;
    ZivraShredderThread::setFreeSpaceProbe([free](const QString &) { return free; });
    makeService(10);
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(m_creates.load(), 0);
    EXPECT_EQ(m_percents.count(), 0);
    EXPECT_EQ(m_completed, GetParam().completed ? 1 : 0);
    EXPECT_EQ(m_canceled, GetParam().completed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShredderEmptyVolumeTest,
                         ::testing::Values(EmptyVolumeCase { "NoFreeBytes", quint64(0), true },
                                           EmptyVolumeCase { "UnreadableVolume", std::nullopt, false }),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// A small tmpfs mounted over a folder for as long as it lives.
class SmallVolume
{
public:
    SmallVolume(const QString &folder, const char *options)
        : m_path(QFile::encodeName(folder))
    {
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallVolume()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool mounted() const { return m_mounted; }
    const char *error() const { return std::strerror(m_error); }

private:
    QByteArray m_path;
    bool m_mounted = false;
    int m_error = 0;
};

} // namespace

TEST_F(ShredderTest, SuperPassOnARealVolumeEndsWhenTheVolumeIsFull)
{
    // 256 KiB, and few inodes: a pass that ignored the full volume would end
    // when it could create no more files instead of running on.
    SmallVolume volume(ZivraAppContext::getShredderDir().absolutePath(), "size=256k,nr_inodes=32");
    if (!volume.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root or CAP_SYS_ADMIN): " << volume.error();
    // The real free space and no guard: only the volume itself says it is full.
    ZivraShredderThread::setFreeSpaceProbe({});
    ZivraShredderThread::setCreateGuard({});
    makeService(10);
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    drain(worker());

    // The first file fills the volume: one report of a full volume, then the end.
    EXPECT_EQ(m_percents.values(), (std::vector<int> { 100 }));
    EXPECT_EQ(logged("SUPER SHREDDER:  100 % complete"), 1);
    EXPECT_EQ(m_completed, 1);
    EXPECT_EQ(m_canceled, 0);
    EXPECT_TRUE(scratchFiles().isEmpty());
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
}

TEST_F(ShredderTest, CancelDuringSuperPassEndsItCanceled)
{
    std::atomic<ZivraShredderThread *> target { nullptr };
    setVolume(1024 * kMiB, 10, [&target](int present) {
        if (present == 2)
            target.load()->cancelSuperShred();
    });
    makeService(10);
    target = worker();
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    drain(worker());

    EXPECT_EQ(m_canceled, 1);
    EXPECT_EQ(m_completed, 0);
    EXPECT_EQ(logged("SUPER SHREDDER: Canceled!"), 1);
    EXPECT_TRUE(scratchFiles().isEmpty());
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
}

TEST_F(ShredderTest, CancelWhileIdleDoesNothing)
{
    setVolume(1024 * kMiB, 1);
    makeService(10);
    worker()->cancelSuperShred();
    drain(worker());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_canceled, 0);

    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_completed, 1);
    EXPECT_EQ(m_canceled, 0);
}

TEST_F(ShredderTest, StopDuringSuperPassIsNotReportedAsCompleteAndDoesNotRestart)
{
    ZivraSession session(QStringLiteral("shredder-user"));
    std::atomic<ZivraShredderThread *> target { nullptr };
    setVolume(1024 * kMiB, 10, [&target](int present) {
        if (present == 2)
            target.load()->stopShredderService(false);
    });
    makeService(10);
    target = worker();
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    drain(worker());

    EXPECT_EQ(m_completed, 0);
    EXPECT_EQ(m_canceled, 1);
    EXPECT_EQ(logged("ZivraShredder: starting background"), 0);
    EXPECT_EQ(worker()->status(), ZivraShredderThread::Idle);
    EXPECT_TRUE(scratchFiles().isEmpty());
}

TEST_F(ShredderTest, SecondSuperRequestDuringSuperPassIsIgnored)
{
    std::atomic<ZivraShredderThread *> target { nullptr };
    setVolume(1024 * kMiB, 3, [&target](int present) {
        if (present == 1)
            target.load()->doSuperShred();
    });
    makeService(10);
    target = worker();
    worker()->doSuperShred();
    ASSERT_TRUE(waitForEnd());
    drain(worker());
    QCoreApplication::processEvents();

    EXPECT_EQ(logged("SUPER SHREDDER: Start"), 1);
    EXPECT_EQ(m_completed, 1);
}

TEST_F(ShredderTest, SuperPassDuringBackgroundTakesOverAndTheBackgroundResumes)
{
    ZivraSession session(QStringLiteral("shredder-user"));
    setVolume(1024 * kMiB, 2);
    makeService(1000);
    worker()->startShredderService();
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Background; }));

    worker()->doSuperShred();
    // The background pass has left before the request returns.
    EXPECT_NE(worker()->status(), ZivraShredderThread::Background);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Background; }));
    EXPECT_EQ(m_completed, 1);

    const QStringList lines = m_log.lines();
    const qsizetype start = lines.indexOf(QStringLiteral("Debug: SUPER SHREDDER: Start"));
    const qsizetype done = lines.indexOf(QStringLiteral("Debug: SUPER SHREDDER: Complete!"));
    const qsizetype resumed = lines.lastIndexOf(QStringLiteral("Debug: ZivraShredder: starting background"));
    EXPECT_LT(lines.indexOf(QStringLiteral("Debug: ZivraShredder: starting background")), start);
    EXPECT_LT(start, done);
    EXPECT_LT(done, resumed);

    worker()->stopShredderService(false);
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Idle; }));
    EXPECT_TRUE(scratchFiles().isEmpty());
}

TEST_F(ShredderTest, DestroyingTheServiceRemovesTheFolderAndLeavesNoThread)
{
    makeService(10);
    QPointer<ZivraShredderThread> worker = m_service->worker();
    const QString folder = ZivraAppContext::getShredderDir().absolutePath();
    const pid_t tid = nativeThreadId(m_service->worker());
    ASSERT_TRUE(threadAlive(tid));
    m_service.reset();

    EXPECT_TRUE(worker.isNull());
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(threadGone(tid));
    EXPECT_EQ(countLine(m_log, "Info", "SHREDDER THREAD: Worker Destroyed."), 1);
    EXPECT_EQ(countLine(m_log, "Info", "SHREDDER SERVICE: Shutdown."), 1);
    EXPECT_EQ(m_log.matching(QStringLiteral("SHREDDER THREAD: Shutdown Thread (0x")).size(), 1);
}

TEST_F(ShredderTest, DestroyingDuringABackgroundPassDoesNotWaitForItsPace)
{
    ZivraSession session(QStringLiteral("shredder-user"));
    setVolume(1024 * kMiB, 1);
    // Speed 1: ten minutes between files.
    makeService(1);
    worker()->startShredderService();
    ASSERT_TRUE(waitFor([this] { return worker()->status() == ZivraShredderThread::Background; }));
    ASSERT_TRUE(waitFor([this] { return m_creates.load() >= 1; }));
    const QString folder = ZivraAppContext::getShredderDir().absolutePath();

    m_service.reset();
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(countLine(m_log, "Info", "SHREDDER THREAD: Worker Destroyed."), 1);
}

TEST_F(ShredderTest, DestroyingDuringASuperPassEndsIt)
{
    std::atomic<bool> inPass { false };
    std::atomic<bool> destroying { false };
    setVolume(1024 * kMiB, 1000, [&](int present) {
        if (present == 1) {
            inPass = true;
            while (!destroying.load())
                QThread::yieldCurrentThread();
        }
    });
    makeService(10);
    worker()->doSuperShred();
    ASSERT_TRUE(waitFor([&] { return inPass.load(); }));
    const QString folder = ZivraAppContext::getShredderDir().absolutePath();

    destroying = true;
    m_service.reset();
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_LE(m_creates.load(), 3);
}

struct FolderCase
{
    const char *name;
    QString path;
    bool usable;
};

class ShredderFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(ShredderFolderTest, OnlyTheShredderFolderIsEverTouched)
{
    EXPECT_EQ(ZivraShredderThread::isShredderFolder(QDir(GetParam().path)), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShredderFolderTest,
                         ::testing::Values(FolderCase { "Empty", QString(), false },
                                           FolderCase { "Dot", QStringLiteral("."), false },
                                           FolderCase { "Relative", QStringLiteral("temp/shredder"), false },
                                           FolderCase { "OtherFolder", QStringLiteral("/tmp/x/temp"), false },
                                           FolderCase { "Shredder", QStringLiteral("/tmp/x/temp/shredder"), true }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShredderVolumeTest, FreeBytesOfARealFolderAndOfAMissingOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<quint64> free = ZivraShredderThread::volumeFreeBytes(dir.path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(ZivraShredderThread::volumeFreeBytes(dir.path() + QStringLiteral("/missing/x")).has_value());
}
