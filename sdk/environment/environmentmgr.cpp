#include "environment/environmentmgr.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/extras/zivrareadreceiptmgr.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "net/zivraserverapi.h"
#include "net/zivraurls.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSslCipher>
#include <QSslConfiguration>

using ZivraCore::ZivraRuntime;

namespace {

bool isClient(ZivraRuntime::ZivraClientType type)
{
    return ZivraRuntime::m_clientType == type;
}

bool isProduction()
{
    return ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_PRODUCTION;
}

} // namespace

// Getter and plain setter of one property: the setter stores and signals only
// on a change, with the lock released before the signal.
#define ENV_PLAIN(Type, getter, setter, member, signal)                                                                \
    Type EnvironmentMgr::getter() const                                                                                \
    {                                                                                                                  \
        QMutexLocker locker(&m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void EnvironmentMgr::setter(Type value)                                                                            \
    {                                                                                                                  \
        if (assign(member, value))                                                                                     \
            emit signal();                                                                                             \
    }

#define ENV_PLAIN_REF(Type, getter, setter, member, signal)                                                            \
    Type EnvironmentMgr::getter() const                                                                                \
    {                                                                                                                  \
        QMutexLocker locker(&m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void EnvironmentMgr::setter(const Type &value)                                                                     \
    {                                                                                                                  \
        if (assign(member, value))                                                                                     \
            emit signal();                                                                                             \
    }

EnvironmentMgr::EnvironmentMgr(QObject *parent)
    : QObject(parent)
    , m_allowedFileFormats(DEFAULT_ALLOW_FILE_FORMAT)
    , m_mapTypes({ QStringLiteral("roadmap"), QStringLiteral("satellite"), QStringLiteral("terrain"),
                   QStringLiteral("hybrid") })
{
    clearEnvironment();
    if (isClient(ZivraRuntime::ZIVRA_CLIENT_MESSENGER))
        setPasswordHelp(QString());
    QMutexLocker locker(&m_mutex);
    m_checkForUpdates = !isClient(ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE);
}

EnvironmentMgr::~EnvironmentMgr()
{
    // Credentials of the map service: do not leave them in freed memory.
    for (QString *s : { &m_googleMapsApiKey, &m_sessionTokens.roadmap, &m_sessionTokens.satellite,
                        &m_sessionTokens.terrain, &m_sessionTokens.hybrid, &m_networkToken }) {
        if (!s->isEmpty())
            s->fill(QChar(0));
    }
}

void EnvironmentMgr::installTlsDefaults()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2);
    QList<QSslCipher> ciphers;
    for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers()) {
        if (cipher.name() == QLatin1String("ECDHE-RSA-AES256-GCM-SHA384")
            || cipher.name() == QLatin1String("ECDHE-ECDSA-AES256-GCM-SHA384"))
            ciphers.append(cipher);
    }
    config.setCiphers(ciphers);
    config.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(config);
}

void EnvironmentMgr::clearEnvironment()
{
    QMutexLocker apply(&m_applyMutex);

    setIsOnPrem(false);
    {
        QMutexLocker locker(&m_mutex);
        m_lastPermMod = 0;
        m_networkToken.clear();
        m_maxUploadSize = QVariant();
        m_maxAutoDownloadSize = QVariant();
    }
    clearNetworkConfiguration();
    ZivraURLs::setBaseURL(QString(), false);
    installTlsDefaults();
    ZivraCore::ZivraServerAPI::setServerRegKeys(QStringList());

    setGroupConvoSupported(true);
    setDeleteRecallMsgSupported(true);
    setBlockedUserSupported(true);
    setCanChangePassword(true);
    setCanCreateRoom(true);
    setCanAddContact(true);
    setAlwaysReauthenticate(false);
    setRequireEmailVerify(true);
    {
        QMutexLocker locker(&m_mutex);
        m_enabled2FA = false;
    }
    setRandomizeDomains(false);
    setQuickResponses(QStringList());

    setCanStart11Call(false);
    setCanStartGroupCall(false);
    setCanStartRoomCall(false);
    setCanAddToCall(false);
    setCanStartScreenShare(false);
    setCanVideoCall(false);
    setForceTcpCall(false);

    setCanLeaveNetwork(false);
    setCanResetPassword(!isClient(ZivraRuntime::ZIVRA_CLIENT_MESSENGER)
                        && !isClient(ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE));
    setUserNameRules(ZivraRuntime::m_userValidationRegEx);

    if (isClient(ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE)) {
        setEmailAsUserIdMode(false);
        setRoomsEnabled(true);
    } else if (isClient(ZivraRuntime::ZIVRA_CLIENT_MESSENGER)) {
        setEmailAsUserIdMode(false);
        setRoomsEnabled(true);
        setMaxUploadSize(QVariant(10485760));
    } else {
        setEmailAsUserIdMode(true);
        setRoomsEnabled(true);
    }

    {
        QMutexLocker locker(&m_mutex);
        m_allEnvelopeBOR = { 5, 60, 1800, 86400 };
        if (isClient(ZivraRuntime::ZIVRA_CLIENT_MESSENGER))
            m_allEnvelopeTTL = { 43200, 86400, 172800, 345600, 518400 };
        else
            m_allEnvelopeTTL = { 28800, 86400, 2592000, 15552000, 31536000 };
        m_availableEnvelopeBOR = m_allEnvelopeBOR;
        m_availableEnvelopeTTL = m_allEnvelopeTTL;
        m_maxMessageBOR = 0;
        m_maxMessageTTL = isClient(ZivraRuntime::ZIVRA_CLIENT_MESSENGER) ? 518400 : 2592000;
    }

    setAllowLinkPreview(false);
    setEnableRichProfileCard(0);
    setEnableBotButtonsInRooms(0);

    setVantroHandoffToken(QString());
    setVantroLauncherIntegEnabled(false);
    setEnableFileDownload(true);
    setMessageForwardingEnabled(false);
    setTdfEnabled(false);
    clearTdfSettings();
    clearPasswordRequirements();

    if (!isProduction()) {
        setEnableScreenCapture(true);
        setEnableNotificationSenderInfo(true);
    }

    setConsentPopupConfig(QJsonObject());

    QMutexLocker locker(&m_mutex);
    m_sessionExpiresAt = -1;
    m_firstWarningSent = false;
    m_secondWarningSent = false;
    m_expirySuppressed = true;
}

void EnvironmentMgr::setSession(ZivraCore::ZivraSession *session)
{
    QMutexLocker locker(&m_mutex);
    m_session = session;
    if (session && session->getAccount())
        m_consentPopupUpdatedAt = session->getAccount()->getConsentPopupTime();
}

ZivraCore::ZivraSession *EnvironmentMgr::session() const
{
    QMutexLocker locker(&m_mutex);
    return m_session.data();
}

void EnvironmentMgr::loadPersistedConsentConfig()
{
    QMutexLocker locker(&m_mutex);
    if (m_session && m_session->getAccount())
        m_consentPopupUpdatedAt = m_session->getAccount()->getConsentPopupTime();
}

void EnvironmentMgr::initConnections()
{
    if (ZivraCore::ZivraTypingIndicatorMgr *typing = ZivraRuntime::getTypingIndicatorMgr())
        connect(typing, &ZivraCore::ZivraTypingIndicatorMgr::sigConfigurationChanged, this,
                &EnvironmentMgr::signalTypingIndicatorAllowedRemotely, Qt::AutoConnection);
    ZivraMessageService *messages = ZivraRuntime::msgSvc();
    if (messages && mlsServiceEnabled())
        connect(this, &EnvironmentMgr::signalDataRetentionUpdate, messages,
                &ZivraMessageService::signalDataRetentionUpdate, Qt::AutoConnection);
}

// ---- Properties ----

bool EnvironmentMgr::isOnPrem() const
{
    QMutexLocker locker(&m_mutex);
    return m_isOnPrem;
}

void EnvironmentMgr::setIsOnPrem(bool onPrem)
{
    if (assign(m_isOnPrem, onPrem))
        emit signalHasConfigurationChanged();
}

ENV_PLAIN(bool, canStart11Call, setCanStart11Call, m_canStart11Call, signalCanStart11CallChanged)
ENV_PLAIN(bool, canStartGroupCall, setCanStartGroupCall, m_canStartGroupCall, signalCanStartGroupCallChanged)
ENV_PLAIN(bool, canStartRoomCall, setCanStartRoomCall, m_canStartRoomCall, signalCanStartRoomCallChanged)
ENV_PLAIN(bool, canAddtoCall, setCanAddToCall, m_canAddtoCall, signalCanAddToCallChanged)
ENV_PLAIN(bool, canStartScreenShare, setCanStartScreenShare, m_canStartScreenShare, signalCanStartScreenShareChanged)
ENV_PLAIN(bool, canVideoCall, setCanVideoCall, m_canVideoCall, signalCanVideoCallChanged)
ENV_PLAIN(bool, forceTcpCall, setForceTcpCall, m_forceTcpCall, signalForceTcpCallChanged)
ENV_PLAIN(bool, groupConvoSupported, setGroupConvoSupported, m_groupConvoSupported, signalGroupConvoSupportedChanged)
ENV_PLAIN(bool, deleteRecallMsgSupported, setDeleteRecallMsgSupported, m_deleteRecallMsgSupported,
          signalDeleteRecallMsgSupportedChanged)
ENV_PLAIN(bool, blockedUserSupported, setBlockedUserSupported, m_blockedUserSupported,
          signalBlockedUserSupportedChanged)

QVariant EnvironmentMgr::forceDeviceLockout() const
{
    QMutexLocker locker(&m_mutex);
    return m_forceDeviceLockout.isValid() ? m_forceDeviceLockout : QVariant(0);
}

void EnvironmentMgr::setForceDeviceLockout(const QVariant &value)
{
    bool changed = false;
    {
        QMutexLocker locker(&m_mutex);
        const QVariant effective = value.toInt() < 0 ? m_defaultDeviceLockout : value;
        if (!(m_forceDeviceLockout == effective) || m_forceDeviceLockout.isValid() != effective.isValid()) {
            m_forceDeviceLockout = effective;
            changed = true;
        }
    }
    if (changed)
        emit signalForceDeviceLockout();
}

QVariant EnvironmentMgr::defaultDeviceLockout() const
{
    QMutexLocker locker(&m_mutex);
    return m_defaultDeviceLockout;
}

void EnvironmentMgr::setDefaultDeviceLockout(const QVariant &value)
{
    QMutexLocker locker(&m_mutex);
    m_defaultDeviceLockout = value;
}

ENV_PLAIN_REF(QVariant, maxUploadSize, setMaxUploadSize, m_maxUploadSize, signalMaxUploadSizeChanged)
ENV_PLAIN_REF(QVariant, maxAutoDownloadSize, setMaxAutoDownloadSize, m_maxAutoDownloadSize,
              signalMaxAutoDownloadSizeChanged)

QVariantList EnvironmentMgr::allEnvelopeTTL() const
{
    QMutexLocker locker(&m_mutex);
    return m_allEnvelopeTTL;
}

QVariantList EnvironmentMgr::allEnvelopeBOR() const
{
    QMutexLocker locker(&m_mutex);
    return m_allEnvelopeBOR;
}

int EnvironmentMgr::maxMessageSize() const
{
    return 10000;
}

int EnvironmentMgr::maxRoomMembers() const
{
    return isClient(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL) && !isProduction() ? 1000 : 500;
}

int EnvironmentMgr::maxGroupMembers() const
{
    return maxRoomMembers();
}

bool EnvironmentMgr::requireTransitiveTrust() const
{
    return true;
}

bool EnvironmentMgr::deviceSyncAltSecEnabled() const
{
    return true;
}

QString EnvironmentMgr::inviteUsername() const
{
    QMutexLocker locker(&m_mutex);
    return m_inviteUsername;
}

void EnvironmentMgr::setInviteUsername(const QString &value)
{
    {
        QMutexLocker locker(&m_mutex);
        m_inviteUsername = value;
    }
    emit signalInviteUsernameChanged();
}

QString EnvironmentMgr::inviteCode() const
{
    QMutexLocker locker(&m_mutex);
    return m_inviteCode;
}

void EnvironmentMgr::setInviteCode(const QString &value)
{
    {
        QMutexLocker locker(&m_mutex);
        m_inviteCode = value;
    }
    emit signalInviteCodeChanged();
}

ENV_PLAIN(bool, requireEmailVerify, setRequireEmailVerify, m_requireEmailVerify, signalrequireEmailVerifyChanged)
ENV_PLAIN(EnvironmentMgr::VerificationMode, verificationMode, setVerificationMode, m_verificationMode,
          verificationModeChanged)
ENV_PLAIN(bool, canChangePassword, setCanChangePassword, m_canChangePassword, onCanChangePasswordChanged)
ENV_PLAIN(bool, canResetPassword, setCanResetPassword, m_canResetPassword, signalCanResetPasswordChanged)
ENV_PLAIN(bool, canCreateRoom, setCanCreateRoom, m_canCreateRoom, signalCanCreateRoomChanged)

bool EnvironmentMgr::roomsEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_roomsEnabled;
}

