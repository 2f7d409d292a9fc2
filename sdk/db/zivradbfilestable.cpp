#include "db/zivradbfilestable.h"

#include "db/zivradbadapter.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

namespace ZivraCore {

void ZivraDBFilesTable::addEntry(const QString &path, int state)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    if (!query.prepare(QStringLiteral("INSERT OR REPLACE INTO Zivra_Files (fileName, state) VALUES (?, ?)"))) {
        qWarning() << "ZivraDBFilesTable::addEntry: prepare failed, Error =" << query.lastError().text();
        return;
    }
    query.addBindValue(path);
    query.addBindValue(state);
    if (!query.exec()) {
        qWarning() << "ZivraDBFilesTable::addEntry: insert failed, Error =" << query.lastError().text();
        ZivraDBAdapter::corruptionCheck(query.lastError());
    }
}

} // namespace ZivraCore
