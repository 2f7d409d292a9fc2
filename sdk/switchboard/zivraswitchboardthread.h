#pragma once

#include "keys/zivrasession.h"

#include "runtime/zivraservicetypes.h"
#include "switchboard/zivraapplicationstate.h"
#include "switchboard/zivraswitchboardservice.h"

#include <QByteArray>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

namespace ZivraCore {
class ZivraInbox;
class ZivraSession;
} // namespace ZivraCore
class SwitchboardMessage_DownloadMessage;
class ZivraDatabaseGapFailContext;

// The switchboard worker. It lives on the service's thread.
class ZivraSwitchboardThread : public QObject
{
    Q_OBJECT

public:
    // The worker's own connection state.
    enum SwitchboardState : qint32 {
        StateUninitialized = 0,
        StateLoggedOut = 2,
        StateLoggedIn = 4,
        // Messages received in this state raise no notification.
        StateQuiet = 6,
    };
    Q_ENUM(SwitchboardState)

    ZivraSwitchboardThread(QThread *thread, ZivraSwitchboardService *service);
    ~ZivraSwitchboardThread() override;

    // Read under the worker lock.
    SwitchboardState state();
    ZivraThreadState threadState();

    QString sessionHost();
    qint64 sessionLoginTime();
    qint64 totalMsgCount();
    qint64 lastRecvClientMSN();
    qint64 errorsMSN();
    qint64 errorsDATA();
    ZivraApplicationState syncState();
    QString syncReport();

    // Hands the client sequence numbers first .. nextExpected - 1, whose
    // send confirmations never came, to the database when no send context
    // for them is cached here.
    void failLostMessages(ZivraCore::ZivraSession *session, long long first, long long nextExpected, bool force);
    void processNewMessage(ZivraCore::ZivraSession *session, const SwitchboardMessage_DownloadMessage &message,
                           const QByteArray &frame);
    // An inbox built from a received message is pending notification,
    // unless the worker is in the quiet state.
    void markReceived(ZivraCore::ZivraInbox *inbox);

public slots:
    void slotLogin(ZivraCore::ZivraSession *session, const QString &host, const QString &port, const QString &token,
                   const QString &deviceId, bool sync);
    void slotLogout(int reason);
    void slotPresenceStatus(ZivraCore::ZivraSession *session, SBPresenceStatus status);
    void slotReportDeviceSync(ZivraCore::ZivraSession *session, const QString &vGroupId, long long readTime,
                              long long timestamp, int syncType, const QString &msgId, long ttl,
                              const QString &userIdHash);
    void slotSyncDownloadLimit(long long limit);
    void slotSyncDownloadResume(ZivraCore::ZivraSession *session);
    void slotTriggerNetworkConnectivityDetect();

private:
    void setThreadState(ZivraThreadState state);

    QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraSwitchboardService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    SwitchboardState m_state = StateUninitialized;
    ZivraCore::ZivraSession *m_session = nullptr;
    QString m_sessionHost;
    qint64 m_sessionLoginTime = 0;
    qint64 m_totalMsgCount = 0;
    qint64 m_lastRecvClientMSN = 0;
    qint64 m_errorsMSN = 0;
    qint64 m_errorsDATA = 0;
    ZivraApplicationState m_syncState = AppStateNotAvailable;
    QString m_syncReport;
    qint64 m_syncDownloadLimit = 0;
};
