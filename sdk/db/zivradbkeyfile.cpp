#include "db/zivradbadapter.h"

#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "util/zivrautil.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/crypto.h>

// Neither the key string nor the key file's contents are ever logged here.

QString ZivraDBAdapter::m_databaseKeyString;

namespace {

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The key file's contents as stored; empty when the file is missing, empty
// or unreadable.
QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray contents = file.readAll();
    file.close();
    return contents;
}

// Contents converted to the standard form.
QByteArray toStandardForm(QByteArray contents, const QString &password, const QString &second,
                          ZivraDBAdapter::Mode mode)
{
    if (mode != ZivraDBAdapter::Legacy || contents.isEmpty())
        return contents;
    QByteArray key = ZivraUtil::generatePasswordKey(password, second);
    QByteArray plain = ZivraCryptoInterface::decodeCipherTextAES(contents, key);
    wipe(key);
    wipe(contents);
    return plain;
}

} // namespace

QString ZivraDBAdapter::getDBKeyName()
{
    const QString name = getDBName();
    const QString dbPath = QDir::isAbsolutePath(name) ? name : ZivraAppContext::getFilePath(name);
    return dbPath + QStringLiteral(".zvk");
}

QString ZivraDBAdapter::createDBKeyFileFromPassword(const QByteArray &exportedStorageKeys, const QString &password)
{
    // Written whole or not at all: a failed write must not leave a damaged
    // key file in place of the good one.
    QSaveFile file(getDBKeyName());
    const bool written = file.open(QIODevice::WriteOnly)
        && file.write(exportedStorageKeys) == exportedStorageKeys.size() && file.commit();
    if (!written) {
        file.cancelWriting();
        m_databaseKeyString = QString();
        return m_databaseKeyString;
    }
    m_databaseKeyString = ZivraUtil::passwordToDBKey(password, exportedStorageKeys);
    return m_databaseKeyString;
}

QString ZivraDBAdapter::getDBKeyFromPassword(const QString &password, const QString &second, Mode mode)
{
    QByteArray contents = readKeyFile(getDBKeyName());
    if (contents.isEmpty()) {
        // A missing, empty or unreadable file: an earlier key must not be
        // mistaken for this file's.
        m_databaseKeyString = QString();
        return m_databaseKeyString;
    }
    contents = toStandardForm(contents, password, second, mode);
    m_databaseKeyString = ZivraUtil::passwordToDBKey(password, contents);
    wipe(contents);
    return m_databaseKeyString;
}

QByteArray ZivraDBAdapter::getDatabaseKeyFileContents(const QString &password, const QString &second, Mode mode)
{
    return toStandardForm(readKeyFile(getDBKeyName()), password, second, mode);
}

QByteArray ZivraDBAdapter::getRawDBKey()
{
    return readKeyFile(getDBKeyName());
}

void ZivraDBAdapter::deleteDBKeyFile()
{
    if (!m_databaseKeyString.isNull())
        m_databaseKeyString = QString();
    QFile::remove(getDBKeyName());
}
