#include "settings/zivraclientsettings.h"

#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"
#include "sdk/clientconfigurationinfo.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivraownerfile_p.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QSettings>
#include <QSysInfo>

using ZivraCore::ZivraRuntime;

namespace {

const QString kPreferences = QStringLiteral("preferences");
const QString kAlphaSettings = QStringLiteral("alphaSettings");

bool production()
{
    return ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_PRODUCTION;
}

bool alpha()
{
    return ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA;
}

// The preferences hold the encrypted quick responses and searches: the file
// is created readable by its owner only.
QString dataFile(const QString &name)
{
    return ZivraSettingsFile::ownerOnly(ZivraAppContext::getFilePath(name));
}

const char *boolText(bool flag)
{
    return flag ? "true" : "false";
}

} // namespace

QPointer<ZivraClientSettings> ZivraClientSettings::s_instance;

ZivraClientSettings::ZivraClientSettings(bool isDebug, QObject *parent)
    : QObject(parent)
    , m_isDebug(isDebug)
{
    if (ZivraSettings *store = settings())
        m_enableChangePW = store->isChangePasswordEnabled();

    if (production()) {
        m_enableMacNativeAudioProc = true;
    } else {
        m_enableDirectorySearch = alphaSwitch(QStringLiteral("enableDirectorySearch"), false).toBool();
        m_enableApplicationSharing = alphaSwitch(QStringLiteral("enableApplicationSharing"), false).toBool();
        m_enableAutoAcceptCalls = alphaSwitch(QStringLiteral("enableAutoAcceptCalls"), false).toBool();
        m_enableAutoStartCalls = alphaSwitch(QStringLiteral("enableAutoStartCalls"), false).toBool();
        m_enableAutoStartCamera = alphaSwitch(QStringLiteral("enableAutoStartCamera"), false).toBool();
        m_screenShareWindowExclusion = alphaSwitch(QStringLiteral("screenShareWindowExclusion"), false).toBool();
        m_enableCallStats = alphaSwitch(QStringLiteral("enableCallStats"), false).toBool();
        m_enableCleanAttachments = alphaSwitch(QStringLiteral("enableCleanAttachments"), false).toBool();
        m_ignoreOutOfNetworkAlert = alphaSwitch(QStringLiteral("ignoreOutOfNetworkAlert"), false).toBool();
        m_ulvaneBandwidthLogging = alphaSwitch(QStringLiteral("ulvaneBandwidthLogging"), false).toBool();
        m_enableForceSimplexAudio = alphaSwitch(QStringLiteral("enableForceSimplexAudio"), false).toBool();
        m_enableMacNativeAudioProc = alphaSwitch(QStringLiteral("enableMacNativeAudioProc"), true).toBool();
        m_enableMacVPIO = alphaSwitch(QStringLiteral("enableMacVPIO"), false).toBool();
    }

    EnvironmentMgr *env = policy();
    if (env)
        env->setEnableCleanAttachments(m_enableCleanAttachments);

    {
        QSettings prefs(dataFile(kPreferences), QSettings::IniFormat);
        if (prefs.contains(QStringLiteral("saveDraftMessage")))
            m_saveDraftMessage = prefs.value(QStringLiteral("saveDraftMessage")).toBool();
        m_useTransientScrollbars = prefs.value(QStringLiteral("useTransientScrollbars"), true).toBool();
        if (prefs.contains(QStringLiteral("pellukOverrideAddress")))
            m_pellukOverrideAddress = prefs.value(QStringLiteral("pellukOverrideAddress"), QString()).toString();
    }

    if (env) {
        connect(env, &EnvironmentMgr::signalEnableFileManagementChanged, this,
                &ZivraClientSettings::fileManagerChanged);
        connect(env, &EnvironmentMgr::isTranslationAvailableChanged, this,
                &ZivraClientSettings::setIsTranslationAvailable);
        connect(env, &EnvironmentMgr::isMetricsAvailableChanged, this, &ZivraClientSettings::setIsMetricsAvailable);
        connect(env, &EnvironmentMgr::signalMlsServiceEnabledChanged, this, &ZivraClientSettings::mlsEnabledChanged);
        connect(env, &EnvironmentMgr::signalMlsProtocolEnabledChanged, this,
                &ZivraClientSettings::mlsProtocolEnabledChanged);
    }
    connect(this, &ZivraClientSettings::mlsEnabledChanged, this, &ZivraClientSettings::logMlsEnabledStateChange);
    connect(this, &ZivraClientSettings::mlsProtocolEnabledChanged, this,
            &ZivraClientSettings::logMlsProtocolEnabledStateChange);
}

ZivraClientSettings::~ZivraClientSettings() = default;

ZivraClientSettings *ZivraClientSettings::init(bool isDebug)
{
    if (s_instance.isNull())
        s_instance = new ZivraClientSettings(isDebug, nullptr);
    return s_instance.data();
}

