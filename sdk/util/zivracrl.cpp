#include "util/zivracrl.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <memory>

#include "keys/zivraappcontext.h"
#include "util/zivraopenssl_p.h"

using namespace ZivraSsl;

QMutex ZivraCRL::cacheMutex;

namespace {

constexpr int kCacheStreamVersion = 19;

QString serialKey(const ASN1_INTEGER *serial)
{
    if (!serial)
        return QString();
    const int length = ASN1_STRING_length(serial);
    if (length <= 0)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(serial)), length);
}

QString cachePath(const QString &url)
{
    return ZivraAppContext::getCrlsDir()->absolutePath() + QLatin1Char('/') + ZivraCRL::hashURL(url);
}

X509Ptr toX509(const QSslCertificate &cert)
{
    return X509Ptr(x509FromQByteArray(cert.toPem()));
}

QString asn1Text(const ASN1_STRING *s)
{
    if (!s)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

// "yyyyMMddhhmmss" in UTC; two-digit years are in this century.
QDateTime nextUpdateOf(X509_CRL *crl)
{
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl);
    if (!next)
        return QDateTime();
    QString text = asn1Text(next);
    if (text.size() >= 2)
        text.chop(1);
    if (text.size() == 12)
        text.prepend(QLatin1String("20"));
    // Date and time separately: read as a whole the text would be taken as
    // local time, where a daylight-saving gap could make it unreadable.
    const QDate date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8), QStringLiteral("hhmmss"));
    if (text.size() != 14 || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

// The revocation itself is judged by checkRevocationStatus; the trust test
// only asks whether the CRL is valid for the chain.
int crlTrustCallback(int ok, X509_STORE_CTX *ctx)
{
    if (!ok && X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CERT_REVOKED)
        return 1;
    return ok;
}

} // namespace

// ---- Free functions ----

X509 *x509FromQByteArray(const QByteArray &pem)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return nullptr;
    BIO_puts(bio.get(), pem.constData());
    return PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
}

X509_CRL *CRLFromQByteArray(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    BioPtr bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    if (!bio)
        return nullptr;
    X509_CRL *crl = d2i_X509_CRL_bio(bio.get(), nullptr);
    if (!crl) {
        BIO_reset(bio.get());
        crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
    }
    return crl;
}

QList<QUrl> getCRLUrlsFromCert(X509 *cert)
{
    QList<QUrl> urls;
    if (!cert)
        return urls;
    DistPointsPtr points(
        static_cast<CRL_DIST_POINTS *>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
    if (!points)
        return urls;

    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT *point = sk_DIST_POINT_value(points.get(), i);
        if (!point || !point->distpoint)
            continue;
        const DIST_POINT_NAME *name = point->distpoint;
        if (name->type == 0) {
            const GENERAL_NAMES *names = name->name.fullname;
            for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
                const GENERAL_NAME *general = sk_GENERAL_NAME_value(names, j);
                switch (general->type) {
                case GEN_URI:
                case GEN_DNS:
                case GEN_EMAIL:
                case GEN_IPADD:
                    urls.append(QUrl(asn1Text(general->d.ia5)));
                    break;
                default:
                    break;
                }
            }
        } else if (name->type == 1) {
            const STACK_OF(X509_NAME_ENTRY) *entries = name->name.relativename;
            for (int j = 0; j < sk_X509_NAME_ENTRY_num(entries); ++j) {
                X509_NAME_ENTRY *entry = sk_X509_NAME_ENTRY_value(entries, j);
                urls.append(QUrl(asn1Text(X509_NAME_ENTRY_get_data(entry))));
            }
        }
    }
    return urls;
}

ZivraCRL::RevocationStatus checkRevocationStatus(const QSet<QString> &serials, X509 *issuer, X509_CRL *crl,
                                                 const QByteArray &crlBytes, const QString &url)
{
    if (serials.isEmpty() || !crl || !issuer || crlBytes.isEmpty())
        return ZivraCRL::CertUnknownRevoked;

    X509_check_purpose(issuer, -1, -1);
    EVP_PKEY *key = X509_get0_pubkey(issuer);

    const QDateTime nextUpdate = nextUpdateOf(crl);
    if (!nextUpdate.isValid() || QDateTime::currentDateTimeUtc() > nextUpdate)
        return ZivraCRL::CertUnknownRevoked;

    const int verified = key ? X509_CRL_verify(crl, key) : 0;
    if (verified != 1) {
        qInfo() << "CRL check unable to match signature, revoking" << verified;
        return ZivraCRL::CertRevoked;
    }

    // Only a CRL whose signature holds may be cached: a cached CRL is taken
    // without a download until its next update.
    ZivraCRL::cacheCRL(crlBytes, nextUpdate, url);

    const STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
        const QString key = serialKey(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)));
        if (!key.isEmpty() && serials.contains(key))
            return ZivraCRL::CertRevoked;
    }
    return ZivraCRL::CertNotRevoked;
}

