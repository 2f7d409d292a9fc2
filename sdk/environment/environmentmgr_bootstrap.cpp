// Enterprise configuration document and the stored network configuration
// ("bootstrap", "bootstrap.default").

#include "environment/environmentmgr.h"

#include "environment/zivralogger.h"
#include "net/zivraserverapi.h"
#include "net/zivraurls.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"
#include "util/zivraapicode.h"
#include "util/zivraurlvalidation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

using ZivraCore::ZivraRuntime;

namespace {

const QString kCertBegin = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString kKeyBegin = QStringLiteral("-----BEGIN PUBLIC KEY-----");
const QString kKeyEnd = QStringLiteral("-----END PUBLIC KEY-----");

QString wrapPublicKey(const QString &key)
{
    if (key.contains(kKeyBegin))
        return key;
    return kKeyBegin + QLatin1Char('\n') + key + QLatin1Char('\n') + kKeyEnd;
}

bool publicKeyParses(const QString &key)
{
    const QByteArray pem = wrapPublicKey(key).toUtf8();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio)
        return false;
    EVP_PKEY *parsed = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!parsed)
        return false;
    EVP_PKEY_free(parsed);
    return true;
}

// A bare host name or address with an optional port: no scheme, path,
// user information, query or fragment.
bool isBareHost(const QString &host)
{
    static const QRegularExpression forbidden(QStringLiteral("[/@?#\\\\\\s]"));
    if (host.contains(forbidden) || host.contains(QLatin1String("://")))
        return false;
    const QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty())
        return false;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && !host.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
    }
    return true;
}

QStringList textList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &entry : value.toArray())
        list.append(entry.toString());
    return list;
}

QString bootstrapText(const char *text)
{
    return QCoreApplication::translate("EnvironmentMgr", text);
}

} // namespace

QString EnvironmentMgr::validateBootStrapJson(const QJsonDocument &doc)
{
    if (!doc.isObject())
        return bootstrapText("the configuration is not a JSON object");
    const QJsonObject json = doc.object();

    struct Expected
    {
        const char *key;
        QJsonValue::Type type;
    };
    static const Expected typed[] = {
        { "usernameMode", QJsonValue::Double },
        { "requireEmailVerification", QJsonValue::Bool },
        { "userManagedCredentials", QJsonValue::Bool },
        { "serviceHost", QJsonValue::String },
        { "serviceSSLKeys", QJsonValue::Array },
        { "serviceRegKeys", QJsonValue::Array },
        { "regToken", QJsonValue::String },
        { "compliance", QJsonValue::Object },
        { "enableOpenAccessOption", QJsonValue::Bool },
        { "forceOpenAccess", QJsonValue::Bool },
        { "censorshipProxyConfigTimestamp", QJsonValue::Double },
        { "censorshipProxyConfigV1", QJsonValue::String },
        { "passwordRequirements", QJsonValue::Object },
        { "randomizeDomains", QJsonValue::Bool },
        { "checkForUpdates", QJsonValue::Bool },
    };
    for (const Expected &e : typed) {
        const QString key = QString::fromLatin1(e.key);
        if (json.contains(key) && json.value(key).type() != e.type)
            return bootstrapText("\"%1\" has the wrong type").arg(key);
    }
    // Converted to text: a scalar is fine, a container is not.
    for (const char *key : { "username", "inviteCode" }) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isArray() || value.isObject())
            return bootstrapText("\"%1\" has the wrong type").arg(QLatin1String(key));
    }

    const QString host = json.value(QLatin1String("serviceHost")).toString();
    if (!host.isEmpty() && !isBareHost(host))
        return bootstrapText("\"serviceHost\" must be a host name with an optional port");

    for (const QJsonValue &entry : json.value(QLatin1String("serviceSSLKeys")).toArray()) {
        if (!entry.isString())
            return bootstrapText("\"serviceSSLKeys\" must hold certificate texts");
        if (entry.toString().isEmpty())
            continue;
        const QSslCertificate cert(normaliseCertText(entry.toString()), QSsl::Pem);
        if (cert.isNull() || cert.isBlacklisted() || cert.publicKey().isNull())
            return bootstrapText("a certificate of \"serviceSSLKeys\" cannot be read");
    }
    for (const QJsonValue &entry : json.value(QLatin1String("serviceRegKeys")).toArray()) {
        if (!entry.isString())
            return bootstrapText("\"serviceRegKeys\" must hold public key texts");
        if (!entry.toString().isEmpty() && !publicKeyParses(entry.toString()))
            return bootstrapText("a key of \"serviceRegKeys\" cannot be read");
    }

    const QJsonObject compliance = json.value(QLatin1String("compliance")).toObject();
    for (const char *key : { "botName", "pubKey", "botUname" }) {
        if (compliance.contains(QLatin1String(key)) && !compliance.value(QLatin1String(key)).isString())
            return bootstrapText("\"compliance\" has a value of the wrong type");
    }
    const double stamp = json.value(QLatin1String("censorshipProxyConfigTimestamp")).toDouble();
    if (stamp != double(qint64(stamp)))
        return bootstrapText("\"censorshipProxyConfigTimestamp\" must be an integer");
    return QString();
}

