// The network access manager: proxy challenges answered from the stored
// credentials (a loopback HTTP proxy), server challenges left unanswered,
// and the revocation check of enterprise clients holding the reply.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "environment/zivranam.h"
#include "keys/zivraappcontext.h"
#include "net/zivranetworkbase.h"
#include "runtime/zivraruntime.h"
#include "servers/zivrahttpsserver.h"
#include "support/waitfor.h"
#include "support/logcapture.h"

#include <functional>
#include <memory>

using ZivraCore::ZivraRuntime;
using ZivraTest::HttpsServer;
using ZivraTest::TestCertificate;

namespace {

using ZivraTest::waitFor;

// A plain HTTP/1.1 server on 127.0.0.1: the handler sees the request head
// and returns the whole raw answer, or an empty one to hold the connection
// until release().
class LoopbackHttp : public QObject
{
public:
    using Handler = std::function<QByteArray(const QByteArray &head)>;

    explicit LoopbackHttp(Handler handler)
        : m_handler(std::move(handler))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onRead(socket); });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> heads() const { return m_heads; }
    int heldCount() const { return int(m_held.size()); }

    void release(const QByteArray &answer)
    {
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_held)) {
            if (socket) {
                socket->write(answer);
                socket->disconnectFromHost();
            }
        }
        m_held.clear();
    }

    static QByteArray answer(int status, const QByteArray &extraHeaders, const QByteArray &body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + extraHeaders
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.clear();
        m_heads.append(head);
        const QByteArray out = m_handler(head);
        if (out.isEmpty()) {
            m_held.append(socket);
            return;
        }
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Handler m_handler;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<QByteArray> m_heads;
    QList<QPointer<QTcpSocket>> m_held;
};

QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// Qt's Basic scheme sends the pair as Latin-1.
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toLatin1().toBase64();
}

class NamTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        ZivraAppContext::initialize(dir.path());
    }

    void SetUp() override
    {
        m_previousType = ZivraRuntime::m_clientType;
        ZivraNetworkBase::setProxyCredentials(QString(), QString());
    }

    void TearDown() override
    {
        ZivraRuntime::m_clientType = m_previousType;
        ZivraNetworkBase::setProxyCredentials(QString(), QString());
    }

    ZivraRuntime::ZivraClientType m_previousType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
};

const QString kUser = QStringLiteral("zoë.müller");
const QString kPassword = QStringLiteral("pässwörd-ß");

struct ProxyCase
{
    const char *name;
    QString user;
    QString password;
    bool expectAnswer;
    bool expectFailureSignal;
    int usedAttempts;
};

TEST_F(NamTest, AnswersProxyChallengesFromTheStoredCredentials)
{
    const QByteArray expected = basic(kUser, kPassword);
    LoopbackHttp proxy([expected](const QByteArray &head) {
        if (headerValue(head, "Proxy-Authorization") == expected)
            return LoopbackHttp::answer(200, QByteArray(), "proxied");
        return LoopbackHttp::answer(407, "Proxy-Authenticate: Basic realm=\"zivra\", charset=\"UTF-8\"\r\n",
                                    QByteArray());
    });
    ASSERT_NE(proxy.port(), 0);

    const ProxyCase cases[] = {
        { "right credentials", kUser, kPassword, true, false, 0 },
        { "no credentials", QString(), QString(), false, true, 0 },
        { "wrong credentials", kUser, QStringLiteral("wrong"), false, false, 0 },
        { "hand-outs used up", kUser, kPassword, false, true, ZivraNAM::MAX_PROXY_ATTEMPTS },
    };
    for (const ProxyCase &c : cases) {
        ZivraNetworkBase::setProxyCredentials(c.user, c.password);
        ZivraNetworkBase::m_proxyAttempts = c.usedAttempts;
        ZivraNAM nam;
        nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        int failures = 0;
        QObject::connect(&nam, &ZivraNAM::signalProxyAuthenticationFailed, &nam, [&failures]() { ++failures; });
        const int headsBefore = int(proxy.heads().size());
        ZivraTest::LogCapture log;

        // The proxy answers itself: the request never leaves the loopback.
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:9/resource"))));
        ASSERT_TRUE(waitFor([reply] { return reply->isFinished(); })) << c.name;

        if (c.expectAnswer) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << c.name;
            EXPECT_EQ(reply->readAll(), QByteArray("proxied")) << c.name;
            EXPECT_EQ(ZivraNetworkBase::m_proxyAttempts.load(), 1) << c.name;
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError) << c.name;
        }
        // Below the hand-out limit a refused pair fails only this request;
        // the user is asked once no pair is stored or the limit is used up.
        EXPECT_EQ(failures > 0, c.expectFailureSignal) << c.name;
        EXPECT_EQ(ZivraNetworkBase::m_proxyAttempts.load() > 0, !c.user.isEmpty()) << c.name;

        const QList<QByteArray> heads = proxy.heads().mid(headsBefore);
        for (const QByteArray &head : heads) {
            const QByteArray sent = headerValue(head, "Proxy-Authorization");
            // Only the stored pair ever reaches the proxy, and only while
            // hand-outs are left.
            EXPECT_TRUE(sent.isEmpty() || c.usedAttempts < ZivraNAM::MAX_PROXY_ATTEMPTS) << c.name;
            if (!sent.isEmpty())
                EXPECT_EQ(sent, basic(c.user, c.password)) << c.name;
            else
                EXPECT_TRUE(c.user.isEmpty() || head == heads.first()) << c.name;
        }
        EXPECT_LE(ZivraNetworkBase::m_proxyAttempts.load(), ZivraNAM::MAX_PROXY_ATTEMPTS) << c.name;
        for (const QString &line : log.lines())
            EXPECT_FALSE(!c.password.isEmpty() && line.contains(c.password)) << line.toStdString();
        reply->deleteLater();
    }
}