void ZivraClientSettings::destroySingleton()
{
    if (!s_instance.isNull()) {
        s_instance->deleteLater();
        s_instance.clear();
    }
}

ZivraClientSettings *ZivraClientSettings::instance()
{
    return s_instance.data();
}

ZivraSettings *ZivraClientSettings::settings() const
{
    return ZivraSettings::settingsInstance.data();
}

ZivraNetworkServers *ZivraClientSettings::networkServers() const
{
    return ZivraRuntime::networkServers();
}

QString ZivraClientSettings::lastAttemptedUser() const
{
    ZivraSettings *store = settings();
    return store ? store->value(QStringLiteral("last_attempted_user")).toString() : QString();
}

EnvironmentMgr *ZivraClientSettings::policy() const
{
    return ZivraRuntime::getEnvironmentMgr().data();
}

QVariant ZivraClientSettings::preference(const QString &key, const QVariant &fallback)
{
    QSettings prefs(dataFile(kPreferences), QSettings::IniFormat);
    return prefs.value(key, fallback);
}

bool ZivraClientSettings::hasPreference(const QString &key)
{
    QSettings prefs(dataFile(kPreferences), QSettings::IniFormat);
    return prefs.contains(key);
}

void ZivraClientSettings::writePreference(const QString &key, const QVariant &value)
{
    QSettings prefs(dataFile(kPreferences), QSettings::IniFormat);
    prefs.setValue(key, value);
}

QVariant ZivraClientSettings::alphaSwitch(const QString &key, bool fallback)
{
    QSettings file(ZivraAppContext::getFilePath(kAlphaSettings), QSettings::IniFormat);
    return file.value(key, fallback);
}

void ZivraClientSettings::writeAlphaSwitch(const QString &key, bool value)
{
    QSettings file(ZivraAppContext::getFilePath(kAlphaSettings), QSettings::IniFormat);
    file.setValue(key, value);
}

// ---------------------------------------------------------------- fixed values

bool ZivraClientSettings::isAlpha() const
{
    return alpha();
}

bool ZivraClientSettings::isBeta() const
{
    return ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_BETA;
}

bool ZivraClientSettings::isProduction() const
{
    return production();
}

bool ZivraClientSettings::isEnterprise() const
{
    return ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
}

bool ZivraClientSettings::isPro() const
{
    return ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
}

bool ZivraClientSettings::orvoZivraBrandingEnabled() const
{
    return isPro();
}

bool ZivraClientSettings::showSupportLinks() const
{
    return !isEnterprise();
}

bool ZivraClientSettings::allowManageServers() const
{
    return isEnterprise();
}

bool ZivraClientSettings::isSardexEnabled() const
{
    return (ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_SARDEX_REGION) != 0;
}

bool ZivraClientSettings::isSardexKruEnabled() const
{
    return (ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION) != 0;
}

bool ZivraClientSettings::isWindows7() const
{
    const QString version = QSysInfo::productVersion();
    return QSysInfo::productType() == QLatin1String("windows") && version.startsWith(QLatin1Char('7'));
}

bool ZivraClientSettings::isWindows8() const
{
    const QString version = QSysInfo::productVersion();
    return QSysInfo::productType() == QLatin1String("windows") && version.startsWith(QLatin1Char('8'));
}

QString ZivraClientSettings::oidcURLProtocol() const
{
    if (isEnterprise())
        return QStringLiteral("zivraent");
    return ClientConfigurationInfo::DefaultURLProtocol;
}

bool ZivraClientSettings::configFileOptionEnabled() const
{
    return ZivraRuntime::m_configFile;
}

QUrl ZivraClientSettings::configFilePath() const
{
    if (!ZivraRuntime::m_configFile)
        return QUrl();
    return QUrl::fromLocalFile(ZivraRuntime::m_configFilePath);
}

int ZivraClientSettings::minTTL() const
{
    return ZivraCore::ZivraConvo::MINIMUM_EXPIRATION_TIME;
}

bool ZivraClientSettings::disableCrop() const
{
    return !production();
}

bool ZivraClientSettings::loggingEnabledForce() const
{
    return ZivraLogger::m_loggingEnabledForce;
}

// ---------------------------------------------------------------- account

void ZivraClientSettings::setIsDebug(bool flag)
{
    if (flag == m_isDebug)
        return;
    m_isDebug = flag;
    emit isDebugChanged();
}

void ZivraClientSettings::setAutoLogoutTime(int minutes)
{
    if (minutes == m_autoLogoutTime)
        return;
    m_autoLogoutTime = minutes;
    emit autoLogoutTimeChanged();
}

void ZivraClientSettings::setFileTransfer(bool flag)
{
    if (flag == m_fileTransfer)
        return;
    m_fileTransfer = flag;
    emit fileTransferChanged();
}

