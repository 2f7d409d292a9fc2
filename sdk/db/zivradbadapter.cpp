#include "db/zivradbadapter.h"

#include "environment/zivralogger.h"

#include "keys/zivraappcontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QThread>
#include <QThreadStorage>
#include <QVariant>

const QString ZivraDBAdapter::Zivra_Error_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_Error_KEY_msgRef = QStringLiteral("msgRef");
const QString ZivraDBAdapter::Zivra_Error_KEY_usrRef = QStringLiteral("userRef");
const QString ZivraDBAdapter::Zivra_Error_KEY_code = QStringLiteral("code");
const QString ZivraDBAdapter::Zivra_Error_KEY_stringSec = QStringLiteral("stringSec");

QRecursiveMutex ZivraDBAdapter::m_lock;
std::atomic<bool> ZivraDBAdapter::m_encryptedDB { true };

namespace {

// Name and key of the database, guarded by their own mutex so that reading
// them never waits for a long statement.
QMutex s_configMutex;
QString s_dbName = QStringLiteral("zivra.db");
QString s_dbKey;
// Raised whenever every connection must be reopened (new name, new key,
// all closed): each thread notices on its next getConnection().
QAtomicInteger<quint64> s_generation { 1 };
QAtomicInteger<quint64> s_connectionCounter { 0 };

void wipe(QString &text)
{
    if (!text.isEmpty()) {
        // data() detaches, so only our own copy is overwritten.
        std::fill(text.data(), text.data() + text.size(), QChar(0));
    }
    text.clear();
}

QString dbPath()
{
    QMutexLocker locker(&s_configMutex);
    if (QDir::isAbsolutePath(s_dbName))
        return s_dbName;
    return ZivraAppContext::getFilePath(s_dbName);
}

QString keyStatement()
{
    QMutexLocker locker(&s_configMutex);
    if (s_dbKey.isEmpty())
        return QString();
    // A PRAGMA takes no bound values: the passphrase goes in as an SQL
    // string literal with its quotes doubled, so it cannot end the literal.
    QString literal = s_dbKey;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("PRAGMA key = '%1'").arg(literal);
}

// The calling thread's connection; removed when the thread ends.
struct ThreadConnection
{
    QString name;
    quint64 generation = 0;

    ~ThreadConnection() { drop(); }

