#pragma once

#include <QSystemTrayIcon>

// The tray icon that shows the client's messages.
class ZivraTrayNotification : public QSystemTrayIcon
{
    Q_OBJECT

public:
    explicit ZivraTrayNotification(QObject *parent = nullptr);

    // Shows the message with a time-out hint of 5000 ms, or -5000 ms when
    // `timed` is false. `unused` is ignored. Nothing is shown where the
    // desktop has no system tray.
    void showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon, int unused,
                     bool timed);

    // The hint showMessage passes for `timed`.
    static int timeoutHint(bool timed) { return timed ? 5000 : -5000; }
};
