#pragma once

#include "keys/zivrasession.h"

#include "runtime/zivraservicebase.h"
#include "runtime/zivraserviceframe.h"
#include "switchboard/zivraapplicationstate.h"

#include <QMetaType>
#include <QString>

namespace ZivraCore {
class ZivraSession;
}
class ZivraSwitchboardThread;

// The presence status sent to the switchboard.
enum SBPresenceStatus : qint32 {
    SBPresenceUnknown = 0,
    SBPresenceActive = 1,
    SBPresenceInactive = 2,
    SBPresenceDisabled = 3,
};
Q_DECLARE_METATYPE(SBPresenceStatus)

// The switchboard connection: one worker on a thread of its own that keeps
// the account's live connection to the switchboard.
class ZivraSwitchboardService : public ZivraServiceBase
{
    Q_OBJECT

public:
    // Version of the switchboard protocol this client speaks.
    static constexpr int kProtocolVersion = 1;

    ZivraSwitchboardService();
    ~ZivraSwitchboardService() override;

    void makeConnections() override;

    bool login(ZivraCore::ZivraSession *session, const QString &host, const QString &port, const QString &token,
               const QString &deviceId, bool sync);
    bool logout(int reason);
    bool isLoggedIn();

    bool enablePresence(ZivraCore::ZivraSession *session, SBPresenceStatus status);
    bool reportDeviceSync(ZivraCore::ZivraSession *session, const QString &vGroupId, long long readTime,
                          long long timestamp, int syncType, QString msgId, long ttl, QString userIdHash);
    bool setSyncDownloadLimit(long long limit);
    bool setSyncDownloadResume(ZivraCore::ZivraSession *session);
    bool triggerNetworkConnectivityDetect();

    QString sessionHost();
    qint64 sessionLoginTime();
    qint64 totalMsgCount();
    qint64 lastRecvClientMSN();
    qint64 errorsMSN();
    qint64 errorsDATA();
    ZivraApplicationState syncState();
    QString syncReport();

    // The worker's report, called directly on the worker thread.
    void switchboardThreadState(ZivraThreadState state);

    ZivraSwitchboardThread *worker() const;

signals:
    void signalLogin(ZivraCore::ZivraSession *session, const QString &host, const QString &port, const QString &token,
                     const QString &deviceId, bool sync);
    void signalLogout(int reason);
    void signalState(ZivraServiceState state);
    void signalPresenceStatus(ZivraCore::ZivraSession *session, SBPresenceStatus status);
    void signalReportDeviceSync(ZivraCore::ZivraSession *session, const QString &vGroupId, long long readTime,
                                long long timestamp, int syncType, const QString &msgId, long ttl,
                                const QString &userIdHash);
    void signalSyncDownloadLimit(long long limit);
    void signalSyncDownloadResume(ZivraCore::ZivraSession *session);
    void signalTriggerNetworkConnectivityDetect();

private:
    void startThreads();
    void stopThreads();

    ZivraServiceFrame m_frame;
};
