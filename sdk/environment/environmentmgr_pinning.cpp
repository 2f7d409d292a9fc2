// Certificate pinning: the one process-wide pinned set and its application
// to requests, replies and websockets.

#include "environment/environmentmgr.h"

#include "messaging/pipeline/zivramessageservice.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivrataskservice.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>

using ZivraCore::ZivraRuntime;

namespace {

const QString kPemBegin = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString kPemEnd = QStringLiteral("-----END CERTIFICATE-----");

bool pinningEnabled()
{
    const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
    if (settings)
        return settings->certPinningEnabled();
    // Without a settings store: the store's own default for the client type.
    return ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
}

// The key a certificate may match with; empty for an unreadable or
// blacklisted certificate, which therefore never matches.
QByteArray matchingKey(const QSslCertificate &cert)
{
    if (cert.isNull() || cert.isBlacklisted())
        return QByteArray();
    const QSslKey key = cert.publicKey();
    return key.isNull() ? QByteArray() : key.toDer();
}

} // namespace

QByteArray EnvironmentMgr::normaliseCertText(const QString &text)
{
    QString pem = text;
    if (!pem.contains(kPemBegin))
        pem = kPemBegin + QLatin1Char('\n') + pem + QLatin1Char('\n') + kPemEnd;
    else
        pem.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return pem.toUtf8();
}

void EnvironmentMgr::loadSSLCerts(const QStringList &certTexts, const QString &label)
{
    if (!pinningEnabled() || certTexts.isEmpty())
        return;
    qDebug().noquote()
        << QStringLiteral("LOAD NETWORK CONFIG %1: Pinning %2 SSL certificates.").arg(label).arg(certTexts.size());
    QList<QSslCertificate> certs;
    for (const QString &text : certTexts) {
        if (text.isEmpty())
            continue;
        const QSslCertificate cert(normaliseCertText(text), QSsl::Pem);
        // Kept all the same: a set of only bad entries must still refuse
        // every peer instead of switching pinning off.
        if (cert.isNull() || cert.isBlacklisted())
            qDebug("LOAD SSL CERTS: *** Invalid certificate used");
        certs.append(cert);
    }
    pin(certs);
}

void EnvironmentMgr::pin(const QList<QSslCertificate> &certs)
{
    {
        QMutexLocker locker(&m_mutex);
        m_pinned = certs;
    }
    // Rebuilt network access takes up the new set through pinRequest.
    if (ZivraTaskService *tasks = ZivraRuntime::taskSvc(); tasks && tasks->isLoggedIn())
        ZivraRuntime::taskSvcResetNetwork();
    if (ZivraMessageService *messages = ZivraRuntime::msgSvc(); messages && messages->isLoggedIn())
        ZivraRuntime::msgSvcResetNetwork();
}

QList<QSslCertificate> EnvironmentMgr::pinnedCertificates() const
{
    QMutexLocker locker(&m_mutex);
    return m_pinned;
}

bool EnvironmentMgr::hasPinned() const
{
    return !pinnedCertificates().isEmpty() && pinningEnabled();
}

bool EnvironmentMgr::isPinned(const QList<QSslCertificate> &chain, bool bypass) const
{
    const QList<QSslCertificate> pinned = pinnedCertificates();
    if (pinned.isEmpty() || bypass || !pinningEnabled())
        return true;
    if (chain.isEmpty())
        return false;
    for (const QSslCertificate &peer : chain) {
        const QByteArray peerKey = matchingKey(peer);
        if (peerKey.isEmpty())
            continue;
        for (const QSslCertificate &cert : pinned) {
            if (matchingKey(cert) == peerKey)
                return true;
        }
    }
    qInfo().noquote() << QStringLiteral("IS-PINNED CHECK: Peer Certs Chain Size = %1").arg(chain.size());
    for (int i = 0; i < chain.size(); ++i)
        qInfo().noquote() << QStringLiteral("\tPeer(%1) Public Key: ").arg(i)
                + QString::fromLatin1(chain.at(i).publicKey().toPem());
    qInfo().noquote() << QStringLiteral("IS-PINNED CHECK: Pinned Certs Chain Size = %1").arg(pinned.size());
    for (int i = 0; i < pinned.size(); ++i)
        qInfo().noquote() << QStringLiteral("\tPinned(%1) Public Key: ").arg(i)
                + QString::fromLatin1(pinned.at(i).publicKey().toPem());
    return false;
}

namespace {

// The default TLS configuration trusting only the usable pinned
// certificates; unreadable ones are no trust anchor.
QSslConfiguration pinnedConfiguration(const QList<QSslCertificate> &pinned)
{
    QList<QSslCertificate> anchors;
    for (const QSslCertificate &cert : pinned) {
        if (!matchingKey(cert).isEmpty())
            anchors.append(cert);
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(anchors);
    return config;
}

} // namespace

void EnvironmentMgr::pinRequest(const QString &label, QNetworkRequest &request, bool bypass) const
{
    Q_UNUSED(label);
    const QList<QSslCertificate> pinned = pinnedCertificates();
    if (pinned.isEmpty() || bypass || !pinningEnabled())
        return;
    request.setSslConfiguration(pinnedConfiguration(pinned));
}

void EnvironmentMgr::pinSocket(const QString &label, QWebSocket *socket, bool bypass) const
{
    Q_UNUSED(label);
    if (!socket)
        return;
    const QList<QSslCertificate> pinned = pinnedCertificates();
    if (pinned.isEmpty() || bypass || !pinningEnabled())
        return;
    socket->setSslConfiguration(pinnedConfiguration(pinned));
}

void EnvironmentMgr::pinReply(const QString &label, QNetworkReply *reply, bool bypass) const
{
    Q_UNUSED(label);
    if (!reply)
        return;
    const QList<QSslCertificate> pinned = pinnedCertificates();
    if (!pinned.isEmpty() && !bypass && pinningEnabled()) {
        reply->setSslConfiguration(pinnedConfiguration(pinned));
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslConfiguration::systemCaCertificates());
    reply->setSslConfiguration(config);
}

void EnvironmentMgr::clearNetworkConfiguration()
{
    QMutexLocker locker(&m_mutex);
    m_pinned.clear();
    m_pinnedCertificateTexts.clear();
    m_serviceHost.clear();
    m_registrationKeys.clear();
}
