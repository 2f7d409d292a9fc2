#include "db/zivradbadapter.h"

#include "environment/zivralogger.h"

#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/users/zivraapp.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <algorithm>

const QString ZivraDBAdapter::Zivra_Error_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_Error_KEY_msgRef = QStringLiteral("msgRef");
const QString ZivraDBAdapter::Zivra_Error_KEY_usrRef = QStringLiteral("userRef");
const QString ZivraDBAdapter::Zivra_Error_KEY_code = QStringLiteral("code");
const QString ZivraDBAdapter::Zivra_Error_KEY_stringSec = QStringLiteral("stringSec");

QString ZivraDBAdapter::DATABASE_NAME = QStringLiteral("zivra_db.sqlite");
QRecursiveMutex ZivraDBAdapter::m_lock;
QRecursiveMutex ZivraDBAdapter::m_dbConnectionLock;
QHash<int, QSqlDatabase *> ZivraDBAdapter::m_dbConnections;
QThreadStorage<int> ZivraDBAdapter::m_dbConnectionIds;
int ZivraDBAdapter::m_dbConnectionCount = 1;
std::atomic<bool> ZivraDBAdapter::m_encryptedDB { true };
thread_local bool ZivraDBAdapter::m_noErrorLog = false;
QByteArray ZivraDBAdapter::m_dbk;
QByteArray ZivraDBAdapter::m_dbCache;

namespace {

constexpr int kKeyStringLength = 66;

// Overwrites our own copy of a secret; a shared copy is detached first,
// so wipe only strings nobody else holds.
void wipe(QString &text)
{
    if (!text.isEmpty())
        std::fill(text.data(), text.data() + text.size(), QChar(0));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        std::fill(bytes.data(), bytes.data() + bytes.size(), char(0));
    bytes.clear();
}

// The only key form the database is ever keyed with. Anything else (an
// empty string from a failed derivation above all) would key SQLCipher
// with a fixed passphrase and create or open the file under it.
bool isKeyString(const QString &key)
{
    return key.size() == kKeyStringLength && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// "<name>=<value>" of a pragma, for the connection log line.
QString pragmaState(const QString &pragma, QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("PRAGMA %1").arg(pragma));
    if (!query.exec()) {
        qWarning() << "DATABASE PRAGMA: failed to query pragma " << pragma;
        ZivraDBAdapter::corruptionCheck(query.lastError());
        query.finish();
        return QString();
    }
    QString state = pragma + QLatin1Char('=');
    if (query.size() != 0) {
        if (!query.next()) {
            state += QStringLiteral("[NoResult]");
        } else {
            const QVariant value = query.value(0);
            state += value.canConvert<QString>() ? value.toString() : QStringLiteral("[UnknownDataType]");
        }
    }
    query.finish();
    return state;
}

QString threadNamePart()
{
    const QThread *thread = QThread::currentThread();
    if (!thread)
        return QStringLiteral("<unassigned>");
    return thread->objectName();
}

} // namespace

ZivraDBAdapter::ErrorIndexes::ErrorIndexes(const QSqlRecord &record)
    : id(record.indexOf(Zivra_Error_KEY_id))
    , msgRef(record.indexOf(Zivra_Error_KEY_msgRef))
    , userRef(record.indexOf(Zivra_Error_KEY_usrRef))
    , code(record.indexOf(Zivra_Error_KEY_code))
    , stringSec(record.indexOf(Zivra_Error_KEY_stringSec))
{ }

ZivraDBAdapter::MessageGapIndexes::MessageGapIndexes(const QSqlRecord &record)
    : msgID(record.indexOf(QStringLiteral("msgID")))
    , vGroupID(record.indexOf(QStringLiteral("vGroupID")))
    , clientMSN(record.indexOf(QStringLiteral("clientMSN")))
{ }

// ---- names ----

