#include "runtime/zivrataskmaster.h"

#include "environment/environmentmgr.h"
#include "environment/zivranam.h"
#include "keys/zivraregistercheckcontext.h"
#include "keys/zivraregistercheckgetsaltcontext.h"
#include "keys/zivraregisterusercontext.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "net/zivrahttprequest.h"
#include "net/zivrarequestcontext.h"
#include "net/zivraservicestrings.h"
#include "net/zivrasocketrequestcontext.h"
#include "net/zivraurls.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QPointer>
#include <QTimer>

namespace {

QString networkErrorName(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("QNetworkReply::") + (key ? QString::fromLatin1(key) : QString::number(int(error)));
}

bool pinningEnabled()
{
    const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
    return settings && settings->certPinningEnabled();
}

} // namespace

ZivraTaskMaster::ZivraTaskMaster(int networkManagers)
    : QObject(nullptr)
    , m_requestManager(std::make_unique<ZivraRequestManager>(this, networkManagers,
                                                             ZivraRequestManager::DEFAULT_REQUESTS_PER_MANAGER))
    , m_standardTemplate(true, true)
    , m_bodyTemplate(true, true)
    , m_systemTrustTemplate(true, true)
    , m_ownPinTemplate(true, true)
{
    qRegisterMetaType<ZivraRequestContext *>("ZivraRequestContext*");
}

ZivraTaskMaster::~ZivraTaskMaster()
{
    clearNetwork();
    qInfo("TASK MASTER: Worker Destroyed.");
}

ZivraThreadState ZivraTaskMaster::state() const
{
    QReadLocker locker(&m_lock);
    return m_state;
}

bool ZivraTaskMaster::isNetworkResetRequested() const
{
    QReadLocker locker(&m_lock);
    return m_resetNetwork;
}

void ZivraTaskMaster::slotLogin()
{
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn)
        return;
    resetNetwork();
    m_state = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("TASK MASTER: ", m_state);
}

void ZivraTaskMaster::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_state != ThreadLoggedIn)
        return;
    clearNetwork();
    m_state = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("TASK MASTER: ", m_state);
}

void ZivraTaskMaster::initNetwork()
{
    const int managers = m_requestManager->networkManagers();
    for (int i = 0; i < managers; ++i) {
        auto *nam = new ZivraNAM(this);
        m_pool.append(nam);
        connect(nam, &QNetworkAccessManager::sslErrors, this, &ZivraTaskMaster::slotSslErrors);
        connect(nam, &QNetworkAccessManager::finished, this, &ZivraTaskMaster::slotTaskResponse, Qt::QueuedConnection);
    }
}

void ZivraTaskMaster::clearRequests()
{
    ZivraNetworkRequest *templates[] = { &m_standardTemplate, &m_bodyTemplate, &m_systemTrustTemplate,
                                         &m_ownPinTemplate };
    for (ZivraNetworkRequest *t : templates) {
        t->m_request = ZivraNetworkRequest::buildRequest(true, t->m_headers);
        t->m_request.setTransferTimeout(ZivraRequestContext::REQUEST_TIMEOUT);
    }
}

void ZivraTaskMaster::clearNetwork()
{
    m_requestManager->reset();
    clearRequests();
    while (!m_pool.isEmpty()) {
        ZivraNAM *nam = m_pool.takeFirst();
        disconnect(nam, &QNetworkAccessManager::finished, this, &ZivraTaskMaster::slotTaskResponse);
        // Requests whose replies go with the manager still end.
        const QList<QNetworkReply *> replies = nam->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : replies) {
            if (reply->isFinished())
                continue;
            QPointer<ZivraRequestContext> context =
                qobject_cast<ZivraRequestContext *>(reply->request().originatingObject());
            reply->disconnect(this);
            reply->abort();
            if (!context)
                continue;
            if (context->m_reply == reply)
                context->m_reply = nullptr;
            processRequestAbort(context, QStringLiteral("Request aborted due to network reset/shutdown."), nullptr);
        }
        nam->deleteLater();
    }
}

