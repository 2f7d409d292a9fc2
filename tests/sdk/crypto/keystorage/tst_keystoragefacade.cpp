#include "sdk/zivraclientsdkprivate.h"

#include "crypto/keystorage/keychainwarningcontroller.h"
#include "crypto/keystorage/zivrakeychainerrorcounter.h"
#include "crypto/keystorage/zivrakeystoragemanager.h"
#include "crypto/keystorage/zivralegacykeystorage.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"
#include "crypto/zivra_crypto_engine.h"
#include "environment/zivrakeychain.h"
#include "keystoragetestenv.h"
#include "mls/crypto/ec_backend.h"
#include "sdk/zivraclientsdkabstractui.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

class RecordingUI : public ZivraClientSDKAbstractUI
{
public:
    void showMessageBox(const QString &text, const QString &title, const QStringList &, std::function<void(int)>, bool,
                        const QJsonObject &) override
    {
        ++shown;
        lastText = text;
        lastTitle = title;
    }
    void hidePopupMessageBox() override { ++hidden; }

    int shown = 0;
    int hidden = 0;
    QString lastText;
    QString lastTitle;
};

class KeyStorageFacadeTest : public ZivraKeyStorageTest::KeyStorageEnvTest
{
protected:
    void SetUp() override
    {
        KeyStorageEnvTest::SetUp();
        ZivraKeyStorage::setInstance(nullptr);
        m_savedDisable = ZivraCore::ZivraRuntime::m_disableKeychain;
    }
    void TearDown() override
    {
        m_sdk.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZivraCore::ZivraRuntime::m_disableKeychain = m_savedDisable;
        KeyStorageEnvTest::TearDown();
    }

    std::unique_ptr<ZivraClientSdkPrivate> m_sdk;
    bool m_savedDisable = false;
};

TEST_F(KeyStorageFacadeTest, BuildsTheManagerStackAndTakesItDown)
{
    m_sdk = std::make_unique<ZivraClientSdkPrivate>();
    auto *manager = qobject_cast<ZivraKeyStorageManager *>(ZivraKeyStorage::instance());
    ASSERT_NE(manager, nullptr);
    auto *threaded = qobject_cast<ZivraThreadedKeyStorage *>(manager->primary());
    ASSERT_NE(threaded, nullptr);
    EXPECT_EQ(threaded->timeoutMs(), 10000);
    EXPECT_NE(qobject_cast<ZivraLegacyKeyStorage *>(manager->secondary()), nullptr);
    EXPECT_EQ(ZivraKeychain::keychainThreadContext(), threaded->worker());
    EXPECT_NE(m_sdk->keychainErrorCounter(), nullptr);
    EXPECT_NE(m_sdk->keychainWarning(), nullptr);

    // A second facade leaves the installed store alone.
    {
        ZivraClientSdkPrivate second;
        EXPECT_EQ(ZivraKeyStorage::instance(), manager);
        EXPECT_EQ(second.keychainErrorCounter(), nullptr);
    }
    EXPECT_EQ(ZivraKeyStorage::instance(), manager);

    QPointer<ZivraKeyStorageManager> watched = manager;
    m_sdk.reset();
    EXPECT_EQ(ZivraKeyStorage::instance(), nullptr);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(ZivraKeychain::keychainThreadContext(), nullptr);
}

TEST_F(KeyStorageFacadeTest, DisabledKeychainInstallsTheLegacyStoreAlone)
{
    ZivraTest::LogCapture log;
    ZivraCore::ZivraRuntime::m_disableKeychain = true;
    m_sdk = std::make_unique<ZivraClientSdkPrivate>();
    // Start-up says which crypto mode is in force.
    EXPECT_TRUE(log.contains(openssl_is_fips_mode_on() ? "Crypto: FIPS mode on"
                                                       : "Crypto: FIPS mode off (this libcrypto has no FIPS provider)"));
    EXPECT_TRUE(log.contains(QStringLiteral("Crypto: P-384 backend ")
                             + QString::fromStdString(ZivraMls::Crypto::p384BackendDescription())));
    EXPECT_NE(qobject_cast<ZivraLegacyKeyStorage *>(ZivraKeyStorage::instance()), nullptr);
    EXPECT_NE(m_sdk->keychainErrorCounter(), nullptr);
    EXPECT_EQ(m_sdk->keychainWarning(), nullptr);
    EXPECT_TRUE(log.contains("Warning: [KeyStorage] WARNING: OS keychain disabled by --disablekeychain flag. Using "
                             "legacy file-based storage only."));
    // No manager: no health event.
    m_sdk->emitKeyStorageHealthHeartbeatIfDue();
    EXPECT_TRUE(m_metrics->pendingKeyStorageDeviceHealthEvents().isEmpty());
}

TEST_F(KeyStorageFacadeTest, HealthEventGoesOutAtMostOncePerDayAndIsRetriedUntilAccepted)
{
    m_sdk = std::make_unique<ZivraClientSdkPrivate>();
    ZivraKeychainErrorCounter *counter = m_sdk->keychainErrorCounter();
    ASSERT_NE(counter, nullptr);
    for (int i = 0; i < 3; ++i)
        counter->recordError();

    // Metrics switched off: not sent, not marked, so the next tick retries.
    ZivraCore::ZivraClientMetricsMgr::setAvailability(ZivraCore::ZivraClientMetricsMgr::AvailabilityUnavailable);
    m_sdk->emitKeyStorageHealthHeartbeatIfDue();
    EXPECT_TRUE(counter->shouldEmitToday());
    ZivraCore::ZivraClientMetricsMgr::setAvailability(ZivraCore::ZivraClientMetricsMgr::AvailabilityUnknown);

    for (int tick = 0; tick < 3; ++tick)
        m_sdk->emitKeyStorageHealthHeartbeatIfDue();
    auto events = m_metrics->pendingKeyStorageDeviceHealthEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().errorCountLast14Days, 3);
    EXPECT_EQ(events.first().errorCountBucket, 3);
    EXPECT_EQ(events.first().daysTracked, 1);
    EXPECT_FALSE(events.first().isKeychainDegradedNow);
    EXPECT_FALSE(counter->shouldEmitToday());

    // Fifteen days on the old errors are out of the window.
    m_today = m_today.addDays(15);
    m_sdk->emitKeyStorageHealthHeartbeatIfDue();
    m_sdk->emitKeyStorageHealthHeartbeatIfDue();
    events = m_metrics->pendingKeyStorageDeviceHealthEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.last().errorCountLast14Days, 0);
    EXPECT_EQ(events.last().errorCountBucket, 1);
    EXPECT_EQ(events.last().daysTracked, 14);
}

TEST_F(KeyStorageFacadeTest, KeychainDelayWarningUsesTheUserInterface)
{
    RecordingUI ui;
    m_sdk = std::make_unique<ZivraClientSdkPrivate>();
    m_sdk->attachUI(&ui);
    KeychainWarningController *warning = m_sdk->keychainWarning();
    ASSERT_NE(warning, nullptr);
    warning->setLoginActive(true);
    warning->onWatchdogTimeout();
    EXPECT_EQ(ui.shown, 1);
    EXPECT_FALSE(ui.lastText.isEmpty());
    warning->setLoginActive(false);
    EXPECT_EQ(ui.hidden, 1);
}

} // namespace
