// Certificate pinning: the pinned set, the peer check, and requests and
// websockets against loopback TLS servers with their own certificates.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include "environment/environmentmgr.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"
#include "servers/zivrahttpsserver.h"
#include "settings/zivrasettings.h"
#include "support/waitfor.h"
#include "support/logcapture.h"

#include <functional>
#include <memory>

using ZivraCore::ZivraRuntime;
using ZivraTest::HttpsServer;
using ZivraTest::TestCertificate;

namespace {

using ZivraTest::waitFor;

QString pemText(const QSslCertificate &cert)
{
    return QString::fromUtf8(cert.toPem());
}

// The Base64 body of a PEM certificate, without marker lines.
QString bareBase64(const QSslCertificate &cert)
{
    return QString::fromLatin1(cert.toDer().toBase64());
}

class PinningTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        ZivraAppContext::initialize(dir.path());
        ZivraSettings::init();
    }

    void SetUp() override
    {
        m_previousType = ZivraRuntime::m_clientType;
        ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
        ZivraSettings::settingsInstance->setCertPinningEnabled(true);
        m_env = std::make_unique<EnvironmentMgr>();
    }

    void TearDown() override
    {
        m_env.reset();
        ZivraRuntime::m_clientType = m_previousType;
    }

    static const TestCertificate &certA()
    {
        static const TestCertificate cert = TestCertificate::generate();
        return cert;
    }
    static const TestCertificate &certB()
    {
        static const TestCertificate cert = TestCertificate::generate();
        return cert;
    }

    ZivraRuntime::ZivraClientType m_previousType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    std::unique_ptr<EnvironmentMgr> m_env;
};

struct LoadCase
{
    const char *name;
    std::function<QStringList()> texts;
    int expectedCount;
    // Index in the pinned set that must equal certificate A, -1 for none.
    int matchesA;
};

TEST_F(PinningTest, LoadsEveryTextFormAndKeepsUnreadableOnesInTheSet)
{
    const QString escaped = pemText(certA().certificate).replace(QLatin1String("\n"), QLatin1String("\\n"));
    const LoadCase cases[] = {
        { "pem", [] { return QStringList { pemText(certA().certificate) }; }, 1, 0 },
        { "bare base64", [] { return QStringList { bareBase64(certA().certificate) }; }, 1, 0 },
        { "escaped line breaks", [escaped] { return QStringList { escaped }; }, 1, 0 },
        { "empty text skipped",
          [] {
              return QStringList { QString(), pemText(certA().certificate) };
          },
          1, 0 },
        { "unreadable kept",
          [] {
              return QStringList { QStringLiteral("garbage"), pemText(certA().certificate) };
          },
          2, 1 },
    };
    for (const LoadCase &c : cases) {
        m_env->loadSSLCerts(c.texts(), QStringLiteral("(test)"));
        const QList<QSslCertificate> pinned = m_env->pinnedCertificates();
        ASSERT_EQ(pinned.size(), c.expectedCount) << c.name;
        EXPECT_EQ(pinned.at(c.matchesA), certA().certificate) << c.name;
        EXPECT_TRUE(m_env->isPinned({ certA().certificate }, false)) << c.name;
        EXPECT_FALSE(m_env->isPinned({ certB().certificate }, false)) << c.name;
    }
}

TEST_F(PinningTest, AllUnreadableCertificatesStillPinAndMatchNothing)
{
    ZivraTest::LogCapture log;
    m_env->loadSSLCerts({ QStringLiteral("not a certificate"), QStringLiteral("AAAA") }, QStringLiteral("(init)"));
    EXPECT_EQ(m_env->pinnedCertificates().size(), 2);
    EXPECT_TRUE(m_env->hasPinned());
    EXPECT_FALSE(m_env->isPinned({ certA().certificate }, false));
    EXPECT_FALSE(m_env->isPinned({ certB().certificate, certA().certificate }, false));
    EXPECT_EQ(log.matching(QStringLiteral("LOAD SSL CERTS: *** Invalid certificate used")).size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("LOAD NETWORK CONFIG (init): Pinning 2 SSL certificates.")));

    // Nor do unreadable entries become trust anchors of a pinned request.
    QNetworkRequest request;
    m_env->pinRequest(QStringLiteral("test"), request, false);
    EXPECT_TRUE(request.sslConfiguration().caCertificates().isEmpty());
}

TEST_F(PinningTest, NothingChangesWhilePinningIsOffOrTheListIsEmpty)
{
    m_env->loadSSLCerts({ pemText(certA().certificate) });
    ASSERT_EQ(m_env->pinnedCertificates().size(), 1);

    m_env->loadSSLCerts({});
    EXPECT_EQ(m_env->pinnedCertificates().size(), 1);

    ZivraSettings::settingsInstance->setCertPinningEnabled(false);
    m_env->loadSSLCerts({ pemText(certB().certificate) });
    EXPECT_EQ(m_env->pinnedCertificates(), QList<QSslCertificate> { certA().certificate });
    EXPECT_FALSE(m_env->hasPinned());
    EXPECT_TRUE(m_env->isPinned({ certB().certificate }, false));
}

TEST_F(PinningTest, OtherClientTypesNeverPin)
{
    ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    m_env->loadSSLCerts({ pemText(certA().certificate) });
    EXPECT_TRUE(m_env->pinnedCertificates().isEmpty());
    EXPECT_FALSE(m_env->hasPinned());
    EXPECT_TRUE(m_env->isPinned({ certB().certificate }, false));
}

