#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace ZivraCore {
class ZivraSession;
} // namespace ZivraCore
class ZivraGoogleMapsApiInfo;

// True when a map-session token is missing or has 600 seconds or less left.
bool tokenRefreshNeeded(const QString &token, qint32 expiry);

// Administrator policy and feature flags of the signed-in network.
//
// Written from the switchboard, task and database threads as well as the main
// thread: every member is guarded by m_mutex, compound operations (policy
// documents, reset, bot configuration) are serialised by m_applyMutex, and
// signals are emitted with m_mutex released.
class EnvironmentMgr : public QObject
{
    Q_OBJECT

    Q_PROPERTY(bool isOnPrem READ isOnPrem NOTIFY signalHasConfigurationChanged)
    Q_PROPERTY(bool canStart11Call READ canStart11Call WRITE setCanStart11Call NOTIFY signalCanStart11CallChanged)
    Q_PROPERTY(bool canStartGroupCall READ canStartGroupCall WRITE setCanStartGroupCall NOTIFY
                   signalCanStartGroupCallChanged)
    Q_PROPERTY(
        bool canStartRoomCall READ canStartRoomCall WRITE setCanStartRoomCall NOTIFY signalCanStartRoomCallChanged)
    Q_PROPERTY(bool canAddtoCall READ canAddtoCall WRITE setCanAddToCall NOTIFY signalCanAddToCallChanged)
    Q_PROPERTY(bool canStartScreenShare READ canStartScreenShare WRITE setCanStartScreenShare NOTIFY
                   signalCanStartScreenShareChanged)
    Q_PROPERTY(bool canVideoCall READ canVideoCall WRITE setCanVideoCall NOTIFY signalCanVideoCallChanged)
    Q_PROPERTY(bool forceTcpCall READ forceTcpCall WRITE setForceTcpCall NOTIFY signalForceTcpCallChanged)
    Q_PROPERTY(bool groupConvoSupported READ groupConvoSupported WRITE setGroupConvoSupported NOTIFY
                   signalGroupConvoSupportedChanged)
    Q_PROPERTY(bool deleteRecallMsgSupported READ deleteRecallMsgSupported WRITE setDeleteRecallMsgSupported NOTIFY
                   signalDeleteRecallMsgSupportedChanged)
    Q_PROPERTY(bool blockedUserSupported READ blockedUserSupported WRITE setBlockedUserSupported NOTIFY
                   signalBlockedUserSupportedChanged)
    Q_PROPERTY(QVariant forceDeviceLockout READ forceDeviceLockout WRITE setForceDeviceLockout NOTIFY
                   signalForceDeviceLockout)
    Q_PROPERTY(int remainingSessionSeconds READ remainingSessionSeconds NOTIFY signalRemainingSessionSecondsChanged)
    Q_PROPERTY(
        qint64 sessionExpiresAt READ sessionExpiresAt WRITE setSessionExpiresAt NOTIFY signalSessionExpiresAtChanged)
    Q_PROPERTY(int sessionFirstWarningSeconds READ sessionFirstWarningSeconds CONSTANT)
    Q_PROPERTY(int sessionSecondWarningSeconds READ sessionSecondWarningSeconds CONSTANT)
    Q_PROPERTY(QVariant maxUploadSize READ maxUploadSize WRITE setMaxUploadSize NOTIFY signalMaxUploadSizeChanged)
    Q_PROPERTY(QVariant maxAutoDownloadSize READ maxAutoDownloadSize WRITE setMaxAutoDownloadSize NOTIFY
                   signalMaxAutoDownloadSizeChanged)
    Q_PROPERTY(QVariantList availableEnvelopeTTL READ availableEnvelopeTTL WRITE setAvailableEnvelopeTTL NOTIFY
                   onAvailableEnvelopeTTLChanged)
    Q_PROPERTY(QVariantList availableEnvelopeBOR READ availableEnvelopeBOR WRITE setAvailableEnvelopeBOR NOTIFY
                   onAvailableEnvelopeBORChanged)
    Q_PROPERTY(int maxMessageTTL READ maxMessageTTL WRITE setMaxMessageTTL NOTIFY onMaxMessageTTLChanged)
    Q_PROPERTY(int maxMessageBOR READ maxMessageBOR WRITE setMaxMessageBOR NOTIFY onMaxMessageBORChanged)
    Q_PROPERTY(int maxMessageSize READ maxMessageSize CONSTANT)
    Q_PROPERTY(int maxRoomMembers READ maxRoomMembers CONSTANT)
    Q_PROPERTY(int maxGroupMembers READ maxGroupMembers CONSTANT)
    Q_PROPERTY(
        bool isComplianceConfigValid READ isComplianceConfigValid NOTIFY signalComplianceConfigValidChanged)
    Q_PROPERTY(
        QString inviteUsername READ inviteUsername WRITE setInviteUsername NOTIFY signalInviteUsernameChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY signalInviteCodeChanged)
    Q_PROPERTY(bool requireEmailVerify READ requireEmailVerify WRITE setRequireEmailVerify NOTIFY
                   signalrequireEmailVerifyChanged)
    Q_PROPERTY(VerificationMode verificationMode READ verificationMode WRITE setVerificationMode NOTIFY
                   verificationModeChanged)
    Q_PROPERTY(
        bool canChangePassword READ canChangePassword WRITE setCanChangePassword NOTIFY onCanChangePasswordChanged)
    Q_PROPERTY(bool canResetPassword READ canResetPassword WRITE setCanResetPassword NOTIFY
                   signalCanResetPasswordChanged)
    Q_PROPERTY(bool canCreateRoom READ canCreateRoom WRITE setCanCreateRoom NOTIFY signalCanCreateRoomChanged)
    Q_PROPERTY(bool roomsEnabled READ roomsEnabled WRITE setRoomsEnabled NOTIFY onRoomsEnabledChanged)
    Q_PROPERTY(bool canAddContact READ canAddContact WRITE setCanAddContact NOTIFY onCanAddContactChanged)
    Q_PROPERTY(bool alwaysReauthenticate READ alwaysReauthenticate WRITE setAlwaysReauthenticate NOTIFY
                   signalAlwaysReauthenticateChanged)
    Q_PROPERTY(bool requireTransitiveTrust READ requireTransitiveTrust CONSTANT)
    Q_PROPERTY(QString userNameRules READ userNameRules WRITE setUserNameRules NOTIFY signalUserNameRulesChanged)
    Q_PROPERTY(bool onlyShowInNetwork READ onlyShowInNetwork WRITE setOnlyShowInNetwork NOTIFY
                   signalOnlyShowInNetworkChanged)
    Q_PROPERTY(bool canLeaveNetwork READ canLeaveNetwork WRITE setCanLeaveNetwork NOTIFY onCanLeaveNetworkChanged)
    Q_PROPERTY(bool emailAsUserIdMode READ emailAsUserIdMode WRITE setEmailAsUserIdMode NOTIFY
                   signalEmailAsUserIdModeChanged)
    Q_PROPERTY(QString networkToken READ networkToken WRITE setNetworkToken NOTIFY signalNetworkTokenChanged)
    Q_PROPERTY(bool enableCleanAttachments READ enableCleanAttachments WRITE setEnableCleanAttachments NOTIFY
                   onEnableCleanAttachmentsChanged)
    Q_PROPERTY(QString vantroHandoffToken READ vantroHandoffToken WRITE setVantroHandoffToken NOTIFY
                   signalVantroHandoffTokenChanged)
    Q_PROPERTY(bool vantroLauncherIntegEnabled READ vantroLauncherIntegEnabled WRITE setVantroLauncherIntegEnabled
                   NOTIFY signalVantroLauncherIntegEnabledChanged)
    Q_PROPERTY(bool enableFileDownload READ enableFileDownload WRITE setEnableFileDownload NOTIFY
                   signalEnableFileDownloadChanged)
    Q_PROPERTY(QJsonObject networkBannerConfig READ networkBannerConfig WRITE setNetworkBannerConfig NOTIFY
                   signalNetworkBannerConfigChanged)
    Q_PROPERTY(bool enableScreenCapture READ enableScreenCapture WRITE setEnableScreenCapture NOTIFY
                   signalEnableScreenCaptureChanged)
    Q_PROPERTY(bool enableNotificationSenderInfo READ enableNotificationSenderInfo WRITE
                   setEnableNotificationSenderInfo NOTIFY signalEnableNotificationSenderInfoChanged)
    Q_PROPERTY(bool messageForwardingEnabled READ messageForwardingEnabled WRITE setMessageForwardingEnabled NOTIFY
                   signalMessageForwardingEnabledChanged)
    Q_PROPERTY(qint64 consentPopupUpdatedAt READ consentPopupUpdatedAt WRITE setConsentPopupUpdatedAt NOTIFY
                   signalConsentPopupUpdatedAtChanged)
    Q_PROPERTY(QJsonObject consentPopupConfig READ consentPopupConfig WRITE setConsentPopupConfig NOTIFY
                   signalConsentPopupConfigChanged)
    Q_PROPERTY(bool consentPopupAcknowledged READ consentPopupAcknowledged WRITE setConsentPopupAcknowledged NOTIFY
                   signalConsentPopupAcknowledgedChanged)
    Q_PROPERTY(bool tdfEnabled READ tdfEnabled WRITE setTdfEnabled NOTIFY signalTdfEnabledChanged)
    Q_PROPERTY(bool enforceTdfFiles READ enforceTdfFiles WRITE setEnforceTdfFiles NOTIFY signalEnforceTdfFilesChanged)
    Q_PROPERTY(InviteUser inviteUser READ inviteUser WRITE setInviteUser NOTIFY signalInviteUserChanged)
    Q_PROPERTY(bool locationEnabled READ locationEnabled WRITE setLocationEnabled NOTIFY onLocationEnabledChanged)
    Q_PROPERTY(
        bool locationAllowMaps READ locationAllowMaps WRITE setLocationAllowMaps NOTIFY onLocationAllowMapsChanged)
    Q_PROPERTY(bool presenceAllowed READ presenceAllowed WRITE setPresenceAllowed NOTIFY onPresenceAllowedChanged)
    Q_PROPERTY(bool enableHoxa READ enableHoxa WRITE setEnableHoxa NOTIFY onEnableHoxaChanged)
    Q_PROPERTY(bool forceHoxa READ forceHoxa WRITE setForceHoxa NOTIFY onForceHoxaChanged)
    Q_PROPERTY(QString configHoxa READ configHoxa WRITE setConfigHoxa NOTIFY onConfigHoxaChanged)
    Q_PROPERTY(
        QString configHoxaVendor READ configHoxaVendor WRITE setConfigHoxaVendor NOTIFY onConfigHoxaVendorChanged)
    Q_PROPERTY(qint64 configTimeHoxa READ configTimeHoxa WRITE setConfigTimeHoxa NOTIFY onConfigTimeHoxaChanged)
    Q_PROPERTY(qint64 showHomographWarning READ showHomographWarning WRITE setShowHomographWarning NOTIFY
                   onShowHomographWarningChanged)
    Q_PROPERTY(QString passwordRegex READ passwordRegex WRITE setPasswordRegex NOTIFY onPasswordRegex)
    Q_PROPERTY(int passwordMinLen READ passwordMinLen WRITE setPasswordMinLen NOTIFY onPasswordMinLen)
    Q_PROPERTY(int passwordUppercase READ passwordUppercase WRITE setPasswordUppercase NOTIFY onPasswordUppercase)
    Q_PROPERTY(int passwordLowercase READ passwordLowercase WRITE setPasswordLowercase NOTIFY onPasswordLowercase)
    Q_PROPERTY(int passwordNumbers READ passwordNumbers WRITE setPasswordNumbers NOTIFY onPasswordNumbers)
    Q_PROPERTY(int passwordSymbols READ passwordSymbols WRITE setPasswordSymbols NOTIFY onPasswordSymbols)
    Q_PROPERTY(QString passwordHelp READ passwordHelp WRITE setPasswordHelp NOTIFY onPasswordHelp)
    Q_PROPERTY(bool randomizeDomains READ randomizeDomains WRITE setRandomizeDomains NOTIFY onRandomizeDomainsChanged)
    Q_PROPERTY(QStringList quickResponses READ quickResponses WRITE setQuickResponses NOTIFY onQuickResponsesChanged)
    Q_PROPERTY(bool filesEnabled READ filesEnabled WRITE setFilesEnabled NOTIFY onFilesEnabledChanged)
    Q_PROPERTY(bool msgUploadV2Enabled READ msgUploadV2Enabled WRITE setMsgUploadV2Enabled NOTIFY
                   onMsgUploadV2EnabledChanged)
    Q_PROPERTY(bool shredderCanProcessManually READ shredderCanProcessManually WRITE setShredderCanProcessManually
                   NOTIFY signalShredderCanProcessManuallyChanged)
    Q_PROPERTY(bool shredderCanProcessInBackground READ shredderCanProcessInBackground WRITE
                   setShredderCanProcessInBackground NOTIFY signalShredderCanProcessInBackgroundChanged)
    Q_PROPERTY(
        int shredderIntensity READ shredderIntensity WRITE setShredderIntensity NOTIFY signalShredderIntensityChanged)
    Q_PROPERTY(
        bool allowLinkPreview READ allowLinkPreview WRITE setAllowLinkPreview NOTIFY signalAllowLinkPreviewChanged)
    Q_PROPERTY(
        bool checkForUpdates READ checkForUpdates WRITE setCheckForUpdates NOTIFY signalCheckForUpdatesChanged)
    Q_PROPERTY(bool allowCombinedDashboard READ allowCombinedDashboard WRITE setAllowCombinedDashboard NOTIFY
                   signalAllowCombinedDashboardChanged)
    Q_PROPERTY(bool enableRichProfileCard READ enableRichProfileCard WRITE setEnableRichProfileCard NOTIFY
                   onEnableRichProfileCardChanged)
    Q_PROPERTY(bool enableBotButtonsInRooms READ enableBotButtonsInRooms WRITE setEnableBotButtonsInRooms NOTIFY
                   onEnableBotButtonsInRoomsChanged)
    Q_PROPERTY(bool enableFileManagement READ enableFileManagement WRITE setEnableFileManagement NOTIFY
                   signalEnableFileManagementChanged)
    Q_PROPERTY(bool allowHybridView READ allowHybridView WRITE setAllowHybridView NOTIFY onAllowHybridViewChanged)
    Q_PROPERTY(bool deviceSyncAltSecEnabled READ deviceSyncAltSecEnabled CONSTANT)
    Q_PROPERTY(bool rrInterfaceEnabled READ rrInterfaceEnabled NOTIFY onRrInterfaceEnabledChanged)
    Q_PROPERTY(bool typingIndicatorAllowedRemotely READ typingIndicatorAllowedRemotely NOTIFY
                   signalTypingIndicatorAllowedRemotely)
    Q_PROPERTY(bool mlsServiceEnabled READ mlsServiceEnabled NOTIFY signalMlsServiceEnabledChanged)
    Q_PROPERTY(bool mlsProtocolEnabled READ mlsProtocolEnabled NOTIFY signalMlsProtocolEnabledChanged)
    Q_PROPERTY(
        bool federatedCalling READ federatedCalling WRITE setFederatedCalling NOTIFY signalFederatedCallingChanged)

public:
    enum VerificationMode {
        VerificationRequired = 0,
        VerificationOptional = 1,
        VerificationNone = 2,
    };
    Q_ENUM(VerificationMode)