bool ZivraDBAdapter::setDBName(const QString &name)
{
    if (isDBOpen()) {
        qWarning() << "DATABASE: You can NOT change the name on the database if it's open!";
        return false;
    }
    DATABASE_NAME = name;
    return true;
}

QString ZivraDBAdapter::getDBName()
{
    return DATABASE_NAME;
}

bool ZivraDBAdapter::doesDBExist()
{
    return QFileInfo::exists(ZivraAppContext::getFilePath(DATABASE_NAME));
}

bool ZivraDBAdapter::setDBNameForUser(const QString &user)
{
    return setDBName(QStringLiteral("zivra_db.sqlite.") + user);
}

// ---- key cache ----

void ZivraDBAdapter::setCache(const QString &key)
{
    QMutexLocker locker(&m_lock);
    wipe(m_dbk);
    wipe(m_dbCache);
    m_dbk = ZivraCryptoInterface::randomGCMKey();
    QByteArray plain = key.toUtf8();
    m_dbCache = ZivraCryptoInterface::encodePlainTextGCM(plain, m_dbk);
    wipe(plain);
}

QString ZivraDBAdapter::getCache()
{
    // Under the lock: setCache and closeAllConnections replace both arrays
    // from other threads.
    QMutexLocker locker(&m_lock);
    if (m_dbCache.isEmpty())
        return QString();
    QByteArray plain = ZivraCryptoInterface::decodeCipherTextGCM(m_dbCache, m_dbk, nullptr);
    const QString key = QString::fromUtf8(plain);
    wipe(plain);
    return key;
}

void ZivraDBAdapter::clearCache()
{
    QMutexLocker locker(&m_lock);
    wipe(m_dbk);
    wipe(m_dbCache);
}

// ---- connections ----

QSqlDatabase *ZivraDBAdapter::findConnection()
{
    QMutexLocker locker(&m_dbConnectionLock);
    if (!m_dbConnectionIds.hasLocalData())
        m_dbConnectionIds.setLocalData(0);
    return m_dbConnections.value(m_dbConnectionIds.localData(), nullptr);
}

QSqlDatabase *ZivraDBAdapter::createConnection()
{
    QMutexLocker locker(&m_dbConnectionLock);
    const QString name = threadNamePart() + QLatin1Char('_') + QString::number(m_dbConnectionCount);
    auto *db = new QSqlDatabase;
    *db = QSqlDatabase::addDatabase(QLatin1String(DriverName), name);
    db->setDatabaseName(ZivraAppContext::getFilePath(DATABASE_NAME));
    if (!db->open()) {
        const QSqlError error = db->lastError();
        qCritical() << "DATABASE CONNECT (" << name << "): Error opening database, (" << error.nativeErrorCode() << ") "
                    << error.text();
        delete db;
        // The next attempt takes the same name, which replaces this entry.
        return nullptr;
    }
    m_dbConnectionIds.setLocalData(m_dbConnectionCount);
    m_dbConnections.insert(m_dbConnectionCount, db);
    ++m_dbConnectionCount;
    return db;
}