struct ChainCase
{
    const char *name;
    QList<QSslCertificate> chain;
    bool bypass;
    bool expected;
};

TEST_F(PinningTest, PeerChainCheck)
{
    const TestCertificate leaf = TestCertificate::issue(certA(), 7);
    m_env->loadSSLCerts({ pemText(certA().certificate) });
    const ChainCase cases[] = {
        { "pinned leaf", { certA().certificate }, false, true },
        { "pinned intermediate", { leaf.certificate, certA().certificate }, false, true },
        { "no pinned key", { certB().certificate }, false, false },
        { "empty chain", {}, false, false },
        { "bypass", { certB().certificate }, true, true },
    };
    for (const ChainCase &c : cases)
        EXPECT_EQ(m_env->isPinned(c.chain, c.bypass), c.expected) << c.name;
}

TEST_F(PinningTest, FailedCheckLogsBothKeyLists)
{
    m_env->loadSSLCerts({ pemText(certA().certificate) });
    ZivraTest::LogCapture log;
    EXPECT_FALSE(m_env->isPinned({ certB().certificate }, false));
    EXPECT_TRUE(log.contains(QStringLiteral("IS-PINNED CHECK: Peer Certs Chain Size = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("IS-PINNED CHECK: Pinned Certs Chain Size = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("\tPeer(0) Public Key: ")
                             + QString::fromLatin1(certB().certificate.publicKey().toPem())));
    EXPECT_TRUE(log.contains(QStringLiteral("\tPinned(0) Public Key: ")
                             + QString::fromLatin1(certA().certificate.publicKey().toPem())));
}

struct ServerCase
{
    const char *name;
    bool pinnedServer;
    bool bypass;
    bool expectAnswer;
};

// Each server presents its own self-signed certificate; the client trusts
// only what the pinned set gives it.
TEST_F(PinningTest, RequestsReachOnlyThePinnedServer)
{
    HttpsServer serverA(certA());
    HttpsServer serverB(certB());
    ASSERT_TRUE(serverA.listen());
    ASSERT_TRUE(serverB.listen());
    m_env->loadSSLCerts({ pemText(certA().certificate) });

    const ServerCase cases[] = {
        { "pinned server", true, false, true },
        { "other server", false, false, false },
    };
    QNetworkAccessManager nam;
    for (const ServerCase &c : cases) {
        HttpsServer &server = c.pinnedServer ? serverA : serverB;
        const int before = server.requestCount();
        QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/ping")));
        m_env->pinRequest(QStringLiteral("test"), request, c.bypass);
        QNetworkReply *reply = nam.get(request);
        bool checked = false;
        bool chainPinned = false;
        QObject::connect(reply, &QNetworkReply::encrypted, reply, [&]() {
            checked = true;
            chainPinned = m_env->isPinned(reply->sslConfiguration().peerCertificateChain(), c.bypass);
        });
        ASSERT_TRUE(waitFor([reply] { return reply->isFinished(); })) << c.name;
        EXPECT_EQ(reply->error() == QNetworkReply::NoError, c.expectAnswer) << c.name;
        EXPECT_EQ(server.requestCount() - before, c.expectAnswer ? 1 : 0) << c.name;
        if (c.expectAnswer) {
            EXPECT_TRUE(checked && chainPinned) << c.name;
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError) << c.name;
        }
        reply->deleteLater();
    }
}

TEST_F(PinningTest, WebsocketsReachOnlyThePinnedServer)
{
    m_env->loadSSLCerts({ pemText(certA().certificate) });
    for (const ServerCase &c :
         { ServerCase { "pinned server", true, false, true }, ServerCase { "other server", false, false, false } }) {
        const TestCertificate &cert = c.pinnedServer ? certA() : certB();
        QWebSocketServer server(QStringLiteral("pin-test"), QWebSocketServer::SecureMode);
        QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
        serverConfig.setLocalCertificate(cert.certificate);
        serverConfig.setPrivateKey(cert.key);
        serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(serverConfig);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)) << c.name;
        int accepted = 0;
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&]() {
            while (QWebSocket *peer = server.nextPendingConnection()) {
                ++accepted;
                peer->setParent(&server);
            }
        });

        QWebSocket socket;
        m_env->pinSocket(QStringLiteral("test"), &socket, c.bypass);
        bool connected = false;
        bool failed = false;
        QObject::connect(&socket, &QWebSocket::connected, &socket, [&]() { connected = true; });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket,
                         [&](QAbstractSocket::SocketError) { failed = true; });
        QObject::connect(&socket, &QWebSocket::sslErrors, &socket, [&](const QList<QSslError> &) { failed = true; });
        socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(server.serverPort())));
        ASSERT_TRUE(waitFor([&] { return connected || failed; })) << c.name;
        EXPECT_EQ(connected, c.expectAnswer) << c.name;
        if (c.expectAnswer) {
            ASSERT_TRUE(waitFor([&] { return accepted == 1; })) << c.name;
            EXPECT_TRUE(m_env->isPinned(socket.sslConfiguration().peerCertificateChain(), false)) << c.name;
        } else {
            EXPECT_EQ(accepted, 0) << c.name;
        }
        socket.abort();
        server.close();
    }
}

} // namespace
