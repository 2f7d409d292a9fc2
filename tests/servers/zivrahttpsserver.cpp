#include "servers/zivrahttpsserver.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace ZivraTest {

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct X509Free
{
    void operator()(X509 *p) const { X509_free(p); }
};
struct BioFree
{
    void operator()(BIO *p) const { BIO_free(p); }
};

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

void addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

} // namespace

namespace {

std::unique_ptr<EVP_PKEY, PkeyFree> toPkey(const QSslKey &key)
{
    const QByteArray pem = key.toPem();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return std::unique_ptr<EVP_PKEY, PkeyFree>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::unique_ptr<X509, X509Free> toX509(const QSslCertificate &cert)
{
    const QByteArray pem = cert.toPem();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

TestCertificate TestCertificate::issue(const TestCertificate &issuer, long serial, const QString &crlUrl,
                                       const QString &subjectAltName)
{
    auto issuerKey = toPkey(issuer.key);
    auto issuerCert = toX509(issuer.certificate);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuerCert.get(), cert.get(), nullptr, nullptr, 0);
    const QList<QPair<int, QByteArray>> extensions = {
        { NID_basic_constraints, "critical,CA:FALSE" },
        { NID_key_usage, "critical,digitalSignature" },
        { NID_subject_alt_name, subjectAltName.toUtf8() },
    };
    QList<QPair<int, QByteArray>> all = extensions;
    if (!crlUrl.isEmpty())
        all.append({ NID_crl_distribution_points, "URI:" + crlUrl.toUtf8() });
    for (const auto &ext : all) {
        X509_EXTENSION *e = X509V3_EXT_conf_nid(nullptr, &ctx, ext.first, ext.second.constData());
        if (e) {
            X509_add_ext(cert.get(), e, -1);
            X509_EXTENSION_free(e);
        }
    }
    X509_sign(cert.get(), issuerKey.get(), EVP_sha256());

    std::unique_ptr<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<BIO, BioFree> certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), cert.get());
    TestCertificate result;
    result.key = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem);
    result.certificate = QSslCertificate(bioBytes(certBio.get()), QSsl::Pem);
    result.chain = { issuer.certificate };
    return result;
}

QByteArray TestCertificate::revocationList(const TestCertificate &issuer, const QList<long> &revokedSerials)
{
    auto issuerKey = toPkey(issuer.key);
    auto issuerCert = toX509(issuer.certificate);
    X509_CRL *crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuerCert.get()));
    ASN1_TIME *last = X509_gmtime_adj(nullptr, -60);
    ASN1_TIME *next = X509_gmtime_adj(nullptr, 86400);
    X509_CRL_set1_lastUpdate(crl, last);
    X509_CRL_set1_nextUpdate(crl, next);
    for (long serial : revokedSerials) {
        X509_REVOKED *entry = X509_REVOKED_new();
        ASN1_INTEGER *number = ASN1_INTEGER_new();
        ASN1_INTEGER_set(number, serial);
        X509_REVOKED_set_serialNumber(entry, number);
        X509_REVOKED_set_revocationDate(entry, last);
        ASN1_INTEGER_free(number);
        X509_CRL_add0_revoked(crl, entry);
    }
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, issuerKey.get(), EVP_sha256());
    unsigned char *der = nullptr;
    const int len = i2d_X509_CRL(crl, &der);
    QByteArray bytes(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    X509_CRL_free(crl);
    return bytes;
}

TestCertificate TestCertificate::generate(const QString &commonName, const QString &subjectAltName,
                                          const QString &keyUsage)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    X509_set_version(cert.get(), 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Zivra Test"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, keyUsage.toUtf8().constData());
    addExtension(cert.get(), NID_subject_alt_name, subjectAltName.toUtf8().constData());
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    X509_sign(cert.get(), key.get(), EVP_sha256());

    std::unique_ptr<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<BIO, BioFree> certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), cert.get());

    TestCertificate result;
    result.key = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem);
    result.certificate = QSslCertificate(bioBytes(certBio.get()), QSsl::Pem);
    return result;
}

HttpsServer::HttpsServer(const TestCertificate &cert, int lifetimeMs)
    : m_cert(cert)
{
    m_handler = [](const HttpRequest &) { return HttpResponse { 200, QByteArray("{}"), {} }; };
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, [this]() {
        if (m_server)
            m_server->close();
    });
    m_lifetime.start(lifetimeMs);
}

HttpsServer::~HttpsServer()
{
    if (m_server)
        m_server->close();
}

bool HttpsServer::listen()
{
    m_server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(QList<QSslCertificate> { m_cert.certificate } + m_cert.chain);
    config.setPrivateKey(m_cert.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(config);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::onConnection);
    connect(m_server, &QSslServer::handshakeInterruptedOnError, this, [this](QSslSocket *, const QSslError &) {
        QMutexLocker locker(&m_mutex);
        ++m_handshakeFailures;
    });
    connect(m_server, &QSslServer::errorOccurred, this, [this](QSslSocket *, QAbstractSocket::SocketError) {
        QMutexLocker locker(&m_mutex);
        ++m_handshakeFailures;
    });
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpsServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString HttpsServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

void HttpsServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QList<HttpRequest> HttpsServer::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

int HttpsServer::requestCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_requests.size());
}

int HttpsServer::heldCount() const
{
    int count = 0;
    for (const QPointer<QSslSocket> &socket : m_held)
        count += (socket && socket->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    return count;
}

int HttpsServer::handshakeFailures() const
{
    QMutexLocker locker(&m_mutex);
    return m_handshakeFailures;
}

void HttpsServer::onConnection()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QSslSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket]() {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpsServer::onReadyRead(QSslSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();

    const HttpResponse response = m_handler(request);
    {
        QMutexLocker locker(&m_mutex);
        m_requests.append(request);
    }

    if (response.hold)
        m_held.append(QPointer<QSslSocket>(socket));
    else
        respond(socket, response);
    emit requestReceived();
}

void HttpsServer::releaseHeld(int count, const HttpResponse &response)
{
    while (count > 0 && !m_held.isEmpty()) {
        QPointer<QSslSocket> socket = m_held.takeFirst();
        // A client that gave up has closed its side: nothing to answer.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        respond(socket, response);
        --count;
    }
}

void HttpsServer::respond(QSslSocket *socket, const HttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    for (const auto &header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(response.body.size())
        + "\r\nConnection: close\r\n\r\n" + response.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace ZivraTest