void EnvironmentMgr::setRoomsEnabled(bool value)
{
    if (!assign(m_roomsEnabled, value))
        return;
    emit onRoomsEnabledChanged();
    if (!value)
        setCanCreateRoom(false);
}

bool EnvironmentMgr::canAddContact() const
{
    QMutexLocker locker(&m_mutex);
    return m_canAddContact;
}

void EnvironmentMgr::setCanAddContact(bool value)
{
    bool changed = false;
    {
        QMutexLocker locker(&m_mutex);
        // Contacts are added by e-mail address only.
        const bool effective = value && m_emailAsUserIdMode;
        changed = m_canAddContact != effective;
        m_canAddContact = effective;
    }
    if (changed)
        emit onCanAddContactChanged();
}
ENV_PLAIN(bool, alwaysReauthenticate, setAlwaysReauthenticate, m_alwaysReauthenticate,
          signalAlwaysReauthenticateChanged)
ENV_PLAIN_REF(QString, userNameRules, setUserNameRules, m_userNameRules, signalUserNameRulesChanged)
bool EnvironmentMgr::onlyShowInNetwork() const
{
    QMutexLocker locker(&m_mutex);
    return m_onlyShowInNetwork;
}

void EnvironmentMgr::setOnlyShowInNetwork(bool value)
{
    bool changed = false;
    {
        QMutexLocker locker(&m_mutex);
        // Without e-mail user ids only the own network can be searched.
        const bool effective = value || !m_emailAsUserIdMode;
        changed = m_onlyShowInNetwork != effective;
        m_onlyShowInNetwork = effective;
    }
    if (changed)
        emit signalOnlyShowInNetworkChanged();
}
ENV_PLAIN(bool, canLeaveNetwork, setCanLeaveNetwork, m_canLeaveNetwork, onCanLeaveNetworkChanged)