void ZivraClientSettings::setEnableChangePW(bool flag)
{
    if (flag == m_enableChangePW)
        return;
    m_enableChangePW = flag;
    emit enableChangePWChanged();
}

bool ZivraClientSettings::ssoEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->ssoEnabled();
}

QString ZivraClientSettings::ssoNetworkId() const
{
    ZivraSettings *store = settings();
    return store ? store->ssoNetworkIdentifier() : QString();
}

bool ZivraClientSettings::alwaysReauthenticate() const
{
    EnvironmentMgr *env = policy();
    return env && env->alwaysReauthenticate();
}

bool ZivraClientSettings::isPasswordConfigured() const
{
    if (production())
        return true;
    return ZivraCore::ZivraSession::cachedDBKeyExists();
}

void ZivraClientSettings::setIsPasswordConfigured(bool flag)
{
    Q_UNUSED(flag)
    emit isPasswordConfiguredChanged();
}

bool ZivraClientSettings::isAutoLoginEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->isAutoLoginEnabled();
}

bool ZivraClientSettings::isAutoLoginCheckEnable() const
{
    return preference(QStringLiteral("isAutoLoginCheckEnable"), true).toBool();
}

void ZivraClientSettings::setIsAutoLoginCheckEnable(bool flag)
{
    if (flag == isAutoLoginCheckEnable())
        return;
    writePreference(QStringLiteral("isAutoLoginCheckEnable"), flag);
    emit isAutoLoginCheckEnableChanged();
}

bool ZivraClientSettings::is2FAEnabled() const
{
    EnvironmentMgr *env = policy();
    return env && env->isEnabled2FA();
}

bool ZivraClientSettings::is2FAActive() const
{
    EnvironmentMgr *env = policy();
    return env && env->isActive2FA();
}

bool ZivraClientSettings::isAlwaysReauthDisplayEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->isAlwaysReauthDisplayEnabled();
}

bool ZivraClientSettings::verifyTrustEnabled() const
{
    // The store's reading is constant false; without a store it reads true.
    return settings() == nullptr;
}

void ZivraClientSettings::setVerifyTrustEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == verifyTrustEnabled())
        return;
    store->setValue(QStringLiteral("verifyTrustEnabled"), flag);
    store->sync();
    emit verifyTrustEnabledChanged();
}

bool ZivraClientSettings::cacheSettingsEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->cacheSettingsEnabled();
}

// ---------------------------------------------------------------- notifications

bool ZivraClientSettings::enableNotifications() const
{
    ZivraSettings *store = settings();
    return store ? store->enableNotifications() : true;
}

void ZivraClientSettings::setEnableNotifications(bool flag)
{
    if (ZivraSettings *store = settings())
        store->setEnableNotifications(flag);
    emit enableNotificationsChanged();
}

bool ZivraClientSettings::onlyShow1To1Notifications() const
{
    ZivraSettings *store = settings();
    return store && store->onlyShow1To1Notifications();
}

void ZivraClientSettings::setOnlyShow1To1Notifications(bool flag)
{
    if (ZivraSettings *store = settings())
        store->setOnlyShow1To1Notifications(flag);
    emit onlyShow1To1NotificationsChanged();
}

bool ZivraClientSettings::showAnonymousNotifications() const
{
    ZivraSettings *store = settings();
    return store && store->showAnonymousNotifications();
}

void ZivraClientSettings::setShowAnonymousNotifications(bool flag)
{
    if (ZivraSettings *store = settings())
        store->setShowAnonymousNotifications(flag);
    emit showAnonymousNotificationsChanged();
}

void ZivraClientSettings::setVisualNotification(bool flag)
{
    if (flag == m_visualNotification)
        return;
    m_visualNotification = flag;
    emit visualNotificationChanged();
    qDebug() << "visual notifications are set to " << boolText(flag);
}

void ZivraClientSettings::setAudioNotification(bool flag)
{
    if (flag == m_audioNotification)
        return;
    m_audioNotification = flag;
    emit audioNotificationChanged();
    qDebug() << "audio notifications are set to " << boolText(flag);
}

void ZivraClientSettings::setEnhancedNotificationControlsEnabled(bool flag)
{
    Q_UNUSED(flag)
    emit enhancedNotificationControlsEnabledChanged();
}

bool ZivraClientSettings::typingIndicator() const
{
    return preference(QStringLiteral("typingIndicator"), true).toBool();
}

void ZivraClientSettings::setTypingIndicator(bool flag)
{
    writePreference(QStringLiteral("typingIndicator"), flag);
    emit typingIndicatorChanged();
}

bool ZivraClientSettings::participantLeaveSound() const
{
    return preference(QStringLiteral("participantLeaveSound"), false).toBool();
}

void ZivraClientSettings::setParticipantLeaveSound(bool flag)
{
    if (flag == participantLeaveSound())
        return;
    writePreference(QStringLiteral("participantLeaveSound"), flag);
    emit participantLeaveSoundChanged();
}

