#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTimer>

#include <functional>

class QSslServer;
class QSslSocket;

namespace ZivraTest {

// A key and a self-signed certificate made at test time.
struct TestCertificate
{
    QSslKey key;
    QSslCertificate certificate;
    // Issuer certificates the server sends after its own (empty for a
    // self-signed one).
    QList<QSslCertificate> chain;

    // Subject CN and subject alternative name: "IP:127.0.0.1" by default,
    // "DNS:<name>" for a certificate of another host. A self-signed CA.
    static TestCertificate generate(const QString &commonName = QStringLiteral("127.0.0.1"),
                                    const QString &subjectAltName = QStringLiteral("IP:127.0.0.1"),
                                    const QString &keyUsage = QStringLiteral("critical,digitalSignature,keyCertSign"));
    // A server certificate signed by `issuer` (serial `serial`), naming
    // `crlUrl` as its revocation list when given; chain = the issuer.
    static TestCertificate issue(const TestCertificate &issuer, long serial, const QString &crlUrl = QString(),
                                 const QString &subjectAltName = QStringLiteral("IP:127.0.0.1"));
    // A revocation list of `issuer` naming the given serials, DER.
    static QByteArray revocationList(const TestCertificate &issuer, const QList<long> &revokedSerials);
};

// One request as the server read it.
struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Keep the connection open without an answer until releaseHeld().
    bool hold = false;
};

// An HTTPS server on 127.0.0.1 and a port the system picks, speaking just
// enough HTTP/1.1 for the REST engines: one request per connection, the
// answer from a handler run on the server's thread. It stops by itself
// after a generous lifetime so that a test that forgets it leaves nothing
// listening.
class HttpsServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit HttpsServer(const TestCertificate &cert = TestCertificate::generate(), int lifetimeMs = 180000);
    ~HttpsServer() override;

    bool listen();
    quint16 port() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>"
    const TestCertificate &certificate() const { return m_cert; }

    void setHandler(Handler handler);
    // Requests answered so far, oldest first; any thread.
    QList<HttpRequest> requests() const;
    int requestCount() const;
    int handshakeFailures() const;
    // Held requests whose clients still wait.
    int heldCount() const;
    // Answers up to `count` held requests, oldest first.
    void releaseHeld(int count, const HttpResponse &response);

signals:
    void requestReceived();

private:
    void onConnection();
    void onReadyRead(QSslSocket *socket);
    void respond(QSslSocket *socket, const HttpResponse &response);

    TestCertificate m_cert;
    QSslServer *m_server = nullptr;
    Handler m_handler;
    QTimer m_lifetime;
    mutable QMutex m_mutex;
    QList<HttpRequest> m_requests;
    int m_handshakeFailures = 0;
    QMap<QSslSocket *, QByteArray> m_buffers;
    QList<QPointer<QSslSocket>> m_held;
};

} // namespace ZivraTest
