#include "settings/zivranetworkservers.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSslCertificate>

#include "keys/zivraappcontext.h"
#include "settings/zivraownerfile_p.h"

namespace {

inline QString slotKey(const char *key, bool primary)
{
    return primary ? QString::fromLatin1(key) : QString::fromLatin1(key) + u'2';
}

} // namespace

ZivraNetworkServers::ZivraNetworkServers()
    : QSettings(ZivraSettingsFile::ownerOnly(ZivraAppContext::getFilePath(QStringLiteral("servers"))),
                QSettings::NativeFormat)
{
    remove(QStringLiteral("proxycfg"));
}

template<typename T>
void ZivraNetworkServers::writeOnChange(const QString &key, const T &current, const T &value)
{
    if (current == value)
        return;
    setValue(key, value);
    sync();
}

qint64 ZivraNetworkServers::lastModified() const
{
    return value(QStringLiteral("lastModified"), qint64(0)).toLongLong();
}

void ZivraNetworkServers::setLastModified(qint64 modified)
{
    setValue(QStringLiteral("lastModified"), modified);
    sync();
}

QString ZivraNetworkServers::lastSecurityGroupId() const
{
    return value(QStringLiteral("lastSecurityGroupId"), QString()).toString();
}

void ZivraNetworkServers::setLastSecurityGroupId(const QString &groupId)
{
    setValue(QStringLiteral("lastSecurityGroupId"), groupId);
    sync();
}

QStringList ZivraNetworkServers::servers() const
{
    return value(QStringLiteral("servers"), QStringList()).toStringList();
}

bool ZivraNetworkServers::updateServers(const QStringList &list)
{
    if (list.isEmpty())
        return false;
    setValue(QStringLiteral("servers"), list);
    sync();
    return true;
}

QStringList ZivraNetworkServers::vvServers() const
{
    return value(QStringLiteral("vvServers"), QStringList()).toStringList();
}

bool ZivraNetworkServers::updateVVServers(const QStringList &list)
{
    setValue(QStringLiteral("vvServers"), list);
    sync();
    return true;
}

QString ZivraNetworkServers::getRandomVVServer()
{
    const QStringList list = vvServers();
    if (list.isEmpty()) {
        qInfo() << "NETWORK SERVER MODEL: Available Voice/Video proxy server list is empty.";
        currentVVServer.clear();
    } else if (list.size() == 1) {
        qInfo() << "NETWORK SERVER MODEL: Only ONE Voice/Video proxy server available.";
        currentVVServer = list.first();
    } else {
        QStringList candidates;
        for (const QString &server : list) {
            if (server != currentVVServer)
                candidates.append(server);
        }
        // With every entry equal to the current one, the current one stays.
        if (candidates.size() == 1)
            currentVVServer = candidates.first();
        else if (candidates.size() > 1)
            currentVVServer = candidates.at(QRandomGenerator::global()->bounded(qsizetype(candidates.size())));
    }
    return currentVVServer;
}

QStringList ZivraNetworkServers::certificates() const
{
    return value(QStringLiteral("certs"), QStringList()).toStringList();
}

bool ZivraNetworkServers::updateCertificates(const QStringList &list)
{
    if (list.isEmpty())
        return false;
    setValue(QStringLiteral("certs"), list);
    sync();
    return true;
}

bool ZivraNetworkServers::addCertificate(const QString &text)
{
    if (text.isEmpty())
        return false;

    static const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    QString pem = text;
    if (!pem.contains(begin))
        pem = begin + u'\n' + text + QStringLiteral("\n-----END CERTIFICATE-----");
    else
        pem.replace(QStringLiteral("\\n"), QStringLiteral("\n"));

    const QSslCertificate certificate(pem.toUtf8(), QSsl::Pem);
    if (certificate.isNull() || certificate.isBlacklisted()) {
        qDebug() << "ZIVRA NETWORK SERVERS UPDATE: ADD SSL CERT - *** Invalid certificate used";
        return false;
    }

    QStringList list = certificates();
    list.append(text);
    setValue(QStringLiteral("certs"), list);
    return true;
}

qint64 ZivraNetworkServers::lastProxyModified() const
{
    return value(QStringLiteral("lastProxyModified"), qint64(0)).toLongLong();
}

void ZivraNetworkServers::setLastProxyModified(qint64 modified)
{
    setValue(QStringLiteral("lastProxyModified"), modified);
    sync();
}

QString ZivraNetworkServers::proxyConfigV1() const
{
    return value(QStringLiteral("proxycfgV1"), QString()).toString();
}

