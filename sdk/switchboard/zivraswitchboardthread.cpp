#include "switchboard/zivraswitchboardthread.h"

#include "messaging/messages/zivrainbox.h"
#include "runtime/zivradatabasegapfailcontext.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>

ZivraSwitchboardThread::ZivraSwitchboardThread(QThread *thread, ZivraSwitchboardService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    connect(service, &ZivraSwitchboardService::signalLogin, this, &ZivraSwitchboardThread::slotLogin,
            Qt::QueuedConnection);
    connect(service, &ZivraSwitchboardService::signalLogout, this, &ZivraSwitchboardThread::slotLogout,
            Qt::QueuedConnection);
    connect(service, &ZivraSwitchboardService::signalPresenceStatus, this, &ZivraSwitchboardThread::slotPresenceStatus,
            Qt::QueuedConnection);
    connect(service, &ZivraSwitchboardService::signalReportDeviceSync, this,
            &ZivraSwitchboardThread::slotReportDeviceSync, Qt::QueuedConnection);
    connect(service, &ZivraSwitchboardService::signalSyncDownloadLimit, this,
            &ZivraSwitchboardThread::slotSyncDownloadLimit, Qt::QueuedConnection);
    connect(service, &ZivraSwitchboardService::signalSyncDownloadResume, this,
            &ZivraSwitchboardThread::slotSyncDownloadResume, Qt::QueuedConnection);
    connect(service, &ZivraSwitchboardService::signalTriggerNetworkConnectivityDetect, this,
            &ZivraSwitchboardThread::slotTriggerNetworkConnectivityDetect, Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraSwitchboardThread::~ZivraSwitchboardThread() = default;

ZivraSwitchboardThread::SwitchboardState ZivraSwitchboardThread::state()
{
    QReadLocker locker(&m_lock);
    return m_state;
}

ZivraThreadState ZivraSwitchboardThread::threadState()
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

QString ZivraSwitchboardThread::sessionHost()
{
    QReadLocker locker(&m_lock);
    return m_sessionHost;
}

qint64 ZivraSwitchboardThread::sessionLoginTime()
{
    QReadLocker locker(&m_lock);
    return m_sessionLoginTime;
}

qint64 ZivraSwitchboardThread::totalMsgCount()
{
    QReadLocker locker(&m_lock);
    return m_totalMsgCount;
}

qint64 ZivraSwitchboardThread::lastRecvClientMSN()
{
    QReadLocker locker(&m_lock);
    return m_lastRecvClientMSN;
}

qint64 ZivraSwitchboardThread::errorsMSN()
{
    QReadLocker locker(&m_lock);
    return m_errorsMSN;
}

qint64 ZivraSwitchboardThread::errorsDATA()
{
    QReadLocker locker(&m_lock);
    return m_errorsDATA;
}

ZivraApplicationState ZivraSwitchboardThread::syncState()
{
    QReadLocker locker(&m_lock);
    return m_syncState;
}

QString ZivraSwitchboardThread::syncReport()
{
    QReadLocker locker(&m_lock);
    return m_syncReport;
}

void ZivraSwitchboardThread::setThreadState(ZivraThreadState state)
{
    m_threadState = state;
    ZivraServiceFrame::logThreadState("SWITCHBOARD THREAD: ", state);
    m_service->switchboardThreadState(state);
}

void ZivraSwitchboardThread::slotLogin(ZivraCore::ZivraSession *session, const QString &host, const QString &port,
                                       const QString &token, const QString &deviceId, bool sync)
{
    Q_UNUSED(port)
    Q_UNUSED(token)
    Q_UNUSED(deviceId)
    Q_UNUSED(sync)
    QWriteLocker locker(&m_lock);
    if (m_threadState == ThreadLoggedIn)
        return;
    m_session = session;
    m_sessionHost = host;
    m_sessionLoginTime = QDateTime::currentSecsSinceEpoch();
    m_state = StateLoggedIn;
    setThreadState(ThreadLoggedIn);
}

void ZivraSwitchboardThread::slotLogout(int reason)
{
    Q_UNUSED(reason)
    QWriteLocker locker(&m_lock);
    if (m_threadState != ThreadLoggedIn)
        return;
    m_session = nullptr;
    m_sessionHost.clear();
    m_sessionLoginTime = 0;
    m_state = StateLoggedOut;
    setThreadState(ThreadLoggedOut);
}

void ZivraSwitchboardThread::slotPresenceStatus(ZivraCore::ZivraSession *session, SBPresenceStatus status)
{
    Q_UNUSED(session)
    Q_UNUSED(status)
}

void ZivraSwitchboardThread::slotReportDeviceSync(ZivraCore::ZivraSession *session, const QString &vGroupId,
                                                  long long readTime, long long timestamp, int syncType,
                                                  const QString &msgId, long ttl, const QString &userIdHash)
{
    Q_UNUSED(session)
    Q_UNUSED(vGroupId)
    Q_UNUSED(readTime)
    Q_UNUSED(timestamp)
    Q_UNUSED(syncType)
    Q_UNUSED(msgId)
    Q_UNUSED(ttl)
    Q_UNUSED(userIdHash)
}

void ZivraSwitchboardThread::slotSyncDownloadLimit(long long limit)
{
    QWriteLocker locker(&m_lock);
    m_syncDownloadLimit = limit;
}

void ZivraSwitchboardThread::slotSyncDownloadResume(ZivraCore::ZivraSession *session)
{
    Q_UNUSED(session)
}

void ZivraSwitchboardThread::slotTriggerNetworkConnectivityDetect() { }

void ZivraSwitchboardThread::markReceived(ZivraCore::ZivraInbox *inbox)
{
    if (inbox && state() != StateQuiet)
        inbox->setPendingNotification(true);
}

void ZivraSwitchboardThread::processNewMessage(ZivraCore::ZivraSession *session,
                                               const SwitchboardMessage_DownloadMessage &message,
                                               const QByteArray &frame)
{
    // Decoding download messages comes with the switchboard protocol; the
    // inbox built from one goes through markReceived().
    Q_UNUSED(session)
    Q_UNUSED(message)
    Q_UNUSED(frame)
}

void ZivraSwitchboardThread::failLostMessages(ZivraCore::ZivraSession *session, long long first, long long nextExpected,
                                              bool force)
{
    Q_UNUSED(session)
    Q_UNUSED(force)
    if (nextExpected <= first)
        return;
    // No send contexts are cached here, so the database fails the range.
    qCritical().noquote() << QStringLiteral(
                                 "SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): scheduled gap fail job for "
                                 "outboxes.")
            + QStringLiteral(", beginGapMSN = ") + QString::number(first) + QStringLiteral(", endGapMSN = ")
            + QString::number(nextExpected - 1) + QStringLiteral(", nextExpectedClientMSN = ")
            + QString::number(nextExpected);
    auto *context = new ZivraDatabaseGapFailContext(nullptr, first, nextExpected - 1, 0);
    connect(context, &ZivraDatabaseGapFailContext::signalRequestCompleted, context,
            [](ZivraDatabaseGapFailContext *done) { done->deleteLater(); });
    // Without a database service nothing would ever complete the context.
    if (!ZivraCore::ZivraRuntime::dbSvcMakeRequest(context, false))
        context->deleteLater();
}