    void drop()
    {
        if (name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }
};

// QThreadStorage (not thread_local): its data goes before QThread::wait()
// returns, so a finished thread leaves no connection behind.
QThreadStorage<ThreadConnection *> s_connections;

ThreadConnection &threadConnection()
{
    if (!s_connections.hasLocalData())
        s_connections.setLocalData(new ThreadConnection);
    return *s_connections.localData();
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

void ZivraDBAdapter::setDBName(const QString &name)
{
    {
        QMutexLocker locker(&s_configMutex);
        if (s_dbName == name)
            return;
        s_dbName = name;
    }
    s_generation.fetchAndAddOrdered(1);
}

QString ZivraDBAdapter::getDBName()
{
    QMutexLocker locker(&s_configMutex);
    return s_dbName;
}

void ZivraDBAdapter::setDBKey(const QString &key)
{
    {
        QMutexLocker locker(&s_configMutex);
        wipe(s_dbKey);
        s_dbKey = QString(key.constData(), key.size());
    }
    s_generation.fetchAndAddOrdered(1);
}

void ZivraDBAdapter::clearDBKey()
{
    {
        QMutexLocker locker(&s_configMutex);
        wipe(s_dbKey);
    }
    s_generation.fetchAndAddOrdered(1);
}

QString ZivraDBAdapter::connectionNameForThisThread()
{
    return QStringLiteral("zivra-db-%1-%2")
        .arg(quintptr(QThread::currentThreadId()), 0, 16)
        .arg(s_connectionCounter.fetchAndAddRelaxed(1));
}

QSqlDatabase ZivraDBAdapter::getConnection()
{
    QMutexLocker locker(&m_lock);
    ThreadConnection &conn = threadConnection();
    const quint64 generation = s_generation.loadAcquire();
    if (!conn.name.isEmpty() && conn.generation == generation) {
        QSqlDatabase db = QSqlDatabase::database(conn.name, false);
        if (db.isOpen())
            return db;
    }
    conn.drop();

    conn.name = connectionNameForThisThread();
    conn.generation = generation;
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(DriverName), conn.name);
    db.setDatabaseName(dbPath());
    if (!db.open()) {
        qWarning() << "DATABASE: could not open the database, Error =" << db.lastError().text();
        return db;
    }

    QSqlQuery query(db);
    if (m_encryptedDB) {
        const QString statement = keyStatement();
        if (statement.isEmpty())
            qWarning() << "DATABASE: no database key set; the database stays unreadable.";
        else if (!query.exec(statement))
            qWarning() << "DATABASE: keying failed, Error =" << query.lastError().text();
    }
    if (!query.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        qWarning() << "DATABASE: could not enable foreign keys, Error =" << query.lastError().text();
    return db;
}

void ZivraDBAdapter::closeConnection()
{
    QMutexLocker locker(&m_lock);
    threadConnection().drop();
}

void ZivraDBAdapter::closeAllConnections()
{
    QMutexLocker locker(&m_lock);
    // Connections belong to their threads: ours goes now, the others are
    // replaced on their next use and removed when their threads end.
    s_generation.fetchAndAddOrdered(1);
    threadConnection().drop();
}

bool ZivraDBAdapter::createTables()
{
    static const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS Zivra_User (_id INTEGER PRIMARY KEY, userIDHash TEXT UNIQUE, "
        "userName TEXT)",
        "CREATE TABLE IF NOT EXISTS Zivra_Message (_id INTEGER PRIMARY KEY, msgID TEXT, vGroupID TEXT, "
        "clientMSN INTEGER, class INTEGER, state INTEGER, type INTEGER, destructTime INTEGER, "
        "bodyText TEXT, skipCleanup INTEGER DEFAULT 0, fileMeta TEXT)",
        "CREATE TABLE IF NOT EXISTS Zivra_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, "
        "code INTEGER, stringSec BLOB, FOREIGN KEY(msgRef) REFERENCES Zivra_Message(_id) ON DELETE "
        "CASCADE, FOREIGN KEY(userRef) REFERENCES Zivra_User(userIDHash) ON DELETE CASCADE)",
        "CREATE TABLE IF NOT EXISTS Zivra_Files (fileName TEXT PRIMARY KEY, state INTEGER)",
    };
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    for (const char *sql : statements) {
        if (!query.exec(QLatin1String(sql))) {
            qWarning() << "DATABASE: could not create table, Error =" << query.lastError().text();
            corruptionCheck(query.lastError());
            return false;
        }
    }
    return true;
}

std::atomic<bool> ZivraDBAdapter::m_noErrorLog { false };

QSqlQuery ZivraDBAdapter::runQuery(const QString &sql, QSqlDatabase db)
{
    if (!db.isValid())
        db = getConnection();
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        if (!m_noErrorLog.load()) {
            qCritical().noquote().nospace() << "DATABASE QUERY: failed query = '" << ZivraLogger::redacted(sql)
                                            << "', error = " << query.lastError().text();
        }
        corruptionCheck(query.lastError());
    }
    return query;
}

bool ZivraDBAdapter::isCorruptionError(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String("11")
        || error.text().contains(QLatin1String("malformed"), Qt::CaseSensitive);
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
    qInfo() << "DATABASE INTEGRITY CHECK: performing database integrity check.";
    QSqlQuery query(getConnection());
    if (query.exec(QStringLiteral("PRAGMA integrity_check"))) {
        while (query.next())
            qInfo().noquote() << QStringLiteral("DATABASE INTEGRITY CHECK INFO: ") + query.value(0).toString();
    } else {
        qWarning() << "DATABASE INTEGRITY CHECK: check failed.";
    }
    qInfo() << "DATABASE INTEGRITY CHECK: complete.";
}

bool ZivraDBAdapter::buildRetrieveErrorQuery(QSqlQuery &query, int id)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());
    if (!query.prepare(QStringLiteral("SELECT * FROM Zivra_Error WHERE _id = ?")))
        return false;
    query.addBindValue(id);
    return true;
}

bool ZivraDBAdapter::deleteError(int id)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!query.prepare(QStringLiteral("DELETE FROM Zivra_Error WHERE _id = ?"))) {
        qWarning() << "Error deleteError(), Error = " << query.lastError();
        return false;
    }
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning() << "Error deleteError(), Error = " << query.lastError();
        corruptionCheck(query.lastError());
        return false;
    }
    return true;
}

