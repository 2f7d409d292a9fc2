#include "support/tempdatabase.h"

#include <gtest/gtest.h>

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace ZivraTest {

namespace {
QAtomicInt s_counter;
}

TempDatabase::TempDatabase(const QString &key)
    : m_path(m_dir.filePath(QStringLiteral("test.sqlite")))
    , m_connection(QStringLiteral("tempdb-%1").arg(s_counter.fetchAndAddRelaxed(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_ZIVRA"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open())
        ADD_FAILURE() << "cannot open " << m_path.toStdString() << ": " << db.lastError().text().toStdString();
    else if (!key.isEmpty())
        exec(db, keyStatement(key));
}

TempDatabase::~TempDatabase()
{
    close();
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase TempDatabase::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

void TempDatabase::close()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.close();
}

bool TempDatabase::reopen(const QString &key)
{
    close();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.open())
        return false;
    if (key.isEmpty())
        return true;
    QSqlQuery query(db);
    return query.exec(keyStatement(key));
}

bool TempDatabase::exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return false;
}

QString TempDatabase::keyStatement(const QString &key)
{
    QString literal = key;
    literal.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("PRAGMA key = '%1'").arg(literal);
}

} // namespace ZivraTest
