#include "tst_environmentfixture.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

#include <functional>

using ZivraCore::ZivraRuntime;
using ZivraTest::AllSignals;
using ZivraTest::RuntimeTypes;

namespace {

QJsonObject doc(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class PolicyDocuments : public ::testing::Test
{
protected:
    PolicyDocuments()
        : m_types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA)
    {
        m_account = new ZivraCore::ZivraAccount;
        m_session.setAccount(m_account);
    }

    RuntimeTypes m_types;
    ZivraCore::ZivraSession m_session { QStringLiteral("policy-user") };
    ZivraCore::ZivraAccount *m_account = nullptr;
};

TEST_F(PolicyDocuments, TextFormAppliesOnlyObjects)
{
    struct Case
    {
        const char *name;
        QString text;
        bool applied;
    };
    const Case cases[] = {
        { "object", R"({"permmod":3,"canCreateRoom":false})", true },
        { "empty text", QString(), false },
        { "not json", "{permmod:", false },
        { "array", R"([{"permmod":3,"canCreateRoom":false}])", false },
        { "empty object", "{}", false },
    };
    for (const Case &c : cases) {
        EnvironmentMgr mgr;
        EXPECT_EQ(mgr.loadJson(c.text, false), c.applied) << c.name;
        EXPECT_EQ(mgr.canCreateRoom(), !c.applied) << c.name;
        EXPECT_EQ(mgr.lastPermMod(), c.applied ? 3u : 0u) << c.name;
    }
}

TEST_F(PolicyDocuments, OlderDocumentsAreIgnored)
{
    struct Case
    {
        const char *name;
        const char *first;
        const char *second;
        bool secondApplied;
        quint64 stampAfter;
    };
    const Case cases[] = {
        { "older", R"({"permmod":7})", R"({"permmod":5,"canAddContact":false})", false, 7 },
        { "same stamp", R"({"permmod":7})", R"({"permmod":7,"canAddContact":false})", true, 7 },
        { "newer", R"({"permmod":7})", R"({"permmod":9,"canAddContact":false})", true, 9 },
        { "no stamp after a stamp", R"({"permmod":12})", R"({"canAddContact":false})", false, 12 },
        { "no stamp after none", R"({"canCreateRoom":true})", R"({"canAddContact":false})", true, 0 },
        // A negative stamp must not block every later document.
        { "negative then positive", R"({"permmod":-1})", R"({"permmod":3,"canAddContact":false})", true, 3 },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        EnvironmentMgr mgr;
        ASSERT_TRUE(mgr.loadJson(doc(c.first), false)) << c.name;
        ASSERT_TRUE(mgr.canAddContact()) << c.name;
        EXPECT_EQ(mgr.loadJson(doc(c.second), false), c.secondApplied) << c.name;
        EXPECT_EQ(mgr.canAddContact(), !c.secondApplied) << c.name;
        EXPECT_EQ(mgr.lastPermMod(), c.stampAfter) << c.name;
        const QStringList ignored = log.matching("Ignoring User Settings Update, same/older than last update.");
        EXPECT_EQ(ignored.size(), c.secondApplied ? 0 : 1) << c.name;
        if (!c.secondApplied)
            EXPECT_TRUE(ignored.first().contains(QString::number(c.stampAfter))) << ignored.first().toStdString();
    }
}

TEST_F(PolicyDocuments, RepeatedDocumentOnlyRepeatsTheAlwaysEmittedSignals)
{
    EnvironmentMgr mgr;
    mgr.setSession(&m_session);
    const QJsonObject policy = doc(R"({"permmod":4,"canAddContact":false,"maxBOR":60,
        "CALLING":{"canVideoCall":true},"translationStatus":true,"shredder":{"intensity":30}})");
    ASSERT_TRUE(mgr.loadJson(policy, true));
    ASSERT_FALSE(m_account->envJson.isEmpty());
    m_account->envJson.clear();

    AllSignals all(&mgr);
    ASSERT_TRUE(mgr.loadJson(policy, true));
    EXPECT_EQ(all.fired(), (QStringList { "onPasswordHelp", "isTranslationAvailableChanged" }));
    // Saved again although nothing changed.
    EXPECT_FALSE(m_account->envJson.isEmpty());
    mgr.setSession(nullptr);
}

