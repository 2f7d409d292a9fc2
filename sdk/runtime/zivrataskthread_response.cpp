// Replies, aborts, pre-emptions and TLS errors of the task thread.

#include "runtime/zivrataskthread.h"

#include "metrics/zivraclientmetricsmgr.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivraruntime.h"
#include "tunnel/zivrahoxavendor.h"
#include "tunnel/zivraproxymgr.h"
#include "util/zivraapicode.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QMetaEnum>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

QString networkErrorName(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("QNetworkReply::") + (key ? QString::fromLatin1(key) : QString::number(int(error)));
}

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
    if (!reply) {
        qCritical("TASK THREAD: Error, Invalid network reply.");
        return;
    }

    QPointer<ZivraRequestContext> context = qobject_cast<ZivraRequestContext *>(reply->request().originatingObject());
    if (context) {
        context->m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (context->m_reply != reply)
            context->assignReply(reply);

        const int type = context->m_requestType;
        if (threadState() != ThreadLoggedIn && type != ZivraRequestContext::ReqOrvoKelm) {
            processRequestAbort(context, QStringLiteral("Response could not be processed, task service is logged out."),
                                reply, false);
        } else if (reply->error() != QNetworkReply::NoError) {
            const QNetworkReply::NetworkError error = reply->error();
            if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
                processRequestAbort(context, QStringLiteral("Server Timeout Encountered."), reply, false);
            } else {
                context->logHeader(reply, QStringLiteral("x-request-id"));
                if (context->m_httpStatus >= 400) {
                    ZivraCore::ZivraClientMetricsMgr::sendHttpErrorEvent(
                        context->m_httpStatus, context->m_url.path(QUrl::FullyDecoded),
                        QString::fromUtf8(reply->rawHeader("x-request-id")),
                        QString::fromUtf8(reply->rawHeader("X-Zivra-Error-Code")),
                        context->m_url.host(QUrl::FullyDecoded));
                }
                context->receiveData();
                processRequestAbort(context, QStringLiteral("Network Error Encountered."), reply, false);
                emit signalNetworkStatus(false);
            }
        } else {
            context->logHeader(reply, QStringLiteral("x-request-id"));
            context->receiveData();
            bool expired = false;
            if (context->m_replyData.size() <= 2 && type != ZivraRequestContext::ReqUserLogin) {
                const int code = ZivraAPICode::fromByteArray(context->m_replyData);
                expired = context->checkApiCodeForSessionExpiration(code, 1);
            }
            if (expired) {
                processRequestAbort(context, QStringLiteral("Session Timeout."), reply, true);
            } else {
                const bool deleteWhenDone = context->m_deleteWhenDone;
                processResponse(context);
                emit signalNetworkStatus(true);
                if (deleteWhenDone && context)
                    context->deleteLater();
            }
        }
    }

    reply->deleteLater();
}

void ZivraTaskThread::processResponse(ZivraRequestContext *context)
{
    if (!context) {
        qCritical("TASK THREAD: Error, Invalid request context.");
        return;
    }
    context->processResponse();
}

void ZivraTaskThread::processRequestAbort(ZivraRequestContext *context, const QString &message, QNetworkReply *reply,
                                          bool noRetry)
{
    if (!context) {
        qCritical("Invalid request context passed to abort handler.");
        return;
    }

    if (reply) {
        context->m_networkError = reply->error();
        if (context->m_apiCode == 0)
            context->m_apiCode = reply->error() == QNetworkReply::ContentConflictError ? 68 : -100;
    } else {
        context->m_networkError = QNetworkReply::NoError;
        if (context->m_apiCode == 0)
            context->m_apiCode = -100;
    }
    if (context->m_errorText.isEmpty())
        context->m_errorText = message;

    const bool deleteWhenDone = context->m_deleteWhenDone;
    const QString name = context->typeName();
    const qint64 callerTag = context->m_callerTag;
    const QNetworkReply::NetworkError error = context->m_networkError;
    QPointer<ZivraRequestContext> guard(context);

    if (!context->processAbort(noRetry))
        return;

    if (error != QNetworkReply::NoError) {
        qInfo().noquote() << QStringLiteral(
                                 "TASK THREAD (%1): Processing abort of Task Request (Id:%2), %3, ERROR = %4")
                                 .arg(name)
                                 .arg(callerTag)
                                 .arg(message, networkErrorName(error));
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
    }

    if (deleteWhenDone && guard)
        guard->deleteLater();
}

void ZivraTaskThread::processRequestPreemption(ZivraRequestContext *context, const QString &message)
{
    if (context)
        qInfo().noquote() << QStringLiteral("TASK THREAD (%1): Processing premption of Task Request(%2), %3")
                                 .arg(context->typeName())
                                 .arg(context->m_callerTag)
                                 .arg(message);
    processRequestAbort(context, message, nullptr, false);
}

void ZivraTaskThread::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (!reply)
        return;
    // TLS errors are only overlooked for a peer whose keys are checked
    // against pins once the handshake completes; any other request keeps
    // the normal verification (no self-signed or wrong-host peers).
    const auto *context = qobject_cast<const ZivraRequestContext *>(reply->request().originatingObject());
    if (!isPinChecked(context))
        return;
    if (ZivraUtil::ignoreSslErrors(errors))
        reply->ignoreSslErrors(errors);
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
