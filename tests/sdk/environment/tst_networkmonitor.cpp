// The connectivity monitor: probe bursts against a loopback HTTPS server
// that goes up and down, and the dashboard's server-connected state.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <functional>
#include <memory>

#include "environment/environmentmgr.h"
#include "environment/zivranetworkmonitor.h"
#include "environment/zivraservercheckcontext.h"
#include "net/zivranetworkbase.h"
#include "onboarding/zivradashboarddata.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdk.h"
#include "sdk/zivraclientsdkabstractui.h"
#include "sdk/zivraclientsdkprivate.h"
#include "servers/zivrahttpsserver.h"
#include "settings/zivrasettings.h"
#include "settingstestenv.h"
#include "support/waitfor.h"
#include "support/logcapture.h"

using ZivraCore::ZivraRuntime;
using ZivraTest::HttpRequest;
using ZivraTest::HttpResponse;
using ZivraTest::HttpsServer;

namespace {

using ZivraTest::waitFor;

class RecordingUI : public ZivraClientSDKAbstractUI
{
public:
    void showGetProxySettingsMessageBox(const QString &user, const QString &password) override
    {
        ++proxyPrompts;
        lastUser = user;
        Q_UNUSED(password)
    }

    int proxyPrompts = 0;
    QString lastUser;
};

class NetworkMonitorTest : public ZivraSettingsTest::RuntimeSuiteTest
{
protected:
    void SetUp() override
    {
        RuntimeSuiteTest::SetUp();
        // Enterprise edition: the server's certificate is pinned.
        setEdition(ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, ZivraRuntime::ZIVRA_ENV_BETA);
        ZivraSettings::init();
        m_env = ZivraRuntime::getEnvironmentMgr();
        ASSERT_TRUE(m_env);
        m_env->clearEnvironment();
        ASSERT_TRUE(ZivraRuntime::taskSvcLogin());
        m_sdk = std::make_unique<ZivraClientSdkPrivate>();
        ASSERT_EQ(ZivraClientSdkPrivate::m_instance.data(), m_sdk.get());
        m_sdk->attachUI(&m_ui);
        m_monitor = m_sdk->networkMonitor();
        ASSERT_NE(m_monitor, nullptr);
        ASSERT_EQ(ZivraClientSdk::getNetworkMonitor(), m_monitor);
        m_monitor->initTmr();
    }

    void TearDown() override
    {
        m_sdk.reset();
        // Checks still in flight or waiting for a retry finish and release
        // themselves before the servers go.
        EXPECT_TRUE(waitFor([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ZivraServerCheckContext::liveCount() == 0;
        }));
        m_servers.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZivraRuntime::taskSvcLogout();
        m_env->clearEnvironment();
        m_env.reset();
        RuntimeSuiteTest::TearDown();
    }

    // A loopback server answering every request with `status`, pinned and
    // made the account's server.
    HttpsServer *startServer(int status)
    {
        auto server = std::make_shared<HttpsServer>(m_cert);
        if (!server->listen())
            return nullptr;
        server->setHandler([status](const HttpRequest &) {
            HttpResponse response;
            response.status = status;
            response.body = "{}";
            return response;
        });
        m_env->loadSSLCerts({ QString::fromLatin1(m_cert.certificate.toPem()) });
        ZivraSettings::settingsInstance->setRegionBaseURL(server->baseUrl());
        m_servers.append(server);
        return server.get();
    }

    ZivraDashboardData *dashboard() const { return m_sdk->dashboard(); }