bool ZivraDBAdapter::prepareConnection(QSqlDatabase &db, const QString &key, bool createDB, bool &lockFailed,
                                       bool isPrimary)
{
    QMutexLocker locker(&m_lock);
    lockFailed = false;
    const QString name = db.connectionName();
    QString cipherVersion;

    if (m_encryptedDB) {
        if (!isKeyString(key)) {
            qCritical() << "DATABASE CONNECT (" << name
                        << "): Error setting key for the database, the key is not a database key string.";
            closeConnection();
            return false;
        }
        QString statement = QStringLiteral("PRAGMA key = \"x'") + key + QStringLiteral("'\"");
        bool keyed = false;
        QSqlError error;
        {
            QSqlQuery query(db);
            keyed = query.exec(statement);
            error = query.lastError();
            query.finish();
        }
        // The query that held a copy of the text is gone: this wipes the
        // only one left.
        wipe(statement);
        if (!keyed) {
            qCritical() << "DATABASE CONNECT (" << name << "): Error setting key for the database, ("
                        << error.nativeErrorCode() << ") " << error.text();
            closeConnection();
            return false;
        }
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA cipher_version")) && query.next())
            cipherVersion = query.value(0).toString();
        query.finish();
        query.exec(QStringLiteral("PRAGMA cipher_compatibility = 3;"));
        query.finish();
    }

    for (const char *pragma : { "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                "PRAGMA temp_store = MEMORY", "PRAGMA cipher_log_level = NONE" }) {
        QSqlQuery query(db);
        query.exec(QLatin1String(pragma));
        query.finish();
    }

    if (createDB)
        createDatabase(db);

    if (m_encryptedDB) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT COUNT(*) from Zivra_User"));
        if (!query.isActive()) {
            const QSqlError error = query.lastError();
            qCritical() << "DATABASE CONNECT (" << name << "): Password error opening database, ("
                        << error.nativeErrorCode() << ") " << error.text();
            query.finish();
            closeConnection();
            return false;
        }
        query.finish();
    }

    qDebug().noquote().nospace() << "DATABASE CONNECT" << (isPrimary ? " (primary)" : "") << ": (" << name << ", "
                                 << "sqlCipher " << cipherVersion << ", "
                                 << pragmaState(QStringLiteral("locking_mode"), db) << ", "
                                 << pragmaState(QStringLiteral("journal_mode"), db) << ", "
                                 << pragmaState(QStringLiteral("synchronous"), db) << ", "
                                 << pragmaState(QStringLiteral("temp_store"), db) << ")";

    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    query.finish();
    return true;
}

QSqlDatabase ZivraDBAdapter::getConnection()
{
    QString key = getCache();
    if (key.isEmpty()) {
        qCritical() << "DATABASE CONNECT GET: failed, primary connection has not yet been opened via initializeDB().";
        return QSqlDatabase();
    }
    wipe(key);

    if (QSqlDatabase *found = findConnection())
        return *found;

    QSqlDatabase *created = createConnection();
    if (!created)
        return QSqlDatabase();
    key = getCache();
    bool lockFailed = false;
    const bool prepared = prepareConnection(*created, key, false, lockFailed, false);
    wipe(key);
    if (!prepared)
        return QSqlDatabase();
    return *created;
}

QSqlDatabase ZivraDBAdapter::getConnection(const QString &key, bool &lockFailed)
{
    QMutexLocker locker(&m_lock);
    const bool exists = doesDBExist();
    QSqlDatabase *db = findConnection();
    if (!db) {
        db = createConnection();
        if (!db || !prepareConnection(*db, key, !exists, lockFailed, true))
            return QSqlDatabase();
    }
    setCache(key);
    return *db;
}

bool ZivraDBAdapter::isDBOpen()
{
    QMutexLocker locker(&m_dbConnectionLock);
    if (!m_dbConnectionIds.hasLocalData())
        return false;
    QSqlDatabase *db = m_dbConnections.value(m_dbConnectionIds.localData(), nullptr);
    if (!db) {
        qDebug() << "DATABASE CONNECTION ISOPEN: Connection not found.";
        return false;
    }
    return db->isOpen();
}

namespace {

// Closes and deletes a connection object and drops its name from the
// driver registry (names are never reused).
void destroyConnection(QSqlDatabase *db)
{
    const QString name = db->connectionName();
    db->close();
    delete db;
    QSqlDatabase::removeDatabase(name);
}

} // namespace