QByteArray EnvironmentMgr::redactedBootStrapJson(const QJsonDocument &doc)
{
    if (!doc.isObject())
        return doc.toJson(QJsonDocument::Compact);
    QJsonObject json = doc.object();
    for (const char *key : { "regToken", "inviteCode", "censorshipProxyConfig", "censorshipProxyConfigV1" }) {
        if (json.contains(QLatin1String(key)))
            json.insert(QLatin1String(key), QStringLiteral("<redacted>"));
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

bool EnvironmentMgr::loadBootStrapJson(const QJsonDocument &doc)
{
    qDebug().noquote() << QStringLiteral("loadBootStrapJson:: ") + QString::fromUtf8(redactedBootStrapJson(doc));
    if (doc.isEmpty() || doc.isNull()) {
        QMutexLocker locker(&m_mutex);
        m_bootstrapError = bootstrapText("Bootstrap Error - Incorrect credentials");
        return false;
    }
    // Nothing is applied from a document that is wrong anywhere.
    const QString fault = validateBootStrapJson(doc);
    if (!fault.isEmpty()) {
        qWarning().noquote() << QStringLiteral("loadBootStrapJson:: configuration refused: ") + fault;
        QMutexLocker locker(&m_mutex);
        m_bootstrapError = bootstrapText("Bootstrap Error - Invalid configuration: %1").arg(fault);
        return false;
    }

    QMutexLocker apply(&m_applyMutex);
    const QJsonObject json = doc.object();
    {
        QMutexLocker locker(&m_mutex);
        m_bootstrapError.clear();
    }
    setIsOnPrem(true);

    setEmailAsUserIdMode(false);
    setCanStart11Call(false);
    setCanStartGroupCall(false);
    setCanStartRoomCall(false);
    setCanAddToCall(false);
    setCanStartScreenShare(false);
    setCanVideoCall(false);
    setForceTcpCall(false);
    setRequireEmailVerify(false);
    setForceDeviceLockout(5);
    setDefaultDeviceLockout(5);

    if (json.contains(QLatin1String("usernameMode"))) {
        const int mode = json.value(QLatin1String("usernameMode")).toVariant().toInt();
        if (mode == 0 || mode == 1)
            setEmailAsUserIdMode(mode == 1);
    }
    if (json.contains(QLatin1String("username"))) {
        const QString name = json.value(QLatin1String("username")).toVariant().toString();
        const bool same = inviteUsername() == name;
        setInviteUsername(name);
        if (same)
            emit signalInviteUsernameChanged();
    }
    if (json.contains(QLatin1String("inviteCode"))) {
        const QString code = json.value(QLatin1String("inviteCode")).toVariant().toString();
        const bool same = inviteCode() == code;
        setInviteCode(code);
        if (same)
            emit signalInviteCodeChanged();
    }
    if (json.contains(QLatin1String("requireEmailVerification")))
        setRequireEmailVerify(json.value(QLatin1String("requireEmailVerification")).toBool());
    if (json.contains(QLatin1String("userManagedCredentials")))
        setCanChangePassword(json.value(QLatin1String("userManagedCredentials")).toBool());

    const QString host = json.value(QLatin1String("serviceHost")).toString();
    if (!host.isEmpty()) {
        {
            QMutexLocker locker(&m_mutex);
            m_serviceHost = host;
        }
        const QString url = QStringLiteral("https://") + host + ZIVRA_APIPATH;
        ZivraURLs::setBaseURL(url, false);
        qDebug() << "*** BASE URL" << url;
    }

    const QStringList certs = textList(json.value(QLatin1String("serviceSSLKeys")));
    qDebug() << "CERTS: " << certs;
    const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
    if (!certs.isEmpty()) {
        if (settings)
            settings->setCertPinningEnabled(true);
        {
            QMutexLocker locker(&m_mutex);
            m_pinnedCertificateTexts.append(certs);
        }
        loadSSLCerts(certs, QStringLiteral("(bootstrap)"));
    } else if (settings) {
        settings->setCertPinningEnabled(false);
    }
    qInfo().noquote() << QStringLiteral("LOAD NETWORK CONFIG (bootstrap): SSL certificate pinning is ")
            + ((settings && settings->certPinningEnabled()) ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED"));

    const QStringList regKeys = textList(json.value(QLatin1String("serviceRegKeys")));
    qDebug() << "REG KEYS: " << regKeys;
    QStringList keys;
    {
        QMutexLocker locker(&m_mutex);
        for (const QString &key : regKeys) {
            if (!key.isEmpty())
                m_registrationKeys.append(wrapPublicKey(key));
        }
        keys = m_registrationKeys;
    }
    if (!keys.isEmpty())
        ZivraServerAPI::setServerRegKeys(keys);

    loadNetworkToken(json.value(QLatin1String("regToken")).toString());

    {
        QMutexLocker locker(&m_mutex);
        m_pinnedCertificateTexts.removeDuplicates();
        m_registrationKeys.removeDuplicates();
    }

    if (json.contains(QLatin1String("companyId"))) {
        QMutexLocker locker(&m_mutex);
        m_companyId = json.value(QLatin1String("companyId")).toString();
    } else {
        qDebug("SSO CONFIG: disabled from config.");
        QMutexLocker locker(&m_mutex);
        m_companyId.clear();
    }

    if (ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE
        && json.contains(QLatin1String("compliance"))) {
        const QJsonObject bot = json.value(QLatin1String("compliance")).toObject();
        const QString name = bot.value(QLatin1String("botName")).toString();
        const QString key = bot.value(QLatin1String("pubKey")).toString();
        const QString uname = bot.value(QLatin1String("botUname")).toString();
        // Not persisted here: the sign-in stores the bot in the account.
        setComplianceBot(name, uname, key, true, false, QString());
        if (!name.isEmpty() && !key.isEmpty() && !uname.isEmpty())
            emit signalComplianceConfigValidChanged();
    }

    const bool force = json.value(QLatin1String("forceOpenAccess")).toBool(false);
    const bool offered = json.value(QLatin1String("enableOpenAccessOption")).toBool(false) || force;
    if (offered) {
        setEnableHoxa(true);
        setForceHoxa(force);
        if (json.contains(QLatin1String("censorshipProxyConfigTimestamp")))
            setConfigTimeHoxa(qint64(json.value(QLatin1String("censorshipProxyConfigTimestamp")).toDouble()));
        if (json.contains(QLatin1String("censorshipProxyConfigV1")))
            setConfigHoxaVendor(json.value(QLatin1String("censorshipProxyConfigV1")).toString());
    } else {
        setEnableHoxa(false);
        setForceHoxa(false);
        setConfigHoxa(QString());
        setConfigHoxaVendor(QString());
        setConfigTimeHoxa(0);
    }

    if (json.contains(QLatin1String("passwordRequirements"))) {
        setPasswordComplexity(json.value(QLatin1String("passwordRequirements")).toObject());
    } else {
        qWarning("PASSWORD COMPLEXITY: Server rules not specified, default rules applied (may not be logged in "
                 "yet).");
        setPasswordHelp(QString());
    }

    if (json.contains(QLatin1String("randomizeDomains")))
        setRandomizeDomains(json.value(QLatin1String("randomizeDomains")).toBool());

    if (json.contains(QLatin1String("checkForUpdates"))) {
        const bool check = json.value(QLatin1String("checkForUpdates")).toBool();
        setCheckForUpdates(check);
        qInfo().noquote() << "checkForUpdates:" << (check ? "true" : "false");
    } else {
        qInfo("checkForUpdates: not set");
    }
    return true;
}

void EnvironmentMgr::storeNetworkConfig(QSettings &file)
{
    const QString base = ZivraURLs::m_BaseURL.isEmpty() ? ZivraURLs::m_DefaultBaseURL : ZivraURLs::m_BaseURL;
    file.setValue(QStringLiteral("baseURL"), base);
    file.setValue(QStringLiteral("certs"), pinnedCertificateTexts());
    file.setValue(QStringLiteral("keys"), registrationKeys());
    file.setValue(QStringLiteral("networkToken"), networkToken());
    file.setValue(QStringLiteral("emailAsUserId"), emailAsUserIdMode());
    file.sync();
}

namespace {

// Strips a trailing three-digit API path, writing the stripped text back.
QString strippedBaseURL(QSettings &file, const QString &key, const QString &stored)
{
    static const QRegularExpression apiPath(QStringLiteral("/\\d{3,3}/src$"));
    QString url = stored;
    const QRegularExpressionMatch match = apiPath.match(url);
    if (match.hasMatch()) {
        url.remove(match.capturedStart(), match.capturedLength());
        file.setValue(key, url);
    }
    return url + ZIVRA_APIPATH;
}

} // namespace

void EnvironmentMgr::loadDefaultBaseURL(QSettings &file, const QString &stored)
{
    const QString url = strippedBaseURL(file, QStringLiteral("DefaultBaseURL"), stored);
    ZivraURLs::setDefaultBaseURLs(url, url);
}

void EnvironmentMgr::loadBaseURL(QSettings &file, const QString &stored)
{
    ZivraURLs::setBaseURL(strippedBaseURL(file, QStringLiteral("baseURL"), stored), false);
}

namespace {

void installStoredURL(QSettings &file, const QString &when)
{
    const QString base = file.value(QStringLiteral("baseURL")).toString();
    const QString defaultBase = file.value(QStringLiteral("DefaultBaseURL")).toString();
    if (!defaultBase.isEmpty()) {
        qDebug().noquote() << QStringLiteral("LOAD NETWORK CONFIG %1: Using defaultBaseURL: ").arg(when) + defaultBase;
        EnvironmentMgr::loadDefaultBaseURL(file, defaultBase);
    } else if (!base.isEmpty()) {
        qDebug().noquote() << QStringLiteral("LOAD NETWORK CONFIG %1: Using baseURL: ").arg(when) + base;
        EnvironmentMgr::loadBaseURL(file, base);
    }
}

} // namespace

bool EnvironmentMgr::loadNetworkConfig(QSettings &file)
{
    static const char *const keys[] = { "baseURL", "DefaultBaseURL", "certs", "keys", "networkToken" };
    bool any = false;
    for (const char *key : keys)
        any = any || file.contains(QLatin1String(key));
    if (!any)
        return false;

    installStoredURL(file, QStringLiteral("(init)"));
    loadSSLCerts(file.value(QStringLiteral("certs")).toStringList(), QStringLiteral("(init)"));
    const QStringList regKeys = file.value(QStringLiteral("keys")).toStringList();
    if (!regKeys.isEmpty())
        ZivraServerAPI::setServerRegKeys(regKeys);
    loadNetworkToken(file.value(QStringLiteral("networkToken")).toString());

    if (file.contains(QStringLiteral("emailAsUserId"))) {
        setEmailAsUserIdMode(file.value(QStringLiteral("emailAsUserId")).toBool());
        qInfo("LOAD NETWORK CONFIG (init): succesfully retrieved usernameMode flag from network config.");
    } else {
        {
            QMutexLocker locker(&m_mutex);
            m_emailAsUserIdPatchPending = true;
        }
        qWarning("LOAD NETWORK CONFIG (init): failed retrieval of usernameMode flag from network config. Will patch "
                 "on first succssful login.");
    }
    return true;
}

bool EnvironmentMgr::refreshNetworkConfig(QSettings &file)
{
    if (!file.contains(QStringLiteral("baseURL")) && !file.contains(QStringLiteral("DefaultBaseURL"))
        && !file.contains(QStringLiteral("certs")))
        return false;
    installStoredURL(file, QStringLiteral("(refresh)"));
    loadSSLCerts(file.value(QStringLiteral("certs")).toStringList(), QStringLiteral("(refresh)"));
    return true;
}

bool EnvironmentMgr::patchEmailAsUserIdFlag(const QString &userId, QSettings &bootstrap, QSettings &bootstrapDefault)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_emailAsUserIdPatchPending)
            return false;
    }
    const bool emailMode = ZivraUrlValidation::validateEmail(userId.toLower());
    setEmailAsUserIdMode(emailMode);
    bootstrap.setValue(QStringLiteral("emailAsUserId"), emailMode);
    bootstrapDefault.setValue(QStringLiteral("emailAsUserId"), emailMode);
    qWarning().noquote() << QStringLiteral("LOAD NETWORK CONFIG (login): successfully patched "
                                           "userNameMode(emailAsUserId) flag for network config.")
            + QStringLiteral("\n\tUserId = ") + ZivraLogger::redacted(userId) + QStringLiteral(", emailAsUserIdMode = ")
            + (emailMode ? QStringLiteral("true") : QStringLiteral("false"));
    QMutexLocker locker(&m_mutex);
    m_emailAsUserIdPatchPending = false;
    return true;
}

void EnvironmentMgr::loadRegistrationKeys(const QStringList &keys)
{
    if (!keys.isEmpty())
        ZivraServerAPI::setServerRegKeys(keys);
}

void EnvironmentMgr::loadNetworkToken(const QString &token)
{
    if (!token.isEmpty() && token != networkToken())
        setNetworkToken(token);
}

QString EnvironmentMgr::serviceHost() const
{
    QMutexLocker locker(&m_mutex);
    return m_serviceHost;
}

QString EnvironmentMgr::companyId() const
{
    QMutexLocker locker(&m_mutex);
    return m_companyId;
}

QStringList EnvironmentMgr::pinnedCertificateTexts() const
{
    QMutexLocker locker(&m_mutex);
    return m_pinnedCertificateTexts;
}

QStringList EnvironmentMgr::registrationKeys() const
{
    QMutexLocker locker(&m_mutex);
    return m_registrationKeys;
}

bool EnvironmentMgr::emailAsUserIdPatchPending() const
{
    QMutexLocker locker(&m_mutex);
    return m_emailAsUserIdPatchPending;
}

QString EnvironmentMgr::bootstrapError() const
{
    QMutexLocker locker(&m_mutex);
    return m_bootstrapError;
}
