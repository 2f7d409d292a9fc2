#pragma once

#include "net/zivraservicestrings.h"

#include <QMutex>
#include <QString>

#include <atomic>

// Process-wide state of the network layer shared by every network access
// manager and the switchboard socket: the proxy credentials the runtime
// reads from the keychain and the count of proxy authentication attempts
// made with them. Managers on several threads read them while the main
// thread replaces them, so the pair is kept under a lock and the counter is
// atomic.
class ZivraNetworkBase
{
public:
    struct ProxyCredentials
    {
        QString user;
        // Never logged.
        QString password;
    };

    // How often the stored credentials were handed out since they were set.
    static std::atomic<int> m_proxyAttempts;

    // Replaces both credentials at once and starts counting again.
    static void setProxyCredentials(const QString &user, const QString &password);
    static ProxyCredentials proxyCredentials();

    // Hands out the stored credentials when a user name is stored and fewer
    // than `limit` attempts were made; counts the hand-out. Every caller of
    // the process shares the one counter.
    static bool takeProxyCredentials(int limit, ProxyCredentials &out);

    // Whether a header carries a credential (bearer tokens, cookies, keys,
    // secrets, passwords, signatures).
    static bool isSensitiveHeader(const QString &name);
    // The value as it may appear in a log line: "<redacted>" for a
    // sensitive header, else the value itself.
    static QString loggableHeaderValue(const QString &name, const QString &value);

private:
    static QMutex m_proxyMutex;
    static QString m_proxyUser;
    static QString m_proxyPassword;
};
