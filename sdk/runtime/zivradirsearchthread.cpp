#include "runtime/zivradirsearchthread.h"

#include "keys/zivrasession.h"
#include "runtime/zivraserviceframe.h"

#include <QDebug>
#include <QThread>

namespace {
const char kStatePrefix[] = "DIRECTORY SEARCH THREAD: ";
}

ZivraDirSearchThread::ZivraDirSearchThread(QThread *thread, ZivraDirSearchService *service)
    : QObject(nullptr)
    , m_service(service)
{
    qRegisterMetaType<ZivraCore::ZivraSession *>("ZivraCore::ZivraSession*");
    qRegisterMetaType<ZivraDirSearchService::DirSearchCommand>("ZivraDirSearchService::DirSearchCommand");
    qRegisterMetaType<QString>("QString");

    ZivraServiceFrame::adoptWorker(this, thread);
    ZivraServiceFrame::connectLogin(service, this);
    connect(service, &ZivraDirSearchService::signalCommand, this, &ZivraDirSearchThread::slotCommand,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraDirSearchThread::~ZivraDirSearchThread()
{
    qInfo("DIRECTORY SEARCH THREAD: Worker Destroyed.");
}

void ZivraDirSearchThread::makeConnections() { }

ZivraThreadState ZivraDirSearchThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

void ZivraDirSearchThread::setThreadState(ZivraThreadState state)
{
    m_threadState = state;
    ZivraServiceFrame::logThreadState(kStatePrefix, state);
    m_service->dirSearchThreadState(state);
}

void ZivraDirSearchThread::slotLogin()
{
    QWriteLocker locker(&m_lock);
    if (m_threadState == ThreadLoggedIn)
        return;
    setThreadState(ThreadLoggedIn);
}

void ZivraDirSearchThread::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_threadState != ThreadLoggedIn)
        return;
    setThreadState(ThreadLoggedOut);
}

void ZivraDirSearchThread::slotCommand(ZivraCore::ZivraSession *session,
                                       ZivraDirSearchService::DirSearchCommand command, const QString &arg)
{
    switch (command) {
    case ZivraDirSearchService::StartQuery:
        m_dirSearch.startQuery(session, arg);
        break;
    case ZivraDirSearchService::CancelQuery:
        m_dirSearch.cancelQuery();
        break;
    default:
        break;
    }
}