ZivraCRL::TrustStatus verifyCRLTrustFromCerts(X509_CRL *crl, const QList<QSslCertificate> &certs)
{
    if (!crl || certs.size() < 2)
        return ZivraCRL::TrustUnknown;
    StorePtr store(X509_STORE_new());
    if (!store)
        return ZivraCRL::TrustUnknown;

    for (const QSslCertificate &cert : certs) {
        X509Ptr x509 = toX509(cert);
        if (x509)
            X509_STORE_add_cert(store.get(), x509.get());
    }
    X509Ptr subject = toX509(certs.first());
    if (!subject)
        return ZivraCRL::TrustUnknown;

    // The CRL and the flags must be in the store before the context copies
    // its parameters, or the verification would ignore the CRL.
    X509_STORE_add_crl(store.get(), crl);
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);

    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), subject.get(), nullptr) != 1)
        return ZivraCRL::TrustUnknown;
    X509_STORE_CTX_set_verify_cb(ctx.get(), crlTrustCallback);

    const int result = X509_verify_cert(ctx.get());
    if (result == 1)
        return ZivraCRL::Trusted;
    qInfo() << "CRL Trust Failure: " << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    return result == 0 ? ZivraCRL::NotTrusted : ZivraCRL::TrustUnknown;
}

QStringList printCert(const QSslCertificate &cert, ZivraCRL::RevocationStatus status)
{
    if (status == ZivraCRL::CRLSignBitMissing)
        qInfo() << "Certificate missing CRL signing key usage";
    else if (status == ZivraCRL::CertRevoked)
        qInfo() << "Certificate Revoked!";
    else
        return QStringList();

    const QLatin1Char blank(' ');
    auto subject = [&](QSslCertificate::SubjectInfo info) { return cert.subjectInfo(info).join(blank); };
    auto issuer = [&](QSslCertificate::SubjectInfo info) { return cert.issuerInfo(info).join(blank); };

    return QStringList {
        QStringLiteral("Organization: %1").arg(subject(QSslCertificate::Organization)),
        QStringLiteral("Subunit: %1").arg(subject(QSslCertificate::OrganizationalUnitName)),
        QStringLiteral("Country: %1").arg(subject(QSslCertificate::CountryName)),
        QStringLiteral("Locality: %1").arg(subject(QSslCertificate::LocalityName)),
        QStringLiteral("State/Province: %1").arg(subject(QSslCertificate::StateOrProvinceName)),
        QStringLiteral("Common Name: %1").arg(subject(QSslCertificate::CommonName)),
        QStringLiteral("Serial: %1").arg(QString::fromLatin1(cert.serialNumber().toHex())),
        QStringLiteral("Issuer Organization: %1").arg(issuer(QSslCertificate::Organization)),
        QStringLiteral("Issuer Unit Name: %1").arg(issuer(QSslCertificate::OrganizationalUnitName)),
        QStringLiteral("Issuer Country: %1").arg(issuer(QSslCertificate::CountryName)),
        QStringLiteral("Issuer Locality: %1").arg(issuer(QSslCertificate::LocalityName)),
        QStringLiteral("Issuer State/Province: %1").arg(issuer(QSslCertificate::StateOrProvinceName)),
        QStringLiteral("Issuer Common Name: %1").arg(issuer(QSslCertificate::CommonName)),
    };
}

// ---- ZivraCRL ----

ZivraCRL::ZivraCRL(QObject *parent)
    : QObject(parent)
{ }

ZivraCRL::~ZivraCRL() = default;

QSet<QString> ZivraCRL::getCertSerials(const QList<QSslCertificate> &chain)
{
    QSet<QString> serials;
    for (const QSslCertificate &cert : chain) {
        X509Ptr x509 = toX509(cert);
        if (!x509)
            continue;
        const QString key = serialKey(X509_get0_serialNumber(x509.get()));
        if (!key.isEmpty())
            serials.insert(key);
    }
    return serials;
}

QString ZivraCRL::hashURL(const QString &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toLatin1(), QCryptographicHash::Sha3_256).toHex());
}

void ZivraCRL::cacheCRL(const QByteArray &crl, const QDateTime &nextUpdate, const QString &url)
{
    QMutexLocker locker(&cacheMutex);
    QFile file(cachePath(url));
    if (file.exists())
        return;
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream stream(&file);
    stream.setVersion(kCacheStreamVersion);
    stream << url << nextUpdate.toUTC() << crl;
}

