#include "messaging/pipeline/zivramessageservice.h"

#include "environment/environmentmgr.h"
#include "keys/zivrasession.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/pipeline/zivramessagecommitthread.h"
#include "messaging/pipeline/zivramessagedownloadthread.h"
#include "messaging/pipeline/zivramessagesendthread.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "mls/zivramlsservicethreadhandler.h"
#include "net/zivraservicestrings.h"
#include "runtime/zivraruntime.h"

#include <QDebug>
#include <QMetaType>
#include <QThread>

namespace {

const ZivraServiceTexts kSendTexts = { "ZivraMessageService", "", "",
                                       "MESSAGE SERVICE: ZivraMessageSendThread, Shutdown Thread (%p)",
                                       "MessageService" };
const ZivraServiceTexts kDownloadTexts = { "ZivraMessageService", "", "",
                                           "MESSAGE SERVICE: ZivraMessageDownloadThread, Shutdown Thread (%p)",
                                           "MessageService" };
const ZivraServiceTexts kCommitTexts = { "ZivraMessageService", "", "",
                                         "MESSAGE SERVICE: ZivraMessageSvcThread, Shutdown Thread (%p)",
                                         "MessageService" };

const char kLoggedOutText[] = "Request could not be completed, message service is logged out.";

void registerMetaTypes()
{
    zivraRegisterServiceTypes();
    qRegisterMetaType<ZivraApplicationState>("ZivraApplicationState");
    qRegisterMetaType<ZivraStatusReason>("ZivraStatusReason");
    qRegisterMetaType<ZivraDeviceSyncList>("ZivraDeviceSyncList");
    qRegisterMetaType<ZivraSwitchboardMetadata>("ZivraSwitchboardMetadata");
    qRegisterMetaType<ZivraCore::ZivraSession *>("ZivraCore::ZivraSession*");
    qRegisterMetaType<ZivraRequestContext *>("ZivraRequestContext*");
    qRegisterMetaType<ZivraSendContext *>("ZivraSendContext*");
    qRegisterMetaType<ZivraUserValidateUpdate *>("ZivraUserValidateUpdate*");
}

// The MLS handler lives on the commit thread: while that thread runs it is
// deleted there; once the thread has stopped nothing else can touch it.
void releaseHandler(ZivraMlsServiceThreadHandler *handler)
{
    if (!handler)
        return;
    if (handler->thread() && handler->thread()->isRunning())
        handler->deleteLater();
    else
        delete handler;
}

// A request that no worker will take still has to reach its completion.
void refuseRequest(ZivraRequestContext *context, bool deleteWhenDone)
{
    if (deleteWhenDone) {
        context->deleteLater();
        return;
    }
    qCritical().noquote() << context->typeName() + QStringLiteral(": ") + QLatin1String(kLoggedOutText);
    context->m_apiCode = -100;
    context->m_errorText = QLatin1String(kLoggedOutText);
    context->processAbort(true);
}

} // namespace

ZivraMessageService::ZivraMessageService()
    : QObject(nullptr)
    , m_sendFrame(kSendTexts)
    , m_downloadFrame(kDownloadTexts)
    , m_commitFrame(kCommitTexts)
{
    registerMetaTypes();
    startThreads();
    setObjectName(QStringLiteral("ZivraMessageService"));
    qInfo("MESSAGE SERVICE: Started.");
    QWriteLocker locker(&m_lock);
    m_state = ServiceStarted;
}

ZivraMessageService::~ZivraMessageService()
{
    stopThreads();
    {
        QWriteLocker locker(&m_lock);
        m_pendingDownloads.clear();
        m_downloadJobCounter = 0;
    }
    qInfo("MESSAGE SERVICE: Shutdown.");
    {
        QWriteLocker locker(&m_lock);
        m_state = ServiceShutdown;
    }
    m_mlsHandler.reset();
}

void ZivraMessageService::startThreads()
{
    QWriteLocker locker(&m_lock);
    m_sendFrame.startWorker([this](QThread *thread) { return new ZivraMessageSendThread(thread, this); });
    m_downloadFrame.startWorker([this](QThread *thread) { return new ZivraMessageDownloadThread(thread, this); });
    m_commitFrame.startWorker([this](QThread *thread) { return new ZivraMessageCommitThread(thread, this); });
}

void ZivraMessageService::stopThreads()
{
    // Not under the service lock: a worker may be waiting for it in
    // msgThreadState() and would never let its thread finish.
    m_sendFrame.stopWorker();
    m_downloadFrame.stopWorker();
    m_commitFrame.stopWorker();
}

