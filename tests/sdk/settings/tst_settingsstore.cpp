#include <gtest/gtest.h>

#include <QStandardPaths>

#include <functional>

#include "environment/zivralogger.h"
#include "messaging/extras/zivramessagetranslation.h"
#include "settings/zivraclientsettings.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "settingstestenv.h"
#include "support/logcapture.h"

using ZivraCore::ZivraRuntime;

namespace {

class SettingsStoreTest : public ZivraSettingsTest::DataFolderTest
{
protected:
    ZivraSettings *store() { return ZivraSettings::init(); }

    // A new store over the same file, as after a restart.
    ZivraSettings *restart()
    {
        ZivraSettings::destroySingleton();
        return ZivraSettings::init();
    }

    QString systemDownloads() const
    {
        return QStandardPaths::locate(QStandardPaths::DownloadLocation, QString(), QStandardPaths::LocateDirectory);
    }
};

struct DefaultCase
{
    const char *name;
    std::function<QVariant(ZivraSettings *)> get;
    QVariant expected;
};

TEST_F(SettingsStoreTest, EmptyStoreReadsDefaults)
{
    const DefaultCase cases[] = {
        { "isFirstLogin", [](ZivraSettings *s) { return s->isFirstLogin(); }, true },
        { "mapZoomLevel", [](ZivraSettings *s) { return s->mapZoomLevel(); }, 18 },
        { "mapType", [](ZivraSettings *s) { return s->mapType(); }, 0 },
        { "translationLanguage", [](ZivraSettings *s) { return s->getMessageTranslationLanguage(); }, "en" },
        { "rrAppInitialStartTime", [](ZivraSettings *s) { return s->rrAppInitialStartTime(); }, qint64(-1) },
        { "isMetricsEnabled", [](ZivraSettings *s) { return s->isMetricsEnabled(); }, true },
        { "autoMsgResendPeriod", [](ZivraSettings *s) { return s->autoMsgResendPeriod(); }, 20 },
        { "autoMsgResendEnabled", [](ZivraSettings *s) { return s->autoMsgResendEnabled(); }, true },
        { "isAutoLoginEnabled", [](ZivraSettings *s) { return s->isAutoLoginEnabled(); }, false },
        { "ssoEnabled", [](ZivraSettings *s) { return s->ssoEnabled(); }, false },
        { "ssoNetworkIdentifier", [](ZivraSettings *s) { return s->ssoNetworkIdentifier(); }, "" },
        { "isChangePasswordEnabled", [](ZivraSettings *s) { return s->isChangePasswordEnabled(); }, false },
        { "isAlwaysReauthDisplayEnabled", [](ZivraSettings *s) { return s->isAlwaysReauthDisplayEnabled(); }, false },
        { "isDeviceRestoreGuard", [](ZivraSettings *s) { return s->isDeviceRestoreGuard(); }, false },
        { "isDeviceSyncPendingGuard", [](ZivraSettings *s) { return s->isDeviceSyncPendingGuard(); }, false },
        { "getRegionName", [](ZivraSettings *s) { return s->getRegionName(); }, "" },
        { "getRegionBaseURL", [](ZivraSettings *s) { return s->getRegionBaseURL(); }, "" },
        { "regionDisplayName", [](ZivraSettings *s) { return s->regionDisplayName(); }, "" },
        { "switchboardDiagnostics", [](ZivraSettings *s) { return s->switchboardDiagnostics(); }, false },
        { "isAutoUnlockMessages", [](ZivraSettings *s) { return s->isAutoUnlockMessages(); }, true },
        { "linkPreviewsEnabled", [](ZivraSettings *s) { return s->linkPreviewsEnabled(); }, true },
        { "messagesRightSides", [](ZivraSettings *s) { return s->messagesRightSides(); }, true },
        { "isTranslationEnabled", [](ZivraSettings *s) { return s->isTranslationEnabled(); }, false },
        { "botButtonFeatureEnabled", [](ZivraSettings *s) { return s->botButtonFeatureEnabled(); }, false },
        { "cacheSettingsEnabled", [](ZivraSettings *s) { return s->cacheSettingsEnabled(); }, true },
        { "enableNotifications", [](ZivraSettings *s) { return s->enableNotifications(); }, true },
        { "onlyShow1To1Notifications", [](ZivraSettings *s) { return s->onlyShow1To1Notifications(); }, false },
        { "showAnonymousNotifications", [](ZivraSettings *s) { return s->showAnonymousNotifications(); }, false },
        { "useOpenGLES", [](ZivraSettings *s) { return s->useOpenGLES(); }, false },
        { "isTcpCalling", [](ZivraSettings *s) { return s->isTcpCalling(); }, false },
        { "HDVideo", [](ZivraSettings *s) { return s->HDVideo(); }, false },
        { "locationDisplayMaps", [](ZivraSettings *s) { return s->locationDisplayMaps(); }, true },
        { "loggingEnabled", [](ZivraSettings *s) { return s->loggingEnabled(); }, true },
        { "loggingExtendedEnabled", [](ZivraSettings *s) { return s->loggingExtendedEnabled(); }, false },
        { "loggingEmulateProduction", [](ZivraSettings *s) { return s->loggingEmulateProduction(); }, false },
        { "developerLogging", [](ZivraSettings *s) { return s->developerLogging(); }, false },
        { "mlsLoggingEnabled", [](ZivraSettings *s) { return s->mlsLoggingEnabled(); }, true },
        { "getUserMetricsID", [](ZivraSettings *s) { return s->getUserMetricsID(); }, "" },
        { "getDeviceMetricsID", [](ZivraSettings *s) { return s->getDeviceMetricsID(); }, "" },
        { "getMetricsEventIDs", [](ZivraSettings *s) { return s->getMetricsEventIDs(); }, "" },
        { "enableProxy", [](ZivraSettings *s) { return s->enableProxy(); }, false },
        { "certPinningEnabled", [](ZivraSettings *s) { return s->certPinningEnabled(); }, false },
        { "recentForgotPasswordTransIds", [](ZivraSettings *s) { return s->getRecentForgotPasswordTransIds(); },
          QStringList() },
    };

    ZivraSettings *s = store();
    for (const DefaultCase &c : cases)
        EXPECT_EQ(c.get(s), c.expected) << c.name;

    // Defaults live in the getters: the fresh file holds the layout version only.
    EXPECT_EQ(s->allKeys(), QStringList { QStringLiteral("settingsMigrationVersion") });
}

TEST_F(SettingsStoreTest, ResendPeriodDependsOnEnvironment)
{
    struct Case
    {
        int environment;
        int defaultPeriod;
        int afterSettingFive;
    } const cases[] = {
        { ZivraRuntime::ZIVRA_ENV_ALPHA, 20, 5 },
        { ZivraRuntime::ZIVRA_ENV_BETA, 20, 5 },
        { ZivraRuntime::ZIVRA_ENV_GAMMA, 20, 5 },
        { ZivraRuntime::ZIVRA_ENV_PRODUCTION, 1440, 1440 },
    };
    for (const Case &c : cases) {
        setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, c.environment);
        ZivraSettings *s = store();
        s->clearAndSync();
        EXPECT_EQ(s->autoMsgResendPeriod(), c.defaultPeriod) << c.environment;
        s->setAutoMsgResendPeriod(5);
        EXPECT_EQ(s->autoMsgResendPeriod(), c.afterSettingFive) << c.environment;
    }
}

