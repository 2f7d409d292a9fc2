#pragma once

// The steps the two REST engines share: the task thread (ZivraTaskThread)
// and the sign-in engine on the main thread (ZivraTaskMaster). Each engine
// calls these with what tells it apart: its log name ("TASK THREAD",
// "TASK MASTER"), its own members and its own abort path.

#include "environment/zivranam.h"
#include "keys/zivraregistercheckcontext.h"
#include "keys/zivraregistercheckgetsaltcontext.h"
#include "net/zivrarequestcontext.h"
#include "onboarding/zivralogincontext.h"

#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>

class ZivraNetworkRequest;
class ZivraRequestManager;

namespace ZivraRest {

// Ends one request: (context, message).
using EndRequest = std::function<void(ZivraRequestContext *, const QString &)>;
// Posts one request over HTTP.
using PostRequest = std::function<bool(ZivraRequestContext *)>;

// "QNetworkReply::<name>" of a network error.
QString networkErrorName(QNetworkReply::NetworkError error);

// Rebuilds the request templates, each with its own headers and the request
// time-out.
void rebuildTemplates(std::initializer_list<ZivraNetworkRequest *> templates);

// Adds one network access manager to the engine's pool, its TLS errors and
// replies going to the engine (replies queued).
template<class Engine>
ZivraNAM *addManager(Engine *engine, QList<ZivraNAM *> &pool)
{
    auto *nam = new ZivraNAM(engine);
    pool.append(nam);
    QObject::connect(nam, &QNetworkAccessManager::sslErrors, engine, &Engine::slotSslErrors);
    QObject::connect(nam, &QNetworkAccessManager::finished, engine, &Engine::slotTaskResponse, Qt::QueuedConnection);
    return nam;
}

// Requests whose replies go with a released manager still end, through
// abortDropped, instead of waiting forever.
void abortUnfinishedReplies(QNetworkAccessManager *nam, QObject *engine, const EndRequest &abortDropped);

// Empties the pool: every manager stops reporting replies to the engine, its
// unfinished requests end through abortDropped, and it is deleted later.
template<class Engine>
void releaseManagers(Engine *engine, QList<ZivraNAM *> &pool, const EndRequest &abortDropped)
{
    while (!pool.isEmpty()) {
        ZivraNAM *nam = pool.takeFirst();
        QObject::disconnect(nam, &QNetworkAccessManager::finished, engine, &Engine::slotTaskResponse);
        abortUnfinishedReplies(nam, engine, abortDropped);
        nam->deleteLater();
    }
}

// The steps a request takes before its kind is looked at: held back by the
// request manager, deferred, opened as a socket session, the network reset
// when one is due (resetFlag), run locally. Returns the result of the
// request when one of them took it, nothing when it goes on to be posted.
std::optional<bool> takeEarlySteps(ZivraRequestContext *context, const char *engineName, QObject *engine,
                                   ZivraRequestManager *manager, std::atomic<bool> &resetFlag,
                                   const std::function<void()> &resetNetwork);

// Runs slotProcessDeferredTask of the context once its delay has passed.
void deferRequest(ZivraRequestContext *context, const char *engineName, QObject *engine);

// Chains the stages of a registration: the completion of a check goes on to
// the user registration, and with salt the completion of the get-salt
// stage goes on to the check. Unique: a stage that comes back through
// dispatch is not chained twice.
template<class Engine>
void connectRegisterChain(Engine *engine, ZivraRequestContext *context, bool salt)
{
    const auto type = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    if (salt) {
        if (auto *getSalt = qobject_cast<ZivraRegisterCheckGetSaltContext *>(context))
            QObject::connect(getSalt, &ZivraRegisterCheckGetSaltContext::signalRequestCompleted, engine,
                             &Engine::postNetworkRequestRC, type);
    }
    if (auto *check = qobject_cast<ZivraRegisterCheckContext *>(context))
        QObject::connect(check, &ZivraRegisterCheckContext::signalRequestCompleted, engine,
                         &Engine::postNetworkRequestRU, type);
}

// Posts a request by its kind: the login stages, the stages of a
// registration, or a plain post.
template<class Engine>
bool postByKind(Engine *engine, ZivraRequestContext *context)
{
    switch (context->m_requestType) {
    case ZivraRequestContext::ReqUserLogin:
        engine->postNetworkRequestLU(qobject_cast<ZivraLoginContext *>(context));
        return true;
    case ZivraRequestContext::ReqRegisterUser:
        engine->postNetworkRequestRU(qobject_cast<ZivraRegisterCheckContext *>(context));
        return true;
    case ZivraRequestContext::ReqRegisterCheck:
        connectRegisterChain(engine, context, false);
        engine->postNetworkRequest(context);
        return true;
    case ZivraRequestContext::ReqRegisterCheckGetSalt:
        connectRegisterChain(engine, context, true);
        engine->postNetworkRequest(context);
        return true;
    default:
        return engine->postNetworkRequest(context);
    }
}

// What tells the engines apart as a request is posted.
struct PostSteps
{
    const char *engineName;
    QObject *engine;
    std::function<QNetworkReply *(ZivraRequestContext *)> send;
    EndRequest preempt;
    // Ends a request that could not be sent.
    EndRequest abortUnsent;
    // Run on the reply once its TLS handshake is done (direct).
    std::function<void(QNetworkReply *)> checkHandshake;
    // Records the uploaded size once the whole body is sent.
    bool trackUpload;
};

// Checks the preconditions, builds the HTTP request and sends it.
bool postRequest(ZivraRequestContext *context, const PostSteps &steps);

// Whether a request would leave outside the Hoxa tunnel while the tunnel
// is required; such a request is not sent. A network-configuration request
// passes, only while no proxy configuration is known when
// onlyWithoutConfig.
bool blockedOutsideHoxa(ZivraRequestContext *context, bool onlyWithoutConfig);

// The next manager of the pool in turn (flipFlag: the engine's turn
// counter), connected ahead when the request asks for it.
ZivraNAM *nextManager(const QList<ZivraNAM *> &pool, int &flipFlag, ZivraRequestContext *context);

// Sends a request built from its HTTP request or, without one, from its raw
// JSON body. networkRequest(body) gives the engine's template.
// invalidTypeLine: logged for an HTTP request of an unknown kind.
QNetworkReply *sendPlain(ZivraNAM *nam, ZivraRequestContext *context, const char *engineName,
                         const char *invalidTypeLine, const std::function<QNetworkRequest(bool)> &networkRequest);

// The login stages, the get-salt and the check stage of a registration.
void postLogin(ZivraLoginContext *context, const PostRequest &post);
void postRegisterCheck(ZivraRegisterCheckGetSaltContext *context, const PostRequest &post);
void postRegisterUser(ZivraRegisterCheckContext *context, const PostRequest &post);

void processResponse(ZivraRequestContext *context, const char *engineName);

// What tells the engines apart as a reply comes back.
struct ReplySteps
{
    const char *engineName;
    std::function<bool()> loggedIn;
    // Ends a request without a response: (context, message, reply, noRetry).
    std::function<void(ZivraRequestContext *, const QString &, QNetworkReply *, bool)> abort;
    std::function<void(ZivraRequestContext *)> processResponse;
    std::function<void(bool)> networkStatus;
    // Whether a body of two bytes or less (but for a login) is read as an
    // API code that may say the session has expired; such a request ends
    // without a retry.
    bool readExpiry;
};

// Takes the reply of a request: aborts the request when the engine is
// logged out or the reply failed, else lets the context process the
// response. The reply is deleted later.
void handleReply(QNetworkReply *reply, const ReplySteps &steps);

// What tells the engines apart as a request is aborted.
struct AbortSteps
{
    const char *engineName;
    // Logged when there is no context.
    const char *noContextLine;
    // API code of a request whose reply is a content conflict.
    qint32 conflictCode;
    // Run after the abort when the request ended with a network error.
    std::function<void(QNetworkReply::NetworkError, QNetworkReply *, const QPointer<ZivraRequestContext> &)>
        onNetworkError;
};

// Fills the failure of a request that ends without a response, lets the
// context abort (retry unless noRetry) and releases it when it is done.
void abortRequest(ZivraRequestContext *context, const QString &message, QNetworkReply *reply, bool noRetry,
                  const AbortSteps &steps);

void logPreemption(ZivraRequestContext *context, const QString &message, const char *engineName);

// True when the request's peer is checked against pins once the handshake
// completes (its own pins with pinning on, or the default pins it does not
// skip): only then may its TLS errors be overlooked.
bool isPinChecked(const ZivraRequestContext *context);
// Overlooks the reply's TLS errors when its peer is pin-checked and every
// error is one the pins answer for.
void overlookPinnedSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
// Aborts a reply whose peer chain does not match the request's own pins or,
// without them, the default pins.
void checkHandshake(QNetworkReply *reply);

} // namespace ZivraRest
