#include "environment/windowserversession.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>

#include <optional>

namespace {

// Short: the caller polls from the main thread, and a missing service
// answers at once anyway.
constexpr int CallTimeoutMs = 500;

std::optional<bool> logindLockedHint()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    // "auto" is logind's alias for the caller's own session.
    QDBusInterface session(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1/session/auto"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    session.setTimeout(CallTimeoutMs);
    const QDBusReply<QDBusVariant> reply = session.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("LockedHint"));
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

std::optional<bool> screenSaverActive()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    saver.setTimeout(CallTimeoutMs);
    const QDBusReply<bool> reply = saver.call(QStringLiteral("GetActive"));
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

} // namespace

WindowServerSession::WindowServerSession()
{
    std::optional<bool> locked = logindLockedHint();
    if (!locked)
        locked = screenSaverActive();
    if (!locked) {
        qDebug() << "WindowServerSession::refreshInfo - cannot access window server session, possibly no screen "
                    "plugged in?";
        return;
    }
    m_screenLocked = *locked;
}