bool ZivraClientSettings::isPresenceEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->isPresenceEnabled();
}

void ZivraClientSettings::setPresenceEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (store && flag != store->isPresenceEnabled())
        store->enablePresence(flag);
    emit presenceEnabledChanged();
}

bool ZivraClientSettings::isAutoUnlockMessages() const
{
    ZivraSettings *store = settings();
    return store && store->isAutoUnlockMessages();
}

void ZivraClientSettings::setAutoUnlockMessages(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->isAutoUnlockMessages())
        return;
    store->enableAutoUnlockMessages(flag);
    emit isAutoUnlockMessagesChanged();
}

bool ZivraClientSettings::linkPreviewsEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->linkPreviewsEnabled();
}

void ZivraClientSettings::setLinkPreviewsEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->linkPreviewsEnabled())
        return;
    store->setLinkPreviewsEnabled(flag);
    emit linkPreviewsEnabledChanged();
}

bool ZivraClientSettings::messagesRightSide() const
{
    ZivraSettings *store = settings();
    return store && store->messagesRightSides();
}

void ZivraClientSettings::setMessagesRightSide(bool flag)
{
    if (ZivraSettings *store = settings())
        store->setMessagesRightSide(flag);
    emit messagesRightSideChanged();
}

void ZivraClientSettings::setSaveDraftMessage(bool flag)
{
    writePreference(QStringLiteral("saveDraftMessage"), flag);
    m_saveDraftMessage = flag;
    emit saveDraftMessageChanged();
}

bool ZivraClientSettings::autoMsgResendEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->autoMsgResendEnabled();
}

int ZivraClientSettings::autoMsgResendPeriod() const
{
    ZivraSettings *store = settings();
    return store ? store->autoMsgResendPeriod() : 24;
}

void ZivraClientSettings::setAutoMsgResendPeriod(int minutes)
{
    ZivraSettings *store = settings();
    if (production() || !store || minutes == store->autoMsgResendPeriod())
        return;
    store->setAutoMsgResendPeriod(minutes);
    emit autoMsgResendPeriodChanged();
}

QString ZivraClientSettings::languageCode() const
{
    ZivraSettings *store = settings();
    return store ? store->getMessageTranslationLanguage() : QStringLiteral("en");
}

bool ZivraClientSettings::isTranslationEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->isTranslationEnabled();
}

void ZivraClientSettings::setIsTranslationEnabled(bool flag)
{
    if (ZivraSettings *store = settings())
        store->setIsTranslationEnabled(flag);
    emit isTranslationEnabledChanged();
}

void ZivraClientSettings::setIsTranslationAvailable(bool flag)
{
    m_translationAvailable = flag;
    emit isTranslationAvailableChanged();
}

bool ZivraClientSettings::ignoreOutOfNetworkAlert() const
{
    return production() ? false : m_ignoreOutOfNetworkAlert;
}

void ZivraClientSettings::setIgnoreOutOfNetworkAlert(bool flag)
{
    writeAlphaSwitch(QStringLiteral("ignoreOutOfNetworkAlert"), flag);
    m_ignoreOutOfNetworkAlert = flag;
    emit ignoreOutOfNetworkAlertChanged();
}

bool ZivraClientSettings::botButtonFeatureEnabled() const
{
    if (production())
        return true;
    ZivraSettings *store = settings();
    return store && store->botButtonFeatureEnabled();
}

void ZivraClientSettings::setBotButtonFeatureEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (production() || !store || flag == botButtonFeatureEnabled())
        return;
    store->setBotButtonFeatureEnabled(flag);
    store->sync();
    emit botButtonFeatureEnabledChanged();
}

bool ZivraClientSettings::displayMaps() const
{
    EnvironmentMgr *env = policy();
    ZivraSettings *store = settings();
    return env && store && env->locationEnabled() && env->locationAllowMaps() && store->locationDisplayMaps();
}

void ZivraClientSettings::setDisplayMaps(bool flag)
{
    EnvironmentMgr *env = policy();
    ZivraSettings *store = settings();
    if (!env || !store || !env->locationEnabled() || !env->locationAllowMaps())
        return;
    store->setLocationDisplayMaps(flag);
    emit displayMapsChanged();
}

int ZivraClientSettings::zoomLevel() const
{
    ZivraSettings *store = settings();
    return store ? store->mapZoomLevel() : 0;
}

void ZivraClientSettings::setZoomLevel(int level)
{
    if (ZivraSettings *store = settings())
        store->setMapZoomLevel(level);
    emit zoomLevelChanged();
}

int ZivraClientSettings::mapType() const
{
    ZivraSettings *store = settings();
    return store ? store->mapType() : 0;
}

void ZivraClientSettings::setMapType(int type)
{
    if (ZivraSettings *store = settings())
        store->setMapType(type);
    emit mapTypeChanged();
}

// ---------------------------------------------------------------- calls and devices

