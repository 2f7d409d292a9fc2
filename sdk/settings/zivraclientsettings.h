#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

class ZivraSettings;
class ZivraNetworkServers;
class EnvironmentMgr;

// The user-visible settings the QML scene and the web application bind to.
// Values come from the settings store, the network servers, the policy and
// two INI files of the data folder ("preferences", "alphaSettings"), which
// are reopened at every access so that each write is saved at once.
class ZivraClientSettings : public QObject
{
    Q_OBJECT

    // Edition, platform, build and fixed switches
    Q_PROPERTY(bool isAlpha READ isAlpha CONSTANT)
    Q_PROPERTY(bool isBeta READ isBeta CONSTANT)
    Q_PROPERTY(bool isProduction READ isProduction CONSTANT)
    Q_PROPERTY(bool isEnterprise READ isEnterprise CONSTANT)
    Q_PROPERTY(bool isPro READ isPro CONSTANT)
    Q_PROPERTY(bool isMessenger READ isMessenger CONSTANT)
    Q_PROPERTY(bool orvoZivraBrandingEnabled READ orvoZivraBrandingEnabled CONSTANT)
    Q_PROPERTY(bool showSupportLinks READ showSupportLinks CONSTANT)
    Q_PROPERTY(bool allowManageServers READ allowManageServers CONSTANT)
    Q_PROPERTY(bool isSardexEnabled READ isSardexEnabled CONSTANT)
    Q_PROPERTY(bool isSardexKruEnabled READ isSardexKruEnabled CONSTANT)
    Q_PROPERTY(bool isAutoUpdateSupported READ isAutoUpdateSupported CONSTANT)
    Q_PROPERTY(bool isMac READ isMac CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    Q_PROPERTY(bool isLinux READ isLinux CONSTANT)
    Q_PROPERTY(bool isWindows7 READ isWindows7 CONSTANT)
    Q_PROPERTY(bool isWindows8 READ isWindows8 CONSTANT)
    Q_PROPERTY(QString oidcURLProtocol READ oidcURLProtocol CONSTANT)
    Q_PROPERTY(bool configFileOptionEnabled READ configFileOptionEnabled CONSTANT)
    Q_PROPERTY(QUrl configFilePath READ configFilePath CONSTANT)
    Q_PROPERTY(int minTTL READ minTTL CONSTANT)
    Q_PROPERTY(bool disableCrop READ disableCrop CONSTANT)
    Q_PROPERTY(bool loggingEnabledForce READ loggingEnabledForce CONSTANT)
    Q_PROPERTY(int defaultLeftSideWidth READ defaultLeftSideWidth CONSTANT)
    Q_PROPERTY(int minimumLeftSideWidth READ minimumLeftSideWidth CONSTANT)
    Q_PROPERTY(bool isMultiRegionEnabled READ isMultiRegionEnabled CONSTANT)
    Q_PROPERTY(bool webView READ webView CONSTANT)
    Q_PROPERTY(bool webConvoList READ webConvoList CONSTANT)
    Q_PROPERTY(bool editMessageEnabled READ editMessageEnabled CONSTANT)
    Q_PROPERTY(bool callingEnabled READ callingEnabled CONSTANT)
    Q_PROPERTY(bool combinedConvoList READ combinedConvoList CONSTANT)
    Q_PROPERTY(bool woCallGridSort READ woCallGridSort CONSTANT)
    Q_PROPERTY(bool woEnableNewProfileCard READ woEnableNewProfileCard CONSTANT)
    Q_PROPERTY(bool woEnableAddModReminder READ woEnableAddModReminder CONSTANT)
    Q_PROPERTY(bool woEnableJoinMeetingButton READ woEnableJoinMeetingButton CONSTANT)
    Q_PROPERTY(bool woEnablePersonalAlerts READ woEnablePersonalAlerts CONSTANT)
    Q_PROPERTY(bool woEnableSSOReauthCheck READ woEnableSSOReauthCheck CONSTANT)
    Q_PROPERTY(bool botButtonMsgEnabled READ botButtonMsgEnabled CONSTANT)
    Q_PROPERTY(bool botSectionFeatureEnabled READ botSectionFeatureEnabled CONSTANT)
    Q_PROPERTY(bool botListComponentFeatureEnabled READ botListComponentFeatureEnabled CONSTANT)

    // Account, sign-in and security
    Q_PROPERTY(bool isDebug READ isDebug WRITE setIsDebug NOTIFY isDebugChanged)
    Q_PROPERTY(int autoLogoutTime READ autoLogoutTime WRITE setAutoLogoutTime NOTIFY autoLogoutTimeChanged)
    Q_PROPERTY(bool fileTransfer READ fileTransfer WRITE setFileTransfer NOTIFY fileTransferChanged)
    Q_PROPERTY(bool enableChangePW READ enableChangePW WRITE setEnableChangePW NOTIFY enableChangePWChanged)
    Q_PROPERTY(bool ssoEnabled READ ssoEnabled NOTIFY ssoEnabledChanged)
    Q_PROPERTY(QString ssoNetworkId READ ssoNetworkId CONSTANT)
    Q_PROPERTY(bool alwaysReauthenticate READ alwaysReauthenticate CONSTANT)
    Q_PROPERTY(bool isPasswordConfigured READ isPasswordConfigured WRITE setIsPasswordConfigured NOTIFY
                   isPasswordConfiguredChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY rememberPasswordChanged)
    Q_PROPERTY(
        bool isAutoLoginEnabled READ isAutoLoginEnabled WRITE setAutoLoginEnabled NOTIFY isAutoLoginEnabledChanged)
    Q_PROPERTY(bool isAutoLoginCheckEnable READ isAutoLoginCheckEnable WRITE setIsAutoLoginCheckEnable NOTIFY
                   isAutoLoginCheckEnableChanged)
    Q_PROPERTY(bool is2FAEnabled READ is2FAEnabled WRITE set2FAEnabled NOTIFY is2FAEnabledChanged)
    Q_PROPERTY(bool is2FAActive READ is2FAActive NOTIFY is2FAActiveChanged)
    Q_PROPERTY(
        bool isAlwaysReauthDisplayEnabled READ isAlwaysReauthDisplayEnabled NOTIFY isAlwaysReauthDisplayEnabledChanged)
    Q_PROPERTY(
        bool verifyTrustEnabled READ verifyTrustEnabled WRITE setVerifyTrustEnabled NOTIFY verifyTrustEnabledChanged)
    Q_PROPERTY(bool cacheSettingsEnabled READ cacheSettingsEnabled NOTIFY cacheSettingsEnabledChanged)

    // Notifications and messaging
    Q_PROPERTY(bool enableNotifications READ enableNotifications WRITE setEnableNotifications NOTIFY
                   enableNotificationsChanged)
    Q_PROPERTY(bool onlyShow1To1Notifications READ onlyShow1To1Notifications WRITE setOnlyShow1To1Notifications NOTIFY
                   onlyShow1To1NotificationsChanged)
    Q_PROPERTY(bool showAnonymousNotifications READ showAnonymousNotifications WRITE setShowAnonymousNotifications
                   NOTIFY showAnonymousNotificationsChanged)
    Q_PROPERTY(
        bool visualNotification READ visualNotification WRITE setVisualNotification NOTIFY visualNotificationChanged)
    Q_PROPERTY(bool audioNotification READ audioNotification WRITE setAudioNotification NOTIFY audioNotificationChanged)
    Q_PROPERTY(bool enhancedNotificationControlsEnabled READ enhancedNotificationControlsEnabled WRITE
                   setEnhancedNotificationControlsEnabled NOTIFY enhancedNotificationControlsEnabledChanged)
    Q_PROPERTY(bool typingIndicator READ typingIndicator WRITE setTypingIndicator NOTIFY typingIndicatorChanged)
    Q_PROPERTY(bool participantLeaveSound READ participantLeaveSound WRITE setParticipantLeaveSound NOTIFY
                   participantLeaveSoundChanged)
    Q_PROPERTY(bool isPresenceEnabled READ isPresenceEnabled WRITE setPresenceEnabled NOTIFY presenceEnabledChanged)
    Q_PROPERTY(bool isAutoUnlockMessages READ isAutoUnlockMessages WRITE setAutoUnlockMessages NOTIFY
                   isAutoUnlockMessagesChanged)
    Q_PROPERTY(bool linkPreviewsEnabled READ linkPreviewsEnabled WRITE setLinkPreviewsEnabled NOTIFY
                   linkPreviewsEnabledChanged)
    Q_PROPERTY(bool messagesRightSide READ messagesRightSide WRITE setMessagesRightSide NOTIFY messagesRightSideChanged)
    Q_PROPERTY(bool saveDraftMessage READ saveDraftMessage WRITE setSaveDraftMessage NOTIFY saveDraftMessageChanged)
    Q_PROPERTY(bool autoMsgResendEnabled READ autoMsgResendEnabled WRITE setAutoMsgResendEnabled NOTIFY
                   autoMsgResendEnabledChanged)
    Q_PROPERTY(
        int autoMsgResendPeriod READ autoMsgResendPeriod WRITE setAutoMsgResendPeriod NOTIFY autoMsgResendPeriodChanged)
    Q_PROPERTY(QString languageCode READ languageCode WRITE setLanguageCode NOTIFY languageCodeChanged)
    Q_PROPERTY(bool isTranslationEnabled READ isTranslationEnabled WRITE setIsTranslationEnabled NOTIFY
                   isTranslationEnabledChanged)
    Q_PROPERTY(bool isTranslationAvailable READ isTranslationAvailable WRITE setIsTranslationAvailable NOTIFY
                   isTranslationAvailableChanged)
    Q_PROPERTY(bool ignoreOutOfNetworkAlert READ ignoreOutOfNetworkAlert WRITE setIgnoreOutOfNetworkAlert NOTIFY
                   ignoreOutOfNetworkAlertChanged)
    Q_PROPERTY(bool botButtonFeatureEnabled READ botButtonFeatureEnabled WRITE setBotButtonFeatureEnabled NOTIFY
                   botButtonFeatureEnabledChanged)
    Q_PROPERTY(bool displayMaps READ displayMaps WRITE setDisplayMaps NOTIFY displayMapsChanged)
    Q_PROPERTY(int zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(int mapType READ mapType WRITE setMapType NOTIFY mapTypeChanged)

    // Calls, audio and devices
    Q_PROPERTY(bool isTcpCalling READ isTcpCalling WRITE setTcpCalling NOTIFY isTcpCallingChanged)
    Q_PROPERTY(bool HDVideo READ HDVideo WRITE setHDVideo NOTIFY HDVideoChanged)
    Q_PROPERTY(bool socksUDPCalling READ socksUDPCalling WRITE setSocksUDPCalling NOTIFY socksUDPCallingChanged FINAL)
    Q_PROPERTY(bool isApplicationSharingEnabled READ isApplicationSharingEnabled WRITE setEnableApplicationSharing
                   NOTIFY enableApplicationSharingChanged)
    Q_PROPERTY(bool isForceSimplexAudioEnabled READ isForceSimplexAudioEnabled WRITE setEnableForceSimplexAudio NOTIFY
                   enableForceSimplexAudioChanged)
    Q_PROPERTY(bool isMacNativeAudioProcEnabled READ isMacNativeAudioProcEnabled WRITE setEnableMacNativeAudioProc
                   NOTIFY enableMacNativeAudioProcChanged)
    Q_PROPERTY(bool enableMacVPIO READ enableMacVPIO WRITE setEnableMacVPIO NOTIFY enableMacVPIOChanged)
    Q_PROPERTY(bool ulvaneBandwidthLogging READ ulvaneBandwidthLogging WRITE setUlvaneBandwidthLogging NOTIFY
                   ulvaneBandwidthLoggingChanged)
    Q_PROPERTY(bool isCallStatsEnabled READ isCallStatsEnabled WRITE setEnableCallStats NOTIFY enableCallStatsChanged)
    Q_PROPERTY(bool isAutoAcceptCallsEnabled READ isAutoAcceptCallsEnabled WRITE setEnableAutoAcceptCalls NOTIFY
                   enableAutoAcceptCallsChanged)
    Q_PROPERTY(bool isAutoStartCallsEnabled READ isAutoStartCallsEnabled WRITE setEnableAutoStartCalls NOTIFY
                   enableAutoStartCallsChanged)
    Q_PROPERTY(bool isAutoStartCameraEnabled READ isAutoStartCameraEnabled WRITE setEnableAutoStartCamera NOTIFY
                   enableAutoStartCameraChanged)
    Q_PROPERTY(bool screenShareWindowExclusion READ screenShareWindowExclusion WRITE setScreenShareWindowExclusion
                   NOTIFY screenShareWindowExclusionChanged)
    Q_PROPERTY(bool isCleanAttachmentsEnabled READ isCleanAttachmentsEnabled WRITE setEnableCleanAttachments NOTIFY
                   enableCleanAttachmentsChanged)
    Q_PROPERTY(bool screenSecurityEnabled READ screenSecurityEnabled WRITE setScreenSecurityEnabled NOTIFY
                   screenSecurityEnabledChanged)
    Q_PROPERTY(bool lastEnableScreenCaptureState READ lastEnableScreenCaptureState WRITE setLastEnableScreenCaptureState
                   NOTIFY lastEnableScreenCaptureStateChanged)
    Q_PROPERTY(bool avShowTestWhenJoining READ avShowTestWhenJoining WRITE setAvShowTestWhenJoining NOTIFY
                   avShowTestWhenJoiningChanged)
    Q_PROPERTY(bool avJoinMicMuted READ avJoinMicMuted WRITE setAvJoinMicMuted NOTIFY avJoinMicMutedChanged)
    Q_PROPERTY(bool avJoinCameraMuted READ avJoinCameraMuted WRITE setAvJoinCameraMuted NOTIFY avJoinCameraMutedChanged)
    Q_PROPERTY(QString avPreferredCameraDevice READ avPreferredCameraDevice WRITE setAvPreferredCameraDevice NOTIFY
                   avPreferredCameraDeviceChanged)
    Q_PROPERTY(QString avPreferredMicDevice READ avPreferredMicDevice WRITE setAvPreferredMicDevice NOTIFY
                   avPreferredMicDeviceChanged)
    Q_PROPERTY(QString avPreferredSpeakerDevice READ avPreferredSpeakerDevice WRITE setAvPreferredSpeakerDevice NOTIFY
                   avPreferredSpeakerDeviceChanged)
    Q_PROPERTY(int verificationVideoTimeUnit READ verificationVideoTimeUnit WRITE setVerificationVideoTimeUnit NOTIFY
                   verificationVideoTimeUnitChanged)
    Q_PROPERTY(QString pellukOverrideAddress READ pellukOverrideAddress WRITE setPellukOverrideAddress NOTIFY
                   pellukOverrideAddressChanged)
    Q_PROPERTY(bool vantroLauncherIntegUserEnabled READ vantroLauncherIntegUserEnabled WRITE
                   setVantroLauncherIntegUserEnabled NOTIFY vantroLauncherIntegUserEnabledChanged)

    // Conversation list, window and web view
    Q_PROPERTY(bool convoListMessagePreview READ convoListMessagePreview WRITE setConvoListMessagePreview NOTIFY
                   convoListMessagePreviewChanged)
    Q_PROPERTY(bool dmConvoList READ dmConvoList WRITE setDmConvoList NOTIFY dmConvoListChanged)
    Q_PROPERTY(bool showUnreadSection READ showUnreadSection WRITE setShowUnreadSection NOTIFY showUnreadSectionChanged)
    Q_PROPERTY(bool showLastMessageConvoPreview READ showLastMessageConvoPreview WRITE setShowLastMessageConvoPreview
                   NOTIFY showLastMessageConvoPreviewChanged)
    Q_PROPERTY(QString convoSorting READ convoSorting WRITE setConvoSorting NOTIFY convoSortingChanged)
    Q_PROPERTY(int leftSideWidth READ leftSideWidth WRITE setLeftSideWidth NOTIFY leftSideWidthChanged)
    Q_PROPERTY(bool useTransientScrollbars READ useTransientScrollbars WRITE setUseTransientScrollbars NOTIFY
                   useTransientScrollbarsChanged)
    Q_PROPERTY(
        double winTextScaleFactor READ winTextScaleFactor WRITE setWinTextScaleFactor NOTIFY winTextScaleFactorChanged)
    Q_PROPERTY(QJsonObject uiSettingsStore READ uiSettingsStore WRITE setUiSettingsStore NOTIFY uiSettingsStoreChanged)
    Q_PROPERTY(QString webViewAddress READ webViewAddress WRITE setWebViewAddress NOTIFY webViewAddressChanged)
    Q_PROPERTY(bool webViewPopout READ webViewPopout WRITE setWebViewPopout NOTIFY webViewPopoutChanged)
    Q_PROPERTY(QString webViewVersion READ webViewVersion WRITE setWebViewVersion NOTIFY webViewVersionChanged)
    Q_PROPERTY(bool webMenusActive READ webMenusActive WRITE setWebMenusActive NOTIFY webMenusActiveChanged)
    Q_PROPERTY(bool showWebViewImmediately READ showWebViewImmediately WRITE setShowWebViewImmediately NOTIFY
                   showWebViewImmediatelyChanged)
    Q_PROPERTY(bool fileManager READ fileManager NOTIFY fileManagerChanged)
    Q_PROPERTY(bool nightlyBetaRing READ nightlyBetaRing WRITE setNightlyBetaRing NOTIFY nightlyBetaRingChanged)
    Q_PROPERTY(int productVersion READ productVersion NOTIFY productVersionChanged)
    Q_PROPERTY(bool useOpenGLES READ useOpenGLES WRITE setUseOpenGLES NOTIFY useOpenGLESChanged)

    // Logging and diagnostics
    Q_PROPERTY(bool loggingEnabled READ loggingEnabled WRITE setLoggingEnabled NOTIFY onLoggingEnabledChanged)
    Q_PROPERTY(bool loggingExtendedEnabled READ loggingExtendedEnabled WRITE setLoggingExtendedEnabled NOTIFY
                   onLoggingExtendedEnabledChanged)
    Q_PROPERTY(bool loggingEmulateProduction READ loggingEmulateProduction WRITE setLoggingEmulateProduction NOTIFY
                   onLoggingEmulateProductionChanged)
    Q_PROPERTY(bool developerLogging READ developerLogging WRITE setDeveloperLogging NOTIFY developerLoggingChanged)
    Q_PROPERTY(bool uiLoggingEnabled READ uiLoggingEnabled WRITE setUILoggingEnabled NOTIFY uiLoggingEnabledChanged)
    Q_PROPERTY(bool mlsLoggingEnabled READ mlsLoggingEnabled WRITE setMlsLoggingEnabled NOTIFY mlsLoggingEnabledChanged)
    Q_PROPERTY(bool switchboardDiagnostics READ switchboardDiagnostics WRITE setSwitchboardDiagnostics NOTIFY
                   switchboardDiagnosticsChanged)
    Q_PROPERTY(
        bool isMetricsAvailable READ isMetricsAvailable WRITE setIsMetricsAvailable NOTIFY isMetricsAvailableChanged)
    Q_PROPERTY(bool isMetricsEnabled READ isMetricsEnabled WRITE setIsMetricsEnabled NOTIFY isMetricsEnabledChanged)

    // Network and open-access proxy
    Q_PROPERTY(bool isEnableHoxaProxy READ isEnableHoxaProxy WRITE setEnableHoxaProxy NOTIFY enableProxyChanged)
    Q_PROPERTY(bool forceHoxa READ forceHoxa WRITE setForceHoxa NOTIFY onForceHoxaChanged)
    Q_PROPERTY(bool randomizeDomains READ randomizeDomains WRITE setRandomizeDomains NOTIFY onRandomizeDomainsChanged)

    // MLS
    Q_PROPERTY(bool mlsEnabled READ mlsEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsDMEnabled READ mlsDMEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsGroupEnabled READ mlsGroupEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsMigrationEnabled READ mlsMigrationEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsProtocolEnabled READ mlsProtocolEnabled NOTIFY mlsProtocolEnabledChanged)

public:
    explicit ZivraClientSettings(bool isDebug = false, QObject *parent = nullptr);
    ~ZivraClientSettings() override;

    static ZivraClientSettings *init(bool isDebug);
    static void destroySingleton();
    // The live instance, or null.
    static ZivraClientSettings *instance();

    // The store of device-wide settings (null before it is created).
    ZivraSettings *settings() const;
    // The runtime's network servers object (null before the runtime creates it).
    ZivraNetworkServers *networkServers() const;
    QString lastAttemptedUser() const;

    // Fixed values
    bool isAlpha() const;
    bool isBeta() const;
    bool isProduction() const;
    bool isEnterprise() const;
    bool isPro() const;
    bool isMessenger() const { return false; }
    bool orvoZivraBrandingEnabled() const;
    bool showSupportLinks() const;
    bool allowManageServers() const;
    bool isSardexEnabled() const;
    bool isSardexKruEnabled() const;
    bool isAutoUpdateSupported() const { return true; }
    bool isMac() const { return true; }
    bool isWindows() const { return false; }
    bool isLinux() const { return false; }
    bool isWindows7() const;
    bool isWindows8() const;
    QString oidcURLProtocol() const;
    bool configFileOptionEnabled() const;
    QUrl configFilePath() const;
    int minTTL() const;
    bool disableCrop() const;
    bool loggingEnabledForce() const;
    int defaultLeftSideWidth() const { return m_defaultLeftSideWidth; }
    int minimumLeftSideWidth() const { return m_minimumLeftSideWidth; }
    bool isMultiRegionEnabled() const { return true; }
    bool webView() const { return true; }
    bool webConvoList() const { return true; }
    bool editMessageEnabled() const { return true; }
    bool callingEnabled() const { return true; }
    bool combinedConvoList() const { return true; }
    bool woCallGridSort() const { return true; }
    bool woEnableNewProfileCard() const { return true; }
    bool woEnableAddModReminder() const { return true; }
    bool woEnableJoinMeetingButton() const { return true; }
    bool woEnablePersonalAlerts() const { return true; }
    bool woEnableSSOReauthCheck() const { return true; }
    bool botButtonMsgEnabled() const { return true; }
    bool botSectionFeatureEnabled() const { return true; }
    bool botListComponentFeatureEnabled() const { return true; }

    // Account, sign-in and security
    bool isDebug() const { return m_isDebug; }
    int autoLogoutTime() const { return m_autoLogoutTime; }
    bool fileTransfer() const { return m_fileTransfer; }
    bool enableChangePW() const { return m_enableChangePW; }
    bool ssoEnabled() const;
    QString ssoNetworkId() const;
    bool alwaysReauthenticate() const;
    bool isPasswordConfigured() const;
    bool rememberPassword() const;
    bool isAutoLoginEnabled() const;
    bool isAutoLoginCheckEnable() const;
    bool is2FAEnabled() const;
    bool is2FAActive() const;
    bool isAlwaysReauthDisplayEnabled() const;
    bool verifyTrustEnabled() const;
    bool cacheSettingsEnabled() const;

    // Notifications and messaging
    bool enableNotifications() const;
    bool onlyShow1To1Notifications() const;
    bool showAnonymousNotifications() const;
    bool visualNotification() const { return m_visualNotification; }
    bool audioNotification() const { return m_audioNotification; }
    bool enhancedNotificationControlsEnabled() const { return true; }
    bool typingIndicator() const;
    bool participantLeaveSound() const;
    bool isPresenceEnabled() const;
    bool isAutoUnlockMessages() const;
    bool linkPreviewsEnabled() const;
    bool messagesRightSide() const;
    bool saveDraftMessage() const { return m_saveDraftMessage; }
    bool autoMsgResendEnabled() const;
    int autoMsgResendPeriod() const;
    QString languageCode() const;
    bool isTranslationEnabled() const;
    bool isTranslationAvailable() const { return m_translationAvailable; }
    bool ignoreOutOfNetworkAlert() const;
    bool botButtonFeatureEnabled() const;
    bool displayMaps() const;
    int zoomLevel() const;
    int mapType() const;

    // Calls, audio and devices
    bool isTcpCalling() const;
    bool HDVideo() const;
    bool socksUDPCalling() const;
    bool isApplicationSharingEnabled() const { return true; }
    bool isForceSimplexAudioEnabled() const;
    bool isMacNativeAudioProcEnabled() const;
    bool enableMacVPIO() const;
    bool ulvaneBandwidthLogging() const;
    bool isCallStatsEnabled() const;
    bool isAutoAcceptCallsEnabled() const;
    bool isAutoStartCallsEnabled() const;
    bool isAutoStartCameraEnabled() const;
    bool screenShareWindowExclusion() const;
    bool isCleanAttachmentsEnabled() const;
    bool screenSecurityEnabled() const { return false; }
    bool lastEnableScreenCaptureState() const { return true; }
    bool avShowTestWhenJoining() const;
    bool avJoinMicMuted() const;
    bool avJoinCameraMuted() const;
    QString avPreferredCameraDevice() const;
    QString avPreferredMicDevice() const;
    QString avPreferredSpeakerDevice() const;
    int verificationVideoTimeUnit() const { return m_verificationVideoTimeUnit; }
    QString pellukOverrideAddress() const { return m_pellukOverrideAddress; }
    bool vantroLauncherIntegUserEnabled() const;

    // Conversation list, window and web view
    bool convoListMessagePreview() const;
    bool dmConvoList() const;
    bool showUnreadSection() const;
    bool showLastMessageConvoPreview() const;
    QString convoSorting() const;
    int leftSideWidth();
    bool useTransientScrollbars() const { return m_useTransientScrollbars; }
    double winTextScaleFactor() const;
    QJsonObject uiSettingsStore() const;
    QString webViewAddress() const;
    bool webViewPopout() const;
    QString webViewVersion() const { return m_webViewVersion; }
    bool webMenusActive() const { return true; }
    bool showWebViewImmediately() const;
    bool fileManager() const;
    bool nightlyBetaRing() const;
    int productVersion() const;
    bool useOpenGLES() const;

    // Logging and diagnostics
    bool loggingEnabled() const;
    bool loggingExtendedEnabled() const;
    bool loggingEmulateProduction() const;
    bool developerLogging() const;
    bool uiLoggingEnabled() const;
    bool mlsLoggingEnabled() const;
    bool switchboardDiagnostics() const;
    bool isMetricsAvailable() const;
    bool isMetricsEnabled() const;

    // Network and open-access proxy
    bool isEnableHoxaProxy() const;
    bool forceHoxa() const;
    bool randomizeDomains() const;

    // MLS
    bool mlsEnabled() const;
    bool mlsDMEnabled() const { return mlsEnabled(); }
    bool mlsGroupEnabled() const { return mlsEnabled(); }
    bool mlsMigrationEnabled() const { return false; }
    bool mlsProtocolEnabled() const;

    // Invokable helpers for the QML scene and the web application
    Q_INVOKABLE QString getLastLoggedInUser() const;
    Q_INVOKABLE QString getPassword() const;
    Q_INVOKABLE bool hasSavedWindowGeometry() const;
    Q_INVOKABLE int windowX() const;
    Q_INVOKABLE int windowY() const;
    Q_INVOKABLE int windowWidth() const;
    Q_INVOKABLE int windowHeight() const;
    Q_INVOKABLE bool windowMaximized() const;
    Q_INVOKABLE void saveWindowGeometry(int x, int y, int width, int height, bool maximized);
    Q_INVOKABLE QString snapStoreName() const { return QString(); }

    // Core and client code only
    bool combinedConvoListPreferenceSet() const;
    void setCombinedConvoList(bool flag);
    bool woCombinedConvoListUnreadSection() const { return true; }
    bool botDisclaimerFeatureEnabled() const { return true; }
    bool callNetworkConfigForHoxa() const { return m_callNetworkConfigForHoxa; }
    QString regionDisplayName() const;
    void setSsoEnabled(const QString &networkId);
    double messageDownloadRate() const;
    int messageDownloadRateCounter() const;
    int ratingGuardCounter() const;
    void setRatingGuardCounter(int counter);
    QString analyticsUniqueID();
    QDateTime lastAnalyticsUpdate() const;
    void setLastAnalyticsUpdate(const QDateTime &when);
    bool setProductVersion(int version);
    // Refused (false, nothing written) without a signed-in session's
    // cryptography context: the lists would otherwise be stored empty.
    bool saveQuickResponses(const QList<QString> &responses);
    QList<QString> loadQuickResponses() const;
    void clearAllQuickResponses();
    bool storeRecentSearchQueries(const QList<QString> &queries);
    QList<QString> loadRecentSearchQueries() const;

signals:
    void autoLogoutTimeChanged();
    void visualNotificationChanged();
    void audioNotificationChanged();
    void fileTransferChanged();
    void isDebugChanged();
    void verificationVideoTimeUnitChanged();
    void enableChangePWChanged();
    void enableDirectorySearchChanged();
    void enableApplicationSharingChanged();
    void enableForceSimplexAudioChanged();
    void enableMacNativeAudioProcChanged();
    void enableMacVPIOChanged();
    void disableCropChanged();
    void ulvaneBandwidthLoggingChanged();
    void enableCallStatsChanged();
    void enableCleanAttachmentsChanged();
    void enableProxyChanged();
    void onForceHoxaChanged();
    void onHoxaVendorIdChanged();
    void onLoggingEnabledChanged();
    void onLoggingExtendedEnabledChanged();
    void onLoggingEmulateProductionChanged();
    void onRandomizeDomainsChanged();
    void enableAutoAcceptCallsChanged();
    void enableAutoStartCallsChanged();
    void enableAutoStartCameraChanged();
    void avShowTestWhenJoiningChanged();
    void avJoinMicMutedChanged();
    void avJoinCameraMutedChanged();
    void avPreferredCameraDeviceChanged();
    void avPreferredMicDeviceChanged();
    void avPreferredSpeakerDeviceChanged();
    void participantLeaveSoundChanged();
    void showLastMessageConvoPreviewChanged();
    void convoSortingChanged();
    void productVersionChanged();
    void pellukOverrideAddressChanged();
    void is2FAEnabledChanged(bool isError, const QString &secret);
    void is2FAActiveChanged(bool isError);
    void isAutoLoginEnabledChanged(bool isError, bool passwordFail, const QString &errMsg1, const QString &errMsg2);
    void isAutoLoginCheckEnableChanged();
    void isPasswordConfiguredChanged();
    void presenceEnabledChanged();
    void isAutoUnlockMessagesChanged();
    void isTcpCallingChanged();
    void HDVideoChanged();
    void isAlwaysReauthDisplayEnabledChanged();
    void rememberPasswordChanged();
    void ssoEnabledChanged();
    void displayMapsChanged();
    void zoomLevelChanged();
    void mapTypeChanged();
    void leftSideWidthChanged();
    void enableNotificationsChanged();
    void onlyShow1To1NotificationsChanged();
    void showAnonymousNotificationsChanged();
    void messagesRightSideChanged();
    void linkPreviewsEnabledChanged();
    void screenShareWindowExclusionChanged();
    void ignoreOutOfNetworkAlertChanged();
    void convoListMessagePreviewChanged();
    void dmConvoListChanged();
    void showUnreadSectionChanged();
    void combinedConvoListChanged();
    void cacheSettingsEnabledChanged();
    void verifyTrustEnabledChanged();
    void switchboardDiagnosticsChanged();
    void saveDraftMessageChanged();
    void useTransientScrollbarsChanged();
    void useOpenGLESChanged();
    void webViewPopoutChanged();
    void webMenusActiveChanged();
    void fileManagerChanged();
    void webViewAddressChanged();
    void socksUDPCallingChanged();
    void typingIndicatorChanged();
    void developerLoggingChanged();
    void uiSettingsStoreChanged();
    void uiLoggingEnabledChanged();
    void mlsLoggingEnabledChanged();
    void nightlyBetaRingChanged();
    void isMetricsAvailableChanged();
    void isMetricsEnabledChanged();
    void vantroLauncherIntegUserEnabledChanged();
    void webViewVersionChanged();
    void winTextScaleFactorChanged();
    void languageCodeChanged();
    void isTranslationEnabledChanged();
    void isTranslationAvailableChanged();
    void autoMsgResendEnabledChanged();
    void autoMsgResendPeriodChanged();
    void mlsEnabledChanged();
    void mlsProtocolEnabledChanged();
    void botButtonFeatureEnabledChanged();
    void enhancedNotificationControlsEnabledChanged();
    void screenSecurityEnabledChanged(bool enabled);
    void lastEnableScreenCaptureStateChanged();
    void showWebViewImmediatelyChanged();

public slots:
    // Account, sign-in and security
    void setIsDebug(bool flag);
    void setAutoLogoutTime(int minutes);
    void setFileTransfer(bool flag);
    void setEnableChangePW(bool flag);
    void setIsPasswordConfigured(bool flag);
    void setRememberPassword(bool flag);
    void setAutoLoginEnabled(bool flag);
    void setIsAutoLoginCheckEnable(bool flag);
    void set2FAEnabled(bool flag);
    void set2FAActive(bool flag, const QString &code);
    void setVerifyTrustEnabled(bool flag);

    // Notifications and messaging
    void setEnableNotifications(bool flag);
    void setOnlyShow1To1Notifications(bool flag);
    void setShowAnonymousNotifications(bool flag);
    void setVisualNotification(bool flag);
    void setAudioNotification(bool flag);
    void setEnhancedNotificationControlsEnabled(bool flag);
    void setTypingIndicator(bool flag);
    void setParticipantLeaveSound(bool flag);
    void setPresenceEnabled(bool flag);
    void setAutoUnlockMessages(bool flag);
    void setLinkPreviewsEnabled(bool flag);
    void setMessagesRightSide(bool flag);
    void setSaveDraftMessage(bool flag);
    void setAutoMsgResendEnabled(bool flag);
    void setAutoMsgResendPeriod(int minutes);
    void setLanguageCode(const QString &languageCode);
    void setIsTranslationEnabled(bool flag);
    void setIsTranslationAvailable(bool flag);
    void setIgnoreOutOfNetworkAlert(bool flag);
    void setBotButtonFeatureEnabled(bool flag);
    void setDisplayMaps(bool flag);
    void setZoomLevel(int level);
    void setMapType(int type);

    // Calls, audio and devices
    void setTcpCalling(bool flag);
    void setHDVideo(bool flag);
    void setSocksUDPCalling(bool flag);
    void setEnableDirectorySearch(bool flag);
    void setEnableApplicationSharing(bool flag);
    void setEnableForceSimplexAudio(bool flag);
    void setEnableMacNativeAudioProc(bool flag);
    void setEnableMacVPIO(bool flag);
    void setUlvaneBandwidthLogging(bool flag);
    void setEnableCallStats(bool flag);
    void setEnableAutoAcceptCalls(bool flag);
    void setEnableAutoStartCalls(bool flag);
    void setEnableAutoStartCamera(bool flag);
    void setScreenShareWindowExclusion(bool flag);
    void setEnableCleanAttachments(bool flag);
    void setScreenSecurityEnabled(bool flag);
    void setLastEnableScreenCaptureState(bool flag);
    void setAvShowTestWhenJoining(bool flag);
    void setAvJoinMicMuted(bool flag);
    void setAvJoinCameraMuted(bool flag);
    void setAvPreferredCameraDevice(const QString &device);
    void setAvPreferredMicDevice(const QString &device);
    void setAvPreferredSpeakerDevice(const QString &device);
    void setVerificationVideoTimeUnit(int unit);
    void setPellukOverrideAddress(const QString &addr);
    void setVantroLauncherIntegUserEnabled(bool flag);

    // Conversation list, window and web view
    void setConvoListMessagePreview(bool flag);
    void setDmConvoList(bool flag);
    void setShowUnreadSection(bool flag);
    void setShowLastMessageConvoPreview(bool flag);
    void setConvoSorting(const QString &sorting);
    void setLeftSideWidth(int leftSideWidth, bool forceSave);
    void setLeftSideWidth(int leftSideWidth);
    void setUseTransientScrollbars(bool flag);
    void setWinTextScaleFactor(double factor);
    void setUiSettingsStore(const QJsonObject &store);
    void setWebViewAddress(const QString &address);
    void setWebViewPopout(bool flag);
    void setWebViewVersion(const QString &version);
    void setWebMenusActive(bool flag);
    void setShowWebViewImmediately(bool flag);
    void setNightlyBetaRing(bool flag);
    void setUseOpenGLES(bool flag);

    // Logging and diagnostics
    void setLoggingEnabled(bool flag);
    void setLoggingExtendedEnabled(bool flag);
    void setLoggingEmulateProduction(bool flag);
    void setDeveloperLogging(bool flag);
    void setUILoggingEnabled(bool flag);
    void setMlsLoggingEnabled(bool flag);
    void setSwitchboardDiagnostics(bool flag);
    void setIsMetricsAvailable(bool flag);
    void setIsMetricsEnabled(bool flag);

    // Network and open-access proxy
    void setEnableHoxaProxy(bool flag);
    void setForceHoxa(bool flag);
    void setRandomizeDomains(bool flag);

    // Other slots
    void reset();
    void refreshWebStates();
    void logMlsEnabledStateChange();
    void logMlsProtocolEnabledStateChange();
    void setAnalyticsUniqueID(const QString &analyticsUniqueID);
    void setMessageDownloadRate(double messageDownloadRate);
    void setMessageDownloadRateCounter(double messageDownloadRateCounter);
    void setRegionDisplayName(const QString &regionDisplayName);

private:
    static QPointer<ZivraClientSettings> s_instance;

    EnvironmentMgr *policy() const;

    // One opening of an INI file of the data folder per call.
    static QVariant preference(const QString &key, const QVariant &fallback = QVariant());
    static bool hasPreference(const QString &key);
    static void writePreference(const QString &key, const QVariant &value);
    static QVariant alphaSwitch(const QString &key, bool fallback);
    static void writeAlphaSwitch(const QString &key, bool value);

    int m_autoLogoutTime = -1;
    bool m_visualNotification = false;
    bool m_audioNotification = false;
    bool m_fileTransfer = false;
    bool m_isDebug = false;
    int m_verificationVideoTimeUnit = 1200;
    bool m_enableChangePW = false;
    QString m_pellukOverrideAddress;

    bool m_enableDirectorySearch = false;
    bool m_enableApplicationSharing = false;
    bool m_enableForceSimplexAudio = false;
    bool m_enableMacNativeAudioProc = false;
    bool m_enableMacVPIO = false;
    bool m_ulvaneBandwidthLogging = false;
    bool m_enableCleanAttachments = false;
    bool m_enableCallStats = false;
    bool m_ignoreOutOfNetworkAlert = false;
    bool m_enableAutoAcceptCalls = false;
    bool m_enableAutoStartCalls = false;
    bool m_enableAutoStartCamera = false;
    bool m_screenShareWindowExclusion = false;

    int m_leftSideWidth = 0;
    const int m_defaultLeftSideWidth = 320;
    const int m_minimumLeftSideWidth = 215;
    QString m_analyticsUniqueID;
    bool m_combinedConvoList = true;
    bool m_useTransientScrollbars = true;
    bool m_saveDraftMessage = true;
    const bool m_callNetworkConfigForHoxa = true;
    QString m_webViewVersion;
    bool m_metricsAvailable = false;
    bool m_translationAvailable = false;
};