void ZivraTaskMaster::resetNetwork()
{
    clearNetwork();
    initNetwork();
    if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr()) {
        env->pinRequest(QStringLiteral("TaskMaster"), m_standardTemplate.m_request, false);
        env->pinRequest(QStringLiteral("TaskMaster"), m_bodyTemplate.m_request, false);
        env->pinRequest(QStringLiteral("TaskMaster"), m_systemTrustTemplate.m_request, true);
        env->pinRequest(QStringLiteral("TaskMaster"), m_ownPinTemplate.m_request, true);
    }
}

bool ZivraTaskMaster::slotMakeRequest(ZivraRequestContext *context)
{
    QReadLocker locker(&m_lock);

    if (!context)
        return postNetworkRequest(nullptr);

    if (m_requestManager->isWaitingForNetwork(context))
        return true;

    if (context->m_delayMs > 0) {
        const int delay = context->m_delayMs;
        QPointer<ZivraRequestContext> guard(context);
        QTimer::singleShot(delay, delay >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, this, [guard]() {
            if (guard)
                guard->slotProcessDeferredTask();
            else
                qWarning("TASK MASTER: Context was destroyed during backoff period");
        });
        return false;
    }

    if (context->m_isSocket) {
        if (auto *socket = qobject_cast<ZivraSocketRequestContext *>(context))
            socket->slotOpenSession();
        return true;
    }

    if (m_resetNetwork) {
        qInfo("TASK MASTER: resetting network communications.");
        resetNetwork();
        m_resetNetwork = false;
    }

    if (context->m_taskExecution) {
        context->processTaskExecution();
        return true;
    }

    const auto chain = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    switch (context->m_requestType) {
    case ZivraRequestContext::ReqUserLogin:
        postNetworkRequestLU(qobject_cast<ZivraLoginContext *>(context));
        return true;
    case ZivraRequestContext::ReqRegisterUser:
        postNetworkRequestRU(qobject_cast<ZivraRegisterCheckContext *>(context));
        return true;
    case ZivraRequestContext::ReqRegisterCheck:
        if (auto *check = qobject_cast<ZivraRegisterCheckContext *>(context))
            connect(check, &ZivraRegisterCheckContext::signalRequestCompleted, this,
                    &ZivraTaskMaster::postNetworkRequestRU, chain);
        postNetworkRequest(context);
        return true;
    case ZivraRequestContext::ReqRegisterCheckGetSalt:
        if (auto *getSalt = qobject_cast<ZivraRegisterCheckGetSaltContext *>(context))
            connect(getSalt, &ZivraRegisterCheckGetSaltContext::signalRequestCompleted, this,
                    &ZivraTaskMaster::postNetworkRequestRC, chain);
        if (auto *check = qobject_cast<ZivraRegisterCheckContext *>(context))
            connect(check, &ZivraRegisterCheckContext::signalRequestCompleted, this,
                    &ZivraTaskMaster::postNetworkRequestRU, chain);
        postNetworkRequest(context);
        return true;
    default:
        return postNetworkRequest(context);
    }
}

bool ZivraTaskMaster::postNetworkRequest(ZivraRequestContext *context)
{
    if (!context) {
        qCritical("TASK MASTER: Request Context is invalid.");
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
        processRequestAbort(context, QStringLiteral("Failure to send http request."), nullptr);
        return false;
    }

    connect(
        reply, &QNetworkReply::encrypted, this, [this, reply]() { checkHandshake(reply); }, Qt::DirectConnection);
    context->assignReply(reply);
    context->cleanupHttpViaReply();
    return true;
}

QNetworkRequest ZivraTaskMaster::getNetworkRequest(ZivraRequestContext *context, bool body)
{
    if (!context->m_pinnedCerts.isEmpty()) {
        QNetworkRequest request = m_ownPinTemplate.m_request;
        request.setSslConfiguration(context->sslConfig(request.sslConfiguration()));
        return request;
    }
    if (context->m_skipDefaultPinning)
        return m_systemTrustTemplate.m_request;
    return body ? m_bodyTemplate.m_request : m_standardTemplate.m_request;
}

