#include "runtime/zivradatabaseservice.h"

#include "keys/zivrasession.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivraappclockworker.h"
#include "runtime/zivradatabasethread.h"

#include <QDebug>

namespace {

const ZivraServiceTexts kTexts = {
    "ZivraDatabaseService",
    "DATABASE SERVICE: Started.",
    "DATABASE SERVICE: Shutdown.",
    "DATABASE THREAD: Shutdown Thread (%p)",
    "DatabaseService",
};

const char kLoggedOutText[] = "Request could not be completed, database service is logged out.";

} // namespace

ZivraDatabaseService::ZivraDatabaseService()
    : QObject(nullptr)
    , m_frame(kTexts)
{
    startThreads();
    m_frame.markStarted(this);
}

ZivraDatabaseService::~ZivraDatabaseService()
{
    stopThreads();
    m_frame.markShutdown();
}

void ZivraDatabaseService::startThreads()
{
    m_frame.startWorker([this](QThread *thread) { return new ZivraDatabaseThread(thread, this); });
}

ZivraDatabaseThread *ZivraDatabaseService::worker() const
{
    return m_frame.workerAs<ZivraDatabaseThread>();
}

void ZivraDatabaseService::stopThreads()
{
    m_frame.stopWorker();
}

bool ZivraDatabaseService::login()
{
    emit signalLogin();
    return true;
}

bool ZivraDatabaseService::logout()
{
    emit signalLogout();
    return true;
}

void ZivraDatabaseService::databaseThreadState(ZivraThreadState state)
{
    if (m_frame.report(state))
        emit signalState(m_frame.state());
}

bool ZivraDatabaseService::makeRequest(ZivraRequestContext *context, bool deleteWhenDone)
{
    if (!context)
        return false;

    ZivraDatabaseThread *thread = worker();
    const bool loggedIn = thread && thread->threadState() == ThreadLoggedIn;
    if (loggedIn) {
        context->m_deleteWhenDone = deleteWhenDone;
        emit signalMakeRequest(context);
        return true;
    }

    if (deleteWhenDone) {
        context->deleteLater();
        return false;
    }

    const QString text = QString::fromLatin1(kLoggedOutText);
    qCritical("%s", qPrintable(context->typeName() + QStringLiteral(": ") + text));
    context->m_apiCode = -100;
    context->m_errorText = text;
    context->processAbort(true);
    return false;
}

bool ZivraDatabaseService::markReadMsgs(ZivraCore::ZivraConvo *convo, bool isLocal)
{
    ZivraDatabaseThread *thread = worker();
    if (thread && thread->threadState() == ThreadLoggedIn) {
        emit signalMarkReadMsgs(convo, isLocal);
        return true;
    }
    qCritical("DATABASE SERVICE: mark read messages, request could not be completed, database service is logged "
              "out.");
    return false;
}

void ZivraDatabaseService::dbCorruptionDetected()
{
    // Set before the handling starts, so whoever reacts to it sees the flag.
    m_dbCorrupted.store(true);
    emit signalDbCorruptionDetected();
}

void ZivraDatabaseService::dbResetLocalApp()
{
    const QList<ZivraCore::ZivraSession *> sessions = ZivraCore::ZivraSession::getAllSessions();
    for (int i = 0; i < sessions.size(); ++i)
        ZivraCore::ZivraSession::closeSession();
    m_dbCorrupted.store(false);
}

void ZivraDatabaseService::makeConnections(ZivraAppClockWorker *clockWorker)
{
    ZivraDatabaseThread *thread = worker();
    if (!thread || !clockWorker)
        return;
    connect(clockWorker, &ZivraAppClockWorker::runConvoCleaner, thread, &ZivraDatabaseThread::slotProcessExpirations,
            Qt::QueuedConnection);
}
