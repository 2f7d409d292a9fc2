#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The enterprise network's base URL and pinned certificates, over a file of
// the data folder that the creator names ("bootstrap", "bootstrap.default").
class ZivraNetworkSettings : public QSettings
{
public:
    explicit ZivraNetworkSettings(const QString &name);

    QString server() const;
    bool updateServer(const QString &url);
    QStringList certificates() const;
    bool updateCertificates(const QStringList &list);
};
