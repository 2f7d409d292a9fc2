#include "keys/zivrasession.h"

#include "db/zivradbadapter.h"
#include "keys/zivraaccount.h"
#include "keys/zivracryptointerface.h"
#include "runtime/zivraruntime.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QReadLocker>
#include <QWriteLocker>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace ZivraCore {

ZivraCryptoInterfaceContext *ZivraSession::_ctx = nullptr;
QPointer<ZivraSession> ZivraSession::m_activeSession;
std::atomic<bool> ZivraSession::m_closingSession { false };
QMap<QString, ZivraSession *> ZivraSession::s_sessions;
QReadWriteLock ZivraSession::s_sessionsLock { QReadWriteLock::Recursive };
QSet<QString> ZivraSession::s_loggedInServices;
QRecursiveMutex ZivraSession::s_servicesMutex;

namespace {

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

QByteArray activeSessionDeviceKey(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return {};
    const QByteArray ikm = deviceId.toUtf8();
    static const char salt[] = "zivra.device.local";
    static const char info[] = "zivra.cached.keys";
    QByteArray key(ZivraCryptoInterfaceContext::LocalKeySize, Qt::Uninitialized);

    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t outLen = size_t(key.size());
    const bool ok = pctx && EVP_PKEY_derive_init(pctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(pctx, EVP_sha256()) == 1
        && EVP_PKEY_CTX_set1_hkdf_salt(pctx, reinterpret_cast<const unsigned char *>(salt), int(sizeof(salt) - 1)) == 1
        && EVP_PKEY_CTX_set1_hkdf_key(pctx, reinterpret_cast<const unsigned char *>(ikm.constData()), int(ikm.size()))
            == 1
        && EVP_PKEY_CTX_add1_hkdf_info(pctx, reinterpret_cast<const unsigned char *>(info), int(sizeof(info) - 1)) == 1
        && EVP_PKEY_derive(pctx, reinterpret_cast<unsigned char *>(key.data()), &outLen) == 1
        && outLen == size_t(key.size());
    EVP_PKEY_CTX_free(pctx);
    if (!ok) {
        wipe(key);
        return {};
    }
    return key;
}

QByteArray activeSessionGetCachedKeysWithCache(const QByteArray &cacheKey, const QByteArray &encryptedLocalData,
                                               QString *failure)
{
    auto fail = [failure](const char *line, const QString &name) {
        qWarning() << line << name;
        if (failure)
            *failure = name;
        return QByteArray();
    };

    const QString deviceId = ZivraUtil::getDeviceIdentifier();
    QByteArray deviceKey = activeSessionDeviceKey(deviceId);
    if (deviceKey.isEmpty())
        return fail("activeSessionGetCachedKeysWithCache: no device context; deviceID empty:",
                    QStringLiteral("NoDeviceContext"));

    bool ok = false;
    QByteArray inner = ZivraCryptoInterface::decryptBytes(deviceKey, encryptedLocalData, &ok);
    wipe(deviceKey);
    if (!ok)
        return fail("activeSessionGetCachedKeysWithCache: outer unwrap failed:", QStringLiteral("OuterUnwrapFailed"));

    QByteArray secret = ZivraCryptoInterface::decryptBytes(cacheKey, inner, &ok);
    wipe(inner);
    if (!ok)
        return fail("activeSessionGetCachedKeysWithCache: inner unwrap failed:", QStringLiteral("InnerUnwrapFailed"));
    return secret;
}

ZivraSession::ZivraSession(const QString &userId, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
{
    QWriteLocker locker(&s_sessionsLock);
    s_sessions.insert(m_userId, this);
}

ZivraSession::~ZivraSession()
{
    QWriteLocker locker(&s_sessionsLock);
    auto it = s_sessions.find(m_userId);
    if (it != s_sessions.end() && it.value() == this)
        s_sessions.erase(it);
}

void ZivraSession::setAccount(ZivraAccount *account)
{
    if (m_account == account)
        return;
    delete m_account;
    m_account = account;
    if (m_account)
        m_account->setParent(this);
}

void ZivraSession::activate()
{
    m_activeSession = this;
    m_closingSession = false;
}

bool ZivraSession::cacheKeys()
{
    // No secure key store is attached to the session yet: nothing is
    // written, so the lock time keeps its value.
    qWarning() << "SESSION SERVICE: cacheKeys: no secure key storage available.";
    return false;
}

bool ZivraSession::cachedDBKeyExists()
{
    // cacheKeys() has no secure key storage to write to, so no cached
    // database key can exist.
    return false;
}

bool ZivraSession::clearCacheKeys()
{
    return setSessionLockTime(3600).status() == 1;
}

QString ZivraSession::recoverCachedPassword(const QString &deviceId, const QByteArray &cacheKeyBytes,
                                            const QByteArray &encryptedLocalDataBytes, ZivraStatus &status)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(status)
    QByteArray secret = activeSessionGetCachedKeysWithCache(cacheKeyBytes, encryptedLocalDataBytes);
    const QString password = QString::fromUtf8(secret);
    wipe(secret);
    return password;
}

qint64 ZivraSession::activeSessionDecodeUserNumber(const QByteArray &encoded, qint64 defaultValue, ZivraStatus &status)
{
    Q_UNUSED(status)
    if (encoded.isEmpty() || !_ctx)
        return defaultValue;
    const QString text = ZivraCryptoInterface::decryptLocalString(encoded, _ctx);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : defaultValue;
}

QByteArray ZivraSession::activeSessionEncodeUserNumber(qint64 number, ZivraStatus &status)
{
    const QByteArray encoded = ZivraCryptoInterface::encryptLocalString(_ctx, QString::number(number));
    // The caller's status is the session's: a failure puts it in error,
    // a success leaves an earlier error standing.
    if (encoded.isEmpty())
        status = ZivraStatus(0);
    return encoded;
}

void ZivraSession::setCryptoContext(ZivraCryptoInterfaceContext *ctx)
{
    if (_ctx == ctx)
        return;
    ZivraCryptoInterfaceContext *old = _ctx;
    _ctx = ctx;
    delete old;
}

void ZivraSession::closeSession()
{
    if (m_activeSession.isNull()) {
        qWarning() << "SESSION SERVICE: Attempting to close session that has been previously closed, ignoring.";
        return;
    }

    m_closingSession = true;
    ZivraRuntime::swbSvcLogout(0);
    ZivraRuntime::taskSvcLogout();
    ZivraRuntime::ftSvcLogout();
    ZivraRuntime::dsSvcLogout();
    ZivraRuntime::dbSvcLogout();
    ZivraRuntime::shredderSvcStop();
    ZivraDBAdapter::closeAllConnections();
    setCryptoContext(nullptr);
    m_activeSession.clear();
    m_closingSession = false;
}

QList<ZivraSession *> ZivraSession::getAllSessions()
{
    QReadLocker locker(&s_sessionsLock);
    return s_sessions.values();
}

bool ZivraSession::hasActiveSessions()
{
    QReadLocker locker(&s_sessionsLock);
    return !s_sessions.isEmpty();
}

void ZivraSession::serviceLoggedIn(const QString &name)
{
    QMutexLocker locker(&s_servicesMutex);
    if (s_loggedInServices.contains(name))
        return;
    qInfo().noquote() << QStringLiteral("SESSION SERVICE LOGIN: ") + name;
    s_loggedInServices.insert(name);
}

void ZivraSession::serviceLoggedOut(const QString &name)
{
    QMutexLocker locker(&s_servicesMutex);
    if (!s_loggedInServices.contains(name))
        return;
    qInfo().noquote() << QStringLiteral("SESSION SERVICE LOGOUT: ") + name;
    s_loggedInServices.remove(name);
}

QSet<QString> ZivraSession::loggedInServices()
{
    QMutexLocker locker(&s_servicesMutex);
    return s_loggedInServices;
}

QString ZivraSession::getNetworkId() const
{
    QMutexLocker locker(&m_networkIdLock);
    return m_networkId;
}

void ZivraSession::setNetworkId(const QString &networkId)
{
    QMutexLocker locker(&m_networkIdLock);
    m_networkId = networkId;
}

} // namespace ZivraCore
