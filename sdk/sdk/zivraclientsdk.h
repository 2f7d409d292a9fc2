#pragma once

#include <QObject>
#include <QString>

#include <memory>

class ZivraClientSDKAbstractUI;
class ZivraClientSdkPrivate;
class ZivraDashboardData;
class ZivraNetworkMonitor;
class ZivraServerModel;

// The SDK facade the client drives: start-up marks, the runtime setting
// mask, the client's platform strings and the start-up step.
class ZivraClientSdk : public QObject
{
    Q_OBJECT

public:
    // The facade's state; values as the client reports them.
    enum ZivraClientState : qint32 {
        LOGOUT = 9,
        QUIT = 13,
    };
    Q_ENUM(ZivraClientState)

    // Objects of the running facade's private object; null without one.
    static ZivraServerModel *getServerModel();
    static ZivraNetworkMonitor *getNetworkMonitor();
    static ZivraDashboardData *getDashboard();
    static int getClientState();

    // Starts the Gross Startup and Boot marks.
    explicit ZivraClientSdk(QObject *parent = nullptr);
    ~ZivraClientSdk() override;

    // Stores the edition flags before the command line is read.
    static void init(quint64 runtimeSettingMask);
    // The platform name, and the version followed by "-" and the raw build
    // number, kept by the runtime for the device backup.
    static void setClientInfo(const QString &platformName, const QString &version, const QString &rawBuild);

    // Queues the start-up step and runs the event loop until quit.
    int waitEvent(ZivraClientSDKAbstractUI *ui);
    // The start-up step alone.
    void startup();

    ZivraClientSdkPrivate *d() const { return m_d.get(); }

private:
    std::unique_ptr<ZivraClientSdkPrivate> m_d;
};
