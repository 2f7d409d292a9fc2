// The client settings object: its files, the policy it follows, the signals
// the UI binds to and what survives a restart of the object.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>

#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "keys/zivracryptointerface.h"
#include "keys/zivrasession.h"
#include "settings/zivraclientsettings.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "settingstestenv.h"
#include "support/logcapture.h"
#include "tunnel/zivraproxymgr.h"

using ZivraCore::ZivraRuntime;
using ZivraCore::ZivraSession;

namespace {

class ClientSettingsTest : public ZivraSettingsTest::DataFolderTest
{
protected:
    static void SetUpTestSuite()
    {
        ZivraSettings::init();
        if (!ZivraRuntime::getEnvironmentMgr())
            ZivraRuntime::initServices();
    }

    static void TearDownTestSuite()
    {
        ZivraRuntime::shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void SetUp() override
    {
        DataFolderTest::SetUp();
        useFreshFolder();
        ZivraSettings::init();
        m_env = ZivraRuntime::getEnvironmentMgr();
        ASSERT_TRUE(m_env);
        m_env->clearEnvironment();
    }

    void TearDown() override
    {
        ZivraClientSettings::destroySingleton();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZivraSession::setCryptoContext(nullptr);
        ZivraSession::m_activeSession.clear();
        delete m_session;
        m_session = nullptr;
        m_env->clearEnvironment();
        m_env.reset();
        DataFolderTest::TearDown();
    }

    // Reads the preferences file as an INI file, the way another program would.
    QVariant iniValue(const QString &file, const QString &key) const
    {
        QSettings ini(filePath(file), QSettings::IniFormat);
        return ini.value(key);
    }

    ZivraClientSettings *restart(bool isDebug = false)
    {
        ZivraClientSettings::destroySingleton();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ZivraClientSettings::init(isDebug);
    }

    void openSession()
    {
        m_session = new ZivraSession(QStringLiteral("alice"));
        m_session->activate();
        auto *ctx = new ZivraCryptoInterfaceContext;
        ASSERT_TRUE(ctx->generateLocalStorageKey());
        ZivraSession::setCryptoContext(ctx);
    }

    QSharedPointer<EnvironmentMgr> m_env;
    ZivraSession *m_session = nullptr;
};

// ------------------------------------------------------------------ defaults

struct DefaultCase
{
    const char *property;
    QVariant expected;
};

TEST_F(ClientSettingsTest, FreshFilesReadTheDefaults)
{
    const DefaultCase cases[] = {
        { "typingIndicator", true },
        { "participantLeaveSound", false },
        { "dmConvoList", true },
        { "showUnreadSection", true },
        { "showLastMessageConvoPreview", true },
        { "convoSorting", QStringLiteral("time") },
        { "avShowTestWhenJoining", true },
        { "avJoinCameraMuted", true },
        { "avJoinMicMuted", false },
        { "isAutoLoginCheckEnable", true },
        { "winTextScaleFactor", 1.0 },
        { "webViewAddress", QStringLiteral("qrc:/index.html") },
        { "languageCode", QStringLiteral("en") },
        { "zoomLevel", 18 },
        { "autoMsgResendPeriod", 20 },
        { "minTTL", 60 },
        { "isMac", true },
        { "isLinux", false },
        { "isPro", true },
        { "isBeta", true },
        { "showSupportLinks", true },
        { "allowManageServers", false },
        { "disableCrop", true },
        { "autoLogoutTime", -1 },
        { "verificationVideoTimeUnit", 1200 },
        { "saveDraftMessage", true },
        { "isMacNativeAudioProcEnabled", true },
        { "enableMacVPIO", false },
        { "productVersion", 0 },
        { "verifyTrustEnabled", false },
        { "isEnableHoxaProxy", false },
    };
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    for (const DefaultCase &c : cases)
        EXPECT_EQ(client->property(c.property), c.expected) << c.property;
    EXPECT_TRUE(client->uiSettingsStore().isEmpty());
    EXPECT_FALSE(fileExists("alphaSettings"));
}

TEST_F(ClientSettingsTest, InitReturnsOneObjectUntilDestroyed)
{
    ZivraClientSettings *first = ZivraClientSettings::init(true);
    EXPECT_EQ(ZivraClientSettings::init(false), first);
    EXPECT_TRUE(first->isDebug());
    ZivraClientSettings *second = restart(false);
    EXPECT_NE(second, nullptr);
    EXPECT_FALSE(second->isDebug());
}

// ------------------------------------------------------------------ developer switches

struct SwitchCase
{
    const char *property;
    bool inProduction;
};

TEST_F(ClientSettingsTest, ProductionIgnoresTheDeveloperSwitches)
{
    writeFile("alphaSettings",
              "[General]\nenableForceSimplexAudio=true\nenableMacNativeAudioProc=false\n"
              "enableMacVPIO=true\nulvaneBandwidthLogging=true\nenableCallStats=true\n"
              "enableCleanAttachments=true\nignoreOutOfNetworkAlert=true\n"
              "screenShareWindowExclusion=true\n");
    const SwitchCase cases[] = {
        { "isForceSimplexAudioEnabled", false },
        { "isMacNativeAudioProcEnabled", true },
        { "enableMacVPIO", false },
        { "ulvaneBandwidthLogging", false },
        { "isCallStatsEnabled", false },
        { "isCleanAttachmentsEnabled", false },
        { "ignoreOutOfNetworkAlert", false },
        { "screenShareWindowExclusion", false },
    };
    setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_PRODUCTION);
    ZivraClientSettings *production = ZivraClientSettings::init(false);
    for (const SwitchCase &c : cases)
        EXPECT_EQ(production->property(c.property).toBool(), c.inProduction) << c.property;
    EXPECT_FALSE(m_env->enableCleanAttachments());

