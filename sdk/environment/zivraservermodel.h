#pragma once

#include "onboarding/zivraserveritem.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

class ZivraClientSdkPrivate;
class ZivraClientSDKAbstractUI;
class ZivraServerCheckContext;

// The messaging-server hosts the client may use and the state of the
// current one; switches hosts, applies their pinned certificates, runs the
// server health check and is the UI's switch for the open-access proxy.
class ZivraServerModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString currentHost READ currentHost WRITE setCurrentHost NOTIFY currentHostChanged)
    Q_PROPERTY(ZivraServerItem::ServerStatus currentHostStatus READ currentHostStatus WRITE setCurrentHostStatus NOTIFY
                   currentHostStatusChanged)
    Q_PROPERTY(bool isHoxaProxyConfigured READ isHoxaProxyConfigured WRITE setIsHoxaProxyConfigured NOTIFY
                   isHoxaProxyConfiguredChanged)
    Q_PROPERTY(bool needHoxaProxyRestart READ needHoxaProxyRestart WRITE setNeedHoxaProxyRestart NOTIFY
                   needHoxaProxyRestartChanged)

public:
    enum Roles {
        HostRole = Qt::UserRole + 1,
        StatusRole,
        ConfiguredRole,
        HostAliasRole,
    };

    ZivraServerModel(ZivraClientSdkPrivate *sdk, ZivraClientSDKAbstractUI *ui);
    ~ZivraServerModel() override;

    QString currentHost() const;
    void setCurrentHost(const QString &host);
    ZivraServerItem::ServerStatus currentHostStatus() const { return m_currentHostStatus; }
    void setCurrentHostStatus(ZivraServerItem::ServerStatus status);
    bool isHoxaProxyConfigured() const;
    void setIsHoxaProxyConfigured(bool configured);
    bool needHoxaProxyRestart() const { return m_needHoxaProxyRestart; }
    void setNeedHoxaProxyRestart(bool restart);

    Q_INVOKABLE void selectServer(const QString &host, bool updateNetworkState, bool resetNetworkOnSuccess = true);
    Q_INVOKABLE bool selectCert(const QString &cert, bool updateNetworkState);
    Q_INVOKABLE void forceServer(const QString &host);
    Q_INVOKABLE void configureServer(const QString &newHost);
    Q_INVOKABLE void healthCheck(bool resetNetworkOnSuccess, bool updateNetworkState);
    Q_INVOKABLE void setProxy(bool flag, bool forceHoxa = false);
    Q_INVOKABLE QString getRandomServer() const;

    void loadServers(const QList<QString> &hosts);
    void addItem(const QString &host, ZivraServerItem::ServerStatus status, bool configured, bool announce);
    ZivraServerItem *findItem(const QString &host) const;
    void applyServerSettings(const QString &host, bool refresh);
    void applyCertSettings(bool refresh);
    void refreshHoxaProxy(bool clearRestart, bool check);
    void removeAll();
    void clearModel();
    void removeItem(int row);
    void raiseItem(ZivraServerItem *item);
    QModelIndex indexOfServer(ZivraServerItem *item) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void currentHostChanged();
    void currentHostStatusChanged();
    void isHoxaProxyConfiguredChanged();
    void needHoxaProxyRestartChanged();

public slots:
    void slotProxyStartCompleted(bool doHealthCheck, bool forceHoxa, bool restartServices, bool proxyStarted,
                                 const QString &proxyStatusText);

private:
    void onCheckCompleted(ZivraServerCheckContext *context, bool resetNetworkOnSuccess, bool updateNetworkState);
    void refreshNetworkConfig();

    QPointer<ZivraClientSdkPrivate> m_sdk;
    QPointer<ZivraClientSDKAbstractUI> m_ui;
    QList<ZivraServerItem *> m_items;
    ZivraServerItem::ServerStatus m_currentHostStatus = ZivraServerItem::UNKNOWN_STATUS;
    bool m_needHoxaProxyRestart = false;
};
