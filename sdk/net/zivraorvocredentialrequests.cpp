#include "net/zivraorvocredentialrequests.h"

QMutex ZivraOrvoCredentialRequests::m_mutex;
QString ZivraOrvoCredentialRequests::m_accessKey;
QByteArray ZivraOrvoCredentialRequests::m_secret;
qint64 ZivraOrvoCredentialRequests::m_expiresAt = 0;

void ZivraOrvoCredentialRequests::setCredential(const QString &accessKey, const QByteArray &secret, qint64 expiresAt)
{
    QMutexLocker locker(&m_mutex);
    m_secret.fill('\0');
    m_accessKey = accessKey;
    m_secret = secret;
    m_expiresAt = expiresAt;
}

bool ZivraOrvoCredentialRequests::hasCredential()
{
    QMutexLocker locker(&m_mutex);
    return !m_accessKey.isEmpty() || !m_secret.isEmpty();
}

void ZivraOrvoCredentialRequests::clearCredential()
{
    QMutexLocker locker(&m_mutex);
    m_secret.fill('\0');
    m_secret.clear();
    m_accessKey.clear();
    m_expiresAt = 0;
}
