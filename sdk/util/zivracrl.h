#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <openssl/x509.h>

class QNetworkAccessManager;

// Checks a server's certificate chain against the revocation lists that its
// certificates name, pair by pair (a certificate and its issuer), and
// reports one overall result through `revocation`.
class ZivraCRL : public QObject
{
    Q_OBJECT

public:
    enum RevocationStatus {
        CertNotRevoked = 0,
        CertRevoked = 1,
        CertUnknownRevoked = 2,
        CertCrlUntrusted = 3,
        CRLSignBitMissing = 4,
    };
    Q_ENUM(RevocationStatus)

    enum TrustStatus {
        Trusted = 0,
        NotTrusted = 1,
        TrustUnknown = 2,
    };
    Q_ENUM(TrustStatus)

    explicit ZivraCRL(QObject *parent);
    ~ZivraCRL() override;

    // Starts a check; false when none was started (then no signal follows).
    bool testCert(const QList<QSslCertificate> &chain, const QString &url);

    static QSet<QString> getCertSerials(const QList<QSslCertificate> &chain);
    // Cache file name of a CRL URL.
    static QString hashURL(const QString &url);
    // Writes the cache file of `url` unless one exists.
    static void cacheCRL(const QByteArray &crl, const QDateTime &nextUpdate, const QString &url);

    static QMutex cacheMutex;

signals:
    void revocation(ZivraCRL::RevocationStatus status, QStringList description);

private slots:
    void testCRL();

private:
    QNetworkAccessManager *m_nam = nullptr;
    QList<QSslCertificate> m_chain;
    QSet<QString> m_serials;
    RevocationStatus m_status = CertUnknownRevoked;
    QStringList m_description;
    QString m_tag;
};

// Free functions of the revocation module. Every X509 / X509_CRL returned
// here is owned by the caller.
X509 *x509FromQByteArray(const QByteArray &pem);
QList<QUrl> getCRLUrlsFromCert(X509 *cert);
X509_CRL *CRLFromQByteArray(const QByteArray &bytes);
ZivraCRL::RevocationStatus checkRevocationStatus(const QSet<QString> &serials, X509 *issuer, X509_CRL *crl,
                                                 const QByteArray &crlBytes, const QString &url);
QStringList printCert(const QSslCertificate &cert, ZivraCRL::RevocationStatus status);
ZivraCRL::TrustStatus verifyCRLTrustFromCerts(X509_CRL *crl, const QList<QSslCertificate> &certs);
