#pragma once

#include <QObject>

// The dashboard's view of the network: whether the account's server answers
// (the waiting-for-network banner shows while it does not).
class ZivraDashboardData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isServerConnected READ isServerConnected NOTIFY isServerConnectedChanged)

public:
    // What reported the state: a server check (or the proxy prompt), or a
    // failed probe.
    enum NetworkBannerSource : qint32 {
        BannerSourceServerCheck = 0,
        BannerSourceProbeFailure = 1,
    };
    Q_ENUM(NetworkBannerSource)

    explicit ZivraDashboardData(QObject *parent = nullptr);
    ~ZivraDashboardData() override;

    bool isServerConnected() const { return m_serverConnected; }
    // Source of the last change.
    NetworkBannerSource lastBannerSource() const { return m_lastSource; }
    void setIsServerConnected(bool connected, NetworkBannerSource source);

signals:
    void isServerConnectedChanged();

private:
    bool m_serverConnected = false;
    NetworkBannerSource m_lastSource = BannerSourceServerCheck;
};
