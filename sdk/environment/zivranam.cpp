#include "environment/zivranam.h"

#include "environment/environmentmgr.h"
#include "net/zivranetworkbase.h"
#include "runtime/zivraruntime.h"
#include "util/zivracrl.h"

#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

ZivraNAM::ZivraNAM(QObject *parent)
    : QNetworkAccessManager(parent)
{
    connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &ZivraNAM::slotProxyAuthenticationRequired);
    connect(this, &QNetworkAccessManager::authenticationRequired, this, &ZivraNAM::slotAuthenticationRequired);
    connect(this, &QNetworkAccessManager::encrypted, this, &ZivraNAM::slotEncrypted);
}

ZivraNAM::~ZivraNAM() = default;

void ZivraNAM::slotProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    Q_UNUSED(proxy);
    // Answer with the stored credentials a few times; after that (or with
    // none stored) the request fails and the user is asked for new ones.
    if (!ZivraNetworkBase::m_proxyUser.isEmpty() && ZivraNetworkBase::m_proxyAttempts < MAX_PROXY_ATTEMPTS) {
        ++ZivraNetworkBase::m_proxyAttempts;
        authenticator->setUser(ZivraNetworkBase::m_proxyUser);
        authenticator->setPassword(ZivraNetworkBase::m_proxyPassword);
        return;
    }
    emit signalProxyAuthenticationFailed();
}

void ZivraNAM::slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The messaging servers never ask for HTTP credentials; leaving the
    // authenticator empty lets the request fail instead of prompting.
    Q_UNUSED(reply);
    Q_UNUSED(authenticator);
}

void ZivraNAM::slotEncrypted(QNetworkReply *reply)
{
    if (!reply || ZivraCore::ZivraRuntime::m_clientType != ZivraCore::ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE)
        return;
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    if (chain.size() <= 1)
        return;
    const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    if (env && env->hasPinned())
        return;

    auto *crl = new ZivraCRL(this);
    QPointer<QNetworkReply> guard(reply);
    connect(crl, &ZivraCRL::revocation, this, [guard, crl](ZivraCRL::RevocationStatus status, const QStringList &) {
        if (guard && (status == ZivraCRL::CertRevoked || status == ZivraCRL::CRLSignBitMissing))
            guard->abort();
        crl->deleteLater();
    });
    if (!crl->testCert(chain, reply->url().toString()))
        crl->deleteLater();
}
