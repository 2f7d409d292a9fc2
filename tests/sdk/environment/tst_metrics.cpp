// Machine, disk and process figures.

#include "environment/processmetrics.h"
#include "environment/systemmetrics.h"
#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <unistd.h>

namespace {

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(QByteArray(int(size), 'x'));
}

class EnvGuard
{
public:
    explicit EnvGuard(const char *name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    { }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

TEST(SystemMetrics, FormatBytes)
{
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {
        { 0, "0.00 KB" },
        { 512, "0.50 KB" },
        { 1023, "1.00 KB" },
        { 1536, "1.50 KB" },
        { 1048575, "1024.00 KB" },
        { 1048576, "1.00 MB" },
        { 1073741823, "1024.00 MB" },
        { 1073741824, "1.00 GB" },
        { 3221225472LL, "3.00 GB" },
        { -2048, "-2.00 KB" },
        { -5000000000LL, "-4882812.50 KB" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemMetrics::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(SystemMetrics, SanitizePath)
{
    EnvGuard user("USER");
    EnvGuard username("USERNAME");
    const struct
    {
        const char *user;
        const char *username;
        const char *path;
        const char *expected;
    } cases[] = {
        { "alice", "", "/home/alice/app/bin", "/home/<user>/app/bin" },
        { "alice", "", "/home/alice", "/home/alice" },
        { "alice", "", "/home/Alice/x", "/home/Alice/x" },
        { "alice", "", "/a/alice/alice/b", "/a/<user>/alice/b" },
        { "", "bob", "C:\\Users\\bob\\app", "C:\\Users\\<user>\\app" },
        { "", "bob", "/home/bob/app", "/home/<user>/app" },
        { "", "", "/home/alice/app", "/home/alice/app" },
    };
    for (const auto &c : cases) {
        qputenv("USER", c.user);
        qputenv("USERNAME", c.username);
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(SystemMetrics::sanitizePath(path), QString::fromLatin1(c.expected)) << c.path;
        EXPECT_EQ(path, QString::fromLatin1(c.path));
    }
}

TEST(SystemMetrics, SystemInfoAndItsLogBlock)
{
    const SystemMetrics::SystemInfo info = SystemMetrics::getSystemInfo();
    EXPECT_FALSE(info.os.isEmpty());
    EXPECT_FALSE(info.device.isEmpty());
    ASSERT_TRUE(info.memoryValid);
    EXPECT_GT(info.memory.total, 0u);
    EXPECT_LE(info.memory.used, info.memory.total);
    EXPECT_EQ(info.memory.available, info.memory.total - info.memory.used);
    ASSERT_TRUE(info.storageValid);
    EXPECT_GT(info.storage.total, 0u);
    EXPECT_EQ(info.storage.used + info.storage.available, info.storage.total);

    const QString block = ZivraLogger::getSystemInfo();
    const QStringList lines = block.split(QLatin1Char('\n'));
    EXPECT_TRUE(block.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(lines.at(0), QStringLiteral("\tOS : ") + info.os);
    EXPECT_EQ(lines.at(1), QStringLiteral("\tDevice : ") + info.device);
    // Memory in use moves between two readings: check the line's form.
    EXPECT_TRUE(block.contains(QRegularExpression(QStringLiteral("\tMemory : [^\n]+ used / [^\n]+\n"))));
    EXPECT_TRUE(block.contains(QStringLiteral("\tStorage : ")));
    EXPECT_TRUE(block.contains(QStringLiteral("\tLast Boot Time : ")));

    ZivraTest::LogCapture log;
    ZivraLogger::logSystemInfo();
    const QStringList logged = log.matching(QStringLiteral("System Information :"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Info: System Information :\n\tOS : ")));
}

class DiskMetricsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_files = m_dir.path() + QStringLiteral("/files");
        ZivraAppContext::initialize(m_files);
    }
    QString file(const QString &name) const { return m_files + QLatin1Char('/') + name; }

    QTemporaryDir m_dir;
    QString m_files;
};

TEST_F(DiskMetricsTest, DatabaseSizeCountsTheFileAndItsCompanions)
{
    writeFile(file(QStringLiteral("zivra_db.sqlite")), 1000);
    writeFile(file(QStringLiteral("zivra_db.sqlite-wal")), 200);
    writeFile(file(QStringLiteral("zivra_db.sqlite-shm")), 30);
    writeFile(file(QStringLiteral("other.sqlite")), 5000);
    writeFile(file(QStringLiteral("zivra_db.sqlite.d/inner")), 7000);
    EXPECT_EQ(SystemMetrics::getDatabaseSize(), 1230);
}

TEST_F(DiskMetricsTest, DirectorySizes)
{
    writeFile(file(QStringLiteral("logs/a.txt")), 100);
    writeFile(file(QStringLiteral("logs/nested/b.txt")), 50);
    writeFile(file(QStringLiteral("logs/.hidden")), 9999);
    writeFile(file(QStringLiteral("logs/.hiddendir/c.txt")), 9999);
    writeFile(file(QStringLiteral("crashdumps/d.dmp")), 300);
    writeFile(file(QStringLiteral("temp/t.bin")), 10);
    writeFile(file(QStringLiteral("temp/attachments/e.bin")), 400);
    writeFile(file(QStringLiteral("temp/preview/f.bin")), 500);
    writeFile(file(QStringLiteral("settings")), 60);
    writeFile(file(QStringLiteral("HoxaVendor/h")), 70);
    writeFile(file(QStringLiteral("mls/m")), 80);
    // A link to a folder elsewhere is not followed.
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("big")), 100000);
    ASSERT_TRUE(QFile::link(outside.path(), file(QStringLiteral("mls/link"))));

    const QList<SystemMetrics::DirectorySize> sizes = SystemMetrics::getDirectorySizes();
    const struct
    {
        const char *name;
        qint64 size;
    } expected[] = {
        { "totalAppSizeBytes", 100 + 50 + 300 + 10 + 400 + 500 + 60 + 70 + 80 },
        { "logsSizeBytes", 150 },
        { "crashDumpSizeBytes", 300 },
        { "metricsDatabaseSizeBytes", 0 }, // never created
        { "cacheAndTempSizeBytes", 910 },
        { "encryptedDownloadsSizeBytes", 400 },
        { "decryptedFilesSizeBytes", 500 },
        { "settingsSizeBytes", 60 }, // "preferences" missing counts 0
        { "hoxaFilesSizeBytes", 70 },
        { "mlsSizeBytes", 80 },
    };
    ASSERT_EQ(sizes.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sizes.at(i).metricName, QString::fromLatin1(expected[i].name)) << i;
        EXPECT_EQ(sizes.at(i).sizeBytes, expected[i].size) << expected[i].name;
    }

    writeFile(file(QStringLiteral("preferences")), 5);
    EXPECT_EQ(SystemMetrics::getDirectorySizes().at(7).sizeBytes, 65);
}

TEST_F(DiskMetricsTest, StorageMetricsAreQueuedOnlyWhereAllowed)
{
    using ZivraCore::ZivraClientMetricsMgr;
    writeFile(file(QStringLiteral("zivra_db.sqlite")), 1000);
    writeFile(file(QStringLiteral("logs/a.txt")), 100);

    {
        ZivraTest::LogCapture log;
        EXPECT_EQ(ZivraClientMetricsMgr::sendLocalStorageEvent(1, 2, {}), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("CLIENT METRICS: Unable to send a local storage metric at this time")));
    }

    ZivraClientMetricsMgr mgr(QStringLiteral("app"), QStringLiteral("platform"), QStringLiteral("1.0"), 0);
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnknown);
    SystemMetrics::sendStorageMetrics();
    ASSERT_EQ(mgr.pendingLocalStorageEvents().size(), 1);
    const LocalStorageEvent event = mgr.pendingLocalStorageEvents().first();
    EXPECT_FALSE(event.eventId.isEmpty());
    EXPECT_EQ(event.databaseSizeBytes, 1000u);
    EXPECT_EQ(event.folderSizes.value(QStringLiteral("logsSizeBytes")), 100u);
    EXPECT_EQ(event.folderSizes.size(), 10);

    // Unknown names are not fields of the event.
    EXPECT_EQ(ZivraClientMetricsMgr::sendLocalStorageEvent(5, 6, { { QStringLiteral("bogusSizeBytes"), 7 } }), 0);
    ASSERT_EQ(mgr.pendingLocalStorageEvents().size(), 2);
    EXPECT_TRUE(mgr.pendingLocalStorageEvents().last().folderSizes.isEmpty());

    // The policy switched metrics off: nothing is queued.
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnavailable);
    EXPECT_EQ(ZivraClientMetricsMgr::sendLocalStorageEvent(5, 6, {}), 0);
    EXPECT_EQ(mgr.pendingLocalStorageEvents().size(), 2);
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnknown);
}

