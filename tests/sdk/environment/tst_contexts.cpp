// The environment's requests through the task service against the loopback
// HTTPS server: server check, generic post and network configuration.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include "environment/environmentmgr.h"
#include "environment/zivragetnetworkconfigcontext.h"
#include "environment/zivranetworkpostcontext.h"
#include "environment/zivraservercheckcontext.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "net/zivraurls.h"
#include "runtime/zivraruntime.h"
#include "support/logcapture.h"
#include "tst_taskfixture.h"

using ZivraCore::ZivraRuntime;
using ZivraTest::HttpRequest;
using ZivraTest::HttpResponse;
using ZivraTest::TaskEnvironment;
using ZivraTest::waitUntil;

namespace {

// Accepts connections and drops them at once: a network failure on every
// attempt, counted.
class DroppingServer
{
public:
    DroppingServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

class ContextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TaskEnvironment::get().ensureLoggedIn());
        // The environment installs its TLS defaults when it is created; the
        // loopback server's certificate is trusted on top of them.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (!config.caCertificates().contains(server().certificate().certificate)) {
            config.addCaCertificate(server().certificate().certificate);
            QSslConfiguration::setDefaultConfiguration(config);
            ZivraRuntime::taskSvcResetNetwork();
        }
        server().setHandler([](const HttpRequest &) { return HttpResponse { 200, QByteArray("{}"), {} }; });
    }

    ZivraTest::HttpsServer &server() { return TaskEnvironment::get().server(); }

    template<class Context>
    int run(Context *context, bool deleteWhenDone = false)
    {
        auto completions = std::make_shared<int>(0);
        QObject::connect(context, &Context::signalRequestCompleted, context,
                         [completions](Context *) { ++*completions; });
        EXPECT_TRUE(ZivraRuntime::taskSvcMakeRequest(context, deleteWhenDone, 0));
        if (!deleteWhenDone) {
            EXPECT_TRUE(waitUntil([completions] { return *completions > 0; }));
        }
        ZivraTest::settle(5);
        return *completions;
    }
};

struct CheckCase
{
    const char *name;
    const char *hostPath;
    int status;
    bool success;
};

TEST_F(ContextsTest, ServerCheckAnswersWhetherTheServerResponds)
{
    const CheckCase cases[] = {
        { "answer 200", "", 200, true },
        { "host with a path keeps it", "/region/eu", 200, true },
        { "answer 204", "", 204, false },
    };
    for (const CheckCase &c : cases) {
        const int status = c.status;
        server().setHandler([status](const HttpRequest &) { return HttpResponse { status, QByteArray("ok"), {} }; });
        const int before = server().requestCount();
        const QString host = server().baseUrl() + QString::fromLatin1(c.hostPath);
        auto *check = new ZivraServerCheckContext(host, {}, 7);
        EXPECT_EQ(run(check), 1) << c.name;
        ASSERT_EQ(server().requestCount(), before + 1) << c.name;
        EXPECT_EQ(server().requests().last().path, QByteArray(c.hostPath) + "/heartbeat.php") << c.name;
        EXPECT_EQ(server().requests().last().method, QByteArray("POST")) << c.name;
        EXPECT_EQ(check->succeeded(), c.success) << c.name;
        if (!c.success) {
            EXPECT_EQ(check->m_apiCode, -3) << c.name;
            EXPECT_EQ(check->m_errorText,
                      QStringLiteral("Server check failed,  Host = %1, HTTP Status = %2").arg(host).arg(c.status))
                << c.name;
        }
        delete check;
    }
}

TEST_F(ContextsTest, ServerCheckRetriesNetworkFailuresThreeTimes)
{
    DroppingServer dropping;
    auto *check = new ZivraServerCheckContext(dropping.baseUrl(), {}, 8);
    EXPECT_EQ(run(check), 1);
    EXPECT_EQ(dropping.connections(), 4);
    EXPECT_EQ(check->m_apiCode, -100);
    EXPECT_FALSE(check->succeeded());
    delete check;
}

