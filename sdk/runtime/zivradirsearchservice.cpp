#include "runtime/zivradirsearchservice.h"

#include "keys/zivrasession.h"
#include "runtime/zivradirsearchthread.h"
#include "runtime/zivraruntime.h"

#include <QDebug>

namespace {

const ZivraServiceTexts kTexts = {
    "ZivraDirSearchService",
    "DIRECTORY SEARCH SERVICE: Started.",
    "DIRECTORY SEARCH  SERVICE: Shutdown.",
    "DIRECTORY SEARCH THREAD: Shutdown Thread (%p)",
    "DirectorySearchService",
};

} // namespace

ZivraDirSearchService::ZivraDirSearchService()
    : QObject(nullptr)
    , m_frame(kTexts)
{
    startThreads();
    m_frame.markStarted(this);
}

ZivraDirSearchService::~ZivraDirSearchService()
{
    stopThreads();
    m_frame.markShutdown();
}

void ZivraDirSearchService::startThreads()
{
    m_frame.startWorker([this](QThread *thread) { return new ZivraDirSearchThread(thread, this); });
}

ZivraDirSearchThread *ZivraDirSearchService::worker() const
{
    return m_frame.workerAs<ZivraDirSearchThread>();
}

void ZivraDirSearchService::stopThreads()
{
    m_frame.stopWorker();
}

bool ZivraDirSearchService::login()
{
    emit signalLogin();
    return true;
}

bool ZivraDirSearchService::logout()
{
    emit signalLogout();
    return true;
}

void ZivraDirSearchService::dirSearchThreadState(ZivraThreadState state)
{
    if (m_frame.report(state))
        emit signalState(m_frame.state());
}

bool ZivraDirSearchService::command(ZivraCore::ZivraSession *session, ZivraDirSearchService::DirSearchCommand command,
                                    const QString &guid)
{
    ZivraDirSearchThread *thread = worker();
    if (thread && thread->threadState() == ThreadLoggedIn) {
        if (ZivraCore::ZivraRuntime::m_clientType == ZivraCore::ZivraRuntime::ZIVRA_CLIENT_MESSENGER) {
            qWarning("DIRECTORY SEARCH SERVICE: command, request could not be completed, messenger does not sypport "
                     "directory service.");
            return false;
        }
        emit signalCommand(session, command, guid);
        return true;
    }
    qCritical("DIRECTORY SEARCH SERVICE: command, request could not be completed, directory service is logged out.");
    return false;
}