TEST_F(SettingsStoreTest, EditionDecidesComputedGetters)
{
    struct Case
    {
        const char *name;
        int clientType;
        int environment;
        quint64 mask;
        std::function<void(ZivraSettings *)> store;
        std::function<bool(ZivraSettings *)> get;
        bool expected;
    } const cases[] = {
        { "pinning messenger", 0, 1, 0, [](ZivraSettings *s) { s->setCertPinningEnabled(true); },
          [](ZivraSettings *s) { return s->certPinningEnabled(); }, false },
        { "pinning professional", 1, 1, 0, [](ZivraSettings *s) { s->setCertPinningEnabled(true); },
          [](ZivraSettings *s) { return s->certPinningEnabled(); }, false },
        { "pinning enterprise stored", 2, 1, 0, [](ZivraSettings *s) { s->setCertPinningEnabled(false); },
          [](ZivraSettings *s) { return s->certPinningEnabled(); }, false },
        { "pinning enterprise default", 2, 1, 0, [](ZivraSettings *) {},
          [](ZivraSettings *s) { return s->certPinningEnabled(); }, true },
        { "developer logging production", 1, 3, 0, [](ZivraSettings *s) { s->setDeveloperLogging(true); },
          [](ZivraSettings *s) { return s->developerLogging(); }, false },
        { "developer logging gamma", 1, 2, 0, [](ZivraSettings *s) { s->setDeveloperLogging(true); },
          [](ZivraSettings *s) { return s->developerLogging(); }, true },
        { "auto unlock messenger", 0, 1, 0, [](ZivraSettings *) {},
          [](ZivraSettings *s) { return s->isAutoUnlockMessages(); }, false },
        { "auto unlock messenger stored", 0, 1, 0, [](ZivraSettings *s) { s->enableAutoUnlockMessages(true); },
          [](ZivraSettings *s) { return s->isAutoUnlockMessages(); }, true },
        { "auto unlock enterprise", 2, 1, 0, [](ZivraSettings *) {},
          [](ZivraSettings *s) { return s->isAutoUnlockMessages(); }, true },
        { "bot reply messenger", 0, 1, 0, [](ZivraSettings *) {},
          [](ZivraSettings *s) { return s->botReplyDmFeatureEnabled(); }, false },
        { "bot reply professional", 1, 1, 0, [](ZivraSettings *) {},
          [](ZivraSettings *s) { return s->botReplyDmFeatureEnabled(); }, true },
        { "metrics masked out", 1, 1, 0x20, [](ZivraSettings *s) { s->setValue("metricsEnabled", true); },
          [](ZivraSettings *s) { return s->isMetricsEnabled(); }, false },
        { "metrics stored off", 1, 1, 0, [](ZivraSettings *s) { s->setIsMetricsEnabled(false); },
          [](ZivraSettings *s) { return s->isMetricsEnabled(); }, false },
        { "metrics other bits", 1, 1, 0x10, [](ZivraSettings *) {},
          [](ZivraSettings *s) { return s->isMetricsEnabled(); }, true },
        { "sso implies auto login", 1, 1, 0,
          [](ZivraSettings *s) {
              s->enableAutoLogin(false);
              s->enableSSO(QStringLiteral("net-1"));
          },
          [](ZivraSettings *s) { return s->isAutoLoginEnabled(); }, true },
        // No open-access proxy manager exists in these tests.
        { "proxy without manager", 1, 1, 0, [](ZivraSettings *s) { s->setEnableProxy(true); },
          [](ZivraSettings *s) { return s->enableProxy(); }, false },
    };

    ASSERT_EQ(ZivraRuntime::getHoxaProxyMgr(), nullptr);
    for (const Case &c : cases) {
        setEdition(c.clientType, c.environment, c.mask);
        ZivraSettings *s = store();
        s->clearAndSync();
        c.store(s);
        EXPECT_EQ(c.get(s), c.expected) << c.name;
    }
}

