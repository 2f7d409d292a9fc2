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

class ZivraLoginContext;
class ZivraNAM;
class ZivraRegisterCheckContext;
class ZivraRegisterCheckGetSaltContext;
class ZivraRequestContext;
class ZivraRequestManager;

// A second REST engine that runs on the main thread and carries the
// sign-in traffic, so that signing in does not depend on the task service.
// Plain HTTP requests only: no jobs, no backups, no reports to a service.
class ZivraTaskMaster : public QObject
{
    Q_OBJECT

public:
    explicit ZivraTaskMaster(int networkManagers);
    ~ZivraTaskMaster() override;

    ZivraThreadState state() const;
    bool isNetworkResetRequested() const;
    ZivraRequestManager *requestManager() const { return m_requestManager.get(); }
    const QList<ZivraNAM *> &pool() const { return m_pool; }

signals:
    void signalNetworkStatus(bool status);

public slots:
    void slotLogin();
    void slotLogout();
    bool slotMakeRequest(ZivraRequestContext *context);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotTaskResponse(QNetworkReply *reply);

public:
    void initNetwork();
    void clearNetwork();
    void clearRequests();
    void resetNetwork();
    QNetworkReply *sendNetwork(ZivraRequestContext *context);
    QNetworkRequest getNetworkRequest(ZivraRequestContext *context, bool body);
    bool postNetworkRequest(ZivraRequestContext *context);
    void postNetworkRequestLU(ZivraLoginContext *context);
    void postNetworkRequestRC(ZivraRegisterCheckGetSaltContext *context);
    void postNetworkRequestRU(ZivraRegisterCheckContext *context);
    void processResponse(ZivraRequestContext *context);
    void processRequestAbort(ZivraRequestContext *context, const QString &message, QNetworkReply *reply);
    void processRequestPreemption(ZivraRequestContext *context, const QString &message);

private:

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraThreadState m_state = ThreadUninitialized;
    std::unique_ptr<ZivraRequestManager> m_requestManager;
    QList<ZivraNAM *> m_pool;
    ZivraNetworkRequest m_standardTemplate;
    ZivraNetworkRequest m_bodyTemplate;
    ZivraNetworkRequest m_systemTrustTemplate;
    ZivraNetworkRequest m_ownPinTemplate;
    std::atomic<bool> m_resetNetwork { false };
};
