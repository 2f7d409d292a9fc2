#pragma once

#include <QList>
#include <QObject>
#include <QString>

class ZivraServerModel;

// One row of the server list model.
class ZivraServerItem : public QObject
{
    Q_OBJECT

public:
    enum ServerStatus : qint32 {
        UNKNOWN_STATUS = 0,
        AVAILABLE = 1,
        UNAVAILABLE = 2,
    };
    Q_ENUM(ServerStatus)

    ZivraServerItem(ZivraServerModel *model, const QString &host, ServerStatus status, bool configured);
    ~ZivraServerItem() override;

    ZivraServerModel *model() const { return m_model; }
    QString host() const { return m_host; }
    ServerStatus status() const { return m_status; }
    void setStatus(ServerStatus status) { m_status = status; }
    bool configured() const { return m_configured; }
    void setConfigured(bool configured) { m_configured = configured; }
    QList<QString> certificates() const { return m_certificates; }

    // Replaces the certificates with the network settings' "certs" list,
    // while the SDK's private object exists.
    void saveCerts();

private:
    ZivraServerModel *m_model = nullptr; // the owner
    QString m_host;
    ServerStatus m_status = UNKNOWN_STATUS;
    bool m_configured = false;
    QList<QString> m_certificates;
};
