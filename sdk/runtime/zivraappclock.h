#pragma once

#include "runtime/zivraappclockworker.h"

#include <QObject>
#include <QThread>

#include <atomic>

// The process-wide application clock: exists from login until the session
// closes.
class ZivraAppClock : public QObject
{
    Q_OBJECT

public:
    static void startManager(long currentTime, long secondValue, long interval);
    static void stopManager();
    static ZivraAppClock *getManager();
    // Wall-clock seconds since the epoch.
    static long getNowTime();
    // Seconds since the epoch at which the machine booted; -1 when unknown.
    static long getBootTime();
    // The application time, -1 while there is no clock.
    static qint64 appTime();

    ZivraAppClockWorker *worker() const { return m_worker; }
    qint64 currentTime() const;

    ~ZivraAppClock() override;

private:
    ZivraAppClock(long currentTime, long secondValue, long interval);

    ZivraAppClockWorker *m_worker = nullptr;
    QThread m_thread;

    static std::atomic<ZivraAppClock *> s_instance;
    // The time as the worker last set it, -1 without a clock: readers take
    // it from here, never through the instance that a stop may be deleting.
    static std::atomic<qint64> s_time;
};