void ZivraDBAdapter::closeConnection()
{
    QMutexLocker locker(&m_dbConnectionLock);
    if (!m_dbConnectionIds.hasLocalData()) {
        qDebug() << "DATABASE CONNECT CLOSE: Connection not found, no thread local data found.";
        return;
    }
    const int id = m_dbConnectionIds.localData();
    QSqlDatabase *db = m_dbConnections.value(id, nullptr);
    if (!db) {
        qDebug() << "DATABASE CONNECT CLOSE: Connection not found.";
        return;
    }
    {
        QSqlQuery query(*db);
        query.exec(QStringLiteral("PRAGMA analysis_limit=400"));
        query.exec(QStringLiteral("PRAGMA optimize"));
        query.finish();
    }
    qDebug() << "DATABASE CONNECT CLOSE: Connection removed - " << db->connectionName();
    m_dbConnectionIds.setLocalData(0);
    m_dbConnections.remove(id);
    destroyConnection(db);
}

void ZivraDBAdapter::closeAllConnections()
{
    QMutexLocker locker(&m_lock);
    ZivraCore::ZivraApp::clearAppCache();
    ZivraCore::ZivraConvo::clearConvoList();
    ZivraCore::ZivraUser::clearUserCache();

    {
        QMutexLocker connectionLocker(&m_dbConnectionLock);
        const QHash<int, QSqlDatabase *> connections = std::exchange(m_dbConnections, {});
        for (QSqlDatabase *db : connections) {
            qDebug() << "DATABASE CONNECTION CLOSE: Connection removed - " << db->connectionName();
            destroyConnection(db);
        }
    }
    clearCache();
}

// ---- statements ----

QSqlQuery ZivraDBAdapter::runQuery(const QString &sql, QSqlDatabase db)
{
    QSqlQuery query(sql, db.isValid() ? db : getConnection());
    if (!m_noErrorLog && query.lastError().type() != QSqlError::NoError) {
        qCritical() << "DATABASE QUERY: failed query = '" << ZivraLogger::redacted(sql)
                    << "', error = " << query.lastError().text();
        corruptionCheck(query.lastError());
    }
    return query;
}

bool ZivraDBAdapter::execSQL(const QString &sql, QSqlDatabase &db)
{
    QSqlQuery query = runQuery(sql, db);
    const QSqlError error = query.lastError();
    query.finish();
    if (error.type() == QSqlError::NoError)
        return true;
    corruptionCheck(error);
    return false;
}

bool ZivraDBAdapter::isCorruptionError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (ok && code == 11)
        return true;
    return error.text().contains(QLatin1String("malformed"), Qt::CaseSensitive);
}

void ZivraDBAdapter::corruptionCheck(const QSqlError &error)
{
    if (!isCorruptionError(error))
        return;
    if (ZivraDatabaseService *service = ZivraCore::ZivraRuntime::dbSvc())
        service->dbCorruptionDetected();
}

void ZivraDBAdapter::integrityCheck()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    query.prepare(QStringLiteral("PRAGMA integrity_check"));
    qInfo() << "DATABASE INTEGRITY CHECK: performing database integrity check.";
    if (query.exec()) {
        while (query.next())
            qInfo() << "DATABASE INTEGRITY CHECK INFO: " << query.value(0).toString();
    } else {
        qCritical() << "DATABASE INTEGRITY CHECK: check failed.";
    }
    query.finish();
    qInfo() << "DATABASE INTEGRITY CHECK: complete.";
}

void ZivraDBAdapter::vacuum()
{
    QSqlDatabase db = getConnection();
    execSQL(QStringLiteral("VACUUM"), db);
}

void ZivraDBAdapter::loadTestUsers(int count, ZivraCore::ZivraSession *session)
{
    Q_UNUSED(session)
    if (count <= 0)
        return;
    QMutexLocker locker(&m_lock);
    QSqlDatabase db = getConnection();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("INSERT OR IGNORE INTO Zivra_User (userIDHash, userName) VALUES (?, ?)")))
        return;
    db.transaction();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("testuser%1").arg(i);
        query.addBindValue(QStringLiteral("test-%1").arg(i));
        query.addBindValue(name);
        if (!query.exec()) {
            qWarning() << "loadTestUsers: insert failed, Error =" << query.lastError().text();
            corruptionCheck(query.lastError());
            break;
        }
    }
    db.commit();
}
