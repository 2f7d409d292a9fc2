#include "environment/environmentmgr.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslKey>

using ZivraCore::ZivraRuntime;

EnvironmentMgr::EnvironmentMgr(QObject *parent)
    : QObject(parent)
{
    clearEnvironment();
}

EnvironmentMgr::~EnvironmentMgr() = default;

void EnvironmentMgr::clearEnvironment()
{
    QMutexLocker locker(&m_mutex);
    m_shredderIntensity = 10;
    m_shredderCanProcessInBackground = false;
    m_alwaysReauthenticate = false;
    m_enableCleanAttachments = false;
    m_enableHoxa = false;
    m_enabled2FA = 0;
    m_presenceAllowed = true;
    m_tdfEnabled = false;
    m_userValidationRegEx = ZivraRuntime::m_userValidationRegEx;
    m_sessionExpiry = 0;
    m_sessionWarned = false;
    m_sessionExpiredFired = false;
    m_pinned.clear();
    MlsServiceStatus = MlsServiceEnabled;
}

void EnvironmentMgr::setMlsServiceEnabled(bool enabled, bool hardReset)
{
    const int status =
        enabled ? MlsServiceEnabled : (hardReset ? MlsServiceDisabledHardReset : MlsServiceDisabledSoftReset);
    if (MlsServiceStatus.exchange(status) != status)
        emit signalMlsServiceStatusChanged(status);
}

namespace {

// Changes a field under the manager's lock; true when it changed, so that
// the caller signals outside the lock.
template<class T>
bool assign(QMutex &mutex, T &member, const T &value)
{
    QMutexLocker locker(&mutex);
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

int EnvironmentMgr::shredderIntensity() const
{
    QMutexLocker locker(&m_mutex);
    return m_shredderIntensity;
}

void EnvironmentMgr::setShredderIntensity(int mibPerMinute)
{
    if (assign(m_mutex, m_shredderIntensity, mibPerMinute))
        emit signalShredderIntensityChanged();
}

bool EnvironmentMgr::shredderCanProcessInBackground() const
{
    QMutexLocker locker(&m_mutex);
    return m_shredderCanProcessInBackground;
}

void EnvironmentMgr::setShredderCanProcessInBackground(bool canProcess)
{
    if (assign(m_mutex, m_shredderCanProcessInBackground, canProcess))
        emit signalShredderCanProcessInBackgroundChanged();
}

bool EnvironmentMgr::alwaysReauthenticate() const
{
    QMutexLocker locker(&m_mutex);
    return m_alwaysReauthenticate;
}

void EnvironmentMgr::setAlwaysReauthenticate(bool always)
{
    if (assign(m_mutex, m_alwaysReauthenticate, always))
        emit signalAlwaysReauthenticateChanged();
}

bool EnvironmentMgr::enableCleanAttachments() const
{
    QMutexLocker locker(&m_mutex);
    return m_enableCleanAttachments;
}

void EnvironmentMgr::setEnableCleanAttachments(bool enable)
{
    if (assign(m_mutex, m_enableCleanAttachments, enable))
        emit signalEnableCleanAttachmentsChanged();
}

bool EnvironmentMgr::enableHoxa() const
{
    QMutexLocker locker(&m_mutex);
    return m_enableHoxa;
}

void EnvironmentMgr::setEnableHoxa(bool enable)
{
    if (assign(m_mutex, m_enableHoxa, enable))
        emit signalEnableHoxaChanged();
}

int EnvironmentMgr::isEnabled2FA() const
{
    QMutexLocker locker(&m_mutex);
    return m_enabled2FA;
}

void EnvironmentMgr::setEnabled2FA(int value)
{
    if (assign(m_mutex, m_enabled2FA, value))
        emit signalEnabled2FAChanged();
}

bool EnvironmentMgr::presenceAllowed() const
{
    QMutexLocker locker(&m_mutex);
    return m_presenceAllowed;
}

void EnvironmentMgr::setPresenceAllowed(bool allowed)
{
    if (assign(m_mutex, m_presenceAllowed, allowed))
        emit signalPresenceAllowedChanged();
}

bool EnvironmentMgr::tdfEnabled() const
{
    const bool region = (ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION) != 0;
    const bool env = ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA
        || ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_GAMMA;
    if (!region && !env)
        return false;
    QMutexLocker locker(&m_mutex);
    return m_tdfEnabled;
}

void EnvironmentMgr::setTdfEnabled(bool enabled)
{
    if (assign(m_mutex, m_tdfEnabled, enabled))
        emit signalTdfEnabledChanged();
}

QString EnvironmentMgr::userValidationRegEx() const
{
    QMutexLocker locker(&m_mutex);
    return m_userValidationRegEx;
}

void EnvironmentMgr::setSessionExpiry(qint64 expirySeconds)
{
    QMutexLocker locker(&m_mutex);
    m_sessionExpiry = expirySeconds;
    m_sessionWarned = false;
    m_sessionExpiredFired = false;
}

qint64 EnvironmentMgr::sessionExpiry() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionExpiry;
}

void EnvironmentMgr::checkSessionTimeout()
{
    const qint64 now = ZivraAppClock::appTime();
    bool expire = false;
    qint64 warnLeft = -1;
    {
        QMutexLocker locker(&m_mutex);
        if (m_sessionExpiry <= 0 || now < 0)
            return;
        if (now >= m_sessionExpiry) {
            // Once per expiry: the tick keeps coming every second.
            expire = !m_sessionExpiredFired;
            m_sessionExpiredFired = true;
        } else if (m_sessionExpiry - now <= SessionWarningSeconds && !m_sessionWarned) {
            m_sessionWarned = true;
            warnLeft = m_sessionExpiry - now;
        }
    }
    if (expire)
        triggerSessionExpired(SessionExpiredTimeout);
    else if (warnLeft >= 0)
        emit signalSessionExpireWarning(warnLeft);
}

void EnvironmentMgr::triggerSessionExpired(SessionExpiredLocation location)
{
    qInfo() << "EnvironmentMgr: Session expired:" << int(location);
    emit signalSessionExpired(int(location));
}

QByteArray EnvironmentMgr::normaliseCertText(const QString &text)
{
    static const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    QString pem = text;
    if (!pem.contains(begin))
        pem = begin + QStringLiteral("\n") + pem + QStringLiteral("\n-----END CERTIFICATE-----");
    else
        pem.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return pem.toLatin1();
}

void EnvironmentMgr::loadSSLCerts()
{
    ZivraNetworkServers *servers = ZivraRuntime::networkServers();
    loadSSLCerts(servers ? servers->certificates() : QStringList());
}

void EnvironmentMgr::loadSSLCerts(const QStringList &certTexts)
{
    QList<QSslCertificate> pinned;
    for (const QString &text : certTexts) {
        const QList<QSslCertificate> certs = QSslCertificate::fromData(normaliseCertText(text), QSsl::Pem);
        for (const QSslCertificate &cert : certs) {
            // An unreadable entry must never widen what is trusted.
            if (cert.isNull() || cert.publicKey().isNull()) {
                qWarning() << "EnvironmentMgr: ignoring unreadable pinned certificate.";
                continue;
            }
            pinned.append(cert);
        }
        if (certs.isEmpty())
            qWarning() << "EnvironmentMgr: ignoring unreadable pinned certificate.";
    }
    QMutexLocker locker(&m_mutex);
    m_pinned = pinned;
}

QList<QSslCertificate> EnvironmentMgr::pinnedCertificates() const
{
    QMutexLocker locker(&m_mutex);
    return m_pinned;
}

bool EnvironmentMgr::pinningActive() const
{
    // Without a settings store the pins stay in force.
    ZivraSettings *settings = ZivraSettings::settingsInstance.data();
    return !settings || settings->certPinningEnabled();
}

bool EnvironmentMgr::hasPinned() const
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_pinned.isEmpty())
            return false;
    }
    return pinningActive();
}

