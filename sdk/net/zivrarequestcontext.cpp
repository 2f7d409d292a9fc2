#include "net/zivrarequestcontext.h"

#include "environment/environmentmgr.h"
#include "net/zivranetworkbase.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivrataskservice.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslKey>

namespace {

const char *const kTypeNames[] = {
    "MESSAGE SEND",
    "MESSAGE CHECK",
    "MESSAGE DOWNLOAD",
    "USER LOGIN",
    "USER VALIDATION SEARCH",
    "USER VALIDATION UPDATE",
    "USER KEY UPDATE",
    "USER PROFILE SET",
    "USER PROFILE GET",
    "CONVO BACKUP",
    "CONVO RESTORE",
    "CONTACT BACKUP",
    "CONTACT RESTORE",
    "USER PROPERTY SET SYNC",
    "USER PROPERTY SET PRIVACY",
    "TERMINATE ACCOUNT",
    "LINK EXTERNAL ID",
    "VERIFY EXTERNAL ID",
    "SKIP EXTERNAL ID",
    "ACCOUNT INFO GET",
    "INIT CALL",
    "SYNC MSG STATE",
    "Unknown",
    "Unknown",
    "DEVICE SUSPEND",
    "VERIFICATION DATA SET",
    "VERIFICATION DATA GET",
    "CONTACT VALIDATE",
    "REGISTER USER",
    "REGISTER CHECK",
    "REGISTER CHECK GET SALT",
    "DIRECTORY GET",
    "INVITE USERS",
    "PROVISION USER",
    "NETWORK INFO GET",
    "NETWORK INVITES GET",
    "NETWORK JOIN",
    "NETWORK REFUSE",
    "CHANGE PASSWORD",
    "ROTATE KEY",
    "DATABASE LOAD",
    "DATABASE BACKUP",
    "DATABASE CACHE MESSAGES",
    "DATABASE SWITCHBOARD GAP FAIL",
    "CONTACT CREATE",
    "NOTNOW VERIFICATION",
    "GET QR CODE",
    "CONFIRM 2FA",
    "DIRECTORY SEARCH",
    "OIDC DISCOVERY",
    "OIDC REDIRECT",
    "OIDC GET INFO",
    "OIDC PROVISION USER",
    "OIDC LOGOUT",
    "OIDC REAUTH",
    "REG CREATE ACCOUNT",
    "REG RESET ACCOUNT",
    "REG GET SALT",
    "REG ACCOUNT AUTH",
    "REG LEGACY MIGRATION",
    "REG ADD DEVICE",
    "REQUEST NEW DEVICE",
    "PUSH NEW DEVICE",
    "PUSH DEVICE SYNC VERIFY",
    "GET USER STATUS",
    "GET NETWORK CONFIG",
    "GET_QUICK_RESPONSES",
    "SERVER CHECK",
    "GET BOT DIRECTORY",
    "HOXA PROXY START",
    "USER EXISTS",
    "USER NEW",
    "USER INVITE",
    "DIRECTORY INDEX",
    "ADMIN-CONSOLE GET TOKEN",
    "IS EMAIL VERIFIED",
    "ATO UPDATE",
    "LINK METADATA COLLECTOR",
    "AUTO UPDATE CHECK",
    "CALL STATUS",
    "GET ENTERPRISE CONFIG",
    "ANALYTICS",
    "GET ATTESTATION",
    "SET ATTESTATION",
    "SINGLE ROOM STATE REQUEST",
    "USER ROOM STATE REQUEST",
    "ROOM STATUS AND RECOVERY",
    "MULTI REGION REQUEST",
    "Unknown",
    "ORVO MESSAGE TRANSLATE",
    "TRANSLATE CREDENTIALS",
    "CLIENT METRICS",
    "MLS CREATE CLIENT",
    "MLS UPLOAD KEY PACKAGES",
    "ORVO KELM",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "TDF GET TAGS",
    "EDGE LOGIN",
    "LIST USERS IN NETWORK",
};
constexpr int kTypeCount = int(sizeof(kTypeNames) / sizeof(kTypeNames[0]));
static_assert(kTypeCount == 103);

bool pinningEnabled()
{
    const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
    return settings && settings->certPinningEnabled();
}

const QString kPemBegin = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString kPemEnd = QStringLiteral("-----END CERTIFICATE-----");

} // namespace

ZivraRequestContext::ZivraRequestContext(RequestType type, qint64 callerTag, ZivraCore::ZivraSession *session,
                                         RequestType followUp)
    : QObject(nullptr)
    , m_requestType(type)
    , m_callerTag(callerTag)
    , m_session(session)
{
    if (followUp != ReqNone)
        m_followUpTypes.enqueue(followUp);
}

