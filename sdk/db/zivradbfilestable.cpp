#include "db/zivradbfilestable.h"

#include "db/zivradbadapter.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ZivraCore {

void ZivraDBFilesTable::addEntry(const QString &path, int state)
{
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + ZivraDBAdapter::TABLE_Zivra_Files
        + QStringLiteral("(") + ZivraDBAdapter::Zivra_Files_fileName + QStringLiteral(", ")
        + ZivraDBAdapter::Zivra_Files_state + QStringLiteral(") VALUES ( ?, ? );");

    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    bool ok = query.prepare(sql);
    if (ok) {
        query.bindValue(0, path);
        query.bindValue(1, QString::number(state));
        ok = query.exec();
    }
    if (!ok) {
        qDebug() << "ZivraDBFilesTable::addEntry: " << query.lastError().text();
        ZivraDBAdapter::corruptionCheck(query.lastError());
    }
    query.finish();
}

void ZivraDBFilesTable::removeEntry(const QString &path)
{
    const QString sql = QStringLiteral("DELETE from ") + ZivraDBAdapter::TABLE_Zivra_Files + QStringLiteral(" where ")
        + ZivraDBAdapter::Zivra_Files_fileName + QStringLiteral(" = ?");

    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    bool ok = query.prepare(sql);
    if (ok) {
        query.bindValue(0, path);
        ok = query.exec();
    }
    if (!ok) {
        qDebug() << "ZivraDBFilesTable::removeEntry: " << query.lastError().text();
        ZivraDBAdapter::corruptionCheck(query.lastError());
    }
    query.finish();
}

int ZivraDBFilesTable::getState(const QString &path)
{
    const QString sql = QStringLiteral("SELECT ") + ZivraDBAdapter::Zivra_Files_state + QStringLiteral(" from ")
        + ZivraDBAdapter::TABLE_Zivra_Files + QStringLiteral(" where ") + ZivraDBAdapter::Zivra_Files_fileName
        + QStringLiteral(" = ?");

    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    int state = -1;
    if (query.prepare(sql)) {
        query.bindValue(0, path);
        if (query.exec() && query.next())
            state = query.value(0).toInt();
    }
    query.finish();
    return state;
}

QList<QString> ZivraDBFilesTable::getList(int state)
{
    QList<QString> paths;
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    if (!ZivraDBAdapter::isDBOpen())
        return paths;

    const QString sql = QStringLiteral("SELECT ") + ZivraDBAdapter::Zivra_Files_fileName + QStringLiteral(" from ")
        + ZivraDBAdapter::TABLE_Zivra_Files + QStringLiteral(" where ") + ZivraDBAdapter::Zivra_Files_state
        + QStringLiteral(" = ") + QString::number(state);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    if (query.prepare(sql) && query.exec()) {
        while (query.next())
            paths.append(query.value(0).toString());
    }
    query.finish();
    return paths;
}

} // namespace ZivraCore