    enum URLDeniedReason {
        URLAllowed = 0,
        URLDenied = 1,
    };
    Q_ENUM(URLDeniedReason)

    enum InviteUser {
        NoInvitesAllowed = 0,
        InvitesToMeAllowed = 1,
        InvitesToProAllowed = 2,
    };
    Q_ENUM(InviteUser)

    enum MlsServiceStatus {
        MlsServiceOn = 0,
        MlsServiceOffSoftReset = 1,
        MlsServiceOffHardReset = 2,
    };

    // Who noticed that the session expired; only logged.
    enum SessionExpiredLocation {
        ExpiredOnTimeoutCheck = 0,
        ExpiredOnApiCode = 1,
        ExpiredOnHttpStatus = 2,
        ExpiredOnFileProxy = 3,
    };

    // One token and its expiry (seconds since the epoch) per map type.
    struct SessionTokens
    {
        QString roadmap;
        QString satellite;
        QString terrain;
        QString hybrid;
        qint32 roadmapExpiry = 0;
        qint32 satelliteExpiry = 0;
        qint32 terrainExpiry = 0;
        qint32 hybridExpiry = 0;
    };

    // Upper-case extensions that isFileFormatAllowed accepts.
    static const QSet<QString> DEFAULT_ALLOW_FILE_FORMAT;

