#include "mls/zivramlsservicethreadhandler.h"

#include "messaging/messages/zivrainbox.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivraserviceframe.h"

#include <QPointer>
#include <QThread>

ZivraMlsServiceThreadHandler::ZivraMlsServiceThreadHandler(QThread *thread, ZivraMessageService *service)
    : QObject(nullptr)
    , m_service(service)
{
    moveToThread(thread);
    connect(service, &ZivraMessageService::signalLogin, this, &ZivraMlsServiceThreadHandler::slotLogin,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalLogout, this, &ZivraMlsServiceThreadHandler::slotLogout,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalMakeRequestMls, this, &ZivraMlsServiceThreadHandler::slotMakeRequest,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalCommitMessageMls, this,
            &ZivraMlsServiceThreadHandler::slotCommitMessage, Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalUpdateChatNotifications, this,
            &ZivraMlsServiceThreadHandler::slotUpdateChatNotifications, Qt::QueuedConnection);
}

ZivraMlsServiceThreadHandler::~ZivraMlsServiceThreadHandler() = default;

ZivraThreadState ZivraMlsServiceThreadHandler::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

ZivraCore::ZivraInbox *ZivraMlsServiceThreadHandler::dispatchInboxMessage(ZivraCore::ZivraSession *session,
                                                                          ZivraCore::ZivraConvo *convo)
{
    auto *inbox = new ZivraCore::ZivraInbox(session, convo);
    inbox->setPendingNotification(true);
    return inbox;
}

void ZivraMlsServiceThreadHandler::slotLogin(ZivraCore::ZivraSession *session, bool startOutboxService)
{
    Q_UNUSED(startOutboxService)
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState == ThreadLoggedIn)
            return;
        m_session = session;
        m_threadState = ThreadLoggedIn;
    }
    ZivraServiceFrame::logThreadState("MLS SERVICE THREAD: ", ThreadLoggedIn);
    m_service->msgThreadState(ThreadLoggedIn, StatusReasonNone);
}

void ZivraMlsServiceThreadHandler::slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason,
                                              bool recoverService)
{
    Q_UNUSED(session)
    Q_UNUSED(recoverService)
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState != ThreadLoggedIn)
            return;
        m_session = nullptr;
        m_threadState = ThreadLoggedOut;
    }
    ZivraServiceFrame::logThreadState("MLS SERVICE THREAD: ", ThreadLoggedOut);
    m_service->msgThreadState(ThreadLoggedOut, reason);
}

void ZivraMlsServiceThreadHandler::slotMakeRequest(ZivraRequestContext *context)
{
    if (!context)
        return;
    // No MLS engine is connected yet; the request still completes.
    const bool deleteWhenDone = context->m_deleteWhenDone;
    context->m_errorText = QStringLiteral("Request could not be completed, MLS service is not available.");
    QPointer<QObject> guard(context);
    context->processAbort(true);
    if (deleteWhenDone && guard)
        guard->deleteLater();
}

void ZivraMlsServiceThreadHandler::slotCommitMessage(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                                                     ZivraSwitchboardMetadata meta, QByteArray msgPayload)
{
    Q_UNUSED(session)
    Q_UNUSED(appContext)
    Q_UNUSED(meta)
    Q_UNUSED(msgPayload)
}

void ZivraMlsServiceThreadHandler::slotUpdateChatNotifications(ZivraCore::ZivraConvo *convo, bool notifyMe)
{
    Q_UNUSED(convo)
    Q_UNUSED(notifyMe)
}
