#include "runtime/zivraappclock.h"

#include <QDebug>
#include <QFile>

#include <ctime>

std::atomic<ZivraAppClock *> ZivraAppClock::s_instance { nullptr };
std::atomic<qint64> ZivraAppClock::s_time { -1 };

ZivraAppClock::ZivraAppClock(long currentTime, long secondValue, long interval)
    : QObject(nullptr)
{
    m_worker = new ZivraAppClockWorker(&m_thread, currentTime, secondValue, interval, &s_time);
    m_worker->setObjectName(QStringLiteral("ZivraAppClock"));
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
    QMetaObject::invokeMethod(m_worker, "starttimer", Qt::QueuedConnection);
}

ZivraAppClock::~ZivraAppClock()
{
    m_thread.quit();
    m_thread.wait();
    qInfo("APP CLOCK THREAD: Shutdown Thread (%p)", static_cast<void *>(&m_thread));
    m_worker = nullptr;
}

void ZivraAppClock::startManager(long currentTime, long secondValue, long interval)
{
    if (s_instance.load())
        return;
    s_instance.store(new ZivraAppClock(currentTime, secondValue, interval));
}

void ZivraAppClock::stopManager()
{
    ZivraAppClock *clock = s_instance.exchange(nullptr);
    if (!clock)
        return;
    // Its thread is joined here, so no tick can publish a time after this.
    delete clock;
    s_time.store(-1);
}

ZivraAppClock *ZivraAppClock::getManager()
{
    return s_instance.load();
}

long ZivraAppClock::getNowTime()
{
    return static_cast<long>(::time(nullptr));
}

long ZivraAppClock::getBootTime()
{
    // Linux keeps the boot time as "btime <seconds>" in /proc/stat; the file
    // reports no size, so it is read whole rather than up to its end.
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = stat.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const long value = line.mid(6).trimmed().toLong(&ok);
            return ok && value > 0 ? value : -1;
        }
    }
    return -1;
}

qint64 ZivraAppClock::appTime()
{
    return s_time.load();
}

qint64 ZivraAppClock::currentTime() const
{
    // Only one clock exists at a time, and its worker may already be gone
    // while the clock is being destroyed.
    return s_time.load();
}
