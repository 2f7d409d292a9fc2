#include "runtime/zivrashredderthread.h"

#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "runtime/zivrashredderservice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>

namespace {

const char kServiceName[] = "ShredderService";
constexpr int kBlockSize = 4096;
constexpr int kFilesPerCleanup = 10;
constexpr int kPauseMs = 100;

QMutex s_hooksMutex;
ZivraShredderThread::FreeSpaceProbe s_freeSpaceProbe;
ZivraShredderThread::CreateGuard s_createGuard;

std::optional<quint64> probeFreeSpace(const QString &path)
{
    QMutexLocker locker(&s_hooksMutex);
    if (s_freeSpaceProbe)
        return s_freeSpaceProbe(path);
    locker.unlock();
    return ZivraShredderThread::volumeFreeBytes(path);
}

bool mayCreate(const QDir &folder)
{
    QMutexLocker locker(&s_hooksMutex);
    return !s_createGuard || s_createGuard(folder);
}

int clampSpeed(int speed)
{
    return std::clamp(speed, ZivraShredderThread::kMinSpeed, ZivraShredderThread::kMaxSpeed);
}

} // namespace

ZivraShredderThread::ZivraShredderThread(QThread *thread, ZivraShredderService *service, int speed)
    : QObject(nullptr)
    , m_thread(thread)
    , m_service(service)
{
    m_speed.store(clampSpeed(speed));
    refreshFolder();
    deleteTempFilesAndDirectory(false);
    m_buffer = QByteArray(kBlockSize, '\0');
    qRegisterMetaType<ZivraShredderThread::ThreadState>("ThreadState");
    thread->setObjectName(QStringLiteral("ZivraShredderThread"));
    moveToThread(thread);

    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(this, &ZivraShredderThread::signalStartShredder, this, &ZivraShredderThread::runShredderService);
    connect(this, &ZivraShredderThread::signalStartSuperShredder, this, &ZivraShredderThread::runSuperShred);
    connect(this, &ZivraShredderThread::signalPercentComplete, service, &ZivraShredderService::signalPercentComplete);
    connect(this, &ZivraShredderThread::signalShredCompleted, service, &ZivraShredderService::signalShredCompleted);
    connect(this, &ZivraShredderThread::signalShredCanceled, service, &ZivraShredderService::signalShredCanceled);
    m_threadState.store(STARTED);
}

ZivraShredderThread::~ZivraShredderThread()
{
    endAllPasses();
    deleteTempFilesAndDirectory(true);
    qInfo("SHREDDER THREAD: Worker Destroyed.");
}

QString ZivraShredderThread::asStringState(ZivraShredderThread::ThreadState state)
{
    switch (state) {
    case UNINITIALIZED:
        return QCoreApplication::translate("ZivraShredderThread", "Uninitialized");
    case STARTED:
        return QCoreApplication::translate("ZivraShredderThread", "Started");
    case STOPPED:
        return QCoreApplication::translate("ZivraShredderThread", "Stopped");
    }
    return QCoreApplication::translate("ZivraShredderThread", "Unknown");
}

void ZivraShredderThread::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    QMutexLocker locker(&s_hooksMutex);
    s_freeSpaceProbe = std::move(probe);
}

void ZivraShredderThread::setCreateGuard(CreateGuard guard)
{
    QMutexLocker locker(&s_hooksMutex);
    s_createGuard = std::move(guard);
}

std::optional<quint64> ZivraShredderThread::volumeFreeBytes(const QString &path)
{
    struct statvfs info
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<quint64>(info.f_frsize) * static_cast<quint64>(info.f_bavail);
}

QDir ZivraShredderThread::folder() const
{
    QMutexLocker locker(&m_folderMutex);
    return m_folder;
}

void ZivraShredderThread::refreshFolder()
{
    const QDir dir = ZivraAppContext::getShredderDir();
    QMutexLocker locker(&m_folderMutex);
    m_folder = dir;
}

bool ZivraShredderThread::isShredderFolder(const QDir &folder)
{
    const QString path = folder.path();
    return !path.isEmpty() && path != QStringLiteral(".") && folder.isAbsolute()
        && folder.dirName() == QStringLiteral("shredder");
}

bool ZivraShredderThread::startShredderService()
{
    if (m_status.load() != Background) {
        m_stop.store(false);
        emit signalStartShredder();
    }
    return true;
}

bool ZivraShredderThread::stopShredderService(bool restart)
{
    deleteTempFilesAndDirectory(false);
    if (m_status.load() != Idle) {
        m_stop.store(true);
        m_waitCondition.wakeAll();
        m_restart.store(restart);
    }
    return true;
}

void ZivraShredderThread::setNewSpeed(int speed)
{
    m_speed.store(clampSpeed(speed));
    if (m_status.load() != Background) {
        m_stop.store(false);
        emit signalStartShredder();
    }
}

void ZivraShredderThread::doSuperShred()
{
    if (m_status.load() == SuperShred)
        return;
    if (m_status.load() == Background) {
        deleteTempFilesAndDirectory(false);
        m_stop.store(true);
        m_waitCondition.wakeAll();
        m_restart.store(true);
        while (m_status.load() == Background)
            QThread::yieldCurrentThread();
    }
    emit signalStartSuperShredder();
}

