#pragma once

#include <QString>

// Read access to the system keychain under the account that the SDK
// facade configures at start.
class ZivraKeychain
{
public:
    static void setAccount(const QString &account);
    static QString account();

    // The password stored for `service` under the configured account;
    // empty when no account is configured, nothing is stored, the keychain
    // is unavailable or it does not answer within a few seconds.
    static QString readPassword(const QString &service);
};