    // Outside production the same file is honoured, and handed to the policy.
    setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA);
    ZivraClientSettings *beta = restart();
    for (const SwitchCase &c : cases)
        EXPECT_EQ(beta->property(c.property).toBool(), !c.inProduction) << c.property;
    EXPECT_TRUE(m_env->enableCleanAttachments());
}

TEST_F(ClientSettingsTest, AutoCallSwitchesWorkOnlyInAlpha)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy spy(client, &ZivraClientSettings::enableAutoAcceptCallsChanged);
    client->setEnableAutoAcceptCalls(true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(client->isAutoAcceptCallsEnabled());
    EXPECT_FALSE(iniValue("alphaSettings", "enableAutoAcceptCalls").isValid());

    setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_ALPHA);
    client->setEnableAutoAcceptCalls(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(client->isAutoAcceptCallsEnabled());
    EXPECT_EQ(iniValue("alphaSettings", "enableAutoAcceptCalls").toBool(), true);
}

TEST_F(ClientSettingsTest, NativeAudioOffTurnsVoiceProcessingOffFirst)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    client->setEnableMacVPIO(true);
    QStringList order;
    QObject::connect(client, &ZivraClientSettings::enableMacVPIOChanged, [&] { order << "vpio"; });
    QObject::connect(client, &ZivraClientSettings::enableMacNativeAudioProcChanged, [&] { order << "native"; });
    client->setEnableMacNativeAudioProc(false);
    EXPECT_EQ(order, QStringList({ "vpio", "native" }));
    EXPECT_FALSE(client->enableMacVPIO());
    EXPECT_EQ(iniValue("alphaSettings", "enableMacNativeAudioProc").toString(), "false");
    EXPECT_EQ(iniValue("alphaSettings", "enableMacVPIO").toString(), "false");
}

// ------------------------------------------------------------------ write rules and signals

struct WriteCase
{
    const char *property;
    const char *signal;
    QVariant value;
    int emitsFirst; // signals after the first write
    int emitsSecond; // signals after writing the same value again
    const char *prefKey;
};

