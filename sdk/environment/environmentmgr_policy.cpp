#include "environment/environmentmgr.h"

#include "environment/zivralogger.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "tunnel/zivraproxymgr.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

using ZivraCore::ZivraRuntime;

const QString EnvironmentMgr::ENV_PERMMOD = QStringLiteral("permmod");
const QString EnvironmentMgr::ENV_CALLING = QStringLiteral("CALLING");
const QString EnvironmentMgr::ENV_CAN_START_1_1_CALL = QStringLiteral("canStart11Call");
const QString EnvironmentMgr::ENV_CAN_START_GROUP_CALL = QStringLiteral("canStartGroupCall");
const QString EnvironmentMgr::ENV_CAN_START_ROOM_CALL = QStringLiteral("canStartRoomCall");
const QString EnvironmentMgr::ENV_CAN_ADD_TO_CALL = QStringLiteral("canAddtoCall");
const QString EnvironmentMgr::ENV_CAN_START_SCREEN_SHARE = QStringLiteral("canStartScreenShare");
const QString EnvironmentMgr::ENV_CAN_VIDEO_CALL = QStringLiteral("canVideoCall");
const QString EnvironmentMgr::ENV_FORCE_TCP_CALL = QStringLiteral("forceTcpCall");
const QString EnvironmentMgr::ENV_DEVICELOCKOUT = QStringLiteral("forceDeviceLockout");
const QString EnvironmentMgr::ENV_MAXTTL = QStringLiteral("maxTTL");
const QString EnvironmentMgr::ENV_MAXBOR = QStringLiteral("maxBOR");
const QString EnvironmentMgr::ENV_AVAILTTL = QStringLiteral("availableEnvelopeTTL");
const QString EnvironmentMgr::ENV_AVAILBOR = QStringLiteral("destructOnRead");
const QString EnvironmentMgr::ENV_CHANGEPASSWORD = QStringLiteral("canChangePassword");
const QString EnvironmentMgr::ENV_REAUTHENTICATE = QStringLiteral("alwaysReauthenticate");
const QString EnvironmentMgr::ENV_ADDCONTACT = QStringLiteral("canAddContact");
const QString EnvironmentMgr::ENV_CREATEROOM = QStringLiteral("canCreateRoom");
const QString EnvironmentMgr::ENV_ROOMSENABLED = QStringLiteral("roomsEnabled");
const QString EnvironmentMgr::ENV_MAXAUTODOWNLOAD = QStringLiteral("maxAutoDownloadSize");
const QString EnvironmentMgr::ENV_MAXUPLOAD = QStringLiteral("maxUploadSize");
const QString EnvironmentMgr::ENV_RESETPASSWORD = QStringLiteral("canResetPassword");
const QString EnvironmentMgr::ENV_NAMERULES = QStringLiteral("userNameRules");
const QString EnvironmentMgr::ENV_ONLYSHOWINNETWORK = QStringLiteral("onlyShowInNetwork");
const QString EnvironmentMgr::ENV_VERIFICATIONMODE = QStringLiteral("verificationMode");
const QString EnvironmentMgr::ENV_INVITEUSER = QStringLiteral("inviteUser");
const QString EnvironmentMgr::ENV_LOCATION_ENABLED = QStringLiteral("locationEnabled");
const QString EnvironmentMgr::ENV_LOCATION_ALLOW_MAPS = QStringLiteral("locationAllowMaps");
const QString EnvironmentMgr::ENV_PRESENCE_ALLOWED = QStringLiteral("presenceEnabled");
const QString EnvironmentMgr::ENV_ENABLED2FA = QStringLiteral("enabled2FA");
const QString EnvironmentMgr::ENV_ACTIVE2FA = QStringLiteral("active2FA");
const QString EnvironmentMgr::ENV_SHOW_HOMOGRAPHWARNING = QStringLiteral("showHomographWarning");
const QString EnvironmentMgr::ENV_RANDOMIZE_DOMAINS = QStringLiteral("randomizeDomains");
const QString EnvironmentMgr::ENV_QUICK_RESPONSES = QStringLiteral("quickResponses");
const QString EnvironmentMgr::ENV_FILES_ENABLED = QStringLiteral("filesEnabled");
const QString EnvironmentMgr::ENV_LINK_PREVIEW_ENABLED = QStringLiteral("isLinkPreviewEnabled");
const QString EnvironmentMgr::ENV_ALLOW_COMBINED_DASHBOARD = QStringLiteral("allowCombinedDashboard");
const QString EnvironmentMgr::ENV_ALLOW_HYBRID_VIEW = QStringLiteral("allowHybridView");
const QString EnvironmentMgr::ENV_ENABLE_RICH_PROFILE_CARD = QStringLiteral("enableRichProfileCard");
const QString EnvironmentMgr::ENV_ENABLE_BOT_BUTTONS_IN_ROOMS = QStringLiteral("enableBotButtonsInRooms");
const QString EnvironmentMgr::ENV_ENABLE_FILE_MANAGEMENT = QStringLiteral("fileManagementEnabled");
const QString EnvironmentMgr::ENV_VANTRO_LAUNCHER_INTEG_ENABLED = QStringLiteral("vantroLauncherIntegEnabled");
const QString EnvironmentMgr::ENV_ENABLE_FILE_DOWNLOAD = QStringLiteral("enableFileDownload");
const QString EnvironmentMgr::ENV_NETWORK_BANNER = QStringLiteral("networkBanner");
const QString EnvironmentMgr::ENV_ENABLE_SCREEN_CAPTURE = QStringLiteral("enableScreenCapture");
const QString EnvironmentMgr::ENV_ENABLE_NOTIFICATION_SENDER_INFO = QStringLiteral("enableNotificationSenderInfo");
const QString EnvironmentMgr::ENV_ENABLE_TRUSTED_DATA_FORMAT = QStringLiteral("enableTrustedDataFormat");
const QString EnvironmentMgr::ENV_TRUSTED_DATA_FORMAT = QStringLiteral("trustedDataFormat");
const QString EnvironmentMgr::ENV_MESSAGE_FORWARDING_ENABLED = QStringLiteral("messageForwardingEnabled");
const QString EnvironmentMgr::ENV_READ_RECEIPT_CONFIG = QStringLiteral("readReceiptConfig");
const QString EnvironmentMgr::ENV_TRANSLATION_STATUS = QStringLiteral("translationStatus");
const QString EnvironmentMgr::ENV_MLS_PROTOCOL_ENABLED = QStringLiteral("enableMlsProtocol");
const QString EnvironmentMgr::ENV_CLIENT_METRICS = QStringLiteral("enableClientMetrics");
const QString EnvironmentMgr::ENV_CLIENT_METRICS_CONFIG = QStringLiteral("clientMetricsConfig");
const QString EnvironmentMgr::ENV_PASSWORD_REQUIREMENTS = QStringLiteral("passwordRequirements");
const QString EnvironmentMgr::ENV_ENABLE_HOXA = QStringLiteral("enableOpenAccessOption");
const QString EnvironmentMgr::ENV_FORCE_HOXA = QStringLiteral("forceOpenAccess");
const QString EnvironmentMgr::ENV_CONFIG_HOXA = QStringLiteral("censorshipProxyConfig");
const QString EnvironmentMgr::ENV_CONFIGTIME_HOXA = QStringLiteral("censorshipProxyConfigTimestamp");
const QString EnvironmentMgr::ENV_CONFIG_HOXA_VENDOR = QStringLiteral("censorshipProxyConfigV1");
const QString EnvironmentMgr::ENV_HOXA_REGIONS = QStringLiteral("hoxaRegions");
const QString EnvironmentMgr::ENV_SHREDDER = QStringLiteral("shredder");
const QString EnvironmentMgr::ENV_SHREDDER_MANUAL = QStringLiteral("canProcessManually");
const QString EnvironmentMgr::ENV_SHREDDER_BACKGROUND = QStringLiteral("canProcessInBackground");
const QString EnvironmentMgr::ENV_SHREDDER_INTENSITY = QStringLiteral("intensity");
const QString EnvironmentMgr::ENV_CHECK_FOR_UPDATES = QStringLiteral("checkForUpdates");

