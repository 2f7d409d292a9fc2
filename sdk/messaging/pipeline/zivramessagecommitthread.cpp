#include "messaging/pipeline/zivramessagecommitthread.h"

#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivramsgsubscribermgr.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"

#include <QPointer>
#include <QThread>

ZivraMessageCommitThread::ZivraMessageCommitThread(QThread *thread, ZivraMessageService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    thread->setObjectName(QStringLiteral("ZivraMessageSvcThread"));
    connect(
        service, &ZivraMessageService::signalLogin, this,
        [this](ZivraCore::ZivraSession *session, bool) { slotLogin(session); }, Qt::QueuedConnection);
    connect(
        service, &ZivraMessageService::signalLogout, this,
        [this](ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool) { slotLogout(session, reason); },
        Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalResetNetwork, this, &ZivraMessageCommitThread::slotResetNetwork,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalCommitMessage, this, &ZivraMessageCommitThread::slotCommitMessage,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalCommitDeviceSync, this,
            &ZivraMessageCommitThread::slotCommitDeviceSync, Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalCommitSendConfirm, this,
            &ZivraMessageCommitThread::slotCommitSendConfirm, Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalCacheMessages, this, &ZivraMessageCommitThread::slotCacheMessages,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalMakeRequestLegacy, this, &ZivraMessageCommitThread::slotMakeRequest,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMessageCommitThread::~ZivraMessageCommitThread() = default;

ZivraThreadState ZivraMessageCommitThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

ZivraApplicationState ZivraMessageCommitThread::syncState() const
{
    QReadLocker locker(&m_lock);
    return m_syncState;
}

QString ZivraMessageCommitThread::syncReport() const
{
    QReadLocker locker(&m_lock);
    return m_syncReport;
}

void ZivraMessageCommitThread::slotLogin(ZivraCore::ZivraSession *session)
{
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState == ThreadLoggedIn)
            return;
        m_session = session;
        m_threadState = ThreadLoggedIn;
    }
    ZivraServiceFrame::logThreadState("MESSAGE COMMIT THREAD: ", ThreadLoggedIn);
    m_service->msgThreadState(ThreadLoggedIn, StatusReasonNone);
}

void ZivraMessageCommitThread::slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason)
{
    Q_UNUSED(session)
    if (reason == StatusReasonMlsHardReset || reason == StatusReasonMlsSoftReset || reason == StatusReasonMlsSuspend)
        return;
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState != ThreadLoggedIn)
            return;
        m_session = nullptr;
        m_threadState = ThreadLoggedOut;
        m_syncState = AppStateNotAvailable;
        m_syncReport.clear();
    }
    ZivraServiceFrame::logThreadState("MESSAGE COMMIT THREAD: ", ThreadLoggedOut);
    m_service->msgThreadState(ThreadLoggedOut, reason);
}

void ZivraMessageCommitThread::slotResetNetwork() { }

void ZivraMessageCommitThread::slotCommitMessage(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                                                 ZivraCore::ZivraInbox *msg, ZivraUserValidateUpdate *context)
{
    Q_UNUSED(appContext)
    Q_UNUSED(context)
    if (msg)
        ZivraCore::ZivraRuntime::m_subMgr.offerMessage(session, msg);
}

void ZivraMessageCommitThread::slotCommitDeviceSync(ZivraApplicationState appContext, ZivraDeviceSyncList reports)
{
    Q_UNUSED(appContext)
    // The worker owns the reports it received; none can be applied yet.
    if (!reports.reports)
        return;
    while (!reports.reports->isEmpty())
        delete reports.reports->dequeue();
}

void ZivraMessageCommitThread::slotCommitSendConfirm(ZivraApplicationState appContext, ZivraSendContext *context,
                                                     ZivraCore::ZivraOutbox *outbox)
{
    Q_UNUSED(appContext)
    Q_UNUSED(context)
    Q_UNUSED(outbox)
}

void ZivraMessageCommitThread::slotCacheMessages(ZivraCore::ZivraConvo *convo, int viewPortIndex)
{
    Q_UNUSED(convo)
    Q_UNUSED(viewPortIndex)
}

void ZivraMessageCommitThread::slotMakeRequest(ZivraRequestContext *context)
{
    if (!context)
        return;
    // No local request is handled here yet; the request still completes.
    const bool deleteWhenDone = context->m_deleteWhenDone;
    context->m_errorText = QStringLiteral("Request could not be completed, message service is logged out.");
    QPointer<QObject> guard(context);
    context->processAbort(true);
    if (deleteWhenDone && guard)
        guard->deleteLater();
}
