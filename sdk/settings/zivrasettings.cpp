#include "settings/zivrasettings.h"

#include <QStandardPaths>

#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "messaging/extras/zivramessagetranslation.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"

using ZivraCore::ZivraRuntime;

QPointer<ZivraSettings> ZivraSettings::settingsInstance;

namespace {

constexpr quint64 kMaskNoMetrics = 0x20;
constexpr int kClientMessenger = 0;
constexpr int kClientEnterprise = 2;
constexpr int kEnvironmentProduction = 3;

QString systemDownloadFolder()
{
    return QStandardPaths::locate(QStandardPaths::DownloadLocation, QString(), QStandardPaths::LocateDirectory);
}

} // namespace

ZivraSettings::ZivraSettings()
    : QSettings(ZivraAppContext::getFilePath(QStringLiteral("settings")), QSettings::NativeFormat)
{ }

ZivraSettings::~ZivraSettings()
{
    cachedPassword.fill(QChar(0));
}

ZivraSettings *ZivraSettings::init()
{
    if (settingsInstance.isNull()) {
        settingsInstance = new ZivraSettings();
        settingsInstance->performSettingsMigration();
    }
    return settingsInstance.data();
}

void ZivraSettings::destroySingleton()
{
    if (!settingsInstance.isNull()) {
        delete settingsInstance.data();
        settingsInstance = nullptr;
    }
}

void ZivraSettings::writeAndSync(const QString &key, const QVariant &value)
{
    setValue(key, value);
    sync();
}

void ZivraSettings::load(ZivraAppContext *context)
{
    basicLoad();

    const QSharedPointer<EnvironmentMgr> env = ZivraRuntime::getEnvironmentMgr();
    bool reauthenticate = false;
    if (env) {
        EnvironmentMgr *mgr = env.data();
        // The store may go before the manager: reach it through a guarded pointer.
        QPointer<ZivraSettings> self(this);
        connect(mgr, &EnvironmentMgr::signalAlwaysReauthenticateChanged, mgr, [self, mgr]() {
            if (self && mgr->alwaysReauthenticate())
                self->writeAndSync(QStringLiteral("autologin"), false);
        });
        reauthenticate = mgr->alwaysReauthenticate() || mgr->isEnabled2FA() != 0;
    }

    if (reauthenticate) {
        writeAndSync(QStringLiteral("autologin"), false);
        // The password is asked for at every start: a remembered one must not stay on disk.
        ZivraCore::ZivraSession::clearPasswordCache();
    } else if (context) {
        if (isAutoLoginEnabled())
            cachedPassword = ZivraCore::ZivraSession::retreiveCachedPassword();
        else
            ZivraCore::ZivraSession::clearPasswordCache();
    }

    writeAndSync(QStringLiteral("rememberPassword"), isAutoLoginEnabled());
    ZivraCore::ZivraMessageTranslation::setTargetLanguage(getMessageTranslationLanguage());
}

void ZivraSettings::basicLoad()
{
    setValue(QStringLiteral("changepwenabled"), true);
    const QString folder = systemDownloadFolder();
    if (downloads() != folder)
        writeAndSync(QStringLiteral("downloads"), folder);
}

void ZivraSettings::clearAndSync()
{
    clear();
    setValue(QStringLiteral("settingsMigrationVersion"), 3);
    sync();
    cachedPassword.fill(QChar(0));
    cachedPassword.clear();
}

// Sign-in and account

bool ZivraSettings::isAutoLoginEnabled() const
{
    if (ssoEnabled())
        return true;
    return value(QStringLiteral("autologin"), false).toBool();
}

void ZivraSettings::enableAutoLogin(bool enabled)
{
    writeAndSync(QStringLiteral("autologin"), enabled);
}

void ZivraSettings::setRememberPassword(bool remember)
{
    writeAndSync(QStringLiteral("rememberPassword"), remember);
}

QString ZivraSettings::ssoNetworkIdentifier() const
{
    return value(QStringLiteral("sso_networkId"), QString()).toString();
}

bool ZivraSettings::ssoEnabled() const
{
    return !ssoNetworkIdentifier().isEmpty();
}

void ZivraSettings::enableSSO(const QString &networkId)
{
    writeAndSync(QStringLiteral("sso_networkId"), networkId);
}

bool ZivraSettings::isChangePasswordEnabled() const
{
    return value(QStringLiteral("changepwenabled"), false).toBool();
}

int ZivraSettings::incrementFailedLoginAttempts()
{
    const int attempts = value(QStringLiteral("failedLoginAttempts"), 0).toInt() + 1;
    writeAndSync(QStringLiteral("failedLoginAttempts"), attempts);
    return attempts;
}