void ZivraShredderThread::cancelSuperShred()
{
    if (m_status.load() == SuperShred)
        m_superCancel.store(true);
}

void ZivraShredderThread::endAllPasses()
{
    m_closing.store(true);
    m_restart.store(false);
    if (m_status.load() == SuperShred)
        m_superCancel.store(true);
    m_stop.store(true);
    m_waitCondition.wakeAll();
}

void ZivraShredderThread::setStatus(ZivraShredderThread::ShredderServiceStatus status)
{
    m_status.store(status);
    if (status == Idle)
        ZivraCore::ZivraSession::serviceLoggedOut(QString::fromLatin1(kServiceName));
    else
        ZivraCore::ZivraSession::serviceLoggedIn(QString::fromLatin1(kServiceName));
}

void ZivraShredderThread::deleteTempFilesAndDirectory(bool removeFolder)
{
    const QDir dir = folder();
    if (!isShredderFolder(dir))
        return;
    const QStringList files = dir.entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : files) {
        if (!QFile::remove(dir.absoluteFilePath(name)))
            qDebug("%s", qPrintable(QStringLiteral("SHREDDER SERVICE: Error, could not delete file : ") + name));
    }
    if (removeFolder)
        QDir().rmdir(dir.absolutePath());
}

bool ZivraShredderThread::doWriteFile()
{
    const QDir dir = folder();
    if (!isShredderFolder(dir) || !mayCreate(dir))
        return false;

    QFile file(dir.absolutePath() + QStringLiteral("/aftemp") + QString::number(m_fileCounter));
    // Unbuffered, so that a volume running full shows as a short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    qint64 done = 0;
    bool full = false;
    while (done < m_fileSize && !m_superCancel.load() && !m_stop.load()) {
        const qint64 n = file.write(m_buffer);
        if (n > 0)
            done += n;
        if (n < m_buffer.size()) {
            full = true;
            break;
        }
    }
    file.close();
    m_written += static_cast<quint64>(done);
    ++m_fileCounter;
    // A short write means the volume is full: the pass has nothing left to
    // overwrite.
    return !full;
}

void ZivraShredderThread::runShredderService()
{
    qDebug("ZivraShredder: starting background");
    if (m_closing.load() || !ZivraCore::ZivraSession::hasActiveSessions())
        return;

    setStatus(Background);
    m_written = 0;
    for (;;) {
        const int speed = m_speed.load();
        if (m_stop.load() || speed <= 0)
            break;
        doWriteFile();
        if (m_fileCounter >= kFilesPerCleanup) {
            deleteTempFilesAndDirectory(false);
            m_fileCounter = 0;
        }

        m_lock.lockForWrite();
        const int current = m_speed.load();
        const long pauses = current > 0
            ? static_cast<long>(static_cast<double>(m_fileSize) / (current * 1024.0 * 1024.0) * 60.0 * 10.0)
            : 0;
        for (long i = 0; i < pauses && !m_stop.load(); ++i)
            m_waitCondition.wait(&m_lock, kPauseMs);
        m_lock.unlock();
    }
    setStatus(Idle);
}

void ZivraShredderThread::runSuperShred()
{
    if (m_status.load() == SuperShred)
        return;
    executeSuperShred();
}

void ZivraShredderThread::executeSuperShred()
{
    if (m_closing.load())
        return;

    m_superCancel.store(false);
    m_stop.store(false);
    setStatus(SuperShred);
    qDebug("SUPER SHREDDER: Start");

    const std::optional<quint64> available = probeFreeSpace(folder().absolutePath());
    m_target = available.value_or(0);
    if (m_target != 0) {
        m_written = 0;
        float last = 0.0f;
        // Progress is shown after every write, the one that filled the
        // volume included.
        for (bool more = doWriteFile(); !m_superCancel.load() && !m_stop.load();) {
            const float fraction = static_cast<float>(m_written) / static_cast<float>(m_target);
            if (fraction - last > 0.005f) {
                const int shown = static_cast<int>(std::min(100L, std::lround(fraction * 100.0f)));
                qDebug("SUPER SHREDDER:  %d %% complete", shown);
                emit signalPercentComplete(shown);
                last = fraction;
            }
            if (!more)
                break;
            more = doWriteFile();
        }
        deleteTempFilesAndDirectory(false);
        refreshFolder();
    }
    m_fileCounter = 0;

    // A pass ended by a stop request, or one that could not learn the free
    // space, did not overwrite the volume: it is not reported as complete.
    if (m_superCancel.load() || m_stop.load() || !available) {
        m_superCancel.store(false);
        if (!available)
            qWarning("SUPER SHREDDER: could not read the free space of the volume.");
        qDebug("SUPER SHREDDER: Canceled!");
        emit signalShredCanceled();
    } else {
        qDebug("SUPER SHREDDER: Complete!");
        emit signalShredCompleted();
    }
    setStatus(Idle);

    if (m_restart.load() && !m_stop.load() && m_status.load() != Background && !m_closing.load()) {
        m_stop.store(false);
        emit signalStartShredder();
    }
}
