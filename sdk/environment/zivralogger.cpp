#include "environment/zivralogger.h"

#include "environment/systemmetrics.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QMetaType>
#include <QThread>

#include <cstdio>

std::atomic<bool> ZivraLogger::m_tempLogsDrained { false };
std::atomic<bool> ZivraLogger::m_loggingEnabled { false };
std::atomic<bool> ZivraLogger::m_loggingEnabledForce { false };
std::atomic<bool> ZivraLogger::m_isProduction { false };
std::atomic<bool> ZivraLogger::m_loggingEmulateProduction { false };
std::atomic<bool> ZivraLogger::m_extendedLogging { false };
std::atomic<int> ZivraLogger::m_loggingLevel { 1 };
QRecursiveMutex ZivraLogger::m_mutex;
QList<ZivraLogger::STempLogs> ZivraLogger::m_tempLogs;
std::atomic<ZivraLogger *> ZivraLogger::m_instance { nullptr };
QThread *ZivraLogger::m_thread = nullptr;
std::atomic<int> ZivraLogger::m_inFlight { 0 };
QMutex ZivraLogger::m_fileNameMutex;
QString ZivraLogger::m_logFileName;

namespace {

QString levelName(QtMsgType type)
{
    switch (static_cast<int>(type)) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    case QtInfoMsg:
        return QStringLiteral("Info");
    default:
        return QStringLiteral("Unknown");
    }
}

QString timestamp(const QDateTime &dt)
{
    if (!dt.date().isValid() || !dt.time().isValid() || !dt.isValid())
        return QStringLiteral("Warning, datetime is NOT set");
    // English names whatever the user's locale.
    return QLocale::c().toString(dt, QStringLiteral("ddd MMM d hh:mm:ss.zzz"));
}

} // namespace