void ZivraSettings::clearFailedLoginAttempts()
{
    writeAndSync(QStringLiteral("failedLoginAttempts"), 0);
}

bool ZivraSettings::isFirstLogin() const
{
    return value(QStringLiteral("first_login"), true).toBool();
}

void ZivraSettings::setFirstLogin(bool first)
{
    writeAndSync(QStringLiteral("first_login"), first);
}

void ZivraSettings::setLastUser(const QString &user)
{
    writeAndSync(QStringLiteral("last_successful_user"), user);
}

void ZivraSettings::setLastAttemptedUser(const QString &user)
{
    if (user.isEmpty())
        remove(QStringLiteral("last_attempted_user"));
    else
        setValue(QStringLiteral("last_attempted_user"), user);
    sync();
}

void ZivraSettings::setUserVerificationFlow(int flow)
{
    writeAndSync(QStringLiteral("userVerificationFlow"), flow);
}

void ZivraSettings::setDeviceLockout(int lockout)
{
    writeAndSync(QStringLiteral("forceDeviceLockout"), lockout);
}

bool ZivraSettings::isAlwaysReauthDisplayEnabled() const
{
    return value(QStringLiteral("always_reauth_display"), false).toBool();
}

void ZivraSettings::enableAlwaysReauthDisplay(bool enabled)
{
    writeAndSync(QStringLiteral("always_reauth_display"), enabled);
}

bool ZivraSettings::isDeviceRestoreGuard() const
{
    return contains(QStringLiteral("deviceRestoreInProgress"));
}

void ZivraSettings::setDeviceRestoreGuard()
{
    setValue(QStringLiteral("deviceRestoreInProgress"), true);
}

void ZivraSettings::clearDeviceRestoreGuard()
{
    remove(QStringLiteral("deviceRestoreInProgress"));
}

bool ZivraSettings::isDeviceSyncPendingGuard() const
{
    return contains(QStringLiteral("nonSsoDeviceSyncPending"));
}

void ZivraSettings::setDeviceSyncPendingGuard()
{
    setValue(QStringLiteral("nonSsoDeviceSyncPending"), true);
}

void ZivraSettings::clearDeviceSyncPendingGuard()
{
    remove(QStringLiteral("nonSsoDeviceSyncPending"));
}

// Network, region and security

bool ZivraSettings::enableProxy() const
{
    return value(QStringLiteral("enableProxy"), false).toBool() && ZivraRuntime::getHoxaProxyMgr() != nullptr;
}

void ZivraSettings::setEnableProxy(bool enabled)
{
    writeAndSync(QStringLiteral("enableProxy"), enabled);
}

bool ZivraSettings::certPinningEnabled() const
{
    if (ZivraRuntime::m_clientType != kClientEnterprise)
        return false;
    return value(QStringLiteral("certPinningEnabled"), true).toBool();
}

void ZivraSettings::setCertPinningEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("certPinningEnabled"), enabled);
}

QString ZivraSettings::getRegionName() const
{
    return value(QStringLiteral("regionName"), QString()).toString();
}

void ZivraSettings::setRegionName(const QString &name)
{
    setValue(QStringLiteral("regionName"), name);
}

void ZivraSettings::removeRegionName()
{
    remove(QStringLiteral("regionName"));
}

QString ZivraSettings::getRegionBaseURL() const
{
    return value(QStringLiteral("regionBaseURL"), QString()).toString();
}

void ZivraSettings::setRegionBaseURL(const QString &url)
{
    setValue(QStringLiteral("regionBaseURL"), url);
}

void ZivraSettings::removeRegionBaseURL()
{
    remove(QStringLiteral("regionBaseURL"));
}

QString ZivraSettings::regionDisplayName() const
{
    return value(QStringLiteral("regionDisplayName"), QString()).toString();
}

void ZivraSettings::setRegionDisplayName(const QString &name)
{
    setValue(QStringLiteral("regionDisplayName"), name);
}

bool ZivraSettings::isPresenceEnabled() const
{
    const QSharedPointer<EnvironmentMgr> env = ZivraRuntime::getEnvironmentMgr();
    if (env && !env->presenceAllowed())
        return false;
    return value(QStringLiteral("presence"), true).toBool();
}

void ZivraSettings::enablePresence(bool enabled)
{
    writeAndSync(QStringLiteral("presence"), enabled);
}

bool ZivraSettings::switchboardDiagnostics() const
{
    return value(QStringLiteral("switchboardDiagnostics"), false).toBool();
}

void ZivraSettings::setSwitchboardDiagnostics(bool enabled)
{
    writeAndSync(QStringLiteral("switchboardDiagnostics"), enabled);
}

// Messages and files

bool ZivraSettings::isAutoUnlockMessages() const
{
    return value(QStringLiteral("autounlockmsgs"), ZivraRuntime::m_clientType != kClientMessenger).toBool();
}

