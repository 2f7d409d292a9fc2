#pragma once

#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;
class ZivraMetricService;

// The metrics worker. It owns the metrics database files of the metrics
// folder.
class ZivraMetricsThread : public QObject
{
    Q_OBJECT

public:
    ZivraMetricsThread(QThread *thread, ZivraMetricService *service);
    ~ZivraMetricsThread() override;

    ZivraThreadState state() const { return m_state.load(); }

    // The metrics database file of the metrics folder.
    static QString metricsDatabasePath();

    // While logged in: removes the metrics database files.
    void closeAndDeleteMetricDatabase();

public slots:
    void slotLogin();
    void slotLogout();

private:
    ZivraMetricService *m_service;
    std::atomic<ZivraThreadState> m_state { ThreadUninitialized };
};