bool EnvironmentMgr::emailAsUserIdMode() const
{
    QMutexLocker locker(&m_mutex);
    return m_emailAsUserIdMode;
}

void EnvironmentMgr::setEmailAsUserIdMode(const bool &value)
{
    bool changed = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_emailAsUserIdMode != value) {
            qInfo() << "SET EMAIL-AS-USERID = " << (value ? "true" : "false");
            m_emailAsUserIdMode = value;
            changed = true;
        }
    }
    if (changed)
        emit signalEmailAsUserIdModeChanged();
    if (!value) {
        setOnlyShowInNetwork(true);
        setCanAddContact(false);
    }
}

ENV_PLAIN_REF(QString, networkToken, setNetworkToken, m_networkToken, signalNetworkTokenChanged)
ENV_PLAIN(bool, enableCleanAttachments, setEnableCleanAttachments, m_enableCleanAttachments,
          onEnableCleanAttachmentsChanged)
ENV_PLAIN_REF(QString, vantroHandoffToken, setVantroHandoffToken, m_vantroHandoffToken, signalVantroHandoffTokenChanged)
ENV_PLAIN(bool, vantroLauncherIntegEnabled, setVantroLauncherIntegEnabled, m_vantroLauncherIntegEnabled,
          signalVantroLauncherIntegEnabledChanged)