TEST(ProcessMetrics, CpuUsageSamplesAndPeaks)
{
    ProcessMetrics metrics;
    EXPECT_EQ(metrics.m_lastSampleTime, 0);
    EXPECT_EQ(metrics.getCPUUsage(), 0.0);
    EXPECT_GT(metrics.m_lastSampleTime, 0);

    double highest = 0.0;
    for (int round = 0; round < 3; ++round) {
        volatile double sink = 0;
        for (int i = 0; i < 3000000; ++i)
            sink = sink + i * 0.5;
        const double cpu = metrics.getCPUUsage();
        EXPECT_GE(cpu, 0.0);
        EXPECT_DOUBLE_EQ(cpu, std::trunc(cpu * 10.0) / 10.0);
        highest = std::max(highest, cpu);
        EXPECT_DOUBLE_EQ(metrics.m_peakCPU, highest);
    }
}

TEST(ProcessMetrics, MemoryFigures)
{
    ProcessMetrics metrics;
    const quint64 resident = metrics.getWorkingSetSize();
    EXPECT_GT(resident, 0u);

    const qint64 mib = metrics.getMemoryUsage();
    EXPECT_GT(mib, 0);
    EXPECT_EQ(metrics.m_peakMemory, mib);
    metrics.m_peakMemory = 1 << 30; // peaks only grow
    metrics.getMemoryUsage();
    EXPECT_EQ(metrics.m_peakMemory, 1 << 30);

    ProcessMetrics::WorkingSetKBytes ws;
    ASSERT_TRUE(metrics.getWorkingSetKBytes(&ws));
    EXPECT_GT(ws.priv, 0u);
    EXPECT_EQ(ws.shareable, 0u);
    EXPECT_EQ(ws.shared, 0u);

    EXPECT_TRUE(metrics.GetMemoryBytes(nullptr, nullptr));
    size_t priv = 0;
    size_t shared = 0;
    ASSERT_TRUE(metrics.GetMemoryBytes(&priv, &shared));
    EXPECT_GT(priv, 0u);
    size_t privOnly = 0;
    EXPECT_TRUE(metrics.GetMemoryBytes(&privOnly, nullptr));
    EXPECT_GT(privOnly, 0u);
}

