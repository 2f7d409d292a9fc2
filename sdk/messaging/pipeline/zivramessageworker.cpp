#include "messaging/pipeline/zivramessageworker.h"

#include "messaging/pipeline/zivramessageservice.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivraserviceframe.h"

#include <QPointer>

ZivraMessageWorker::ZivraMessageWorker(ZivraMessageService *service, const char *logPrefix)
    : QObject(nullptr)
    , m_service(service)
    , m_logPrefix(logPrefix)
{ }

ZivraMessageWorker::~ZivraMessageWorker() = default;

void ZivraMessageWorker::connectService()
{
    connect(
        m_service, &ZivraMessageService::signalLogin, this,
        [this](ZivraCore::ZivraSession *session, bool) { slotLogin(session); }, Qt::QueuedConnection);
    connect(
        m_service, &ZivraMessageService::signalLogout, this,
        [this](ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool) { slotLogout(session, reason); },
        Qt::QueuedConnection);
    connect(m_service, &ZivraMessageService::signalResetNetwork, this, &ZivraMessageWorker::slotResetNetwork,
            Qt::QueuedConnection);
}

ZivraThreadState ZivraMessageWorker::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

void ZivraMessageWorker::slotLogin(ZivraCore::ZivraSession *session)
{
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState == ThreadLoggedIn)
            return;
        m_session = session;
        m_threadState = ThreadLoggedIn;
    }
    ZivraServiceFrame::logThreadState(m_logPrefix, ThreadLoggedIn);
    m_service->msgThreadState(ThreadLoggedIn, StatusReasonNone);
}

void ZivraMessageWorker::slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason)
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
        clearOnLogout();
    }
    ZivraServiceFrame::logThreadState(m_logPrefix, ThreadLoggedOut);
    m_service->msgThreadState(ThreadLoggedOut, reason);
}

void ZivraMessageWorker::slotResetNetwork() { }

void ZivraMessageWorker::clearOnLogout() { }

void ZivraMessageWorker::failRequest(ZivraRequestContext *context, const QString &errorText)
{
    const bool deleteWhenDone = context->m_deleteWhenDone;
    context->m_errorText = errorText;
    QPointer<QObject> guard(context);
    context->processAbort(true);
    if (deleteWhenDone && guard)
        guard->deleteLater();
}