namespace {

// Keys whose values are credentials or proxy configuration: never logged.
const QStringList kRedactedKeys = {
    QStringLiteral("regToken"),
    QStringLiteral("inviteCode"),
    QStringLiteral("censorshipProxyConfig"),
    QStringLiteral("censorshipProxyConfigV1"),
    QStringLiteral("hoxaRegions"),
    QStringLiteral("clientMetricsConfig"),
    QStringLiteral("trustedDataFormat"),
};

QJsonObject redactedForLog(QJsonObject json)
{
    for (const QString &key : kRedactedKeys) {
        if (json.contains(key))
            json.insert(key, QStringLiteral("<redacted>"));
    }
    return json;
}

bool tdfAllowedHere()
{
    return (ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION) != 0
        || ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA
        || ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_GAMMA;
}

} // namespace

bool EnvironmentMgr::loadJson(const QString &json, bool persist)
{
    if (json.isEmpty())
        return false;
    // A parse error or a top-level array gives an empty object: not applied.
    return loadJson(QJsonDocument::fromJson(json.toUtf8()).object(), persist);
}

bool EnvironmentMgr::loadJson(const QJsonObject &json, bool persist)
{
    if (json.isEmpty())
        return false;

    QMutexLocker apply(&m_applyMutex);

    // Stamps are compared signed: a negative stamp orders before every
    // real one instead of wrapping to a huge unsigned value that would
    // block all later documents.
    const qint64 stamp = json.value(ENV_PERMMOD).toInt();
    const qint64 clamped = qMax<qint64>(stamp, 0);
    const quint64 last = lastPermMod();
    if (last != 0 && last > quint64(clamped)) {
        qDebug() << "ENVIRONMENT MANAGER: Ignoring User Settings Update, same/older than last update."
                 << "(Last: " << last << " >= Update: " << stamp << ")";
        return false;
    }

    const bool production = ZivraLogger::redacting();
    qDebug().noquote() << "ENVIRONMENT MANAGER: Applying User Settings Update, DATA = "
                       << (production
                               ? QStringLiteral("<redacted>")
                               : QString::fromUtf8(QJsonDocument(redactedForLog(json)).toJson(QJsonDocument::Compact)))
                       << " saveSettings: " << (persist ? "true" : "false");

    if (json.contains(ENV_CALLING)) {
        const QJsonObject calling = json.value(ENV_CALLING).toObject();
        if (calling.contains(ENV_CAN_START_1_1_CALL))
            setCanStart11Call(calling.value(ENV_CAN_START_1_1_CALL).toBool());
        if (calling.contains(ENV_CAN_START_GROUP_CALL))
            setCanStartGroupCall(calling.value(ENV_CAN_START_GROUP_CALL).toBool());
        if (calling.contains(ENV_CAN_START_ROOM_CALL))
            setCanStartRoomCall(calling.value(ENV_CAN_START_ROOM_CALL).toBool());
        if (calling.contains(ENV_CAN_ADD_TO_CALL))
            setCanAddToCall(calling.value(ENV_CAN_ADD_TO_CALL).toBool());
        if (calling.contains(ENV_CAN_START_SCREEN_SHARE))
            setCanStartScreenShare(calling.value(ENV_CAN_START_SCREEN_SHARE).toBool());
        if (calling.contains(ENV_CAN_VIDEO_CALL))
            setCanVideoCall(calling.value(ENV_CAN_VIDEO_CALL).toBool());
        if (calling.contains(ENV_FORCE_TCP_CALL))
            setForceTcpCall(calling.value(ENV_FORCE_TCP_CALL).toBool());
    }
    if (json.contains(ENV_DEVICELOCKOUT))
        setForceDeviceLockout(json.value(ENV_DEVICELOCKOUT).toVariant());
    if (json.contains(ENV_MAXTTL))
        setMaxMessageTTL(json.value(ENV_MAXTTL).toInt());
    if (json.contains(ENV_MAXBOR))
        setMaxMessageBOR(json.value(ENV_MAXBOR).toInt());
    if (json.contains(ENV_CHANGEPASSWORD))
        setCanChangePassword(json.value(ENV_CHANGEPASSWORD).toBool());
    if (json.contains(ENV_REAUTHENTICATE))
        setAlwaysReauthenticate(json.value(ENV_REAUTHENTICATE).toBool());
    if (json.contains(ENV_ADDCONTACT))
        setCanAddContact(json.value(ENV_ADDCONTACT).toBool());
    if (json.contains(ENV_CREATEROOM))
        setCanCreateRoom(json.value(ENV_CREATEROOM).toBool());
    if (json.contains(ENV_ROOMSENABLED))
        setRoomsEnabled(json.value(ENV_ROOMSENABLED).toBool());
    if (json.contains(ENV_MAXAUTODOWNLOAD))
        setMaxAutoDownloadSize(json.value(ENV_MAXAUTODOWNLOAD).toVariant());
    if (json.contains(ENV_MAXUPLOAD))
        setMaxUploadSize(json.value(ENV_MAXUPLOAD).toVariant());
    if (json.contains(ENV_RESETPASSWORD))
        setCanResetPassword(json.value(ENV_RESETPASSWORD).toBool());
    if (json.contains(ENV_NAMERULES))
        setUserNameRules(json.value(ENV_NAMERULES).toString());
    if (json.contains(ENV_ONLYSHOWINNETWORK))
        setOnlyShowInNetwork(json.value(ENV_ONLYSHOWINNETWORK).toBool());
    if (json.contains(ENV_VERIFICATIONMODE))
        setVerificationMode(VerificationMode(json.value(ENV_VERIFICATIONMODE).toInt()));
    if (json.contains(ENV_INVITEUSER))
        setInviteUser(InviteUser(json.value(ENV_INVITEUSER).toInt()));
    if (json.contains(ENV_LOCATION_ENABLED))
        setLocationEnabled(json.value(ENV_LOCATION_ENABLED).toBool());
    if (json.contains(ENV_LOCATION_ALLOW_MAPS))
        setLocationAllowMaps(json.value(ENV_LOCATION_ALLOW_MAPS).toBool());
    if (json.contains(ENV_PRESENCE_ALLOWED))
        setPresenceAllowed(json.value(ENV_PRESENCE_ALLOWED).toBool());
    if (json.contains(ENV_ENABLED2FA)) {
        QMutexLocker locker(&m_mutex);
        m_enabled2FA = json.value(ENV_ENABLED2FA).toBool();
    }
    if (json.contains(ENV_ACTIVE2FA)) {
        QMutexLocker locker(&m_mutex);
        m_active2FA = json.value(ENV_ACTIVE2FA).toBool();
    }
    if (json.contains(ENV_SHOW_HOMOGRAPHWARNING))
        setShowHomographWarning(json.value(ENV_SHOW_HOMOGRAPHWARNING).toBool() ? 1 : 0);
    if (json.contains(ENV_RANDOMIZE_DOMAINS))
        setRandomizeDomains(json.value(ENV_RANDOMIZE_DOMAINS).toBool());
    if (json.contains(ENV_QUICK_RESPONSES))
        setQuickResponses(json.value(ENV_QUICK_RESPONSES).toVariant().toStringList());
    if (json.contains(ENV_FILES_ENABLED))
        setFilesEnabled(json.value(ENV_FILES_ENABLED).toBool());
    if (json.contains(ENV_LINK_PREVIEW_ENABLED))
        setAllowLinkPreview(json.value(ENV_LINK_PREVIEW_ENABLED).toBool());
    if (json.contains(ENV_ALLOW_COMBINED_DASHBOARD))
        setAllowCombinedDashboard(json.value(ENV_ALLOW_COMBINED_DASHBOARD).toBool());
    if (json.contains(ENV_ALLOW_HYBRID_VIEW))
        setAllowHybridView(json.value(ENV_ALLOW_HYBRID_VIEW).toBool());
    if (json.contains(ENV_ENABLE_RICH_PROFILE_CARD))
        setEnableRichProfileCard(json.value(ENV_ENABLE_RICH_PROFILE_CARD).toInt());
    if (json.contains(ENV_ENABLE_BOT_BUTTONS_IN_ROOMS))
        setEnableBotButtonsInRooms(json.value(ENV_ENABLE_BOT_BUTTONS_IN_ROOMS).toInt());
    if (json.contains(ENV_ENABLE_FILE_MANAGEMENT))
        setEnableFileManagement(json.value(ENV_ENABLE_FILE_MANAGEMENT).toBool());
    if (json.contains(ENV_VANTRO_LAUNCHER_INTEG_ENABLED))
        setVantroLauncherIntegEnabled(json.value(ENV_VANTRO_LAUNCHER_INTEG_ENABLED).toBool());
    if (json.contains(ENV_ENABLE_FILE_DOWNLOAD))
        setEnableFileDownload(json.value(ENV_ENABLE_FILE_DOWNLOAD).toBool());
    if (json.contains(ENV_NETWORK_BANNER))
        setNetworkBannerConfig(json.value(ENV_NETWORK_BANNER).toObject());
    if (json.contains(ENV_ENABLE_SCREEN_CAPTURE))
        setEnableScreenCapture(json.value(ENV_ENABLE_SCREEN_CAPTURE).toBool());
    if (json.contains(ENV_ENABLE_NOTIFICATION_SENDER_INFO))
        setEnableNotificationSenderInfo(json.value(ENV_ENABLE_NOTIFICATION_SENDER_INFO).toBool());
    if (tdfAllowedHere()) {
        setTdfEnabled(json.value(ENV_ENABLE_TRUSTED_DATA_FORMAT).toBool());
        if (json.contains(ENV_TRUSTED_DATA_FORMAT))
            setTdfSettings(json.value(ENV_TRUSTED_DATA_FORMAT).toObject());
    }
    if (json.contains(ENV_MESSAGE_FORWARDING_ENABLED))
        setMessageForwardingEnabled(json.value(ENV_MESSAGE_FORWARDING_ENABLED).toBool());
    if (json.contains(ENV_READ_RECEIPT_CONFIG))
        setReadReceiptConfig(json.value(ENV_READ_RECEIPT_CONFIG).toObject());
    setIsTranslationAvailable(json.value(ENV_TRANSLATION_STATUS).toBool());
    if (json.contains(ENV_MLS_PROTOCOL_ENABLED))
        setMlsProtocolEnabled(json.value(ENV_MLS_PROTOCOL_ENABLED).toBool());
    if (json.contains(ENV_CLIENT_METRICS))
        setClientMetricsConfig(json.value(ENV_CLIENT_METRICS).toBool(),
                               json.value(ENV_CLIENT_METRICS_CONFIG).toObject());
    if (json.contains(ENV_PASSWORD_REQUIREMENTS)) {
        setPasswordComplexity(json.value(ENV_PASSWORD_REQUIREMENTS).toObject());
    } else {
        qWarning() << "PASSWORD COMPLEXITY: Server rules not specified, default rules applied (may not be logged in "
                      "yet).";
        setPasswordHelp(QString());
    }

    applyOpenAccess(json, persist);

    if (ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE)
        loadComplianceFromZivraAccount();

    applyShredder(json);
    if (json.contains(ENV_CHECK_FOR_UPDATES)) {
        const bool check = json.value(ENV_CHECK_FOR_UPDATES).toBool();
        qInfo().noquote() << ENV_CHECK_FOR_UPDATES + QStringLiteral(":") << (check ? "true" : "false");
        setCheckForUpdates(check);
    } else {
        qInfo().noquote() << ENV_CHECK_FOR_UPDATES + QStringLiteral(": not set");
    }

    {
        QMutexLocker locker(&m_mutex);
        m_lastPermMod = quint64(clamped);
    }
    updateEnvironment();
    if (persist)
        persistEnvironment();
    return true;
}