ENV_PLAIN(bool, enableFileDownload, setEnableFileDownload, m_enableFileDownload, signalEnableFileDownloadChanged)
ENV_PLAIN_REF(QJsonObject, networkBannerConfig, setNetworkBannerConfig, m_networkBannerConfig,
              signalNetworkBannerConfigChanged)

bool EnvironmentMgr::enableScreenCapture() const
{
    if (isProduction())
        return true;
    QMutexLocker locker(&m_mutex);
    return m_enableScreenCapture;
}

void EnvironmentMgr::setEnableScreenCapture(bool value)
{
    if (isProduction())
        return;
    if (assign(m_enableScreenCapture, value))
        emit signalEnableScreenCaptureChanged();
}

bool EnvironmentMgr::enableNotificationSenderInfo() const
{
    if (isProduction())
        return true;
    QMutexLocker locker(&m_mutex);
    return m_enableNotificationSenderInfo;
}

void EnvironmentMgr::setEnableNotificationSenderInfo(bool value)
{
    if (isProduction())
        return;
    if (assign(m_enableNotificationSenderInfo, value))
        emit signalEnableNotificationSenderInfoChanged();
}

bool EnvironmentMgr::messageForwardingEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_messageForwardingEnabled && !m_tdfEnabled;
}

void EnvironmentMgr::setMessageForwardingEnabled(bool value)
{
    if (assign(m_messageForwardingEnabled, value))
        emit signalMessageForwardingEnabledChanged();
}

