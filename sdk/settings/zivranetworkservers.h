#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include "settings/zivranetworksettings.h"

// What the client knows of the servers it talks to: the file "servers" in the
// data folder. Several objects may be open over the file at once; Qt shares
// its contents within the process.
class ZivraNetworkServers : public QSettings
{
public:
    ZivraNetworkServers();

    // Voice/video proxy server last handed out; memory only.
    QString currentVVServer;

    qint64 lastModified() const;
    void setLastModified(qint64 modified);
    QString lastSecurityGroupId() const;
    void setLastSecurityGroupId(const QString &groupId);

    QStringList servers() const;
    bool updateServers(const QStringList &list);
    QStringList vvServers() const;
    bool updateVVServers(const QStringList &list);
    QString getRandomVVServer();

    QStringList certificates() const;
    bool updateCertificates(const QStringList &list);
    bool addCertificate(const QString &text);

    // Open-access proxy configuration
    qint64 lastProxyModified() const;
    void setLastProxyModified(qint64 modified);
    QString proxyConfigV1() const;
    bool updateHoxaProxyConfig(qint64 modifiedTime, const QString &configV1, int expectedHoxaVendorId, int &status);
    static bool isConfigV1Valid(const QString &configV1);
    bool forceHoxa() const;
    void setForceHoxa(bool force);
    bool randomizeDomains() const;
    void setRandomizeDomains(bool randomize);
    int bootStrapMethod() const;
    void setBootStrapMethod(int method);

    // Registration slots: primary true selects the key without suffix, false the one ending in "2".
    QString regIP(bool primary) const;
    void setRegIP(const QString &ip, bool primary);
    int regPort(bool primary) const;
    void setRegPort(int port, bool primary);
    qint64 regServerTTL(bool primary) const;
    void setRegServerTTL(qint64 ttl, bool primary);
    qint64 maxUsageTime(bool primary) const;
    void setMaxUsageTime(qint64 time, bool primary);
    QString cloudToken(bool primary) const;
    void setCloudToken(const QString &token, bool primary);
    QString hoxaRegions(bool primary) const;
    void setHoxaRegions(const QString &regions, bool primary);
    QString hoxaUUID(bool primary) const;
    void setHoxaUUID(const QString &uuid, bool primary);
    qint64 hardExpiryTS() const;
    void setHardExpiryTS(qint64 timestamp);

    QString getLastUsedRegIP() const;
    void setLastUsedRegIP(const QString &ip);
    QString getEnvHoxaRegions() const;
    void setEnvHoxaRegions(const QString &regions);
    int getLastHoxaErrorCode() const;
    void setLastHoxaErrorCode(int code);

private:
    template<typename T>
    void writeOnChange(const QString &key, const T &current, const T &value);
};