ZivraLogger::ZivraLogger()
{
    QDir logsDir = getLogsDir();
    if (logsDir.exists()) {
        // Log lines may hold details of the user's activity: owner only.
        QFile::setPermissions(logsDir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        deleteLogFiles(logsDir, 7);
    } else {
        QDir(ZivraAppContext::getFilesDir())
            .mkdir(QStringLiteral("logs"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    const QDateTime now = QDateTime::currentDateTime();
    const QString fileName = QStringLiteral("%1/%2_%3.txt")
                                 .arg(logsDir.absolutePath(), now.date().toString(Qt::ISODate),
                                      now.time().toString(QStringLiteral("hh-mm-ss")));
    {
        QMutexLocker lock(&m_fileNameMutex);
        m_logFileName = fileName;
    }
    m_logFile.setFileName(fileName);

    qRegisterMetaType<QtMsgType>("QtMsgType");

    loadConfiguration();

    qInfo() << "LOGGING SUBSYSTEM: Initialization, logging enabled = " << m_loggingEnabled.load();
    qDebug() << "LOGGING SUBSYSTEM: Initialization, logFile = " << fileName;
}

ZivraLogger::~ZivraLogger()
{
    m_logFile.close();
}

bool ZivraLogger::passesFilter(QtMsgType type)
{
    if (!m_loggingEnabled.load())
        return false;
    return type != QtDebugMsg || !(m_isProduction.load() || m_loggingEmulateProduction.load());
}

void ZivraLogger::post(ZivraLogger *worker, QtMsgType type, const QString &msg, const QString &file, int line,
                       const QString &function, const QDateTime &time)
{
    QMetaObject::invokeMethod(worker, "slotLogger", Qt::QueuedConnection, Q_ARG(QtMsgType, type), Q_ARG(QString, msg),
                              Q_ARG(QString, file), Q_ARG(int, line), Q_ARG(QString, function), Q_ARG(QDateTime, time));
}

void ZivraLogger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (m_tempLogsDrained.load() && !passesFilter(type))
        return;

    const QString file = context.file ? QString::fromUtf8(context.file) : QString();
    const QString function = context.function ? QString::fromUtf8(context.function) : QString();
    const int line = context.file ? context.line : 0;

    if (m_tempLogsDrained.load()) {
        // Announce the use before reading the pointer, so shutdown, which clears
        // the pointer and then waits for this count, never frees it under us.
        m_inFlight.fetch_add(1);
        ZivraLogger *worker = m_instance.load();
        if (worker) {
            post(worker, type, msg, file, line, function, QDateTime::currentDateTime());
            m_inFlight.fetch_sub(1);
            return;
        }
        m_inFlight.fetch_sub(1);
        // The worker is going away: the locked path decides.
    }

    QMutexLocker lock(&m_mutex);
    if (!passesFilter(type))
        return;

    ZivraLogger *worker = m_instance.load();
    if (m_thread && m_thread->isRunning() && worker) {
        for (const STempLogs &rec : std::as_const(m_tempLogs))
            post(worker, rec.type, rec.message, rec.file, rec.line, rec.function, rec.time);
        m_tempLogs.clear();
        post(worker, type, msg, file, line, function, QDateTime::currentDateTime());
        m_tempLogsDrained = true;
        return;
    }

    m_tempLogs.append(STempLogs { type, file, line, function, msg, QDateTime::currentDateTime() });
}

void ZivraLogger::start()
{
    QMutexLocker lock(&m_mutex);
    m_loggingEnabled = true;

    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("ZivraLogger"));
    auto *worker = new ZivraLogger();
    worker->moveToThread(m_thread);
    m_instance = worker;
    m_thread->start(QThread::InheritPriority);

    qInfo() << "LOGGING SUBSYSTEM: Started { enabled = " << m_loggingEnabled.load()
            << ", logging level = " << m_loggingLevel.load() << ", production = " << m_isProduction.load() << " }";
}

void ZivraLogger::shutdown()
{
    qInfo() << "LOGGING SUBSYSTEM: stopping";
    QThread::yieldCurrentThread();

    QMutexLocker lock(&m_mutex);
    ZivraLogger *worker = m_instance.load();
    if (m_thread) {
        qInfo() << "LOGGING SUBSYSTEM: stopped";
        // Rather than a fixed pause, wait until the worker has written every
        // record posted so far, "stopped" included.
        if (worker && m_thread->isRunning() && QThread::currentThread() != m_thread)
            QMetaObject::invokeMethod(
                worker, [] {}, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    }

    // No handler may reach the worker once it is released.
    m_instance = nullptr;
    while (m_inFlight.load() != 0)
        QThread::yieldCurrentThread();

    delete worker;
    if (m_thread) {
        delete m_thread;
        m_thread = nullptr;
    }

    m_loggingEnabled = false;
    m_tempLogsDrained = false;
}

void ZivraLogger::discardBuffered()
{
    QMutexLocker lock(&m_mutex);
    m_tempLogs.clear();
    m_loggingEnabled = false;
}

void ZivraLogger::checkArgs()
{
    if (ZivraCore::ZivraRuntime::m_forceLogging) {
        qInfo() << "LOGGING SUBSYSTEM: forcing logging enabled from command line.";
        m_loggingEnabledForce = true;
    }
}

void ZivraLogger::setProduction(bool production)
{
    m_isProduction = production;
}

QDir ZivraLogger::getLogsDir()
{
    return QDir(ZivraAppContext::getFilesDir() + QStringLiteral("logs"));
}

QString ZivraLogger::getLogFileName()
{
    QMutexLocker lock(&m_fileNameMutex);
    return m_logFileName;
}

void ZivraLogger::logToThread(QtMsgType type, const QString &file, int line, const QString &function,
                              const QString &message, const QDateTime &time)
{
    m_inFlight.fetch_add(1);
    if (ZivraLogger *worker = m_instance.load())
        post(worker, type, message, file, line, function, time);
    m_inFlight.fetch_sub(1);
}

void ZivraLogger::slotLogger(QtMsgType type, const QString &msg, const QString &infile, int inlineno,
                             const QString &infunction, const QDateTime &dt)
{
    const QString level = levelName(type);
    const QString stamp = timestamp(dt);

    // Concatenation rather than arg(): a "%4" inside a message stays text.
    QString line = stamp + QLatin1Char(' ') + level + QStringLiteral(": ") + msg;
    if (m_loggingLevel.load() != 1) {
        line += QStringLiteral(" (") + infile + QLatin1Char(':') + QString::number(inlineno) + QStringLiteral(", ")
            + infunction + QLatin1Char(')');
    }
    line += QLatin1Char('\n');

    pipe2console(line);

    if (m_logFile.isOpen() && !QFileInfo::exists(m_logFile.fileName()))
        m_logFile.close();

    if (!m_logFile.isOpen()
        && !m_logFile.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        pipe2console(QStringLiteral("Error:  File failed to open... %1\n").arg(m_logFile.fileName()));
        return;
    }

    m_logFile.write(line.toUtf8());
    m_logFile.flush();
}

void ZivraLogger::deleteLogFiles(const QDir &dir, int days)
{
    // Whole seconds: file times and the start are compared as the user sees
    // them, so a file modified exactly `days` days before survives.
    const qint64 cutoff = QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch();
    const QFileInfoList entries = dir.entryInfoList({ QStringLiteral("*.txt") }, QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.lastModified().toSecsSinceEpoch() >= cutoff)
            continue;
        if (!QFile::remove(entry.absoluteFilePath()))
            qDebug() << "LOG FILE CLEANUP: Failed removing file: " << entry.absoluteFilePath();
    }
}

void ZivraLogger::loadConfiguration()
{
    ZivraSettings *settings = ZivraSettings::settingsInstance.data();
    if (!settings) {
        qWarning() << "LOGGING SUBSYSTEM: settings unavailable, using logging defaults";
        return;
    }
    if (!m_loggingEnabledForce.load())
        m_loggingEnabled = settings->loggingEnabled();
    m_loggingEmulateProduction = settings->loggingEmulateProduction();
}

void ZivraLogger::pipe2console(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

bool ZivraLogger::redacting()
{
    return m_isProduction.load() || m_loggingEmulateProduction.load();
}

QString ZivraLogger::redacted(const QString &value)
{
    return redacting() ? QStringLiteral("<redacted>") : value;
}

QString ZivraLogger::getSystemInfo()
{
    const SystemMetrics::SystemInfo info = SystemMetrics::getSystemInfo();
    QString block;
    block += QStringLiteral("\tOS : ") + info.os + QLatin1Char('\n');
    block += QStringLiteral("\tDevice : ") + info.device + QLatin1Char('\n');
    if (!info.path.isEmpty())
        block += QStringLiteral("\tPath : ") + info.path + QLatin1Char('\n');
    if (info.memoryValid) {
        block += QStringLiteral("\tMemory : %1 used / %2 total\n")
                     .arg(SystemMetrics::formatBytes(qint64(info.memory.used)),
                          SystemMetrics::formatBytes(qint64(info.memory.total)));
    } else {
        block += QStringLiteral("\tMemory : Error reading memory info\n");
    }
    if (info.storageValid) {
        block += QStringLiteral("\tStorage : %1 used / %2 total\n")
                     .arg(SystemMetrics::formatBytes(qint64(info.storage.used)),
                          SystemMetrics::formatBytes(qint64(info.storage.total)));
    } else {
        block += QStringLiteral("\tStorage : Error reading storage info\n");
    }
    const QString boot = ZivraUtil::formatTimestamp(ZivraAppClock::getBootTime());
    if (!boot.isEmpty())
        block += QStringLiteral("\tLast Boot Time : %1\n").arg(boot);
    return block;
}

void ZivraLogger::logSystemInfo()
{
    qInfo().noquote().nospace() << QStringLiteral("System Information :\n") + getSystemInfo();
}
