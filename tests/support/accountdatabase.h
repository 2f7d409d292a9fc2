#pragma once

// The account database of the adapter in a test's own files folder: a key of
// the form the adapter accepts, a file prepared with tables of the test's
// choosing, and the adapter's primary connection on it.

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"

#include <QAtomicInt>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace ZivraTest {

// 66 lower-case hex digits (one cipher-id byte and 32 key bytes), all but
// the first two made of `digit`.
inline QString databaseKey(char digit)
{
    return QStringLiteral("00") + QString(64, QLatin1Char(digit));
}

// Creates the account database file keyed as the adapter keys it and runs
// `statements` on it; false (with the error in `error`) on any failure.
inline bool seedAccountDatabase(const QString &key, const QStringList &statements, QString *error = nullptr)
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("seed-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_ZIVRA"), name);
        db.setDatabaseName(ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName()));
        ok = db.open();
        QStringList all;
        if (!key.isEmpty())
            all << QStringLiteral("PRAGMA key = \"x'%1'\"").arg(key)
                << QStringLiteral("PRAGMA cipher_compatibility = 3;");
        all << statements;
        for (const QString &sql : std::as_const(all)) {
            if (!ok)
                break;
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok && error)
                *error = sql + QStringLiteral(": ") + query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The adapter's primary connection on the calling thread, keyed with `key`.
inline bool openAccountDatabase(const QString &key)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    bool lockFailed = false;
    return ZivraDBAdapter::getConnection(key, lockFailed).isOpen();
}

// Closes every connection and points the files folder at `filesDir`, with
// the encrypted account database "zivra_db.sqlite" there; false when the
// name is refused.
inline bool useAccountFolder(const QString &filesDir)
{
    ZivraDBAdapter::closeAllConnections();
    ZivraAppContext::initialize(filesDir);
    ZivraDBAdapter::m_encryptedDB = true;
    return ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite"));
}

// A few tables with the columns the query and service tests use; not the
// account schema.
inline QStringList basicTables()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Zivra_User (_id INTEGER PRIMARY KEY, userIDHash TEXT UNIQUE, "
                       "userName TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Zivra_Message (_id INTEGER PRIMARY KEY, msgID TEXT, vGroupID TEXT, "
                       "clientMSN INTEGER, class INTEGER, state INTEGER, type INTEGER, destructTime INTEGER, "
                       "bodyText TEXT, skipCleanup INTEGER DEFAULT 0, bodyData BLOB)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Zivra_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, "
                       "code INTEGER, stringSec BLOB, FOREIGN KEY(msgRef) REFERENCES Zivra_Message(_id) ON DELETE "
                       "CASCADE, FOREIGN KEY(userRef) REFERENCES Zivra_User(userIDHash) ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Zivra_Files (fileName TEXT PRIMARY KEY, state INTEGER)"),
    };
}

// Points the files folder at `filesDir`, creates the account database there
// with basicTables() and opens the primary connection; false on any failure.
inline bool prepareAccountDatabase(const QString &filesDir, const QString &key)
{
    if (!useAccountFolder(filesDir))
        return false;
    return seedAccountDatabase(key, basicTables()) && openAccountDatabase(key);
}

// Points the files folder at `filesDir` and signs in to the account
// database there as a sign-in does, through initializeDB with `key`
// (creating the file with the whole schema when it is new).
inline bool startAccountDatabase(const QString &filesDir, const QString &key)
{
    if (!useAccountFolder(filesDir))
        return false;
    bool lockFailed = false;
    return ZivraDBAdapter::initializeDB(nullptr, key, lockFailed, nullptr, nullptr) && !lockFailed;
}

} // namespace ZivraTest
