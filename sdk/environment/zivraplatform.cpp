#include "environment/zivraplatform.h"

#include "util/zivrautil.h"

#include <QDBusConnection>
#include <QDebug>
#include <QMainWindow>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSysInfo>

#include <atomic>
#include <cstdio>

namespace {

QMutex s_dockMutex;
QString s_dockLabel;
std::atomic<bool> s_powerRegistered { false };

const char LoginService[] = "org.freedesktop.login1";
const char LoginPath[] = "/org/freedesktop/login1";
const char LoginManager[] = "org.freedesktop.login1.Manager";

// Receives logind's PrepareForSleep on the thread it lives on.
class PowerListener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void prepareForSleep(bool sleeping)
    {
        iop_callback(nullptr, 0, sleeping ? kIOMessageSystemWillSleep : kIOMessageSystemHasPoweredOn, nullptr);
    }
};

} // namespace

void zivra_dockLabel(const char *label)
{
    QMutexLocker locker(&s_dockMutex);
    s_dockLabel = label ? QString::fromUtf8(label) : QString();
}

QString zivra_currentDockLabel()
{
    QMutexLocker locker(&s_dockMutex);
    return s_dockLabel;
}

void zivra_powersetup()
{
    static QMutex setupMutex;
    QMutexLocker locker(&setupMutex);
    if (s_powerRegistered)
        return;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fputs("IORegisterForSystemPower failed\n", stdout);
        std::fflush(stdout);
        return;
    }
    // Lives as long as the process, like the registration it stands for.
    auto *listener = new PowerListener();
    if (!bus.connect(QString::fromLatin1(LoginService), QString::fromLatin1(LoginPath),
                     QString::fromLatin1(LoginManager), QStringLiteral("PrepareForSleep"), listener,
                     SLOT(prepareForSleep(bool)))) {
        delete listener;
        std::fputs("IORegisterForSystemPower failed\n", stdout);
        std::fflush(stdout);
        return;
    }
    s_powerRegistered = true;
}

bool zivra_powerRegistered()
{
    return s_powerRegistered;
}

void iop_callback(void *refCon, quint32 service, quint32 messageType, void *messageArgument)
{
    Q_UNUSED(refCon)
    Q_UNUSED(service)
    Q_UNUSED(messageArgument)
    // logind needs no acknowledgement: sleeping is always allowed.
    switch (messageType) {
    case kIOMessageCanSystemSleep:
        qDebug() << "kIOMessageCanSystemSleep";
        break;
    case kIOMessageSystemWillSleep:
        qDebug() << "kIOMessageSystemWillSleep";
        ZivraUtil::iowillsleep = true;
        ZivraUtil::iowakingup = false;
        break;
    case kIOMessageSystemHasPoweredOn:
        qDebug() << "kIOMessageSystemHasPoweredOn";
        ZivraUtil::iowillsleep = false;
        ZivraUtil::iowakingup = true;
        break;
    default:
        break;
    }
}

QString zivra_machine()
{
    const QString name = QSysInfo::machineHostName();
    return name == QLatin1String("localhost") ? QString() : name;
}

Qt::WindowFlags zivraModalWindowFlags(bool resizable)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::WindowMinimizeButtonHint;
    if (resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

void fixModalDialogClose(QMainWindow *window, bool resizable)
{
    if (!window)
        return;
    // Changing the flags hides a shown window.
    const bool visible = window->isVisible();
    window->setWindowFlags(zivraModalWindowFlags(resizable));
    if (visible)
        window->show();
}

#include "zivraplatform.moc"
