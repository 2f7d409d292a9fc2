#include "switchboard/zivraswitchboardservice.h"

#include "keys/zivrasession.h"
#include "runtime/zivraruntime.h"
#include "switchboard/zivraswitchboardthread.h"

#include <QDebug>
#include <QMetaType>

namespace {

const ZivraServiceTexts kTexts = {
    "ZivraSwitchboardService",
    "SWITCHBOARD SERVICE: Started.",
    "SWITCHBOARD SERVICE: Shutdown.",
    "SWITCHBOARD THREAD: Shutdown Thread (%p)",
    "SwitchboardService",
};

void registerMetaTypes()
{
    zivraRegisterServiceTypes();
    qRegisterMetaType<SBPresenceStatus>("SBPresenceStatus");
    qRegisterMetaType<ZivraApplicationState>("ZivraApplicationState");
    qRegisterMetaType<ZivraCore::ZivraSession *>("ZivraCore::ZivraSession*");
}

} // namespace

ZivraSwitchboardService::ZivraSwitchboardService()
    : ZivraServiceBase(nullptr)
    , m_frame(kTexts)
{
    registerMetaTypes();
    startThreads();
    setObjectName(QString::fromLatin1(kTexts.objectName));
    qInfo().noquote() << QStringLiteral("SWITCHBOARD SERVICE: Started. Client Switchboard API Version = ")
            + QString::number(kProtocolVersion);
    m_frame.setState(ServiceStarted);
    setState(ServiceStarted);
}

ZivraSwitchboardService::~ZivraSwitchboardService()
{
    stopThreads();
    m_frame.markShutdown();
    setState(ServiceShutdown);
}

void ZivraSwitchboardService::startThreads()
{
    m_frame.startWorker([this](QThread *thread) { return new ZivraSwitchboardThread(thread, this); });
}

void ZivraSwitchboardService::stopThreads()
{
    m_frame.stopWorker();
}

ZivraSwitchboardThread *ZivraSwitchboardService::worker() const
{
    return m_frame.workerAs<ZivraSwitchboardThread>();
}

void ZivraSwitchboardService::makeConnections()
{
    // The message service's relays to the switchboard come with the
    // switchboard protocol itself; nothing to wire yet.
}

bool ZivraSwitchboardService::login(ZivraCore::ZivraSession *session, const QString &host, const QString &port,
                                    const QString &token, const QString &deviceId, bool sync)
{
    ZivraCore::ZivraRuntime::taskSvcLogin();
    emit signalLogin(session, host, port, token, deviceId, sync);
    return true;
}

bool ZivraSwitchboardService::logout(int reason)
{
    if (!worker())
        return false;
    emit signalLogout(reason);
    return true;
}

bool ZivraSwitchboardService::isLoggedIn()
{
    ZivraSwitchboardThread *w = worker();
    return w && w->state() == ZivraSwitchboardThread::StateLoggedIn;
}

bool ZivraSwitchboardService::enablePresence(ZivraCore::ZivraSession *session, SBPresenceStatus status)
{
    if (!isLoggedIn()) {
        qCritical("SWITCHBOARD SERVICE: enablePresence failed, not logged in.");
        return false;
    }
    emit signalPresenceStatus(session, status);
    return true;
}

bool ZivraSwitchboardService::reportDeviceSync(ZivraCore::ZivraSession *session, const QString &vGroupId,
                                               long long readTime, long long timestamp, int syncType, QString msgId,
                                               long ttl, QString userIdHash)
{
    if (!worker()) {
        qCritical("SWITCHBOARD SERVICE: reportDeviceSync failed, not logged in.");
        return false;
    }
    emit signalReportDeviceSync(session, vGroupId, readTime, timestamp, syncType, msgId, ttl, userIdHash);
    return true;
}

bool ZivraSwitchboardService::setSyncDownloadLimit(long long limit)
{
    if (!isLoggedIn()) {
        qCritical("SWITCHBOARD SERVICE: setSyncDownloadLimit failed, not logged in.");
        return false;
    }
    emit signalSyncDownloadLimit(limit);
    return true;
}

bool ZivraSwitchboardService::setSyncDownloadResume(ZivraCore::ZivraSession *session)
{
    if (!worker()) {
        qCritical("SWITCHBOARD SERVICE: setSyncDownloadResume failed, not configured.");
        return false;
    }
    emit signalSyncDownloadResume(session);
    return true;
}

bool ZivraSwitchboardService::triggerNetworkConnectivityDetect()
{
    if (!isLoggedIn()) {
        qWarning("SWITCHBOARD SERVICE:  triggerNetworkConnectivityDetect() ignored, not logged in.");
        return false;
    }
    emit signalTriggerNetworkConnectivityDetect();
    return true;
}

QString ZivraSwitchboardService::sessionHost()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->sessionHost() : QString();
}

qint64 ZivraSwitchboardService::sessionLoginTime()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->sessionLoginTime() : 0;
}

qint64 ZivraSwitchboardService::totalMsgCount()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->totalMsgCount() : 0;
}

qint64 ZivraSwitchboardService::lastRecvClientMSN()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->lastRecvClientMSN() : 0;
}

qint64 ZivraSwitchboardService::errorsMSN()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->errorsMSN() : 0;
}

qint64 ZivraSwitchboardService::errorsDATA()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->errorsDATA() : 0;
}

ZivraApplicationState ZivraSwitchboardService::syncState()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->syncState() : AppStateNotAvailable;
}

QString ZivraSwitchboardService::syncReport()
{
    ZivraSwitchboardThread *w = worker();
    return w ? w->syncReport() : QString();
}

void ZivraSwitchboardService::switchboardThreadState(ZivraThreadState state)
{
    const bool signal = m_frame.report(state);
    if (state != ThreadLoggedIn && state != ThreadLoggedOut)
        return;
    setState(m_frame.state());
    if (signal)
        emit signalState(m_frame.state());
}