    // Keys of the policy document.
    static const QString ENV_PERMMOD;
    static const QString ENV_CALLING;
    static const QString ENV_CAN_START_1_1_CALL;
    static const QString ENV_CAN_START_GROUP_CALL;
    static const QString ENV_CAN_START_ROOM_CALL;
    static const QString ENV_CAN_ADD_TO_CALL;
    static const QString ENV_CAN_START_SCREEN_SHARE;
    static const QString ENV_CAN_VIDEO_CALL;
    static const QString ENV_FORCE_TCP_CALL;
    static const QString ENV_DEVICELOCKOUT;
    static const QString ENV_MAXTTL;
    static const QString ENV_MAXBOR;
    static const QString ENV_AVAILTTL;
    static const QString ENV_AVAILBOR;
    static const QString ENV_CHANGEPASSWORD;
    static const QString ENV_REAUTHENTICATE;
    static const QString ENV_ADDCONTACT;
    static const QString ENV_CREATEROOM;
    static const QString ENV_ROOMSENABLED;
    static const QString ENV_MAXAUTODOWNLOAD;
    static const QString ENV_MAXUPLOAD;
    static const QString ENV_RESETPASSWORD;
    static const QString ENV_NAMERULES;
    static const QString ENV_ONLYSHOWINNETWORK;
    static const QString ENV_VERIFICATIONMODE;
    static const QString ENV_INVITEUSER;
    static const QString ENV_LOCATION_ENABLED;
    static const QString ENV_LOCATION_ALLOW_MAPS;
    static const QString ENV_PRESENCE_ALLOWED;
    static const QString ENV_ENABLED2FA;
    static const QString ENV_ACTIVE2FA;
    static const QString ENV_SHOW_HOMOGRAPHWARNING;
    static const QString ENV_RANDOMIZE_DOMAINS;
    static const QString ENV_QUICK_RESPONSES;
    static const QString ENV_FILES_ENABLED;
    static const QString ENV_LINK_PREVIEW_ENABLED;
    static const QString ENV_ALLOW_COMBINED_DASHBOARD;
    static const QString ENV_ALLOW_HYBRID_VIEW;
    static const QString ENV_ENABLE_RICH_PROFILE_CARD;
    static const QString ENV_ENABLE_BOT_BUTTONS_IN_ROOMS;
    static const QString ENV_ENABLE_FILE_MANAGEMENT;
    static const QString ENV_VANTRO_LAUNCHER_INTEG_ENABLED;
    static const QString ENV_ENABLE_FILE_DOWNLOAD;
    static const QString ENV_NETWORK_BANNER;
    static const QString ENV_ENABLE_SCREEN_CAPTURE;
    static const QString ENV_ENABLE_NOTIFICATION_SENDER_INFO;
    static const QString ENV_ENABLE_TRUSTED_DATA_FORMAT;
    static const QString ENV_TRUSTED_DATA_FORMAT;
    static const QString ENV_MESSAGE_FORWARDING_ENABLED;
    static const QString ENV_READ_RECEIPT_CONFIG;
    static const QString ENV_TRANSLATION_STATUS;
    static const QString ENV_MLS_PROTOCOL_ENABLED;
    static const QString ENV_CLIENT_METRICS;
    static const QString ENV_CLIENT_METRICS_CONFIG;
    static const QString ENV_PASSWORD_REQUIREMENTS;
    static const QString ENV_ENABLE_HOXA;
    static const QString ENV_FORCE_HOXA;
    static const QString ENV_CONFIG_HOXA;
    static const QString ENV_CONFIGTIME_HOXA;
    static const QString ENV_CONFIG_HOXA_VENDOR;
    static const QString ENV_HOXA_REGIONS;
    static const QString ENV_SHREDDER;
    static const QString ENV_SHREDDER_MANUAL;
    static const QString ENV_SHREDDER_BACKGROUND;
    static const QString ENV_SHREDDER_INTENSITY;
    static const QString ENV_CHECK_FOR_UPDATES;

