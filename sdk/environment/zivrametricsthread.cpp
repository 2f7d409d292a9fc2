#include "environment/zivrametricsthread.h"

#include "environment/zivrametricservice.h"
#include "metrics/metricsdbadapter.h"
#include "metrics/websocketlatencymetric.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraserviceframe.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <atomic>

ZivraMetricsThread::ZivraMetricsThread(QThread *thread, ZivraMetricService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    ZivraServiceFrame::connectLogin(service, this);
    connect(service, &ZivraMetricService::signalOpenDatabase, this, &ZivraMetricsThread::openDatabase,
            Qt::QueuedConnection);
    connect(service, &ZivraMetricService::signalWebSocketLatency, this, &ZivraMetricsThread::slotWebSocketLatency,
            Qt::QueuedConnection);
    connect(service, &ZivraMetricService::signalWebsocketMetric, this, &ZivraMetricsThread::triggerWebsocketMetric,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMetricsThread::~ZivraMetricsThread()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    delete m_database.exchange(nullptr);
    qInfo() << "METRICS THREAD: Worker Destroyed.";
}

ZivraThreadState ZivraMetricsThread::state() const
{
    QReadLocker locker(&m_lock);
    return m_state;
}

bool ZivraMetricsThread::loggedIn() const
{
    return state() == ThreadLoggedIn;
}

QString ZivraMetricsThread::metricsDatabasePath()
{
    return MetricsDBAdapter::databasePath();
}

MetricsDBAdapter *ZivraMetricsThread::ensureDatabase()
{
    // Also reached directly from other threads: first creator wins.
    MetricsDBAdapter *database = m_database.load();
    if (database)
        return database;
    auto *created = new MetricsDBAdapter(nullptr);
    if (m_database.compare_exchange_strong(database, created))
        return created;
    delete created;
    return database;
}

void ZivraMetricsThread::slotLogin()
{
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn)
        return;
    if (!m_timer) {
        qDebug() << "METRICS THREAD: INIT Called from login. ThreadId: " << QThread::currentThreadId();
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &ZivraMetricsThread::onTimerSlot);
        m_timer->start(METRIC_INTERVAL);
    }
    m_state = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("METRICS THREAD: ", m_state);
    m_service->metricThreadState(m_state);
}

void ZivraMetricsThread::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_state != ThreadLoggedIn)
        return;
    m_state = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("METRIC THREAD: ", m_state);
    m_service->metricThreadState(m_state);
}

void ZivraMetricsThread::onTimerSlot()
{
    if (loggedIn())
        triggerWebsocketMetric();
}

void ZivraMetricsThread::openDatabase()
{
    if (!loggedIn())
        return;
    qInfo() << "METRICS THREAD: openDatabase currentThreadId: " << QThread::currentThreadId();
    switch (ensureDatabase()->openConnection()) {
    case 0:
        // Samples left unreported by an earlier run go out now.
        triggerWebsocketMetric();
        break;
    case 1:
        break;
    default:
        qWarning() << "METRICS DATABASE: invalid DB";
        MetricsDBAdapter::dataBaseOpenedOnce = false;
        closeAndDeleteMetricDatabase();
        break;
    }
}

void ZivraMetricsThread::closeAndDeleteMetricDatabase()
{
    if (!loggedIn())
        return;
    qDebug() << "METRICS DATABASE: closeAndDeleteMetricDatabase";
    // Without an adapter the files of an earlier run are still removed.
    ensureDatabase()->closeConnection(true);
}

void ZivraMetricsThread::slotWebSocketLatency(qint64 timeStamp, int latency)
{
    if (!loggedIn())
        return;
    if (!MetricsDBAdapter::dataBaseOpenedOnce)
        openDatabase();

    QMutexLocker locker(&MetricsDBAdapter::m_metricDBLock);
    if (MetricsDBAdapter *database = m_database.load()) {
        WebsocketLatencyMetric metric;
        database->execSQL(metric.insertQueryWebsocketLatency(timeStamp, latency));
    }
}

QList<ZivraMetricsThread::LatencyBatch> ZivraMetricsThread::splitIntoBatches(const QList<QPair<qint64, int>> &samples)
{
    QList<LatencyBatch> batches;
    LatencyBatch batch;
    for (const auto &[timestamp, latency] : samples) {
        if (batch.timestamps.size() >= 2 && timestamp - batch.timestamps.first() > METRIC_INTERVAL) {
            batches.append(batch);
            batch = LatencyBatch();
        }
        batch.timestamps.append(timestamp);
        batch.latencies.append(char(WebsocketLatencyMetric::mathLogFunction(latency)));
    }
    if (!batch.timestamps.isEmpty())
        batches.append(batch);
    return batches;
}

void ZivraMetricsThread::triggerWebsocketMetric()
{
    MetricsDBAdapter *database = m_database.load();
    if (!ZivraCore::ZivraClientMetricsMgr::isMetricsOn() || !database || !loggedIn())
        return;

    QMutexLocker locker(&MetricsDBAdapter::m_metricDBLock);
    WebsocketLatencyMetric metric;
    QList<QPair<qint64, int>> samples;
    {
        QSqlQuery query = database->runQuery(metric.readQueryWebsocketLatency());
        if (!query.exec()) {
            qDebug() << "METRICS DATABASE: Error running read Query for MDB." << query.isValid();
            return;
        }
        const MetricsDBAdapter::WebsocketLatencyIndexes indexes(query.record());
        while (query.next())
            samples.append({ query.value(indexes.timestamp).toLongLong(), query.value(indexes.latency).toInt() });
    }

    const QList<LatencyBatch> batches = splitIntoBatches(samples);
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const LatencyBatch &batch = batches.at(i);
        const qint64 first = batch.timestamps.first();
        // The caller does not look at the answer: a refused batch is
        // marked reported like any other.
        ZivraCore::ZivraClientMetricsMgr::sendNetworkTelemetryWebSocketEvent(
            first, batch.latencies, static_cast<qint32>(batch.timestamps.last() - first));
        if (i + 1 < batches.size())
            qDebug() << "ZivraMetricsThread: Trigger Partial data sent";
    }
    if (!batches.isEmpty())
        database->execSQL(metric.updateQueryWebsocketLatency(batches.last().timestamps.last()));
    database->execSQL(metric.deleteQueryWebsocketLatency(PURGE_DATA_DAYS));
}
