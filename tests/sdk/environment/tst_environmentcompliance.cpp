#include "tst_environmentfixture.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "net/jwt.h"
#include "support/logcapture.h"
#include "util/zivrautil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using ZivraCore::ZivraRuntime;
using ZivraTest::RuntimeTypes;

namespace {

const QString kNetwork = QStringLiteral("net42");
const QString kBotName = QStringLiteral("compliance_net42_bot");
const QString kBotKey = QStringLiteral("ABCDEF0123");
const QString kBotUname = QStringLiteral("Bot-Uname");

class ComplianceTest : public ::testing::Test
{
protected:
    ComplianceTest()
    {
        m_account = new ZivraCore::ZivraAccount;
        m_session.setAccount(m_account);
        m_session.setNetworkId(kNetwork);
        ZivraSendContext::setCompliance(nullptr);
        m_version = ZivraUtil::getUserInfoVersion();
    }
    ~ComplianceTest() override
    {
        ZivraSendContext::setCompliance(nullptr);
        ZivraUtil::setUserInfoVersion(m_version);
    }

    ZivraCore::ZivraSession m_session { QStringLiteral("retention-user") };
    ZivraCore::ZivraAccount *m_account = nullptr;
    int m_version = 0;
};

TEST_F(ComplianceTest, BotNameMustBelongToTheNetworkExceptForEnterprise)
{
    struct Case
    {
        const char *name;
        ZivraRuntime::ZivraClientType client;
        QString botName;
        QString networkArg;
        bool accepted;
        QString storedName;
    };
    const Case cases[] = {
        { "own network", ZivraRuntime::ZIVRA_CLIENT_MESSENGER, kBotName, QString(), true, kBotName },
        { "capitalised", ZivraRuntime::ZIVRA_CLIENT_MESSENGER, "Compliance_net42_bot", QString(), false, QString() },
        { "other network", ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, kBotName, "net7", false, QString() },
        { "explicit network", ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, "compliance_net7_bot", "net7", true,
          "compliance_net7_bot" },
        { "empty name passes", ZivraRuntime::ZIVRA_CLIENT_MESSENGER, QString(), QString(), true, QString() },
        { "enterprise takes any name, lower-cased", ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, "ANY_BOT", QString(), true,
          "any_bot" },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(c.client, ZivraRuntime::ZIVRA_ENV_BETA);
        ZivraTest::LogCapture log;
        EnvironmentMgr mgr;
        mgr.setSession(&m_session);
        QSignalSpy invalid(&mgr, &EnvironmentMgr::signalComplianceBotInvalidName);
        EXPECT_EQ(mgr.setComplianceBot(c.botName, kBotUname, kBotKey, true, false, c.networkArg), c.accepted) << c.name;
        EXPECT_EQ(mgr.complianceBotName(), c.storedName) << c.name;
        EXPECT_EQ(invalid.count(), c.accepted ? 0 : 1) << c.name;
        EXPECT_EQ(log.matching("isn't a valid bot for this network").size(), c.accepted ? 0 : 1) << c.name;
        if (!c.accepted)
            EXPECT_FALSE(mgr.isComplianceConfigValid());
        mgr.setSession(nullptr);
    }
}

TEST_F(ComplianceTest, PersistDecidesAccountWriteAndPopup)
{
    struct Case
    {
        const char *name;
        bool persist;
        bool enabled;
        int popups;
        bool accountHasBot;
        bool recipientSet;
    };
    const Case cases[] = {
        { "persist, enabled", true, true, 1, true, true },
        { "not persisted", false, true, 0, false, true },
        { "persist, disabled", true, false, 1, true, false },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_MESSENGER, ZivraRuntime::ZIVRA_ENV_BETA);
        m_account->complianceBotName.clear();
        m_account->complianceBotKey.clear();
        m_account->complianceBotUname.clear();
        m_account->complianceBotEnabled = false;
        ZivraSendContext::setCompliance(nullptr);
        EnvironmentMgr mgr;
        mgr.setSession(&m_session);
        QSignalSpy popup(&mgr, &EnvironmentMgr::signalComplianceBotFirstSet);
        QSignalSpy valid(&mgr, &EnvironmentMgr::signalComplianceConfigValidChanged);
        ASSERT_TRUE(mgr.setComplianceBot(kBotName, kBotUname, kBotKey, c.enabled, c.persist, QString())) << c.name;
        EXPECT_EQ(popup.count(), c.popups) << c.name;
        EXPECT_EQ(valid.count(), 1) << c.name;
        EXPECT_TRUE(mgr.isComplianceConfigValid()) << c.name;
        EXPECT_EQ(m_account->complianceBotName == kBotName, c.accountHasBot) << c.name;
        EXPECT_EQ(ZivraSendContext::compliance() != nullptr, c.recipientSet) << c.name;
        // Stored lower-cased; hex keys compare without case.
        EXPECT_EQ(mgr.complianceBotUname(), "bot-uname");
        EXPECT_EQ(mgr.complianceBotKey(), c.enabled ? QString("abcdef0123") : QString()) << c.name;
        mgr.setSession(nullptr);
    }
}

