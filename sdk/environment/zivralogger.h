#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageLogContext>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>

class QThread;

// The process-wide log: the Qt message handler of the whole process. Records
// are handed to a worker on its own thread, which writes each one to standard
// error and to the current log file; the producing thread never touches the file.
class ZivraLogger : public QObject
{
    Q_OBJECT

public:
    // One record held while the logger thread does not run yet.
    struct STempLogs
    {
        QtMsgType type = QtDebugMsg;
        QString file;
        int line = 0;
        QString function;
        QString message;
        QDateTime time;
    };

    ~ZivraLogger() override;

    // The process's Qt message handler.
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    // Creates the logger thread and its worker; call while the logger is stopped.
    static void start();
    // Stops the thread and releases the worker.
    static void shutdown();
    static void checkArgs();
    static void setProduction(bool production);
    // The folder "logs" of the files folder (it may not exist yet).
    static QDir getLogsDir();
    // The current log file's absolute path; empty before the first start.
    static QString getLogFileName();
    // Posts one record to the worker without filtering; no-op without a worker.
    static void logToThread(QtMsgType type, const QString &file, int line, const QString &function,
                            const QString &message, const QDateTime &time);

    // The system-information block and its log record.
    static QString getSystemInfo();
    static void logSystemInfo();

    // Drops the buffered start-up records and stops accepting records (start-up
    // with logging switched off).
    static void discardBuffered();

    // True while file and user names must not reach log lines.
    static bool redacting();
    // `value`, or "<redacted>" while redacting.
    static QString redacted(const QString &value);

    // Worker operations.
    void deleteLogFiles(const QDir &dir, int days);
    void loadConfiguration();
    static void pipe2console(const QString &text);

    static std::atomic<bool> m_tempLogsDrained;
    static std::atomic<bool> m_loggingEnabled;
    static std::atomic<bool> m_loggingEnabledForce;
    static std::atomic<bool> m_isProduction;
    static std::atomic<bool> m_loggingEmulateProduction;
    static std::atomic<bool> m_extendedLogging;
    static std::atomic<int> m_loggingLevel;

    static QRecursiveMutex m_mutex;
    static QList<STempLogs> m_tempLogs;

public slots:
    void slotLogger(QtMsgType type, const QString &msg, const QString &infile, int inlineno, const QString &infunction,
                    const QDateTime &dt);

private:
    ZivraLogger();

    static bool passesFilter(QtMsgType type);
    static void post(ZivraLogger *worker, QtMsgType type, const QString &msg, const QString &file, int line,
                     const QString &function, const QDateTime &time);

    // The worker; written under m_mutex, read lock-free by the handler.
    static std::atomic<ZivraLogger *> m_instance;
    static QThread *m_thread;
    // Handler calls currently using m_instance without the lock; the worker is
    // released only once this has dropped to zero.
    static std::atomic<int> m_inFlight;
    static QMutex m_fileNameMutex;
    static QString m_logFileName;

    QFile m_logFile;
};
