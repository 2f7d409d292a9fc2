#include "settings/zivrasettings.h"

#include <QDebug>

#include "runtime/zivraruntime.h"

using ZivraCore::ZivraRuntime;

namespace {

constexpr int kCurrentMigrationVersion = 3;
constexpr int kMaxForgotPasswordTransIds = 3;

constexpr int kClientProfessional = 1;
constexpr quint64 kMaskGovernment = 0x10 | 0x20;
constexpr int kEnvironmentAlpha = 0;
constexpr int kEnvironmentBeta = 1;
constexpr int kEnvironmentProduction = 3;

// Retired gateway of the professional edition and the messaging API that
// replaces it, per environment.
constexpr const char *kBetaGateway = "https://pro-gateway.beta.zivra.net";
constexpr const char *kBetaApi = "https://api-beta.us-east-1.zivra.net";
constexpr const char *kAlphaGateway = "https://pro-gateway.alpha.zivra.net";
constexpr const char *kAlphaApi = "https://api-alpha.us-west-2.zivra.net";
constexpr const char *kProdGateway = "https://pro-gateway.zivra.net";
constexpr const char *kProdApi = "https://api.us-east-1.zivra.net";

// The old address must end where the host ends: "https://gw.example.net" must
// not match "https://gw.example.network".
bool startsWithBase(const QString &url, const QString &base)
{
    if (!url.startsWith(base, Qt::CaseInsensitive))
        return false;
    if (url.size() == base.size())
        return true;
    const QChar next = url.at(base.size());
    return next == u'/' || next == u':' || next == u'?' || next == u'#';
}

} // namespace

void ZivraSettings::performSettingsMigration()
{
    if (allKeys().isEmpty()) {
        qInfo() << "Settings store empty (fresh install); baselining migration version to" << kCurrentMigrationVersion;
        setValue(QStringLiteral("settingsMigrationVersion"), kCurrentMigrationVersion);
        sync();
        return;
    }

    const int version = settingsMigrationVersion();
    if (version <= 2) {
        qInfo() << "Migrating settings from" << version << "to" << kCurrentMigrationVersion;
        if (version <= 0) {
            migrateOrvoZivraBetaEndpoint();
            migrateOrvoZivraAlphaEndpoint();
        } else if (version == 1) {
            migrateOrvoZivraAlphaEndpoint();
        }
        migrateOrvoZivraProdEndpoint();
    }

    setValue(QStringLiteral("settingsMigrationVersion"), kCurrentMigrationVersion);
    sync();
}

int ZivraSettings::settingsMigrationVersion() const
{
    return value(QStringLiteral("settingsMigrationVersion"), 0).toInt();
}

void ZivraSettings::migrateEndpoint(int environment, const char *oldBase, const char *newBase, const char *logLine)
{
    if (ZivraRuntime::m_clientType != kClientProfessional)
        return;
    if (ZivraRuntime::m_runtimeSettingMask & kMaskGovernment)
        return;
    if (ZivraRuntime::m_environmentType != environment)
        return;

    const QString current = getRegionBaseURL();
    const QString oldUrl = QString::fromLatin1(oldBase);
    if (!startsWithBase(current, oldUrl))
        return;

    setValue(QStringLiteral("regionBaseURL"), QString::fromLatin1(newBase) + current.mid(oldUrl.size()));
    qInfo() << logLine;
}

void ZivraSettings::migrateOrvoZivraBetaEndpoint()
{
    migrateEndpoint(kEnvironmentBeta, kBetaGateway, kBetaApi,
                    "migrateOrvoZivraBetaEndpoint: rewrote regionBaseURL to new ORVO beta endpoint");
}

void ZivraSettings::migrateOrvoZivraAlphaEndpoint()
{
    migrateEndpoint(kEnvironmentAlpha, kAlphaGateway, kAlphaApi,
                    "migrateOrvoZivraAlphaEndpoint: rewrote regionBaseURL to new ORVO alpha endpoint");
}

void ZivraSettings::migrateOrvoZivraProdEndpoint()
{
    migrateEndpoint(kEnvironmentProduction, kProdGateway, kProdApi,
                    "migrateOrvoZivraProdEndpoint: rewrote regionBaseURL to new ORVO prod endpoint");
}

QStringList ZivraSettings::getRecentForgotPasswordTransIds() const
{
    return value(QStringLiteral("recentForgotPasswordTransIds"), QStringList()).toStringList();
}

void ZivraSettings::addForgotPasswordTransId(const QString &transId)
{
    if (transId.isEmpty())
        return;
    QStringList ids = getRecentForgotPasswordTransIds();
    if (ids.contains(transId, Qt::CaseSensitive))
        return;
    ids.prepend(transId);
    while (ids.size() > kMaxForgotPasswordTransIds)
        ids.removeLast();
    writeAndSync(QStringLiteral("recentForgotPasswordTransIds"), ids);
    qInfo() << "Added forgot password transId to recent list. Total stored:" << ids.size();
}

bool ZivraSettings::isForgotPasswordTransIdKnown(const QString &transId) const
{
    if (transId.isEmpty())
        return false;
    return getRecentForgotPasswordTransIds().contains(transId, Qt::CaseSensitive);
}
