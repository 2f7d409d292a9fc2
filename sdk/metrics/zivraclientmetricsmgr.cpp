#include "metrics/zivraclientmetricsmgr.h"

namespace ZivraCore {

std::atomic<int> ZivraClientMetricsMgr::s_availability { ZivraClientMetricsMgr::AvailabilityUnknown };

ZivraClientMetricsMgr::ZivraClientMetricsMgr(const QString &appName, const QString &platformName,
                                             const QString &versionBuild, int flags)
    : QObject(nullptr)
    , m_appName(appName)
    , m_platformName(platformName)
    , m_versionBuild(versionBuild)
    , m_flags(flags)
{
    // No metrics endpoint is configured yet, so nothing is queued or sent.
}

ZivraClientMetricsMgr::~ZivraClientMetricsMgr() = default;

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
