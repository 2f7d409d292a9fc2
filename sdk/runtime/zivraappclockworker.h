#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>

// Advances the application time, once a second, by the whole seconds that
// pass on the machine's monotonic clock; lives on the clock's thread.
class ZivraAppClockWorker : public QObject
{
    Q_OBJECT

public:
    // A reading of the monotonic clock: whole seconds and nanoseconds.
    struct Reading
    {
        quint32 seconds = 0;
        qint32 nanoseconds = 0;
    };
    using ClockReader = Reading (*)();

    // With `publishedTime`, every new time is also stored there, for readers
    // that must not reach the worker; it must outlive the worker.
    ZivraAppClockWorker(QThread *thread, long currentTime, long secondValue, long interval,
                        std::atomic<qint64> *publishedTime = nullptr);
    ~ZivraAppClockWorker() override;

    void start();
    void stop();
    void setCurrentTime(long newTime);

    // Application time in seconds since the epoch; any thread.
    qint64 currentTime() const { return m_currentTime.load(); }
    bool isRunning() const { return m_running.load(); }
    qint64 interval() const { return m_interval; }

    // The monotonic clock (CLOCK_MONOTONIC) unless replaced; replacing it
    // lets a test drive the ticks with readings of its own.
    static void setClockReader(ClockReader reader);
    static Reading readSystemClock();

signals:
    void ZivraAppClockWorkerDidTick();
    void runConvoCleaner(long currentTime);

public slots:
    void starttimer();
    void tick();
    void stoptimer();
    void setcurrenttime(long newTime);

private:
    void storeTime(qint64 time);

    Reading m_lastReading;
    QTimer *m_timer = nullptr; // child of the worker, so it moves with it
    std::atomic<qint64> m_currentTime { 0 };
    std::atomic<qint64> *m_publishedTime = nullptr;
    qint64 m_secondValue = 0;
    qint64 m_interval = 0;
    std::atomic<bool> m_running { false };
};
