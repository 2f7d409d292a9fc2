#pragma once

#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/messages/zivraoutbox.h"
#include "messaging/pipeline/zivrasendcontext.h"

#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraserviceframe.h"
#include "runtime/zivraservicetypes.h"
#include "switchboard/zivraapplicationstate.h"
#include "switchboard/zivradevicesyncreport.h"
#include "switchboard/zivraswitchboardmetadata.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>

#include <memory>

namespace ZivraCore {
class ZivraSession;
class ZivraConvo;
class ZivraInbox;
class ZivraOutbox;
} // namespace ZivraCore
class ZivraRequestContext;
class ZivraSendContext;
class ZivraUserValidateUpdate;
class ZivraMessageResendMgr;
class ZivraMessageSendThread;
class ZivraMessageDownloadThread;
class ZivraMessageCommitThread;
class ZivraMlsServiceThreadHandler;

// The message pipeline: a send, a download and a commit worker, each on a
// thread of its own, and, while MLS is in use, the MLS handler beside the
// commit worker.
class ZivraMessageService : public QObject
{
    Q_OBJECT

public:
    ZivraMessageService();
    ~ZivraMessageService() override;

    bool login(ZivraCore::ZivraSession *session, bool startOutboxService);
    bool logout(ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool recoverService);
    bool isLoggedIn() const;
    bool isClientSynced() const;
    bool resetNetwork();

    bool send(ZivraSendContext *context, bool deleteWhenDone);
    bool makeRequestMls(ZivraRequestContext *context, bool deleteWhenDone);
    bool makeRequestLegacy(ZivraRequestContext *context, bool deleteWhenDone);

    int scheduleDownload(ZivraCore::ZivraSession *session, const QList<ZivraCore::ZivraInbox *> &inboxes,
                         ZivraApplicationState appContext);
    bool scheduleCommitDeviceSync(ZivraApplicationState appContext, ZivraDeviceSyncList reports);
    bool scheduleCommit(ZivraCore::ZivraSession *session, ZivraApplicationState appContext, ZivraCore::ZivraInbox *msg,
                        ZivraUserValidateUpdate *context);
    bool scheduleCommit(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                        const ZivraSwitchboardMetadata &meta, const QByteArray &msgPayload);
    bool updateChatNotifications(ZivraCore::ZivraConvo *convo, bool notifyMe);
    bool commitSendConfirm(ZivraApplicationState appContext, ZivraSendContext *context, ZivraCore::ZivraOutbox *outbox);
    bool cacheMessages(ZivraCore::ZivraConvo *convo, int viewPortIndex);

    ZivraApplicationState syncState() const;
    QString syncReport() const;
    ZivraMessageResendMgr *msgResendMgr() const;

    ZivraServiceState state() const;
    // Messages waiting for their bodies to be downloaded (live ones only).
    int pendingDownloadCount() const;

    // Creates the MLS handler on the commit thread when there is none.
    void installMLS();
    void uninstallMLS();
    ZivraMlsServiceThreadHandler *mlsHandler() const;
    // Switches the MLS service on or off (status 1 soft reset, 2 hard reset).
    void mlsServiceEnable(ZivraCore::ZivraSession *session);
    void mlsServiceDisable(ZivraCore::ZivraSession *session, int status);

    // Reports of the workers and the MLS handler, on their own threads.
    void msgThreadState(ZivraThreadState state, ZivraStatusReason reason);

    ZivraMessageSendThread *sendWorker() const;
    ZivraMessageDownloadThread *downloadWorker() const;
    ZivraMessageCommitThread *commitWorker() const;

signals:
    void signalLogin(ZivraCore::ZivraSession *session, bool startOutboxService);
    void signalLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool recoverService);
    void signalCommitDeviceSync(ZivraApplicationState appContext, ZivraDeviceSyncList reports);
    void signalState(ZivraServiceState state, ZivraStatusReason reason);
    void signalResetNetwork();
    void signalMessageDownload(ZivraCore::ZivraSession *session, ZivraApplicationState appContext);
    void signalCommitMessage(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                             ZivraCore::ZivraInbox *msg, ZivraUserValidateUpdate *context);
    void signalMessageSend(ZivraSendContext *context);
    void signalCacheMessages(ZivraCore::ZivraConvo *convo, int viewPortIndex);
    void signalMakeRequestLegacy(ZivraRequestContext *context);
    void signalCommitSendConfirm(ZivraApplicationState appContext, ZivraSendContext *context,
                                 ZivraCore::ZivraOutbox *outbox);
    void signalMakeRequestMls(ZivraRequestContext *context);
    void signalCommitMessageMls(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                                ZivraSwitchboardMetadata meta, QByteArray msgPayload);
    void signalUpdateChatNotifications(ZivraCore::ZivraConvo *convo, bool notifyMe);
    // The commit worker's or MLS handler's sync state changed.
    void signalAppStateChange(ZivraApplicationState newState);
    void signalDataRetentionUpdate(bool enabled);

private:
    void startThreads();
    void stopThreads();
    bool loginRuleHolds(ZivraThreadState wanted) const;
    bool mlsCounts() const;

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraServiceState m_state = ServiceUninitialized;
    QList<QPointer<ZivraCore::ZivraInbox>> m_pendingDownloads;
    int m_downloadJobCounter = 0;
    ZivraServiceFrame m_sendFrame;
    ZivraServiceFrame m_downloadFrame;
    ZivraServiceFrame m_commitFrame;
    std::shared_ptr<ZivraMlsServiceThreadHandler> m_mlsHandler;
};
