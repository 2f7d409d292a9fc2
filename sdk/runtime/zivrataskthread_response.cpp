// Replies, aborts, pre-emptions and TLS errors of the task thread.

#include "runtime/zivrataskthread.h"

#include "net/zivrarequestcontext.h"
#include "runtime/zivrarestengine_p.h"
#include "runtime/zivraruntime.h"
#include "tunnel/zivrahoxavendor.h"
#include "tunnel/zivraproxymgr.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

const char kEngineName[] = "TASK THREAD";

QString certField(const QStringList &values)
{
    return values.join(QLatin1Char(' '));
}

QString commonNames(const QStringList &names)
{
    return names.join(QLatin1Char(',')).left(40);
}

} // namespace

void ZivraTaskThread::slotTaskResponse(QNetworkReply *reply)
{
    const ZivraRest::ReplySteps steps {
        kEngineName,
        [this]() { return threadState() == ThreadLoggedIn; },
        [this](ZivraRequestContext *c, const QString &message, QNetworkReply *r, bool noRetry) {
            processRequestAbort(c, message, r, noRetry);
        },
        [this](ZivraRequestContext *c) { processResponse(c); },
        [this](bool status) { emit signalNetworkStatus(status); },
        true,
    };
    ZivraRest::handleReply(reply, steps);
}

void ZivraTaskThread::processResponse(ZivraRequestContext *context)
{
    ZivraRest::processResponse(context, kEngineName);
}

void ZivraTaskThread::processRequestAbort(ZivraRequestContext *context, const QString &message, QNetworkReply *reply,
                                          bool noRetry)
{
    // A content conflict ends with its own API code.
    const ZivraRest::AbortSteps steps {
        kEngineName,
        "Invalid request context passed to abort handler.",
        68,
        [this](QNetworkReply::NetworkError error, QNetworkReply *reply, const QPointer<ZivraRequestContext> &guard) {
            switch (error) {
            case QNetworkReply::SslHandshakeFailedError:
                logPeerChain(reply);
                break;
            case QNetworkReply::UnknownNetworkError: {
                if (guard)
                    guard->m_apiCode = -100;
                QWriteLocker locker(&m_lock);
                m_resetNetwork = true;
                break;
            }
            case QNetworkReply::ProxyConnectionClosedError: {
                ZivraProxyMgr *proxy = ZivraCore::ZivraRuntime::getHoxaProxyMgr();
                if (proxy && proxy->vendorId() == 1) {
                    auto *vendor = qobject_cast<ZivraHoxaVendor *>(proxy);
                    qWarning().noquote() << QStringLiteral("ProxyConnectionClosedError:: HoxaVendor status: ")
                            + QLatin1String(vendor && vendor->isConnected() ? "true" : "false");
                }
                break;
            }
            default:
                break;
            }
        },
    };
    ZivraRest::abortRequest(context, message, reply, noRetry, steps);
}

void ZivraTaskThread::processRequestPreemption(ZivraRequestContext *context, const QString &message)
{
    ZivraRest::logPreemption(context, message, kEngineName);
    processRequestAbort(context, message, nullptr, false);
}

void ZivraTaskThread::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // TLS errors are only overlooked for a peer whose keys are checked
    // against pins once the handshake completes; any other request keeps
    // the normal verification (no self-signed or wrong-host peers).
    ZivraRest::overlookPinnedSslErrors(reply, errors);
}

void ZivraTaskThread::logPeerChain(const QNetworkReply *reply)
{
    if (reply) {
        const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
        for (int i = 0; i < chain.size(); ++i) {
            const QSslCertificate &cert = chain.at(i);
            qInfo().noquote() << QStringLiteral("Certificate %1").arg(i);
            qInfo().noquote()
                << QStringLiteral("\tOrganization: %1").arg(certField(cert.subjectInfo(QSslCertificate::Organization)));
            qInfo().noquote() << QStringLiteral("\tSubunit: %1")
                                     .arg(certField(cert.subjectInfo(QSslCertificate::OrganizationalUnitName)));
            qInfo().noquote()
                << QStringLiteral("\tCountry: %1").arg(certField(cert.subjectInfo(QSslCertificate::CountryName)));
            qInfo().noquote()
                << QStringLiteral("\tLocality: %1").arg(certField(cert.subjectInfo(QSslCertificate::LocalityName)));
            qInfo().noquote() << QStringLiteral("\tState/Province: %1")
                                     .arg(certField(cert.subjectInfo(QSslCertificate::StateOrProvinceName)));
            qInfo().noquote()
                << QStringLiteral("\tCommon Name: %1").arg(certField(cert.subjectInfo(QSslCertificate::CommonName)));
            qInfo().noquote() << QStringLiteral("\tSerial: %1").arg(QString::fromLatin1(cert.serialNumber().toHex()));
            qInfo().noquote() << QStringLiteral("\tIssuer Organization: %1")
                                     .arg(certField(cert.issuerInfo(QSslCertificate::Organization)));
            qInfo().noquote() << QStringLiteral("\tIssuer Unit Name: %1")
                                     .arg(certField(cert.issuerInfo(QSslCertificate::OrganizationalUnitName)));
            qInfo().noquote()
                << QStringLiteral("\tIssuer Country: %1").arg(certField(cert.issuerInfo(QSslCertificate::CountryName)));
            qInfo().noquote() << QStringLiteral("\tIssuer Locality: %1")
                                     .arg(certField(cert.issuerInfo(QSslCertificate::LocalityName)));
            qInfo().noquote() << QStringLiteral("\tIssuer State/Province: %1")
                                     .arg(certField(cert.issuerInfo(QSslCertificate::StateOrProvinceName)));
            qInfo().noquote() << QStringLiteral("\tIssuer Common Name: %1")
                                     .arg(certField(cert.issuerInfo(QSslCertificate::CommonName)));
        }
    }
    qInfo("Available CA certificates:");
    const QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &ca : cas) {
        qInfo().noquote() << QStringLiteral("COMMON NAME: %1,\tISSUER:%2,\tSERIAL: %3")
                                 .arg(commonNames(ca.subjectInfo(QSslCertificate::CommonName)),
                                      commonNames(ca.issuerInfo(QSslCertificate::CommonName)),
                                      QString::fromLatin1(ca.serialNumber()));
    }
}