struct RoundTripCase
{
    const char *name;
    const char *key;
    bool syncs;
    std::function<void(ZivraSettings *)> set;
    std::function<QVariant(ZivraSettings *)> get;
    QVariant expected;
};

TEST_F(SettingsStoreTest, ValuesSurviveRestartAndSyncAsDocumented)
{
    const RoundTripCase cases[] = {
        { "autologin", "autologin", true, [](ZivraSettings *s) { s->enableAutoLogin(true); },
          [](ZivraSettings *s) { return s->isAutoLoginEnabled(); }, true },
        { "sso", "sso_networkId", true, [](ZivraSettings *s) { s->enableSSO("corp"); },
          [](ZivraSettings *s) { return s->ssoNetworkIdentifier(); }, "corp" },
        { "first login", "first_login", true, [](ZivraSettings *s) { s->setFirstLogin(false); },
          [](ZivraSettings *s) { return s->isFirstLogin(); }, false },
        { "last user", "last_successful_user", true, [](ZivraSettings *s) { s->setLastUser("alice"); },
          [](ZivraSettings *s) { return s->value("last_successful_user"); }, "alice" },
        { "verification flow", "userVerificationFlow", true, [](ZivraSettings *s) { s->setUserVerificationFlow(2); },
          [](ZivraSettings *s) { return s->value("userVerificationFlow").toInt(); }, 2 },
        { "lockout", "forceDeviceLockout", true, [](ZivraSettings *s) { s->setDeviceLockout(1); },
          [](ZivraSettings *s) { return s->value("forceDeviceLockout").toInt(); }, 1 },
        { "reauth display", "always_reauth_display", true, [](ZivraSettings *s) { s->enableAlwaysReauthDisplay(true); },
          [](ZivraSettings *s) { return s->isAlwaysReauthDisplayEnabled(); }, true },
        { "remember", "rememberPassword", true, [](ZivraSettings *s) { s->setRememberPassword(true); },
          [](ZivraSettings *s) { return s->value("rememberPassword").toBool(); }, true },
        { "presence", "presence", true, [](ZivraSettings *s) { s->enablePresence(false); },
          [](ZivraSettings *s) { return s->value("presence").toBool(); }, false },
        { "diagnostics", "switchboardDiagnostics", true, [](ZivraSettings *s) { s->setSwitchboardDiagnostics(true); },
          [](ZivraSettings *s) { return s->switchboardDiagnostics(); }, true },
        { "link previews", "link_previews", true, [](ZivraSettings *s) { s->setLinkPreviewsEnabled(false); },
          [](ZivraSettings *s) { return s->linkPreviewsEnabled(); }, false },
        { "right side", "messagesRightSide", true, [](ZivraSettings *s) { s->setMessagesRightSide(false); },
          [](ZivraSettings *s) { return s->messagesRightSides(); }, false },
        { "translation", "isTranslationEnabled", true, [](ZivraSettings *s) { s->setIsTranslationEnabled(true); },
          [](ZivraSettings *s) { return s->isTranslationEnabled(); }, true },
        { "language", "messageTranslationLanguage", true,
          [](ZivraSettings *s) { s->setMessageTranslationLanguage("de"); },
          [](ZivraSettings *s) { return s->getMessageTranslationLanguage(); }, "de" },
        { "resend", "autoMsgResendEnabled", true, [](ZivraSettings *s) { s->setAutoMsgResendEnabled(false); },
          [](ZivraSettings *s) { return s->autoMsgResendEnabled(); }, false },
        { "resend period", "autoMsgResendPeriod", true, [](ZivraSettings *s) { s->setAutoMsgResendPeriod(7); },
          [](ZivraSettings *s) { return s->autoMsgResendPeriod(); }, 7 },
        { "downloads", "downloads", true, [](ZivraSettings *s) { s->setDownloads("/tmp/dl"); },
          [](ZivraSettings *s) { return s->value("downloads"); }, "/tmp/dl" },
        { "notifications", "enableNotifications", true, [](ZivraSettings *s) { s->setEnableNotifications(false); },
          [](ZivraSettings *s) { return s->enableNotifications(); }, false },
        { "one to one", "onlyShow1To1Notifications", true,
          [](ZivraSettings *s) { s->setOnlyShow1To1Notifications(true); },
          [](ZivraSettings *s) { return s->onlyShow1To1Notifications(); }, true },
        { "anonymous", "showAnonymousNotifications", true,
          [](ZivraSettings *s) { s->setShowAnonymousNotifications(true); },
          [](ZivraSettings *s) { return s->showAnonymousNotifications(); }, true },
        { "gles", "useOpenGLES", true, [](ZivraSettings *s) { s->setUseOpenGLES(true); },
          [](ZivraSettings *s) { return s->useOpenGLES(); }, true },
        { "tcp", "force_tcp_calling", true, [](ZivraSettings *s) { s->setTcpCalling(true); },
          [](ZivraSettings *s) { return s->isTcpCalling(); }, true },
        { "hd", "hd_video", true, [](ZivraSettings *s) { s->setHDVideo(true); },
          [](ZivraSettings *s) { return s->HDVideo(); }, true },
        { "maps", "locationDisplayMaps", true, [](ZivraSettings *s) { s->setLocationDisplayMaps(false); },
          [](ZivraSettings *s) { return s->locationDisplayMaps(); }, false },
        { "zoom", "mapZoomLevel", true, [](ZivraSettings *s) { s->setMapZoomLevel(12); },
          [](ZivraSettings *s) { return s->mapZoomLevel(); }, 12 },
        { "map type", "mapType", true, [](ZivraSettings *s) { s->setMapType(2); },
          [](ZivraSettings *s) { return s->mapType(); }, 2 },
        { "logging", "logging_enabled", true, [](ZivraSettings *s) { s->setLoggingEnabled(false); },
          [](ZivraSettings *s) { return s->loggingEnabled(); }, false },
        { "emulate prod", "logging_emulate_prod", true, [](ZivraSettings *s) { s->setLoggingEmulateProduction(true); },
          [](ZivraSettings *s) { return s->loggingEmulateProduction(); }, true },
        { "developer", "developerLogging", true, [](ZivraSettings *s) { s->setDeveloperLogging(true); },
          [](ZivraSettings *s) { return s->developerLogging(); }, true },
        { "mls logging", "mlsLoggingEnabled", true, [](ZivraSettings *s) { s->setMlsLoggingEnabled(false); },
          [](ZivraSettings *s) { return s->mlsLoggingEnabled(); }, false },
        { "metrics", "metricsEnabled", true, [](ZivraSettings *s) { s->setIsMetricsEnabled(false); },
          [](ZivraSettings *s) { return s->isMetricsEnabled(); }, false },
        { "event ids", "eventIDs", true, [](ZivraSettings *s) { s->setMetricsEventIDs("e1,e2"); },
          [](ZivraSettings *s) { return s->getMetricsEventIDs(); }, "e1,e2" },
        { "pinning", "certPinningEnabled", true, [](ZivraSettings *s) { s->setCertPinningEnabled(false); },
          [](ZivraSettings *s) { return s->value("certPinningEnabled").toBool(); }, false },
        { "proxy", "enableProxy", true, [](ZivraSettings *s) { s->setEnableProxy(true); },
          [](ZivraSettings *s) { return s->value("enableProxy").toBool(); }, true },
        // Left to the next sync.
        { "bot button", "botButtonFeatureEnabled", false, [](ZivraSettings *s) { s->setBotButtonFeatureEnabled(true); },
          [](ZivraSettings *s) { return s->botButtonFeatureEnabled(); }, true },
        { "rr start", "rrAppInitialStartTime", false,
          [](ZivraSettings *s) { s->setRRappInitialStartTime(1700000000123); },
          [](ZivraSettings *s) { return s->rrAppInitialStartTime(); }, qint64(1700000000123) },
        { "region name", "regionName", false, [](ZivraSettings *s) { s->setRegionName("eu"); },
          [](ZivraSettings *s) { return s->getRegionName(); }, "eu" },
        { "region url", "regionBaseURL", false, [](ZivraSettings *s) { s->setRegionBaseURL("https://r.example"); },
          [](ZivraSettings *s) { return s->getRegionBaseURL(); }, "https://r.example" },
        { "region display", "regionDisplayName", false, [](ZivraSettings *s) { s->setRegionDisplayName("Europe"); },
          [](ZivraSettings *s) { return s->regionDisplayName(); }, "Europe" },
        { "user metrics", "userMetricsID", false, [](ZivraSettings *s) { s->setUserMetricsID("u-1"); },
          [](ZivraSettings *s) { return s->getUserMetricsID(); }, "u-1" },
        { "device metrics", "deviceMetricsID", false, [](ZivraSettings *s) { s->setDeviceMetricsID("d-1"); },
          [](ZivraSettings *s) { return s->getDeviceMetricsID(); }, "d-1" },
        { "restore guard", "deviceRestoreInProgress", false, [](ZivraSettings *s) { s->setDeviceRestoreGuard(); },
          [](ZivraSettings *s) { return s->isDeviceRestoreGuard(); }, true },
        { "sync guard", "nonSsoDeviceSyncPending", false, [](ZivraSettings *s) { s->setDeviceSyncPendingGuard(); },
          [](ZivraSettings *s) { return s->isDeviceSyncPendingGuard(); }, true },
    };

    for (const RoundTripCase &c : cases) {
        ZivraSettings *s = store();
        c.set(s);
        EXPECT_EQ(readFile("settings").contains(QByteArray(c.key) + '='), c.syncs) << c.name;
        s->sync();
        EXPECT_TRUE(readFile("settings").contains(QByteArray(c.key) + '=')) << c.name;
        EXPECT_EQ(c.get(restart()), c.expected) << c.name;
    }
}