TEST_F(ClientSettingsTest, SettersFollowTheirWriteRule)
{
    const WriteCase cases[] = {
        // store, emit: every write is signalled
        { "typingIndicator", SIGNAL(typingIndicatorChanged()), true, 1, 2, "typingIndicator" },
        { "winTextScaleFactor", SIGNAL(winTextScaleFactorChanged()), 1.5, 1, 2, "winTextScaleFactor" },
        // on change: equal values do nothing
        { "dmConvoList", SIGNAL(dmConvoListChanged()), true, 0, 0, nullptr },
        { "dmConvoList", SIGNAL(dmConvoListChanged()), false, 1, 1, "dmConvoList" },
        { "participantLeaveSound", SIGNAL(participantLeaveSoundChanged()), true, 1, 1, "participantLeaveSound" },
        { "convoSorting", SIGNAL(convoSortingChanged()), QStringLiteral("alpha"), 1, 1, "convoSorting" },
        { "avPreferredMicDevice", SIGNAL(avPreferredMicDeviceChanged()), QStringLiteral("usb"), 1, 1,
          "avPreferredMicDevice" },
        { "useTransientScrollbars", SIGNAL(useTransientScrollbarsChanged()), false, 1, 1, "useTransientScrollbars" },
        // memory only
        { "visualNotification", SIGNAL(visualNotificationChanged()), true, 1, 1, nullptr },
        { "autoLogoutTime", SIGNAL(autoLogoutTimeChanged()), 15, 1, 1, nullptr },
        // verifyTrustEnabled: true writes and emits every time
        { "verifyTrustEnabled", SIGNAL(verifyTrustEnabledChanged()), true, 1, 2, nullptr },
        { "verifyTrustEnabled", SIGNAL(verifyTrustEnabledChanged()), false, 0, 0, nullptr },
        // emit only
        { "webMenusActive", SIGNAL(webMenusActiveChanged()), false, 1, 2, nullptr },
    };
    for (const WriteCase &c : cases) {
        useFreshFolder();
        ZivraSettings::init();
        ZivraClientSettings *client = restart();
        QSignalSpy spy(client, c.signal);
        ASSERT_TRUE(client->setProperty(c.property, c.value)) << c.property;
        EXPECT_EQ(spy.count(), c.emitsFirst) << c.property;
        client->setProperty(c.property, c.value);
        EXPECT_EQ(spy.count(), c.emitsSecond) << c.property;
        if (c.prefKey) {
            EXPECT_EQ(iniValue("preferences", c.prefKey), c.value) << c.property;
        }
    }
}

TEST_F(ClientSettingsTest, ProductionReadsFixedValuesButSomeSettersStillWrite)
{
    setEdition(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_PRODUCTION);
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy spy(client, &ZivraClientSettings::showLastMessageConvoPreviewChanged);
    EXPECT_FALSE(client->showLastMessageConvoPreview());
    client->setShowLastMessageConvoPreview(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(iniValue("preferences", "showLastMessageConvoPreview").toBool(), true);
    EXPECT_FALSE(client->showLastMessageConvoPreview());

    QSignalSpy unread(client, &ZivraClientSettings::showUnreadSectionChanged);
    client->setShowUnreadSection(false);
    EXPECT_EQ(unread.count(), 0);
    EXPECT_TRUE(client->showUnreadSection());
    EXPECT_EQ(client->webViewAddress(), "qrc:/index.html");
}

// ------------------------------------------------------------------ policy

TEST_F(ClientSettingsTest, PresenceFollowsThePolicy)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    ZivraSettings::settingsInstance->enablePresence(true);
    m_env->setPresenceAllowed(false);
    EXPECT_FALSE(client->isPresenceEnabled());
    QSignalSpy spy(client, &ZivraClientSettings::presenceEnabledChanged);
    client->setPresenceEnabled(false); // equal to the reading: nothing stored, yet signalled
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(ZivraSettings::settingsInstance->value("presence").toBool());
    m_env->setPresenceAllowed(true);
    EXPECT_TRUE(client->isPresenceEnabled());
}