QNetworkReply *ZivraTaskMaster::sendNetwork(ZivraRequestContext *context)
{
    static int flipFlag = 0;
    const int type = context->m_requestType;

    if (ZivraCore::ZivraRuntime::m_clientType == ZivraCore::ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE
        && type != ZivraRequestContext::ReqOrvoKelm
        && QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy) {
        const ZivraNetworkServers *servers = ZivraCore::ZivraRuntime::networkServers();
        const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
        if ((servers && servers->forceHoxa()) || (settings && settings->enableProxy())) {
            if (type == ZivraRequestContext::ReqGetNetworkConfig && (!servers || servers->proxyConfigV1().isEmpty())) {
                qDebug("Allow packet as config is not available hence will need to make call to getNetworkConfig "
                       "endpoint to get.");
            } else {
                qDebug().noquote() << QStringLiteral("Packet trying to sneak outside Hoxa for request type: ")
                        + context->typeName();
                return nullptr;
            }
        }
    }

    if (m_state != ThreadLoggedIn) {
        qInfo("TASK MASTER: Not ready to send network requst");
        return nullptr;
    }
    if (m_pool.isEmpty()) {
        qInfo("TASK MASTER: Unable to send network requst");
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

    if (ZivraHttpRequest *http = context->m_httpRequest) {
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
            qCritical("TASK MASTER: invalid HTTP request type.");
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

    qCritical("TASK MASTER: invalid alternative HTTP body. (should not be here)");
    return nullptr;
}

void ZivraTaskMaster::checkHandshake(QNetworkReply *reply)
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

void ZivraTaskMaster::postNetworkRequestLU(ZivraLoginContext *context)
{
    if (!context)
        return;
    switch (context->loginStage()) {
    case ZivraLoginContext::StageInit: {
        const int next = context->loginInit();
        if (next == 4) {
            qInfo("USER LOGIN (INIT): Posting login request.");
            postNetworkRequest(context);
        } else if (next == 2) {
            qInfo("USER LOGIN (INIT): Entering change password registration.");
            context->loginChangePasswordRegister();
        } else {
            qInfo("USER LOGIN (INIT): Entering error return.");
            emit context->signalRequestCompleted(context);
        }
        break;
    }
    case ZivraLoginContext::StageChangePasswordRegister:
        qInfo("USER LOGIN (CHANGE PASSWORD REGISTER): Entering change password registration.");
        context->loginChangePasswordRegister();
        break;
    case ZivraLoginContext::StageChangePasswordLogin:
        qInfo("USER LOGIN (CHANGE PASSWORD LOGIN): Posting login request.");
        postNetworkRequest(context);
        break;
    case ZivraLoginContext::StageLogin:
        qInfo("USER LOGIN (LOGIN): Posting login request.");
        postNetworkRequest(context);
        break;
    default:
        break;
    }
}

void ZivraTaskMaster::postNetworkRequestRC(ZivraRegisterCheckGetSaltContext *context)
{
    if (!context)
        return;
    if (context->m_apiCode != 0 || context->m_status != 1) {
        if (auto *check = qobject_cast<ZivraRegisterCheckContext *>(context))
            emit check->signalRequestCompleted(check);
        else
            emit static_cast<ZivraRequestContext *>(context)->signalRequestCompleted(context);
        return;
    }
    postNetworkRequest(context);
}

void ZivraTaskMaster::postNetworkRequestRU(ZivraRegisterCheckContext *context)
{
    if (!context)
        return;
    if (context->m_apiCode != 0 || context->m_status != 1 || context->checkOnly()) {
        if (auto *user = qobject_cast<ZivraRegisterUserContext *>(context))
            emit user->signalRequestCompleted(user);
        else
            emit static_cast<ZivraRequestContext *>(context)->signalRequestCompleted(context);
        return;
    }
    postNetworkRequest(context);
}

void ZivraTaskMaster::slotTaskResponse(QNetworkReply *reply)
{
    if (!reply) {
        qCritical("TASK MASTER: Error, Invalid network reply.");
        return;
    }

    QPointer<ZivraRequestContext> context = qobject_cast<ZivraRequestContext *>(reply->request().originatingObject());
    if (context) {
        context->m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (context->m_reply != reply)
            context->assignReply(reply);

        if (state() != ThreadLoggedIn && context->m_requestType != ZivraRequestContext::ReqOrvoKelm) {
            processRequestAbort(context, QStringLiteral("Response could not be processed, task service is logged out."),
                                reply);
        } else if (reply->error() != QNetworkReply::NoError) {
            const QNetworkReply::NetworkError error = reply->error();
            if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
                processRequestAbort(context, QStringLiteral("Server Timeout Encountered."), reply);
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
                processRequestAbort(context, QStringLiteral("Network Error Encountered."), reply);
                emit signalNetworkStatus(false);
            }
        } else {
            // The sign-in engine never reads a short body as an expired session.
            context->logHeader(reply, QStringLiteral("x-request-id"));
            context->receiveData();
            const bool deleteWhenDone = context->m_deleteWhenDone;
            processResponse(context);
            emit signalNetworkStatus(true);
            if (deleteWhenDone && context)
                context->deleteLater();
        }
    }

    reply->deleteLater();
}

void ZivraTaskMaster::processResponse(ZivraRequestContext *context)
{
    if (!context) {
        qCritical("TASK MASTER: Error, Invalid request context.");
        return;
    }
    context->processResponse();
}

void ZivraTaskMaster::processRequestAbort(ZivraRequestContext *context, const QString &message, QNetworkReply *reply)
{
    if (!context) {
        qCritical("TASK MASTER: Invalid request context passed to abort handler.");
        return;
    }

    context->m_networkError = reply ? reply->error() : QNetworkReply::NoError;
    if (context->m_apiCode == 0)
        context->m_apiCode = -100;
    if (context->m_errorText.isEmpty())
        context->m_errorText = message;

    const bool deleteWhenDone = context->m_deleteWhenDone;
    const QString name = context->typeName();
    const qint64 callerTag = context->m_callerTag;
    const QNetworkReply::NetworkError error = context->m_networkError;
    QPointer<ZivraRequestContext> guard(context);

    if (!context->processAbort(false))
        return;

    if (error != QNetworkReply::NoError) {
        qInfo().noquote() << QStringLiteral(
                                 "TASK MASTER (%1): Processing abort of Task Request (Id:%2), %3, ERROR = %4")
                                 .arg(name)
                                 .arg(callerTag)
                                 .arg(message, networkErrorName(error));
        if (error == QNetworkReply::UnknownNetworkError) {
            QWriteLocker locker(&m_lock);
            m_resetNetwork = true;
        }
    }

    if (deleteWhenDone && guard)
        guard->deleteLater();
}

void ZivraTaskMaster::processRequestPreemption(ZivraRequestContext *context, const QString &message)
{
    if (context)
        qInfo().noquote() << QStringLiteral("TASK MASTER (%1): Processing premption of Task Request(%2), %3")
                                 .arg(context->typeName())
                                 .arg(context->m_callerTag)
                                 .arg(message);
    processRequestAbort(context, message, nullptr);
}

void ZivraTaskMaster::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (!reply)
        return;
    // Only a peer that is pin-checked after the handshake may have its TLS
    // errors overlooked.
    const auto *context = qobject_cast<const ZivraRequestContext *>(reply->request().originatingObject());
    bool pinChecked = false;
    if (context && !context->m_pinnedCerts.isEmpty()) {
        pinChecked = pinningEnabled();
    } else if (context && !context->m_skipDefaultPinning) {
        const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
        pinChecked = env && env->hasPinned();
    }
    if (pinChecked && ZivraUtil::ignoreSslErrors(errors))
        reply->ignoreSslErrors(errors);
}
