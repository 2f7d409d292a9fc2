#pragma once

#include <QString>

class QObject;

// Passwords in the desktop's secret store (the Secret Service), addressed by
// a service name and the account that the SDK facade configures at start.
// There is no fallback to a plain file: without a secret service nothing is
// stored and nothing is read. Passwords never reach the log.
class ZivraKeychain
{
public:
    static void setAccount(const QString &account);
    static QString account();

    // The password stored for `service` under the configured account;
    // empty when no account is configured, nothing is stored, the keychain
    // is unavailable or it does not answer within a few seconds.
    static QString readPassword(const QString &service);
    // Stores (replacing) the password; false without an account or service,
    // or when the secret store refuses or does not answer.
    static bool writePassword(const QString &service, const QString &password);
    // False without an account or service, or when the delete fails.
    static bool deletePassword(const QString &service);

    // QtKeychain's job queue stays bound to the first thread that uses it,
    // so the process makes every keychain call on one thread: the key
    // storage installs an object living there. Calls from other threads are
    // run on its thread while the caller waits a bounded time; without one
    // they run on the calling thread. Null uninstalls; `expected` uninstalls
    // only while it is still the installed one.
    static void setKeychainThreadContext(QObject *context);
    static void clearKeychainThreadContext(QObject *expected);
    static QObject *keychainThreadContext();
};

// The keychain interface the core's callers use; strings are UTF-8.
void keychainSetAccount(const QString &account);
bool keychainSavePassword(const char *password, const char *service);
QString keychainGetPassword(const char *service);
bool keychainDeletePassword(const char *service);