TEST_F(ClientSettingsTest, MapsNeedBothLocationFlags)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy spy(client, &ZivraClientSettings::displayMapsChanged);
    m_env->setLocationEnabled(true);
    EXPECT_FALSE(client->displayMaps());
    client->setDisplayMaps(false);
    EXPECT_EQ(spy.count(), 0);
    m_env->setLocationAllowMaps(true);
    EXPECT_TRUE(client->displayMaps());
    client->setDisplayMaps(false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(client->displayMaps());
}

TEST_F(ClientSettingsTest, TwoFactorOffNeedsNoRequest)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy spy(client, &ZivraClientSettings::is2FAEnabledChanged);

    client->set2FAEnabled(false); // already off
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);
    EXPECT_EQ(spy.at(0).at(1).toString(), "EQUAL");

    m_env->setEnabled2FA(true, false);
    client->setIsAutoLoginCheckEnable(false);
    client->set2FAEnabled(true); // already on
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(1).toString(), "EQUAL");

    client->set2FAEnabled(false);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(2).at(0).toBool(), false);
    EXPECT_EQ(spy.at(2).at(1).toString(), "");
    EXPECT_FALSE(client->is2FAEnabled());
    EXPECT_TRUE(client->isAutoLoginCheckEnable());
}

TEST_F(ClientSettingsTest, TwoFactorRequestThatCannotBeSentFails)
{
    // The runtime of this program is not initialised, so the task service
    // takes no request: both fail at once.
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy enabled(client, &ZivraClientSettings::is2FAEnabledChanged);
    QSignalSpy active(client, &ZivraClientSettings::is2FAActiveChanged);

    client->set2FAEnabled(true);
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_EQ(enabled.at(0).at(0).toBool(), true);
    EXPECT_EQ(enabled.at(0).at(1).toString(), "GetQRCode");
    EXPECT_FALSE(m_env->isEnabled2FA());

    // A failed activation turns two-factor off again (already off: EQUAL).
    client->set2FAActive(true, QStringLiteral("123456"));
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.at(0).at(0).toBool(), true);
    ASSERT_EQ(enabled.count(), 2);
    EXPECT_EQ(enabled.at(1).at(1).toString(), "EQUAL");
    EXPECT_FALSE(m_env->isActive2FA());

    // Nothing to change: no request at all.
    client->set2FAActive(false, QString());
    EXPECT_EQ(active.count(), 2);
    EXPECT_EQ(active.at(1).at(0).toBool(), true);
}

TEST_F(ClientSettingsTest, MlsChangesWriteOneLogLineEach)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    ASSERT_NE(client, nullptr);
    ZivraTest::LogCapture log;
    emit m_env->signalMlsServiceEnabledChanged();
    emit m_env->signalMlsProtocolEnabledChanged();
    const QStringList service = log.matching(QStringLiteral("MLS SERVICE ENABLED TRANSITION:"));
    ASSERT_EQ(service.size(), 1);
    EXPECT_TRUE(service.first().contains("mlsEnabled :  false"));
    EXPECT_TRUE(service.first().contains("mlsMigrationEnabled :  false"));
    const QStringList protocol = log.matching(QStringLiteral("MLS PROTOCOL ENABLED TRANSITION:"));
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_TRUE(protocol.first().contains("mlsProtocolEnabled :  false"));
}

TEST_F(ClientSettingsTest, EmulatedProductionReachesTheLogger)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy spy(client, &ZivraClientSettings::onLoggingEmulateProductionChanged);
    client->setLoggingEmulateProduction(true);
    EXPECT_TRUE(ZivraLogger::m_loggingEmulateProduction);
    EXPECT_TRUE(client->loggingEmulateProduction());
    client->setLoggingEmulateProduction(true);
    EXPECT_EQ(spy.count(), 1);
    client->setLoggingEmulateProduction(false);
    EXPECT_FALSE(ZivraLogger::m_loggingEmulateProduction);
    EXPECT_EQ(spy.count(), 2);
}