    explicit EnvironmentMgr(QObject *parent = nullptr);
    ~EnvironmentMgr() override;

    // ---- Binding and reset ----
    void setSession(ZivraCore::ZivraSession *session);
    ZivraCore::ZivraSession *session() const;
    void loadPersistedConsentConfig();
    void initConnections();
    void clearEnvironment();

    // ---- Policy documents ----
    bool loadJson(const QString &json, bool persist);
    bool loadJson(const QJsonObject &json, bool persist);
    void updateEnvironment();
    QJsonObject environmentJson() const;
    quint64 lastPermMod() const;

    // ---- Properties ----
    bool isOnPrem() const;
    // Written by the enterprise configuration.
    void setIsOnPrem(bool onPrem);

    bool canStart11Call() const;
    void setCanStart11Call(bool value);
    bool canStartGroupCall() const;
    void setCanStartGroupCall(bool value);
    bool canStartRoomCall() const;
    void setCanStartRoomCall(bool value);
    bool canAddtoCall() const;
    void setCanAddToCall(bool value);
    bool canStartScreenShare() const;
    void setCanStartScreenShare(bool value);
    bool canVideoCall() const;
    void setCanVideoCall(bool value);
    bool forceTcpCall() const;
    void setForceTcpCall(bool value);

    bool groupConvoSupported() const;
    void setGroupConvoSupported(bool value);
    bool deleteRecallMsgSupported() const;
    void setDeleteRecallMsgSupported(bool value);
    bool blockedUserSupported() const;
    void setBlockedUserSupported(bool value);

    QVariant forceDeviceLockout() const;
    void setForceDeviceLockout(const QVariant &value);
    QVariant defaultDeviceLockout() const;
    // The fallback for negative lockout values; set by the enterprise configuration.
    void setDefaultDeviceLockout(const QVariant &value);

