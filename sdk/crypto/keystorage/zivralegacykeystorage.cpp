#include "crypto/keystorage/zivralegacykeystorage.h"

#include "environment/zivrakeychain.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

const char KeychainService[] = "zivra";

const QHash<QString, QString> s_keyToFile = {
    {QString::fromLatin1(ZivraStorageKeys::SessionCacheKey), QStringLiteral("skc.zvk")},
    {QString::fromLatin1(ZivraStorageKeys::SessionEncData), QStringLiteral("skd.zvk")},
    {QString::fromLatin1(ZivraStorageKeys::DbRandomKey), QStringLiteral("dkc.zvk")},
    {QString::fromLatin1(ZivraStorageKeys::DbEncData), QStringLiteral("dkd.zvk")},
};

void wipeText(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        std::fill(text.begin(), text.end(), QChar(0));
    text.clear();
}

// The password store carries text only and the key is binary with a leading
// zero byte, so it travels as Base64.
bool saveKeychainSecret(const QByteArray &data)
{
    QByteArray text = data.toBase64();
    const bool ok = keychainSavePassword(text.constData(), KeychainService);
    ZivraKeyStorage::wipe(text);
    return ok;
}

QByteArray loadKeychainSecret()
{
    QString text = keychainGetPassword(KeychainService);
    QByteArray encoded = text.toLatin1();
    wipeText(text);
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    ZivraKeyStorage::wipe(encoded);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

ZivraLegacyKeyStorage::ZivraLegacyKeyStorage(const QString &directory, QObject *parent)
    : ZivraKeyStorage(parent)
    , m_directory(directory)
{
    const bool exists = QDir(m_directory).exists();
    if (!exists)
        qCritical() << "[KeyStorage] ZivraLegacyKeyStorage: App data directory does not exist";
    qInfo() << "[KeyStorage] ZivraLegacyKeyStorage: Initialized" << "(directory exists:"
            << (exists ? "true" : "false") << ")";
}

bool ZivraLegacyKeyStorage::isMacKeychainKey(const QString &key) const
{
    return key == QLatin1String(ZivraStorageKeys::DbRandomKey);
}

QString ZivraLegacyKeyStorage::filePathForKey(const QString &key) const
{
    const auto it = s_keyToFile.constFind(key);
    if (it == s_keyToFile.constEnd()) {
        qWarning() << "[KeyStorage] ZivraLegacyKeyStorage: Unsupported key:" << key;
        return QString();
    }
    return QDir(m_directory).filePath(it.value());
}

bool ZivraLegacyKeyStorage::writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical() << "[KeyStorage] ZivraLegacyKeyStorage::writeFile: Failed to open for writing:"
                    << file.errorString();
        return false;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qWarning() << "[KeyStorage] ZivraLegacyKeyStorage::writeFile: setPermissions failed:" << file.errorString();
    const qint64 written = file.write(data);
    file.close();
    if (written != data.size()) {
        qCritical() << "[KeyStorage] ZivraLegacyKeyStorage::writeFile: Incomplete write" << "(" << written << "/"
                    << data.size() << "bytes)";
        return false;
    }
    return true;
}

QByteArray ZivraLegacyKeyStorage::readFile(const QString &path, bool *ok) const
{
    if (ok)
        *ok = false;
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "[KeyStorage] ZivraLegacyKeyStorage::readFile: Failed to open for reading:"
                    << file.errorString();
        return QByteArray();
    }
    QByteArray contents = file.readAll();
    file.close();
    if (ok)
        *ok = true;
    return contents;
}

bool ZivraLegacyKeyStorage::removeFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    qCritical() << "[KeyStorage] ZivraLegacyKeyStorage::removeFile: Failed to remove file:" << file.errorString();
    return false;
}

bool ZivraLegacyKeyStorage::writeSecret(const QString &key, const QByteArray &data)
{
    m_lastError.clear();
    if (isMacKeychainKey(key)) {
        if (saveKeychainSecret(data)) {
            qInfo() << "[KeyStorage] ZivraLegacyKeyStorage::writeSecret: Wrote" << key << "to the keychain";
            return true;
        }
        m_lastError = QStringLiteral("Keychain save failed");
        qCritical() << "[KeyStorage] ZivraLegacyKeyStorage::writeSecret: Keychain write failed for" << key;
        return false;
    }
    const QString path = filePathForKey(key);
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("Unsupported key: ") + key;
        return false;
    }
    if (!writeFile(path, data)) {
        m_lastError = QStringLiteral("File write failed for key: ") + key;
        return false;
    }
    qInfo() << "[KeyStorage] ZivraLegacyKeyStorage::writeSecret: Wrote" << key << "(" << data.size() << "bytes)";
    return true;
}

QByteArray ZivraLegacyKeyStorage::readSecret(const QString &key, Error *error)
{
    m_lastError.clear();
    if (isMacKeychainKey(key)) {
        QByteArray secret = loadKeychainSecret();
        if (!secret.isEmpty()) {
            qInfo() << "[KeyStorage] ZivraLegacyKeyStorage::readSecret: Found" << key << "in the keychain";
            if (error)
                *error = NoError;
            return secret;
        }
        m_lastError = QStringLiteral("Keychain returned nothing for key: ") + key;
        if (error)
            *error = EntryNotFound;
        return QByteArray();
    }
    const QString path = filePathForKey(key);
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("Unsupported key: ") + key;
        if (error)
            *error = OtherError;
        return QByteArray();
    }
    bool ok = false;
    QByteArray contents = readFile(path, &ok);
    if (ok && !contents.isEmpty()) {
        if (error)
            *error = NoError;
        qInfo() << "[KeyStorage] ZivraLegacyKeyStorage::readSecret: Read" << key << "(" << contents.size()
                << "bytes)";
        return contents;
    }
    if (error)
        *error = EntryNotFound;
    return QByteArray();
}

bool ZivraLegacyKeyStorage::deleteSecret(const QString &key)
{
    m_lastError.clear();
    if (isMacKeychainKey(key)) {
        keychainDeletePassword(KeychainService);
        qInfo() << "[KeyStorage] ZivraLegacyKeyStorage::deleteSecret: Deleted" << key << "from the keychain";
        return true;
    }
    const QString path = filePathForKey(key);
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("Unsupported key: ") + key;
        return false;
    }
    if (!removeFile(path))
        return false;
    qInfo() << "[KeyStorage] ZivraLegacyKeyStorage::deleteSecret: Deleted" << key;
    return true;
}

bool ZivraLegacyKeyStorage::containsSecret(const QString &key)
{
    if (isMacKeychainKey(key)) {
        QByteArray secret = loadKeychainSecret();
        const bool present = !secret.isEmpty();
        wipe(secret);
        return present;
    }
    const QString path = filePathForKey(key);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

bool ZivraLegacyKeyStorage::isAvailable() const
{
    return QDir(m_directory).exists();
}
