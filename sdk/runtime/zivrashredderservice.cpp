#include "runtime/zivrashredderservice.h"

#include "runtime/zivrashredderthread.h"

namespace {

const ZivraServiceTexts kTexts = {
    "ZivraShredderService",
    "SHREDDER SERVICE: Started.",
    "SHREDDER SERVICE: Shutdown.",
    "SHREDDER THREAD: Shutdown Thread (%p)",
    "ShredderService",
};

} // namespace

ZivraShredderService::ZivraShredderService(int speed)
    : QObject(nullptr)
    , m_frame(kTexts)
{
    qRegisterMetaType<ZivraShredderService::ServiceState>("ZivraShredderService::ServiceState");
    m_state = UNINITIALIZED;
    startThreads(speed);
    m_frame.markStarted(this);
    m_state = STARTED;
}

ZivraShredderService::~ZivraShredderService()
{
    stopThreads();
    m_frame.markShutdown();
    m_state = SHUTDOWN;
}

void ZivraShredderService::startThreads(int speed)
{
    m_frame.startWorker([this, speed](QThread *thread) { return new ZivraShredderThread(thread, this, speed); });
}

ZivraShredderThread *ZivraShredderService::worker() const
{
    return m_frame.workerAs<ZivraShredderThread>();
}

void ZivraShredderService::stopThreads()
{
    // A pass does not look at the event loop: without this, quitting the
    // thread would wait for a background pass that never ends.
    if (ZivraShredderThread *thread = worker())
        thread->endAllPasses();
    m_frame.stopWorker();
}

QString ZivraShredderService::asStringState(ZivraShredderService::ServiceState state)
{
    switch (state) {
    case UNINITIALIZED:
        return QStringLiteral("Uninitialized");
    case STARTED:
        return QStringLiteral("Started");
    case SHUTDOWN:
        return QStringLiteral("Shutdown");
    }
    return QStringLiteral("Unknown");
}
