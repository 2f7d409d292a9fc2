#pragma once

#include "environment/zivradatabasebackupstats.h"
#include "keys/zivrasession.h"
#include "onboarding/zivradevicesyncflow.h"
#include "runtime/zivrataskmaster.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class KeychainWarningController;
class QTimer;
class ZivraClientSDKAbstractUI;
class ZivraKeychainErrorCounter;
class ZivraDashboardData;
class ZivraDatabaseLoadContext;
class ZivraLoginContext;
class ZivraNetworkMonitor;
class ZivraNetworkServers;
class ZivraNetworkSettings;
class ZivraServerModel;

// The facade's private side: its own sign-in engine and the steps between
// sign-in and a loaded account.
class ZivraClientSdkPrivate : public QObject
{
    Q_OBJECT

public:
    ZivraClientSdkPrivate();
    ~ZivraClientSdkPrivate() override;

    // The private object of the running facade (the first one alive).
    static QPointer<ZivraClientSdkPrivate> m_instance;

    // Creates the server list model and the connectivity monitor, which
    // talk to the UI; once.
    void attachUI(ZivraClientSDKAbstractUI *ui);
    ZivraServerModel *serverModel() const { return m_serverModel; }
    ZivraNetworkMonitor *networkMonitor() const { return m_networkMonitor; }
    ZivraDashboardData *dashboard() const { return m_dashboard; }
    // The network settings store "bootstrap" of the data folder.
    ZivraNetworkSettings *networkSettings();
    ZivraNetworkServers *networkServers() const;

    int clientState() const { return m_clientState; }
    void setClientState(int state) { m_clientState = state; }

    // Logs the network services out (switchboard and messages only while a
    // session exists) and back in.
    void stopNetworkServices(int reason);
    void startNetworkServices();
    // Starts the open-access proxy and reports to `receiver`'s slot (by
    // name, queued) with the three flags, whether it started and a status text.
    void appHoxaStartProxyOption(bool doHealthCheck, bool forceHoxa, bool restartServices, QObject *receiver,
                                 const char *slot);
    void stopHoxaProxy(bool restart);

    ZivraTaskMaster &taskMaster() { return m_taskMaster; }

    ZivraKeychainErrorCounter *keychainErrorCounter() const { return m_keychainErrorCounter; }
    KeychainWarningController *keychainWarning() const { return m_keychainWarning; }
    // The daily key-storage health event: sent at most once per UTC day,
    // retried on every hourly tick until it goes out.
    void emitKeyStorageHealthHeartbeatIfDue();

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
    void installKeyStorage();
    void setKeychainLoginActive(bool active);
    void showKeychainDelayWarning();
    void hideKeychainDelayWarning();

    ZivraKeychainErrorCounter *m_keychainErrorCounter = nullptr;
    QTimer *m_keyStorageHealthTimer = nullptr;
    KeychainWarningController *m_keychainWarning = nullptr;
    QPointer<ZivraClientSDKAbstractUI> m_ui;

    ZivraTaskMaster m_taskMaster { 1 };
    QPointer<ZivraCore::ZivraSession> m_session;
    QPointer<ZivraDeviceSyncFlow> m_deviceSyncFlow;
    ZivraDatabaseBackupStats m_restoreStats;
    QString m_lastAttemptedUser;
    bool m_onDemandCaching = true;
    int m_clientState = 0;
    ZivraDashboardData *m_dashboard = nullptr;
    ZivraServerModel *m_serverModel = nullptr;
    ZivraNetworkMonitor *m_networkMonitor = nullptr;
    std::unique_ptr<ZivraNetworkSettings> m_networkSettings;
};
