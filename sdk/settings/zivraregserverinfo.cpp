#include "settings/zivraregserverinfo.h"

#include <QDateTime>

#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"

namespace ZivraCore {

RegServerInfo HoxaVendorInfo;
RegServerInfo HoxaVendorInfoSecondary;

RegServerInfo &RegServerInfo::operator=(const QJsonObject &json)
{
    address = json.value(QStringLiteral("ip")).toString();
    port = json.value(QStringLiteral("port")).toInt();
    expiryTime = json.value(QStringLiteral("expiryTime")).toInt();
    maxUsageTime = json.value(QStringLiteral("maxUsageTime")).toInt();
    cloudToken = json.value(QStringLiteral("cloudToken")).toString();
    return *this;
}

void RegServerInfo::set(ZivraNetworkServers *servers, bool primary)
{
    if (!servers)
        return;
    address = servers->regIP(primary);
    port = servers->regPort(primary);
    expiryTime = servers->regServerTTL(primary);
    maxUsageTime = servers->maxUsageTime(primary);
    cloudToken = servers->cloudToken(primary);
    if (primary)
        hardExpiry = servers->hardExpiryTS();
    regions = servers->hoxaRegions(primary);
}

bool RegServerInfo::isValid() const
{
    if (address.isEmpty() || port == 0)
        return false;

    const qint64 expiry = hardExpiry != 0 ? hardExpiry : expiryTime;
    if (expiry != 0 && expiry <= QDateTime::currentSecsSinceEpoch())
        return false;

    ZivraNetworkServers *servers = ZivraRuntime::networkServers();
    const QString current = servers ? servers->getEnvHoxaRegions() : QString();
    return regions == current;
}

void RegServerInfo::clear()
{
    address.clear();
    port = 0;
    expiryTime = 0;
    maxUsageTime = 0;
    hardExpiry = 0;
    cloudToken.clear();
    regions.clear();
}

} // namespace ZivraCore