void EnvironmentMgr::applyOpenAccess(const QJsonObject &json, bool persist)
{
    const bool offered = json.value(ENV_ENABLE_HOXA).toBool();
    const bool forced = json.value(ENV_FORCE_HOXA).toBool();
    if (offered || forced) {
        qInfo() << "HOXA CONFIG CHANGE: HOXA Option is Available = " << (offered ? "true" : "false")
                << ", Force HOXA = " << (forced ? "true" : "false");
        if (forced) {
            setEnableHoxa(true);
            setForceHoxa(true);
        } else {
            setEnableHoxa(offered);
            setForceHoxa(false);
        }
        if (json.contains(ENV_CONFIG_HOXA))
            setConfigHoxa(json.value(ENV_CONFIG_HOXA).toString());
        if (json.contains(ENV_CONFIGTIME_HOXA)) {
            bool ok = false;
            const qint64 time = json.value(ENV_CONFIGTIME_HOXA).toString().toLongLong(&ok, 10);
            setConfigTimeHoxa(ok ? time : 0);
        }
        if (json.contains(ENV_CONFIG_HOXA_VENDOR))
            setConfigHoxaVendor(json.value(ENV_CONFIG_HOXA_VENDOR).toString());
        if (json.contains(ENV_HOXA_REGIONS)) {
            const QString regions = json.value(ENV_HOXA_REGIONS).toString();
            ZivraNetworkServers *servers = ZivraRuntime::m_initialized ? ZivraRuntime::networkServers() : nullptr;
            if (servers && servers->getEnvHoxaRegions() != regions) {
                servers->setEnvHoxaRegions(regions);
                qInfo() << "HOXA:: Region settings changed: " << regions;
            }
        }
        return;
    }
    if (!persist)
        return;
    setEnableHoxa(false);
    setForceHoxa(false);
    setConfigHoxa(QString());
    setConfigTimeHoxa(0);
    setConfigHoxaVendor(QString());
    if (!ZivraRuntime::m_initialized)
        return;
    if (ZivraNetworkServers *servers = ZivraRuntime::networkServers())
        servers->setForceHoxa(false);
    if (ZivraProxyMgr *proxy = ZivraRuntime::getHoxaProxyMgr())
        proxy->stopProxy(false);
    if (ZivraSettings *settings = ZivraSettings::settingsInstance.data())
        settings->setEnableProxy(false);
}

