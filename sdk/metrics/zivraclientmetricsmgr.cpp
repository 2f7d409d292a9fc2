#include "metrics/zivraclientmetricsmgr.h"

#include "settings/zivrasettings.h"

#include <QDebug>
#include <QMutexLocker>
#include <QUuid>

namespace ZivraCore {

std::atomic<int> ZivraClientMetricsMgr::s_availability { ZivraClientMetricsMgr::AvailabilityUnknown };
std::atomic<ZivraClientMetricsMgr *> ZivraClientMetricsMgr::s_instance { nullptr };

namespace {

// Events from before the metrics pipeline existed are clock errors.
constexpr qint64 EarliestEventTime = 1739999999999;

} // namespace

ZivraClientMetricsMgr::ZivraClientMetricsMgr(const QString &appName, const QString &platformName,
                                             const QString &versionBuild, int flags)
    : QObject(nullptr)
    , m_appName(appName)
    , m_platformName(platformName)
    , m_versionBuild(versionBuild)
    , m_flags(flags)
{
    // No metrics endpoint is configured yet: events are queued, not sent.
    s_instance.store(this);
}

ZivraClientMetricsMgr::~ZivraClientMetricsMgr()
{
    ZivraClientMetricsMgr *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

ZivraClientMetricsMgr *ZivraClientMetricsMgr::instance()
{
    return s_instance.load();
}

QMutex ZivraClientMetricsMgr::s_configMutex;
QJsonObject ZivraClientMetricsMgr::s_config;

void ZivraClientMetricsMgr::setClientMetricsConfig(bool available, const QJsonObject &config)
{
    setAvailability(available ? AvailabilityAvailable : AvailabilityUnavailable);
    QMutexLocker locker(&s_configMutex);
    s_config = config;
}

QJsonObject ZivraClientMetricsMgr::clientMetricsConfig()
{
    QMutexLocker locker(&s_configMutex);
    return s_config;
}

bool ZivraClientMetricsMgr::isMetricsOn()
{
    if (!isAvailable())
        return false;
    // Settings files are reopened at each access.
    ZivraSettings settings;
    return settings.isMetricsEnabled();
}

bool ZivraClientMetricsMgr::sendNetworkTelemetryWebSocketEvent(qint64 startTime, const QByteArray &roundTripLatencies,
                                                               int samplingPeriod)
{
    if (availability() != AvailabilityUnknown && !isMetricsOn())
        return false;
    ZivraClientMetricsMgr *mgr = instance();
    if (!mgr) {
        qWarning() << "CLIENT METRICS: Unable to send a NetworkTelemetry event metric at this time";
        return false;
    }
    if (startTime <= EarliestEventTime || roundTripLatencies.isEmpty() || samplingPeriod < 0) {
        qWarning() << "CLIENT METRICS: NetworkTelemetry event refused: startTime" << startTime << "samples"
                   << roundTripLatencies.size() << "samplingPeriod" << samplingPeriod;
        return false;
    }
    NetworkTelemetryWebSocketEvent event;
    event.eventId = mgr->nextEventId();
    event.eventType = NetworkTelemetryWebSocketEvent::PingPong;
    event.startTime = quint64(startTime);
    event.roundTripLatencies = roundTripLatencies;
    event.samplingPeriod = samplingPeriod;
    QMutexLocker locker(&mgr->m_eventsMutex);
    mgr->m_networkEvents.append(event);
    return true;
}

int ZivraClientMetricsMgr::sendLocalStorageEvent(quint64 databaseSize, quint64 availableDiskSpace,
                                                 const QList<SystemMetrics::DirectorySize> &sizes)
{
    if (availability() != AvailabilityUnknown && !isMetricsOn())
        return 0;
    ZivraClientMetricsMgr *mgr = instance();
    if (!mgr) {
        qWarning() << "CLIENT METRICS: Unable to send a local storage metric at this time";
        return -1;
    }
    LocalStorageEvent event;
    event.eventId = mgr->nextEventId();
    qDebug().noquote() << "CLIENT METRICS: Queuing a LocalStorageEvent to Draxen: eventId=" + event.eventId;
    event.databaseSizeBytes = databaseSize;
    event.availableDiskSpaceBytes = availableDiskSpace;
    for (const SystemMetrics::DirectorySize &size : sizes) {
        if (LocalStorageEvent::isFolderField(size.metricName))
            event.folderSizes.insert(size.metricName, quint64(qMax<qint64>(0, size.sizeBytes)));
    }
    QMutexLocker locker(&mgr->m_eventsMutex);
    mgr->m_localStorageEvents.append(event);
    return 0;
}

QList<LocalStorageEvent> ZivraClientMetricsMgr::pendingLocalStorageEvents() const
{
    QMutexLocker locker(&m_eventsMutex);
    return m_localStorageEvents;
}

int ZivraClientMetricsMgr::sendKeyStorageEvent(const KeyStorageEventContext &context)
{
    if (availability() != AvailabilityUnknown && !isMetricsOn())
        return 0;
    ZivraClientMetricsMgr *mgr = instance();
    if (!mgr) {
        qWarning() << "CLIENT METRICS: Unable to send a key storage metric at this time";
        return -1;
    }
    if (context.operation < KeyStorageEventContext::Write || context.operation > KeyStorageEventContext::Delete) {
        qWarning() << "CLIENT METRICS: Unable to send a key storage event metric at this time";
        return -1;
    }
    const StorageOperationResult &result = context.result;
    KeyStorageEvent event;
    event.eventId = mgr->nextEventId();
    event.eventType = context.operation;
    event.storageKey = context.storageKey;
    event.overallSuccess = context.overallSuccess;
    event.operationDurationMs = context.operationDurationMs;
    event.keychainAttempted = result.keychain.attempted;
    event.keychainSucceeded = result.keychain.succeeded;
    if (result.keychain.attempted && !result.keychain.succeeded) {
        event.keychainErrorCode = KeyStorageEvent::mapErrorCode(result.keychain.errorCode);
        event.keychainErrorString = result.keychain.errorString;
    }
    event.legacyAttempted = result.legacy.attempted;
    event.legacySucceeded = result.legacy.succeeded;
    if (result.legacy.attempted && !result.legacy.succeeded) {
        event.legacyErrorCode = KeyStorageEvent::mapErrorCode(result.legacy.errorCode);
        event.legacyErrorString = result.legacy.errorString;
    }
    event.servedFrom = result.servedFrom + 1;
    event.wasSelfHeal = context.wasSelfHeal;
    event.wasDegradation = context.wasDegradation;
    event.wasRecovery = context.wasRecovery;
    event.isKeychainDegraded = context.isKeychainDegraded;
    event.isLongRunning = context.isLongRunning;
    if (result.keychainDurationMs >= 0)
        event.keychainDurationMs = result.keychainDurationMs;
    QMutexLocker locker(&mgr->m_eventsMutex);
    mgr->m_keyStorageEvents.append(event);
    return 0;
}

int ZivraClientMetricsMgr::sendKeyStorageDeviceHealthEvent(int errorCount, int bucket, int daysTracked,
                                                           bool keychainDegradedNow)
{
    if (availability() != AvailabilityUnknown && !isMetricsOn())
        return 1;
    ZivraClientMetricsMgr *mgr = instance();
    if (!mgr) {
        qWarning() << "CLIENT METRICS: Unable to send a key storage device health metric at this time";
        return -1;
    }
    KeyStorageDeviceHealthEvent event;
    event.eventId = mgr->nextEventId();
    event.errorCountLast14Days = errorCount;
    event.errorCountBucket = bucket;
    event.daysTracked = daysTracked;
    event.isKeychainDegradedNow = keychainDegradedNow;
    QMutexLocker locker(&mgr->m_eventsMutex);
    mgr->m_keyStorageHealthEvents.append(event);
    return 0;
}

QList<KeyStorageEvent> ZivraClientMetricsMgr::pendingKeyStorageEvents() const
{
    QMutexLocker locker(&m_eventsMutex);
    return m_keyStorageEvents;
}

QList<KeyStorageDeviceHealthEvent> ZivraClientMetricsMgr::pendingKeyStorageDeviceHealthEvents() const
{
    QMutexLocker locker(&m_eventsMutex);
    return m_keyStorageHealthEvents;
}

QList<NetworkTelemetryWebSocketEvent> ZivraClientMetricsMgr::pendingNetworkTelemetryEvents() const
{
    QMutexLocker locker(&m_eventsMutex);
    return m_networkEvents;
}

QString ZivraClientMetricsMgr::nextEventId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool ZivraClientMetricsMgr::isAvailable()
{
    return s_availability.load() == AvailabilityAvailable;
}

ZivraClientMetricsMgr::Availability ZivraClientMetricsMgr::availability()
{
    return static_cast<Availability>(s_availability.load());
}

void ZivraClientMetricsMgr::setAvailability(Availability availability)
{
    s_availability.store(availability);
}

void ZivraClientMetricsMgr::sendHttpErrorEvent(int httpStatus, const QString &path, const QString &requestId,
                                               const QString &errorCode, const QString &host)
{
    Q_UNUSED(httpStatus)
    Q_UNUSED(path)
    Q_UNUSED(requestId)
    Q_UNUSED(errorCode)
    Q_UNUSED(host)
}

void ZivraClientMetricsMgr::sendLaunchTtiEvent(int elapsedMs)
{
    Q_UNUSED(elapsedMs)
}

} // namespace ZivraCore
