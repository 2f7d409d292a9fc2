#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <memory>

#include "environment/zivrametricservice.h"
#include "environment/zivrametricsthread.h"
#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "metrics/metricsdbadapter.h"
#include "metrics/websocketlatencymetric.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "support/waitfor.h"
#include "support/logcapture.h"

using ZivraCore::ZivraClientMetricsMgr;

namespace {

using ZivraTest::waitFor;

const QString kKey = QStringLiteral("3f6a0c9e51b27d48e0a1c3b5d7f90214");
constexpr qint64 kBase = 1750000000000;

// Reads the metrics database with a connection of the test's own.
struct Reader
{
    explicit Reader(const QString &key)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_ZIVRA"), QStringLiteral("metrics-reader"));
        db.setDatabaseName(MetricsDBAdapter::databasePath());
        ok = db.open();
        if (ok && !key.isEmpty())
            ok = QSqlQuery(db).exec(QStringLiteral("PRAGMA key = '%1';").arg(key));
    }
    ~Reader()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("metrics-reader"));
    }
    // -1 when the query fails.
    int count(const QString &where)
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM Zivra_Websocket_Latency WHERE ") + where) || !q.next())
            return -1;
        return q.value(0).toInt();
    }
    QSqlDatabase db;
    bool ok = false;
};

class MetricServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraAppContext::initialize(m_dir.path());
        MetricsDBAdapter::setDatabaseKey(kKey);
        ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityAvailable);
        m_metrics = std::make_unique<ZivraClientMetricsMgr>("app", "linux", "1.0", 0);
        m_service = std::make_unique<ZivraMetricService>();
        ASSERT_TRUE(waitFor([this] { return m_service->isLoggedIn(); }));
    }
    void TearDown() override
    {
        m_service.reset();
        m_metrics.reset();
        MetricsDBAdapter::clearDatabaseKey();
        ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnknown);
    }

    // Reports the samples and waits until the worker has stored them.
    void report(const QList<QPair<qint64, int>> &samples)
    {
        for (const auto &[t, l] : samples)
            ASSERT_TRUE(m_service->reportWebSocketLatency(t, l));
        // Queued after the samples on the same worker: once the (empty)
        // open signal has run, so have the inserts.
        bool done = false;
        QMetaObject::invokeMethod(
            m_service->m_metricsThread, [&done] { done = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&done] { return done; }));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ZivraClientMetricsMgr> m_metrics;
    std::unique_ptr<ZivraMetricService> m_service;
};

} // namespace

TEST(WebsocketLatencyMetric, CompressedLatencies)
{
    struct Case
    {
        int latency;
        int byte;
    };
    const Case cases[] = {
        { 0, 0 },
        { 25, 18 },
        { 1000, 95 },
        { 10000, 153 },
        { 300000, 239 },
        { 600000, 255 }, // capped: past 255 it would wrap to 1
        { std::numeric_limits<int>::max(), 255 },
        { -40, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(int(WebsocketLatencyMetric::mathLogFunction(c.latency)), c.byte) << c.latency;
}

TEST(WebsocketLatencyMetric, Statements)
{
    WebsocketLatencyMetric m;
    EXPECT_EQ(m.insertQueryWebsocketLatency(1750000000123, 42),
              "INSERT INTO Zivra_Websocket_Latency (timestamp, latency, processed) VALUES ('1750000000123', 42, 0);");
    EXPECT_EQ(m.updateQueryWebsocketLatency(77),
              "UPDATE Zivra_Websocket_Latency SET processed = 1 WHERE processed = 0 AND timestamp <= 77;");
    EXPECT_EQ(m.deleteQueryWebsocketLatency(0), "DELETE FROM Zivra_Websocket_Latency WHERE processed = 1;");
    EXPECT_TRUE(m.deleteQueryWebsocketLatency(5).startsWith(
        "DELETE FROM Zivra_Websocket_Latency WHERE processed = 1 AND timestamp <= "));
}

TEST(MetricsThread, BatchCutting)
{
    constexpr int I = ZivraMetricsThread::METRIC_INTERVAL;
    struct Case
    {
        const char *name;
        QList<qint64> timestamps;
        QList<int> batchSizes;
    };
    const Case cases[] = {
        { "none", {}, {} },
        { "one", { 0 }, { 1 } },
        { "first two any distance apart", { 0, 10 * qint64(I) }, { 2 } },
        { "third past the interval", { 0, 1, I + 1 }, { 2, 1 } },
        { "exactly the interval stays", { 0, 1, I }, { 3 } },
        { "new batch starts its own window", { 0, 1, I + 1, I + 2, 2 * I + 1, 2 * I + 2 }, { 2, 3, 1 } },
    };
    for (const Case &c : cases) {
        QList<QPair<qint64, int>> samples;
        for (qint64 t : c.timestamps)
            samples.append({ t, 25 });
        const auto batches = ZivraMetricsThread::splitIntoBatches(samples);
        ASSERT_EQ(batches.size(), c.batchSizes.size()) << c.name;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].timestamps.size(), c.batchSizes[i]) << c.name;
            EXPECT_EQ(batches[i].latencies, QByteArray(c.batchSizes[i], char(18))) << c.name;
        }
    }
}

