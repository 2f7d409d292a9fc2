#pragma once

#include "runtime/zivraservicetypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QString>

#include <atomic>

class MetricsDBAdapter;
class QThread;
class QTimer;
class ZivraMetricService;

// The metrics worker: stores latency samples in the metrics database and,
// every METRIC_INTERVAL, reports the unreported ones in runs of about that
// length.
class ZivraMetricsThread : public QObject
{
    Q_OBJECT

public:
    static constexpr int METRIC_INTERVAL = 300000;
    static constexpr int PURGE_DATA_DAYS = 5;

    // Consecutive samples reported as one event.
    struct LatencyBatch
    {
        QList<qint64> timestamps;
        // One compressed byte per sample.
        QByteArray latencies;
    };

    ZivraMetricsThread(QThread *thread, ZivraMetricService *service);
    ~ZivraMetricsThread() override;

    ZivraThreadState state() const;

    // The metrics database file.
    static QString metricsDatabasePath();

    // Samples (timestamp, latency) in ascending order cut into batches: a
    // sample more than METRIC_INTERVAL after the first of a batch that
    // already holds two or more starts the next batch.
    static QList<LatencyBatch> splitIntoBatches(const QList<QPair<qint64, int>> &samples);

public slots:
    void slotLogin();
    void slotLogout();
    void onTimerSlot();
    void openDatabase();
    // Any thread. While logged in: closes the metrics database and removes
    // its files.
    void closeAndDeleteMetricDatabase();
    void slotWebSocketLatency(qint64 timeStamp, int latency);
    void triggerWebsocketMetric();

private:
    bool loggedIn() const;
    MetricsDBAdapter *ensureDatabase();

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraMetricService *m_service;
    ZivraThreadState m_state = ThreadUninitialized;
    QTimer *m_timer = nullptr;
    // Created on first use, never replaced while the worker lives.
    std::atomic<MetricsDBAdapter *> m_database { nullptr };
};
