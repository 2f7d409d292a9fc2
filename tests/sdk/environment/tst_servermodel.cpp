// The server list model: rows, host selection, random choice, the health
// check against a loopback HTTPS server and the open-access proxy result.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <memory>

#include "environment/environmentmgr.h"
#include "environment/zivraservermodel.h"
#include "onboarding/zivradashboarddata.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdk.h"
#include "sdk/zivraclientsdkabstractui.h"
#include "sdk/zivraclientsdkprivate.h"
#include "servers/zivrahttpsserver.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivranetworksettings.h"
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
    void showMessageBox(const QString &text, const QString &title, const QStringList &buttons,
                        std::function<void(int)> callback, bool flag, const QJsonObject &extras) override
    {
        Q_UNUSED(callback)
        messages << text;
        lastTitle = title;
        lastButtons = buttons;
        lastFlag = flag;
        lastExtras = extras;
    }
    void hidePopupMessageBox() override { ++hidden; }

    QStringList messages;
    QString lastTitle;
    QStringList lastButtons;
    bool lastFlag = false;
    QJsonObject lastExtras;
    int hidden = 0;
};

class ServerModelTest : public ZivraSettingsTest::RuntimeSuiteTest
{
protected:
    void SetUp() override
    {
        RuntimeSuiteTest::SetUp();
        setEdition(ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, ZivraRuntime::ZIVRA_ENV_BETA);
        ZivraSettings::init();
        m_env = ZivraRuntime::getEnvironmentMgr();
        ASSERT_TRUE(m_env);
        m_env->clearEnvironment();
        m_sdk = std::make_unique<ZivraClientSdkPrivate>();
        m_sdk->attachUI(&m_ui);
        m_model = m_sdk->serverModel();
        ASSERT_NE(m_model, nullptr);
        ASSERT_EQ(ZivraClientSdk::getServerModel(), m_model);
    }

    void TearDown() override
    {
        m_sdk.reset();
        m_server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZivraRuntime::taskSvcLogout();
        m_env->clearEnvironment();
        m_env.reset();
        RuntimeSuiteTest::TearDown();
    }

    QStringList hosts() const
    {
        QStringList list;
        for (int row = 0; row < m_model->rowCount(); ++row)
            list << m_model->data(m_model->index(row), ZivraServerModel::HostRole).toString();
        return list;
    }

    QSharedPointer<EnvironmentMgr> m_env;
    RecordingUI m_ui;
    std::unique_ptr<ZivraClientSdkPrivate> m_sdk;
    ZivraServerModel *m_model = nullptr;
    std::unique_ptr<HttpsServer> m_server;
};