ENV_PLAIN(EnvironmentMgr::InviteUser, inviteUser, setInviteUser, m_inviteUser, signalInviteUserChanged)
ENV_PLAIN(bool, locationEnabled, setLocationEnabled, m_locationEnabled, onLocationEnabledChanged)
ENV_PLAIN(bool, locationAllowMaps, setLocationAllowMaps, m_locationAllowMaps, onLocationAllowMapsChanged)
ENV_PLAIN(bool, presenceAllowed, setPresenceAllowed, m_presenceAllowed, onPresenceAllowedChanged)

bool EnvironmentMgr::enableHoxa() const
{
    QMutexLocker locker(&m_mutex);
    return m_enableHoxa;
}

void EnvironmentMgr::setEnableHoxa(bool value)
{
    if (assign(m_enableHoxa, value))
        emit onEnableHoxaChanged(value);
}

ENV_PLAIN(bool, forceHoxa, setForceHoxa, m_forceHoxa, onForceHoxaChanged)
ENV_PLAIN_REF(QString, configHoxa, setConfigHoxa, m_configHoxa, onConfigHoxaChanged)
ENV_PLAIN_REF(QString, configHoxaVendor, setConfigHoxaVendor, m_configHoxaVendor, onConfigHoxaVendorChanged)
ENV_PLAIN(qint64, configTimeHoxa, setConfigTimeHoxa, m_configTimeHoxa, onConfigTimeHoxaChanged)

qint64 EnvironmentMgr::showHomographWarning() const
{
    QMutexLocker locker(&m_mutex);
    return m_showHomographWarning ? 1 : 0;
}

void EnvironmentMgr::setShowHomographWarning(qint64 value)
{
    if (assign(m_showHomographWarning, value != 0))
        emit onShowHomographWarningChanged();
}

bool EnvironmentMgr::randomizeDomains() const
{
    if (ZivraRuntime::m_clientType < ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE)
        return false;
    QMutexLocker locker(&m_mutex);
    return m_randomizeDomains;
}

void EnvironmentMgr::setRandomizeDomains(bool value)
{
    if (assign(m_randomizeDomains, value))
        emit onRandomizeDomainsChanged();
}

ENV_PLAIN_REF(QStringList, quickResponses, setQuickResponses, m_quickResponses, onQuickResponsesChanged)
ENV_PLAIN(bool, filesEnabled, setFilesEnabled, m_filesEnabled, onFilesEnabledChanged)

bool EnvironmentMgr::msgUploadV2Enabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_msgUploadV2Enabled;
}

void EnvironmentMgr::setMsgUploadV2Enabled(bool value)
{
    if (!assign(m_msgUploadV2Enabled, value))
        return;
    ZivraSendContext::m_totalRequests = 0;
    ZivraSendContext::m_totalElapsedTime = 0;
    emit onMsgUploadV2EnabledChanged();
}