TEST_F(SettingsStoreTest, RemovalsAndGuards)
{
    ZivraSettings *s = store();

    s->setLastAttemptedUser(QStringLiteral("bob"));
    EXPECT_EQ(s->value("last_attempted_user").toString(), "bob");
    s->setLastAttemptedUser(QString());
    EXPECT_FALSE(s->contains("last_attempted_user"));
    EXPECT_EQ(s->value("last_attempted_user").toString(), "");
    EXPECT_FALSE(readFile("settings").contains("last_attempted_user"));

    s->setRegionName(QStringLiteral("eu"));
    s->setRegionBaseURL(QStringLiteral("https://eu.example"));
    s->removeRegionName();
    s->removeRegionBaseURL();
    EXPECT_EQ(s->getRegionName(), "");
    EXPECT_EQ(s->getRegionBaseURL(), "");

    // A guard is the key's presence, whatever value it holds.
    s->setDeviceRestoreGuard();
    s->setValue("deviceRestoreInProgress", false);
    EXPECT_TRUE(s->isDeviceRestoreGuard());
    s->clearDeviceRestoreGuard();
    EXPECT_FALSE(s->isDeviceRestoreGuard());

    s->setDeviceSyncPendingGuard();
    s->setValue("nonSsoDeviceSyncPending", 0);
    EXPECT_TRUE(s->isDeviceSyncPendingGuard());
    s->clearDeviceSyncPendingGuard();
    EXPECT_FALSE(s->isDeviceSyncPendingGuard());
}