bool ZivraDBAdapter::buildQueryOutboxForClientMSNRange(QSqlQuery &query, long long first, long long last)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());
    if (!query.prepare(QStringLiteral("SELECT msgID, vGroupID, clientMSN FROM Zivra_Message WHERE class = 2 "
                                      "AND clientMSN >= ? AND clientMSN <= ? ORDER BY clientMSN ASC")))
        return false;
    query.addBindValue(first);
    query.addBindValue(last);
    return true;
}

int ZivraDBAdapter::execCount(const QString &sql, const char *failureText)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!query.exec(sql)) {
        qWarning().noquote() << QLatin1String(failureText) + query.lastError().text();
        corruptionCheck(query.lastError());
        return 0;
    }
    return query.numRowsAffected() > 0 ? query.numRowsAffected() : 0;
}

int ZivraDBAdapter::deleteInboxMessageStubs()
{
    return execCount(QStringLiteral("DELETE FROM Zivra_Message WHERE state = 0"),
                     "deleteInboxMessageStubs: Could not delete inbox message stubs, Error=");
}

int ZivraDBAdapter::queryDeleteDeleteInvalidMessageTypes()
{
    return execCount(QStringLiteral("DELETE FROM Zivra_Message WHERE type IN (0, 4011, 4012, 4013, 4014) "
                                    "OR (type = 7000 AND (bodyText IS NULL OR bodyText = '')) "
                                    "OR CAST(type AS TEXT) LIKE '9%'"),
                     "queryDeleteDeleteInvalidMessageTypes: Could not delete invalid messages, Error=");
}

int ZivraDBAdapter::queryDeleteDuplicateMessages()
{
    return execCount(QStringLiteral("DELETE FROM Zivra_Message WHERE msgID IS NOT NULL AND _id NOT IN "
                                    "(SELECT MIN(_id) FROM Zivra_Message WHERE msgID IS NOT NULL GROUP BY msgID)"),
                     "queryDeleteDuplicateMessages: Could not delete duplicate messages, Error=");
}

int ZivraDBAdapter::queryDeleteExpiredMessages(ZivraCore::ZivraSession *session, long long now)
{
    Q_UNUSED(session)
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const QString sql = QStringLiteral("DELETE FROM Zivra_Message WHERE destructTime > 0 AND destructTime <= ? "
                                       "AND state IN (1, 4, 5) AND (skipCleanup IS NULL OR skipCleanup = 0)");
    if (!query.prepare(sql)) {
        qWarning().noquote() << QStringLiteral("queryDeleteExpiredMessages: Could not delete old messages, Error=")
                + query.lastError().text();
        return 0;
    }
    query.addBindValue(now);
    if (!query.exec()) {
        qWarning().noquote() << QStringLiteral("queryDeleteExpiredMessages: Could not delete old messages, Error=")
                + query.lastError().text();
        corruptionCheck(query.lastError());
        return 0;
    }
    return query.numRowsAffected() > 0 ? query.numRowsAffected() : 0;
}

QStringList ZivraDBAdapter::getFileMessageGUIDs()
{
    QStringList guids;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!query.exec(QStringLiteral("SELECT fileMeta FROM Zivra_Message WHERE type = 6000"))) {
        corruptionCheck(query.lastError());
        return guids;
    }
    while (query.next()) {
        const QJsonObject meta = QJsonDocument::fromJson(query.value(0).toByteArray()).object();
        const QString guid = meta.value(QStringLiteral("guid")).toString();
        if (!guid.isEmpty())
            guids.append(guid);
    }
    return guids;
}

void ZivraDBAdapter::dumpNetworkRooms()
{
    qInfo() << "DATABASE DUMP: network rooms: none stored.";
}

void ZivraDBAdapter::dumpMessageStatus()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!query.exec(QStringLiteral("SELECT state, COUNT(*) FROM Zivra_Message GROUP BY state ORDER BY state"))) {
        qWarning() << "DATABASE DUMP: message status failed, Error =" << query.lastError().text();
        return;
    }
    while (query.next())
        qInfo() << "DATABASE DUMP: message state" << query.value(0).toInt() << "count" << query.value(1).toLongLong();
}

void ZivraDBAdapter::dumpMessageIDTable()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!query.exec(QStringLiteral("SELECT _id, msgID, vGroupID, clientMSN FROM Zivra_Message ORDER BY _id"))) {
        qWarning() << "DATABASE DUMP: message ids failed, Error =" << query.lastError().text();
        return;
    }
    while (query.next())
        qInfo() << "DATABASE DUMP: message" << query.value(0).toLongLong() << query.value(1).toString()
                << query.value(2).toString() << query.value(3).toLongLong();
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