void EnvironmentMgr::applyShredder(const QJsonObject &json)
{
    if (!json.contains(ENV_SHREDDER)) {
        setShredderCanProcessManually(false);
        setShredderCanProcessInBackground(true);
        setShredderIntensity(10);
        return;
    }
    const QJsonObject shredder = json.value(ENV_SHREDDER).toObject();
    if (shredder.contains(ENV_SHREDDER_MANUAL))
        setShredderCanProcessManually(shredder.value(ENV_SHREDDER_MANUAL).toBool());
    if (shredder.contains(ENV_SHREDDER_BACKGROUND))
        setShredderCanProcessInBackground(shredder.value(ENV_SHREDDER_BACKGROUND).toBool());
    if (shredder.contains(ENV_SHREDDER_INTENSITY))
        setShredderIntensity(shredder.value(ENV_SHREDDER_INTENSITY).toInt());
}

void EnvironmentMgr::updateEnvironment()
{
    const QVariant lockout = forceDeviceLockout();
    const QVariant autoDownload = maxAutoDownloadSize();
    const QVariant upload = maxUploadSize();
    QMutexLocker locker(&m_mutex);
    QJsonObject &env = m_environmentJson;
    env.insert(ENV_PERMMOD, qint32(m_lastPermMod));
    env.insert(ENV_DEVICELOCKOUT, lockout.toInt());
    env.insert(ENV_MAXAUTODOWNLOAD, autoDownload.toInt());
    env.insert(ENV_MAXUPLOAD, upload.toLongLong());
    env.insert(ENV_AVAILTTL, QJsonArray::fromVariantList(m_availableEnvelopeTTL));
    env.insert(ENV_AVAILBOR, QJsonArray::fromVariantList(m_availableEnvelopeBOR));
    env.insert(ENV_CHANGEPASSWORD, m_canChangePassword);
    env.insert(ENV_RESETPASSWORD, m_canResetPassword);
    env.insert(ENV_REAUTHENTICATE, m_alwaysReauthenticate);
    env.insert(ENV_NAMERULES, m_userNameRules);
    env.insert(ENV_ADDCONTACT, m_canAddContact);
    env.insert(ENV_ONLYSHOWINNETWORK, m_onlyShowInNetwork);
    env.insert(ENV_CREATEROOM, m_canCreateRoom);
    env.insert(ENV_ROOMSENABLED, m_roomsEnabled);
    env.insert(ENV_VERIFICATIONMODE, int(m_verificationMode));
    env.insert(ENV_ENABLED2FA, m_enabled2FA);
    env.insert(ENV_ACTIVE2FA, m_active2FA);
    QJsonObject calling;
    calling.insert(ENV_CAN_START_1_1_CALL, m_canStart11Call);
    calling.insert(ENV_CAN_START_GROUP_CALL, m_canStartGroupCall);
    calling.insert(ENV_CAN_START_ROOM_CALL, m_canStartRoomCall);
    calling.insert(ENV_CAN_ADD_TO_CALL, m_canAddtoCall);
    calling.insert(ENV_CAN_START_SCREEN_SHARE, m_canStartScreenShare);
    calling.insert(ENV_CAN_VIDEO_CALL, m_canVideoCall);
    calling.insert(ENV_FORCE_TCP_CALL, m_forceTcpCall);
    env.insert(ENV_CALLING, calling);
}

void EnvironmentMgr::persistEnvironment()
{
    QByteArray text;
    ZivraCore::ZivraAccount *account = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        account = m_session ? m_session->getAccount() : nullptr;
        text = QJsonDocument(m_environmentJson).toJson(QJsonDocument::Compact);
    }
    // The account is written with this object's lock released.
    if (!account)
        return;
    account->envJson = text;
    account->setChanged(true);
    account->save();
}

QJsonObject EnvironmentMgr::environmentJson() const
{
    QMutexLocker locker(&m_mutex);
    return m_environmentJson;
}

quint64 EnvironmentMgr::lastPermMod() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastPermMod;
}