struct AutoLoginCase
{
    const char *name;
    bool active2FA;
    bool reauth;
    bool sso;
    int emitted;
    bool isError;
    const char *errMsg2;
    bool storedAfter;
};

TEST_F(ClientSettingsTest, AutoLoginIsRefusedWhileThePolicyForbidsIt)
{
    const AutoLoginCase cases[] = {
        { "free", false, false, false, 1, false, "", true },
        { "reauthentication", false, true, false, 1, true, "Reauthentication is set", false },
        { "two-factor", true, false, false, 1, true, "2FA is set", false },
        { "both", true, true, false, 1, true, "2FA and reauthentication are set", false },
        { "single sign-on", false, false, true, 0, false, "", false },
    };
    for (const AutoLoginCase &c : cases) {
        useFreshFolder();
        ZivraSettings::init();
        m_env->clearEnvironment();
        m_env->setActive2FA(c.active2FA, false);
        m_env->setAlwaysReauthenticate(c.reauth);
        if (c.sso)
            ZivraSettings::settingsInstance->enableSSO(QStringLiteral("net-1"));
        ZivraClientSettings *client = restart();
        QSignalSpy spy(client, &ZivraClientSettings::isAutoLoginEnabledChanged);
        client->setAutoLoginEnabled(true);
        ASSERT_EQ(spy.count(), c.emitted) << c.name;
        if (c.emitted) {
            EXPECT_EQ(spy.at(0).at(0).toBool(), c.isError) << c.name;
            EXPECT_EQ(spy.at(0).at(1).toBool(), false) << c.name;
            EXPECT_EQ(spy.at(0).at(2).toString(), "Could not enable auto login.") << c.name;
            EXPECT_EQ(spy.at(0).at(3).toString(), c.errMsg2) << c.name;
        }
        EXPECT_EQ(ZivraSettings::settingsInstance->value("autologin", false).toBool(), c.storedAfter) << c.name;
    }
}

class FakeProxyMgr : public ZivraProxyMgr
{
public:
    int vendorId() const override { return VendorHoxa; }
    bool isConnected() const override { return true; }
};

TEST_F(ClientSettingsTest, ProxyOnTurnsTcpCallingOff)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy proxy(client, &ZivraClientSettings::enableProxyChanged);
    QSignalSpy tcp(client, &ZivraClientSettings::isTcpCallingChanged);

    // Without a proxy manager the proxy never reads on: only the signal goes out.
    client->setEnableHoxaProxy(false);
    EXPECT_EQ(proxy.count(), 1);
    EXPECT_EQ(tcp.count(), 0);

    ZivraRuntime::setHoxaProxyMgr(new FakeProxyMgr);
    client->setTcpCalling(true);
    EXPECT_TRUE(client->isTcpCalling());
    EXPECT_EQ(tcp.count(), 1);

    client->setEnableHoxaProxy(true);
    EXPECT_TRUE(client->isEnableHoxaProxy());
    EXPECT_FALSE(client->isTcpCalling());
    EXPECT_EQ(tcp.count(), 2);
    EXPECT_EQ(proxy.count(), 2);

    client->setTcpCalling(true); // refused while the proxy is on
    EXPECT_FALSE(client->isTcpCalling());
    EXPECT_EQ(tcp.count(), 2);

    client->setEnableHoxaProxy(true); // unchanged: the signal only
    EXPECT_EQ(proxy.count(), 3);
    EXPECT_EQ(tcp.count(), 2);

    // Turning it off while the policy forces TCP calling brings TCP back.
    m_env->setForceTcpCall(true);
    client->setEnableHoxaProxy(false);
    EXPECT_FALSE(client->isEnableHoxaProxy());
    EXPECT_TRUE(client->isTcpCalling());
    EXPECT_EQ(tcp.count(), 3);
    ZivraRuntime::setHoxaProxyMgr(nullptr);
}