ZivraRequestContext::~ZivraRequestContext()
{
    // A body that never reached a reply has no other owner.
    if (m_httpRequest && !m_httpRequest->parent())
        delete m_httpRequest.data();
}

QString ZivraRequestContext::asString(int type)
{
    if (type < 1 || type > kTypeCount)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(kTypeNames[type - 1]);
}

QString ZivraRequestContext::getElapsedString(long long ms)
{
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                             ms % 1000);
}

long long ZivraRequestContext::logElapsed(const QString &label, const QString &prefix)
{
    const long long ms = m_elapsed.isValid() ? m_elapsed.elapsed() : -1;
    qInfo().noquote() << QStringLiteral("%1: %2, Elapsed Time = %3")
                             .arg(prefix.isEmpty() ? typeName() : prefix, label, getElapsedString(ms));
    return ms;
}

void ZivraRequestContext::assignReply(QNetworkReply *reply)
{
    m_reply = reply;
}

void ZivraRequestContext::assignHttpRequest(ZivraHttpRequest *request)
{
    m_httpRequest = request;
}

void ZivraRequestContext::cleanupHttpViaReply()
{
    if (m_httpRequest && m_reply && m_httpRequest->thread() == m_reply->thread())
        m_httpRequest->setParent(m_reply);
}

void ZivraRequestContext::receiveData()
{
    if (m_reply) {
        m_replyData = m_reply->readAll();
        m_bytesReceived = m_replyData.size();
        m_reply->deleteLater();
    }
    m_reply = nullptr;
}

void ZivraRequestContext::logHeader(const QNetworkReply *reply, const QString &header, bool debug) const
{
    if (!reply)
        return;
    const QByteArray raw = reply->rawHeader(header.toUtf8());
    if (raw.isEmpty())
        return;
    const QString line =
        QStringLiteral("%1: trace reply header { %2 : %3 }")
            .arg(typeName(), header, ZivraNetworkBase::loggableHeaderValue(header, QString::fromUtf8(raw)));
    if (debug)
        qDebug().noquote() << line;
    else
        qInfo().noquote() << line;
}

bool ZivraRequestContext::checkApiCodeForSessionExpiration(int code, int location)
{
    if (code != 77)
        return false;
    if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr())
        env->triggerSessionExpired(static_cast<EnvironmentMgr::SessionExpiredLocation>(location));
    return true;
}

bool ZivraRequestContext::checkHttpCodeForSessionExpiration(int httpCode, int location)
{
    if (httpCode != 401)
        return false;
    if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr())
        env->triggerSessionExpired(static_cast<EnvironmentMgr::SessionExpiredLocation>(location));
    return true;
}

QVariant ZivraRequestContext::getArg(ZivraSvcArgKey key) const
{
    return m_args.value(key);
}

void ZivraRequestContext::setArg(ZivraSvcArgKey key, const QVariant &value)
{
    m_args.insert(key, value);
}

void ZivraRequestContext::pinRequest(const QStringList &pems)
{
    if (pems.isEmpty() || !pinningEnabled())
        return;
    QList<QSslCertificate> certs;
    for (const QString &pem : pems) {
        if (pem.isEmpty())
            continue;
        QString text = pem;
        if (!text.contains(kPemBegin))
            text = kPemBegin + QLatin1Char('\n') + text + QLatin1Char('\n') + kPemEnd;
        else
            text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        const QSslCertificate cert(text.toUtf8(), QSsl::Pem);
        if (cert.isNull() || cert.isBlacklisted())
            qDebug().noquote() << typeName() + QStringLiteral(": LOAD SSL CERTS - *** Invalid certificate used");
        // A null certificate matches no peer key.
        certs.append(cert);
    }
    pinRequest(certs);
}

void ZivraRequestContext::pinRequest(const QList<QSslCertificate> &certs)
{
    if (certs.isEmpty() || !pinningEnabled())
        return;
    qDebug().noquote() << QStringLiteral("%1: *** Request SSL Pinning, certs = %2").arg(typeName()).arg(certs.size());
    m_pinnedCerts = certs;
    m_skipDefaultPinning = false;
}

QSslConfiguration ZivraRequestContext::sslConfig(const QSslConfiguration &base) const
{
    QSslConfiguration config = base;
    if (!m_pinnedCerts.isEmpty() && pinningEnabled())
        config.setCaCertificates(m_pinnedCerts);
    return config;
}