    QVariant maxUploadSize() const;
    void setMaxUploadSize(const QVariant &value);
    QVariant maxAutoDownloadSize() const;
    void setMaxAutoDownloadSize(const QVariant &value);

    QVariantList allEnvelopeTTL() const;
    QVariantList allEnvelopeBOR() const;
    QVariantList availableEnvelopeTTL() const;
    void setAvailableEnvelopeTTL(const QVariantList &value);
    QVariantList availableEnvelopeBOR() const;
    void setAvailableEnvelopeBOR(const QVariantList &value);
    int maxMessageTTL() const;
    void setMaxMessageTTL(int value);
    int maxMessageBOR() const;
    void setMaxMessageBOR(int value);

    int maxMessageSize() const;
    int maxRoomMembers() const;
    int maxGroupMembers() const;
    bool requireTransitiveTrust() const;
    bool deviceSyncAltSecEnabled() const;
    int statusRefreshInterval() const { return m_statusRefreshInterval; }

    QString inviteUsername() const;
    void setInviteUsername(const QString &value);
    QString inviteCode() const;
    void setInviteCode(const QString &value);
    bool requireEmailVerify() const;
    void setRequireEmailVerify(bool value);
    VerificationMode verificationMode() const;
    void setVerificationMode(VerificationMode value);

    bool canChangePassword() const;
    void setCanChangePassword(bool value);
    bool canResetPassword() const;
    void setCanResetPassword(bool value);
    bool canCreateRoom() const;
    void setCanCreateRoom(bool value);
    bool roomsEnabled() const;
    void setRoomsEnabled(bool value);
    bool canAddContact() const;
    void setCanAddContact(bool value);
    bool alwaysReauthenticate() const;
    void setAlwaysReauthenticate(bool value);
    QString userNameRules() const;
    void setUserNameRules(const QString &value);
    bool onlyShowInNetwork() const;
    void setOnlyShowInNetwork(bool value);
    bool canLeaveNetwork() const;
    void setCanLeaveNetwork(bool value);
    bool emailAsUserIdMode() const;
    void setEmailAsUserIdMode(const bool &value);
    QString networkToken() const;
    void setNetworkToken(const QString &value);

    bool enableCleanAttachments() const;
    void setEnableCleanAttachments(bool value);
    QString vantroHandoffToken() const;
    void setVantroHandoffToken(const QString &value);
    bool vantroLauncherIntegEnabled() const;
    void setVantroLauncherIntegEnabled(bool value);
    bool enableFileDownload() const;
    void setEnableFileDownload(bool value);
    QJsonObject networkBannerConfig() const;
    void setNetworkBannerConfig(const QJsonObject &value);
    bool enableScreenCapture() const;
    void setEnableScreenCapture(bool value);
    bool enableNotificationSenderInfo() const;
    void setEnableNotificationSenderInfo(bool value);
    bool messageForwardingEnabled() const;
    void setMessageForwardingEnabled(bool value);

    InviteUser inviteUser() const;
    void setInviteUser(InviteUser value);
    bool locationEnabled() const;
    void setLocationEnabled(bool value);
    bool locationAllowMaps() const;
    void setLocationAllowMaps(bool value);
    bool presenceAllowed() const;
    void setPresenceAllowed(bool value);
    bool enableHoxa() const;
    void setEnableHoxa(bool value);
    bool forceHoxa() const;
    void setForceHoxa(bool value);
    QString configHoxa() const;
    void setConfigHoxa(const QString &value);
    QString configHoxaVendor() const;
    void setConfigHoxaVendor(const QString &value);
    qint64 configTimeHoxa() const;
    void setConfigTimeHoxa(qint64 value);
    qint64 showHomographWarning() const;
    void setShowHomographWarning(qint64 value);

    bool randomizeDomains() const;
    void setRandomizeDomains(bool value);
    QStringList quickResponses() const;
    void setQuickResponses(const QStringList &value);
    bool filesEnabled() const;
    void setFilesEnabled(bool value);
    bool msgUploadV2Enabled() const;
    void setMsgUploadV2Enabled(bool value);
    bool shredderCanProcessManually() const;
    void setShredderCanProcessManually(bool value);
    bool shredderCanProcessInBackground() const;
    void setShredderCanProcessInBackground(bool value);
    int shredderIntensity() const;
    void setShredderIntensity(int value);
    bool allowLinkPreview() const;
    void setAllowLinkPreview(bool value);
    bool checkForUpdates() const;
    void setCheckForUpdates(bool value);
    bool allowCombinedDashboard() const;
    void setAllowCombinedDashboard(bool value);
    bool enableRichProfileCard() const;
    void setEnableRichProfileCard(int value);
    bool enableBotButtonsInRooms() const;
    void setEnableBotButtonsInRooms(int value);
    bool enableFileManagement() const;
    void setEnableFileManagement(bool value);
    bool allowHybridView() const;
    void setAllowHybridView(bool value);
    bool rrInterfaceEnabled() const;
    bool typingIndicatorAllowedRemotely() const;
    bool federatedCalling() const;
    void setFederatedCalling(bool value);

    // ---- Two-factor flags and verification flow ----
    void setEnabled2FA(bool value, bool persist);
    void setActive2FA(bool value, bool persist);
    bool isEnabled2FA() const;
    bool isActive2FA() const;
    void setUserVerificationFlow(int flow);

    // ---- Expiry and burn-on-read rules ----
    bool isTTLValid(qint64 ttl) const;
    bool isBORValid(qint64 bor) const;
    qint64 calculateNewTTl(qint64 ttl) const;
    qint64 calculateNewBOR(qint64 bor) const;
    Q_INVOKABLE QString getRemainingStringFromTTL(int ttl) const;
    Q_INVOKABLE QString getShortStringFromTTL(int ttl) const;

