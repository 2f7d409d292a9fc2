#include "net/zivranetworkbase.h"

#include <QMutexLocker>

std::atomic<int> ZivraNetworkBase::m_proxyAttempts { 0 };
QMutex ZivraNetworkBase::m_proxyMutex;
QString ZivraNetworkBase::m_proxyUser;
QString ZivraNetworkBase::m_proxyPassword;

void ZivraNetworkBase::setProxyCredentials(const QString &user, const QString &password)
{
    QMutexLocker locker(&m_proxyMutex);
    m_proxyUser = user;
    m_proxyPassword = password;
    m_proxyAttempts.store(0);
}

ZivraNetworkBase::ProxyCredentials ZivraNetworkBase::proxyCredentials()
{
    QMutexLocker locker(&m_proxyMutex);
    return ProxyCredentials { m_proxyUser, m_proxyPassword };
}

bool ZivraNetworkBase::takeProxyCredentials(int limit, ProxyCredentials &out)
{
    QMutexLocker locker(&m_proxyMutex);
    out = ProxyCredentials { m_proxyUser, QString() };
    if (m_proxyUser.isEmpty())
        return false;
    // Claim an attempt only while below the limit, so that concurrent
    // challenges never hand out more than `limit` in total.
    int current = m_proxyAttempts.load();
    do {
        if (current >= limit)
            return false;
    } while (!m_proxyAttempts.compare_exchange_weak(current, current + 1));
    out.password = m_proxyPassword;
    return true;
}

bool ZivraNetworkBase::isSensitiveHeader(const QString &name)
{
    static const char *const exact[] = { "authorization", "proxy-authorization", "cookie", "set-cookie" };
    static const char *const parts[] = { "token",     "secret",     "password", "passwd", "key",
                                         "signature", "credential", "session",  "auth" };
    const QString lower = name.trimmed().toLower();
    for (const char *e : exact) {
        if (lower == QLatin1String(e))
            return true;
    }
    for (const char *p : parts) {
        if (lower.contains(QLatin1String(p)))
            return true;
    }
    return false;
}

QString ZivraNetworkBase::loggableHeaderValue(const QString &name, const QString &value)
{
    return isSensitiveHeader(name) ? QStringLiteral("<redacted>") : value;
}
