#include "environment/zivratraynotification.h"

ZivraTrayNotification::ZivraTrayNotification(QObject *parent)
    : QSystemTrayIcon(parent)
{ }

void ZivraTrayNotification::showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                                        int unused, bool timed)
{
    Q_UNUSED(unused)
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    QSystemTrayIcon::showMessage(title, message, icon, timeoutHint(timed));
}