bool ZivraClientSettings::isTcpCalling() const
{
    ZivraSettings *store = settings();
    return store && store->isTcpCalling();
}

bool ZivraClientSettings::HDVideo() const
{
    if (production())
        return false;
    ZivraSettings *store = settings();
    return store && store->HDVideo();
}

void ZivraClientSettings::setHDVideo(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->HDVideo())
        return;
    store->setHDVideo(flag);
    emit HDVideoChanged();
}

bool ZivraClientSettings::socksUDPCalling() const
{
    return production() ? false : preference(QStringLiteral("socksUDPCalling"), false).toBool();
}

void ZivraClientSettings::setSocksUDPCalling(bool flag)
{
    writePreference(QStringLiteral("socksUDPCalling"), flag);
    emit socksUDPCallingChanged();
}

void ZivraClientSettings::setEnableDirectorySearch(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableDirectorySearch"), flag);
    m_enableDirectorySearch = flag;
    emit enableDirectorySearchChanged();
}

void ZivraClientSettings::setEnableApplicationSharing(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableApplicationSharing"), flag);
    m_enableApplicationSharing = flag;
    emit enableApplicationSharingChanged();
}

bool ZivraClientSettings::isForceSimplexAudioEnabled() const
{
    return production() ? false : m_enableForceSimplexAudio;
}

void ZivraClientSettings::setEnableForceSimplexAudio(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableForceSimplexAudio"), flag);
    m_enableForceSimplexAudio = flag;
    emit enableForceSimplexAudioChanged();
}

bool ZivraClientSettings::isMacNativeAudioProcEnabled() const
{
    return production() ? true : m_enableMacNativeAudioProc;
}

void ZivraClientSettings::setEnableMacNativeAudioProc(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableMacNativeAudioProc"), flag);
    m_enableMacNativeAudioProc = flag;
    // Voice processing I/O needs native audio processing.
    if (!flag)
        setEnableMacVPIO(false);
    emit enableMacNativeAudioProcChanged();
}

bool ZivraClientSettings::enableMacVPIO() const
{
    return production() ? false : m_enableMacVPIO;
}

void ZivraClientSettings::setEnableMacVPIO(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableMacVPIO"), flag);
    m_enableMacVPIO = flag;
    emit enableMacVPIOChanged();
}

bool ZivraClientSettings::ulvaneBandwidthLogging() const
{
    return production() ? false : m_ulvaneBandwidthLogging;
}

void ZivraClientSettings::setUlvaneBandwidthLogging(bool flag)
{
    if (production())
        return;
    writeAlphaSwitch(QStringLiteral("ulvaneBandwidthLogging"), flag);
    m_ulvaneBandwidthLogging = flag;
    emit ulvaneBandwidthLoggingChanged();
}

bool ZivraClientSettings::isCallStatsEnabled() const
{
    return production() ? false : m_enableCallStats;
}

void ZivraClientSettings::setEnableCallStats(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableCallStats"), flag);
    if (flag == m_enableCallStats)
        return;
    m_enableCallStats = flag;
    emit enableCallStatsChanged();
}

bool ZivraClientSettings::isAutoAcceptCallsEnabled() const
{
    return alpha() && m_enableAutoAcceptCalls;
}

void ZivraClientSettings::setEnableAutoAcceptCalls(bool flag)
{
    if (!alpha())
        return;
    writeAlphaSwitch(QStringLiteral("enableAutoAcceptCalls"), flag);
    m_enableAutoAcceptCalls = flag;
    emit enableAutoAcceptCallsChanged();
}

bool ZivraClientSettings::isAutoStartCallsEnabled() const
{
    return alpha() && m_enableAutoStartCalls;
}

void ZivraClientSettings::setEnableAutoStartCalls(bool flag)
{
    if (!alpha())
        return;
    writeAlphaSwitch(QStringLiteral("enableAutoStartCalls"), flag);
    m_enableAutoStartCalls = flag;
    emit enableAutoStartCallsChanged();
}

bool ZivraClientSettings::isAutoStartCameraEnabled() const
{
    return alpha() && m_enableAutoStartCamera;
}

void ZivraClientSettings::setEnableAutoStartCamera(bool flag)
{
    if (!alpha())
        return;
    writeAlphaSwitch(QStringLiteral("enableAutoStartCamera"), flag);
    m_enableAutoStartCamera = flag;
    emit enableAutoStartCameraChanged();
}

bool ZivraClientSettings::screenShareWindowExclusion() const
{
    return production() ? false : m_screenShareWindowExclusion;
}

void ZivraClientSettings::setScreenShareWindowExclusion(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("screenShareWindowExclusion"), flag);
    m_screenShareWindowExclusion = flag;
    emit screenShareWindowExclusionChanged();
}

bool ZivraClientSettings::isCleanAttachmentsEnabled() const
{
    return production() ? false : m_enableCleanAttachments;
}

