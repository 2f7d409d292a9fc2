#pragma once

#include <QByteArray>
#include <QDir>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <optional>

class QThread;
class ZivraShredderService;

// The shredder's worker. Its passes run on its own thread; the operations
// below are called from other threads and meet the passes only through the
// atomic status, speed and flags, the wait condition and queued signals.
class ZivraShredderThread : public QObject
{
    Q_OBJECT

public:
    enum ThreadState : qint32 {
        UNINITIALIZED = 0,
        STARTED = 1,
        STOPPED = 2,
    };
    Q_ENUM(ThreadState)

    enum ShredderServiceStatus : qint32 {
        Idle = 0,
        Background = 1,
        SuperShred = 2,
    };
    Q_ENUM(ShredderServiceStatus)

    // Bytes available to an unprivileged user on the volume of a path;
    // empty when the volume cannot be queried. Replaceable so that a test
    // can confine a pass to a small, known budget.
    using FreeSpaceProbe = std::function<std::optional<quint64>(const QString &path)>;
    // Whether the next scratch file may be created in a folder; lets a test
    // stand in for a volume that is full.
    using CreateGuard = std::function<bool(const QDir &folder)>;

    ZivraShredderThread(QThread *thread, ZivraShredderService *service, int speed);
    ~ZivraShredderThread() override;

    bool startShredderService();
    bool stopShredderService(bool restart);
    void setNewSpeed(int speed);
    void doSuperShred();
    void cancelSuperShred();

    // Asks any pass to end and forgets a pending restart; used before the
    // thread is stopped so that quitting never waits on an endless pass.
    void endAllPasses();

    static QString asStringState(ZivraShredderThread::ThreadState state);

    ThreadState threadState() const { return m_threadState.load(); }
    ShredderServiceStatus status() const { return m_status.load(); }
    int speed() const { return m_speed.load(); }
    QDir folder() const;

    // Only the application context's shredder folder is ever written to or
    // emptied; anything else (e.g. an uninitialised context's ".") is not.
    static bool isShredderFolder(const QDir &folder);

    static void setFreeSpaceProbe(FreeSpaceProbe probe);
    static void setCreateGuard(CreateGuard guard);
    // statvfs of the path: block size times blocks available.
    static std::optional<quint64> volumeFreeBytes(const QString &path);

    static constexpr int kFileSize = 10485760;
    static constexpr int kMinSpeed = 0;
    static constexpr int kMaxSpeed = 1000;

signals:
    void signalStartShredder();
    void signalStartSuperShredder();
    void signalPercentComplete(int percent);
    void signalShredCompleted();
    void signalShredCanceled();

public slots:
    void runShredderService();
    void runSuperShred();

private:
    void executeSuperShred();
    void deleteTempFilesAndDirectory(bool removeFolder);
    bool doWriteFile();
    void setStatus(ZivraShredderThread::ShredderServiceStatus status);
    void refreshFolder();

    const int m_fileSize = kFileSize;
    const int m_minSpeed = kMinSpeed;
    const int m_maxSpeed = kMaxSpeed;
    QReadWriteLock m_lock { QReadWriteLock::Recursive };
    QThread *m_thread = nullptr;
    ZivraShredderService *m_service = nullptr;
    std::atomic<ThreadState> m_threadState { UNINITIALIZED };
    mutable QMutex m_folderMutex; // the folder is re-read on the worker's thread while others clean up
    QDir m_folder;
    int m_fileCounter = 0;
    std::atomic<int> m_speed { 0 };
    std::atomic<ShredderServiceStatus> m_status { Idle };
    QByteArray m_buffer;
    QWaitCondition m_waitCondition;
    quint64 m_target = 0;
    quint64 m_written = 0;
    std::atomic<bool> m_superCancel { false };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_restart { false };
    // Set once the thread is being stopped: no new pass may begin.
    std::atomic<bool> m_closing { false };
};

Q_DECLARE_METATYPE(ZivraShredderThread::ThreadState)
