#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

#include "crypto/keystorage/keystorageeventcontext.h"
#include "environment/systemmetrics.h"
#include "metrics/keystorageevent.h"
#include "metrics/localstorageevent.h"
#include "metrics/networktelemetrywebsocketevent.h"

namespace ZivraCore {

// Collects the client's metrics events and sends them in batches.
class ZivraClientMetricsMgr : public QObject
{
    Q_OBJECT

public:
    enum Availability : qint32 {
        AvailabilityUnknown = 0,
        AvailabilityUnavailable = 1,
        AvailabilityAvailable = 2,
    };
    Q_ENUM(Availability)

    ZivraClientMetricsMgr(const QString &appName, const QString &platformName, const QString &versionBuild, int flags);
    ~ZivraClientMetricsMgr() override;

    // True when the manager's availability is "available".
    static bool isAvailable();
    static Availability availability();
    static void setAvailability(Availability availability);
    // Available from the server and enabled in the user's settings.
    static bool isMetricsOn();
    // Takes the policy's metrics switch and its "clientMetricsConfig"
    // object. The configuration is only kept: there is no upload yet.
    static void setClientMetricsConfig(bool available, const QJsonObject &config);
    static QJsonObject clientMetricsConfig();
    // The manager the runtime created; null while there is none.
    static ZivraClientMetricsMgr *instance();

    // Queues a ping-pong network-telemetry event. False, with a warning,
    // when there is no manager, startTime is not later than 1739999999999,
    // the latencies are empty or the period is negative; false without a
    // warning when metrics are known to be off.
    static bool sendNetworkTelemetryWebSocketEvent(qint64 startTime, const QByteArray &roundTripLatencies,
                                                   int samplingPeriod);
    // Queues a local-storage usage event. 0 when it was queued or metrics
    // are not allowed, -1 when there is no manager.
    static int sendLocalStorageEvent(quint64 databaseSize, quint64 availableDiskSpace,
                                     const QList<SystemMetrics::DirectorySize> &sizes);
    QList<LocalStorageEvent> pendingLocalStorageEvents() const;

    // The network-telemetry events queued and not yet uploaded.
    QList<NetworkTelemetryWebSocketEvent> pendingNetworkTelemetryEvents() const;

    // Queues a key-storage operation event. 0 when it was queued or metrics
    // are switched off, -1 when there is no manager.
    static int sendKeyStorageEvent(const KeyStorageEventContext &context);
    // Queues the daily key-storage health event. 0 when it was queued,
    // non-zero when metrics are switched off or there is no manager.
    static int sendKeyStorageDeviceHealthEvent(int errorCount, int bucket, int daysTracked, bool keychainDegradedNow);
    QList<KeyStorageEvent> pendingKeyStorageEvents() const;
    QList<KeyStorageDeviceHealthEvent> pendingKeyStorageDeviceHealthEvents() const;

    // Queues an HTTP error event.
    static void sendHttpErrorEvent(int httpStatus, const QString &path, const QString &requestId,
                                   const QString &errorCode, const QString &host);
    // Records the launch time-to-interactive event (milliseconds).
    void sendLaunchTtiEvent(int elapsedMs);

    QString appName() const { return m_appName; }
    QString platformName() const { return m_platformName; }
    QString versionBuild() const { return m_versionBuild; }

private:
    static std::atomic<int> s_availability;
    static std::atomic<ZivraClientMetricsMgr *> s_instance;
    static QMutex s_configMutex;
    static QJsonObject s_config;

    QString nextEventId();

    mutable QMutex m_eventsMutex;
    QList<NetworkTelemetryWebSocketEvent> m_networkEvents;
    QList<LocalStorageEvent> m_localStorageEvents;
    QList<KeyStorageEvent> m_keyStorageEvents;
    QList<KeyStorageDeviceHealthEvent> m_keyStorageHealthEvents;

    QString m_appName;
    QString m_platformName;
    QString m_versionBuild;
    int m_flags = 0;
    QTimer m_sendTimer;
};

} // namespace ZivraCore