TEST(ClientMetrics, NetworkTelemetryEventChecks)
{
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnknown);
    {
        ZivraTest::LogCapture log;
        EXPECT_FALSE(ZivraClientMetricsMgr::sendNetworkTelemetryWebSocketEvent(kBase, "ab", 3));
        EXPECT_TRUE(log.contains("CLIENT METRICS: Unable to send a NetworkTelemetry event metric at this time"));
    }
    ZivraClientMetricsMgr mgr("app", "linux", "1.0", 0);
    struct Case
    {
        qint64 start;
        QByteArray latencies;
        int period;
        bool queued;
    };
    const Case cases[] = {
        { kBase, "ab", 3, true },          { 1739999999999, "ab", 3, false }, { 1740000000000, "a", 0, true },
        { kBase, QByteArray(), 3, false }, { kBase, "ab", -1, false },
    };
    int queued = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(ZivraClientMetricsMgr::sendNetworkTelemetryWebSocketEvent(c.start, c.latencies, c.period), c.queued);
        queued += c.queued;
    }
    const auto events = mgr.pendingNetworkTelemetryEvents();
    ASSERT_EQ(events.size(), queued);
    EXPECT_EQ(events[0].eventType, NetworkTelemetryWebSocketEvent::PingPong);
    EXPECT_EQ(events[0].startTime, quint64(kBase));
    EXPECT_NE(events[0].eventId, events[1].eventId);

    // Known to be off: nothing queued.
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnavailable);
    EXPECT_FALSE(ZivraClientMetricsMgr::sendNetworkTelemetryWebSocketEvent(kBase, "ab", 3));
    EXPECT_EQ(mgr.pendingNetworkTelemetryEvents().size(), queued);
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnknown);
}

TEST_F(MetricServiceTest, StoresEncryptedSamplesAndReportsThem)
{
    report({ { kBase, 0 }, { kBase + 1000, 25 }, { kBase + 400000, 1000 }, { kBase + 400500, 600000 } });
    ASSERT_TRUE(QFile::exists(MetricsDBAdapter::databasePath()));
    {
        Reader reader(kKey);
        ASSERT_TRUE(reader.ok);
        EXPECT_EQ(reader.count("processed = 0"), 4);
    }
    {
        // Without the key the file does not read.
        Reader reader { QString() };
        EXPECT_EQ(reader.count("1"), -1);
    }

    emit m_service->signalWebsocketMetric();
    ASSERT_TRUE(waitFor([this] { return m_metrics->pendingNetworkTelemetryEvents().size() == 2; }));
    const auto events = m_metrics->pendingNetworkTelemetryEvents();
    EXPECT_EQ(events[0].startTime, quint64(kBase));
    EXPECT_EQ(events[0].roundTripLatencies, QByteArray("\x00\x12", 2));
    EXPECT_EQ(events[0].samplingPeriod, 1000);
    EXPECT_EQ(events[1].startTime, quint64(kBase + 400000));
    EXPECT_EQ(events[1].roundTripLatencies, QByteArray("\x5f\xff", 2));
    EXPECT_EQ(events[1].samplingPeriod, 500);

    // Reported samples are marked, then purged once old enough (these are).
    Reader reader(kKey);
    ASSERT_TRUE(reader.ok);
    EXPECT_EQ(reader.count("processed = 0"), 0);
}

