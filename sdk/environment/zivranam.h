#pragma once

#include "net/zivranetworkbase.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

class ZivraCRL;

// The HTTP access manager of the core: answers proxy challenges with the
// stored proxy credentials, reports when they are missing or keep failing,
// never answers a server's own challenge and, for the enterprise client,
// checks the peer chain of every reply against its revocation lists.
class ZivraNAM : public QNetworkAccessManager, public ZivraNetworkBase
{
    Q_OBJECT

public:
    // Hand-outs of the stored proxy credentials, over all managers of the
    // process, before every later challenge fails.
    static constexpr int MAX_PROXY_ATTEMPTS = 20;
    // A revocation check that has not answered by then releases the reply
    // as "status unknown", as an unreachable revocation list does.
    static constexpr int REVOCATION_HOLD_MS = 30000;
    // Dynamic property, true on a reply whose delivery waits for its
    // revocation result (it may have finished already).
    static constexpr const char *HOLD_PROPERTY = "zivraRevocationHold";

    explicit ZivraNAM(QObject *parent = nullptr);
    ~ZivraNAM() override;

    void handleProxyRequired(QAuthenticator *authenticator);

signals:
    void signalProxyAuthenticationFailed();

private slots:
    void slotProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotEncrypted(QNetworkReply *reply);
};
