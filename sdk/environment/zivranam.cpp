#include "environment/zivranam.h"

#include "environment/environmentmgr.h"
#include "runtime/zivraruntime.h"
#include "util/zivracrl.h"

#include <QDebug>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace {

// Reaches QNetworkReply's protected error setter, for a reply that had
// already finished when its chain turned out to be revoked.
class ReplyFailer : public QNetworkReply
{
public:
    static void fail(QNetworkReply *reply, const QString &text)
    {
        (reply->*(&ReplyFailer::setError))(QNetworkReply::OperationCanceledError, text);
    }
};

// One held reply: its delivery waits until the revocation result is in.
struct RevocationHold
{
    QPointer<QNetworkReply> reply;
    QPointer<ZivraCRL> checker;
    bool done = false;

    void release(bool refuse)
    {
        if (done)
            return;
        done = true;
        if (checker)
            checker->deleteLater();
        if (!reply)
            return;
        reply->setProperty(ZivraNAM::HOLD_PROPERTY, QVariant());
        reply->blockSignals(false);
        if (refuse) {
            if (!reply->isFinished()) {
                // Emits the error and finished itself.
                reply->abort();
                return;
            }
            // Already complete: the body must not reach its owner.
            reply->readAll();
            ReplyFailer::fail(reply, QStringLiteral("Certificate revoked"));
        }
        // Deliver what was held back while the check ran.
        if (!refuse && reply->bytesAvailable() > 0)
            emit reply->readyRead();
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError)
                emit reply->errorOccurred(reply->error());
            emit reply->finished();
        }
    }
};

} // namespace

ZivraNAM::ZivraNAM(QObject *parent)
    : QNetworkAccessManager(parent)
{
    connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &ZivraNAM::slotProxyAuthenticationRequired);
    connect(this, &QNetworkAccessManager::authenticationRequired, this, &ZivraNAM::slotAuthentication);
    connect(this, &QNetworkAccessManager::encrypted, this, &ZivraNAM::slotEncrypted);
}

ZivraNAM::~ZivraNAM()
{
    // Replies still held go with this manager; their owner may abort them
    // while they are destroyed and must hear of it.
    for (QNetworkReply *reply : findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        if (reply->property(HOLD_PROPERTY).toBool())
            reply->blockSignals(false);
    }
}

void ZivraNAM::handleProxyRequired(QAuthenticator *authenticator)
{
    if (!authenticator)
        return;
    static const char *const signature = "void ZivraNAM::handleProxyRequired(QAuthenticator *)";
    ProxyCredentials credentials;
    if (takeProxyCredentials(MAX_PROXY_ATTEMPTS, credentials)) {
        authenticator->setUser(credentials.user);
        authenticator->setPassword(credentials.password);
        qDebug().noquote() << signature;
        qDebug().noquote() << QStringLiteral("AUTHENTICATOR CREDENTIALS: (") + authenticator->user()
                + QStringLiteral(", <redacted>)");
        qDebug().noquote() << QStringLiteral("AUTHENTICATOR REALM      : ") + authenticator->realm();
        qDebug() << "AUTHENTICATOR OPTIONS    : " << authenticator->options();
        return;
    }
    if (!credentials.user.isEmpty()) {
        qDebug().noquote() << signature;
        qDebug().noquote() << QStringLiteral("AUTHENTICATOR CREDENTIALS: (") + credentials.user
                + QStringLiteral(", <redacted>)");
    }
    emit signalProxyAuthenticationFailed();
}

void ZivraNAM::slotProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    Q_UNUSED(proxy);
    handleProxyRequired(authenticator);
}

void ZivraNAM::slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The proxy credentials are never given to a server; an empty
    // authenticator makes the reply end with Qt's authentication error.
    Q_UNUSED(reply);
    Q_UNUSED(authenticator);
}

void ZivraNAM::slotEncrypted(QNetworkReply *reply)
{
    if (!reply)
        return;
    QPointer<QNetworkReply> guard(reply);
    if (ZivraCore::ZivraRuntime::m_clientType != ZivraCore::ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE || !guard)
        return;
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    if (chain.size() < 2 || (env && env->hasPinned()))
        return;

    auto hold = std::make_shared<RevocationHold>();
    hold->reply = guard;
    auto *crl = new ZivraCRL(this);
    hold->checker = crl;
    const QString url = reply->url().toString();

    connect(crl, &ZivraCRL::revocation, this,
            [hold, url](ZivraCRL::RevocationStatus status, const QStringList &details) {
                const bool alive = !hold->reply.isNull();
                bool refuse = false;
                if (alive && (status == ZivraCRL::CertRevoked || status == ZivraCRL::CRLSignBitMissing)) {
                    const QString reason = status == ZivraCRL::CertRevoked
                        ? QStringLiteral("Reason: Revoked")
                        : QStringLiteral("Reason: Missing CRL signing key usage");
                    qInfo() << "CRL check aborting connection for" << url << reason;
                    for (const QString &line : details)
                        qInfo().noquote() << line;
                    refuse = true;
                }
                hold->release(refuse);
            });

    // Hold the reply back (its data keeps arriving) until the check has
    // answered, so that its owner never acts on a revoked server's reply.
    reply->setProperty(HOLD_PROPERTY, true);
    reply->blockSignals(true);
    QTimer::singleShot(REVOCATION_HOLD_MS, this, [hold, url]() {
        if (hold->done)
            return;
        qInfo() << "CRL check did not answer in time for" << url;
        hold->release(false);
    });
    if (!crl->testCert(chain, url))
        hold->release(false);
}
