// Dispatch of a request and the building and sending of its HTTP request.

#include "runtime/zivrataskthread.h"

#include "environment/environmentmgr.h"
#include "environment/zivranam.h"
#include "keys/zivraaccount.h"
#include "keys/zivraregistercheckcontext.h"
#include "keys/zivrasession.h"
#include "messaging/users/zivracontactbackupcontext.h"
#include "net/zivraconvobackupcontext.h"
#include "net/zivrahttprequest.h"
#include "net/zivranetworkbase.h"
#include "net/zivrarequestcontext.h"
#include "net/zivrasocketrequestcontext.h"
#include "net/zivraurls.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

QSslConfiguration systemTrustConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslConfiguration::systemCaCertificates());
    return config;
}

void setRawHeaders(QNetworkRequest &request, const QMap<QString, QString> &headers, const char *logPrefix)
{
    const bool log = ZivraCore::ZivraRuntime::developerLoggingEnabled();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        // Credentials (the bearer token among them) never reach the log.
        if (log)
            qDebug().noquote() << QString::fromLatin1(logPrefix) + it.key() + QStringLiteral(" : ")
                    + ZivraNetworkBase::loggableHeaderValue(it.key(), it.value());
    }
}

} // namespace

bool ZivraTaskThread::slotMakeRequest(ZivraRequestContext *context)
{
    QReadLocker locker(&m_lock);

    if (!context)
        return postNetworkRequest(nullptr);

    if (m_requestManager->isWaitingForNetwork(context))
        return true;

    if (context->m_delayMs > 0) {
        deferRequest(context);
        return false;
    }

    if (context->m_isSocket) {
        if (auto *socket = qobject_cast<ZivraSocketRequestContext *>(context))
            socket->slotOpenSession();
        return true;
    }

    if (m_resetNetwork) {
        qInfo("TASK THREAD: resetting network communications.");
        resetNetwork();
        m_resetNetwork = false;
    }

    if (context->m_taskExecution) {
        context->processTaskExecution();
        return true;
    }

    switch (context->m_requestType) {
    case ZivraRequestContext::ReqUserLogin:
        postNetworkRequestLU(qobject_cast<ZivraLoginContext *>(context));
        return true;
    case ZivraRequestContext::ReqConvoBackup:
        postNetworkRequestConvoBackup(qobject_cast<ZivraConvoBackupContext *>(context));
        return true;
    case ZivraRequestContext::ReqContactBackup:
        postNetworkRequestContactBackup(qobject_cast<ZivraContactBackupContext *>(context));
        return true;
    case ZivraRequestContext::ReqRegisterUser:
        postNetworkRequestRU(qobject_cast<ZivraRegisterCheckContext *>(context));
        return true;
    case ZivraRequestContext::ReqRegisterCheck:
        connectRegisterChain(context, false);
        postNetworkRequest(context);
        return true;
    case ZivraRequestContext::ReqRegisterCheckGetSalt:
        connectRegisterChain(context, true);
        postNetworkRequest(context);
        return true;
    default:
        return postNetworkRequest(context);
    }
}

void ZivraTaskThread::deferRequest(ZivraRequestContext *context)
{
    const int delay = context->m_delayMs;
    QPointer<ZivraRequestContext> guard(context);
    QTimer::singleShot(delay, delay >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, this, [guard]() {
        if (guard)
            guard->slotProcessDeferredTask();
        else
            qWarning("TASK THREAD: Context was destroyed during backoff period");
    });
}

bool ZivraTaskThread::postNetworkRequest(ZivraRequestContext *context)
{
    if (!context) {
        qCritical("TASK THREAD: Request Context is invalid.");
        return false;
    }

    if (!context->preCondition()) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": Failed request preconditions, ")
                + context->m_errorText;
        processRequestPreemption(context, context->m_errorText);
        return false;
    }

    ZivraHttpRequest *http = context->makeRequest();
    if (!http) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": Could not create http request.");
        processRequestPreemption(context, QStringLiteral("Failure to create http request."));
        return false;
    }
    // A context that keeps only a raw body leaves its HTTP body unassigned.
    if (context->m_body.isEmpty() && context->m_httpRequest != http)
        context->assignHttpRequest(http);

    QNetworkReply *reply = sendNetwork(context);
    if (http != context->m_httpRequest && !http->parent()) {
        if (reply)
            http->setParent(reply);
        else
            delete http;
    }
    if (!reply) {
        // Not sent (open-access guard, logged out, no managers, bad request
        // kind): the request still ends, without a retry.
        processRequestAbort(context, QStringLiteral("Failure to send http request."), nullptr, true);
        return false;
    }

    QPointer<ZivraRequestContext> guard(context);
    connect(reply, &QNetworkReply::uploadProgress, this, [guard](qint64 sent, qint64 total) {
        if (guard && total != 0 && sent == total)
            guard->m_bytesUploaded = total;
    });
    connect(
        reply, &QNetworkReply::encrypted, this, [this, reply]() { checkHandshake(reply); }, Qt::DirectConnection);
    context->assignReply(reply);
    context->cleanupHttpViaReply();
    return true;
}

QNetworkRequest ZivraTaskThread::getNetworkRequest(ZivraRequestContext *context, bool body)
{
    if (!context->m_pinnedCerts.isEmpty()) {
        QNetworkRequest request = m_ownPinTemplate.m_request;
        request.setSslConfiguration(context->sslConfig(request.sslConfiguration()));
        return request;
    }
    if (context->m_skipDefaultPinning) {
        const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
        if (env && env->hasPinned())
            m_systemTrustTemplate.m_request.setSslConfiguration(systemTrustConfiguration());
        return m_systemTrustTemplate.m_request;
    }
    return body ? m_bodyTemplate.m_request : m_standardTemplate.m_request;
}

