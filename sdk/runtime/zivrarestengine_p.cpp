#include "runtime/zivrarestengine_p.h"

#include "environment/environmentmgr.h"
#include "util/zivrautil.h"
#include "keys/zivraregisterusercontext.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "net/zivrahttprequest.h"
#include "net/zivranetworkrequest.h"
#include "net/zivrasocketrequestcontext.h"
#include "net/zivraurls.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivraruntime.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "util/zivraapicode.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QTimer>

namespace ZivraRest {

QString networkErrorName(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("QNetworkReply::") + (key ? QString::fromLatin1(key) : QString::number(int(error)));
}

void rebuildTemplates(std::initializer_list<ZivraNetworkRequest *> templates)
{
    for (ZivraNetworkRequest *t : templates) {
        t->m_request = ZivraNetworkRequest::buildRequest(true, t->m_headers);
        t->m_request.setTransferTimeout(ZivraRequestContext::REQUEST_TIMEOUT);
    }
}

void abortUnfinishedReplies(QNetworkAccessManager *nam, QObject *engine, const EndRequest &abortDropped)
{
    const QList<QNetworkReply *> replies = nam->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        // A finished reply is already on its way to slotTaskResponse.
        if (reply->isFinished())
            continue;
        QPointer<ZivraRequestContext> context =
            qobject_cast<ZivraRequestContext *>(reply->request().originatingObject());
        reply->disconnect(engine);
        reply->abort();
        if (!context)
            continue;
        if (context->m_reply == reply)
            context->m_reply = nullptr;
        abortDropped(context, QStringLiteral("Request aborted due to network reset/shutdown."));
    }
}

std::optional<bool> takeEarlySteps(ZivraRequestContext *context, const char *engineName, QObject *engine,
                                   ZivraRequestManager *manager, std::atomic<bool> &resetFlag,
                                   const std::function<void()> &resetNetwork)
{
    if (manager->isWaitingForNetwork(context))
        return true;

    if (context->m_delayMs > 0) {
        deferRequest(context, engineName, engine);
        return false;
    }

    if (context->m_isSocket) {
        if (auto *socket = qobject_cast<ZivraSocketRequestContext *>(context))
            socket->slotOpenSession();
        return true;
    }

    if (resetFlag) {
        qInfo("%s: resetting network communications.", engineName);
        resetNetwork();
        resetFlag = false;
    }

    if (context->m_taskExecution) {
        context->processTaskExecution();
        return true;
    }

    return std::nullopt;
}

void deferRequest(ZivraRequestContext *context, const char *engineName, QObject *engine)
{
    const int delay = context->m_delayMs;
    QPointer<ZivraRequestContext> guard(context);
    QTimer::singleShot(delay, delay >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, engine, [guard, engineName]() {
        if (guard)
            guard->slotProcessDeferredTask();
        else
            qWarning("%s: Context was destroyed during backoff period", engineName);
    });
}

bool postRequest(ZivraRequestContext *context, const PostSteps &steps)
{
    if (!context) {
        qCritical("%s: Request Context is invalid.", steps.engineName);
        return false;
    }

    if (!context->preCondition()) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": Failed request preconditions, ")
                + context->m_errorText;
        steps.preempt(context, context->m_errorText);
        return false;
    }

    ZivraHttpRequest *http = context->makeRequest();
    if (!http) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": Could not create http request.");
        steps.preempt(context, QStringLiteral("Failure to create http request."));
        return false;
    }
    // A context that keeps only a raw body leaves its HTTP body unassigned.
    if (context->m_body.isEmpty() && context->m_httpRequest != http)
        context->assignHttpRequest(http);

    QNetworkReply *reply = steps.send(context);
    if (http != context->m_httpRequest && !http->parent()) {
        if (reply)
            http->setParent(reply);
        else
            delete http;
    }
    if (!reply) {
        // Not sent (open-access guard, logged out, no managers, bad request
        // kind): the request still ends.
        steps.abortUnsent(context, QStringLiteral("Failure to send http request."));
        return false;
    }

    if (steps.trackUpload) {
        QPointer<ZivraRequestContext> guard(context);
        QObject::connect(reply, &QNetworkReply::uploadProgress, steps.engine, [guard](qint64 sent, qint64 total) {
            if (guard && total != 0 && sent == total)
                guard->m_bytesUploaded = total;
        });
    }
    const std::function<void(QNetworkReply *)> checkHandshake = steps.checkHandshake;
    QObject::connect(
        reply, &QNetworkReply::encrypted, steps.engine, [checkHandshake, reply]() { checkHandshake(reply); },
        Qt::DirectConnection);
    context->assignReply(reply);
    context->cleanupHttpViaReply();
    return true;
}

bool blockedOutsideHoxa(ZivraRequestContext *context, bool onlyWithoutConfig)
{
    const int type = context->m_requestType;
    if (type == ZivraRequestContext::ReqOrvoKelm || QNetworkProxy::applicationProxy().type() != QNetworkProxy::NoProxy)
        return false;
    const ZivraNetworkServers *servers = ZivraCore::ZivraRuntime::networkServers();
    const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
    if (!((servers && servers->forceHoxa()) || (settings && settings->enableProxy())))
        return false;
    if (type == ZivraRequestContext::ReqGetNetworkConfig
        && (!onlyWithoutConfig || !servers || servers->proxyConfigV1().isEmpty())) {
        qDebug("Allow packet as config is not available hence will need to make call to getNetworkConfig "
               "endpoint to get.");
        return false;
    }
    qDebug().noquote() << QStringLiteral("Packet trying to sneak outside Hoxa for request type: ")
            + context->typeName();
    return true;
}

