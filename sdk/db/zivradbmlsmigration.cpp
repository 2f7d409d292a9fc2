#include "db/zivradbadapter.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace {

qint64 wallClock()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::atomic<ZivraDBAdapter::MigrationClock> s_migrationClock { &wallClock };

// Routes live at least this long, so that messages still in flight for the
// replaced conversation find their way.
constexpr qint64 kRouteLifeSeconds = 120;

// A key-value statement; failures are logged at debug level only.
bool runKeyValue(QSqlQuery &query, const QString &sql, const QVariantMap &values, const char *text)
{
    bool ok = query.prepare(sql);
    if (ok) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        ok = query.exec();
    }
    if (!ok)
        qDebug() << text << query.lastError();
    return ok;
}

} // namespace

void ZivraDBAdapter::setMigrationClock(MigrationClock clock)
{
    s_migrationClock.store(clock ? clock : &wallClock);
}

bool ZivraDBAdapter::loadMlsMigrations(QSqlQuery &query)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Zivra_MlsChatMigration"));
    return true;
}

int ZivraDBAdapter::purgeMlsMigrations()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    bool ok = query.prepare(QStringLiteral("DELETE FROM Zivra_MlsChatMigration WHERE migrateTime <= ?"));
    if (ok) {
        query.addBindValue(QVariant::fromValue<qint64>(s_migrationClock.load()() - kRouteLifeSeconds));
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << "purgeMlsMigrations: Could not delete mls migrations, Error=" << query.lastError();
        corruptionCheck(query.lastError());
        return 0;
    }
    const int rows = std::max(query.numRowsAffected(), 0);
    query.finish();
    return rows;
}

bool ZivraDBAdapter::addMlsMigration(const QString &chatIdOrig, const QString &chatIdNew)
{
    QMutexLocker locker(&m_lock);
    const qint64 now = s_migrationClock.load()();
    QSqlQuery query(getConnection());
    bool ok = query.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                                .arg(TABLE_Zivra_MlsChatMigration, Zivra_MlsChatMigration_KEY_chatIdOrig,
                                     Zivra_MlsChatMigration_KEY_chatIdNew, Zivra_MlsChatMigration_KEY_migrateTime));
    if (ok) {
        query.addBindValue(chatIdOrig);
        query.addBindValue(chatIdNew);
        query.addBindValue(QVariant::fromValue<qint64>(now));
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << "addMlsMigration, Error = " << query.lastError();
        corruptionCheck(query.lastError());
    }
    query.finish();
    return ok;
}

void ZivraDBAdapter::deleteMlsMigration(const QString &chatIdNew)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    bool ok = query.prepare(QStringLiteral("DELETE FROM Zivra_MlsChatMigration WHERE chatIdNew == ?"));
    if (ok) {
        query.addBindValue(chatIdNew);
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << "deleteMlsMigration, Error = " << query.lastError();
        corruptionCheck(query.lastError());
    }
    query.finish();
}

bool ZivraDBAdapter::addKeyValue(const QString &key, const QString &value)
{
    QMutexLocker locker(&m_lock);
    const QSqlDatabase db = getConnection();
    int existing = 0;
    {
        QSqlQuery count(db);
        if (!runKeyValue(count, QStringLiteral("SELECT COUNT(*) FROM ZivraIO_KeyValues WHERE kvkey = :KEY"),
                         { { QStringLiteral(":KEY"), key } }, "select KeyValue: SQL error"))
            return false;
        if (count.next())
            existing = count.value(0).toInt();
        count.finish();
    }
    QSqlQuery query(db);
    const QVariantMap values { { QStringLiteral(":KEY"), key }, { QStringLiteral(":VALUE"), value } };
    if (existing == 1)
        return runKeyValue(query, QStringLiteral("UPDATE ZivraIO_KeyValues SET kvvalue = :VALUE WHERE kvkey = :KEY"),
                           values, "update KeyValue: SQL error");
    return runKeyValue(query, QStringLiteral("INSERT INTO ZivraIO_KeyValues (kvkey, kvvalue) VALUES (:KEY, :VALUE)"),
                       values, "insert KeyValue: SQL error");
}

QString ZivraDBAdapter::getKeyValue(const QString &key)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!runKeyValue(query, QStringLiteral("SELECT kvvalue FROM ZivraIO_KeyValues WHERE kvkey = :KEY"),
                     { { QStringLiteral(":KEY"), key } }, "select KeyValue: SQL error"))
        return QString();
    return query.next() ? query.value(0).toString() : QString();
}

bool ZivraDBAdapter::deleteKeyValue(const QString &key)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    return runKeyValue(query, QStringLiteral("DELETE FROM ZivraIO_KeyValues WHERE kvkey = :KEY"),
                       { { QStringLiteral(":KEY"), key } }, "delete KeyValue: SQL error");
}

bool ZivraDBAdapter::clearAllKeyValues()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    return runKeyValue(query, QStringLiteral("DELETE FROM ZivraIO_KeyValues"), {}, "clear all KeyValues: SQL error");
}