bool ZivraRequestContext::isPinned(const QList<QSslCertificate> &peerChain) const
{
    if (m_pinnedCerts.isEmpty() || peerChain.isEmpty() || !pinningEnabled())
        return true;
    for (const QSslCertificate &peer : peerChain) {
        const QSslKey peerKey = peer.publicKey();
        if (peerKey.isNull())
            continue;
        for (const QSslCertificate &pin : m_pinnedCerts) {
            if (!pin.isNull() && pin.publicKey() == peerKey)
                return true;
        }
    }
    qInfo().noquote() << QStringLiteral("IS-PINNED CHECK: Peer Certs Chain Size = %1").arg(peerChain.size());
    for (int i = 0; i < peerChain.size(); ++i)
        qInfo().noquote() << QStringLiteral("\tPeer(%1) Public Key: ").arg(i)
                + QString::fromLatin1(peerChain.at(i).publicKey().toPem());
    qInfo().noquote() << QStringLiteral("IS-PINNED CHECK: Pinned Certs Chain Size = %1").arg(m_pinnedCerts.size());
    for (int i = 0; i < m_pinnedCerts.size(); ++i)
        qInfo().noquote() << QStringLiteral("\tPinned(%1) Public Key: ").arg(i)
                + QString::fromLatin1(m_pinnedCerts.at(i).publicKey().toPem());
    return false;
}

int ZivraRequestContext::retryBackoffBound(int attempt)
{
    if (attempt < 0)
        attempt = 0;
    if (attempt >= 31)
        return RETRY_BACKOFF_MAX_MS;
    const qint64 bound = qint64(RETRY_BACKOFF_BASE_MS) << attempt;
    return int(qMin<qint64>(bound, RETRY_BACKOFF_MAX_MS));
}

int ZivraRequestContext::drawRetryBackoff(int attempt)
{
    const quint64 bound = quint64(retryBackoffBound(attempt));
    const quint64 r = QRandomGenerator::global()->generate();
    // Uniform over 0 .. bound, both ends included.
    return int((r * (bound + 1)) >> 32);
}

bool ZivraRequestContext::retryRequest(bool noRetry)
{
    ZivraTaskService *service = ZivraCore::ZivraRuntime::taskSvc();
    if (m_retriesLeft <= 0 || noRetry || !service || !service->isLoggedIn()) {
        m_apiCode = -100;
        return true;
    }
    const int delay = computeRetryBackoff();
    qWarning().noquote() << QStringLiteral("%1: network error, retrying request in %2ms, remaining retries = %3")
                                .arg(typeName())
                                .arg(delay)
                                .arg(m_retriesLeft - 1);
    m_status = 1;
    m_apiCode = 0;
    m_errorText.clear();
    m_networkError = QNetworkReply::NoError;
    m_replyData.clear();
    m_isRetry = true;
    --m_retriesLeft;
    ++m_attempt;
    service->makeInternalRequest(this, delay);
    return false;
}

bool ZivraRequestContext::buildRequestJSON(bool inSession, bool flag)
{
    Q_UNUSED(flag);
    if (inSession && !m_session)
        return false;
    QJsonObject json;
    if (!buildJSON(json))
        return false;
    m_jsonSecure.clear();
    m_jsonId.clear();
    if (json.isEmpty() && !inSession)
        return true;
    m_jsonSecure = QJsonDocument(json).toJson(QJsonDocument::Compact);
    m_jsonId = QString::number(m_callerTag);
    return true;
}

bool ZivraRequestContext::extractResponseJSON()
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m_replyData, &error);
    bool ok = false;
    if (error.error == QJsonParseError::NoError && doc.isObject())
        ok = extractJSON(doc.object());
    else if (error.error == QJsonParseError::NoError && doc.isArray())
        ok = extractJSON(doc.array());
    if (!ok) {
        m_status = 0;
        if (m_errorText.isEmpty())
            m_errorText = QStringLiteral("Invalid response.");
    }
    return ok;
}

bool ZivraRequestContext::preCondition()
{
    return true;
}

ZivraHttpRequest *ZivraRequestContext::makeRequest()
{
    return nullptr;
}

void ZivraRequestContext::processResponse()
{
    emit signalRequestCompleted(this);
}

bool ZivraRequestContext::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry);
    return true;
}

bool ZivraRequestContext::processTaskExecution()
{
    return true;
}

bool ZivraRequestContext::buildJSON(QJsonObject &)
{
    return true;
}

bool ZivraRequestContext::extractJSON(const QJsonObject &)
{
    return true;
}

bool ZivraRequestContext::extractJSON(const QJsonArray &)
{
    return true;
}

bool ZivraRequestContext::buildBSON(QByteArray &)
{
    return true;
}

bool ZivraRequestContext::extractBSON(const QByteArray &)
{
    return true;
}

void ZivraRequestContext::slotProcessDeferredTask()
{
    if (ZivraTaskService *service = ZivraCore::ZivraRuntime::taskSvc())
        service->makeRequest(this, m_deleteWhenDone, 0);
    else
        deleteLater();
}
