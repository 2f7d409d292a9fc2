#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QString>

#include "environment/windowserversession.h"
#include "environment/zivraappdelegate.h"
#include "environment/zivrakeychain.h"
#include "environment/zivraplatform.h"
#include "environment/zivratraynotification.h"
#include "support/logcapture.h"
#include "util/zivrautil.h"

#include <cstdio>

TEST(Power, MessagesSetTheFlags)
{
    struct Step
    {
        quint32 message;
        bool willSleep;
        bool wakingUp;
        const char *logLine;
    };
    // One sequence: each step starts from the flags the previous one left.
    const Step steps[] = {
        { kIOMessageCanSystemSleep, false, false, "kIOMessageCanSystemSleep" },
        { kIOMessageSystemWillSleep, true, false, "kIOMessageSystemWillSleep" },
        { kIOMessageCanSystemSleep, true, false, "kIOMessageCanSystemSleep" },
        { kIOMessageSystemHasPoweredOn, false, true, "kIOMessageSystemHasPoweredOn" },
        { 0x12345678, false, true, nullptr },
        { kIOMessageSystemWillSleep, true, false, "kIOMessageSystemWillSleep" },
    };
    ZivraUtil::iowillsleep = false;
    ZivraUtil::iowakingup = false;
    for (const Step &s : steps) {
        ZivraTest::LogCapture log;
        iop_callback(nullptr, 0, s.message, nullptr);
        EXPECT_EQ(ZivraUtil::iowillsleep.load(), s.willSleep) << std::hex << s.message;
        EXPECT_EQ(ZivraUtil::iowakingup.load(), s.wakingUp) << std::hex << s.message;
        if (s.logLine)
            EXPECT_TRUE(log.contains(s.logLine)) << s.logLine;
        else
            EXPECT_TRUE(log.lines().isEmpty());
    }
    iop_callback(nullptr, 0, kIOMessageSystemHasPoweredOn, nullptr);
    // The reader takes the waking-up flag once.
    EXPECT_TRUE(ZivraUtil::zivra_wakingup());
    EXPECT_FALSE(ZivraUtil::zivra_wakingup());
}

TEST(Power, SetupWithoutSystemBusIsHarmless)
{
    const bool haveBus = QDBusConnection::systemBus().isConnected();
    zivra_powersetup();
    zivra_powersetup();
    EXPECT_EQ(zivra_powerRegistered(), haveBus);
    EXPECT_FALSE(ZivraUtil::iowillsleep && ZivraUtil::iowakingup);
}

TEST(ScreenLock, UnlockedWhenNoSessionAnswers)
{
    if (QDBusConnection::systemBus().isConnected() || QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a desktop bus is present; the lock state is the desktop's";
    ZivraTest::LogCapture log;
    WindowServerSession session;
    EXPECT_FALSE(session.m_screenLocked);
    EXPECT_TRUE(log.contains("WindowServerSession::refreshInfo - cannot access window server session, possibly no "
                             "screen plugged in?"));
}

TEST(DockLabel, KeepsTheLabel)
{
    const char *labels[] = { "3", "", "12", "\xC3\xA9" };
    for (const char *label : labels) {
        zivra_dockLabel(label);
        EXPECT_EQ(zivra_currentDockLabel(), QString::fromUtf8(label));
    }
    zivra_dockLabel(nullptr);
    EXPECT_TRUE(zivra_currentDockLabel().isEmpty());
}

TEST(WindowStyle, FlagsFollowResizable)
{
    for (bool resizable : { false, true }) {
        const Qt::WindowFlags flags = zivraModalWindowFlags(resizable);
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), resizable);
    }
    fixModalDialogClose(nullptr, true); // no window: nothing to do
}

TEST(TrayNotification, TimeoutHint)
{
    EXPECT_EQ(ZivraTrayNotification::timeoutHint(true), 5000);
    EXPECT_EQ(ZivraTrayNotification::timeoutHint(false), -5000);
    ZivraTrayNotification tray;
    // Offscreen there is no tray: showing is a quiet no-op.
    tray.showMessage("title", "text", QSystemTrayIcon::Information, 7, true);
    EXPECT_FALSE(tray.isVisible());
}