TEST_F(NamTest, StoredCredentialsAreHandedOutTwentyTimesOverAllManagers)
{
    ZivraNetworkBase::setProxyCredentials(kUser, kPassword);
    ZivraNAM first;
    ZivraNAM second;
    int failures = 0;
    for (ZivraNAM *nam : { &first, &second })
        QObject::connect(nam, &ZivraNAM::signalProxyAuthenticationFailed, nam, [&failures]() { ++failures; });

    ZivraTest::LogCapture log;
    for (int i = 0; i < ZivraNAM::MAX_PROXY_ATTEMPTS; ++i) {
        QAuthenticator auth;
        (i % 2 ? second : first).handleProxyRequired(&auth);
        ASSERT_EQ(auth.user(), kUser) << i;
        ASSERT_EQ(auth.password(), kPassword) << i;
    }
    EXPECT_EQ(failures, 0);

    QAuthenticator refused;
    first.handleProxyRequired(&refused);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(refused.user().isEmpty());
    EXPECT_TRUE(refused.password().isEmpty());
    EXPECT_EQ(ZivraNetworkBase::m_proxyAttempts.load(), ZivraNAM::MAX_PROXY_ATTEMPTS);

    // The password never reaches the log; the redaction marker does.
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_TRUE(log.contains(QStringLiteral("AUTHENTICATOR CREDENTIALS: (") + kUser + QStringLiteral(", <redacted>)")));

    // New credentials start a new count.
    ZivraNetworkBase::setProxyCredentials(kUser, QStringLiteral("new"));
    QAuthenticator renewed;
    second.handleProxyRequired(&renewed);
    EXPECT_EQ(renewed.password(), QStringLiteral("new"));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ZivraNetworkBase::m_proxyAttempts.load(), 1);
}

TEST_F(NamTest, MissingCredentialsFailAtOnceWithoutLogging)
{
    ZivraNAM nam;
    int failures = 0;
    QObject::connect(&nam, &ZivraNAM::signalProxyAuthenticationFailed, &nam, [&failures]() { ++failures; });
    ZivraTest::LogCapture log;
    QAuthenticator auth;
    nam.handleProxyRequired(&auth);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(auth.user().isEmpty());
    EXPECT_TRUE(log.matching(QStringLiteral("AUTHENTICATOR")).isEmpty());
    EXPECT_EQ(ZivraNetworkBase::m_proxyAttempts.load(), 0);
}

