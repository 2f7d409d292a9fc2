#include "messaging/pipeline/zivramessagedownloadthread.h"

#include "messaging/pipeline/zivramessageservice.h"
#include "runtime/zivraserviceframe.h"

#include <QThread>

ZivraMessageDownloadThread::ZivraMessageDownloadThread(QThread *thread, ZivraMessageService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    connect(
        service, &ZivraMessageService::signalLogin, this,
        [this](ZivraCore::ZivraSession *session, bool) { slotLogin(session); }, Qt::QueuedConnection);
    connect(
        service, &ZivraMessageService::signalLogout, this,
        [this](ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool) { slotLogout(session, reason); },
        Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalResetNetwork, this, &ZivraMessageDownloadThread::slotResetNetwork,
            Qt::QueuedConnection);
    connect(service, &ZivraMessageService::signalMessageDownload, this,
            &ZivraMessageDownloadThread::slotMessageDownloadRequest, Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMessageDownloadThread::~ZivraMessageDownloadThread() = default;

ZivraThreadState ZivraMessageDownloadThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

void ZivraMessageDownloadThread::slotLogin(ZivraCore::ZivraSession *session)
{
    {
        QWriteLocker locker(&m_lock);
        if (m_threadState == ThreadLoggedIn)
            return;
        m_session = session;
        m_threadState = ThreadLoggedIn;
    }
    ZivraServiceFrame::logThreadState("MESSAGE DOWNLOAD THREAD: ", ThreadLoggedIn);
    m_service->msgThreadState(ThreadLoggedIn, StatusReasonNone);
}

void ZivraMessageDownloadThread::slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason)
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
    }
    ZivraServiceFrame::logThreadState("MESSAGE DOWNLOAD THREAD: ", ThreadLoggedOut);
    m_service->msgThreadState(ThreadLoggedOut, reason);
}

void ZivraMessageDownloadThread::slotResetNetwork() { }

void ZivraMessageDownloadThread::slotMessageDownloadRequest(ZivraCore::ZivraSession *session,
                                                            ZivraApplicationState appContext)
{
    // Downloading message bodies comes with the download protocol; the
    // pending list stays with the service until then.
    Q_UNUSED(session)
    Q_UNUSED(appContext)
}