void ZivraClientSettings::setEnableCleanAttachments(bool flag)
{
    if (!production())
        writeAlphaSwitch(QStringLiteral("enableCleanAttachments"), flag);
    m_enableCleanAttachments = flag;
    emit enableCleanAttachmentsChanged();
    if (EnvironmentMgr *env = policy())
        env->setEnableCleanAttachments(flag);
}

void ZivraClientSettings::setScreenSecurityEnabled(bool flag)
{
    Q_UNUSED(flag)
}

void ZivraClientSettings::setLastEnableScreenCaptureState(bool flag)
{
    Q_UNUSED(flag)
}

bool ZivraClientSettings::avShowTestWhenJoining() const
{
    return preference(QStringLiteral("avShowTestWhenJoining"), true).toBool();
}

void ZivraClientSettings::setAvShowTestWhenJoining(bool flag)
{
    if (flag == avShowTestWhenJoining())
        return;
    writePreference(QStringLiteral("avShowTestWhenJoining"), flag);
    emit avShowTestWhenJoiningChanged();
}

bool ZivraClientSettings::avJoinMicMuted() const
{
    return preference(QStringLiteral("avJoinMicMuted"), false).toBool();
}

void ZivraClientSettings::setAvJoinMicMuted(bool flag)
{
    if (flag == avJoinMicMuted())
        return;
    writePreference(QStringLiteral("avJoinMicMuted"), flag);
    emit avJoinMicMutedChanged();
}

bool ZivraClientSettings::avJoinCameraMuted() const
{
    return preference(QStringLiteral("avJoinCameraMuted"), true).toBool();
}

void ZivraClientSettings::setAvJoinCameraMuted(bool flag)
{
    if (flag == avJoinCameraMuted())
        return;
    writePreference(QStringLiteral("avJoinCameraMuted"), flag);
    emit avJoinCameraMutedChanged();
}

QString ZivraClientSettings::avPreferredCameraDevice() const
{
    return preference(QStringLiteral("avPreferredCameraDevice"), QString()).toString();
}

void ZivraClientSettings::setAvPreferredCameraDevice(const QString &device)
{
    if (device == avPreferredCameraDevice())
        return;
    writePreference(QStringLiteral("avPreferredCameraDevice"), device);
    emit avPreferredCameraDeviceChanged();
}

QString ZivraClientSettings::avPreferredMicDevice() const
{
    return preference(QStringLiteral("avPreferredMicDevice"), QString()).toString();
}

void ZivraClientSettings::setAvPreferredMicDevice(const QString &device)
{
    if (device == avPreferredMicDevice())
        return;
    writePreference(QStringLiteral("avPreferredMicDevice"), device);
    emit avPreferredMicDeviceChanged();
}

QString ZivraClientSettings::avPreferredSpeakerDevice() const
{
    return preference(QStringLiteral("avPreferredSpeakerDevice"), QString()).toString();
}

void ZivraClientSettings::setAvPreferredSpeakerDevice(const QString &device)
{
    if (device == avPreferredSpeakerDevice())
        return;
    writePreference(QStringLiteral("avPreferredSpeakerDevice"), device);
    emit avPreferredSpeakerDeviceChanged();
}

void ZivraClientSettings::setVerificationVideoTimeUnit(int unit)
{
    if (unit == m_verificationVideoTimeUnit)
        return;
    m_verificationVideoTimeUnit = unit;
    emit verificationVideoTimeUnitChanged();
    qDebug() << "setting m_verificationVideoTimeUnit to " << unit;
}

bool ZivraClientSettings::vantroLauncherIntegUserEnabled() const
{
    return production() ? false : preference(QStringLiteral("vantroLauncherIntegUserEnabled"), false).toBool();
}

void ZivraClientSettings::setVantroLauncherIntegUserEnabled(bool flag)
{
    writePreference(QStringLiteral("vantroLauncherIntegUserEnabled"), flag);
    emit vantroLauncherIntegUserEnabledChanged();
}

// ---------------------------------------------------------------- conversation list and web view

bool ZivraClientSettings::convoListMessagePreview() const
{
    return production() ? false : preference(QStringLiteral("convoListMessagePreview"), false).toBool();
}

void ZivraClientSettings::setConvoListMessagePreview(bool flag)
{
    if (production() || flag == convoListMessagePreview())
        return;
    writePreference(QStringLiteral("convoListMessagePreview"), flag);
    emit convoListMessagePreviewChanged();
}

bool ZivraClientSettings::dmConvoList() const
{
    return preference(QStringLiteral("dmConvoList"), true).toBool();
}

void ZivraClientSettings::setDmConvoList(bool flag)
{
    if (flag == dmConvoList())
        return;
    writePreference(QStringLiteral("dmConvoList"), flag);
    emit dmConvoListChanged();
}

