#include "tunnel/hoxavendorregistrationservice.h"

#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivraregserverinfo.h"

#include <QDebug>
#include <QDir>

void HoxaVendorRegistrationService::saveSettings(bool primary)
{
    ZivraNetworkServers *servers = ZivraCore::ZivraRuntime::networkServers();
    if (!servers) {
        qWarning("HOXA REGISTRATION: no network servers, registration settings not saved.");
        return;
    }
    const ZivraCore::RegServerInfo &info =
        primary ? ZivraCore::ZivraRuntime::HoxaVendorInfo : ZivraCore::ZivraRuntime::HoxaVendorInfoSecondary;
    servers->setRegIP(info.address, primary);
    servers->setRegPort(info.port, primary);
    servers->setRegServerTTL(info.expiryTime, primary);
    servers->setMaxUsageTime(info.maxUsageTime, primary);
    servers->setCloudToken(info.cloudToken, primary);
    servers->setHoxaRegions(info.regions, primary);
}

void HoxaVendorRegistrationService::setRegServerInfo(const QJsonDocument &registration, bool primary)
{
    if (!registration.isObject()) {
        qWarning("HOXA REGISTRATION: registration is not a JSON object, ignored.");
        return;
    }
    ZivraCore::ZivraRuntime::setHoxaVendorInfo(registration.object(), primary);
}

void HoxaVendorRegistrationService::clearHoxaVendorFiles()
{
    qInfo() << "HOXA REGISTRATION: clearing the stored vendor files.";
    QDir(ZivraAppContext::getFilePath(QStringLiteral("hoxavendor"))).removeRecursively();
}
