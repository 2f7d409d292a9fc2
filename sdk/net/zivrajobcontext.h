#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

// The base of the batch jobs the task service runs: a unit of work made of
// several items, counted, timed and ended when done or aborted.
class ZivraJobContext : public QObject
{
    Q_OBJECT

public:
    enum JobType : qint32 {
        MsgDownloadJob = 1,
        ProfileDownloadJob = 2,
    };
    Q_ENUM(JobType)

    explicit ZivraJobContext(JobType type);
    ~ZivraJobContext() override;

    // "MSG DOWNLOAD JOB", "PROFILE DOWNLOAD JOB", "Unknown".
    static QString asString(int type);
    // "%02lld:%02lld:%02lld.%03lld": hours, minutes, seconds, milliseconds.
    static QString getElapsedString(long long ms);

    // "(<done> of <total>, errors = <errors>)".
    QString status() const;

    // True when the job is finished. The base does nothing.
    virtual bool processAbort(bool noRetry);

public slots:
    // The deferral delay ran out: back to the task service with delay 0,
    // or released when there is none.
    void slotProcessDeferredTask();

public:
    QReadWriteLock m_lock { QReadWriteLock::Recursive };
    JobType m_jobType;
    qint32 m_jobNumber = 0;
    qint32 m_appState = 0;
    qint32 m_total = 0;
    qint32 m_completed = 0;
    qint32 m_batchSize = 0;
    QElapsedTimer m_elapsed;
    bool m_aborted = false;
    qint32 m_errors = 0;
    QString m_errorText;
    bool m_deleteWhenDone = false;
    qint32 m_delayMs = 0;
};

Q_DECLARE_METATYPE(ZivraJobContext *)