bool ZivraClientSettings::showUnreadSection() const
{
    return production() ? true : preference(QStringLiteral("showUnreadSection"), true).toBool();
}

void ZivraClientSettings::setShowUnreadSection(bool flag)
{
    if (production() || flag == showUnreadSection())
        return;
    writePreference(QStringLiteral("showUnreadSection"), flag);
    emit showUnreadSectionChanged();
}

bool ZivraClientSettings::showLastMessageConvoPreview() const
{
    return production() ? false : preference(QStringLiteral("showLastMessageConvoPreview"), true).toBool();
}

void ZivraClientSettings::setShowLastMessageConvoPreview(bool flag)
{
    if (flag == showLastMessageConvoPreview())
        return;
    writePreference(QStringLiteral("showLastMessageConvoPreview"), flag);
    emit showLastMessageConvoPreviewChanged();
}

QString ZivraClientSettings::convoSorting() const
{
    return preference(QStringLiteral("convoSorting"), QStringLiteral("time")).toString();
}

void ZivraClientSettings::setConvoSorting(const QString &sorting)
{
    if (sorting == convoSorting())
        return;
    writePreference(QStringLiteral("convoSorting"), sorting);
    emit convoSortingChanged();
    qDebug() << "set convoSorting" << sorting;
}

void ZivraClientSettings::setUseTransientScrollbars(bool flag)
{
    if (flag == m_useTransientScrollbars)
        return;
    m_useTransientScrollbars = flag;
    writePreference(QStringLiteral("useTransientScrollbars"), flag);
    emit useTransientScrollbarsChanged();
}

double ZivraClientSettings::winTextScaleFactor() const
{
    return preference(QStringLiteral("winTextScaleFactor"), 1.0).toDouble();
}

void ZivraClientSettings::setWinTextScaleFactor(double factor)
{
    writePreference(QStringLiteral("winTextScaleFactor"), factor);
    emit winTextScaleFactorChanged();
}

bool ZivraClientSettings::webViewPopout() const
{
    return production() ? false : preference(QStringLiteral("webViewPopout"), false).toBool();
}

void ZivraClientSettings::setWebViewPopout(bool flag)
{
    writePreference(QStringLiteral("webViewPopout"), flag);
    emit webViewPopoutChanged();
}

void ZivraClientSettings::setWebViewVersion(const QString &version)
{
    if (version == m_webViewVersion)
        return;
    m_webViewVersion = version;
    emit webViewVersionChanged();
}

void ZivraClientSettings::setWebMenusActive(bool flag)
{
    Q_UNUSED(flag)
    emit webMenusActiveChanged();
}

bool ZivraClientSettings::showWebViewImmediately() const
{
    if (ZivraRuntime::m_headless)
        return true;
    if (production())
        return false;
    return preference(QStringLiteral("showWebViewImmediately"), false).toBool();
}

void ZivraClientSettings::setShowWebViewImmediately(bool flag)
{
    writePreference(QStringLiteral("showWebViewImmediately"), flag);
    emit showWebViewImmediatelyChanged();
}

bool ZivraClientSettings::fileManager() const
{
    EnvironmentMgr *env = policy();
    return env && env->enableFileManagement();
}

bool ZivraClientSettings::nightlyBetaRing() const
{
    if (production())
        return false;
    if (ZivraRuntime::m_headless)
        return true;
    return preference(QStringLiteral("nightlyBetaRing"), false).toBool();
}

void ZivraClientSettings::setNightlyBetaRing(bool flag)
{
    if (production())
        return;
    writePreference(QStringLiteral("nightlyBetaRing"), flag);
    emit nightlyBetaRingChanged();
}

int ZivraClientSettings::productVersion() const
{
    return preference(QStringLiteral("productVersion"), 0).toInt();
}

bool ZivraClientSettings::useOpenGLES() const
{
    ZivraSettings *store = settings();
    return store && store->useOpenGLES();
}

void ZivraClientSettings::setUseOpenGLES(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->useOpenGLES())
        return;
    store->setUseOpenGLES(flag);
    emit useOpenGLESChanged();
}

bool ZivraClientSettings::combinedConvoListPreferenceSet() const
{
    return hasPreference(QStringLiteral("combinedConvoList"));
}

void ZivraClientSettings::setCombinedConvoList(bool flag)
{
    if (flag == m_combinedConvoList)
        return;
    m_combinedConvoList = flag;
    writePreference(QStringLiteral("combinedConvoList"), flag);
    emit combinedConvoListChanged();
}

// ---------------------------------------------------------------- logging

bool ZivraClientSettings::loggingEnabled() const
{
    if (loggingEnabledForce())
        return true;
    ZivraSettings *store = settings();
    return store && store->loggingEnabled();
}

void ZivraClientSettings::setLoggingEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (loggingEnabledForce() || !store || flag == store->loggingEnabled())
        return;
    store->setLoggingEnabled(flag);
    emit onLoggingEnabledChanged();
    if (flag)
        ZivraLogger::start();
    else
        ZivraLogger::shutdown();
}

