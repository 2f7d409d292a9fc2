#include "tst_environmentfixture.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "runtime/zivraappclock.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

using ZivraCore::ZivraRuntime;
using ZivraTest::RuntimeTypes;

namespace {

// The application clock runs for every test here, from a fixed start; the
// expiries are placed far enough from each threshold that a clock tick
// during the test cannot move a case across one.
class SessionExpiry : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZivraAppClock::startManager(1000000, 0, 1000); }
    static void TearDownTestSuite() { ZivraAppClock::stopManager(); }

    static qint64 now()
    {
        const qint64 t = ZivraAppClock::appTime();
        EXPECT_GT(t, 0);
        return t;
    }
};

TEST_F(SessionExpiry, SuppressedChecksAndReportsDoNothing)
{
    EnvironmentMgr mgr;
    ASSERT_TRUE(mgr.expirySuppressed());
    mgr.setSessionExpiresAt(now() - 10);
    QSignalSpy expired(&mgr, &EnvironmentMgr::signalSessionExpired);
    QSignalSpy warning(&mgr, &EnvironmentMgr::signalSessionWarning);
    mgr.checkSessionTimeout();
    mgr.triggerSessionExpired(EnvironmentMgr::ExpiredOnHttpStatus);
    EXPECT_EQ(expired.count(), 0);
    EXPECT_EQ(warning.count(), 0);
    EXPECT_GT(mgr.sessionExpiresAt(), 0);
}

TEST_F(SessionExpiry, WarningsFollowTheLeadTimes)
{
    struct Case
    {
        const char *name;
        ZivraRuntime::ZivraEnvironmentType env;
        qint64 remaining;
        QList<bool> warnings;
        int expired;
    };
    const Case cases[] = {
        { "production, far", ZivraRuntime::ZIVRA_ENV_PRODUCTION, 4000, {}, 0 },
        { "production, first", ZivraRuntime::ZIVRA_ENV_PRODUCTION, 1000, { false }, 0 },
        { "production, inside second", ZivraRuntime::ZIVRA_ENV_PRODUCTION, 200, { true }, 0 },
        { "alpha, outside first", ZivraRuntime::ZIVRA_ENV_ALPHA, 1000, {}, 0 },
        { "alpha, first", ZivraRuntime::ZIVRA_ENV_ALPHA, 200, { false }, 0 },
        { "alpha, second", ZivraRuntime::ZIVRA_ENV_ALPHA, 30, { true }, 0 },
        { "passed", ZivraRuntime::ZIVRA_ENV_PRODUCTION, -20, {}, 1 },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, c.env);
        EnvironmentMgr mgr;
        mgr.suppressExpiry(false);
        mgr.setSessionExpiresAt(now() + c.remaining);
        QSignalSpy expired(&mgr, &EnvironmentMgr::signalSessionExpired);
        QSignalSpy warning(&mgr, &EnvironmentMgr::signalSessionWarning);
        // Every tick checks; each warning is given once.
        mgr.checkSessionTimeout();
        mgr.checkSessionTimeout();
        mgr.checkSessionTimeout();
        QList<bool> got;
        for (const QList<QVariant> &args : warning)
            got << args.at(0).toBool();
        EXPECT_EQ(got, c.warnings) << c.name;
        EXPECT_EQ(expired.count(), c.expired) << c.name;
        EXPECT_EQ(mgr.sessionFirstWarningSeconds(), c.env == ZivraRuntime::ZIVRA_ENV_ALPHA ? 300 : 1800);
        EXPECT_EQ(mgr.sessionSecondWarningSeconds(), c.env == ZivraRuntime::ZIVRA_ENV_ALPHA ? 60 : 300);
    }
}

TEST_F(SessionExpiry, FirstThenUrgentThenExpiredOnce)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_PRODUCTION);
    EnvironmentMgr mgr;
    mgr.suppressExpiry(false);
    QSignalSpy warning(&mgr, &EnvironmentMgr::signalSessionWarning);
    QSignalSpy expired(&mgr, &EnvironmentMgr::signalSessionExpired);
    mgr.setSessionExpiresAt(now() + 1000);
    mgr.checkSessionTimeout();
    // Moving the expiry earlier does not re-arm, but reaches the second lead time.
    mgr.setSessionExpiresAt(now() + 200);
    mgr.checkSessionTimeout();
    mgr.checkSessionTimeout();
    ASSERT_EQ(warning.count(), 2);
    EXPECT_FALSE(warning.at(0).at(0).toBool());
    EXPECT_TRUE(warning.at(1).at(0).toBool());

    ZivraTest::LogCapture log;
    mgr.setSessionExpiresAt(now() - 1);
    EXPECT_EQ(mgr.remainingSessionSeconds(), 0);
    // Two rejected requests and the tick: one report.
    mgr.triggerSessionExpired(EnvironmentMgr::ExpiredOnApiCode);
    mgr.triggerSessionExpired(EnvironmentMgr::ExpiredOnApiCode);
    mgr.checkSessionTimeout();
    EXPECT_EQ(expired.count(), 1);
    EXPECT_EQ(mgr.sessionExpiresAt(), -1);
    EXPECT_EQ(mgr.remainingSessionSeconds(), -1);
    const QStringList lines = log.matching("EnvironmentMgr: Session expired:");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith("1")) << lines.first().toStdString();
}