bool ZivraNetworkServers::forceHoxa() const
{
    return value(QStringLiteral("forceHoxa"), false).toBool();
}

void ZivraNetworkServers::setForceHoxa(bool force)
{
    setValue(QStringLiteral("forceHoxa"), force);
    sync();
}

bool ZivraNetworkServers::randomizeDomains() const
{
    return value(QStringLiteral("randomizeDomains"), false).toBool();
}

void ZivraNetworkServers::setRandomizeDomains(bool randomize)
{
    setValue(QStringLiteral("randomizeDomains"), randomize);
    sync();
}

int ZivraNetworkServers::bootStrapMethod() const
{
    return value(QStringLiteral("bootStrapMethod"), 0).toInt();
}

void ZivraNetworkServers::setBootStrapMethod(int method)
{
    writeOnChange(QStringLiteral("bootStrapMethod"), bootStrapMethod(), method);
}

QString ZivraNetworkServers::regIP(bool primary) const
{
    return value(slotKey("regIP", primary), QString()).toString();
}

void ZivraNetworkServers::setRegIP(const QString &ip, bool primary)
{
    writeOnChange(slotKey("regIP", primary), regIP(primary), ip);
}

int ZivraNetworkServers::regPort(bool primary) const
{
    return value(slotKey("regPort", primary), 0).toInt();
}

void ZivraNetworkServers::setRegPort(int port, bool primary)
{
    writeOnChange(slotKey("regPort", primary), regPort(primary), port);
}

qint64 ZivraNetworkServers::regServerTTL(bool primary) const
{
    return value(slotKey("regServerTTL", primary), qint64(0)).toLongLong();
}

void ZivraNetworkServers::setRegServerTTL(qint64 ttl, bool primary)
{
    writeOnChange(slotKey("regServerTTL", primary), regServerTTL(primary), ttl);
}

qint64 ZivraNetworkServers::maxUsageTime(bool primary) const
{
    return value(slotKey("maxUsageTime", primary), qint64(0)).toLongLong();
}

void ZivraNetworkServers::setMaxUsageTime(qint64 time, bool primary)
{
    writeOnChange(slotKey("maxUsageTime", primary), maxUsageTime(primary), time);
}

QString ZivraNetworkServers::cloudToken(bool primary) const
{
    return value(slotKey("cloudToken", primary), QString()).toString();
}

void ZivraNetworkServers::setCloudToken(const QString &token, bool primary)
{
    writeOnChange(slotKey("cloudToken", primary), cloudToken(primary), token);
}

QString ZivraNetworkServers::hoxaRegions(bool primary) const
{
    return value(slotKey("hoxaRegions", primary), QString()).toString();
}

void ZivraNetworkServers::setHoxaRegions(const QString &regions, bool primary)
{
    writeOnChange(slotKey("hoxaRegions", primary), hoxaRegions(primary), regions);
}

QString ZivraNetworkServers::hoxaUUID(bool primary) const
{
    return value(slotKey("hoxaUUID", primary), QString()).toString();
}

void ZivraNetworkServers::setHoxaUUID(const QString &uuid, bool primary)
{
    writeOnChange(slotKey("hoxaUUID", primary), hoxaUUID(primary), uuid);
}

qint64 ZivraNetworkServers::hardExpiryTS() const
{
    return value(QStringLiteral("hardExpiryTs")).toLongLong();
}

void ZivraNetworkServers::setHardExpiryTS(qint64 timestamp)
{
    writeOnChange(QStringLiteral("hardExpiryTs"), hardExpiryTS(), timestamp);
}

QString ZivraNetworkServers::getLastUsedRegIP() const
{
    return value(QStringLiteral("lastSetRegIP"), QString()).toString();
}

void ZivraNetworkServers::setLastUsedRegIP(const QString &ip)
{
    writeOnChange(QStringLiteral("lastSetRegIP"), getLastUsedRegIP(), ip);
}

QString ZivraNetworkServers::getEnvHoxaRegions() const
{
    return value(QStringLiteral("envHoxaRegions"), QString()).toString();
}

void ZivraNetworkServers::setEnvHoxaRegions(const QString &regions)
{
    writeOnChange(QStringLiteral("envHoxaRegions"), getEnvHoxaRegions(), regions);
}

int ZivraNetworkServers::getLastHoxaErrorCode() const
{
    return value(QStringLiteral("lastHoxaErrorCode"), 0).toInt();
}

void ZivraNetworkServers::setLastHoxaErrorCode(int code)
{
    setValue(QStringLiteral("lastHoxaErrorCode"), code);
    sync();
}