TEST_F(MetricServiceTest, RefusedBatchIsStillMarkedReported)
{
    report({ { 1000, 5 }, { 2000, 5 } });
    emit m_service->signalWebsocketMetric();
    // Another trigger after it: once a later sample's event is out, the
    // first trigger has finished.
    report({ { kBase, 25 } });
    emit m_service->signalWebsocketMetric();
    ASSERT_TRUE(waitFor([this] { return m_metrics->pendingNetworkTelemetryEvents().size() == 1; }));
    EXPECT_EQ(m_metrics->pendingNetworkTelemetryEvents()[0].startTime, quint64(kBase));
    Reader reader(kKey);
    ASSERT_TRUE(reader.ok);
    EXPECT_EQ(reader.count("processed = 0"), 0);
}

TEST_F(MetricServiceTest, MetricsOffLeavesSamplesUnreported)
{
    report({ { kBase, 25 } });
    ZivraClientMetricsMgr::setAvailability(ZivraClientMetricsMgr::AvailabilityUnavailable);
    emit m_service->signalWebsocketMetric();
    report({}); // the trigger has run once this returns
    EXPECT_TRUE(m_metrics->pendingNetworkTelemetryEvents().isEmpty());
    Reader reader(kKey);
    ASSERT_TRUE(reader.ok);
    EXPECT_EQ(reader.count("processed = 0"), 1);
}

TEST_F(MetricServiceTest, LoggedOutDropsSamplesAndKeepsFiles)
{
    report({ { kBase, 25 } });
    ASSERT_TRUE(m_service->logout());
    ASSERT_TRUE(waitFor([this] { return !m_service->isLoggedIn(); }));
    EXPECT_FALSE(m_service->reportWebSocketLatency(kBase + 1, 25));
    m_service->m_metricsThread->closeAndDeleteMetricDatabase();
    EXPECT_TRUE(QFile::exists(MetricsDBAdapter::databasePath()));

    ASSERT_TRUE(m_service->login());
    ASSERT_TRUE(waitFor([this] { return m_service->isLoggedIn(); }));
    ZivraTest::LogCapture log;
    m_service->m_metricsThread->closeAndDeleteMetricDatabase();
    EXPECT_TRUE(log.contains("METRICS DATABASE: Deleting metrics DB files"));
    EXPECT_FALSE(QFile::exists(MetricsDBAdapter::databasePath()));
    EXPECT_FALSE(QDir(m_dir.filePath("metrics")).exists());
}

TEST_F(MetricServiceTest, NoKeyMeansNoDatabase)
{
    MetricsDBAdapter::clearDatabaseKey();
    ZivraTest::LogCapture log;
    report({ { kBase, 25 } });
    EXPECT_TRUE(log.contains("METRICS DATABASE: invalid DB"));
    EXPECT_FALSE(QFile::exists(MetricsDBAdapter::databasePath()));
    EXPECT_FALSE(MetricsDBAdapter::dataBaseOpenedOnce);
}

TEST_F(MetricServiceTest, ServiceStateAndSessionList)
{
    EXPECT_EQ(m_service->state(), ServiceLoggedIn);
    EXPECT_EQ(m_service->objectName(), "ZivraMetricService");
    EXPECT_TRUE(ZivraCore::ZivraSession::loggedInServices().contains("ZivraMetricService"));
    ZivraTest::LogCapture log;
    m_service.reset();
    EXPECT_TRUE(log.contains("METRICS SERVICE: Shutdown."));
    EXPECT_TRUE(log.contains("METRICS THREAD: Worker Destroyed."));
}