TEST_F(SettingsStoreTest, FailedLoginAttemptsCount)
{
    ZivraSettings *s = store();
    EXPECT_EQ(s->incrementFailedLoginAttempts(), 1);
    EXPECT_EQ(s->value("failedLoginAttempts").toInt(), 1);
    EXPECT_EQ(s->incrementFailedLoginAttempts(), 2);
    EXPECT_EQ(restart()->value("failedLoginAttempts").toInt(), 2);
    ZivraSettings::settingsInstance->clearFailedLoginAttempts();
    EXPECT_EQ(ZivraSettings::settingsInstance->value("failedLoginAttempts").toInt(), 0);
    EXPECT_EQ(ZivraSettings::settingsInstance->incrementFailedLoginAttempts(), 1);
}

TEST_F(SettingsStoreTest, MetricsSwitchLogsRequestedStateOnChangeOnly)
{
    struct Case
    {
        const char *name;
        quint64 mask;
        bool before;
        bool requested;
        bool stored;
        const char *logLine; // nullptr: nothing logged
    } const cases[] = {
        { "off to on", 0, false, true, true, "CLIENT METRICS: Metrics reporting is Enabled by the user" },
        { "on to off", 0, true, false, false, "CLIENT METRICS: Metrics reporting is Disabled by the user" },
        { "unchanged", 0, true, true, true, nullptr },
        { "masked request on", 0x20, true, true, false, "CLIENT METRICS: Metrics reporting is Enabled by the user" },
        { "masked unchanged", 0x20, false, true, false, nullptr },
    };
    for (const Case &c : cases) {
        setEdition(1, 1, c.mask);
        ZivraSettings *s = store();
        s->setValue("metricsEnabled", c.before);
        ZivraTest::LogCapture log;
        s->setIsMetricsEnabled(c.requested);
        EXPECT_EQ(s->value("metricsEnabled").toBool(), c.stored) << c.name;
        EXPECT_TRUE(s->contains("metricsEnabled")) << c.name;
        const QStringList lines = log.matching(QStringLiteral("CLIENT METRICS"));
        if (c.logLine) {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_EQ(lines.first(), QStringLiteral("Info: ") + QString::fromLatin1(c.logLine)) << c.name;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
        }
    }
}