TEST_F(ContextsTest, PostReportsOnlyStatus200AsSuccessAndLogsNoPayload)
{
    struct PostCase
    {
        const char *name;
        int status;
        bool success;
    };
    for (const PostCase &c : { PostCase { "answer 200", 200, true }, PostCase { "answer 204", 204, false } }) {
        const int status = c.status;
        server().setHandler([status](const HttpRequest &) { return HttpResponse { status, QByteArray("x"), {} }; });
        const QString url = server().baseUrl() + QStringLiteral("/collect?event=login&user=alice-secret");
        ZivraTest::LogCapture log;
        auto *post = new ZivraNetworkPostContext(url, 3);
        EXPECT_EQ(run(post), 1) << c.name;
        EXPECT_EQ(server().requests().last().path, QByteArray("/collect?event=login&user=alice-secret")) << c.name;
        EXPECT_EQ(post->m_apiCode, c.success ? 0 : -3) << c.name;
        if (!c.success) {
            EXPECT_TRUE(post->m_errorText.endsWith(QStringLiteral(", HTTP Status = 204"))) << c.name;
            EXPECT_FALSE(log.matching(QStringLiteral("ANALYTICS: Server check failed,  Host = ") + server().baseUrl()
                                      + QStringLiteral("/collect,"))
                             .isEmpty())
                << c.name;
        }
        EXPECT_TRUE(log.matching(QStringLiteral("alice-secret")).isEmpty()) << c.name;
        delete post;
    }
}

TEST_F(ContextsTest, PostDeletedWhenDoneEmitsNothing)
{
    auto *post = new ZivraNetworkPostContext(server().baseUrl() + QStringLiteral("/collect?e=1"), 4);
    QPointer<ZivraNetworkPostContext> guard(post);
    const int before = server().requestCount();
    EXPECT_EQ(run(post, true), 0);
    EXPECT_TRUE(waitUntil([guard] { return guard.isNull(); }));
    EXPECT_EQ(server().requestCount(), before + 1);
}

TEST_F(ContextsTest, PostIsNotRetried)
{
    DroppingServer dropping;
    auto *post = new ZivraNetworkPostContext(dropping.baseUrl() + QStringLiteral("/collect"), 5);
    EXPECT_EQ(run(post), 1);
    EXPECT_EQ(dropping.connections(), 1);
    EXPECT_NE(post->m_apiCode, 0);
    delete post;
}

TEST_F(ContextsTest, NetworkConfigCollectsTheResponse)
{
    server().setHandler([](const HttpRequest &) {
        return HttpResponse { 200,
                              QByteArray(
                                  R"({"hosts":["h1.example","",3],"certificates":["PEM-1",""],)"
                                  R"("complianceBot":{"isComplianceBotEnabled":false,"complianceBotName":"bot"},)"
                                  R"("censorshipProxyConfigTimestamp":123,"censorshipProxyConfigV1":"cfg",)"
                                  R"("voiceVideoHosts":["v1.example",""]})"),
                              {} };
    });
    ZivraCore::ZivraSession session(QStringLiteral("contexts-user"));
    auto *config = new ZivraGetNetworkConfigContext(&session, QStringLiteral("sg-1"), 99, 0);
    EXPECT_EQ(run(config), 1);
    const HttpRequest seen = server().requests().last();
    EXPECT_EQ(seen.path, QByteArray("/getNetworkConfig.php"));
    EXPECT_TRUE(seen.body.contains("json_secure"));
    EXPECT_TRUE(seen.body.contains("allow_empty_config"));
    EXPECT_TRUE(config->succeeded());
    EXPECT_EQ(config->hosts, QStringList { QStringLiteral("https://h1.example") });
    EXPECT_EQ(config->certificates, QStringList { QStringLiteral("PEM-1") });
    EXPECT_EQ(config->voiceVideoHosts, QStringList { QStringLiteral("v1.example") });
    EXPECT_FALSE(config->isComplianceBotEnabled);
    EXPECT_TRUE(config->complianceBotName.isEmpty());
    EXPECT_EQ(config->proxyConfigTimestamp, 123);
    EXPECT_EQ(config->proxyConfigV1, QStringLiteral("cfg"));
    EXPECT_EQ(config->proxyConfigVersion, 1);
    EXPECT_EQ(config->securityGroupId, QStringLiteral("sg-1"));
    EXPECT_EQ(config->lastModified, 99);
    delete config;
}