TEST(ProcessMetrics, FreeFunctions)
{
    const struct
    {
        quint64 address;
        int cpu;
        bool inside;
    } regions[] = {
        { 0x7FF800000000ULL, kCpuTypeX86_64, true },
        { 0x7FF800000000ULL + 0x7FE000000ULL - 1, kCpuTypeX86_64, true },
        { 0x7FF800000000ULL + 0x7FE000000ULL, kCpuTypeX86_64, false },
        { 0x7FF7FFFFFFFFULL, kCpuTypeX86_64, false },
        { 0x90000000ULL, kCpuTypeI386, true },
        { 0xAFFFFFFFULL, kCpuTypeI386, true },
        { 0xB0000000ULL, kCpuTypeI386, false },
        { 0x90000000ULL, 12, false },
    };
    for (const auto &r : regions)
        EXPECT_EQ(IsAddressInSharedRegion(r.address, r.cpu), r.inside) << std::hex << r.address;

    timeval tv {};
    tv.tv_sec = 3;
    tv.tv_usec = 250000;
    EXPECT_EQ(TimeValToMicroseconds(tv), 3250000);

    TaskBasicInfo info;
    EXPECT_FALSE(GetTaskInfo(0, &info));
    ASSERT_TRUE(GetTaskInfo(getpid(), &info));
    EXPECT_GT(info.residentSize, 0u);
    EXPECT_GE(info.virtualSize, info.residentSize);
}