// Runs first in this program: the delegate does not exist yet.
TEST(AppDelegate, EmptyBeforeInitialisation)
{
    if (ZivraAppDelegate::existingDelegate())
        GTEST_SKIP() << "an earlier test of this process made the delegate";
    EXPECT_TRUE(zivraAppDelegateGetNotificationID().isEmpty());
    EXPECT_FALSE(zivraAppDelegateHasNotification());
    zivraAppDelegateClearNotificationFlag();
    EXPECT_EQ(ZivraAppDelegate::existingDelegate(), nullptr);
}

TEST(AppDelegate, TokenAndNotificationFlag)
{
    ZivraTest::LogCapture log;
    const bool fresh = ZivraAppDelegate::existingDelegate() == nullptr;
    ZivraAppDelegateInitialize();
    EXPECT_TRUE(log.contains("Created a new appdelegate"));
    ZivraAppDelegate *delegate = ZivraAppDelegate::sharedQtAppDelegate();
    ASSERT_EQ(delegate, ZivraAppDelegate::existingDelegate());
    if (fresh)
        EXPECT_TRUE(zivraAppDelegateGetNotificationID().isEmpty());

    struct Case
    {
        const char *description;
        const char *id;
    };
    const Case cases[] = {
        { "<0a1b 2c3d 4e5f>", "0a1b2c3d4e5f" },
        { "0a1b2c", "0a1b2c" },
        { "< ab >", "ab" },
        { "<<ab>>", "<ab>" },
    };
    for (const Case &c : cases) {
        delegate->didRegisterForRemoteNotificationsWithDeviceToken(QString::fromLatin1(c.description));
        EXPECT_EQ(zivraAppDelegateGetNotificationID(), QString::fromLatin1(c.id)) << c.description;
    }

    EXPECT_FALSE(zivraAppDelegateHasNotification());
    delegate->didReceiveRemoteNotification();
    EXPECT_TRUE(log.contains("Got Notification"));
    EXPECT_TRUE(zivraAppDelegateHasNotification());
    zivraAppDelegateClearNotificationFlag();
    EXPECT_FALSE(zivraAppDelegateHasNotification());
}

TEST(Keychain, NoAccountFailsWithoutTouchingTheStore)
{
    keychainSetAccount(QString());
    EXPECT_FALSE(keychainSavePassword("secret", "zivra.test"));
    EXPECT_TRUE(keychainGetPassword("zivra.test").isEmpty());
    EXPECT_FALSE(keychainDeletePassword("zivra.test"));
    EXPECT_FALSE(keychainSavePassword(nullptr, "zivra.test"));
    EXPECT_TRUE(keychainGetPassword(nullptr).isEmpty());
}

TEST(Keychain, SaveReadDeleteOrFailCleanly)
{
    keychainSetAccount(QStringLiteral("zivra-platform-test"));
    const char *password = "p\xC3\xA4ss w\xE2\x82\xAC"
                           "rd";
    ZivraTest::LogCapture log;
    const bool stored = keychainSavePassword(password, "zivra.test.platform");
    if (stored) {
        // A secret service runs: the text comes back as it went in (UTF-8).
        EXPECT_EQ(keychainGetPassword("zivra.test.platform"), QString::fromUtf8(password));
        EXPECT_TRUE(keychainSavePassword("second", "zivra.test.platform"));
        EXPECT_EQ(keychainGetPassword("zivra.test.platform"), QStringLiteral("second"));
        EXPECT_TRUE(keychainDeletePassword("zivra.test.platform"));
    } else {
        // No secret service: nothing is kept anywhere else either.
        EXPECT_TRUE(keychainGetPassword("zivra.test.platform").isEmpty());
        EXPECT_FALSE(keychainDeletePassword("zivra.test.platform"));
    }
    EXPECT_TRUE(keychainGetPassword("zivra.test.platform").isEmpty());
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromUtf8(password))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("second"))) << line.toStdString();
    }
    keychainSetAccount(QString());
}
