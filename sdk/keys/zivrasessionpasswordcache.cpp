// The remembered password and the session lock time that decides how long
// the two remembered-password files may stay.

#include "keys/zivrasession.h"

#include <QFile>

#include <openssl/crypto.h>

#include <memory>

#include "keys/zivraaccount.h"
#include "keys/zivraappcontext.h"
#include "util/zivrautil.h"

namespace ZivraCore {

namespace {

const QString kCacheKeyFile = QStringLiteral("pcc.zvk");
const QString kCacheDataFile = QStringLiteral("pcd.zvk");

// Lock time stored while the session keys sit in secure storage.
constexpr qint64 kKeysCachedLockTime = -1000000;
constexpr qint64 kDefaultLockTime = 3600;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// False when the file is missing or cannot be opened.
bool readCacheFile(const QString &name, QByteArray &bytes)
{
    std::unique_ptr<QFile> file(ZivraAppContext::getFileStreamPath(name));
    if (!file || !file->open(QIODevice::ReadOnly))
        return false;
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    bytes = file->readAll();
    file->close();
    return true;
}

// The files hold key material: overwrite before removal.
void removeCacheFile(const QString &name)
{
    const QString path = ZivraAppContext::getFilesDir() + name;
    if (QFile::exists(path))
        ZivraUtil::deleteFile(path);
}

qint64 sessionLockTime(ZivraSession *session)
{
    if (session->m_sessionLockTime == 0) {
        ZivraStatus status(1);
        const QByteArray encoded = session->m_account ? session->m_account->sessionTimeout : QByteArray();
        session->m_sessionLockTime = ZivraSession::activeSessionDecodeUserNumber(encoded, kDefaultLockTime, status);
    }
    return session->m_sessionLockTime;
}

} // namespace

QString ZivraSession::retreiveCachedPassword()
{
    QByteArray cacheKey;
    if (!readCacheFile(kCacheKeyFile, cacheKey))
        return QString();

    QByteArray cacheData;
    if (!readCacheFile(kCacheDataFile, cacheData)) {
        // The key has been read and nothing will ever pair with it again.
        wipe(cacheKey);
        clearPasswordCache();
        return QString();
    }

    ZivraStatus status(1);
    const QString password = recoverCachedPassword(ZivraUtil::getDeviceIdentifier(), cacheKey, cacheData, status);
    wipe(cacheKey);
    wipe(cacheData);

    clearPasswordCache();
    return password;
}

void ZivraSession::clearPasswordCache()
{
    if (ZivraSession *session = m_activeSession.data()) {
        const qint64 lockTime = sessionLockTime(session);
        if (!session->isErrorState() && lockTime == kKeysCachedLockTime)
            session->setSessionLockTime(kDefaultLockTime);
    }
    removeCacheFile(kCacheDataFile);
    removeCacheFile(kCacheKeyFile);
}

ZivraStatus ZivraSession::setSessionLockTime(qint64 lockTime)
{
    const qint64 current = sessionLockTime(this);
    const bool keysCached = !isErrorState() && current == kKeysCachedLockTime;

    const QByteArray encoded = activeSessionEncodeUserNumber(lockTime, m_status);
    if (!isErrorState()) {
        if (m_account) {
            m_account->sessionTimeout = encoded;
            m_account->setChanged(true);
            m_account->save();
        }
        m_sessionLockTime = lockTime;
        if (keysCached && lockTime != kKeysCachedLockTime)
            clearPasswordCache();
    }
    return m_status;
}

} // namespace ZivraCore