TEST_F(ClientSettingsTest, MlsSignalsAreRelayedFromThePolicy)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy mls(client, &ZivraClientSettings::mlsEnabledChanged);
    QSignalSpy files(client, &ZivraClientSettings::fileManagerChanged);
    emit m_env->signalMlsServiceEnabledChanged();
    emit m_env->signalEnableFileManagementChanged();
    EXPECT_EQ(mls.count(), 1);
    EXPECT_EQ(files.count(), 1);
    QSignalSpy available(client, &ZivraClientSettings::isTranslationAvailableChanged);
    emit m_env->isTranslationAvailableChanged(true);
    EXPECT_EQ(available.count(), 1);
    EXPECT_TRUE(client->isTranslationAvailable());
}

// ------------------------------------------------------------------ persistence

TEST_F(ClientSettingsTest, PreferencesAreAnIniFileWithAJsonStore)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    QSignalSpy spy(client, &ZivraClientSettings::uiSettingsStoreChanged);
    const QJsonObject store { { "theme", "dark" }, { "fontScale", 1.25 }, { "pinned", QJsonArray { "a", "b" } } };
    client->setUiSettingsStore(store);
    EXPECT_EQ(spy.count(), 1);
    client->saveWindowGeometry(10, 20, 800, 600, true);
    client->setSaveDraftMessage(false);

    const QVariant raw = iniValue("preferences", "uiSettingsStore");
    EXPECT_EQ(raw.toJsonObject(), store);
    EXPECT_EQ(iniValue("preferences", "windowWidth").toInt(), 800);
    EXPECT_EQ(iniValue("preferences", "windowMaximized").toBool(), true);
    EXPECT_TRUE(readFile("preferences").contains("uiSettingsStore="));
    EXPECT_EQ(QFile::permissions(filePath("preferences")) & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(ClientSettingsTest, ValuesSurviveARestart)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    const QJsonObject store { { "layout", "compact" } };
    client->setUiSettingsStore(store);
    client->setSaveDraftMessage(false);
    client->setPellukOverrideAddress(QStringLiteral("calls.example.test"));
    client->setUseTransientScrollbars(false);
    client->setLeftSideWidth(250);
    client->setEnableCallStats(true);
    client->setAnalyticsUniqueID(QStringLiteral("uid-7"));

    ZivraClientSettings *again = restart();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(again->uiSettingsStore(), store);
    EXPECT_FALSE(again->saveDraftMessage());
    EXPECT_EQ(again->pellukOverrideAddress(), "calls.example.test");
    EXPECT_FALSE(again->useTransientScrollbars());
    EXPECT_EQ(again->leftSideWidth(), 250);
    EXPECT_TRUE(again->isCallStatsEnabled());
    EXPECT_EQ(again->analyticsUniqueID(), "uid-7");
    EXPECT_FALSE(again->hasSavedWindowGeometry());
}

struct WidthCase
{
    const char *stored;
    int expected;
    bool rewritten;
};