ZivraMessageSendThread *ZivraMessageService::sendWorker() const
{
    return m_sendFrame.workerAs<ZivraMessageSendThread>();
}

ZivraMessageDownloadThread *ZivraMessageService::downloadWorker() const
{
    return m_downloadFrame.workerAs<ZivraMessageDownloadThread>();
}

ZivraMessageCommitThread *ZivraMessageService::commitWorker() const
{
    return m_commitFrame.workerAs<ZivraMessageCommitThread>();
}

ZivraMlsServiceThreadHandler *ZivraMessageService::mlsHandler() const
{
    QReadLocker locker(&m_lock);
    return m_mlsHandler.get();
}

ZivraServiceState ZivraMessageService::state() const
{
    QReadLocker locker(&m_lock);
    return m_state;
}

bool ZivraMessageService::mlsCounts() const
{
    // Reading the environment manager must not build the runtime.
    if (!ZivraCore::ZivraRuntime::m_initialized)
        return false;
    const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    return env && env->mlsServiceEnabled();
}

void ZivraMessageService::installMLS()
{
    if (!mlsCounts())
        return;
    QWriteLocker locker(&m_lock);
    if (m_mlsHandler)
        return;
    auto *handler = new ZivraMlsServiceThreadHandler(&m_commitFrame.thread(), this);
    m_mlsHandler = std::shared_ptr<ZivraMlsServiceThreadHandler>(handler, releaseHandler);
}

void ZivraMessageService::uninstallMLS()
{
    QWriteLocker locker(&m_lock);
    m_mlsHandler.reset();
}

bool ZivraMessageService::login(ZivraCore::ZivraSession *session, bool startOutboxService)
{
    ZivraCore::ZivraRuntime::taskSvcLogin();
    installMLS();
    emit signalLogin(session, startOutboxService);
    return true;
}

bool ZivraMessageService::logout(ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool recoverService)
{
    if (reason == StatusReasonUnknownFirst) {
        QWriteLocker locker(&m_lock);
        m_state = ServiceUnknown;
    }
    emit signalLogout(session, reason, recoverService);
    return true;
}

bool ZivraMessageService::loginRuleHolds(ZivraThreadState wanted) const
{
    ZivraMessageDownloadThread *download = downloadWorker();
    ZivraMessageCommitThread *commit = commitWorker();
    ZivraMessageSendThread *send = sendWorker();
    if (!download || !commit || !send)
        return false;
    if (download->threadState() != wanted || commit->threadState() != wanted || send->threadState() != wanted)
        return false;
    if (mlsCounts())
        return m_mlsHandler && m_mlsHandler->threadState() == wanted;
    return true;
}

bool ZivraMessageService::isLoggedIn() const
{
    QReadLocker locker(&m_lock);
    return loginRuleHolds(ThreadLoggedIn);
}

void ZivraMessageService::msgThreadState(ZivraThreadState state, ZivraStatusReason reason)
{
    QWriteLocker locker(&m_lock);
    ZivraServiceState newState = m_state;
    if ((state == ThreadLoggedIn || state == ThreadLoggedOut) && loginRuleHolds(state)) {
        qInfo().noquote() << QStringLiteral("MESSAGE SERVICE: ") + QThread::currentThread()->objectName()
                + QStringLiteral(", ") + threadStateString(state) + QStringLiteral(".");
        if (state == ThreadLoggedIn) {
            ZivraCore::ZivraSession::serviceLoggedIn(QStringLiteral("MessageService"));
            newState = ServiceLoggedIn;
        } else {
            ZivraCore::ZivraSession::serviceLoggedOut(QStringLiteral("MessageService"));
            newState = ServiceLoggedOut;
        }
    }
    if (newState == m_state)
        return;
    m_state = newState;
    if (ZivraCore::ZivraSession::m_closingSession || ZivraCore::ZivraSession::m_activeSession.isNull())
        return;
    emit signalState(newState, reason);
}

bool ZivraMessageService::isClientSynced() const
{
    ZivraMessageCommitThread *commit = commitWorker();
    if (!commit)
        return false;
    const ZivraApplicationState state = commit->syncState();
    return state == AppStateOnNormal || state == AppStateOnLoginSyncEnd;
}

bool ZivraMessageService::resetNetwork()
{
    emit signalResetNetwork();
    return true;
}

bool ZivraMessageService::send(ZivraSendContext *context, bool deleteWhenDone)
{
    if (!context || !sendWorker())
        return false;
    context->m_deleteWhenDone = deleteWhenDone;
    emit signalMessageSend(context);
    return true;
}