void ZivraSettings::enableAutoUnlockMessages(bool enabled)
{
    writeAndSync(QStringLiteral("autounlockmsgs"), enabled);
}

bool ZivraSettings::linkPreviewsEnabled() const
{
    return value(QStringLiteral("link_previews"), true).toBool();
}

void ZivraSettings::setLinkPreviewsEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("link_previews"), enabled);
}

bool ZivraSettings::messagesRightSides() const
{
    return value(QStringLiteral("messagesRightSide"), true).toBool();
}

void ZivraSettings::setMessagesRightSide(bool rightSide)
{
    writeAndSync(QStringLiteral("messagesRightSide"), rightSide);
}

bool ZivraSettings::isTranslationEnabled() const
{
    return value(QStringLiteral("isTranslationEnabled"), false).toBool();
}

void ZivraSettings::setIsTranslationEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("isTranslationEnabled"), enabled);
}

QString ZivraSettings::getMessageTranslationLanguage() const
{
    return value(QStringLiteral("messageTranslationLanguage"), QStringLiteral("en")).toString();
}

void ZivraSettings::setMessageTranslationLanguage(const QString &language)
{
    setValue(QStringLiteral("messageTranslationLanguage"), language);
    ZivraCore::ZivraMessageTranslation::setTargetLanguage(language);
    sync();
}

bool ZivraSettings::autoMsgResendEnabled() const
{
    return value(QStringLiteral("autoMsgResendEnabled"), true).toBool();
}

void ZivraSettings::setAutoMsgResendEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("autoMsgResendEnabled"), enabled);
}

int ZivraSettings::autoMsgResendPeriod() const
{
    const int fallback = ZivraRuntime::m_environmentType == kEnvironmentProduction ? 1440 : 20;
    return value(QStringLiteral("autoMsgResendPeriod"), fallback).toInt();
}

void ZivraSettings::setAutoMsgResendPeriod(int minutes)
{
    if (ZivraRuntime::m_environmentType == kEnvironmentProduction)
        return;
    writeAndSync(QStringLiteral("autoMsgResendPeriod"), minutes);
}

bool ZivraSettings::botButtonFeatureEnabled() const
{
    return value(QStringLiteral("botButtonFeatureEnabled"), false).toBool();
}

void ZivraSettings::setBotButtonFeatureEnabled(bool enabled)
{
    setValue(QStringLiteral("botButtonFeatureEnabled"), enabled);
}

bool ZivraSettings::cacheSettingsEnabled() const
{
    return value(QStringLiteral("cacheSettingsEnabled"), true).toBool();
}

QString ZivraSettings::downloads()
{
    QString folder = value(QStringLiteral("downloads"), QString()).toString();
    if (folder.isEmpty()) {
        folder = systemDownloadFolder();
        writeAndSync(QStringLiteral("downloads"), folder);
    }
    return folder;
}

void ZivraSettings::setDownloads(const QString &folder)
{
    writeAndSync(QStringLiteral("downloads"), folder);
}

qint64 ZivraSettings::rrAppInitialStartTime() const
{
    return value(QStringLiteral("rrAppInitialStartTime"), qint64(-1)).toLongLong();
}

void ZivraSettings::setRRappInitialStartTime(qint64 time)
{
    setValue(QStringLiteral("rrAppInitialStartTime"), time);
}

// Notifications and display

bool ZivraSettings::enableNotifications() const
{
    return value(QStringLiteral("enableNotifications"), true).toBool();
}

void ZivraSettings::setEnableNotifications(bool enabled)
{
    writeAndSync(QStringLiteral("enableNotifications"), enabled);
}

bool ZivraSettings::onlyShow1To1Notifications() const
{
    return value(QStringLiteral("onlyShow1To1Notifications"), false).toBool();
}

void ZivraSettings::setOnlyShow1To1Notifications(bool enabled)
{
    writeAndSync(QStringLiteral("onlyShow1To1Notifications"), enabled);
}

bool ZivraSettings::showAnonymousNotifications() const
{
    return value(QStringLiteral("showAnonymousNotifications"), false).toBool();
}

void ZivraSettings::setShowAnonymousNotifications(bool enabled)
{
    writeAndSync(QStringLiteral("showAnonymousNotifications"), enabled);
}

bool ZivraSettings::useOpenGLES() const
{
    return value(QStringLiteral("useOpenGLES"), false).toBool();
}

void ZivraSettings::setUseOpenGLES(bool enabled)
{
    writeAndSync(QStringLiteral("useOpenGLES"), enabled);
}

// Calls and location

bool ZivraSettings::isTcpCalling() const
{
    return value(QStringLiteral("force_tcp_calling"), false).toBool();
}

