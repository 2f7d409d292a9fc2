#include "settings/zivranetworkservers.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "environment/environmentmgr.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworksettings.h"
#include "settings/zivraregserverinfo.h"
#include "tunnel/hoxavendorregistrationservice.h"

using ZivraCore::ZivraRuntime;

// The configuration holds access keys: only its size is ever logged.
bool ZivraNetworkServers::updateHoxaProxyConfig(qint64 modifiedTime, const QString &configV1, int expectedHoxaVendorId,
                                                int &status)
{
    qInfo() << "Hoxa:: updateHoxaProxyConfig: modifiedTime:" << modifiedTime << "configV1.size():" << configV1.size()
            << "expectedHoxaVendorId:" << expectedHoxaVendorId;

    if (modifiedTime == lastProxyModified())
        return false;

    bool changed = false;
    const QString stored = proxyConfigV1();
    if (configV1 != stored) {
        if (isConfigV1Valid(configV1)) {
            qInfo() << "updateHoxaProxyConfig"
                    << " HoxaVendor Config is valid and changed.";
            setValue(QStringLiteral("proxycfgV1"), configV1);
            sync();
            ZivraCore::HoxaVendorInfo.clear();
            ZivraCore::HoxaVendorInfoSecondary.clear();
            HoxaVendorRegistrationService::saveSettings(true);
            HoxaVendorRegistrationService::saveSettings(false);
            changed = true;
        } else {
            qInfo() << "HoxaVendor Config is inValid";
            QString fallback;
            if (stored.isEmpty()) {
                ZivraNetworkSettings bootstrap(QStringLiteral("bootstrap"));
                fallback = bootstrap.value(QStringLiteral("proxycfgV1"), QString()).toString();
            }
            if (!fallback.isEmpty()) {
                qInfo() << "Hoxa::HoxaVendor Default Config available using that";
                setValue(QStringLiteral("proxycfgV1"), fallback);
                status = 1;
            } else if (!stored.isEmpty()) {
                qInfo() << "Hoxa::HoxaVendor previous Config available";
                status = 1;
            } else {
                qInfo() << "Hoxa::HoxaVendor no previous or default Config available";
                status = 2;
            }
        }
    }

    setValue(QStringLiteral("lastProxyModified"), modifiedTime);
    sync();

    const QSharedPointer<EnvironmentMgr> env = ZivraRuntime::getEnvironmentMgr();
    if (env && !env->enableHoxa())
        status = 0;

    if (changed) {
        qInfo() << "Hoxa:: PROXY UPDATE: Proxy config modified, restart may be required.";
        return true;
    }
    return false;
}

bool ZivraNetworkServers::isConfigV1Valid(const QString &configV1)
{
    const QJsonObject config = QJsonDocument::fromJson(configV1.toUtf8()).object();
    if (config.isEmpty()) {
        qWarning() << "Hoxa:: HoxaVendor Hoxa PROXY UPDATE: Warning Hoxa configuration is EMPTY.";
        return false;
    }

    struct Required
    {
        const char *key;
        const char *warning;
    };
    static constexpr Required required[] = {
        { "bucketName", "Hoxa:: ERROR: ProxyConfig No BN available" },
        { "bucketRegion", "Hoxa:: ERROR: ProxyConfig No BR available" },
        { "accessKeyId", "Hoxa:: ERROR: ProxyConfig No AKI available" },
        { "secretAccessKey", "Hoxa:: ERROR: ProxyConfig No SAK available" },
        { "objectName", "Hoxa:: ERROR: ProxyConfig No ON available" },
    };

    bool valid = true;
    const QJsonValue emptyText(QString {});
    for (const Required &member : required) {
        const QString key = QString::fromLatin1(member.key);
        if (!config.contains(key) || config.value(key) == emptyText) {
            qWarning() << member.warning;
            valid = false;
        }
    }

    if (!config.contains(QStringLiteral("groupKey")))
        qInfo() << "Hoxa:: ProxyConfig No GK available. Might be optional will be checked in subsequent calls to kelm.";
    if (!config.contains(QStringLiteral("bootstrapMethod")))
        qInfo() << "Hoxa:: BootstrapMethod not mentioned. Default value will be assigned";

    if (!config.contains(QStringLiteral("customerId"))
        && config.value(QStringLiteral("bootstrapMethod")).toInt() == 1) {
        qWarning() << "Hoxa:: ERROR: ProxyConfig No CID available";
        valid = false;
    }
    return valid;
}
