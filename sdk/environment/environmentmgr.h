#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <atomic>

namespace ZivraCore {
class ZivraSession;
}

// Administrator policy and network environment of the signed-in network.
class EnvironmentMgr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        int shredderIntensity READ shredderIntensity WRITE setShredderIntensity NOTIFY signalShredderIntensityChanged)
    Q_PROPERTY(bool shredderCanProcessInBackground READ shredderCanProcessInBackground WRITE
                   setShredderCanProcessInBackground NOTIFY signalShredderCanProcessInBackgroundChanged)

public:
    enum SessionExpiredLocation {
        SessionExpiredUnknown = 0,
        SessionExpiredServerReply = 1,
        SessionExpiredTimeout = 2,
    };
    Q_ENUM(SessionExpiredLocation)

    // Values of MlsServiceStatus.
    enum MlsServiceStatusValue {
        MlsServiceEnabled = 0,
        MlsServiceDisabledSoftReset = 1,
        MlsServiceDisabledHardReset = 2,
    };

    // Seconds before the session expiry at which the warning is emitted.
    static constexpr qint64 SessionWarningSeconds = 60;

    explicit EnvironmentMgr(QObject *parent = nullptr);
    ~EnvironmentMgr() override;

    // Back to the defaults: policy flags, pins, expiry, user-name pattern.
    void clearEnvironment();

    // 0 enabled, 1 disabled with a soft reset, 2 disabled with a hard reset.
    std::atomic<int> MlsServiceStatus { MlsServiceEnabled };
    void setMlsServiceEnabled(bool enabled, bool hardReset = false);

    int shredderIntensity() const;
    void setShredderIntensity(int mibPerMinute);
    bool shredderCanProcessInBackground() const;
    void setShredderCanProcessInBackground(bool canProcess);

    bool alwaysReauthenticate() const;
    void setAlwaysReauthenticate(bool always);
    bool enableCleanAttachments() const;
    void setEnableCleanAttachments(bool enable);
    bool enableHoxa() const;
    void setEnableHoxa(bool enable);
    int isEnabled2FA() const;
    void setEnabled2FA(int value);
    bool presenceAllowed() const;
    void setPresenceAllowed(bool allowed);
    // The policy's TDF flag, honoured only in the isolated region or on
    // alpha and gamma environments.
    bool tdfEnabled() const;
    void setTdfEnabled(bool enabled);
    QString userValidationRegEx() const;

    // Session expiry, in application-clock seconds; 0 when none is set.
    void setSessionExpiry(qint64 expirySeconds);
    qint64 sessionExpiry() const;
    void checkSessionTimeout();
    void triggerSessionExpired(SessionExpiredLocation location);

    // Certificate pinning.
    // From the network servers' "certs" list.
    void loadSSLCerts();
    void loadSSLCerts(const QStringList &certTexts);
    QList<QSslCertificate> pinnedCertificates() const;
    bool hasPinned() const;
    bool isPinned(const QList<QSslCertificate> &chain, bool skip) const;
    void pinRequest(const QString &name, QNetworkRequest &request, bool skip) const;
    // Normalises one certificate text before parsing.
    static QByteArray normaliseCertText(const QString &text);

    void setSession(ZivraCore::ZivraSession *session);
    ZivraCore::ZivraSession *session() const;
    qint64 consentPopupTime() const;

    void initConnections();

signals:
    void signalAlwaysReauthenticateChanged();
    void signalShredderIntensityChanged();
    void signalShredderCanProcessInBackgroundChanged();
    void signalEnableCleanAttachmentsChanged();
    void signalEnableHoxaChanged();
    void signalEnabled2FAChanged();
    void signalPresenceAllowedChanged();
    void signalTdfEnabledChanged();
    void signalMlsServiceStatusChanged(int status);
    void signalTypingIndicatorPermissionChanged(bool allowed);
    void signalSessionExpireWarning(qint64 secondsLeft);
    void signalSessionExpired(int location);

public slots:
    void slotDataRetentionUpdated();

private:
    bool pinningActive() const;

    mutable QMutex m_mutex;
    int m_shredderIntensity = 10;
    bool m_shredderCanProcessInBackground = false;
    bool m_alwaysReauthenticate = false;
    bool m_enableCleanAttachments = false;
    bool m_enableHoxa = false;
    int m_enabled2FA = 0;
    bool m_presenceAllowed = true;
    bool m_tdfEnabled = false;
    QString m_userValidationRegEx;
    qint64 m_sessionExpiry = 0;
    bool m_sessionWarned = false;
    bool m_sessionExpiredFired = false;
    QList<QSslCertificate> m_pinned;
    QPointer<ZivraCore::ZivraSession> m_session;
    qint64 m_consentPopupTime = 0;
};