bool ZivraClientSettings::loggingExtendedEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->loggingExtendedEnabled();
}

void ZivraClientSettings::setLoggingExtendedEnabled(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->loggingExtendedEnabled())
        return;
    store->setLoggingExtendedEnabled(flag);
    emit onLoggingExtendedEnabledChanged();
}

bool ZivraClientSettings::loggingEmulateProduction() const
{
    ZivraSettings *store = settings();
    return store && store->loggingEmulateProduction();
}

void ZivraClientSettings::setLoggingEmulateProduction(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == store->loggingEmulateProduction())
        return;
    store->setLoggingEmulateProduction(flag);
    emit onLoggingEmulateProductionChanged();
    ZivraLogger::m_loggingEmulateProduction = flag;
}

bool ZivraClientSettings::developerLogging() const
{
    if (production())
        return false;
    ZivraSettings *store = settings();
    return store && store->developerLogging();
}

void ZivraClientSettings::setDeveloperLogging(bool flag)
{
    ZivraSettings *store = settings();
    if (!store || flag == developerLogging())
        return;
    store->setDeveloperLogging(flag);
    emit developerLoggingChanged();
}

bool ZivraClientSettings::uiLoggingEnabled() const
{
    return production() ? true : preference(QStringLiteral("uiLoggingEnabled"), true).toBool();
}

void ZivraClientSettings::setUILoggingEnabled(bool flag)
{
    if (production() || flag == uiLoggingEnabled())
        return;
    writePreference(QStringLiteral("uiLoggingEnabled"), flag);
    emit uiLoggingEnabledChanged();
}

bool ZivraClientSettings::mlsLoggingEnabled() const
{
    EnvironmentMgr *env = policy();
    ZivraSettings *store = settings();
    if (!env || !env->mlsServiceEnabled() || !store)
        return false;
    return store->mlsLoggingEnabled();
}

void ZivraClientSettings::setMlsLoggingEnabled(bool flag)
{
    EnvironmentMgr *env = policy();
    ZivraSettings *store = settings();
    if (!env || !env->mlsServiceEnabled() || !store || flag == store->mlsLoggingEnabled())
        return;
    store->setMlsLoggingEnabled(flag);
    emit mlsLoggingEnabledChanged();
}

bool ZivraClientSettings::switchboardDiagnostics() const
{
    if (production())
        return false;
    ZivraSettings *store = settings();
    return store && store->switchboardDiagnostics();
}

void ZivraClientSettings::setSwitchboardDiagnostics(bool flag)
{
    ZivraSettings *store = settings();
    if (production() || !store || flag == store->switchboardDiagnostics())
        return;
    store->setSwitchboardDiagnostics(flag);
    emit switchboardDiagnosticsChanged();
}

bool ZivraClientSettings::isMetricsAvailable() const
{
    return ZivraCore::ZivraClientMetricsMgr::isAvailable();
}

void ZivraClientSettings::setIsMetricsAvailable(bool flag)
{
    if (flag == m_metricsAvailable)
        return;
    m_metricsAvailable = flag;
    emit isMetricsAvailableChanged();
}

bool ZivraClientSettings::isMetricsEnabled() const
{
    ZivraSettings *store = settings();
    return store && store->isMetricsEnabled();
}

void ZivraClientSettings::setIsMetricsEnabled(bool flag)
{
    if (ZivraSettings *store = settings())
        store->setIsMetricsEnabled(flag);
    emit isMetricsEnabledChanged();
}

// ---------------------------------------------------------------- network

bool ZivraClientSettings::isEnableHoxaProxy() const
{
    ZivraSettings *store = settings();
    return store && store->enableProxy();
}

bool ZivraClientSettings::forceHoxa() const
{
    ZivraNetworkServers *servers = networkServers();
    return servers && servers->forceHoxa();
}

void ZivraClientSettings::setForceHoxa(bool flag)
{
    if (ZivraNetworkServers *servers = networkServers())
        servers->setForceHoxa(flag);
    emit onForceHoxaChanged();
}

bool ZivraClientSettings::randomizeDomains() const
{
    ZivraNetworkServers *servers = networkServers();
    return servers && servers->randomizeDomains();
}

void ZivraClientSettings::setRandomizeDomains(bool flag)
{
    if (ZivraNetworkServers *servers = networkServers())
        servers->setRandomizeDomains(flag);
    emit onRandomizeDomainsChanged();
}

// ---------------------------------------------------------------- MLS

bool ZivraClientSettings::mlsEnabled() const
{
    EnvironmentMgr *env = policy();
    return env && env->mlsServiceEnabled();
}

bool ZivraClientSettings::mlsProtocolEnabled() const
{
    EnvironmentMgr *env = policy();
    return env && env->mlsServiceEnabled() && env->mlsProtocolEnabled();
}