TEST_F(NamTest, ServerChallengeGetsNoCredentials)
{
    ZivraNetworkBase::setProxyCredentials(kUser, kPassword);
    HttpsServer server;
    ASSERT_TRUE(server.listen());
    server.setHandler([](const ZivraTest::HttpRequest &) {
        return ZivraTest::HttpResponse { 401, QByteArray(), { { "WWW-Authenticate", "Basic realm=\"server\"" } } };
    });
    ZivraNAM nam;
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/secret")));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({ server.certificate().certificate });
    request.setSslConfiguration(config);
    QNetworkReply *reply = nam.get(request);
    ASSERT_TRUE(waitFor([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::AuthenticationRequiredError);
    EXPECT_EQ(ZivraNetworkBase::m_proxyAttempts.load(), 0);
    for (const ZivraTest::HttpRequest &seen : server.requests())
        EXPECT_FALSE(seen.headers.contains("authorization"));
    reply->deleteLater();
}

// Enterprise revocation check over a two-certificate chain served by the
// loopback HTTPS server; the revocation list comes from a loopback HTTP
// server that holds it until the test releases it.
class RevocationTest : public NamTest
{
protected:
    void SetUp() override
    {
        NamTest::SetUp();
        ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
    }

    QNetworkRequest trusting(const HttpsServer &server, const QSslCertificate &anchor)
    {
        QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/data")));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates({ anchor });
        request.setSslConfiguration(config);
        return request;
    }
};

TEST_F(RevocationTest, IssuerWithoutCrlSigningAbortsTheReply)
{
    const TestCertificate issuer = TestCertificate::generate(QStringLiteral("Zivra Test CA"), QStringLiteral("DNS:ca"));
    const TestCertificate leaf = TestCertificate::issue(issuer, 11);
    HttpsServer server(leaf);
    ASSERT_TRUE(server.listen());
    ZivraNAM nam;
    int finished = 0;
    QObject::connect(&nam, &QNetworkAccessManager::finished, &nam, [&finished](QNetworkReply *) { ++finished; });
    ZivraTest::LogCapture log;
    QNetworkReply *reply = nam.get(trusting(server, issuer.certificate));
    ASSERT_TRUE(waitFor([&finished] { return finished == 1; }));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_FALSE(log.matching(QStringLiteral("Reason: Missing CRL signing key usage")).isEmpty());
    reply->deleteLater();
}

struct HoldCase
{
    const char *name;
    long leafSerial;
    QList<long> revoked;
    bool expectRefused;
};

TEST_F(RevocationTest, ReplyIsHeldUntilTheRevocationResultIsIn)
{
    const TestCertificate issuer = TestCertificate::generate(QStringLiteral("Zivra Test CA"), QStringLiteral("DNS:ca"),
                                                             QStringLiteral("critical,keyCertSign,cRLSign"));
    const HoldCase cases[] = {
        { "revoked", 21, { 21, 99 }, true },
        { "not revoked", 22, { 99 }, false },
    };
    for (const HoldCase &c : cases) {
        LoopbackHttp crlServer([](const QByteArray &) { return QByteArray(); });
        const QString crlUrl = QStringLiteral("http://127.0.0.1:%1/%2.crl").arg(crlServer.port()).arg(c.leafSerial);
        const TestCertificate leaf = TestCertificate::issue(issuer, c.leafSerial, crlUrl);
        HttpsServer server(leaf);
        ASSERT_TRUE(server.listen()) << c.name;
        server.setHandler([](const ZivraTest::HttpRequest &) {
            return ZivraTest::HttpResponse { 200, QByteArray("payload"), {} };
        });

        ZivraNAM nam;
        int finished = 0;
        QObject::connect(&nam, &QNetworkAccessManager::finished, &nam, [&finished](QNetworkReply *) { ++finished; });
        QNetworkReply *reply = nam.get(trusting(server, issuer.certificate));

        // The server has answered and the reply is complete, but its owner
        // hears nothing while the revocation list is outstanding.
        ASSERT_TRUE(waitFor([&] { return crlServer.heldCount() == 1 && reply->isFinished(); })) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 0) << c.name;

        crlServer.release(LoopbackHttp::answer(200, "Content-Type: application/pkix-crl\r\n",
                                               TestCertificate::revocationList(issuer, c.revoked)));
        ASSERT_TRUE(waitFor([&finished] { return finished == 1; })) << c.name;
        if (c.expectRefused) {
            EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError) << c.name;
            EXPECT_TRUE(reply->readAll().isEmpty()) << c.name;
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << c.name;
            EXPECT_EQ(reply->readAll(), QByteArray("payload")) << c.name;
        }
        reply->deleteLater();
    }
}

TEST_F(RevocationTest, OtherClientTypesAreNotChecked)
{
    ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    const TestCertificate issuer = TestCertificate::generate(QStringLiteral("Zivra Test CA"), QStringLiteral("DNS:ca"));
    const TestCertificate leaf = TestCertificate::issue(issuer, 31);
    HttpsServer server(leaf);
    ASSERT_TRUE(server.listen());
    ZivraNAM nam;
    QNetworkReply *reply = nam.get(trusting(server, issuer.certificate));
    ASSERT_TRUE(waitFor([reply] { return reply->isFinished(); }));
    // The same chain that an enterprise client refuses passes here.
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}

} // namespace
