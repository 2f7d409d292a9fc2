#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <atomic>

#include "net/zivramanager.h"

class ZivraCryptoInterfaceContext;

namespace ZivraCore {

class ZivraAccount;

// Decodes the remembered-secret pair: the encrypted local data is opened
// with a key derived from this device's identifier, its content with the
// cache key. Empty on any failure; the failure's name goes to `failure`
// when given.
QByteArray activeSessionGetCachedKeysWithCache(const QByteArray &cacheKey, const QByteArray &encryptedLocalData,
                                               QString *failure = nullptr);
// The key that protects the encrypted local data on this device.
QByteArray activeSessionDeviceKey(const QString &deviceId);

// The signed-in account's session. Its status (ZivraManager) starts at 1.
class ZivraSession : public QObject, public ZivraManager
{
    Q_OBJECT

public:
    // Registers the session in the process-wide session map under userId.
    explicit ZivraSession(const QString &userId, QObject *parent = nullptr);
    ~ZivraSession() override;

    QString userId() const { return m_userId; }

    // The network of the signed-in account, or the one the login reported.
    QString getNetworkId() const;
    void setNetworkId(const QString &networkId);

    // The session's account; owned by the session once set. May be null.
    ZivraAccount *getAccount() const { return m_account; }
    void setAccount(ZivraAccount *account);

    // Makes this the active session (m_activeSession).
    void activate();

    // In-memory session lock time; 0 until it has been read from the account.
    qint64 m_sessionLockTime = 0;
    ZivraAccount *m_account = nullptr;

    // Session key caching in secure storage.
    bool cacheKeys();
    bool clearCacheKeys();
    // True when both parts of the cached database key are in key storage.
    static bool cachedDBKeyExists();

    // Remembered password: read and delete the two cache files (see
    // zivrasessionpasswordcache.cpp).
    static QString retreiveCachedPassword();
    static void clearPasswordCache();
    ZivraStatus setSessionLockTime(qint64 lockTime);

    static QString recoverCachedPassword(const QString &deviceId, const QByteArray &cacheKeyBytes,
                                         const QByteArray &encryptedLocalDataBytes, ZivraStatus &status);

    // 64-bit numbers stored encrypted with the active session's context.
    static qint64 activeSessionDecodeUserNumber(const QByteArray &encoded, qint64 defaultValue, ZivraStatus &status);
    static QByteArray activeSessionEncodeUserNumber(qint64 number, ZivraStatus &status);

    static void closeSession();
    static QList<ZivraSession *> getAllSessions();
    static bool hasActiveSessions();

    // Names of the services that reported a login, under s_servicesMutex.
    static void serviceLoggedIn(const QString &name);
    static void serviceLoggedOut(const QString &name);
    static QSet<QString> loggedInServices();

    // Crypto context of the signed-in session; null while none is open.
    // Owned by the session layer: installed with setCryptoContext and
    // wiped when replaced or when the session closes.
    static ZivraCryptoInterfaceContext *_ctx;
    static void setCryptoContext(ZivraCryptoInterfaceContext *ctx);

    static QPointer<ZivraSession> m_activeSession;
    static std::atomic<bool> m_closingSession;

private:
    QString m_userId;
    QString m_networkId;
    mutable QMutex m_networkIdLock;

    static QMap<QString, ZivraSession *> s_sessions;
    static QReadWriteLock s_sessionsLock;
    static QSet<QString> s_loggedInServices;
    static QRecursiveMutex s_servicesMutex;
};

} // namespace ZivraCore
