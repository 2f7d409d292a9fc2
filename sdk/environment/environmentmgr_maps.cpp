#include "environment/environmentmgr.h"

#include "net/zivragooglemapsapiinfo.h"
#include "runtime/zivraruntime.h"

#include <QDateTime>
#include <QMutexLocker>

using ZivraCore::ZivraRuntime;

bool tokenRefreshNeeded(const QString &token, qint32 expiry)
{
    return token.isEmpty() || qint64(expiry) - QDateTime::currentSecsSinceEpoch() < 601;
}

namespace {

// The slot of a map type; null for an unknown type.
struct Slot
{
    QString *token = nullptr;
    qint32 *expiry = nullptr;
};

Slot slotFor(EnvironmentMgr::SessionTokens &tokens, const QString &mapType)
{
    if (mapType == QLatin1String("roadmap"))
        return { &tokens.roadmap, &tokens.roadmapExpiry };
    if (mapType == QLatin1String("satellite"))
        return { &tokens.satellite, &tokens.satelliteExpiry };
    if (mapType == QLatin1String("terrain"))
        return { &tokens.terrain, &tokens.terrainExpiry };
    if (mapType == QLatin1String("hybrid"))
        return { &tokens.hybrid, &tokens.hybridExpiry };
    return {};
}

} // namespace

QString EnvironmentMgr::googleMapsApiKey() const
{
    QMutexLocker locker(&m_mutex);
    return m_googleMapsApiKey;
}

void EnvironmentMgr::setGoogleMapsApiKey(const QString &key)
{
    {
        QMutexLocker locker(&m_mutex);
        m_googleMapsApiKey = key;
    }
    refreshGoogleMapsSessionTokens();
}

QString EnvironmentMgr::roadmapSessionToken() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionTokens.roadmap;
}

QString EnvironmentMgr::satelliteSessionToken() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionTokens.satellite;
}

QString EnvironmentMgr::terrainSessionToken() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionTokens.terrain;
}

QString EnvironmentMgr::hybridSessionToken() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionTokens.hybrid;
}

EnvironmentMgr::SessionTokens EnvironmentMgr::sessionTokens() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionTokens;
}

QStringList EnvironmentMgr::mapTypes() const
{
    QMutexLocker locker(&m_mutex);
    return m_mapTypes;
}

void EnvironmentMgr::refreshGoogleMapsSessionTokens()
{
    QString key;
    QStringList due;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_locationEnabled || m_googleMapsApiKey.isEmpty())
            return;
        key = m_googleMapsApiKey;
        for (const QString &type : std::as_const(m_mapTypes)) {
            const Slot slot = slotFor(m_sessionTokens, type);
            if (slot.token && tokenRefreshNeeded(*slot.token, *slot.expiry))
                due.append(type);
        }
    }
    for (const QString &type : std::as_const(due)) {
        auto *request = new ZivraGoogleMapsApiInfo(key, type);
        connect(request, &ZivraGoogleMapsApiInfo::signalRequestCompleted, this,
                &EnvironmentMgr::slotMapsRequestCompleted, Qt::AutoConnection);
        if (!ZivraRuntime::m_initialized || !ZivraRuntime::taskSvcMakeRequest(request, false, 0))
            request->deleteLater();
    }
    key.fill(QChar(0));
}

void EnvironmentMgr::slotMapsRequestCompleted(ZivraGoogleMapsApiInfo *request)
{
    if (!request)
        return;
    {
        QMutexLocker locker(&m_mutex);
        if (request->failed() && !m_googleMapsApiKey.isEmpty())
            m_googleMapsApiKey.clear();
        const Slot slot = slotFor(m_sessionTokens, request->mapType());
        if (slot.token) {
            *slot.token = request->token();
            *slot.expiry = request->expiry();
        }
    }
    request->deleteLater();
}