    // ---- URL and file checks ----
    Q_INVOKABLE EnvironmentMgr::URLDeniedReason isURLDenied(const QString &url) const;
    Q_INVOKABLE bool isFileFormatAllowed(const QString &fileType) const;

    // ---- Password rules ----
    void setPasswordComplexity(const QJsonObject &obj);
    void clearPasswordRequirements();
    QString passwordHelp() const;
    // The argument is ignored: the text is built from the requirements.
    void setPasswordHelp(const QString &unused);
    QString passwordRegex() const;
    void setPasswordRegex(const QString &value);
    int passwordMinLen() const;
    void setPasswordMinLen(int value);
    int passwordUppercase() const;
    void setPasswordUppercase(int value);
    int passwordLowercase() const;
    void setPasswordLowercase(int value);
    int passwordNumbers() const;
    void setPasswordNumbers(int value);
    int passwordSymbols() const;
    void setPasswordSymbols(int value);

    // ---- Trusted data format ----
    bool tdfEnabled() const;
    void setTdfEnabled(bool value);
    bool enforceTdfFiles() const;
    void setEnforceTdfFiles(bool value);
    QJsonObject tdfSettings() const;
    void setTdfSettings(const QJsonObject &obj);
    void clearTdfSettings();
    QString tdfProvider() const;
    void setTdfProvider(const QString &value);
    QString tdfProviderEndpoint() const;
    void setTdfProviderEndpoint(const QString &value);

    // ---- Read receipts ----
    QJsonObject readReceiptConfig() const;
    void setReadReceiptConfig(const QJsonObject &obj);
    QString getPrevReadReceiptConfig();
    void setPrevReadReceiptConfig(const QString &config, bool persist);

    // ---- MLS ----
    MlsServiceStatus mlsServiceStatus() const;
    void setMlsServiceEnabled(int status);
    void setMlsServiceEnabled(ZivraCore::ZivraSession *session, int status);
    bool mlsServiceEnabled() const;
    void setMlsProtocolEnabled(bool value);
    void setMlsIdentityOnly(bool value);
    bool mlsProtocolEnabled() const;

    // ---- Metrics and translation ----
    void setClientMetricsConfig(bool available, const QJsonObject &config);
    bool isMetricsAvailable() const;
    void setIsTranslationAvailable(bool value);
    bool isTranslationAvailable() const;

    // ---- Data-retention bot ----
    bool setComplianceBot(const QString &name, const QString &uname, const QString &key, bool enabled, bool persist,
                          const QString &networkId);
    bool setLegacyComplianceBot();
    void loadComplianceFromZivraAccount();
    void clearCompliance();
    void callAttestation();
    bool isComplianceConfigValid() const;
    Q_INVOKABLE QString complianceBotKey() const;
    QString complianceBotName() const;
    QString complianceBotUname() const;
    bool complianceBotEnabled() const;

    // ---- Session expiry ----
    qint64 sessionExpiresAt() const;
    void setSessionExpiresAt(qint64 expiresAt);
    int remainingSessionSeconds() const;
    int sessionFirstWarningSeconds() const;
    int sessionSecondWarningSeconds() const;
    void suppressExpiry(bool suppress);
    bool expirySuppressed() const;
    void checkSessionTimeout();
    void triggerSessionExpired(SessionExpiredLocation location);

    // ---- Consent pop-up ----
    qint64 consentPopupUpdatedAt() const;
    void setConsentPopupUpdatedAt(qint64 updatedAt);
    QJsonObject consentPopupConfig() const;
    void setConsentPopupConfig(const QJsonObject &config);
    bool consentPopupAcknowledged() const;
    void setConsentPopupAcknowledged(bool acknowledged);
    Q_INVOKABLE void clearConsentPopupConfig();

    // ---- Map-service session tokens ----
    QString googleMapsApiKey() const;
    void setGoogleMapsApiKey(const QString &key);
    QString roadmapSessionToken() const;
    QString satelliteSessionToken() const;
    QString terrainSessionToken() const;
    QString hybridSessionToken() const;
    SessionTokens sessionTokens() const;
    QStringList mapTypes() const;
    void refreshGoogleMapsSessionTokens();

    // Enterprise configuration and pinning
    // (members guarded by m_mutex like the rest of the object; the
    // elaborated "class" names stand in for forward declarations)

    // Pins the PEM texts (bare Base64 is wrapped, escaped line breaks are
    // restored); nothing while pinning is off in the settings or the list is
    // empty. Unreadable texts stay in the set and match no peer.
    void loadSSLCerts(const QStringList &certTexts, const QString &label = QString());
    // Replaces the pinned set and makes the services rebuild their network.
    void pin(const QList<QSslCertificate> &certs);
    QList<QSslCertificate> pinnedCertificates() const;
    bool hasPinned() const;
    // Whether a peer chain carries a pinned public key; passes while
    // pinning does not apply.
    bool isPinned(const QList<QSslCertificate> &chain, bool bypass) const;
    void pinRequest(const QString &label, QNetworkRequest &request, bool bypass) const;
    void pinSocket(const QString &label, class QWebSocket *socket, bool bypass) const;
    void pinReply(const QString &label, class QNetworkReply *reply, bool bypass) const;
    static QByteArray normaliseCertText(const QString &text);
    // Empties the network configuration (pins, their texts, host, keys) for clearEnvironment.
    void clearNetworkConfiguration();