TEST_F(PolicyDocuments, KeysReachTheirProperties)
{
    struct Case
    {
        const char *name;
        const char *json;
        std::function<bool(const EnvironmentMgr &)> check;
    };
    const Case cases[] = {
        { "calling subset", R"({"CALLING":{"canStart11Call":true,"forceTcpCall":true}})",
          [](const EnvironmentMgr &m) {
              return m.canStart11Call() && m.forceTcpCall() && !m.canStartGroupCall() && !m.canVideoCall();
          } },
        { "lockout", R"({"forceDeviceLockout":4})",
          [](const EnvironmentMgr &m) { return m.forceDeviceLockout() == 4; } },
        { "rooms off", R"({"roomsEnabled":false,"canCreateRoom":true})",
          [](const EnvironmentMgr &m) { return !m.roomsEnabled() && !m.canCreateRoom(); } },
        { "wrong type reads false", R"({"canAddContact":"yes"})",
          [](const EnvironmentMgr &m) { return !m.canAddContact(); } },
        { "upload size", R"({"maxUploadSize":2048,"maxAutoDownloadSize":512})",
          [](const EnvironmentMgr &m) {
              return m.maxUploadSize().toInt() == 2048 && m.maxAutoDownloadSize().toInt() == 512;
          } },
        { "user name rules", R"({"userNameRules":"^[a-z]+$"})",
          [](const EnvironmentMgr &m) { return m.userNameRules() == "^[a-z]+$"; } },
        { "modes", R"({"verificationMode":2,"inviteUser":0})",
          [](const EnvironmentMgr &m) {
              return m.verificationMode() == EnvironmentMgr::VerificationNone
                  && m.inviteUser() == EnvironmentMgr::NoInvitesAllowed;
          } },
        { "presence and location", R"({"presenceEnabled":true,"locationEnabled":true,"locationAllowMaps":true})",
          [](const EnvironmentMgr &m) { return m.presenceAllowed() && m.locationEnabled() && m.locationAllowMaps(); } },
        { "two factor", R"({"enabled2FA":true,"active2FA":true})",
          [](const EnvironmentMgr &m) { return m.isEnabled2FA() && m.isActive2FA(); } },
        { "quick responses", R"({"quickResponses":["On my way","Later"]})",
          [](const EnvironmentMgr &m) {
              return m.quickResponses() == QStringList { "On my way", "Later" };
          } },
        { "rich profile card 1", R"({"enableRichProfileCard":1,"enableBotButtonsInRooms":1})",
          [](const EnvironmentMgr &m) { return m.enableRichProfileCard() && m.enableBotButtonsInRooms(); } },
        { "rich profile card 2", R"({"enableRichProfileCard":2,"enableBotButtonsInRooms":true})",
          [](const EnvironmentMgr &m) { return !m.enableRichProfileCard() && !m.enableBotButtonsInRooms(); } },
        { "banner", R"({"networkBanner":{"text":"hello"}})",
          [](const EnvironmentMgr &m) { return m.networkBannerConfig().value("text") == "hello"; } },
        { "files", R"({"filesEnabled":false,"enableFileDownload":false,"fileManagementEnabled":true})",
          [](const EnvironmentMgr &m) {
              return !m.filesEnabled() && !m.enableFileDownload() && m.enableFileManagement();
          } },
        { "no translation key", R"({"permmod":1})",
          [](const EnvironmentMgr &m) { return !m.isTranslationAvailable(); } },
        { "translation", R"({"translationStatus":true})",
          [](const EnvironmentMgr &m) { return m.isTranslationAvailable(); } },
        { "mls protocol", R"({"enableMlsProtocol":true})",
          [](const EnvironmentMgr &m) { return m.mlsProtocolEnabled(); } },
        { "metrics", R"({"enableClientMetrics":true,"clientMetricsConfig":{"a":1}})",
          [](const EnvironmentMgr &m) { return m.isMetricsAvailable(); } },
        { "no shredder", R"({"permmod":1})",
          [](const EnvironmentMgr &m) {
              return !m.shredderCanProcessManually() && m.shredderCanProcessInBackground()
                  && m.shredderIntensity() == 10;
          } },
        { "shredder subset", R"({"shredder":{"intensity":25}})",
          [](const EnvironmentMgr &m) { return m.shredderIntensity() == 25 && !m.shredderCanProcessInBackground(); } },
        { "password rules", R"({"passwordRequirements":{"regex":".*","minLength":12}})",
          [](const EnvironmentMgr &m) { return m.passwordMinLen() == 12 && m.passwordRegex() == ".*"; } },
        { "check for updates", R"({"checkForUpdates":false})",
          [](const EnvironmentMgr &m) { return !m.checkForUpdates(); } },
        { "forwarding", R"({"messageForwardingEnabled":true})",
          [](const EnvironmentMgr &m) { return m.messageForwardingEnabled(); } },
    };
    for (const Case &c : cases) {
        EnvironmentMgr mgr;
        ASSERT_TRUE(mgr.loadJson(doc(c.json), false)) << c.name;
        EXPECT_TRUE(c.check(mgr)) << c.name;
    }
}

