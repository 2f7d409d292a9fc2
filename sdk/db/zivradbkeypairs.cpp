#include "db/zivradbadapter.h"

#include "runtime/zivraappclock.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Prepares and runs one statement on a query of its own on the calling
// thread's connection; a failure is logged after `failureText` and checked
// for corruption.
bool execBound(const QString &sql, const QVariantList &values, const char *failureText)
{
    QSqlQuery query(ZivraDBAdapter::getConnection());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    const bool ok = query.exec();
    if (!ok) {
        qCritical() << failureText << query.lastError();
        ZivraDBAdapter::corruptionCheck(query.lastError());
    }
    query.finish();
    return ok;
}

bool updateAccountNumber(const QString &column, qint64 number, const char *failureText)
{
    return execBound(QStringLiteral("UPDATE ") + ZivraDBAdapter::TABLE_Zivra_Account + QStringLiteral(" SET ") + column
                         + QStringLiteral(" = ? WHERE ") + ZivraDBAdapter::Zivra_Account_KEY_id
                         + QStringLiteral(" = ?"),
                     { number, 1 }, failureText);
}

} // namespace

bool ZivraDBAdapter::buildRetrieveKeyPairQuery(QSqlQuery &query, qint64 identifier)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Zivra_KeyPair WHERE identifier = ?"));
    query.addBindValue(identifier);
    return true;
}

bool ZivraDBAdapter::expireKeyPairQuery(qint64 identifier, qint64 expireTime)
{
    QMutexLocker locker(&m_lock);
    return execBound(QStringLiteral("UPDATE ") + TABLE_Zivra_KeyPair + QStringLiteral(" SET ")
                         + Zivra_KeyPair_KEY_expireTime + QStringLiteral(" = ? WHERE ") + Zivra_KeyPair_KEY_identifier
                         + QStringLiteral(" = ?"),
                     { expireTime, identifier }, "expireKeyPairQuery: database update failure, Error=");
}

bool ZivraDBAdapter::markKeyExpiresWithId(qint64 identifier, qint64 lifetime)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const ZivraAppClock *clock = ZivraAppClock::getManager();
    const qint64 now = clock ? clock->currentTime() : -1;
    query.prepare(QStringLiteral(
        "UPDATE Zivra_KeyPair SET expireTime = ? WHERE (dnd = 0) AND (expireTime = 0) AND (identifier = ?)"));
    query.addBindValue(now + lifetime);
    query.addBindValue(identifier);
    const bool ok = query.exec();
    if (!ok) {
        qCritical() << "ZivraKeyPair::markKeyExpiresWithId: " << query.lastError().text();
        corruptionCheck(query.lastError());
    }
    query.finish();
    return ok;
}

bool ZivraDBAdapter::deleteExpiredKeyPairs(qint64 now)
{
    QMutexLocker locker(&m_lock);
    const QString condition = QStringLiteral("WHERE (expireTime != 0) AND (expireTime < ?)");

    QSqlQuery count(getConnection());
    count.prepare(QStringLiteral("SELECT COUNT(identifier) FROM Zivra_KeyPair ") + condition);
    count.addBindValue(now);
    if (!count.exec()) {
        qCritical() << "DELETE KEYPAIRS: Failed expired keys count, Error=" << count.lastError();
        corruptionCheck(count.lastError());
        count.finish();
        return false;
    }
    const int expired = count.next() ? count.value(0).toInt() : 0;
    count.finish();
    if (expired == 0)
        return true;

    QSqlQuery remove(getConnection());
    remove.prepare(QStringLiteral("DELETE FROM Zivra_KeyPair ") + condition);
    remove.addBindValue(now);
    const bool ok = remove.exec();
    if (ok) {
        qInfo().nospace().noquote() << "DELETE KEYPAIRS: Deleted " << expired
                                    << " expired keys whose expire time was < " << now;
    } else {
        qCritical() << "DELETE KEYPAIRS: Failed expired keys delete, Error=" << remove.lastError();
        corruptionCheck(remove.lastError());
    }
    remove.finish();
    return ok;
}

bool ZivraDBAdapter::deleteKeyPairWithID(qint64 identifier)
{
    QMutexLocker locker(&m_lock);
    return execBound(QStringLiteral("DELETE FROM ") + TABLE_Zivra_KeyPair + QStringLiteral(" WHERE ")
                         + Zivra_KeyPair_KEY_identifier + QStringLiteral(" = ?"),
                     { identifier }, "deleteKeyPairWithID: database update failure, Error=");
}

bool ZivraDBAdapter::deleteKeyPairWithIDAndTS(qint64 identifier, qint64 timestamp)
{
    QMutexLocker locker(&m_lock);
    return execBound(QStringLiteral("DELETE FROM ") + TABLE_Zivra_KeyPair + QStringLiteral(" WHERE ")
                         + Zivra_KeyPair_KEY_identifier + QStringLiteral(" = ? AND ") + Zivra_KeyPair_KEY_timestamp
                         + QStringLiteral(" = ?"),
                     { identifier, timestamp }, "deleteKeyPairWithIDAndTS: database delete failure, Error=");
}

bool ZivraDBAdapter::updateAccountLastServerMSN(qint64 number)
{
    return updateAccountNumber(Zivra_Account_KEY_lastServerMSN, number,
                               "updateAccountLastServerMSN: database update failure, Error=");
}

bool ZivraDBAdapter::updateAccountNextClientMSN(qint64 number)
{
    return updateAccountNumber(Zivra_Account_KEY_nextClientMSN, number,
                               "updateAccountNextClientMSN: database update failure, Error=");
}

bool ZivraDBAdapter::updateAccountNextExpectedClientMSN(qint64 number)
{
    return updateAccountNumber(Zivra_Account_KEY_nextExpectedClientMSN, number,
                               "updateAccountNextExpectedClientMSN: database update failure, Error=");
}

bool ZivraDBAdapter::queryForceSqlError()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Zivra_Message WHERE dummy = 20"));
    const bool ok = query.exec();
    if (!ok) {
        const QSqlError error(QStringLiteral("Unable to fetch row"), QStringLiteral("database disk image is malformed"),
                              QSqlError::UnknownError, QStringLiteral("11"));
        qCritical() << "queryForceSqlError, Error=" << error;
        corruptionCheck(error);
    }
    query.finish();
    return ok;
}
