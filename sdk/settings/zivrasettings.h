#pragma once

#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

class ZivraAppContext;

// The device-wide settings store over the file "settings" in the data folder.
// Defaults live in the getters; the file holds only what was written.
class ZivraSettings : public QSettings
{
    Q_OBJECT

public:
    ZivraSettings();
    ~ZivraSettings() override;

    // Process-wide instance; null before init() and after destroySingleton().
    static QPointer<ZivraSettings> settingsInstance;

    static ZivraSettings *init();
    static void destroySingleton();

    void load(ZivraAppContext *context);
    void basicLoad();
    void clearAndSync();

    // Remembered password taken over at load(); never written to a file.
    QString cachedPassword;

    // Layout migration
    void performSettingsMigration();
    int settingsMigrationVersion() const;
    void migrateOrvoZivraBetaEndpoint();
    void migrateOrvoZivraAlphaEndpoint();
    void migrateOrvoZivraProdEndpoint();

    // Forgotten-password transaction ids, newest first
    QStringList getRecentForgotPasswordTransIds() const;
    void addForgotPasswordTransId(const QString &transId);
    bool isForgotPasswordTransIdKnown(const QString &transId) const;

    // Sign-in and account
    bool isAutoLoginEnabled() const;
    void enableAutoLogin(bool enabled);
    void setRememberPassword(bool remember);
    QString ssoNetworkIdentifier() const;
    bool ssoEnabled() const;
    void enableSSO(const QString &networkId);
    bool isChangePasswordEnabled() const;
    int incrementFailedLoginAttempts();
    void clearFailedLoginAttempts();
    bool isFirstLogin() const;
    void setFirstLogin(bool first);
    void setLastUser(const QString &user);
    void setLastAttemptedUser(const QString &user);
    void setUserVerificationFlow(int flow);
    void setDeviceLockout(int lockout);
    bool isAlwaysReauthDisplayEnabled() const;
    void enableAlwaysReauthDisplay(bool enabled);
    bool isDeviceRestoreGuard() const;
    void setDeviceRestoreGuard();
    void clearDeviceRestoreGuard();
    bool isDeviceSyncPendingGuard() const;
    void setDeviceSyncPendingGuard();
    void clearDeviceSyncPendingGuard();

    // Network, region and security
    bool enableProxy() const;
    void setEnableProxy(bool enabled);
    bool certPinningEnabled() const;
    void setCertPinningEnabled(bool enabled);
    QString getRegionName() const;
    void setRegionName(const QString &name);
    void removeRegionName();
    QString getRegionBaseURL() const;
    void setRegionBaseURL(const QString &url);
    void removeRegionBaseURL();
    QString regionDisplayName() const;
    void setRegionDisplayName(const QString &name);
    bool isPresenceEnabled() const;
    void enablePresence(bool enabled);
    bool switchboardDiagnostics() const;
    void setSwitchboardDiagnostics(bool enabled);

    // Messages and files
    bool isAutoUnlockMessages() const;
    void enableAutoUnlockMessages(bool enabled);
    bool linkPreviewsEnabled() const;
    void setLinkPreviewsEnabled(bool enabled);
    bool messagesRightSides() const;
    void setMessagesRightSide(bool rightSide);
    bool isTranslationEnabled() const;
    void setIsTranslationEnabled(bool enabled);
    QString getMessageTranslationLanguage() const;
    void setMessageTranslationLanguage(const QString &language);
    bool autoMsgResendEnabled() const;
    void setAutoMsgResendEnabled(bool enabled);
    int autoMsgResendPeriod() const; // minutes
    void setAutoMsgResendPeriod(int minutes);
    bool botButtonFeatureEnabled() const;
    void setBotButtonFeatureEnabled(bool enabled);
    bool cacheSettingsEnabled() const;
    QString downloads();
    void setDownloads(const QString &folder);
    qint64 rrAppInitialStartTime() const;
    void setRRappInitialStartTime(qint64 time);

    // Notifications and display
    bool enableNotifications() const;
    void setEnableNotifications(bool enabled);
    bool onlyShow1To1Notifications() const;
    void setOnlyShow1To1Notifications(bool enabled);
    bool showAnonymousNotifications() const;
    void setShowAnonymousNotifications(bool enabled);
    bool useOpenGLES() const;
    void setUseOpenGLES(bool enabled);

    // Calls and location
    bool isTcpCalling() const;
    void setTcpCalling(bool enabled);
    bool HDVideo() const;
    void setHDVideo(bool enabled);
    bool locationDisplayMaps() const;
    void setLocationDisplayMaps(bool enabled);
    int mapZoomLevel() const;
    void setMapZoomLevel(int level);
    int mapType() const;
    void setMapType(int type);

    // Logging and diagnostics
    bool loggingEnabled() const;
    void setLoggingEnabled(bool enabled);
    bool loggingExtendedEnabled() const;
    void setLoggingExtendedEnabled(bool enabled);
    bool loggingEmulateProduction() const;
    void setLoggingEmulateProduction(bool enabled);
    bool developerLogging() const;
    void setDeveloperLogging(bool enabled);
    bool mlsLoggingEnabled() const;
    void setMlsLoggingEnabled(bool enabled);

    // Metrics
    bool isMetricsEnabled() const;
    void setIsMetricsEnabled(bool enabled);
    bool isMetricsAvailable() const;
    QString getUserMetricsID() const;
    void setUserMetricsID(const QString &id);
    QString getDeviceMetricsID() const;
    void setDeviceMetricsID(const QString &id);
    QString getMetricsEventIDs() const;
    void setMetricsEventIDs(const QString &ids);

    bool botReplyDmFeatureEnabled() const;

private:
    void migrateEndpoint(int environment, const char *oldBase, const char *newBase, const char *logLine);
    void writeAndSync(const QString &key, const QVariant &value);
};