struct OpenAccessCase
{
    const char *name;
    const char *json;
    bool persist;
    bool enable;
    bool force;
    QString config;
    qint64 time;
};

void PrintTo(const OpenAccessCase &c, std::ostream *os)
{
    *os << c.name;
}

class PolicyOpenAccess : public ::testing::TestWithParam<OpenAccessCase>
{
};

TEST_P(PolicyOpenAccess, FollowsTheTwoFlags)
{
    const OpenAccessCase c = GetParam();
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA);
    EnvironmentMgr mgr;
    mgr.setEnableHoxa(true);
    mgr.setForceHoxa(true);
    mgr.setConfigHoxa("before");
    mgr.setConfigTimeHoxa(5);
    ASSERT_TRUE(mgr.loadJson(doc(c.json), c.persist));
    EXPECT_EQ(mgr.enableHoxa(), c.enable);
    EXPECT_EQ(mgr.forceHoxa(), c.force);
    EXPECT_EQ(mgr.configHoxa(), c.config);
    EXPECT_EQ(mgr.configTimeHoxa(), c.time);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyOpenAccess,
    ::testing::Values(OpenAccessCase { "absent, not persisted: unchanged", R"({"permmod":1})", false, true, true,
                                       "before", 5 },
                      OpenAccessCase { "absent, persisted: off", R"({"permmod":1})", true, false, false, "", 0 },
                      OpenAccessCase { "forced only", R"({"forceOpenAccess":true})", true, true, true, "before", 5 },
                      OpenAccessCase { "offered", R"({"enableOpenAccessOption":true,"censorshipProxyConfig":"cfg",
            "censorshipProxyConfigTimestamp":"1700000000"})",
                                       true, true, false, "cfg", 1700000000 },
                      OpenAccessCase { "numeric stamp reads 0", R"({"enableOpenAccessOption":true,
            "censorshipProxyConfigTimestamp":1700000000})",
                                       false, true, false, "before", 0 }));

TEST(PolicyEditions, ProductionAndTdfGates)
{
    struct Case
    {
        const char *name;
        ZivraRuntime::ZivraEnvironmentType env;
        quint64 mask;
        const char *json;
        bool capture;
        bool tdfStored;
    };
    const Case cases[] = {
        { "production ignores capture", ZivraRuntime::ZIVRA_ENV_PRODUCTION, 0,
          R"({"enableScreenCapture":false,"enableTrustedDataFormat":true})", true, false },
        { "beta reads capture, not tdf", ZivraRuntime::ZIVRA_ENV_BETA, 0,
          R"({"enableScreenCapture":false,"enableTrustedDataFormat":true})", false, false },
        { "isolated region reads tdf", ZivraRuntime::ZIVRA_ENV_PRODUCTION, ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION,
          R"({"enableTrustedDataFormat":true})", true, true },
        { "alpha reads tdf", ZivraRuntime::ZIVRA_ENV_ALPHA, 0, R"({"enableTrustedDataFormat":true})", true, true },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, c.env, c.mask);
        EnvironmentMgr mgr;
        ASSERT_TRUE(mgr.loadJson(doc(c.json), false)) << c.name;
        EXPECT_EQ(mgr.enableScreenCapture(), c.capture) << c.name;
        EXPECT_EQ(mgr.tdfEnabled(), c.tdfStored) << c.name;
    }
    // Where the flag is read, its absence turns it off again.
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_ALPHA);
    EnvironmentMgr mgr;
    mgr.setTdfEnabled(true);
    QSignalSpy tdf(&mgr, &EnvironmentMgr::signalTdfEnabledChanged);
    QSignalSpy forwarding(&mgr, &EnvironmentMgr::signalMessageForwardingEnabledChanged);
    ASSERT_TRUE(mgr.loadJson(doc(R"({"permmod":2})"), false));
    EXPECT_FALSE(mgr.tdfEnabled());
    EXPECT_EQ(tdf.count(), 1);
    EXPECT_EQ(forwarding.count(), 1);
}