TEST_F(SettingsStoreTest, SettersWithSideEffects)
{
    ZivraSettings *s = store();
    {
        ZivraTest::LogCapture log;
        s->setTcpCalling(true);
        s->setTcpCalling(false);
        EXPECT_EQ(log.matching("TCP CALLING"),
                  (QStringList { "Debug: TCP CALLING: enabled.", "Debug: TCP CALLING: disabled." }));
    }

    s->setLoggingExtendedEnabled(true);
    EXPECT_TRUE(ZivraLogger::m_extendedLogging);
    EXPECT_TRUE(s->loggingExtendedEnabled());
    s->setLoggingExtendedEnabled(false);
    EXPECT_FALSE(ZivraLogger::m_extendedLogging);

    s->setMessageTranslationLanguage(QStringLiteral("fr"));
    EXPECT_EQ(ZivraCore::ZivraMessageTranslation::targetLanguage(), "fr");
}

TEST_F(SettingsStoreTest, ClearAndSyncReturnsToFreshInstall)
{
    ZivraSettings *s = store();
    s->setMapZoomLevel(3);
    s->enableAutoLogin(true);
    s->setRegionName(QStringLiteral("eu"));
    s->addForgotPasswordTransId(QStringLiteral("t1"));
    s->cachedPassword = QStringLiteral("secret");

    s->clearAndSync();

    EXPECT_EQ(s->mapZoomLevel(), 18);
    EXPECT_FALSE(s->isAutoLoginEnabled());
    EXPECT_EQ(s->getRegionName(), "");
    EXPECT_TRUE(s->getRecentForgotPasswordTransIds().isEmpty());
    EXPECT_EQ(s->settingsMigrationVersion(), 3);
    EXPECT_TRUE(s->cachedPassword.isEmpty());
    EXPECT_EQ(restart()->allKeys(), QStringList { QStringLiteral("settingsMigrationVersion") });
}

