#include "environment/processmetrics.h"
#include "environment/zivradatabasebackupstats.h"
#include "environment/zivrakeychain.h"
#include "environment/zivralogger.h"
#include "environment/zivrametricservice.h"
#include "environment/zivrametricsthread.h"
#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "support/waitfor.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

using ZivraTest::waitFor;

} // namespace

TEST(Keychain, ReadFailsCleanly)
{
    struct Case
    {
        const char *name;
        QString account;
        QString service;
    };
    const Case cases[] = {
        { "no account configured", QString(), "zivra.proxy.user" },
        { "no service", "tester", QString() },
        // No secret service runs in the test environment, or the item is
        // not there: either way the result is empty.
        { "nothing stored", "zivra-test-account-absent", "zivra.proxy.password" },
    };
    for (const Case &c : cases) {
        ZivraKeychain::setAccount(c.account);
        EXPECT_TRUE(ZivraKeychain::readPassword(c.service).isEmpty()) << c.name;
    }
    ZivraKeychain::setAccount(QString());
}

TEST(ProcessMetrics, CpuAndMemory)
{
    ProcessMetrics metrics;
    EXPECT_EQ(metrics.getCPUUsage(), 0.0);
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i)
        sink = sink + i * 0.5;
    const double cpu = metrics.getCPUUsage();
    EXPECT_GE(cpu, 0.0);
    EXPECT_EQ(cpu, std::trunc(cpu * 10.0) / 10.0);
    EXPECT_GE(metrics.m_peakCPU, cpu);

    const qint64 mib = metrics.getMemoryUsage();
    EXPECT_GT(mib, 0);
    EXPECT_EQ(metrics.m_peakMemory, mib);
}

TEST(ZivraLogger, RedactionFollowsTheProductionSwitches)
{
    struct Case
    {
        bool production;
        bool emulate;
        const char *expected;
    };
    const Case cases[] = {
        { false, false, "alice.txt" },
        { true, false, "<redacted>" },
        { false, true, "<redacted>" },
        { true, true, "<redacted>" },
    };
    for (const Case &c : cases) {
        ZivraLogger::m_isProduction = c.production;
        ZivraLogger::m_loggingEmulateProduction = c.emulate;
        EXPECT_EQ(ZivraLogger::redacted("alice.txt"), QString(c.expected));
    }
    ZivraLogger::m_isProduction = false;
    ZivraLogger::m_loggingEmulateProduction = false;
}

TEST(MetricService, StartsLogsInAndDeletesItsDatabase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZivraAppContext::initialize(dir.path());

    ZivraTest::LogCapture log;
    {
        ZivraMetricService service;
        EXPECT_TRUE(log.contains("METRICS SERVICE: Started."));
        EXPECT_TRUE(ZivraAppContext::getMetricsDir()->exists());
        ASSERT_NE(service.m_metricsThread, nullptr);
        // The service state is set just before the session's list.
        ASSERT_TRUE(waitFor([&] {
            return service.state() == ServiceLoggedIn
                && ZivraCore::ZivraSession::loggedInServices().contains("ZivraMetricService");
        }));

        const QString db = ZivraMetricsThread::metricsDatabasePath();
        for (const char *suffix : { "", "-wal" }) {
            QFile f(db + suffix);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("metrics");
        }
        service.m_metricsThread->closeAndDeleteMetricDatabase();
        EXPECT_FALSE(QFile::exists(db));
        EXPECT_FALSE(QFile::exists(db + "-wal"));
        EXPECT_TRUE(log.contains("METRICS DATABASE: closeAndDeleteMetricDatabase"));

        ASSERT_TRUE(service.logout());
        ASSERT_TRUE(waitFor([&] { return service.state() == ServiceLoggedOut; }));

        // Logged out: the database is left alone.
        QDir().mkpath(QFileInfo(db).path());
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        service.m_metricsThread->closeAndDeleteMetricDatabase();
        EXPECT_TRUE(QFile::exists(db));
    }
    EXPECT_TRUE(log.contains("METRICS SERVICE: Shutdown."));
}