TEST_F(PolicyDocuments, SummaryIsStoredAndRestoresTheNextStart)
{
    {
        EnvironmentMgr mgr;
        mgr.setSession(&m_session);
        ASSERT_TRUE(mgr.loadJson(doc(R"({"permmod":8,"canAddContact":false,"maxBOR":60,"maxTTL":86400,
            "verificationMode":0,"CALLING":{"canVideoCall":true},"locationEnabled":true})"),
                                 true));
        mgr.setSession(nullptr);
    }
    const QJsonObject stored = QJsonDocument::fromJson(m_account->envJson).object();
    ASSERT_FALSE(stored.isEmpty());
    const QJsonObject calling = stored.value("CALLING").toObject();
    EXPECT_EQ(calling.keys().size(), 7);
    EXPECT_TRUE(calling.value("canVideoCall").toBool());
    EXPECT_EQ(stored.value("destructOnRead").toArray(), (QJsonArray { 5, 60 }));
    EXPECT_TRUE(stored.value("availableEnvelopeTTL").isArray());
    EXPECT_FALSE(stored.contains("maxTTL"));
    EXPECT_FALSE(stored.contains("maxBOR"));
    EXPECT_FALSE(stored.contains("locationEnabled"));
    EXPECT_EQ(stored.value("permmod").toInt(), 8);

    // The next start applies the stored text without persisting it again.
    EnvironmentMgr next;
    next.setSession(&m_session);
    m_account->envJson.insert(0, ' ');
    const QByteArray before = m_account->envJson;
    ASSERT_TRUE(next.loadJson(QString::fromUtf8(m_account->envJson), false));
    EXPECT_EQ(m_account->envJson, before);
    EXPECT_FALSE(next.canAddContact());
    EXPECT_TRUE(next.canVideoCall());
    EXPECT_EQ(next.verificationMode(), EnvironmentMgr::VerificationRequired);
    EXPECT_EQ(next.lastPermMod(), 8u);
    EXPECT_FALSE(next.locationEnabled());
    EXPECT_FALSE(next.loadJson(doc(R"({"permmod":6,"canAddContact":true})"), true));
    next.setSession(nullptr);
}

TEST_F(PolicyDocuments, WithoutSessionNothingIsPersisted)
{
    EnvironmentMgr mgr;
    ASSERT_TRUE(mgr.loadJson(doc(R"({"permmod":2,"canAddContact":false})"), true));
    EXPECT_TRUE(m_account->envJson.isEmpty());
    EXPECT_FALSE(mgr.environmentJson().isEmpty());
}

TEST_F(PolicyDocuments, SwitchboardDocumentFromAnotherThreadReachesMainThreadReceivers)
{
    EnvironmentMgr mgr;
    mgr.setSession(&m_session);
    QObject receiver;
    int roomSignals = 0;
    bool onMainThread = false;
    QObject::connect(&mgr, &EnvironmentMgr::onRoomsEnabledChanged, &receiver, [&] {
        ++roomSignals;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    bool applied = false;
    QThread *switchboard =
        QThread::create([&] { applied = mgr.loadJson(doc(R"({"permmod":11,"roomsEnabled":false})"), true); });
    switchboard->start();
    // Readers keep reading while the document is applied.
    while (!switchboard->isFinished()) {
        (void)mgr.roomsEnabled();
        (void)mgr.environmentJson();
    }
    switchboard->wait();
    delete switchboard;
    ASSERT_TRUE(applied);
    QDeadlineTimer deadline(10000);
    while (roomSignals == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(roomSignals, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_FALSE(mgr.roomsEnabled());
    EXPECT_FALSE(mgr.canCreateRoom());
    EXPECT_EQ(QJsonDocument::fromJson(m_account->envJson).object().value("permmod").toInt(), 11);
    mgr.setSession(nullptr);
}

TEST_F(PolicyDocuments, ProxyConfigurationIsNotLogged)
{
    ZivraTest::LogCapture log;
    EnvironmentMgr mgr;
    ASSERT_TRUE(mgr.loadJson(doc(R"({"permmod":1,"enableOpenAccessOption":true,
        "censorshipProxyConfig":"proxy-secret-1","censorshipProxyConfigV1":"proxy-secret-2","canAddContact":true})"),
                             false));
    EXPECT_EQ(mgr.configHoxa(), "proxy-secret-1");
    EXPECT_FALSE(log.lines().join('\n').contains("proxy-secret")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.matching("Applying User Settings Update").isEmpty());
}

} // namespace