bool EnvironmentMgr::isPinned(const QList<QSslCertificate> &chain, bool skip) const
{
    const QList<QSslCertificate> pinned = pinnedCertificates();
    if (skip || pinned.isEmpty() || chain.isEmpty() || !pinningActive())
        return true;
    for (const QSslCertificate &cert : chain) {
        if (cert.isNull())
            continue;
        const QByteArray key = cert.publicKey().toDer();
        if (key.isEmpty())
            continue;
        for (const QSslCertificate &pin : pinned) {
            if (pin.publicKey().toDer() == key)
                return true;
        }
    }
    return false;
}

void EnvironmentMgr::pinRequest(const QString &name, QNetworkRequest &request, bool skip) const
{
    Q_UNUSED(name)
    const QList<QSslCertificate> pinned = pinnedCertificates();
    if (pinned.isEmpty() || skip || !pinningActive())
        return;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(pinned);
    request.setSslConfiguration(config);
}

void EnvironmentMgr::setSession(ZivraCore::ZivraSession *session)
{
    QMutexLocker locker(&m_mutex);
    m_session = session;
    if (session)
        m_consentPopupTime = session->getAccount() ? session->getAccount()->getConsentPopupTime() : 0;
}

ZivraCore::ZivraSession *EnvironmentMgr::session() const
{
    QMutexLocker locker(&m_mutex);
    return m_session.data();
}

qint64 EnvironmentMgr::consentPopupTime() const
{
    QMutexLocker locker(&m_mutex);
    return m_consentPopupTime;
}

namespace {

// Connects by signature only when both ends declare it, so that a partner
// without the member is skipped silently.
void connectIfDeclared(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
    if (!sender || !receiver)
        return;
    const QByteArray sig = QMetaObject::normalizedSignature(signal);
    const QByteArray sl = QMetaObject::normalizedSignature(slot);
    if (sender->metaObject()->indexOfSignal(sig) < 0 || receiver->metaObject()->indexOfMethod(sl) < 0)
        return;
    QObject::connect(sender, QByteArray("2" + sig).constData(), receiver, QByteArray("1" + sl).constData(),
                     Qt::AutoConnection);
}

} // namespace

void EnvironmentMgr::initConnections()
{
    if (QObject *typing = ZivraRuntime::getTypingIndicatorMgr())
        connectIfDeclared(this, "signalTypingIndicatorPermissionChanged(bool)", typing,
                          "slotTypingIndicatorPermissionChanged(bool)");
    if (QObject *messages = ZivraRuntime::msgSvc())
        connectIfDeclared(messages, "signalDataRetentionUpdated()", this, "slotDataRetentionUpdated()");
}

void EnvironmentMgr::slotDataRetentionUpdated()
{
    qDebug() << "EnvironmentMgr: data retention policy updated.";
}