TEST_F(ContextsTest, NetworkConfigEmptyAnswerAndApiStatus)
{
    ZivraCore::ZivraSession session(QStringLiteral("contexts-user-2"));
    {
        // Longer than an API status: read as the (empty) configuration.
        server().setHandler([](const HttpRequest &) { return HttpResponse { 200, QByteArray("{ }"), {} }; });
        ZivraTest::LogCapture log;
        auto *config = new ZivraGetNetworkConfigContext(&session, QString(), 0, 0);
        EXPECT_EQ(run(config), 1);
        EXPECT_TRUE(config->succeeded());
        EXPECT_TRUE(config->hosts.isEmpty() && config->certificates.isEmpty() && config->voiceVideoHosts.isEmpty());
        EXPECT_EQ(config->proxyConfigTimestamp, 0);
        EXPECT_FALSE(log.matching(QStringLiteral("(current client settings, missing from server response)")).isEmpty());
        delete config;
    }
    {
        server().setHandler([](const HttpRequest &) { return HttpResponse { 200, QByteArray("12"), {} }; });
        auto *config = new ZivraGetNetworkConfigContext(&session, QString(), 0, 0);
        EXPECT_EQ(run(config), 1);
        EXPECT_EQ(config->m_apiCode, 12);
        EXPECT_FALSE(config->succeeded());
        EXPECT_TRUE(config->hosts.isEmpty());
        delete config;
    }
}

TEST_F(ContextsTest, NetworkConfigConsentPopupOnlyForAnAccountWithoutOne)
{
    struct ConsentCase
    {
        const char *name;
        QByteArray body;
        bool accountHasConfig;
        bool expectApplied;
    };
    const ConsentCase cases[] = {
        { "account without one", R"({"consentPopup":{"title":"Terms"}})", false, true },
        { "account with one", R"({"consentPopup":{"title":"Terms"}})", true, false },
        { "not an object", R"({"consentPopup":"Terms"})", false, false },
    };
    const QSharedPointer<EnvironmentMgr> env = ZivraRuntime::getEnvironmentMgr();
    ASSERT_TRUE(env);
    for (const ConsentCase &c : cases) {
        env->clearConsentPopupConfig();
        env->setConsentPopupAcknowledged(false);
        const QByteArray body = c.body;
        server().setHandler([body](const HttpRequest &) { return HttpResponse { 200, body, {} }; });
        ZivraCore::ZivraSession session(QStringLiteral("consent-user"));
        auto *account = new ZivraCore::ZivraAccount();
        if (c.accountHasConfig)
            account->storedConsentPopupConfig = QJsonObject { { QStringLiteral("title"), QStringLiteral("Old") } };
        session.setAccount(account);
        auto *config = new ZivraGetNetworkConfigContext(&session, QString(), 0, 0);
        EXPECT_EQ(run(config), 1) << c.name;
        EXPECT_TRUE(config->succeeded()) << c.name;
        const QJsonObject applied = env->consentPopupConfig();
        EXPECT_EQ(applied.value(QStringLiteral("title")).toString() == QStringLiteral("Terms"), c.expectApplied)
            << c.name;
        delete config;
    }
    env->clearConsentPopupConfig();
}

TEST_F(ContextsTest, NetworkConfigWithoutSessionIsNotSent)
{
    ZivraTest::LogCapture log;
    const int before = server().requestCount();
    auto *config = new ZivraGetNetworkConfigContext(nullptr, QString(), 0, 0);
    EXPECT_EQ(run(config), 1);
    EXPECT_EQ(server().requestCount(), before);
    EXPECT_FALSE(config->succeeded());
    EXPECT_TRUE(log.contains(QStringLiteral("GET NETWORK CONFIG: Can't make request.")));
    delete config;
}

} // namespace