bool ZivraCRL::testCert(const QList<QSslCertificate> &chain, const QString &url)
{
    m_tag = url;
    if (!m_chain.isEmpty())
        return false;
    if (chain.size() < 2) {
        qDebug() << "CRL check requires at least 2 certificates";
        return false;
    }

    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    m_description.clear();
    m_chain = chain;

    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr cert = toX509(chain.at(i));
        if (!cert)
            continue;
        X509_check_purpose(cert.get(), -1, -1);
        const uint32_t flags = X509_get_extension_flags(cert.get());
        const uint32_t usage = X509_get_key_usage(cert.get());
        if ((flags & EXFLAG_KUSAGE) && !(usage & KU_CRL_SIGN)) {
            qDebug().noquote().nospace() << "************************* " << chain.at(i).toPem();
            qInfo() << "CRL Sign bit is NOT set" << chain.at(i).subjectDisplayName();
            qDebug() << "URL:: " << m_tag;
            qDebug() << "flags:: " << flags;
            qDebug() << "EXFLAG_KUSAGE:: " << EXFLAG_KUSAGE;
            qDebug() << "(flags & EXFLAG_KUSAGE):: " << (flags & EXFLAG_KUSAGE);
            qDebug() << "kusage:: " << usage;
            qDebug() << "KU_CRL_SIGN:: " << KU_CRL_SIGN;
            qDebug() << "(kusage & KU_CRL_SIGN):: " << (usage & KU_CRL_SIGN);
            qDebug() << "*************************";
            emit revocation(CRLSignBitMissing, m_description);
            m_description.clear();
            m_chain.clear();
            return true;
        }
    }

    testCRL();
    return true;
}

void ZivraCRL::testCRL()
{
    if (m_chain.size() < 2 || m_status == CertRevoked || m_status == CRLSignBitMissing) {
        m_chain.clear();
        emit revocation(m_status, m_description);
        return;
    }

    m_serials = getCertSerials(m_chain);

    std::shared_ptr<X509> subject(x509FromQByteArray(m_chain.at(0).toPem()), Free<X509_free>());
    std::shared_ptr<X509> issuer(x509FromQByteArray(m_chain.at(1).toPem()), Free<X509_free>());
    const QList<QUrl> urls = subject ? getCRLUrlsFromCert(subject.get()) : QList<QUrl>();
    if (!subject || !issuer || urls.isEmpty()) {
        emit revocation(CertUnknownRevoked, QStringList());
        return;
    }

    const QString urlText = urls.first().toString();
    const QString path = cachePath(urlText);
    bool cached = false;
    {
        QMutexLocker locker(&cacheMutex);
        cached = QFile::exists(path);
    }

    if (cached) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QDataStream stream(&file);
        stream.setVersion(kCacheStreamVersion);
        QString storedUrl;
        QDateTime nextUpdate;
        QByteArray crlBytes;
        stream >> storedUrl >> nextUpdate >> crlBytes;

        if (!nextUpdate.isValid() || QDateTime::currentDateTimeUtc() > nextUpdate) {
            file.close();
            QMutexLocker locker(&cacheMutex);
            file.remove();
        } else {
            file.close();
            if (crlBytes.isEmpty())
                return;
            X509CrlPtr crl(CRLFromQByteArray(crlBytes));
            if (crl) {
                const RevocationStatus result =
                    checkRevocationStatus(m_serials, issuer.get(), crl.get(), crlBytes, urlText);
                if (result == CertRevoked)
                    m_description = printCert(m_chain.at(0), CertRevoked);
                const TrustStatus trust = verifyCRLTrustFromCerts(crl.get(), m_chain);
                crl.reset();
                subject.reset();
                issuer.reset();
                if (trust == Trusted) {
                    if (result == CertRevoked)
                        qInfo() << m_tag << "CRL trusted and certificate revoked.";
                    m_status = result;
                }
            }
            if (!m_chain.isEmpty())
                m_chain.removeFirst();
            testCRL();
            return;
        }
    }

    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_nam->get(QNetworkRequest(urls.first()));

    connect(reply, &QNetworkReply::finished, this, [this, reply, urls, subject, issuer]() mutable {
        const QByteArray body = reply->readAll();
        if (reply->error() == QNetworkReply::NoError && !body.isEmpty()) {
            X509CrlPtr crl(CRLFromQByteArray(body));
            if (crl) {
                const RevocationStatus result =
                    checkRevocationStatus(m_serials, issuer.get(), crl.get(), body, urls.first().toString());
                if (result == CertRevoked && !m_chain.isEmpty())
                    m_description = printCert(m_chain.at(0), CertRevoked);
                const TrustStatus trust = verifyCRLTrustFromCerts(crl.get(), m_chain);
                crl.reset();
                issuer.reset();
                subject.reset();
                if (trust == Trusted)
                    m_status = result;
            }
        }
        if (!m_chain.isEmpty())
            m_chain.removeFirst();
        testCRL();
    });
    connect(reply, &QNetworkReply::errorOccurred, this, [this](QNetworkReply::NetworkError code) {
        qDebug() << "QNetwork error code" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
        emit revocation(CertUnknownRevoked, m_description);
    });
}