QNetworkReply *ZivraTaskThread::sendNetwork(ZivraRequestContext *context)
{
    static int flipFlag = 0;
    const int type = context->m_requestType;

    if (type != ZivraRequestContext::ReqOrvoKelm
        && QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy) {
        const ZivraNetworkServers *servers = ZivraCore::ZivraRuntime::networkServers();
        const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
        if ((servers && servers->forceHoxa()) || (settings && settings->enableProxy())) {
            if (type == ZivraRequestContext::ReqGetNetworkConfig) {
                qDebug("Allow packet as config is not available hence will need to make call to getNetworkConfig "
                       "endpoint to get.");
            } else {
                qDebug().noquote() << QStringLiteral("Packet trying to sneak outside Hoxa for request type: ")
                        + context->typeName();
                return nullptr;
            }
        }
    }

    if (type == ZivraRequestContext::ReqOrvoKelm && m_pool.isEmpty()) {
        clearNetwork();
        initNetwork();
    }

    if (m_state != ThreadLoggedIn && type != ZivraRequestContext::ReqOrvoKelm) {
        qInfo("TASK THREAD: Not logged in. Not ready to send network request");
        return nullptr;
    }

    if (m_pool.isEmpty()) {
        qInfo("TASK THREAD: Unable to send network request because NM are empty");
        return nullptr;
    }

    const int managers = m_pool.size();
    if (flipFlag >= managers)
        flipFlag = 0;
    const int index = flipFlag;
    flipFlag = index + 1 >= managers ? 0 : index + 1;
    ZivraNAM *nam = m_pool.at(index);

    if (context->m_preconnect)
        nam->connectToHostEncrypted(ZivraURLs::getHost(), quint16(ZivraURLs::getPort()),
                                    QSslConfiguration::defaultConfiguration());

    ZivraHttpRequest *http = context->m_httpRequest;

    if (context->m_tdfRequest) {
        if (!http) {
            qCritical("TASK THREAD: invalid TDF HTTP request.");
            return nullptr;
        }
        QNetworkRequest request = getNetworkRequest(context, false);
        request.setOriginatingObject(context);
        request.setUrl(http->m_requestUrl);
        if (context->m_isRetry && context->m_session) {
            const ZivraCore::ZivraAccount *account = context->m_session->getAccount();
            if (account && !account->getSsoAccessToken().isEmpty())
                http->m_rawHeaders.insert(QStringLiteral("Authorization"),
                                          QStringLiteral("Bearer ") + account->getSsoAccessToken());
        }
        setRawHeaders(request, http->m_rawHeaders, "TDF Request rawHeader:: ");
        switch (http->m_httpReqType) {
        case ZivraHttpRequest::MultipartPost:
            return nam->post(request, http);
        case ZivraHttpRequest::JsonPost:
            return nam->post(request, http->m_payload);
        case ZivraHttpRequest::Get:
            return nam->get(request);
        default:
            qCritical("TASK THREAD: invalid HTTP request type.");
            return nullptr;
        }
    }

    if (context->m_serviceRequest) {
        QNetworkRequest request(context->m_url);
        const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
        if (env && env->hasPinned())
            request.setSslConfiguration(systemTrustConfiguration());
        request.setOriginatingObject(context);
        if (http)
            setRawHeaders(request, http->m_rawHeaders, "OrvoService rawHeader:: ");
        switch (http ? int(http->m_httpReqType) : -1) {
        case ZivraHttpRequest::ServicePost:
            return nam->post(request, context->m_body);
        case ZivraHttpRequest::ServiceGet:
            return nam->get(request);
        case ZivraHttpRequest::ServicePut:
            return nam->put(request, context->m_body);
        default:
            qCritical("TASK THREAD: invalid  HTTP request type for OrvoServiceRequest.");
            return nullptr;
        }
    }

    if (http) {
        QNetworkRequest request = getNetworkRequest(context, false);
        request.setOriginatingObject(context);
        request.setUrl(http->m_requestUrl);
        switch (http->m_httpReqType) {
        case ZivraHttpRequest::Get:
            return nam->get(request);
        case ZivraHttpRequest::JsonPost:
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            return nam->post(request, http->m_payload);
        case ZivraHttpRequest::MultipartPost:
            return nam->post(request, http);
        default:
            qCritical("TASK THREAD: invalid  HTTP request type.");
            return nullptr;
        }
    }

    if (!context->m_body.isEmpty()) {
        QNetworkRequest request = getNetworkRequest(context, true);
        request.setOriginatingObject(context);
        request.setUrl(context->m_url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return nam->post(request, context->m_body);
    }

    qCritical("TASK THREAD: invalid alternative HTTP body. (should not be here)");
    return nullptr;
}

bool ZivraTaskThread::isPinChecked(const ZivraRequestContext *context)
{
    if (!context)
        return false;
    if (!context->m_pinnedCerts.isEmpty()) {
        const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
        return settings && settings->certPinningEnabled();
    }
    if (context->m_skipDefaultPinning)
        return false;
    const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    return env && env->hasPinned();
}

void ZivraTaskThread::checkHandshake(QNetworkReply *reply)
{
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    auto *context = qobject_cast<ZivraRequestContext *>(reply->request().originatingObject());
    if (!context) {
        reply->abort();
        return;
    }
    if (!context->m_pinnedCerts.isEmpty()) {
        if (!context->isPinned(chain)) {
            qCritical("SSL ERROR: request is not pinned to unique cert.");
            reply->abort();
        }
        return;
    }
    const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    if (env && !env->isPinned(chain, context->m_skipDefaultPinning)) {
        qCritical("SSL ERROR: request is not pinned to default cert.");
        reply->abort();
    }
}