    ZivraTest::TestCertificate m_cert = ZivraTest::TestCertificate::generate();
    QSharedPointer<EnvironmentMgr> m_env;
    RecordingUI m_ui;
    std::unique_ptr<ZivraClientSdkPrivate> m_sdk;
    ZivraNetworkMonitor *m_monitor = nullptr;
    QList<std::shared_ptr<HttpsServer>> m_servers;
};

TEST_F(NetworkMonitorTest, ConnectedStateFollowsTheServer)
{
    HttpsServer *server = startServer(200);
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(dashboard()->isServerConnected());

    m_monitor->startChecking();
    ASSERT_TRUE(waitFor([&] { return dashboard()->isServerConnected(); }));
    EXPECT_EQ(dashboard()->lastBannerSource(), ZivraDashboardData::BannerSourceServerCheck);
    ASSERT_TRUE(waitFor([&] { return !m_monitor->isChecking(); }));
    EXPECT_GE(server->requestCount(), 1);
    EXPECT_EQ(server->requests().first().path, "/heartbeat.php");

    // Down: the probe fails and the banner source is the failed probe.
    const QString downUrl = server->baseUrl();
    m_servers.clear();
    ZivraSettings::settingsInstance->setRegionBaseURL(downUrl);
    m_monitor->startChecking();
    ASSERT_TRUE(waitFor([&] { return !dashboard()->isServerConnected(); }));
    EXPECT_EQ(dashboard()->lastBannerSource(), ZivraDashboardData::BannerSourceProbeFailure);

    // Up again (a new listener): the same burst, or the next, gets through.
    HttpsServer *again = startServer(200);
    ASSERT_NE(again, nullptr);
    m_monitor->startChecking();
    ASSERT_TRUE(waitFor([&] { return dashboard()->isServerConnected(); }));
    EXPECT_GE(again->requestCount(), 1);
}

TEST_F(NetworkMonitorTest, ServerErrorKeepsTheBanner)
{
    HttpsServer *server = startServer(503);
    ASSERT_NE(server, nullptr);
    dashboard()->setIsServerConnected(true, ZivraDashboardData::BannerSourceServerCheck);
    m_monitor->startChecking();
    ASSERT_TRUE(waitFor([&] { return !dashboard()->isServerConnected(); }));
    EXPECT_TRUE(m_monitor->isChecking() || m_monitor->tickCount() > 0);
}

TEST_F(NetworkMonitorTest, ProxyChallengeOpensThePromptAndKeepsTheBanner)
{
    HttpsServer *server = startServer(407);
    ASSERT_NE(server, nullptr);
    ZivraNetworkBase::setProxyCredentials(QStringLiteral("carol"), QStringLiteral("secret"));
    m_monitor->startChecking();
    ASSERT_TRUE(waitFor([&] { return m_ui.proxyPrompts > 0; }));
    EXPECT_EQ(m_ui.lastUser, "carol");
    ASSERT_TRUE(waitFor([&] { return !m_monitor->isChecking(); }));
    EXPECT_FALSE(dashboard()->isServerConnected());
    ZivraNetworkBase::setProxyCredentials(QString(), QString());
}

TEST_F(NetworkMonitorTest, StartingTwiceProbesOnce)
{
    // While quitting, each probe is skipped with one log line: the count of
    // lines is the count of probes.
    m_sdk->setClientState(ZivraClientSdk::QUIT);
    ZivraTest::LogCapture log;
    m_monitor->startChecking();
    m_monitor->startChecking();
    EXPECT_EQ(log.matching(QStringLiteral("SERVER CHECK: application close.")).size(), 1);
    EXPECT_TRUE(m_monitor->isChecking());
    EXPECT_EQ(m_monitor->tickCount(), 0);
}

TEST_F(NetworkMonitorTest, BurstWithoutServerAddressRunsOutSilently)
{
    ZivraSettings::settingsInstance->setRegionBaseURL(QString());
    ZivraTest::LogCapture log;
    m_monitor->startChecking();
    ASSERT_TRUE(m_monitor->isChecking());
    ASSERT_TRUE(waitFor([&] { return !m_monitor->isChecking(); }));
    EXPECT_EQ(m_monitor->tickCount(), ZivraNetworkMonitor::MAX_TICKS);
    EXPECT_TRUE(log.matching(QStringLiteral("SERVER CHECK")).isEmpty());
    EXPECT_FALSE(dashboard()->isServerConnected());

    // A later start is a fresh burst.
    m_sdk->setClientState(ZivraClientSdk::QUIT);
    m_monitor->startChecking();
    EXPECT_TRUE(m_monitor->isChecking());
    EXPECT_EQ(m_monitor->tickCount(), 0);
}

TEST_F(NetworkMonitorTest, NothingRunsWithoutTheUI)
{
    ZivraClientSdkPrivate other;
    ZivraNetworkMonitor lonely(&other, nullptr);
    lonely.initTmr();
    // Were the UI not required, the quitting state would log the skip.
    m_sdk->setClientState(ZivraClientSdk::QUIT);
    ZivraTest::LogCapture log;
    lonely.networkConnectionCheck();
    EXPECT_TRUE(log.matching(QStringLiteral("SERVER CHECK")).isEmpty());
}

} // namespace
