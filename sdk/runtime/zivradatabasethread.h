#pragma once

#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QReadWriteLock>

class QThread;
class ZivraDatabaseService;
class ZivraRequestContext;
namespace ZivraCore {
class ZivraConvo;
}

// The database service's worker; lives on the database thread.
class ZivraDatabaseThread : public QObject
{
    Q_OBJECT

public:
    ZivraDatabaseThread(QThread *thread, ZivraDatabaseService *service);
    ~ZivraDatabaseThread() override;

    // Read under the worker lock; callable from any thread.
    ZivraThreadState threadState() const;
    QReadWriteLock &lock() { return m_lock; }

    // Removes attachment files no stored message refers to, at most every
    // ten minutes.
    void cleanupAttachments();

public slots:
    void slotLogin();
    void slotLogout();
    void slotMarkReadMsgs(ZivraCore::ZivraConvo *convo, bool isLocal);
    bool slotDbCorruptionDetected();
    void slotProcessExpirations(long currentTime);
    void slotMakeRequest(ZivraRequestContext *context);

private:
    void setThreadState(ZivraThreadState state);

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraDatabaseService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    qint64 m_lastAttachmentCleanup = 0;
};
