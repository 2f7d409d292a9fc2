#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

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

    QString m_appName;
    QString m_platformName;
    QString m_versionBuild;
    int m_flags = 0;
    QTimer m_sendTimer;
};

} // namespace ZivraCore
