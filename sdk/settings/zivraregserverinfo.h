#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

class ZivraNetworkServers;

namespace ZivraCore {

// One registration server of the open-access tunnel.
struct RegServerInfo
{
    QString address; // "ip"
    int port = 0; // "port"
    qint64 expiryTime = 0; // "expiryTime", seconds since the epoch; 0: none
    qint64 maxUsageTime = 0; // "maxUsageTime", seconds
    qint64 hardExpiry = 0; // overrides expiryTime when set; primary record only
    QString cloudToken; // "cloudToken"; a secret, never logged
    QString regions; // taken from the network servers, not from JSON

    // Takes address, port, expiry, usage time and token; keeps hardExpiry and regions.
    RegServerInfo &operator=(const QJsonObject &json);

    // Reads the primary or fallback slot of the "servers" file; does nothing for null.
    void set(ZivraNetworkServers *servers, bool primary);

    // Address and port present, not expired, and regions equal to the
    // runtime's network servers' getEnvHoxaRegions().
    bool isValid() const;

    // Back to empty strings and zeros.
    void clear();
};

// The runtime's two process-wide registration records. The runtime exposes
// them as its class-wide members ZivraRuntime::HoxaVendorInfo and
// ZivraRuntime::HoxaVendorInfoSecondary, e.g. as
//   static inline RegServerInfo &HoxaVendorInfo = ZivraCore::HoxaVendorInfo;
// so that both names reach the same object.
extern RegServerInfo HoxaVendorInfo; // primary registration
extern RegServerInfo HoxaVendorInfoSecondary; // fallback registration

} // namespace ZivraCore