    // Applies an enterprise configuration document. The whole document is
    // checked first; a refused one changes nothing but bootstrapError.
    bool loadBootStrapJson(const class QJsonDocument &doc);
    // Empty when the document may be applied, else what is wrong with it.
    static QString validateBootStrapJson(const class QJsonDocument &doc);
    // The document as it may be logged: tokens, invitations and proxy
    // configurations replaced by "<redacted>".
    static QByteArray redactedBootStrapJson(const class QJsonDocument &doc);
    void storeNetworkConfig(class QSettings &file);
    bool loadNetworkConfig(class QSettings &file);
    bool refreshNetworkConfig(class QSettings &file);
    static void loadDefaultBaseURL(class QSettings &file, const QString &stored);
    static void loadBaseURL(class QSettings &file, const QString &stored);
    bool patchEmailAsUserIdFlag(const QString &userId, class QSettings &bootstrap, class QSettings &bootstrapDefault);
    void loadRegistrationKeys(const QStringList &keys);
    void loadNetworkToken(const QString &token);

    QString serviceHost() const;
    QString companyId() const;
    QStringList pinnedCertificateTexts() const;
    QStringList registrationKeys() const;
    bool emailAsUserIdPatchPending() const;
    QString bootstrapError() const;
    // End of enterprise configuration and pinning

signals:
    void signalHasConfigurationChanged();
    void signalCanStart11CallChanged();
    void signalCanStartGroupCallChanged();
    void signalCanStartRoomCallChanged();
    void signalCanAddToCallChanged();
    void signalCanStartScreenShareChanged();
    void signalCanVideoCallChanged();
    void signalForceTcpCallChanged();
    void signalGroupConvoSupportedChanged();
    void signalDeleteRecallMsgSupportedChanged();
    void signalBlockedUserSupportedChanged();
    void signalForceDeviceLockout();
    void signalRemainingSessionSecondsChanged();
    void signalSessionExpiresAtChanged();
    void signalMaxUploadSizeChanged();
    void signalMaxAutoDownloadSizeChanged();
    void onAvailableEnvelopeTTLChanged();
    void onAvailableEnvelopeBORChanged();
    void onMaxMessageTTLChanged();
    void onMaxMessageBORChanged();
    void signalComplianceConfigValidChanged();
    void signalInviteUsernameChanged();
    void signalInviteCodeChanged();
    void signalrequireEmailVerifyChanged();
    void verificationModeChanged();
    void onCanChangePasswordChanged();
    void signalCanResetPasswordChanged();
    void signalCanCreateRoomChanged();
    void onRoomsEnabledChanged();
    void onCanAddContactChanged();
    void signalAlwaysReauthenticateChanged();
    void signalUserNameRulesChanged();
    void signalOnlyShowInNetworkChanged();
    void onCanLeaveNetworkChanged();
    void signalEmailAsUserIdModeChanged();
    void signalNetworkTokenChanged();
    void onEnableCleanAttachmentsChanged();
    void signalVantroHandoffTokenChanged();
    void signalVantroLauncherIntegEnabledChanged();
    void signalEnableFileDownloadChanged();
    void signalNetworkBannerConfigChanged();
    void signalEnableScreenCaptureChanged();
    void signalEnableNotificationSenderInfoChanged();
    void signalMessageForwardingEnabledChanged();
    void signalConsentPopupUpdatedAtChanged();
    void signalConsentPopupConfigChanged();
    void signalConsentPopupAcknowledgedChanged();
    void signalTdfEnabledChanged();
    void signalEnforceTdfFilesChanged();
    void signalInviteUserChanged();
    void onLocationEnabledChanged();
    void onLocationAllowMapsChanged();
    void onPresenceAllowedChanged();
    void onEnableHoxaChanged(bool enabled);
    void onForceHoxaChanged();
    void onConfigHoxaChanged();
    void onConfigHoxaVendorChanged();
    void onConfigTimeHoxaChanged();
    void onShowHomographWarningChanged();
    void onPasswordRegex();
    void onPasswordMinLen();
    void onPasswordUppercase();
    void onPasswordLowercase();
    void onPasswordNumbers();
    void onPasswordSymbols();
    void onPasswordHelp();
    void onRandomizeDomainsChanged();
    void onQuickResponsesChanged();
    void onFilesEnabledChanged();
    void onMsgUploadV2EnabledChanged();
    void signalShredderCanProcessManuallyChanged();
    void signalShredderCanProcessInBackgroundChanged();
    void signalShredderIntensityChanged();
    void signalAllowLinkPreviewChanged();
    void signalCheckForUpdatesChanged();
    void signalAllowCombinedDashboardChanged();
    void onEnableRichProfileCardChanged();
    void onEnableBotButtonsInRoomsChanged();
    void signalEnableFileManagementChanged();
    void onAllowHybridViewChanged();
    void onRrInterfaceEnabledChanged();
    void signalTypingIndicatorAllowedRemotely();
    void signalMlsServiceEnabledChanged();
    void signalMlsProtocolEnabledChanged();
    void signalFederatedCallingChanged();

    void signalComplianceBotFirstSet();
    void signalComplianceBotInvalidName();
    void signalDataRetentionUpdate(bool enabled);
    void signalUserVerificationFlowChanged();
    void isTranslationAvailableChanged(bool available);
    void isMetricsAvailableChanged(bool available);
    void signalTdfSettingsChanged();
    void signalTdfProviderChanged();
    void signalTdfProviderEndpointChanged();
    void signalRefreshNetworkConfig();
    void signalSessionWarning(bool isUrgent);
    void signalSessionExpired();

public slots:
    // A map-session request finished: its token fills the slot of its map type.
    void slotMapsRequestCompleted(ZivraGoogleMapsApiInfo *request);

private:
    // Stores value under m_mutex; true when it changed, so that the caller
    // emits the notify signal with the lock released.
    template<class T>
    bool assign(T &member, const T &value);
    // The TLS defaults that the reset installs process-wide.
    static void installTlsDefaults();
    // Stores environmentJson in the bound account's envJson column.
    void persistEnvironment();
    void applyOpenAccess(const QJsonObject &json, bool persist);
    void applyShredder(const QJsonObject &json);

