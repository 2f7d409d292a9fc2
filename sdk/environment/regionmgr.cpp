#include "environment/regionmgr.h"

#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"

using ZivraCore::ZivraRuntime;

namespace {

const QString DISPLAY_NAME = QStringLiteral("displayName");
const QString ENDPOINT = QStringLiteral("endpoint");
const QString IDENTIFIER = QStringLiteral("identifier");
const QString DISABLED = QStringLiteral("disabled");

const QString kOregon = QStringLiteral("United States (Oregon)");
const QString kVirginia = QStringLiteral("United States (N. Virginia)");

// Messaging API base URL of one region: production hosts sit directly under
// the service domain, test environments under their own sub-domain.
QString endpoint(int environment, const QString &identifier)
{
    switch (environment) {
    case ZivraRuntime::ZIVRA_ENV_ALPHA:
        return QStringLiteral("https://api-%1.alpha.zivra.net").arg(identifier);
    case ZivraRuntime::ZIVRA_ENV_BETA:
        return QStringLiteral("https://api-%1.beta.zivra.net").arg(identifier);
    case ZivraRuntime::ZIVRA_ENV_GAMMA:
        return QStringLiteral("https://api-%1.gamma.zivra.net").arg(identifier);
    default:
        return QStringLiteral("https://api-%1.zivra.net").arg(identifier);
    }
}

QVariantMap row(int environment, const QString &name, const QString &identifier, bool disabled = false)
{
    QVariantMap map { { DISPLAY_NAME, name },
                      { ENDPOINT, endpoint(environment, identifier) },
                      { IDENTIFIER, identifier } };
    if (disabled)
        map.insert(DISABLED, QStringLiteral("true"));
    return map;
}

void storeSelection(const QString &name)
{
    if (ZivraSettings *store = ZivraSettings::settingsInstance.data())
        store->setRegionDisplayName(name);
}

} // namespace

RegionMgr::RegionMgr(QObject *parent)
    : QObject(parent)
{
    const int env = ZivraRuntime::m_environmentType;
    switch (env) {
    case ZivraRuntime::ZIVRA_ENV_ALPHA:
        m_regions = { row(env, kOregon, QStringLiteral("us-west-2")),
                      row(env, QStringLiteral("Canada (Central)"), QStringLiteral("ca-central-1")),
                      row(env, QStringLiteral("Europe (London)"), QStringLiteral("eu-west-2")) };
        break;
    case ZivraRuntime::ZIVRA_ENV_BETA:
        m_regions = { row(env, kVirginia, QStringLiteral("us-east-1")),
                      row(env, QStringLiteral("Canada (Central)"), QStringLiteral("ca-central-1")),
                      row(env, QStringLiteral("Europe (London)"), QStringLiteral("eu-west-2")),
                      row(env, QStringLiteral("Europe (Germany)"), QStringLiteral("eusc-de-east-1"), true) };
        break;
    case ZivraRuntime::ZIVRA_ENV_GAMMA:
        m_regions = { row(env, kVirginia, QStringLiteral("us-east-1")) };
        break;
    case ZivraRuntime::ZIVRA_ENV_PRODUCTION:
        m_regions = { row(env, kVirginia, QStringLiteral("us-east-1")),
                      row(env, QStringLiteral("Asia Pacific (Tokyo)"), QStringLiteral("ap-northeast-1")),
                      row(env, QStringLiteral("Asia Pacific (Singapore)"), QStringLiteral("ap-southeast-1")),
                      row(env, QStringLiteral("Asia Pacific (Sydney)"), QStringLiteral("ap-southeast-2")),
                      row(env, QStringLiteral("Asia Pacific (Malaysia)"), QStringLiteral("ap-southeast-5")),
                      row(env, QStringLiteral("Canada (Central)"), QStringLiteral("ca-central-1")),
                      row(env, QStringLiteral("Europe (Frankfurt)"), QStringLiteral("eu-central-1")),
                      row(env, QStringLiteral("Europe (Zurich)"), QStringLiteral("eu-central-2")),
                      row(env, QStringLiteral("Europe (Stockholm)"), QStringLiteral("eu-north-1")),
                      row(env, QStringLiteral("Europe (London)"), QStringLiteral("eu-west-2")) };
        break;
    default:
        break;
    }
}

RegionMgr::~RegionMgr() = default;

QVariantMap RegionMgr::getDefaultRegion() const
{
    const int env = ZivraRuntime::m_environmentType;
    switch (env) {
    case ZivraRuntime::ZIVRA_ENV_ALPHA:
        return row(env, kOregon, QStringLiteral("us-west-2"));
    case ZivraRuntime::ZIVRA_ENV_BETA:
    case ZivraRuntime::ZIVRA_ENV_GAMMA:
        return row(env, kVirginia, QStringLiteral("us-east-1"));
    default:
        return row(ZivraRuntime::ZIVRA_ENV_PRODUCTION, kVirginia, QStringLiteral("us-east-1"));
    }
}

QString RegionMgr::getEndpointForRegion(const QString &name) const
{
    const std::optional<QVariantMap> region = getRegionByDisplayName(name);
    return region ? region->value(ENDPOINT).toString() : QString();
}

std::optional<QVariantMap> RegionMgr::getRegionByIdentifier(const QString &identifier) const
{
    for (const QVariantMap &region : m_regions) {
        if (region.value(IDENTIFIER).toString() == identifier)
            return region;
    }
    return std::nullopt;
}

std::optional<QVariantMap> RegionMgr::getRegionByDisplayName(const QString &name) const
{
    for (const QVariantMap &region : m_regions) {
        if (region.value(DISPLAY_NAME).toString() == name)
            return region;
    }
    return std::nullopt;
}

void RegionMgr::selectRegionDisplayName(const QString &regionDisplayName)
{
    storeSelection(regionDisplayName);
}

void RegionMgr::saveSelectedRegionDisplayName(const QString &regionDisplayName)
{
    storeSelection(regionDisplayName);
}

QString RegionMgr::getSelectedRegionDisplayName() const
{
    ZivraSettings *store = ZivraSettings::settingsInstance.data();
    return store ? store->regionDisplayName() : QString();
}

QVariantMap RegionMgr::getSelectedRegion() const
{
    const QString name = getSelectedRegionDisplayName();
    if (!name.isEmpty()) {
        if (const std::optional<QVariantMap> region = getRegionByDisplayName(name))
            return *region;
    }
    return getDefaultRegion();
}

void RegionMgr::clearSelectedRegionDisplayName()
{
    storeSelection(QString());
}

void RegionMgr::setDefaultUrlForGuestUser()
{
    clearSelectedRegionDisplayName();
    QString name;
    switch (ZivraRuntime::m_environmentType) {
    case ZivraRuntime::ZIVRA_ENV_ALPHA:
        name = kOregon;
        break;
    case ZivraRuntime::ZIVRA_ENV_BETA:
        name = kVirginia;
        break;
    default:
        if (ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL)
            name = kVirginia;
        break;
    }
    storeSelection(name);
}
