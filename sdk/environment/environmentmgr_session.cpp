#include "environment/environmentmgr.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivraruntime.h"

#include <QDebug>
#include <QMutexLocker>

using ZivraCore::ZivraRuntime;

namespace {

bool isAlpha()
{
    return ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA;
}

} // namespace

qint64 EnvironmentMgr::sessionExpiresAt() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionExpiresAt;
}

void EnvironmentMgr::setSessionExpiresAt(qint64 expiresAt)
{
    {
        QMutexLocker locker(&m_mutex);
        if (expiresAt <= 0) {
            if (expiresAt == -1 && m_sessionExpiresAt != -1) {
                qDebug() << "EnvironmentMgr: Session Expiration Disabled";
                m_firstWarningSent = false;
                m_secondWarningSent = false;
            }
        } else if (expiresAt > m_sessionExpiresAt + 60) {
            // An extension of more than a minute re-arms the warnings.
            m_firstWarningSent = false;
            m_secondWarningSent = false;
        }
        m_sessionExpiresAt = expiresAt;
    }
    emit signalSessionExpiresAtChanged();
    emit signalRemainingSessionSecondsChanged();
}

int EnvironmentMgr::remainingSessionSeconds() const
{
    const qint64 now = ZivraAppClock::appTime();
    QMutexLocker locker(&m_mutex);
    if (m_sessionExpiresAt <= 0)
        return -1;
    return int(qMax<qint64>(m_sessionExpiresAt - now, 0));
}

int EnvironmentMgr::sessionFirstWarningSeconds() const
{
    return isAlpha() ? 300 : 1800;
}

int EnvironmentMgr::sessionSecondWarningSeconds() const
{
    return isAlpha() ? 60 : 300;
}

void EnvironmentMgr::suppressExpiry(bool suppress)
{
    QMutexLocker locker(&m_mutex);
    if (m_expirySuppressed == suppress)
        return;
    qDebug() << "EnvironmentMgr Changing session expiry suppression to:" << (suppress ? "true" : "false");
    m_expirySuppressed = suppress;
}

bool EnvironmentMgr::expirySuppressed() const
{
    QMutexLocker locker(&m_mutex);
    return m_expirySuppressed;
}

void EnvironmentMgr::checkSessionTimeout()
{
    const qint64 now = ZivraAppClock::appTime();
    const qint64 first = sessionFirstWarningSeconds();
    const qint64 second = sessionSecondWarningSeconds();
    enum { Nothing, Expire, Urgent, Warn } action = Nothing;
    {
        QMutexLocker locker(&m_mutex);
        if (m_sessionExpiresAt <= 0 || m_expirySuppressed)
            return;
        // Without a running clock there is no "now" to measure against.
        if (now < 0)
            return;
        const qint64 remaining = m_sessionExpiresAt - now;
        if (remaining <= 0) {
            action = Expire;
        } else if (remaining <= second && !m_secondWarningSent) {
            m_firstWarningSent = true;
            m_secondWarningSent = true;
            action = Urgent;
        } else if (remaining <= first && !m_firstWarningSent) {
            m_firstWarningSent = true;
            action = Warn;
        }
    }
    switch (action) {
    case Expire:
        triggerSessionExpired(ExpiredOnTimeoutCheck);
        break;
    case Urgent:
        emit signalSessionWarning(true);
        break;
    case Warn:
        emit signalSessionWarning(false);
        break;
    case Nothing:
        break;
    }
}

void EnvironmentMgr::triggerSessionExpired(SessionExpiredLocation location)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_sessionExpiresAt <= 0 || m_expirySuppressed)
            return;
        // Back to "no expiry" so that every later report is ignored.
        m_sessionExpiresAt = -1;
    }
    qInfo() << "EnvironmentMgr: Session expired:" << int(location);
    emit signalSessionExpired();
}

qint64 EnvironmentMgr::consentPopupUpdatedAt() const
{
    QMutexLocker locker(&m_mutex);
    return m_consentPopupUpdatedAt;
}

void EnvironmentMgr::setConsentPopupUpdatedAt(qint64 updatedAt)
{
    enum { Heal, Restore, Changed } action;
    ZivraCore::ZivraAccount *account = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        account = m_session ? m_session->getAccount() : nullptr;
        if (updatedAt == m_consentPopupUpdatedAt) {
            if (m_consentPopupAcknowledged || !m_session)
                return;
            action = account && !account->storedConsentPopupConfig.isEmpty() ? Restore : Heal;
        } else {
            m_consentPopupAcknowledged = false;
            m_consentPopupUpdatedAt = updatedAt;
            action = Changed;
        }
    }
    switch (action) {
    case Heal:
        qInfo() << "CONSENT BANNER: healing config state";
        emit signalRefreshNetworkConfig();
        break;
    case Restore:
        setConsentPopupConfig(account->storedConsentPopupConfig);
        break;
    case Changed:
        if (account) {
            bool changed = false;
            if (!account->storedConsentPopupConfig.isEmpty()) {
                account->storedConsentPopupConfig = QJsonObject();
                changed = true;
            }
            if (account->getConsentPopupTime() != updatedAt) {
                account->setConsentPopupTime(updatedAt);
                changed = true;
            }
            if (changed) {
                account->setChanged(true);
                account->save();
            }
        }
        emit signalConsentPopupUpdatedAtChanged();
        emit signalRefreshNetworkConfig();
        break;
    }
}

bool EnvironmentMgr::consentPopupAcknowledged() const
{
    QMutexLocker locker(&m_mutex);
    return m_consentPopupAcknowledged;
}

void EnvironmentMgr::setConsentPopupAcknowledged(bool acknowledged)
{
    if (assign(m_consentPopupAcknowledged, acknowledged))
        emit signalConsentPopupAcknowledgedChanged();
}

void EnvironmentMgr::clearConsentPopupConfig()
{
    {
        QMutexLocker locker(&m_mutex);
        m_consentPopupAcknowledged = true;
    }
    setConsentPopupConfig(QJsonObject());
}
