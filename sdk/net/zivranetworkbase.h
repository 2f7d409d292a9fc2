#pragma once

#include "net/zivraservicestrings.h"

#include <QString>

// Process-wide state of the network layer shared by every network access
// manager: the proxy credentials the runtime reads from the keychain and the
// count of proxy authentication attempts made with them.
class ZivraNetworkBase
{
public:
    static int m_proxyAttempts;
    static QString m_proxyUser;
    // Never logged.
    static QString m_proxyPassword;

    // Whether a header carries a credential (bearer tokens, cookies, keys,
    // secrets, passwords, signatures).
    static bool isSensitiveHeader(const QString &name);
    // The value as it may appear in a log line: "<redacted>" for a
    // sensitive header, else the value itself.
    static QString loggableHeaderValue(const QString &name, const QString &value);
};
