#include "messaging/pipeline/zivramessagesendthread.h"

#include "messaging/messages/zivramessageresendmgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "runtime/zivraserviceframe.h"

#include <QPointer>
#include <QThread>

ZivraMessageSendThread::ZivraMessageSendThread(QThread *thread, ZivraMessageService *service)
    : QObject(nullptr)
    , m_service(service)
    , m_resendMgr(std::make_unique<ZivraMessageResendMgr>())
{
    ZivraServiceFrame::adoptWorker(this, thread);
    m_resendMgr->moveToThread(thread);
    connect(
        service, &ZivraMessageService::signalLogin, this,
        [this](ZivraCore::ZivraSession *session, bool) { slotLogin(session); }, Qt::QueuedConnection);
    connect(
        service, &ZivraMessageService::signalLogout, this,
        [this](ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool) { slotLogout(session, reason); },
        Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalResetNetwork, this, &ZivraMessageSendThread::slotResetNetwork,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalMessageSend, this, &ZivraMessageSendThread::slotMessageSendRequest,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMessageSendThread::~ZivraMessageSendThread() = default;

ZivraThreadState ZivraMessageSendThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

void ZivraMessageSendThread::slotLogin(ZivraCore::ZivraSession *session)
{
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState == ThreadLoggedIn)
            return;
        m_session = session;
        m_threadState = ThreadLoggedIn;
    }
    ZivraServiceFrame::logThreadState("MESSAGE SEND THREAD: ", ThreadLoggedIn);
    m_service->msgThreadState(ThreadLoggedIn, StatusReasonNone);
}

void ZivraMessageSendThread::slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason)
{
    Q_UNUSED(session)
    // MLS-only reasons leave the classic workers logged in.
    if (reason == StatusReasonMlsHardReset || reason == StatusReasonMlsSoftReset || reason == StatusReasonMlsSuspend)
        return;
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState != ThreadLoggedIn)
            return;
        m_session = nullptr;
        m_threadState = ThreadLoggedOut;
    }
    ZivraServiceFrame::logThreadState("MESSAGE SEND THREAD: ", ThreadLoggedOut);
    m_service->msgThreadState(ThreadLoggedOut, reason);
}

void ZivraMessageSendThread::slotResetNetwork() { }

void ZivraMessageSendThread::slotMessageSendRequest(ZivraSendContext *context)
{
    if (!context)
        return;
    // Nothing here can deliver the message yet: the request ends as failed,
    // so its owner is never left waiting.
    const bool deleteWhenDone = context->m_deleteWhenDone;
    context->m_errorText = QStringLiteral("Message could not be sent, the send pipeline is not available.");
    QPointer<QObject> guard(context);
    context->processAbort(true);
    if (deleteWhenDone && guard)
        guard->deleteLater();
}
