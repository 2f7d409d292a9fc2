#pragma once

#include "runtime/zivraserviceframe.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>

class ZivraMetricsThread;

// Runs the metrics worker on a thread of its own.
class ZivraMetricService : public QObject
{
    Q_OBJECT

public:
    // Creates the metrics folder, starts the worker and logs it in.
    ZivraMetricService();
    ~ZivraMetricService() override;

    bool login();
    bool logout();

    ZivraServiceState state() const { return m_frame.state(); }

    // Called by the worker, on its thread.
    void metricsThreadState(ZivraThreadState state);

    // The worker; null once the thread has stopped.
    ZivraMetricsThread *m_metricsThread = nullptr;

signals:
    void signalLogin();
    void signalLogout();
    void signalState(ZivraServiceState state);

private:
    void startThreads();
    void stopThreads();

    ZivraServiceFrame m_frame;
};
