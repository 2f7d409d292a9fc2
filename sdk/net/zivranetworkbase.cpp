#include "net/zivranetworkbase.h"

int ZivraNetworkBase::m_proxyAttempts = 0;
QString ZivraNetworkBase::m_proxyUser;
QString ZivraNetworkBase::m_proxyPassword;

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
