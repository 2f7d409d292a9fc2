#pragma once

#include <QObject>
#include <QString>

class ZivraSettings;
class ZivraNetworkServers;

// The settings object the user interface binds to. For now it only reaches
// the two stores of the core; its own properties come with the client UI.
class ZivraClientSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool rememberPassword READ rememberPassword)
    Q_PROPERTY(QString lastAttemptedUser READ lastAttemptedUser)

public:
    explicit ZivraClientSettings(QObject *parent = nullptr);

    // The store of device-wide settings (null before it is created).
    ZivraSettings *settings() const;
    // The runtime's network servers object (null before the runtime creates it).
    ZivraNetworkServers *networkServers() const;

    bool rememberPassword() const;
    QString lastAttemptedUser() const;
};