ZivraNAM *nextManager(const QList<ZivraNAM *> &pool, int &flipFlag, ZivraRequestContext *context)
{
    const int managers = pool.size();
    if (flipFlag >= managers)
        flipFlag = 0;
    const int index = flipFlag;
    flipFlag = index + 1 >= managers ? 0 : index + 1;
    ZivraNAM *nam = pool.at(index);

    if (context->m_preconnect)
        nam->connectToHostEncrypted(ZivraURLs::getHost(), quint16(ZivraURLs::getPort()),
                                    QSslConfiguration::defaultConfiguration());
    return nam;
}

QNetworkReply *sendPlain(ZivraNAM *nam, ZivraRequestContext *context, const char *engineName,
                         const char *invalidTypeLine, const std::function<QNetworkRequest(bool)> &networkRequest)
{
    if (ZivraHttpRequest *http = context->m_httpRequest) {
        QNetworkRequest request = networkRequest(false);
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
            qCritical("%s", invalidTypeLine);
            return nullptr;
        }
    }

    if (!context->m_body.isEmpty()) {
        QNetworkRequest request = networkRequest(true);
        request.setOriginatingObject(context);
        request.setUrl(context->m_url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return nam->post(request, context->m_body);
    }

    qCritical("%s: invalid alternative HTTP body. (should not be here)", engineName);
    return nullptr;
}

void postLogin(ZivraLoginContext *context, const PostRequest &post)
{
    if (!context)
        return;

    switch (context->loginStage()) {
    case ZivraLoginContext::StageInit: {
        const int next = context->loginInit();
        if (next == 4) {
            qInfo("USER LOGIN (INIT): Posting login request.");
            post(context);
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
        post(context);
        break;
    case ZivraLoginContext::StageLogin:
        qInfo("USER LOGIN (LOGIN): Posting login request.");
        post(context);
        break;
    default:
        break;
    }
}

void postRegisterCheck(ZivraRegisterCheckGetSaltContext *context, const PostRequest &post)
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
    post(context);
}

void postRegisterUser(ZivraRegisterCheckContext *context, const PostRequest &post)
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
    post(context);
}

void processResponse(ZivraRequestContext *context, const char *engineName)
{
    if (!context) {
        qCritical("%s: Error, Invalid request context.", engineName);
        return;
    }
    context->processResponse();
}

void handleReply(QNetworkReply *reply, const ReplySteps &steps)
{
    if (!reply) {
        qCritical("%s: Error, Invalid network reply.", steps.engineName);
        return;
    }

    QPointer<ZivraRequestContext> context = qobject_cast<ZivraRequestContext *>(reply->request().originatingObject());
    if (context) {
        context->m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (context->m_reply != reply)
            context->assignReply(reply);

        const int type = context->m_requestType;
        if (!steps.loggedIn() && type != ZivraRequestContext::ReqOrvoKelm) {
            steps.abort(context, QStringLiteral("Response could not be processed, task service is logged out."), reply,
                        false);
        } else if (reply->error() != QNetworkReply::NoError) {
            const QNetworkReply::NetworkError error = reply->error();
            if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
                steps.abort(context, QStringLiteral("Server Timeout Encountered."), reply, false);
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
                steps.abort(context, QStringLiteral("Network Error Encountered."), reply, false);
                steps.networkStatus(false);
            }
        } else {
            context->logHeader(reply, QStringLiteral("x-request-id"));
            context->receiveData();
            bool expired = false;
            if (steps.readExpiry && context->m_replyData.size() <= 2 && type != ZivraRequestContext::ReqUserLogin) {
                const int code = ZivraAPICode::fromByteArray(context->m_replyData);
                expired = context->checkApiCodeForSessionExpiration(code, 1);
            }
            if (expired) {
                steps.abort(context, QStringLiteral("Session Timeout."), reply, true);
            } else {
                const bool deleteWhenDone = context->m_deleteWhenDone;
                steps.processResponse(context);
                steps.networkStatus(true);
                if (deleteWhenDone && context)
                    context->deleteLater();
            }
        }
    }

    reply->deleteLater();
}

void abortRequest(ZivraRequestContext *context, const QString &message, QNetworkReply *reply, bool noRetry,
                  const AbortSteps &steps)
{
    if (!context) {
        qCritical("%s", steps.noContextLine);
        return;
    }

    context->m_networkError = reply ? reply->error() : QNetworkReply::NoError;
    if (context->m_apiCode == 0)
        context->m_apiCode =
            reply && reply->error() == QNetworkReply::ContentConflictError ? steps.conflictCode : qint32(-100);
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
        qInfo().noquote() << QLatin1String(steps.engineName)
                + QStringLiteral(" (%1): Processing abort of Task Request (Id:%2), %3, ERROR = %4")
                      .arg(name)
                      .arg(callerTag)
                      .arg(message, networkErrorName(error));
        steps.onNetworkError(error, reply, guard);
    }

    if (deleteWhenDone && guard)
        guard->deleteLater();
}

void logPreemption(ZivraRequestContext *context, const QString &message, const char *engineName)
{
    if (context)
        qInfo().noquote() << QLatin1String(engineName)
                + QStringLiteral(" (%1): Processing premption of Task Request(%2), %3")
                      .arg(context->typeName())
                      .arg(context->m_callerTag)
                      .arg(message);
}

bool isPinChecked(const ZivraRequestContext *context)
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

void overlookPinnedSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (!reply)
        return;
    const auto *context = qobject_cast<const ZivraRequestContext *>(reply->request().originatingObject());
    if (isPinChecked(context) && ZivraUtil::ignoreSslErrors(errors))
        reply->ignoreSslErrors(errors);
}

void checkHandshake(QNetworkReply *reply)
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

} // namespace ZivraRest
