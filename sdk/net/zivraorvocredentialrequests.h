#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

// The cloud-service credentials cached for the signed-in account.
class ZivraOrvoCredentialRequests
{
public:
    ZivraOrvoCredentialRequests() = delete;

    static void setCredential(const QString &accessKey, const QByteArray &secret, qint64 expiresAt);
    static bool hasCredential();
    // Forgets (and wipes) the cached credentials.
    static void clearCredential();

private:
    static QMutex m_mutex;
    static QString m_accessKey;
    static QByteArray m_secret;
    static qint64 m_expiresAt;
};
