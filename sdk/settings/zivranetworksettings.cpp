#include "settings/zivranetworksettings.h"

#include "keys/zivraappcontext.h"
#include "net/zivraurls.h"
#include "runtime/zivraruntime.h"
#include "settings/zivraownerfile_p.h"
#include "util/zivraapicode.h"

ZivraNetworkSettings::ZivraNetworkSettings(const QString &name)
    : QSettings(ZivraSettingsFile::ownerOnly(ZivraAppContext::getFilePath(name)), QSettings::NativeFormat)
{
    remove(QStringLiteral("proxycfg"));
}

QString ZivraNetworkSettings::server() const
{
    QString url;
    if (ZivraCore::ZivraRuntime::m_clientType == ZivraCore::ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE)
        url = value(QStringLiteral("baseURL"), QString()).toString();
    else
        url = ZivraURLs::effectiveBaseURL();
    url.remove(ZIVRA_APIPATH, Qt::CaseSensitive);
    url.remove(QStringLiteral(":443"), Qt::CaseSensitive);
    return url;
}

bool ZivraNetworkSettings::updateServer(const QString &url)
{
    if (url.isEmpty())
        return false;
    setValue(QStringLiteral("baseURL"), url + ZIVRA_APIPATH);
    sync();
    return true;
}

QStringList ZivraNetworkSettings::certificates() const
{
    return value(QStringLiteral("certs"), QStringList()).toStringList();
}

bool ZivraNetworkSettings::updateCertificates(const QStringList &list)
{
    if (list.isEmpty())
        return false;
    setValue(QStringLiteral("certs"), list);
    sync();
    return true;
}