TEST_F(ServerModelTest, LoadServersDropsPortDuplicatesAndBlanks)
{
    m_model->setCurrentHost(QStringLiteral("https://b.example.test"));
    QSignalSpy count(m_model, &ZivraServerModel::countChanged);
    QSignalSpy inserted(m_model, &QAbstractItemModel::rowsInserted);
    m_model->loadServers({ "https://a.example.test:443", "", "https://a.example.test", "https://b.example.test" });
    EXPECT_EQ(hosts(), QStringList({ "https://a.example.test", "https://b.example.test" }));
    EXPECT_EQ(m_model->property("count").toInt(), 2);
    EXPECT_EQ(count.count(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);

    const QModelIndex second = m_model->index(1);
    EXPECT_EQ(m_model->data(second, ZivraServerModel::ConfiguredRole).toBool(), true);
    EXPECT_EQ(m_model->data(m_model->index(0), ZivraServerModel::ConfiguredRole).toBool(), false);
    EXPECT_EQ(m_model->data(second, ZivraServerModel::StatusRole).toInt(), int(ZivraServerItem::UNKNOWN_STATUS));
    EXPECT_EQ(m_model->data(second, Qt::UserRole + 4).toString(), "https://b.example.test");
    EXPECT_FALSE(m_model->data(second, Qt::DisplayRole).isValid());
    EXPECT_FALSE(m_model->data(m_model->index(5), ZivraServerModel::HostRole).isValid());
    const QHash<int, QByteArray> roles = m_model->roleNames();
    EXPECT_EQ(roles.value(Qt::UserRole + 1), "host");
    EXPECT_EQ(roles.value(Qt::UserRole + 2), "status");
    EXPECT_EQ(roles.value(Qt::UserRole + 3), "configured");
    EXPECT_FALSE(roles.contains(Qt::UserRole + 4));
}

struct SelectCase
{
    const char *typed;
    const char *expectedHost; // nullptr: refused, the current host stays
};

TEST_F(ServerModelTest, SelectServerAppliesAnHttpsHost)
{
    const SelectCase cases[] = {
        { "chat.example.test", "https://chat.example.test" },
        { "https://chat2.example.test", "https://chat2.example.test" },
        { "HTTPS://chat3.example.test", "https://chat3.example.test" },
        { "chat4.example.test:8443", "https://chat4.example.test:8443" },
        { "http://plain.example.test", nullptr },
        { "ftp://files.example.test", nullptr },
        { "https://user@chat5.example.test", nullptr },
    };
    for (const SelectCase &c : cases) {
        m_model->setCurrentHost(QStringLiteral("https://before.example.test"));
        m_model->setCurrentHostStatus(ZivraServerItem::AVAILABLE);
        QSignalSpy status(m_model, &ZivraServerModel::currentHostStatusChanged);
        m_model->selectServer(QString::fromLatin1(c.typed), false, false);
        if (c.expectedHost) {
            EXPECT_EQ(m_model->currentHost(), c.expectedHost) << c.typed;
            EXPECT_EQ(m_model->currentHostStatus(), ZivraServerItem::UNKNOWN_STATUS) << c.typed;
            EXPECT_EQ(status.count(), 1) << c.typed;
        } else {
            EXPECT_EQ(m_model->currentHost(), "https://before.example.test") << c.typed;
            EXPECT_EQ(m_model->currentHostStatus(), ZivraServerItem::AVAILABLE) << c.typed;
        }
    }
}

TEST_F(ServerModelTest, ConfiguredFlagMovesWithTheHost)
{
    m_model->setCurrentHost(QStringLiteral("https://a.example.test"));
    m_model->loadServers({ "https://a.example.test", "https://b.example.test" });
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
    m_model->applyServerSettings(QStringLiteral("https://b.example.test"), false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(m_model->findItem("https://a.example.test")->configured());
    EXPECT_TRUE(m_model->findItem("https://b.example.test")->configured());
    EXPECT_EQ(m_model->currentHost(), "https://b.example.test");

    ZivraTest::LogCapture log;
    m_model->applyServerSettings(QString(), false);
    EXPECT_TRUE(log.contains("NETWORK SERVER MODEL: Error, empty host provided"));
    EXPECT_EQ(m_model->currentHost(), "https://b.example.test");
}

struct RandomCase
{
    QStringList rows;
    QString current;
    QStringList allowed;
};

TEST_F(ServerModelTest, RandomServerAvoidsTheCurrentOne)
{
    const RandomCase cases[] = {
        { {}, "https://a.example.test", { "" } },
        { { "https://a.example.test" }, "https://a.example.test", { "https://a.example.test" } },
        { { "https://a.example.test", "https://b.example.test" },
          "https://a.example.test",
          { "https://b.example.test" } },
        { { "https://a.example.test", "https://b.example.test", "https://c.example.test" },
          "https://b.example.test",
          { "https://a.example.test", "https://c.example.test" } },
    };
    for (const RandomCase &c : cases) {
        m_model->setCurrentHost(c.current);
        m_model->loadServers(c.rows);
        for (int draw = 0; draw < 40; ++draw)
            EXPECT_TRUE(c.allowed.contains(m_model->getRandomServer())) << c.rows.join(",").toStdString();
    }
}

TEST_F(ServerModelTest, RowMaintenance)
{
    m_model->loadServers({ "https://a.example.test", "https://b.example.test", "https://c.example.test" });
    QSignalSpy count(m_model, &ZivraServerModel::countChanged);
    m_model->removeItem(7);
    EXPECT_EQ(count.count(), 0);
    m_model->raiseItem(m_model->findItem("https://c.example.test"));
    EXPECT_EQ(hosts(), QStringList({ "https://c.example.test", "https://a.example.test", "https://b.example.test" }));
    EXPECT_EQ(m_model->indexOfServer(m_model->findItem("https://a.example.test")).row(), 1);
    m_model->removeItem(0);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(hosts(), QStringList({ "https://a.example.test", "https://b.example.test" }));
    m_model->addItem("https://d.example.test:443", ZivraServerItem::AVAILABLE, false, true);
    EXPECT_EQ(count.count(), 2);
    EXPECT_EQ(m_model->findItem("https://d.example.test")->status(), ZivraServerItem::AVAILABLE);
    m_model->setNeedHoxaProxyRestart(true);
    m_model->clearModel();
    EXPECT_EQ(m_model->rowCount(), 0);
    EXPECT_FALSE(m_model->needHoxaProxyRestart());
}

TEST_F(ServerModelTest, RestartFlagAlwaysSignals)
{
    QSignalSpy restart(m_model, &ZivraServerModel::needHoxaProxyRestartChanged);
    QSignalSpy configured(m_model, &ZivraServerModel::isHoxaProxyConfiguredChanged);
    m_model->setNeedHoxaProxyRestart(false);
    EXPECT_EQ(restart.count(), 1);
    EXPECT_EQ(configured.count(), 1);
    EXPECT_FALSE(m_model->isHoxaProxyConfigured());
}

TEST_F(ServerModelTest, FailedProxyStartExplainsItself)
{
    m_model->slotProxyStartCompleted(true, false, true, false, QString());
    EXPECT_EQ(m_ui.hidden, 1);
    ASSERT_EQ(m_ui.messages.size(), 1);
    EXPECT_TRUE(m_ui.messages.first().endsWith("Proxy configuration is empty."));
    EXPECT_TRUE(m_ui.messages.first().contains("<b>HOXA Error:</b>"));
    EXPECT_EQ(m_ui.lastTitle, "Zivra Open Access Status");
    EXPECT_EQ(m_ui.lastButtons, QStringList({ "OK" }));
    EXPECT_TRUE(m_ui.lastFlag);
    EXPECT_EQ(m_ui.lastExtras.value("errorCode").toString(), "HOXA_PROXY_NOT_STARTED");
    EXPECT_EQ(m_ui.lastExtras.value("message").toString(),
              "Zivra Open Access could not be started. If problem persists, contact your administrator. "
              "HOXA Error: Proxy configuration is empty.");
    EXPECT_TRUE(m_ui.lastExtras.value("forceDialog").toBool());

    // A started proxy only hides the progress pop-up.
    m_model->slotProxyStartCompleted(true, false, true, true, QString());
    EXPECT_EQ(m_ui.hidden, 2);
    EXPECT_EQ(m_ui.messages.size(), 1);
}

TEST_F(ServerModelTest, SetProxyReportsBackThroughTheSlot)
{
    // No proxy manager here: the start is reported as failed, queued.
    m_model->setProxy(true);
    EXPECT_TRUE(m_ui.messages.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !m_ui.messages.isEmpty(); }));
    EXPECT_TRUE(m_ui.messages.first().contains("Invalid config: Please contact your network administrator"));
}

