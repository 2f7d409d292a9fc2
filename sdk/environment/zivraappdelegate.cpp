#include "environment/zivraappdelegate.h"

#include "environment/zivralogger.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

std::atomic<ZivraAppDelegate *> s_delegate { nullptr };

} // namespace

ZivraAppDelegate *ZivraAppDelegate::sharedQtAppDelegate()
{
    // Never deleted: it lives as long as the process.
    static ZivraAppDelegate *const instance = [] {
        auto *delegate = new ZivraAppDelegate();
        s_delegate.store(delegate);
        return delegate;
    }();
    return instance;
}

ZivraAppDelegate *ZivraAppDelegate::existingDelegate()
{
    return s_delegate.load();
}

void ZivraAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QString &tokenDescription)
{
    qInfo().noquote() << "application:didRegisterForRemoteNotificationsWithDeviceToken: with token ="
                      << ZivraLogger::redacted(tokenDescription);
    QString token = tokenDescription;
    if (token.startsWith(QLatin1Char('<')))
        token.remove(0, 1);
    if (token.endsWith(QLatin1Char('>')))
        token.chop(1);
    token.remove(QLatin1Char(' '));
    QMutexLocker locker(&m_mutex);
    m_notificationID = token;
}

void ZivraAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const QString &error)
{
    qInfo().noquote() << "application:didFailToRegisterForRemoteNotificationsWithError: with error =" << error;
}

void ZivraAppDelegate::didReceiveRemoteNotification()
{
    qInfo() << "Got Notification";
    m_hasNotification = true;
}

void ZivraAppDelegate::applicationDidFinishLaunching() { }

QString ZivraAppDelegate::notificationID() const
{
    QMutexLocker locker(&m_mutex);
    return m_notificationID;
}

void ZivraAppDelegateInitialize()
{
    ZivraAppDelegate::sharedQtAppDelegate();
    qInfo() << "Created a new appdelegate";
}

void zivraAppDelegateRegisterNotifications() { }

QString zivraAppDelegateGetNotificationID()
{
    ZivraAppDelegate *delegate = ZivraAppDelegate::existingDelegate();
    return delegate ? delegate->notificationID() : QString();
}

bool zivraAppDelegateHasNotification()
{
    ZivraAppDelegate *delegate = ZivraAppDelegate::existingDelegate();
    return delegate && delegate->hasNotification();
}

void zivraAppDelegateClearNotificationFlag()
{
    if (ZivraAppDelegate *delegate = ZivraAppDelegate::existingDelegate())
        delegate->setHasNotification(false);
}
