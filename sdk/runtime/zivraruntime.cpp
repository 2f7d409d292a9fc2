// The singleton, its construction, init and shut-down, and the class-wide
// configuration.

#include "runtime/zivraruntime.h"

#include "environment/environmentmgr.h"
#include "environment/processmetrics.h"
#include "environment/zivrakeychain.h"
#include "environment/zivraplatform.h"
#include "messaging/messages/zivrakeypair.h"
#include "messaging/pipeline/zivramsgsubscribermgr.h"
#include "net/zivranetworkbase.h"
#include "net/zivraurls.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "util/zivraapicode.h"
#include "util/zivrautil.h"

#include <QDebug>

#include <atomic>

namespace ZivraCore {

std::atomic<bool> ZivraRuntime::m_initialized = false;
ZivraRuntime::ZivraClientType ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_UNKNOWN;
ZivraRuntime::ZivraEnvironmentType ZivraRuntime::m_environmentType = ZivraRuntime::ZIVRA_ENV_UNKNOWN;
quint64 ZivraRuntime::m_runtimeSettingMask = 0;
int ZivraRuntime::m_productType = 0;
QString ZivraRuntime::m_orgName;
QString ZivraRuntime::m_appName;
QString ZivraRuntime::m_baseURL;
QString ZivraRuntime::m_dirSearchBaseURL;
QString ZivraRuntime::m_globalLookupURL;
QString ZivraRuntime::m_urlProtocol;
QString ZivraRuntime::m_clientDBPath;
bool ZivraRuntime::m_developerLogging = false;
QString ZivraRuntime::m_userValidationRegEx;
bool ZivraRuntime::m_dbEncrypt = true;
ZivraMsgSubscriberMgr ZivraRuntime::m_subMgr;

bool ZivraRuntime::m_forceLogging = false;
bool ZivraRuntime::m_dataLocation = false;
QString ZivraRuntime::m_dataLocationPath;
bool ZivraRuntime::m_configFile = false;
QString ZivraRuntime::m_configFilePath;
bool ZivraRuntime::m_ignorePath = false;
bool ZivraRuntime::m_environmentArg = false;
QString ZivraRuntime::m_envTypeValue;
bool ZivraRuntime::m_clientTypeArg = false;
QString ZivraRuntime::m_clientTypeValue;
bool ZivraRuntime::m_baseURLArg = false;
QString ZivraRuntime::m_baseURLPath;
bool ZivraRuntime::m_headless = false;
int ZivraRuntime::m_headlessDebugPort = 0;
bool ZivraRuntime::m_dbDump = false;
bool ZivraRuntime::m_vDump = false;
bool ZivraRuntime::m_cDump = false;
QString ZivraRuntime::m_cDumpVgroupId;
bool ZivraRuntime::m_userAcct = false;
QString ZivraRuntime::m_userAcctName;
bool ZivraRuntime::m_userCapTest = false;
int ZivraRuntime::m_userCapTestSize = 0;
bool ZivraRuntime::m_debugSyncingConvos = false;
bool ZivraRuntime::m_debugContactBackup = false;
bool ZivraRuntime::m_auditMsgs = false;
bool ZivraRuntime::m_noInstanceCheck = false;
bool ZivraRuntime::m_disableKeychain = false;
QString ZivraRuntime::m_deeplink;

QElapsedTimer ZivraRuntime::m_startTimer;
QElapsedTimer ZivraRuntime::m_statTimer;
qint64 ZivraRuntime::m_timeStartup = 0;
qint64 ZivraRuntime::m_timeBoot = 0;
qint64 ZivraRuntime::m_timeInit = 0;
qint64 ZivraRuntime::m_timePreLogin = 0;
qint64 ZivraRuntime::m_timeLogin = 0;
qint64 ZivraRuntime::m_timePostLogin = 0;
qint64 ZivraRuntime::m_timeLoad = 0;
qint64 ZivraRuntime::m_timePostLoad = 0;
qint64 ZivraRuntime::m_timeSwitchboardSync = 0;
qint64 ZivraRuntime::m_timeUILogin = 0;
qint64 ZivraRuntime::m_timeUIDashboard = 0;
qint64 ZivraRuntime::m_timeUISession = 0;
qint64 ZivraRuntime::m_timeToWindowLaunch = 0;

bool ZivraRuntime::m_tunnelInProgress = false;

namespace {

std::atomic<ZivraRuntime *> s_built { nullptr };

constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 86400;
constexpr qint64 kWeekSeconds = 604800;

const char *const kUserPatternEnterprise =
    "^[\\p{L}\\p{M}\\p{N}][\\p{L}\\p{M}\\p{N}\\.\\-_]{0,126}[\\p{L}\\p{M}\\p{N}]$";
const char *const kUserPatternDefault = "^[\\p{L}\\p{M}][\\p{L}\\p{N}\\p{M}]{3,14}$";

} // namespace

ZivraRuntime *ZivraRuntime::get()
{
    static ZivraRuntime runtime;
    return &runtime;
}

ZivraRuntime *ZivraRuntime::existing()
{
    return s_built.load();
}

ZivraRuntime::ZivraRuntime()
{
    const QString proxyUser = ZivraKeychain::readPassword(QStringLiteral("zivra.proxy.user"));
    const QString proxyPassword = ZivraKeychain::readPassword(QStringLiteral("zivra.proxy.password"));
    qDebug().noquote() << QStringLiteral("PROXY KEYCHAIN SETTINGS: (") + proxyUser + QStringLiteral(", ")
            + QStringLiteral("<redacted>") + QStringLiteral(")");
    ZivraNetworkBase::setProxyCredentials(proxyUser, proxyPassword);

    const bool production = m_environmentType == ZIVRA_ENV_PRODUCTION;
    if (production) {
        const qint64 keyLife = m_clientType != ZIVRA_CLIENT_MESSENGER ? kDaySeconds : kHourSeconds;
        ZivraKeyPair::setKeyExpiration(keyLife, kWeekSeconds, keyLife);
    } else {
        ZivraKeyPair::setKeyExpiration(kHourSeconds, kHourSeconds, kHourSeconds);
        ZivraUtil::profilingEnabled = true;
    }

    ZivraURLs::setDefaultBaseURLs(m_baseURL, m_dirSearchBaseURL);
    ZivraURLs::setGlobalLookupURL(m_globalLookupURL);
    if (m_baseURLArg)
        ZivraURLs::setBaseURL(m_baseURL, true);

    applyOptions();

    zivra_powersetup();

    ZivraSettings *settings = ZivraSettings::init();
    m_networkServers = new ZivraNetworkServers();

    if (settings)
        m_developerLogging = settings->developerLogging();

    m_userValidationRegEx =
        QString::fromUtf8(m_clientType == ZIVRA_CLIENT_ENTERPRISE ? kUserPatternEnterprise : kUserPatternDefault);
    s_built.store(this);
}

ZivraRuntime::~ZivraRuntime()
{
    s_built.store(nullptr);
    if (m_initialized)
        cleanupResources();
    // At process exit no event loop runs the deferred deletions any more.
    deleteScheduledNow();
    delete m_processMetrics;
    m_processMetrics = nullptr;
    delete m_networkServers;
    m_networkServers = nullptr;
}

void ZivraRuntime::init(int productType, const QString &orgName, const QString &appName, const QString &baseURL,
                        const QString &dirSearchBaseURL, const QString &urlProtocol, const QString &globalLookupURL,
                        ZivraEnvironmentType environmentType, ZivraClientType clientType, const QString &clientDBPath,
                        bool createServices)
{
    if (m_initialized) {
        m_initialized = true;
        return;
    }

    m_productType = productType;
    m_orgName = orgName;
    m_appName = appName;
    m_urlProtocol = urlProtocol;
    m_environmentType = environmentType;
    m_clientType = clientType;
    m_clientDBPath = clientDBPath;

    if (m_environmentType != ZIVRA_ENV_PRODUCTION && m_baseURLArg) {
        m_baseURL = m_baseURLPath + ZIVRA_APIPATH;
        m_dirSearchBaseURL = m_baseURLPath;
        m_globalLookupURL = m_baseURLPath;
    } else {
        m_baseURL = baseURL;
        m_dirSearchBaseURL = dirSearchBaseURL;
        m_globalLookupURL = globalLookupURL;
    }

    get();

    if (createServices)
        initServices();

    m_initialized = true;
}

void ZivraRuntime::shutdown()
{
    get()->cleanupResources();
}

QString ZivraRuntime::asStringClientType()
{
    if (!m_initialized)
        return QStringLiteral("UNKNOWN");
    switch (m_clientType) {
    case ZIVRA_CLIENT_MESSENGER:
        return QStringLiteral("MESSENGER");
    case ZIVRA_CLIENT_PROFESSIONAL:
        return QStringLiteral("PROFESSIONAL");
    case ZIVRA_CLIENT_ENTERPRISE:
        return QStringLiteral("ENTERPRISE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QString ZivraRuntime::asStringEnvironmentType()
{
    if (!m_initialized)
        return QStringLiteral("UNKNOWN");
    switch (m_environmentType) {
    case ZIVRA_ENV_ALPHA:
        return QStringLiteral("ALPHA");
    case ZIVRA_ENV_BETA:
        return QStringLiteral("BETA");
    case ZIVRA_ENV_GAMMA:
        return QStringLiteral("GAMMA");
    case ZIVRA_ENV_PRODUCTION:
        return QStringLiteral("PRODUCTION");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

bool ZivraRuntime::oneWayComplianceBotDynamicConfigureEnabled()
{
    return m_clientType != ZIVRA_CLIENT_MESSENGER && m_clientType != ZIVRA_CLIENT_ENTERPRISE;
}

bool ZivraRuntime::oneWayComplianceBotSendEnabled()
{
    return m_clientType != ZIVRA_CLIENT_MESSENGER;
}

bool ZivraRuntime::developerLoggingEnabled()
{
    return (m_environmentType == ZIVRA_ENV_ALPHA || m_environmentType == ZIVRA_ENV_BETA) && m_developerLogging;
}

void ZivraRuntime::setDeveloperLoggingEnabled(bool enabled)
{
    if (m_environmentType != ZIVRA_ENV_ALPHA && m_environmentType != ZIVRA_ENV_BETA)
        return;
    if (ZivraSettings *settings = ZivraSettings::settingsInstance.data())
        settings->setDeveloperLogging(enabled);
}

void ZivraRuntime::setHoxaVendorInfo(const QJsonObject &info, bool primary)
{
    RegServerInfo &record = primary ? HoxaVendorInfo : HoxaVendorInfoSecondary;
    record = info;
    // The regions always come from the servers file, never from the JSON.
    ZivraRuntime *runtime = existing();
    if (runtime && runtime->m_networkServers)
        record.regions = runtime->m_networkServers->getEnvHoxaRegions();
}

} // namespace ZivraCore