TEST_F(ServerModelTest, HealthCheckWaitsForSignIn)
{
    ZivraSettings::settingsInstance->setRegionBaseURL(QString());
    ZivraTest::LogCapture log;
    m_model->healthCheck(false, true);
    EXPECT_TRUE(log.contains("SERVER CHECK: Skipping check until login completes"));
    EXPECT_EQ(m_model->currentHostStatus(), ZivraServerItem::UNKNOWN_STATUS);

    m_sdk->setClientState(ZivraClientSdk::QUIT);
    m_model->healthCheck(false, true);
    EXPECT_TRUE(log.contains("SERVER CHECK: application close, aborting request."));
}

TEST_F(ServerModelTest, HealthCheckFollowsTheServer)
{
    ASSERT_TRUE(ZivraRuntime::taskSvcLogin());
    const ZivraTest::TestCertificate cert = ZivraTest::TestCertificate::generate();
    m_server = std::make_unique<HttpsServer>(cert);
    ASSERT_TRUE(m_server->listen());
    m_server->setHandler([](const HttpRequest &) { return HttpResponse { 200, "{}", {}, false }; });
    // The check pins the network settings' certificates.
    m_sdk->networkSettings()->updateCertificates({ QString::fromLatin1(cert.certificate.toPem()) });
    ZivraSettings::settingsInstance->setRegionBaseURL(m_server->baseUrl());

    m_model->healthCheck(false, true);
    ASSERT_TRUE(waitFor([&] { return m_model->currentHostStatus() == ZivraServerItem::AVAILABLE; }));
    ASSERT_TRUE(waitFor([&] { return m_sdk->dashboard()->isServerConnected(); }));
    EXPECT_EQ(m_server->requests().first().path, "/heartbeat.php");

    const QString url = m_server->baseUrl();
    m_server.reset();
    m_model->healthCheck(false, true);
    ASSERT_TRUE(waitFor([&] { return m_model->currentHostStatus() == ZivraServerItem::UNAVAILABLE; }));
    ASSERT_TRUE(waitFor([&] { return !m_sdk->dashboard()->isServerConnected(); }));
}

TEST_F(ServerModelTest, ForcedServerIsTakenAsAvailable)
{
    m_model->loadServers({ "https://a.example.test", "https://b.example.test" });
    m_model->forceServer(QStringLiteral("https://b.example.test"));
    EXPECT_EQ(m_model->currentHost(), "https://b.example.test");
    EXPECT_EQ(m_model->currentHostStatus(), ZivraServerItem::AVAILABLE);
    EXPECT_TRUE(m_sdk->dashboard()->isServerConnected());
    EXPECT_EQ(m_sdk->networkSettings()->value("baseURL").toString().startsWith("https://b.example.test"), true);
}

TEST_F(ServerModelTest, InvalidCertificateIsRefused)
{
    EXPECT_FALSE(m_model->selectCert(QString(), false));
    EXPECT_FALSE(m_model->selectCert(QStringLiteral("not a certificate"), false));
}

} // namespace
