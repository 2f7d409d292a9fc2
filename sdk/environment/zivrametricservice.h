#pragma once

#include "runtime/zivraserviceframe.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>

class ZivraMetricsThread;

// Measures the switchboard's round trips: hands each latency sample to the
// metrics worker, which stores it in the metrics database and reports the
// samples as network-telemetry events.
class ZivraMetricService : public QObject
{
    Q_OBJECT

public:
    // Creates the metrics folder, starts the worker and logs it in.
    ZivraMetricService();
    ~ZivraMetricService() override;

    bool login();
    bool logout();
    bool isLoggedIn() const;

    // Any thread. Passes the sample on while the worker is logged in and
    // answers whether it did.
    bool reportWebSocketLatency(qint64 timeStamp, int latency);

    // Called by the worker, on its thread.
    void metricThreadState(ZivraThreadState state);

    ZivraServiceState state() const { return m_frame.state(); }

    // The worker; null once the thread has stopped.
    ZivraMetricsThread *m_metricsThread = nullptr;

signals:
    void signalInit();
    void signalOpenDatabase();
    void signalWebSocketLatency(qint64 timeStamp, int latency);
    void signalWebsocketMetric();
    void signalLogin();
    void signalLogout();

private:
    void startThreads();
    void stopThreads();

    ZivraServiceFrame m_frame;
};