TEST_F(SessionExpiry, OnlyAnExtensionOfMoreThanAMinuteRearms)
{
    struct Case
    {
        const char *name;
        qint64 shift;
        int warningsAfter;
    };
    const Case cases[] = { { "same", 0, 0 }, { "30 s later", 30, 0 }, { "61 s later", 61, 1 } };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_PRODUCTION);
        EnvironmentMgr mgr;
        mgr.suppressExpiry(false);
        const qint64 expiry = now() + 1000;
        mgr.setSessionExpiresAt(expiry);
        mgr.checkSessionTimeout();
        QSignalSpy warning(&mgr, &EnvironmentMgr::signalSessionWarning);
        QSignalSpy at(&mgr, &EnvironmentMgr::signalSessionExpiresAtChanged);
        QSignalSpy remaining(&mgr, &EnvironmentMgr::signalRemainingSessionSecondsChanged);
        mgr.setSessionExpiresAt(expiry + c.shift);
        mgr.checkSessionTimeout();
        EXPECT_EQ(warning.count(), c.warningsAfter) << c.name;
        EXPECT_EQ(at.count(), 1) << c.name;
        EXPECT_EQ(remaining.count(), 1) << c.name;
    }
}

TEST_F(SessionExpiry, DisablingIsLoggedOnlyWhenSomethingWasSet)
{
    ZivraTest::LogCapture log;
    EnvironmentMgr mgr;
    mgr.setSessionExpiresAt(-1);
    EXPECT_TRUE(log.matching("Session Expiration Disabled").isEmpty());
    mgr.setSessionExpiresAt(now() + 5000);
    mgr.setSessionExpiresAt(-1);
    EXPECT_EQ(log.matching("Session Expiration Disabled").size(), 1);
    EXPECT_EQ(mgr.remainingSessionSeconds(), -1);
}

class ConsentPopup : public ::testing::Test
{
protected:
    ConsentPopup()
    {
        m_account = new ZivraCore::ZivraAccount;
        m_account->setConsentPopupTime(100);
        m_session.setAccount(m_account);
        m_mgr.setSession(&m_session);
    }
    ~ConsentPopup() override { m_mgr.setSession(nullptr); }

    const QJsonObject m_banner = QJsonDocument::fromJson(R"({"header":"H","content":"C"})").object();
    ZivraCore::ZivraSession m_session { QStringLiteral("consent-user") };
    ZivraCore::ZivraAccount *m_account = nullptr;
    EnvironmentMgr m_mgr;
};

TEST_F(ConsentPopup, NewStampClearsTheStoredConfigurationAndRefreshes)
{
    m_account->storedConsentPopupConfig = m_banner;
    m_mgr.setConsentPopupAcknowledged(true);
    QSignalSpy stamp(&m_mgr, &EnvironmentMgr::signalConsentPopupUpdatedAtChanged);
    QSignalSpy refresh(&m_mgr, &EnvironmentMgr::signalRefreshNetworkConfig);
    QSignalSpy ack(&m_mgr, &EnvironmentMgr::signalConsentPopupAcknowledgedChanged);
    m_mgr.setConsentPopupUpdatedAt(200);
    EXPECT_EQ(m_mgr.consentPopupUpdatedAt(), 200);
    EXPECT_FALSE(m_mgr.consentPopupAcknowledged());
    EXPECT_EQ(ack.count(), 0);
    EXPECT_EQ(stamp.count(), 1);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_TRUE(m_account->storedConsentPopupConfig.isEmpty());
    EXPECT_EQ(m_account->getConsentPopupTime(), 200);
}

TEST_F(ConsentPopup, SameStampShowsTheStoredPopupOrHealsIt)
{
    struct Case
    {
        const char *name;
        bool stored;
        bool acknowledged;
        int refreshes;
        bool configShown;
    };
    const Case cases[] = {
        { "stored config", true, false, 0, true },
        { "nothing stored", false, false, 1, false },
        { "acknowledged", true, true, 0, false },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        m_mgr.setConsentPopupConfig(QJsonObject());
        m_account->storedConsentPopupConfig = c.stored ? m_banner : QJsonObject();
        m_mgr.setConsentPopupAcknowledged(c.acknowledged);
        QSignalSpy refresh(&m_mgr, &EnvironmentMgr::signalRefreshNetworkConfig);
        m_mgr.setConsentPopupUpdatedAt(100);
        EXPECT_EQ(refresh.count(), c.refreshes) << c.name;
        EXPECT_EQ(m_mgr.consentPopupConfig() == m_banner, c.configShown) << c.name;
        EXPECT_EQ(log.contains("CONSENT BANNER: healing config state"), c.refreshes == 1) << c.name;
    }
}

TEST_F(ConsentPopup, AcknowledgementHoldsUntilANewStamp)
{
    m_mgr.setConsentPopupConfig(m_banner);
    QSignalSpy config(&m_mgr, &EnvironmentMgr::signalConsentPopupConfigChanged);
    QSignalSpy ack(&m_mgr, &EnvironmentMgr::signalConsentPopupAcknowledgedChanged);
    m_mgr.clearConsentPopupConfig();
    EXPECT_TRUE(m_mgr.consentPopupAcknowledged());
    EXPECT_EQ(ack.count(), 0);
    EXPECT_TRUE(m_mgr.consentPopupConfig().isEmpty());
    EXPECT_EQ(config.count(), 1);
    // The account keeps its copy.
    EXPECT_EQ(m_account->storedConsentPopupConfig, m_banner);

    m_mgr.setConsentPopupConfig(m_banner);
    EXPECT_TRUE(m_mgr.consentPopupConfig().isEmpty());

    m_mgr.setConsentPopupUpdatedAt(300);
    m_mgr.setConsentPopupConfig(m_banner);
    EXPECT_EQ(m_mgr.consentPopupConfig(), m_banner);
}

} // namespace
