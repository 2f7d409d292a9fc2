#include "metrics/metricsdbadapter.h"

#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "metrics/websocketlatencymetric.h"
#include "runtime/zivraruntime.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QThread>

#include <algorithm>

QRecursiveMutex MetricsDBAdapter::m_metricDBLock;
std::atomic<bool> MetricsDBAdapter::dataBaseOpenedOnce { false };

namespace {

QMutex s_keyMutex;
QString s_key;
QAtomicInteger<quint64> s_connectionCounter { 0 };

const char DriverName[] = "QSQLCIPHER_ZIVRA";

void wipe(QString &text)
{
    if (!text.isEmpty())
        std::fill(text.data(), text.data() + text.size(), QChar(0));
    text.clear();
}

QString keyStatement()
{
    QMutexLocker locker(&s_keyMutex);
    if (s_key.isEmpty())
        return QString();
    // A PRAGMA takes no bound values: quotes are doubled so the key cannot
    // end the literal.
    QString literal = s_key;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("PRAGMA key = '%1';").arg(literal);
}

QString threadLabel()
{
    const QString name = QThread::currentThread()->objectName();
    if (!name.isEmpty())
        return name;
    return QString::number(quintptr(QThread::currentThreadId()), 16);
}

} // namespace

MetricsDBAdapter::MetricsDBAdapter(QObject *parent)
    : QObject(parent)
{ }

MetricsDBAdapter::~MetricsDBAdapter()
{
    closeConnection(false);
}

void MetricsDBAdapter::setDatabaseKey(const QString &key)
{
    QMutexLocker locker(&s_keyMutex);
    wipe(s_key);
    s_key = QString(key.constData(), key.size());
}

void MetricsDBAdapter::clearDatabaseKey()
{
    QMutexLocker locker(&s_keyMutex);
    wipe(s_key);
}

QString MetricsDBAdapter::databasePath()
{
    return ZivraAppContext::getFilesDir() + QStringLiteral("metrics/metrics.sqlite");
}

int MetricsDBAdapter::openConnection()
{
    QMutexLocker locker(&m_metricDBLock);
    QString key = keyStatement();
    if (key.isEmpty())
        return -1;
    if (dataBaseOpenedOnce && m_db.isOpen()) {
        wipe(key);
        qDebug() << "METRICS DATABASE: Already open.";
        return 1;
    }
    closeConnection(false);

    ZivraAppContext::createMetricsDir();
    m_connectionName = QStringLiteral("metric_%1_%2").arg(threadLabel()).arg(s_connectionCounter.loadRelaxed());
    m_db = QSqlDatabase::addDatabase(QLatin1String(DriverName), m_connectionName);
    m_db.setDatabaseName(databasePath());
    if (!m_db.open()) {
        wipe(key);
        qWarning() << "METRICS DATABASE: Failed to open Metrics DB:" << m_db.lastError().text();
        closeConnection(false);
        return -1;
    }
    bool ready = false;
    {
        QSqlQuery query(m_db);
        const bool keyed = query.exec(key);
        wipe(key);
        if (!keyed) {
            qCritical() << "METRICS DATABASE: Issue in opening database " << query.lastError().text();
        } else if (!query.exec(QStringLiteral("PRAGMA schema_version;"))) {
            qDebug() << "METRICS DATABASE: Corrupt M DB";
        } else {
            ready = true;
            const bool production =
                ZivraCore::ZivraRuntime::m_environmentType == ZivraCore::ZivraRuntime::ZIVRA_ENV_PRODUCTION;
            const QString pragmas[] = {
                QStringLiteral("PRAGMA journal_mode = WAL;"),
                QStringLiteral("PRAGMA synchronous = NORMAL;"),
                QStringLiteral("PRAGMA foreign_keys = ON;"),
                QStringLiteral("PRAGMA busy_timeout = 5000;"),
                production ? QStringLiteral("PRAGMA cipher_log_level = NONE;")
                           : QStringLiteral("PRAGMA cipher_log_level = ERROR;"),
                QStringLiteral("PRAGMA temp_store = MEMORY;"),
                QStringLiteral("PRAGMA cache_size = 500;"),
            };
            for (const QString &pragma : pragmas) {
                if (!query.exec(pragma))
                    qWarning() << "METRICS DATABASE:" << pragma << "failed:" << query.lastError().text();
            }
        }
    }
    if (!ready) {
        closeConnection(false);
        return -1;
    }
    s_connectionCounter.fetchAndAddRelaxed(1);
    m_failureLogged = false;
    if (!execSQL(WebsocketLatencyMetric::createTableWebsocketLatency())) {
        closeConnection(false);
        return -1;
    }
    dataBaseOpenedOnce = true;
    return 0;
}

void MetricsDBAdapter::closeConnection(bool deleteFiles)
{
    QMutexLocker locker(&m_metricDBLock);
    dataBaseOpenedOnce = false;
    if (!m_connectionName.isEmpty()) {
        qInfo() << "METRICS DATABASE: Closing Connection for connectionName: " << m_connectionName;
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connectionName.clear();
    }
    if (!deleteFiles)
        return;
    qInfo() << "METRICS DATABASE: Deleting metrics DB files";
    QDir dir(ZivraAppContext::getFilesDir() + QStringLiteral("metrics"));
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!dir.remove(name))
            qDebug() << "METRICS DATABASE: Error, could not delete file : " << name;
    }
    QDir().rmdir(dir.path());
}

bool MetricsDBAdapter::execSQL(const QString &statement)
{
    if (!m_db.isOpen()) {
        qDebug() << "METRICS DATABASE: returning back has DB closed";
        return false;
    }
    QSqlQuery query(m_db);
    if (query.exec(statement)) {
        m_failureLogged = false;
        return true;
    }
    // Only the first failure of a series: a broken database fails every time.
    if (!m_failureLogged) {
        m_failureLogged = true;
        qWarning().noquote() << "METRICS DATABASE: QUERY: failed query = '" + ZivraLogger::redacted(statement)
                + "', error = " + query.lastError().text();
    }
    return false;
}

QSqlQuery MetricsDBAdapter::runQuery(const QString &statement)
{
    QSqlQuery query(m_db.isOpen() ? m_db : QSqlDatabase());
    query.prepare(statement);
    return query;
}

MetricsDBAdapter::WebsocketLatencyIndexes::WebsocketLatencyIndexes(const QSqlRecord &record)
    : timestamp(record.indexOf(QStringLiteral("timestamp")))
    , latency(record.indexOf(QStringLiteral("latency")))
    , processed(record.indexOf(QStringLiteral("processed")))
{ }
