#pragma once

#include "net/zivranetworkrequest.h"
#include "runtime/zivraservicetypes.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QReadWriteLock>
#include <QSslError>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class ZivraConvoBackupContext;
class ZivraContactBackupContext;
class ZivraJobContext;
class ZivraLoginContext;
class ZivraNAM;
class ZivraProfileJobContext;
class ZivraRegisterCheckContext;
class ZivraRegisterCheckGetSaltContext;
class ZivraRequestContext;
class ZivraRequestManager;
class ZivraTaskService;
class ZivraUserValidateUpdate;

// The worker of the task service and the REST engine of the core. Lives on
// the service's thread; every request to the messaging servers passes
// through it: held back by the request manager, deferred, opened as a
// socket session, run locally, or sent over HTTP on one of a small pool of
// network access managers. Replies come back here, and requests end through
// the context's processResponse or the abort path.
class ZivraTaskThread : public QObject
{
    Q_OBJECT

public:
    ZivraTaskThread(QThread *thread, ZivraTaskService *service);
    ~ZivraTaskThread() override;

    // Read under the worker lock; any thread.
    ZivraThreadState threadState() const;
    // Sets the reset-network switch under the worker lock; any thread.
    void requestNetworkReset();
    bool isNetworkResetRequested() const;

    QReadWriteLock &lock() const { return m_lock; }
    ZivraRequestManager *requestManager() const { return m_requestManager.get(); }
    // Task thread only.
    const QList<ZivraNAM *> &pool() const { return m_pool; }
    int profileRequestCounter() const { return m_profileRequestCounter; }

    // Backup switches, written from any thread.
    std::atomic<bool> m_convoBackupSuspended { false };
    std::atomic<bool> m_contactBackupSuspended { false };
    std::atomic<bool> m_convoBackupEnabled { true };
    std::atomic<bool> m_contactBackupEnabled { true };

signals:
    void signalNetworkStatus(bool status);
    void signalConvoBackupValidation(ZivraUserValidateUpdate *context);

public slots:
    void slotLogin();
    void slotLogout();
    bool slotMakeRequest(ZivraRequestContext *context);
    void slotMakeJob(ZivraJobContext *job);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotTaskResponse(QNetworkReply *reply);
    void slotConvoBackupValidation(ZivraUserValidateUpdate *validation);

public:
    void initNetwork();
    void clearNetwork();
    void clearRequests();
    void resetNetwork();
    QNetworkReply *sendNetwork(ZivraRequestContext *context);
    QNetworkRequest getNetworkRequest(ZivraRequestContext *context, bool body);
    bool postNetworkRequest(ZivraRequestContext *context);

    void postNetworkRequestConvoBackup(ZivraConvoBackupContext *context);
    void postNetworkRequestContactBackup(ZivraContactBackupContext *context);
    void postNetworkRequestLU(ZivraLoginContext *context);
    void postNetworkRequestRC(ZivraRegisterCheckGetSaltContext *context);
    void postNetworkRequestRU(ZivraRegisterCheckContext *context);
    void postNetworkJob(ZivraProfileJobContext *job);

    void processResponse(ZivraRequestContext *context);
    void processRequestAbort(ZivraRequestContext *context, const QString &message, QNetworkReply *reply, bool noRetry);
    void processRequestPreemption(ZivraRequestContext *context, const QString &message);

private:
    static void logPeerChain(const QNetworkReply *reply);

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraTaskService *m_service;
    ZivraThreadState m_state = ThreadUninitialized;
    std::unique_ptr<ZivraRequestManager> m_requestManager;
    QList<ZivraNAM *> m_pool;
    ZivraNetworkRequest m_standardTemplate;
    ZivraNetworkRequest m_bodyTemplate;
    ZivraNetworkRequest m_systemTrustTemplate;
    ZivraNetworkRequest m_ownPinTemplate;
    int m_profileRequestCounter = 0;
    std::atomic<bool> m_resetNetwork { false };
};
