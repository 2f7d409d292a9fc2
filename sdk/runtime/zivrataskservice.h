#pragma once

#include "runtime/zivraserviceframe.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>

class ZivraJobContext;
class ZivraRequestContext;
class ZivraTaskThread;
namespace ZivraCore {
class ZivraSession;
}

// The door through which every request and job goes to the messaging
// servers. Lives on the main thread; its worker, the REST engine
// ZivraTaskThread, runs on the service's own thread and is reached only
// through queued signals.
class ZivraTaskService : public QObject
{
    Q_OBJECT

public:
    explicit ZivraTaskService(int networkManagers);
    ~ZivraTaskService() override;

    void startThreads();
    void stopThreads();

    bool login();
    bool logout();
    // The worker's report; runs on the worker thread.
    void taskThreadState(ZivraThreadState state);
    void makeConnections();

    // From any thread. deleteWhenDone: the engine releases the context once
    // it is finished. delayMs: 0 sends at once, > 0 defers, < 0 keeps the
    // delay already stored. False when the request was refused.
    bool makeRequest(ZivraRequestContext *context, bool deleteWhenDone, int delayMs);
    bool makeRequest(ZivraJobContext *job, bool deleteWhenDone, int delayMs);
    // A context resubmitting itself (retry); true when the worker exists.
    bool makeInternalRequest(ZivraRequestContext *context, int delayMs);

    bool isLoggedIn() const;
    // The worker rebuilds its network before the next request it runs.
    bool resetNetwork();

    bool suspendConvoBackUp(bool suspend);
    bool suspendContactBackUp(bool suspend);
    bool enableConvoBackUp(bool enable);
    bool enableContactBackUp(bool enable);
    bool isConvoBackupEnabled() const;
    bool isContactBackupEnabled() const;
    bool isConvoBackupNeeded() const;
    bool isContactBackupNeeded(ZivraCore::ZivraSession *session) const;

    // The request types that may log the worker in by themselves.
    static bool isPreLoginType(int type);

    int networkManagers() const { return m_networkManagers; }
    ZivraServiceState state() const { return m_frame.state(); }
    // Null before startThreads() and after stopThreads().
    ZivraTaskThread *worker() const;

signals:
    void signalLogin();
    void signalLogout();
    void signalState(ZivraServiceState state);
    void signalMakeRequest(ZivraRequestContext *context);
    void signalMakeJob(ZivraJobContext *job);
    void signalNeedProxySettings();

public slots:
    void slotNeedProxySettings();

private:
    ZivraThreadState workerState() const;

    ZivraServiceFrame m_frame;
    int m_networkManagers;
};