void ZivraSettings::setTcpCalling(bool enabled)
{
    qDebug() << (enabled ? "TCP CALLING: enabled." : "TCP CALLING: disabled.");
    writeAndSync(QStringLiteral("force_tcp_calling"), enabled);
}

bool ZivraSettings::HDVideo() const
{
    return value(QStringLiteral("hd_video"), false).toBool();
}

void ZivraSettings::setHDVideo(bool enabled)
{
    writeAndSync(QStringLiteral("hd_video"), enabled);
}

bool ZivraSettings::locationDisplayMaps() const
{
    return value(QStringLiteral("locationDisplayMaps"), true).toBool();
}

void ZivraSettings::setLocationDisplayMaps(bool enabled)
{
    writeAndSync(QStringLiteral("locationDisplayMaps"), enabled);
}

int ZivraSettings::mapZoomLevel() const
{
    return value(QStringLiteral("mapZoomLevel"), 18).toInt();
}

void ZivraSettings::setMapZoomLevel(int level)
{
    writeAndSync(QStringLiteral("mapZoomLevel"), level);
}

int ZivraSettings::mapType() const
{
    return value(QStringLiteral("mapType"), 0).toInt();
}

void ZivraSettings::setMapType(int type)
{
    writeAndSync(QStringLiteral("mapType"), type);
}

// Logging and diagnostics

bool ZivraSettings::loggingEnabled() const
{
    return value(QStringLiteral("logging_enabled"), true).toBool();
}

void ZivraSettings::setLoggingEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("logging_enabled"), enabled);
}

bool ZivraSettings::loggingExtendedEnabled() const
{
    return value(QStringLiteral("logging_extended_enabled"), false).toBool();
}

void ZivraSettings::setLoggingExtendedEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("logging_extended_enabled"), enabled);
    ZivraLogger::m_extendedLogging = enabled;
}

bool ZivraSettings::loggingEmulateProduction() const
{
    return value(QStringLiteral("logging_emulate_prod"), false).toBool();
}

void ZivraSettings::setLoggingEmulateProduction(bool enabled)
{
    writeAndSync(QStringLiteral("logging_emulate_prod"), enabled);
}

bool ZivraSettings::developerLogging() const
{
    if (ZivraRuntime::m_environmentType == kEnvironmentProduction)
        return false;
    return value(QStringLiteral("developerLogging"), false).toBool();
}

void ZivraSettings::setDeveloperLogging(bool enabled)
{
    writeAndSync(QStringLiteral("developerLogging"), enabled);
}

bool ZivraSettings::mlsLoggingEnabled() const
{
    return value(QStringLiteral("mlsLoggingEnabled"), true).toBool();
}

void ZivraSettings::setMlsLoggingEnabled(bool enabled)
{
    writeAndSync(QStringLiteral("mlsLoggingEnabled"), enabled);
}

// Metrics

bool ZivraSettings::isMetricsEnabled() const
{
    if (ZivraRuntime::m_runtimeSettingMask & kMaskNoMetrics)
        return false;
    return value(QStringLiteral("metricsEnabled"), true).toBool();
}

void ZivraSettings::setIsMetricsEnabled(bool enabled)
{
    const bool stored = enabled && !(ZivraRuntime::m_runtimeSettingMask & kMaskNoMetrics);
    if (stored != value(QStringLiteral("metricsEnabled"), false).toBool()) {
        qInfo().noquote() << QStringLiteral("CLIENT METRICS: Metrics reporting is %1 by the user")
                                 .arg(enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    }
    writeAndSync(QStringLiteral("metricsEnabled"), stored);
}

bool ZivraSettings::isMetricsAvailable() const
{
    return ZivraCore::ZivraClientMetricsMgr::isAvailable();
}

QString ZivraSettings::getUserMetricsID() const
{
    return value(QStringLiteral("userMetricsID"), QString()).toString();
}

void ZivraSettings::setUserMetricsID(const QString &id)
{
    setValue(QStringLiteral("userMetricsID"), id);
}

QString ZivraSettings::getDeviceMetricsID() const
{
    return value(QStringLiteral("deviceMetricsID"), QString()).toString();
}

void ZivraSettings::setDeviceMetricsID(const QString &id)
{
    setValue(QStringLiteral("deviceMetricsID"), id);
}

QString ZivraSettings::getMetricsEventIDs() const
{
    return value(QStringLiteral("eventIDs"), QString()).toString();
}

void ZivraSettings::setMetricsEventIDs(const QString &ids)
{
    writeAndSync(QStringLiteral("eventIDs"), ids);
}

bool ZivraSettings::botReplyDmFeatureEnabled() const
{
    return ZivraRuntime::m_clientType != kClientMessenger;
}
