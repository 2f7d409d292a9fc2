#pragma once

#include "environment/zivradatabasebackupstats.h"
#include "keys/zivrasession.h"
#include "onboarding/zivradevicesyncflow.h"
#include "runtime/zivrataskmaster.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ZivraDatabaseLoadContext;
class ZivraLoginContext;

// The facade's private side: its own sign-in engine and the steps between
// sign-in and a loaded account.
class ZivraClientSdkPrivate : public QObject
{
    Q_OBJECT

public:
    ZivraClientSdkPrivate();
    ~ZivraClientSdkPrivate() override;

    ZivraTaskMaster &taskMaster() { return m_taskMaster; }

    void setSession(ZivraCore::ZivraSession *session) { m_session = session; }
    void setDeviceSyncFlow(ZivraDeviceSyncFlow *flow) { m_deviceSyncFlow = flow; }
    void setOnDemandCaching(bool enabled) { m_onDemandCaching = enabled; }
    QString lastAttemptedUser() const { return m_lastAttemptedUser; }

    // Sends the sign-in through the facade's task master; false when the
    // account has no database yet.
    bool appLogin(const QString &userName, const QString &password, const QString &code, int clientVersion);
    void appResetAccount(bool flag);
    void databaseLoad();
    void databaseLoadPostProcessing();
    void completeLogin();
    void completePostLogin();

signals:
    void signalDeviceRestoreFailed(const QString &text, const QString &code);

public slots:
    void slotAppStartup();
    void slotLoginDone(ZivraLoginContext *context);

private:
    void slotDatabaseLoaded(ZivraDatabaseLoadContext *context);

    ZivraTaskMaster m_taskMaster { 1 };
    QPointer<ZivraCore::ZivraSession> m_session;
    QPointer<ZivraDeviceSyncFlow> m_deviceSyncFlow;
    ZivraDatabaseBackupStats m_restoreStats;
    QString m_lastAttemptedUser;
    bool m_onDemandCaching = true;
};
