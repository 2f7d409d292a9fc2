#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// The application delegate: holds the remote-notification device token and
// whether a remote notification arrived. This desktop has no remote
// notification service, so nothing calls the delivery operations but a
// future push bridge (and the tests).
class ZivraAppDelegate : public QObject
{
    Q_OBJECT

public:
    // The one instance, created on the first call (also under concurrent
    // first calls).
    static ZivraAppDelegate *sharedQtAppDelegate();
    // The instance if it was created, else null.
    static ZivraAppDelegate *existingDelegate();

    // "<ab cd>" becomes "abcd": the brackets at the ends and every blank go.
    void didRegisterForRemoteNotificationsWithDeviceToken(const QString &tokenDescription);
    void didFailToRegisterForRemoteNotificationsWithError(const QString &error);
    void didReceiveRemoteNotification();
    void applicationDidFinishLaunching();

    QString notificationID() const;
    bool hasNotification() const { return m_hasNotification.load(); }
    void setHasNotification(bool value) { m_hasNotification.store(value); }

private:
    ZivraAppDelegate() = default;

    mutable QMutex m_mutex;
    QString m_notificationID;
    std::atomic<bool> m_hasNotification { false };
};

// Creates the shared delegate.
void ZivraAppDelegateInitialize();
// No remote notification service here: does nothing.
void zivraAppDelegateRegisterNotifications();
// Empty until a token was registered or while no delegate exists.
QString zivraAppDelegateGetNotificationID();
bool zivraAppDelegateHasNotification();
void zivraAppDelegateClearNotificationFlag();