TEST_F(ComplianceTest, NonHexKeysKeepTheirCase)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, ZivraRuntime::ZIVRA_ENV_BETA);
    EnvironmentMgr mgr;
    const QString base64 = QStringLiteral("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE+Ab/");
    ASSERT_TRUE(mgr.setComplianceBot("bot", "uname", base64, true, false, QString()));
    EXPECT_EQ(mgr.complianceBotKey(), base64);
}

TEST_F(ComplianceTest, AttestationOnlyFromUserInfoVersionTwo)
{
    struct Case
    {
        int version;
        bool enabled;
        int checks;
    };
    const Case cases[] = { { 1, true, 0 }, { 2, true, 1 }, { 3, false, 0 } };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_MESSENGER, ZivraRuntime::ZIVRA_ENV_BETA);
        ZivraUtil::setUserInfoVersion(c.version);
        ZivraSendContext::setCompliance(nullptr);
        EnvironmentMgr mgr;
        mgr.setSession(&m_session);
        const int before = JWT::attestationChecks();
        ASSERT_TRUE(mgr.setComplianceBot(kBotName, kBotUname, kBotKey, c.enabled, false, QString()));
        EXPECT_EQ(JWT::attestationChecks() - before, c.checks) << c.version;
        // The bot user is configured whenever retention is on.
        EXPECT_EQ(ZivraSendContext::compliance() != nullptr, c.enabled) << c.version;
        const int afterSet = JWT::attestationChecks();
        mgr.callAttestation();
        EXPECT_EQ(JWT::attestationChecks() - afterSet, c.checks) << c.version;
        mgr.setSession(nullptr);
    }
}

TEST_F(ComplianceTest, KeyChangeIsLoggedAndApplied)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_MESSENGER, ZivraRuntime::ZIVRA_ENV_BETA);
    m_account->complianceBotKey = QByteArray("0011AA");
    ZivraTest::LogCapture log;
    EnvironmentMgr mgr;
    mgr.setSession(&m_session);
    ASSERT_TRUE(mgr.setComplianceBot(kBotName, kBotUname, kBotKey, true, true, QString()));
    EXPECT_EQ(log.matching("DATA RETENTION: bot key changed from").size(), 1);
    EXPECT_EQ(m_account->complianceBotKey, QByteArray("abcdef0123"));
    // The same key in other case is no change.
    log.clear();
    m_account->complianceBotKey = QByteArray("ABCDEF0123");
    mgr.setLegacyComplianceBot();
    EXPECT_TRUE(log.matching("DATA RETENTION: bot key changed from").isEmpty());
    mgr.setSession(nullptr);
}

TEST_F(ComplianceTest, LoadFromAccountOnlyWhenNoneIsSet)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_MESSENGER, ZivraRuntime::ZIVRA_ENV_BETA);
    m_account->complianceBotName = kBotName;
    m_account->complianceBotUname = "stored-uname";
    m_account->complianceBotKey = "00ff";
    m_account->complianceBotEnabled = true;
    EnvironmentMgr mgr;
    mgr.loadComplianceFromZivraAccount();
    EXPECT_FALSE(mgr.isComplianceConfigValid()) << "no session bound";
    mgr.setSession(&m_session);
    QSignalSpy popup(&mgr, &EnvironmentMgr::signalComplianceBotFirstSet);
    mgr.loadComplianceFromZivraAccount();
    EXPECT_TRUE(mgr.isComplianceConfigValid());
    EXPECT_EQ(mgr.complianceBotUname(), "stored-uname");
    EXPECT_EQ(mgr.complianceBotKey(), "00ff");
    EXPECT_EQ(popup.count(), 0);

    // A configuration already set is not replaced by the account's.
    m_account->complianceBotUname = "changed";
    mgr.loadComplianceFromZivraAccount();
    EXPECT_EQ(mgr.complianceBotUname(), "stored-uname");

    QSignalSpy valid(&mgr, &EnvironmentMgr::signalComplianceConfigValidChanged);
    mgr.clearCompliance();
    EXPECT_FALSE(mgr.isComplianceConfigValid());
    EXPECT_TRUE(mgr.complianceBotEnabled());
    EXPECT_EQ(valid.count(), 1);
    mgr.setSession(nullptr);
}

TEST_F(ComplianceTest, DataRetentionUpdateOnlyWhileMlsIsOnAndPersisted)
{
    struct Case
    {
        const char *name;
        int mlsStatus;
        bool persist;
        bool enabled;
        int signalCount;
        bool value;
    };
    const Case cases[] = {
        { "mls on, persisted", 0, true, true, 1, true },
        { "mls on, disabled bot", 0, true, false, 1, false },
        { "mls on, not persisted", 0, false, true, 0, false },
        { "mls off", 1, true, true, 0, false },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_MESSENGER, ZivraRuntime::ZIVRA_ENV_BETA);
        EnvironmentMgr mgr;
        mgr.setMlsServiceEnabled(c.mlsStatus);
        QSignalSpy spy(&mgr, &EnvironmentMgr::signalDataRetentionUpdate);
        ASSERT_TRUE(mgr.setComplianceBot(kBotName, kBotUname, kBotKey, c.enabled, c.persist, kNetwork));
        ASSERT_EQ(spy.count(), c.signalCount) << c.name;
        if (c.signalCount)
            EXPECT_EQ(spy.at(0).at(0).toBool(), c.value) << c.name;
    }
}

} // namespace
