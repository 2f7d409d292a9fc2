#pragma once

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

class ZivraCRL;

// The network access manager of the REST engines: answers proxy and server
// authentication requests itself and, for the enterprise client, checks the
// peer chain of every reply against certificate revocation lists.
class ZivraNAM : public QNetworkAccessManager
{
    Q_OBJECT

public:
    // Proxy authentication attempts made with the stored credentials before
    // the user is asked for new ones.
    static constexpr int MAX_PROXY_ATTEMPTS = 3;

    explicit ZivraNAM(QObject *parent = nullptr);
    ~ZivraNAM() override;

signals:
    void signalProxyAuthenticationFailed();

public slots:
    void slotEncrypted(QNetworkReply *reply);

private slots:
    void slotProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
};
