#pragma once

// Helpers shared by the service, shredder, clock, database and directory
// search tests.

#include "support/waitfor.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace ZivraServiceTest {

// Code under test may build the runtime, which keeps files in the user's
// data and config folders: each test program gets folders of its own.
inline bool isolateUserFolders()
{
    static QTemporaryDir home;
    if (!home.isValid())
        return false;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    return true;
}
inline const bool s_userFoldersIsolated = isolateUserFolders();

using ZivraTest::waitFor;

// Returns once every event queued to obj's thread before this call has run.
inline void drain(QObject *obj)
{
    QMetaObject::invokeMethod(
        obj, [] {}, Qt::BlockingQueuedConnection);
}

// How many captured lines are exactly "<level>: <text>".
inline int countLine(const ZivraTest::LogCapture &log, const QString &level, const QString &text)
{
    return static_cast<int>(log.lines().count(level + QStringLiteral(": ") + text));
}

// The kernel's id of the thread that obj lives on.
inline pid_t nativeThreadId(QObject *obj)
{
    pid_t tid = 0;
    QMetaObject::invokeMethod(
        obj, [&tid] { tid = static_cast<pid_t>(::syscall(SYS_gettid)); }, Qt::BlockingQueuedConnection);
    return tid;
}

// Whether the process still has the thread with that kernel id. A thread
// that has finished may linger a moment in /proc before it is gone.
inline bool threadAlive(pid_t tid)
{
    return QDir(QStringLiteral("/proc/self/task/%1").arg(tid)).exists();
}

inline bool threadGone(pid_t tid)
{
    return waitFor([tid] { return !threadAlive(tid); });
}

// Records the values of a signal, from whatever thread emits it.
template<class T>
class Recorder
{
public:
    void add(const T &value)
    {
        QMutexLocker locker(&m_mutex);
        m_values.push_back(value);
    }
    std::vector<T> values() const
    {
        QMutexLocker locker(&m_mutex);
        return m_values;
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_values.clear();
    }
    int count() const
    {
        QMutexLocker locker(&m_mutex);
        return static_cast<int>(m_values.size());
    }

private:
    mutable QMutex m_mutex;
    std::vector<T> m_values;
};

} // namespace ZivraServiceTest