bool ZivraMessageService::makeRequestMls(ZivraRequestContext *context, bool deleteWhenDone)
{
    if (!context)
        return false;
    ZivraMlsServiceThreadHandler *handler = mlsHandler();
    if (handler && handler->threadState() == ThreadLoggedIn) {
        context->m_deleteWhenDone = deleteWhenDone;
        emit signalMakeRequestMls(context);
        return true;
    }
    refuseRequest(context, deleteWhenDone);
    return false;
}

bool ZivraMessageService::makeRequestLegacy(ZivraRequestContext *context, bool deleteWhenDone)
{
    if (!context)
        return false;
    ZivraMessageCommitThread *commit = commitWorker();
    if (commit && commit->threadState() == ThreadLoggedIn) {
        context->m_deleteWhenDone = deleteWhenDone;
        emit signalMakeRequestLegacy(context);
        return true;
    }
    refuseRequest(context, deleteWhenDone);
    return false;
}

int ZivraMessageService::scheduleDownload(ZivraCore::ZivraSession *session,
                                          const QList<ZivraCore::ZivraInbox *> &inboxes,
                                          ZivraApplicationState appContext)
{
    QWriteLocker locker(&m_lock);
    for (ZivraCore::ZivraInbox *inbox : inboxes)
        m_pendingDownloads.append(QPointer<ZivraCore::ZivraInbox>(inbox));
    if (!m_pendingDownloads.isEmpty())
        emit signalMessageDownload(session, appContext);
    return inboxes.size();
}

int ZivraMessageService::pendingDownloadCount() const
{
    QReadLocker locker(&m_lock);
    int count = 0;
    for (const QPointer<ZivraCore::ZivraInbox> &inbox : m_pendingDownloads)
        count += inbox.isNull() ? 0 : 1;
    return count;
}

bool ZivraMessageService::scheduleCommitDeviceSync(ZivraApplicationState appContext, ZivraDeviceSyncList reports)
{
    if (!commitWorker())
        return false;
    emit signalCommitDeviceSync(appContext, reports);
    return true;
}

bool ZivraMessageService::scheduleCommit(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                                         ZivraCore::ZivraInbox *msg, ZivraUserValidateUpdate *context)
{
    if (!commitWorker())
        return false;
    emit signalCommitMessage(session, appContext, msg, context);
    return true;
}

bool ZivraMessageService::scheduleCommit(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                                         const ZivraSwitchboardMetadata &meta, const QByteArray &msgPayload)
{
    if (!mlsHandler())
        return false;
    emit signalCommitMessageMls(session, appContext, meta, msgPayload);
    return true;
}

bool ZivraMessageService::updateChatNotifications(ZivraCore::ZivraConvo *convo, bool notifyMe)
{
    if (!mlsHandler())
        return false;
    emit signalUpdateChatNotifications(convo, notifyMe);
    return true;
}

bool ZivraMessageService::commitSendConfirm(ZivraApplicationState appContext, ZivraSendContext *context,
                                            ZivraCore::ZivraOutbox *outbox)
{
    if (!commitWorker())
        return false;
    emit signalCommitSendConfirm(appContext, context, outbox);
    return true;
}

bool ZivraMessageService::cacheMessages(ZivraCore::ZivraConvo *convo, int viewPortIndex)
{
    if (!commitWorker())
        return false;
    emit signalCacheMessages(convo, viewPortIndex);
    return true;
}

ZivraApplicationState ZivraMessageService::syncState() const
{
    ZivraMessageCommitThread *commit = commitWorker();
    return commit ? commit->syncState() : AppStateNotAvailable;
}

QString ZivraMessageService::syncReport() const
{
    ZivraMessageCommitThread *commit = commitWorker();
    return commit ? commit->syncReport() : QString();
}

ZivraMessageResendMgr *ZivraMessageService::msgResendMgr() const
{
    ZivraMessageSendThread *send = sendWorker();
    return send ? send->resendMgr() : nullptr;
}

void ZivraMessageService::mlsServiceEnable(ZivraCore::ZivraSession *session)
{
    Q_UNUSED(session)
    installMLS();
    qInfo() << "MLS service enabled.";
}

void ZivraMessageService::mlsServiceDisable(ZivraCore::ZivraSession *session, int status)
{
    Q_UNUSED(session)
    Q_UNUSED(status)
    uninstallMLS();
    qInfo() << "MLS service disabled.";
}
