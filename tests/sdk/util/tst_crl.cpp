#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>

#include "keys/zivraappcontext.h"
#include "support/logcapture.h"
#include "util/zivracrl.h"
#include "util/zivraopenssl_p.h"

namespace {

using namespace ZivraSsl;
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;

// ---- a small PKI made at test time ----

KeyPtr newKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

struct CertParams
{
    QByteArray cn;
    long serial = 1;
    bool ca = false;
    QByteArray keyUsage; // e.g. "critical,keyCertSign,cRLSign"; empty: none
    QByteArray crlUrl; // empty: no distribution point
};

X509Ptr makeCert(const CertParams &params, EVP_PKEY *subjectKey, X509 *issuer, EVP_PKEY *issuerKey)
{
    X509Ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), params.serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Zivra Test Org"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("DE"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(params.cn.constData()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), subjectKey);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    auto addExt = [&](int nid, const QByteArray &value) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
        ASSERT_NE(ext, nullptr) << value.constData();
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    };
    addExt(NID_basic_constraints, params.ca ? QByteArray("critical,CA:TRUE") : QByteArray("CA:FALSE"));
    if (!params.keyUsage.isEmpty())
        addExt(NID_key_usage, params.keyUsage);
    if (!params.crlUrl.isEmpty())
        addExt(NID_crl_distribution_points, "URI:" + params.crlUrl);
    X509_sign(cert.get(), issuerKey, EVP_sha256());
    return cert;
}

QSslCertificate toQt(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QSslCertificate(QByteArray(data, int(len)), QSsl::Pem);
}

// DER CRL of `issuer` listing `revoked`, signed with `signKey`.
QByteArray makeCrl(X509 *issuer, EVP_PKEY *signKey, const QList<long> &revoked, long nextUpdateSecs = 86400,
                   const char *nextUpdateText = nullptr)
{
    X509CrlPtr crl(X509_CRL_new());
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer));
    std::unique_ptr<ASN1_TIME, Free<ASN1_TIME_free>> last(X509_gmtime_adj(nullptr, -3600));
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    std::unique_ptr<ASN1_TIME, Free<ASN1_TIME_free>> next(nextUpdateText ? ASN1_TIME_new()
                                                                         : X509_gmtime_adj(nullptr, nextUpdateSecs));
    if (nextUpdateText)
        ASN1_TIME_set_string(next.get(), nextUpdateText);
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    for (long serial : revoked) {
        X509_REVOKED *entry = X509_REVOKED_new();
        std::unique_ptr<ASN1_INTEGER, Free<ASN1_INTEGER_free>> s(ASN1_INTEGER_new());
        ASN1_INTEGER_set(s.get(), serial);
        X509_REVOKED_set_serialNumber(entry, s.get());
        X509_REVOKED_set_revocationDate(entry, last.get());
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    X509_CRL_sort(crl.get());
    X509_CRL_sign(crl.get(), signKey, EVP_sha256());
    unsigned char *der = nullptr;
    const int len = i2d_X509_CRL(crl.get(), &der);
    QByteArray out(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    return out;
}

QByteArray toPemCrl(const QByteArray &der)
{
    X509CrlPtr crl(CRLFromQByteArray(der));
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509_CRL(bio.get(), crl.get());
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(len));
}

// ---- a loopback HTTP server that serves CRLs by path ----

class CrlServer : public QObject
{
public:
    CrlServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray url(const QByteArray &path) const { return "http://127.0.0.1:" + QByteArray::number(port()) + path; }
    void set(const QByteArray &path, const QByteArray &body) { m_bodies[path] = body; }
    int hits(const QByteArray &path) const { return m_hits.value(path); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        const QByteArray path = requestLine.size() > 1 ? requestLine.at(1) : QByteArray();
        m_hits[path] += 1;
        QByteArray response;
        if (m_bodies.contains(path)) {
            const QByteArray body = m_bodies.value(path);
            response = "HTTP/1.1 200 OK\r\nContent-Type: application/pkix-crl\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QByteArray, QByteArray> m_bodies;
    QMap<QByteArray, int> m_hits;
    QMap<QTcpSocket *, QByteArray> m_pending;
};

// ---- fixture ----

struct Report
{
    ZivraCRL::RevocationStatus status;
    QStringList description;
};

class RevocationCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("no_proxy");
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraAppContext::initialize(m_dir.path());
        ASSERT_TRUE(ZivraAppContext::getCrlsDir()->exists());
        ASSERT_TRUE(m_server.listen());

        m_caKey = newKey();
        m_ca = makeCert({ "Zivra Test CA", 100, true, "critical,keyCertSign,cRLSign", {} }, m_caKey.get(), nullptr,
                        m_caKey.get());
        m_leafKey = newKey();
    }

