#include "crypto/keystorage/keychainwarningcontroller.h"

#include "crypto/keystorage/zivrakeystoragemanager.h"
#include "fakekeystore.h"
#include "keystoragetestenv.h"
#include "support/logcapture.h"
#include "support/waitfor.h"

#include <QSignalSpy>

namespace {

using ZivraKeyStorageTest::FakeKeyStore;

class KeychainWarningTest : public ::testing::Test
{
protected:
    int shown = 0;
    KeychainWarningController controller { [this] { ++shown; } };
    QSignalSpy dismissed { &controller, &KeychainWarningController::dismissWarning };
};

TEST_F(KeychainWarningTest, WatchdogRunsOnlyWhileALoginKeychainCallIsOutstanding)
{
    controller.onKeychainOperationStarted();
    EXPECT_FALSE(controller.isWatchdogActive()); // no login

    controller.setLoginActive(true);
    controller.onKeychainOperationStarted();
    EXPECT_TRUE(controller.isWatchdogActive());
    controller.onKeychainOperationFinished();
    EXPECT_FALSE(controller.isWatchdogActive());

    controller.onKeychainOperationStarted();
    controller.setLoginActive(false);
    EXPECT_FALSE(controller.isWatchdogActive());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(KeychainWarningTest, HangShowsTheWarningOncePerLoginAndTheEndDismissesIt)
{
    ZivraTest::LogCapture log;
    controller.setLoginActive(true);
    controller.onKeychainOperationStarted();
    controller.onWatchdogTimeout();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(controller.isWarningShown());
    EXPECT_TRUE(log.contains("Warning: [KeychainWarning] Watchdog fired — showing timeout warning to user"))
        << log.lines().join('\n').toStdString();

    // Further calls and time-outs in the same login change nothing.
    controller.onKeychainOperationFinished();
    controller.onKeychainOperationStarted();
    EXPECT_FALSE(controller.isWatchdogActive());
    controller.onWatchdogTimeout();
    EXPECT_EQ(shown, 1);

    controller.setLoginActive(false);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(controller.isWarningShown()); // kept until the next login

    // A time-out outside a login shows nothing; the next login may warn again.
    controller.onWatchdogTimeout();
    EXPECT_EQ(shown, 1);
    controller.setLoginActive(true);
    EXPECT_FALSE(controller.isWarningShown());
    controller.onWatchdogTimeout();
    EXPECT_EQ(shown, 2);
}

TEST(KeychainWarning, WithoutCallbackLogsAndCountsAsShown)
{
    ZivraTest::LogCapture log;
    KeychainWarningController controller(nullptr);
    QSignalSpy dismissed(&controller, &KeychainWarningController::dismissWarning);
    controller.setLoginActive(true);
    controller.onWatchdogTimeout();
    EXPECT_TRUE(controller.isWarningShown());
    EXPECT_TRUE(log.contains("Warning: [KeychainWarning] Warning callback is null, cannot show warning"));
    controller.setLoginActive(false);
    EXPECT_EQ(dismissed.count(), 1);
}

// Wired to a manager whose keychain call hangs (here: until the warning is
// up) and one whose call returns in time.
class KeychainWarningManagerTest : public ZivraKeyStorageTest::KeyStorageEnvTest
{
};

TEST_F(KeychainWarningManagerTest, HangingLoginCallRaisesTheWarningAndAPromptOneDoesNot)
{
    int shown = 0;
    KeychainWarningController controller([&shown] { ++shown; });
    controller.setWatchdogInterval(20);
    QSignalSpy dismissed(&controller, &KeychainWarningController::dismissWarning);

    auto *keychain = new FakeKeyStore("keychain");
    ZivraKeyStorageManager manager(keychain, new FakeKeyStore("legacy"));
    manager.setDiagnosticsCommand(QString(), {});
    controller.connectToKeyStorageManager(&manager);
    controller.connectToKeyStorageManager(nullptr);
    controller.setLoginActive(true);

    // Prompt: the call finishes before the watchdog can fire.
    bool watchdogRanDuringCall = false;
    keychain->duringCall = [&] { watchdogRanDuringCall = controller.isWatchdogActive(); };
    EXPECT_TRUE(manager.writeSecret("session.cacheKey", "v"));
    EXPECT_TRUE(watchdogRanDuringCall);
    EXPECT_FALSE(controller.isWatchdogActive());
    EXPECT_EQ(shown, 0);

    // Hanging: the call is still inside the keychain when the warning shows.
    keychain->duringCall = [&] { ZivraTest::waitFor([&] { return shown > 0; }); };
    EXPECT_TRUE(manager.writeSecret("session.encLocalData", "w"));
    EXPECT_EQ(shown, 1);
    keychain->duringCall = nullptr;
    EXPECT_FALSE(controller.isWatchdogActive());
    controller.setLoginActive(false);
    EXPECT_EQ(dismissed.count(), 1);
}

} // namespace
