#include "runtime/zivraappclockworker.h"

#include "environment/environmentmgr.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"

#include <QDebug>

#include <ctime>

namespace {

std::atomic<ZivraAppClockWorker::ClockReader> s_clockReader { nullptr };

} // namespace

ZivraAppClockWorker::ZivraAppClockWorker(QThread *thread, long currentTime, long secondValue, long interval,
                                         std::atomic<qint64> *publishedTime)
    : QObject(nullptr)
    , m_timer(new QTimer(this))
    , m_publishedTime(publishedTime)
{
    // The timer is a child, so it moves to the clock's thread with the
    // worker; it is connected here and only ever started there.
    connect(m_timer, &QTimer::timeout, this, &ZivraAppClockWorker::tick);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);

    storeTime(currentTime);
    m_secondValue = secondValue;
    m_interval = interval;
    m_running.store(false);

    // Only an initialised runtime has services; asking before that would
    // build the runtime from here.
    ZivraDatabaseService *db = ZivraCore::ZivraRuntime::m_initialized ? ZivraCore::ZivraRuntime::dbSvc() : nullptr;
    if (!db) {
        // A library must not end its host process: the clock goes on
        // without expiry processing.
        qCritical("APP CLOCK THREAD: Cannot connect to database service. Expirations will not be processed.");
        return;
    }
    db->makeConnections(this);
}

ZivraAppClockWorker::~ZivraAppClockWorker()
{
    qInfo("APP CLOCK THREAD: Worker Destroyed.");
}

void ZivraAppClockWorker::storeTime(qint64 time)
{
    m_currentTime.store(time);
    if (m_publishedTime)
        m_publishedTime->store(time);
}

void ZivraAppClockWorker::setClockReader(ClockReader reader)
{
    s_clockReader.store(reader);
}

ZivraAppClockWorker::Reading ZivraAppClockWorker::readSystemClock()
{
    if (ClockReader reader = s_clockReader.load())
        return reader();
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    Reading reading;
    reading.seconds = static_cast<quint32>(ts.tv_sec);
    reading.nanoseconds = static_cast<qint32>(ts.tv_nsec);
    return reading;
}

void ZivraAppClockWorker::start()
{
    if (m_running.load())
        return;
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(static_cast<int>(m_interval));
    m_lastReading = readSystemClock();
    qDebug("CLOCK START");
    m_running.store(true);
    m_timer->start();
}

void ZivraAppClockWorker::stop()
{
    qDebug("CLOCK STOP");
    if (m_running.load()) {
        m_timer->stop();
        m_running.store(false);
    }
}

void ZivraAppClockWorker::setCurrentTime(long newTime)
{
    if (m_running.load())
        stop();
    storeTime(newTime);
    start();
}

void ZivraAppClockWorker::starttimer()
{
    start();
}

void ZivraAppClockWorker::stoptimer()
{
    stop();
}

void ZivraAppClockWorker::setcurrenttime(long newTime)
{
    setCurrentTime(newTime);
}

void ZivraAppClockWorker::tick()
{
    const quint32 kept = m_lastReading.seconds;
    m_lastReading = readSystemClock();
    // Whole seconds only, so the timer's jitter never accumulates.
    const qint64 now = m_currentTime.load() + static_cast<qint64>(m_lastReading.seconds - kept);
    storeTime(now);

    if (!ZivraLoginContext::m_logoffRequested) {
        emit runConvoCleaner(static_cast<long>(now));
        if (ZivraCore::ZivraRuntime::m_initialized) {
            if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr())
                env->checkSessionTimeout();
        }
    }
    emit ZivraAppClockWorkerDidTick();
}
