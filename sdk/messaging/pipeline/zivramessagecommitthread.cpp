#include "messaging/pipeline/zivramessagecommitthread.h"

#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivramsgsubscribermgr.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"

#include <QThread>

ZivraMessageCommitThread::ZivraMessageCommitThread(QThread *thread, ZivraMessageService *service)
    : ZivraMessageWorker(service, "MESSAGE COMMIT THREAD: ")
{
    ZivraServiceFrame::adoptWorker(this, thread);
    thread->setObjectName(QStringLiteral("ZivraMessageSvcThread"));
    connectService();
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

void ZivraMessageCommitThread::clearOnLogout()
{
    m_syncState = AppStateNotAvailable;
    m_syncReport.clear();
}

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
    failRequest(context, QStringLiteral("Request could not be completed, message service is logged out."));
}