TEST_F(ClientSettingsTest, StoredLeftWidthIsCheckedWhenRead)
{
    const WidthCase cases[] = {
        { "400", 320, true }, { "250", 250, false }, { "215", 215, false },
        { "214", 320, true }, { "wide", 320, true }, { nullptr, 320, true },
    };
    for (const WidthCase &c : cases) {
        useFreshFolder();
        ZivraSettings::init();
        if (c.stored)
            writeFile("preferences", QByteArray("[General]\nleftSideWidth=") + c.stored + "\n");
        ZivraClientSettings *client = restart();
        EXPECT_EQ(client->leftSideWidth(), c.expected) << (c.stored ? c.stored : "absent");
        const QString inFile = iniValue("preferences", "leftSideWidth").toString();
        EXPECT_EQ(inFile, c.rewritten ? QString("320") : QString(c.stored)) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(ClientSettingsTest, ResetRestoresMemoryValuesOnly)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    client->setLeftSideWidth(230);
    client->setSaveDraftMessage(false);
    client->setPellukOverrideAddress(QStringLiteral("calls.example.test"));
    QSignalSpy width(client, &ZivraClientSettings::leftSideWidthChanged);
    QSignalSpy menus(client, &ZivraClientSettings::webMenusActiveChanged);
    client->reset();
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(client->leftSideWidth(), 320);
    EXPECT_TRUE(client->saveDraftMessage());
    EXPECT_EQ(client->pellukOverrideAddress(), ""); // beta
    EXPECT_EQ(iniValue("preferences", "leftSideWidth").toInt(), 230);
    EXPECT_EQ(iniValue("preferences", "saveDraftMessage").toBool(), false);
}

TEST_F(ClientSettingsTest, ProductVersionChangesOnce)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    ZivraNetworkServers *servers = ZivraRuntime::networkServers();
    ASSERT_NE(servers, nullptr);
    servers->setLastModified(1234);
    QSignalSpy spy(client, &ZivraClientSettings::productVersionChanged);
    EXPECT_FALSE(client->setProductVersion(0));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(servers->lastModified(), 1234);
    EXPECT_TRUE(client->setProductVersion(7));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(client->productVersion(), 7);
    EXPECT_EQ(servers->lastModified(), 0);
    EXPECT_FALSE(client->setProductVersion(7));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ClientSettingsTest, BlankWebViewAddressFallsBack)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    client->setWebViewAddress(QStringLiteral("   "));
    EXPECT_EQ(client->webViewAddress(), "qrc:/index.html");
    client->setWebViewAddress(QStringLiteral(" http://127.0.0.1:5173/ "));
    EXPECT_EQ(client->webViewAddress(), "http://127.0.0.1:5173/");
}

// ------------------------------------------------------------------ encrypted lists

TEST_F(ClientSettingsTest, ListsAreRefusedWithoutASession)
{
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    EXPECT_FALSE(client->saveQuickResponses({ "On my way", "Call me" }));
    EXPECT_FALSE(client->storeRecentSearchQueries({ "budget" }));
    EXPECT_FALSE(iniValue("preferences", "qrs/size").isValid());
    EXPECT_FALSE(iniValue("preferences", "recentSearch1").isValid());
    EXPECT_TRUE(client->loadQuickResponses().isEmpty());
}

TEST_F(ClientSettingsTest, QuickResponsesAreStoredEncrypted)
{
    openSession();
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    ASSERT_TRUE(client->saveQuickResponses({ "On my way", "Call me", "Thanks" }));
    ASSERT_TRUE(client->saveQuickResponses({ "Yes", "No" }));
    EXPECT_EQ(client->loadQuickResponses(), QList<QString>({ "Yes", "No" }));
    EXPECT_EQ(iniValue("preferences", "qrs/size").toInt(), 2);
    EXPECT_FALSE(readFile("preferences").contains("Yes"));

    client->clearAllQuickResponses();
    EXPECT_TRUE(client->loadQuickResponses().isEmpty());
}

TEST_F(ClientSettingsTest, RecentSearchesKeepOlderTail)
{
    openSession();
    ZivraClientSettings *client = ZivraClientSettings::init(false);
    ASSERT_TRUE(client->storeRecentSearchQueries({ "one", "two", "three" }));
    ASSERT_TRUE(client->storeRecentSearchQueries({ "four", "five" }));
    EXPECT_EQ(client->loadRecentSearchQueries(), QList<QString>({ "four", "five", "three" }));

    // Another session's key cannot read them: the entries come back empty.
    auto *other = new ZivraCryptoInterfaceContext;
    ASSERT_TRUE(other->generateLocalStorageKey());
    ZivraSession::setCryptoContext(other);
    EXPECT_EQ(client->loadRecentSearchQueries(), QList<QString>({ "", "", "" }));
}

} // namespace