ENV_PLAIN(bool, shredderCanProcessManually, setShredderCanProcessManually, m_shredderCanProcessManually,
          signalShredderCanProcessManuallyChanged)
ENV_PLAIN(bool, shredderCanProcessInBackground, setShredderCanProcessInBackground, m_shredderCanProcessInBackground,
          signalShredderCanProcessInBackgroundChanged)
ENV_PLAIN(int, shredderIntensity, setShredderIntensity, m_shredderIntensity, signalShredderIntensityChanged)
ENV_PLAIN(bool, allowLinkPreview, setAllowLinkPreview, m_allowLinkPreview, signalAllowLinkPreviewChanged)
ENV_PLAIN(bool, checkForUpdates, setCheckForUpdates, m_checkForUpdates, signalCheckForUpdatesChanged)

bool EnvironmentMgr::allowCombinedDashboard() const
{
    if (!isProduction())
        return true;
    QMutexLocker locker(&m_mutex);
    return m_allowCombinedDashboard;
}

void EnvironmentMgr::setAllowCombinedDashboard(bool value)
{
    if (assign(m_allowCombinedDashboard, value))
        emit signalAllowCombinedDashboardChanged();
}

bool EnvironmentMgr::enableRichProfileCard() const
{
    QMutexLocker locker(&m_mutex);
    return m_enableRichProfileCard;
}

void EnvironmentMgr::setEnableRichProfileCard(int value)
{
    if (assign(m_enableRichProfileCard, value == 1))
        emit onEnableRichProfileCardChanged();
}

bool EnvironmentMgr::enableBotButtonsInRooms() const
{
    QMutexLocker locker(&m_mutex);
    return m_enableBotButtonsInRooms;
}

void EnvironmentMgr::setEnableBotButtonsInRooms(int value)
{
    if (assign(m_enableBotButtonsInRooms, value == 1))
        emit onEnableBotButtonsInRoomsChanged();
}

ENV_PLAIN(bool, enableFileManagement, setEnableFileManagement, m_enableFileManagement,
          signalEnableFileManagementChanged)
ENV_PLAIN(bool, allowHybridView, setAllowHybridView, m_allowHybridView, onAllowHybridViewChanged)
ENV_PLAIN(bool, federatedCalling, setFederatedCalling, m_federatedCalling, signalFederatedCallingChanged)

bool EnvironmentMgr::rrInterfaceEnabled() const
{
    ZivraCore::ZivraReadReceiptMgr *receipts =
        ZivraRuntime::m_initialized ? ZivraRuntime::getReadReceiptMgr() : nullptr;
    return receipts && receipts->isEnabled();
}

bool EnvironmentMgr::typingIndicatorAllowedRemotely() const
{
    ZivraCore::ZivraTypingIndicatorMgr *typing =
        ZivraRuntime::m_initialized ? ZivraRuntime::getTypingIndicatorMgr() : nullptr;
    return typing && typing->typingIndicatorsSupported() && typing->typingIndicatorsInRoomsSupported();
}

// ---- Two-factor flags and verification flow ----

void EnvironmentMgr::setEnabled2FA(bool value, bool persist)
{
    QMutexLocker apply(&m_applyMutex);
    if (!assign(m_enabled2FA, value))
        return;
    if (persist && session()) {
        updateEnvironment();
        persistEnvironment();
    }
}

void EnvironmentMgr::setActive2FA(bool value, bool persist)
{
    QMutexLocker apply(&m_applyMutex);
    if (!assign(m_active2FA, value))
        return;
    if (persist && session()) {
        updateEnvironment();
        persistEnvironment();
    }
}

bool EnvironmentMgr::isEnabled2FA() const
{
    QMutexLocker locker(&m_mutex);
    return m_enabled2FA;
}

bool EnvironmentMgr::isActive2FA() const
{
    QMutexLocker locker(&m_mutex);
    return m_active2FA;
}

void EnvironmentMgr::setUserVerificationFlow(int flow)
{
    ZivraSettings *settings = ZivraSettings::settingsInstance.data();
    if (!settings)
        return;
    settings->setUserVerificationFlow(flow);
    emit signalUserVerificationFlowChanged();
}