    X509Ptr leaf(long serial, const QByteArray &crlPath = "/ca.crl")
    {
        return makeCert({ "server.test", serial, false, "critical,digitalSignature",
                          crlPath.isEmpty() ? QByteArray() : m_server.url(crlPath) },
                        m_leafKey.get(), m_ca.get(), m_caKey.get());
    }

    QString cacheFile(const QByteArray &path) const
    {
        return ZivraAppContext::getCrlsDir()->absoluteFilePath(
            ZivraCRL::hashURL(QString::fromLatin1(m_server.url(path))));
    }

    // Runs one check and collects its reports until the checker has finished
    // its walk (or a generous deadline passes, to avoid hanging).
    QList<Report> run(const QList<QSslCertificate> &chain, bool *started = nullptr, int expectedReports = 1)
    {
        QList<Report> reports;
        auto checker = std::make_unique<ZivraCRL>(nullptr);
        QObject::connect(checker.get(), &ZivraCRL::revocation,
                         [&reports](ZivraCRL::RevocationStatus status, const QStringList &description) {
                             reports.append({ status, description });
                         });
        const bool ok = checker->testCert(chain, QStringLiteral("https://server.test/api"));
        if (started)
            *started = ok;
        QDeadlineTimer deadline(20000);
        while (ok && reports.size() < expectedReports && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Let a report that follows the expected ones arrive too.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return reports;
    }

    QTemporaryDir m_dir;
    CrlServer m_server;
    KeyPtr m_caKey;
    X509Ptr m_ca;
    KeyPtr m_leafKey;
};

TEST_F(RevocationCheck, ValidCertificatePassesAndItsVerifiedCrlIsCached)
{
    m_server.set("/ca.crl", makeCrl(m_ca.get(), m_caKey.get(), { 66 }));
    X509Ptr good = leaf(5);
    const QList<Report> reports = run({ toQt(good.get()), toQt(m_ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertNotRevoked);
    EXPECT_TRUE(reports.first().description.isEmpty());
    EXPECT_EQ(m_server.hits("/ca.crl"), 1);
    EXPECT_TRUE(QFile::exists(cacheFile("/ca.crl")));
}

TEST_F(RevocationCheck, RevokedCertificateIsRefusedWithItsDescription)
{
    m_server.set("/ca.crl", makeCrl(m_ca.get(), m_caKey.get(), { 5, 66 }));
    X509Ptr revoked = leaf(66);
    ZivraTest::LogCapture log;
    const QList<Report> reports = run({ toQt(revoked.get()), toQt(m_ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertRevoked);
    const QStringList lines = reports.first().description;
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines.at(0), QStringLiteral("Organization: Zivra Test Org"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Subunit: "));
    EXPECT_EQ(lines.at(2), QStringLiteral("Country: DE"));
    EXPECT_EQ(lines.at(5), QStringLiteral("Common Name: server.test"));
    EXPECT_EQ(lines.at(6),
              QStringLiteral("Serial: ") + QString::fromLatin1(toQt(revoked.get()).serialNumber().toHex()));
    EXPECT_EQ(lines.at(12), QStringLiteral("Issuer Common Name: Zivra Test CA"));
    EXPECT_TRUE(log.contains(QStringLiteral("Certificate Revoked!")));
}

TEST_F(RevocationCheck, UnreachableCrlReportsUnknown)
{
    X509Ptr cert = leaf(5);
    m_server.close(); // the distribution point now refuses connections
    ZivraTest::LogCapture log;
    const QList<Report> reports = run({ toQt(cert.get()), toQt(m_ca.get()) });
    ASSERT_GE(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertUnknownRevoked);
    for (const Report &r : reports)
        EXPECT_NE(r.status, ZivraCRL::CertRevoked);
    EXPECT_FALSE(log.matching(QStringLiteral("QNetwork error code")).isEmpty());
    EXPECT_FALSE(QFile::exists(cacheFile("/ca.crl")));
}

TEST_F(RevocationCheck, MissingCrlIsUnknown)
{
    X509Ptr cert = leaf(5, "/absent.crl");
    const QList<Report> reports = run({ toQt(cert.get()), toQt(m_ca.get()) });
    ASSERT_GE(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertUnknownRevoked);
    EXPECT_EQ(m_server.hits("/absent.crl"), 1);
}

TEST_F(RevocationCheck, CrlWithABadSignatureIsNeitherTrustedNorCached)
{
    // Same issuer name, wrong key: the CRL lists the certificate but proves nothing.
    KeyPtr forger = newKey();
    m_server.set("/ca.crl", makeCrl(m_ca.get(), forger.get(), { 5 }));
    X509Ptr cert = leaf(5);
    ZivraTest::LogCapture log;
    const QList<Report> reports = run({ toQt(cert.get()), toQt(m_ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertUnknownRevoked);
    EXPECT_FALSE(QFile::exists(cacheFile("/ca.crl")));
    EXPECT_TRUE(log.contains(QStringLiteral("CRL check unable to match signature, revoking")));
    EXPECT_TRUE(log.contains(QStringLiteral("CRL Trust Failure: ")));

    // A later check downloads again instead of trusting a cached forgery.
    run({ toQt(cert.get()), toQt(m_ca.get()) });
    EXPECT_EQ(m_server.hits("/ca.crl"), 2);
}

TEST_F(RevocationCheck, FreshCacheIsUsedWithoutARequest)
{
    m_server.set("/ca.crl", makeCrl(m_ca.get(), m_caKey.get(), { 66 }));
    X509Ptr revoked = leaf(66);
    const QList<QSslCertificate> chain { toQt(revoked.get()), toQt(m_ca.get()) };
    ASSERT_EQ(run(chain).first().status, ZivraCRL::CertRevoked);
    ASSERT_EQ(m_server.hits("/ca.crl"), 1);

    ZivraTest::LogCapture log;
    const QList<Report> again = run(chain);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().status, ZivraCRL::CertRevoked);
    EXPECT_EQ(m_server.hits("/ca.crl"), 1);
    EXPECT_FALSE(log.matching(QStringLiteral("CRL trusted and certificate revoked.")).isEmpty());
}

TEST_F(RevocationCheck, StaleCacheIsDeletedAndTheCrlDownloadedAgain)
{
    const QByteArray crl = makeCrl(m_ca.get(), m_caKey.get(), {});
    m_server.set("/ca.crl", crl);
    ZivraCRL::cacheCRL(crl, QDateTime::currentDateTimeUtc().addSecs(-60), QString::fromLatin1(m_server.url("/ca.crl")));
    ASSERT_TRUE(QFile::exists(cacheFile("/ca.crl")));

    X509Ptr cert = leaf(5);
    const QList<Report> reports = run({ toQt(cert.get()), toQt(m_ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertNotRevoked);
    EXPECT_EQ(m_server.hits("/ca.crl"), 1);

    // The new cache file carries the CRL's own next update.
    QFile file(cacheFile("/ca.crl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDataStream in(&file);
    in.setVersion(19);
    QString url;
    QDateTime next;
    QByteArray bytes;
    in >> url >> next >> bytes;
    EXPECT_EQ(url, QString::fromLatin1(m_server.url("/ca.crl")));
    EXPECT_GT(next, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(bytes, crl);
}

TEST_F(RevocationCheck, ChainOfOneOrABusyCheckerStartsNothing)
{
    X509Ptr cert = leaf(5);
    bool started = true;
    EXPECT_TRUE(run({ toQt(cert.get()) }, &started).isEmpty());
    EXPECT_FALSE(started);

    // Busy: the first check waits for its download while the second is asked.
    m_server.set("/ca.crl", makeCrl(m_ca.get(), m_caKey.get(), {}));
    ZivraCRL checker(nullptr);
    const QList<QSslCertificate> chain { toQt(cert.get()), toQt(m_ca.get()) };
    EXPECT_TRUE(checker.testCert(chain, QStringLiteral("u")));
    EXPECT_FALSE(checker.testCert(chain, QStringLiteral("u")));
}

TEST_F(RevocationCheck, IssuerWithoutCrlSigningUsageStopsBeforeAnyDownload)
{
    KeyPtr caKey = newKey();
    X509Ptr ca = makeCert({ "No CRL Sign CA", 7, true, "critical,keyCertSign", {} }, caKey.get(), nullptr, caKey.get());
    X509Ptr cert =
        makeCert({ "server.test", 5, false, {}, m_server.url("/ca.crl") }, m_leafKey.get(), ca.get(), caKey.get());
    ZivraTest::LogCapture log;
    const QList<Report> reports = run({ toQt(cert.get()), toQt(ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CRLSignBitMissing);
    EXPECT_TRUE(reports.first().description.isEmpty());
    EXPECT_EQ(m_server.hits("/ca.crl"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("CRL Sign bit is NOT set")));
}

TEST_F(RevocationCheck, IssuerWithoutKeyUsageExtensionPasses)
{
    KeyPtr caKey = newKey();
    X509Ptr ca = makeCert({ "Plain CA", 8, true, {}, {} }, caKey.get(), nullptr, caKey.get());
    X509Ptr cert =
        makeCert({ "server.test", 5, false, {}, m_server.url("/plain.crl") }, m_leafKey.get(), ca.get(), caKey.get());
    m_server.set("/plain.crl", makeCrl(ca.get(), caKey.get(), {}));
    const QList<Report> reports = run({ toQt(cert.get()), toQt(ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertNotRevoked);
}

TEST_F(RevocationCheck, SubjectWithoutDistributionPointIsUnknown)
{
    X509Ptr cert = leaf(5, QByteArray());
    const QList<Report> reports = run({ toQt(cert.get()), toQt(m_ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertUnknownRevoked);
    EXPECT_TRUE(reports.first().description.isEmpty());
}

TEST_F(RevocationCheck, ThreeCertificateChainExaminesBothPairs)
{
    KeyPtr midKey = newKey();
    X509Ptr mid =
        makeCert({ "Zivra Intermediate", 200, true, "critical,keyCertSign,cRLSign", m_server.url("/root.crl") },
                 midKey.get(), m_ca.get(), m_caKey.get());
    X509Ptr cert = makeCert({ "server.test", 5, false, "critical,digitalSignature", m_server.url("/mid.crl") },
                            m_leafKey.get(), mid.get(), midKey.get());
    m_server.set("/mid.crl", makeCrl(mid.get(), midKey.get(), { 77 }));
    m_server.set("/root.crl", makeCrl(m_ca.get(), m_caKey.get(), { 78 }));

    const QList<Report> reports = run({ toQt(cert.get()), toQt(mid.get()), toQt(m_ca.get()) });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().status, ZivraCRL::CertNotRevoked);
    EXPECT_EQ(m_server.hits("/mid.crl"), 1);
    EXPECT_EQ(m_server.hits("/root.crl"), 1);

    // A revoked intermediate is found through the second pair.
    m_server.set("/root2.crl", makeCrl(m_ca.get(), m_caKey.get(), { 201 }));
    X509Ptr mid2 =
        makeCert({ "Zivra Intermediate 2", 201, true, "critical,keyCertSign,cRLSign", m_server.url("/root2.crl") },
                 midKey.get(), m_ca.get(), m_caKey.get());
    X509Ptr cert2 = makeCert({ "server.test", 6, false, "critical,digitalSignature", m_server.url("/mid2.crl") },
                             m_leafKey.get(), mid2.get(), midKey.get());
    m_server.set("/mid2.crl", makeCrl(mid2.get(), midKey.get(), {}));
    const QList<Report> second = run({ toQt(cert2.get()), toQt(mid2.get()), toQt(m_ca.get()) });
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.first().status, ZivraCRL::CertRevoked);
}

// ---- module functions ----

TEST_F(RevocationCheck, CrlReaderTakesDerAndPem)
{
    const QByteArray der = makeCrl(m_ca.get(), m_caKey.get(), { 5 });
    X509CrlPtr fromDer(CRLFromQByteArray(der));
    X509CrlPtr fromPem(CRLFromQByteArray(toPemCrl(der)));
    EXPECT_TRUE(fromDer);
    EXPECT_TRUE(fromPem);
    EXPECT_FALSE(X509CrlPtr(CRLFromQByteArray("not a crl")));
    EXPECT_FALSE(X509CrlPtr(CRLFromQByteArray(QByteArray())));
}

TEST_F(RevocationCheck, ExpiredCrlIsUnknownAndNotCached)
{
    const QByteArray der = makeCrl(m_ca.get(), m_caKey.get(), { 5 }, -60);
    X509CrlPtr crl(CRLFromQByteArray(der));
    X509Ptr cert = leaf(5);
    const QString url = QString::fromLatin1(m_server.url("/expired.crl"));
    EXPECT_EQ(checkRevocationStatus(ZivraCRL::getCertSerials({ toQt(cert.get()) }), m_ca.get(), crl.get(), der, url),
              ZivraCRL::CertUnknownRevoked);
    EXPECT_FALSE(QFile::exists(cacheFile("/expired.crl")));
}

TEST_F(RevocationCheck, NextUpdateReadsTwoAndFourDigitYears)
{
    const struct
    {
        const char *text;
        QDateTime expected;
    } cases[] = {
        { "491231235959Z", QDateTime(QDate(2049, 12, 31), QTime(23, 59, 59), Qt::UTC) },
        { "20990102030405Z", QDateTime(QDate(2099, 1, 2), QTime(3, 4, 5), Qt::UTC) },
    };
    X509Ptr cert = leaf(5);
    const QSet<QString> serials = ZivraCRL::getCertSerials({ toQt(cert.get()) });
    int n = 0;
    for (const auto &c : cases) {
        const QByteArray der = makeCrl(m_ca.get(), m_caKey.get(), {}, 0, c.text);
        X509CrlPtr crl(CRLFromQByteArray(der));
        const QByteArray path = "/year" + QByteArray::number(n++) + ".crl";
        EXPECT_EQ(checkRevocationStatus(serials, m_ca.get(), crl.get(), der, QString::fromLatin1(m_server.url(path))),
                  ZivraCRL::CertNotRevoked);
        QFile file(cacheFile(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.text;
        QDataStream in(&file);
        in.setVersion(19);
        QString url;
        QDateTime next;
        in >> url >> next;
        EXPECT_EQ(next, c.expected) << c.text;
    }
}

TEST_F(RevocationCheck, CrlOfAnotherAuthorityIsNotTrusted)
{
    KeyPtr otherKey = newKey();
    X509Ptr other =
        makeCert({ "Other CA", 9, true, "critical,keyCertSign,cRLSign", {} }, otherKey.get(), nullptr, otherKey.get());
    X509Ptr cert = leaf(5);
    const QList<QSslCertificate> chain { toQt(cert.get()), toQt(m_ca.get()) };

    X509CrlPtr own(CRLFromQByteArray(makeCrl(m_ca.get(), m_caKey.get(), {})));
    X509CrlPtr foreign(CRLFromQByteArray(makeCrl(other.get(), otherKey.get(), {})));
    EXPECT_EQ(verifyCRLTrustFromCerts(own.get(), chain), ZivraCRL::Trusted);
    EXPECT_EQ(verifyCRLTrustFromCerts(foreign.get(), chain), ZivraCRL::NotTrusted);
    EXPECT_EQ(verifyCRLTrustFromCerts(own.get(), { chain.first() }), ZivraCRL::TrustUnknown);
    EXPECT_EQ(verifyCRLTrustFromCerts(nullptr, chain), ZivraCRL::TrustUnknown);
}

TEST(RevocationHelpers, CacheNameIsSha3OfTheUrl)
{
    const QString url = QStringLiteral("http://crl.example.test/ca.crl");
    const QString name = ZivraCRL::hashURL(url);
    EXPECT_EQ(name.size(), 64);
    EXPECT_EQ(name,
              QString::fromLatin1(QCryptographicHash::hash(url.toLatin1(), QCryptographicHash::Sha3_256).toHex()));
    EXPECT_EQ(name, name.toLower());
}

TEST(RevocationHelpers, DistributionPointUrlsAndPrintedStatuses)
{
    KeyPtr key = newKey();
    X509Ptr cert = makeCert({ "dp.test", 3, false, {}, "http://127.0.0.1:1/a.crl" }, key.get(), nullptr, key.get());
    const QList<QUrl> urls = getCRLUrlsFromCert(cert.get());
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first(), QUrl(QStringLiteral("http://127.0.0.1:1/a.crl")));
    EXPECT_TRUE(getCRLUrlsFromCert(nullptr).isEmpty());

    ZivraTest::LogCapture log;
    EXPECT_TRUE(printCert(toQt(cert.get()), ZivraCRL::CertNotRevoked).isEmpty());
    EXPECT_EQ(printCert(toQt(cert.get()), ZivraCRL::CRLSignBitMissing).size(), 13);
    EXPECT_TRUE(log.contains(QStringLiteral("Certificate missing CRL signing key usage")));
}

} // namespace
