#pragma once

#include "messaging/contacts/zivradirsearch.h"
#include "runtime/zivradirsearchservice.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QReadWriteLock>

class QThread;

// The directory search service's worker; owns the search object.
class ZivraDirSearchThread : public QObject
{
    Q_OBJECT

public:
    ZivraDirSearchThread(QThread *thread, ZivraDirSearchService *service);
    ~ZivraDirSearchThread() override;

    void makeConnections();

    // Read under the worker lock; callable from any thread.
    ZivraThreadState threadState() const;

signals:
    void signalNetworkStatus(bool status);

public slots:
    void slotLogin();
    void slotLogout();
    void slotCommand(ZivraCore::ZivraSession *session, ZivraDirSearchService::DirSearchCommand command,
                     const QString &arg);

private:
    void setThreadState(ZivraThreadState state);

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraDirSearchService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    ZivraCore::ZivraDirSearch m_dirSearch;
};
