#include "runtime/zivrataskservice.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "net/zivrajobcontext.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivrataskthread.h"

#include <QDebug>

namespace {

const ZivraServiceTexts kTexts = { "ZivraTaskService", "TASK SERVICE: Started.", "TASK SERVICE: Shutdown.",
                                   "TASK THREAD: Shutdown Thread (%p)", "TaskService" };

const char kRequestRefused[] = "Request could not be completed, task service is logged out.";
const char kJobRefused[] = "Job could not be completed, task service is logged out.";

} // namespace

ZivraTaskService::ZivraTaskService(int networkManagers)
    : QObject(nullptr)
    , m_frame(kTexts)
    , m_networkManagers(networkManagers)
{
    startThreads();
    m_frame.markStarted(this);
}

ZivraTaskService::~ZivraTaskService()
{
    stopThreads();
    m_frame.markShutdown();
}

void ZivraTaskService::startThreads()
{
    m_frame.startWorker([this](QThread *thread) { return new ZivraTaskThread(thread, this); });
}

void ZivraTaskService::stopThreads()
{
    m_frame.stopWorker();
}

bool ZivraTaskService::login()
{
    emit signalLogin();
    return true;
}

bool ZivraTaskService::logout()
{
    emit signalLogout();
    return true;
}

void ZivraTaskService::taskThreadState(ZivraThreadState state)
{
    if (m_frame.report(state))
        emit signalState(m_frame.state());
}

void ZivraTaskService::makeConnections() { }

ZivraTaskThread *ZivraTaskService::worker() const
{
    return m_frame.workerAs<ZivraTaskThread>();
}

ZivraThreadState ZivraTaskService::workerState() const
{
    const ZivraTaskThread *thread = worker();
    return thread ? thread->threadState() : ThreadUninitialized;
}

bool ZivraTaskService::isPreLoginType(int type)
{
    switch (type) {
    case 4:
    case 13:
    case 20:
    case 29:
    case 30:
    case 31:
    case 34:
    case 35:
    case 36:
    case 39:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 66:
    case 68:
    case 70:
    case 71:
    case 72:
    case 73:
    case 76:
    case 77:
    case 79:
    case 81:
    case 82:
    case 88:
    case 95:
    case 101:
    case 102:
        return true;
    default:
        return false;
    }
}

bool ZivraTaskService::makeRequest(ZivraRequestContext *context, bool deleteWhenDone, int delayMs)
{
    if (!context)
        return false;

    bool forced = false;
    if (workerState() != ThreadLoggedIn && isPreLoginType(context->m_requestType)) {
        emit signalLogin();
        qDebug().noquote() << context->typeName() + QStringLiteral(": forcing task service login.");
        forced = true;
    }

    // The worker may have changed state since the first read; this one counts.
    if (workerState() == ThreadLoggedIn || forced) {
        context->m_deleteWhenDone = deleteWhenDone;
        if (delayMs >= 0)
            context->m_delayMs = delayMs;
        emit signalMakeRequest(context);
        return true;
    }

    if (deleteWhenDone) {
        context->deleteLater();
        return false;
    }

    const QString message = QString::fromLatin1(kRequestRefused);
    qCritical().noquote() << context->typeName() + QStringLiteral(": ") + message;
    context->m_apiCode = -100;
    context->m_errorText = message;
    context->processAbort(true);
    return false;
}

bool ZivraTaskService::makeRequest(ZivraJobContext *job, bool deleteWhenDone, int delayMs)
{
    if (!job)
        return false;

    if (workerState() == ThreadLoggedIn) {
        job->m_deleteWhenDone = deleteWhenDone;
        if (delayMs >= 0)
            job->m_delayMs = delayMs;
        emit signalMakeJob(job);
        return true;
    }

    if (deleteWhenDone) {
        job->deleteLater();
        return false;
    }

    const QString message = QString::fromLatin1(kJobRefused);
    qCritical().noquote() << ZivraJobContext::asString(job->m_jobType) + QStringLiteral(": ") + message;
    job->m_errorText = message;
    job->m_aborted = true;
    job->processAbort(true);
    return false;
}

bool ZivraTaskService::makeInternalRequest(ZivraRequestContext *context, int delayMs)
{
    if (!worker())
        return false;
    makeRequest(context, context ? context->m_deleteWhenDone : false, delayMs);
    return true;
}

bool ZivraTaskService::isLoggedIn() const
{
    return workerState() == ThreadLoggedIn;
}

bool ZivraTaskService::resetNetwork()
{
    ZivraTaskThread *thread = worker();
    if (!thread)
        return false;
    thread->requestNetworkReset();
    return true;
}

bool ZivraTaskService::suspendConvoBackUp(bool suspend)
{
    ZivraTaskThread *thread = worker();
    if (thread)
        thread->m_convoBackupSuspended.store(suspend);
    return thread != nullptr;
}

bool ZivraTaskService::suspendContactBackUp(bool suspend)
{
    ZivraTaskThread *thread = worker();
    if (thread)
        thread->m_contactBackupSuspended.store(suspend);
    return thread != nullptr;
}

bool ZivraTaskService::enableConvoBackUp(bool enable)
{
    ZivraTaskThread *thread = worker();
    if (thread)
        thread->m_convoBackupEnabled.store(enable);
    return thread != nullptr;
}

bool ZivraTaskService::enableContactBackUp(bool enable)
{
    ZivraTaskThread *thread = worker();
    if (thread)
        thread->m_contactBackupEnabled.store(enable);
    return thread != nullptr;
}

bool ZivraTaskService::isConvoBackupEnabled() const
{
    const ZivraTaskThread *thread = worker();
    return thread && thread->m_convoBackupEnabled.load();
}

bool ZivraTaskService::isContactBackupEnabled() const
{
    const ZivraTaskThread *thread = worker();
    return thread && thread->m_contactBackupEnabled.load();
}

bool ZivraTaskService::isConvoBackupNeeded() const
{
    const ZivraTaskThread *thread = worker();
    return thread && ZivraCore::ZivraConvo::convoListNeedsBackup() && !thread->m_convoBackupSuspended.load()
        && thread->m_convoBackupEnabled.load();
}

bool ZivraTaskService::isContactBackupNeeded(ZivraCore::ZivraSession *session) const
{
    const ZivraTaskThread *thread = worker();
    if (!thread || !session)
        return false;
    const ZivraCore::ZivraAccount *account = session->getAccount();
    return account && account->getNeedsBackup() && !thread->m_contactBackupSuspended.load()
        && thread->m_contactBackupEnabled.load();
}

void ZivraTaskService::slotNeedProxySettings()
{
    emit signalNeedProxySettings();
}