TEST_F(SettingsStoreTest, DownloadFolderIsResetAtEveryLoad)
{
    ZivraSettings *s = store();
    EXPECT_EQ(s->downloads(), systemDownloads());
    EXPECT_TRUE(s->contains("downloads") || systemDownloads().isEmpty());

    s->setDownloads(QStringLiteral("/somewhere/else"));
    EXPECT_EQ(s->downloads(), "/somewhere/else");

    restart()->basicLoad();
    EXPECT_EQ(ZivraSettings::settingsInstance->downloads(), systemDownloads());
    EXPECT_TRUE(ZivraSettings::settingsInstance->isChangePasswordEnabled());
}

TEST_F(SettingsStoreTest, SingletonLifeCycle)
{
    ZivraSettings *first = ZivraSettings::init();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZivraSettings::init(), first);
    EXPECT_EQ(ZivraSettings::settingsInstance.data(), first);
    EXPECT_EQ(first->fileName(), filePath("settings"));
    EXPECT_EQ(first->format(), QSettings::NativeFormat);

    ZivraSettings::destroySingleton();
    EXPECT_TRUE(ZivraSettings::settingsInstance.isNull());
    ZivraSettings::destroySingleton(); // nothing alive: no effect
    EXPECT_TRUE(ZivraSettings::settingsInstance.isNull());
}

TEST_F(SettingsStoreTest, ClientSettingsReachTheStores)
{
    ZivraClientSettings client;
    ZivraSettings::destroySingleton();
    EXPECT_EQ(client.settings(), nullptr);
    EXPECT_FALSE(client.rememberPassword());
    EXPECT_EQ(client.lastAttemptedUser(), "");

    ZivraSettings *s = store();
    EXPECT_EQ(client.settings(), s);
    EXPECT_EQ(client.networkServers(), ZivraRuntime::networkServers());
    s->setRememberPassword(true);
    s->setLastAttemptedUser(QStringLiteral("carol"));
    EXPECT_TRUE(client.rememberPassword());
    EXPECT_EQ(client.lastAttemptedUser(), "carol");

}

} // namespace