    mutable QMutex m_mutex;
    // Serialises documents, resets and bot changes against each other.
    QRecursiveMutex m_applyMutex;

    QPointer<ZivraCore::ZivraSession> m_session;
    quint64 m_lastPermMod = 0;
    QJsonObject m_environmentJson;
    QVariantList m_allEnvelopeTTL;
    QVariantList m_allEnvelopeBOR;
    QVariant m_defaultDeviceLockout;
    const int m_statusRefreshInterval = 1800;
    QSet<QString> m_allowedFileFormats;
    bool m_enabled2FA = false;
    bool m_active2FA = false;

    bool m_isOnPrem = false;
    bool m_canStart11Call = false;
    bool m_canStartGroupCall = false;
    bool m_canStartRoomCall = false;
    bool m_canAddtoCall = false;
    bool m_canStartScreenShare = false;
    bool m_canVideoCall = false;
    bool m_forceTcpCall = false;
    bool m_groupConvoSupported = true;
    bool m_deleteRecallMsgSupported = true;
    bool m_blockedUserSupported = true;
    QVariant m_forceDeviceLockout;
    QVariant m_maxUploadSize;
    QVariant m_maxAutoDownloadSize;
    QVariantList m_availableEnvelopeTTL;
    QVariantList m_availableEnvelopeBOR;
    int m_maxMessageTTL = 0;
    int m_maxMessageBOR = 0;
    QString m_inviteUsername;
    QString m_inviteCode;
    bool m_requireEmailVerify = false;
    VerificationMode m_verificationMode = VerificationOptional;
    bool m_canChangePassword = false;
    bool m_canResetPassword = false;
    bool m_canCreateRoom = false;
    bool m_roomsEnabled = false;
    bool m_canAddContact = false;
    bool m_alwaysReauthenticate = false;
    QString m_userNameRules;
    bool m_onlyShowInNetwork = false;
    bool m_canLeaveNetwork = false;
    bool m_emailAsUserIdMode = true;
    QString m_networkToken;
    bool m_enableCleanAttachments = false;
    QString m_vantroHandoffToken;
    bool m_vantroLauncherIntegEnabled = false;
    bool m_enableFileDownload = true;
    QJsonObject m_networkBannerConfig;
    bool m_enableScreenCapture = true;
    bool m_enableNotificationSenderInfo = true;
    bool m_messageForwardingEnabled = false;
    InviteUser m_inviteUser = InvitesToMeAllowed;
    bool m_locationEnabled = false;
    bool m_locationAllowMaps = false;
    bool m_presenceAllowed = false;
    bool m_enableHoxa = false;
    bool m_forceHoxa = false;
    QString m_configHoxa;
    QString m_configHoxaVendor;
    qint64 m_configTimeHoxa = 0;
    bool m_showHomographWarning = false;
    bool m_randomizeDomains = false;
    QStringList m_quickResponses;
    bool m_filesEnabled = true;
    bool m_msgUploadV2Enabled = false;
    bool m_shredderCanProcessManually = false;
    bool m_shredderCanProcessInBackground = false;
    int m_shredderIntensity = 0;
    bool m_allowLinkPreview = false;
    bool m_checkForUpdates = false;
    bool m_allowCombinedDashboard = false;
    bool m_enableRichProfileCard = false;
    bool m_enableBotButtonsInRooms = false;
    bool m_enableFileManagement = false;
    bool m_allowHybridView = true;
    bool m_federatedCalling = false;

    // Password rules.
    QString m_passwordRegex;
    int m_passwordMinLen = 8;
    int m_passwordUppercase = 0;
    int m_passwordLowercase = 0;
    int m_passwordNumbers = 0;
    int m_passwordSymbols = 0;
    QString m_passwordHelp;

    // Trusted data format.
    bool m_tdfEnabled = false;
    bool m_enforceTdfFiles = false;
    QJsonObject m_tdfSettings;
    QString m_tdfProvider;
    QString m_tdfProviderEndpoint;

    QJsonObject m_readReceiptConfig;
    QString m_prevReadReceiptConfig;
    bool m_translationAvailable = false;
    bool m_metricsAvailable = false;
    MlsServiceStatus m_mlsServiceStatus = MlsServiceOffSoftReset;
    bool m_mlsProtocolFlag = false;
    bool m_mlsIdentityOnly = false;

    // Data-retention bot.
    QString m_complianceBotName;
    QString m_complianceBotKey;
    QString m_complianceBotUname;
    bool m_complianceBotEnabled = false;
    bool m_complianceBotPersist = false;

    // Session expiry and consent.
    qint64 m_sessionExpiresAt = -1;
    bool m_firstWarningSent = false;
    bool m_secondWarningSent = false;
    bool m_expirySuppressed = true;
    qint64 m_consentPopupUpdatedAt = 0;
    QJsonObject m_consentPopupConfig;
    bool m_consentPopupAcknowledged = false;

    // Map-service tokens; credentials, never logged.
    QString m_googleMapsApiKey;
    SessionTokens m_sessionTokens;
    QStringList m_mapTypes;

    // Enterprise configuration and pinning (members)
    QList<QSslCertificate> m_pinned;
    QString m_serviceHost;
    QString m_companyId;
    QStringList m_pinnedCertificateTexts;
    QStringList m_registrationKeys;
    bool m_emailAsUserIdPatchPending = false;
    QString m_bootstrapError;
    // End of enterprise configuration and pinning (members)
};

template<class T>
bool EnvironmentMgr::assign(T &member, const T &value)
{
    QMutexLocker locker(&m_mutex);
    if (member == value)
        return false;
    member = value;
    return true;
}
