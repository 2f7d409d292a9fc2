#include "app/qsqliteresult.h"

#include "app/qsqlitedriver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlField>

#include <sqlite3.h>

#include <limits>

namespace {

QString translate(const char *text)
{
    return QCoreApplication::translate("QSQLiteResult", text);
}

QVariant nullValue()
{
    return QVariant(QMetaType::fromType<QString>(), nullptr);
}

} // namespace

QSQLiteResult::QSQLiteResult(const QSQLiteDriver *driver)
    : QSqlResult(driver)
{
    driver->m_results.append(this);
}

QSQLiteResult::~QSQLiteResult()
{
    if (const QSQLiteDriver *driver = sqliteDriver())
        driver->m_results.removeOne(this);
    finalize();
}

const QSQLiteDriver *QSQLiteResult::sqliteDriver() const
{
    return static_cast<const QSQLiteDriver *>(driver());
}

QVariant QSQLiteResult::handle() const
{
    return QVariant::fromValue(m_stmt);
}

void QSQLiteResult::finalize()
{
    if (!m_stmt)
        return;
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

void QSQLiteResult::clearRows()
{
    m_rows.clear();
    m_firstCachedIndex = 0;
    m_pendingRow.clear();
    m_hasPendingRow = false;
    m_atEnd = false;
}

bool QSQLiteResult::reset(const QString &query)
{
    if (!prepare(query))
        return false;
    return exec();
}

bool QSQLiteResult::prepare(const QString &query)
{
    const QSQLiteDriver *drv = sqliteDriver();
    if (!drv || !drv->isOpen() || drv->isOpenError())
        return false;

    finalize();
    clearRows();
    m_record.clear();
    setSelect(false);

    const void *tail = nullptr;
    const int bytes = int((query.size() + 1) * sizeof(QChar));
    const int res = sqlite3_prepare16_v2(drv->m_access, query.constData(), bytes, &m_stmt, &tail);
    if (res != SQLITE_OK) {
        setLastError(qsqliteMakeError(drv->m_access, translate("Unable to execute statement"),
                                      QSqlError::StatementError, res));
        finalize();
        return false;
    }
    if (tail && !QString(reinterpret_cast<const QChar *>(tail)).trimmed().isEmpty()) {
        setLastError(qsqliteMakeError(drv->m_access, translate("Unable to execute multiple statements at a time"),
                                      QSqlError::StatementError, SQLITE_MISUSE));
        finalize();
        return false;
    }
    return true;
}

bool QSQLiteResult::bindValues()
{
    sqlite3 *access = sqliteDriver()->m_access;
    QList<QVariant> values = boundValues();
    const int paramCount = sqlite3_bind_parameter_count(m_stmt);

    if (paramCount >= 1 && paramCount < values.size()) {
        // A named placeholder used more than once is one SQLite parameter
        // but several bound positions: bind each parameter by its name.
        QList<QVariant> byParameter;
        byParameter.reserve(paramCount);
        for (int i = 1; i <= paramCount; ++i) {
            const char *name = sqlite3_bind_parameter_name(m_stmt, i);
            if (!name)
                break;
            byParameter.append(boundValue(QString::fromUtf8(name)));
        }
        if (byParameter.size() == paramCount)
            values = byParameter;
    }

    if (paramCount != values.size()) {
        setLastError(QSqlError(translate("Parameter count mismatch"), QString(), QSqlError::StatementError));
        return false;
    }

    for (int i = 0; i < paramCount; ++i) {
        const QVariant &value = values.at(i);
        const int position = i + 1;
        int res = SQLITE_OK;
        // A null QString is SQL NULL, as in Qt's own SQLite driver (Qt 6's
        // QVariant no longer reports it null by itself).
        if (value.isNull()
            || (value.userType() == QMetaType::QString && static_cast<const QString *>(value.constData())->isNull())) {
            res = sqlite3_bind_null(m_stmt, position);
        } else {
            switch (value.userType()) {
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                res = sqlite3_bind_blob64(m_stmt, position, bytes.constData(), sqlite3_uint64(bytes.size()),
                                          SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                res = sqlite3_bind_int(m_stmt, position, value.toInt());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                res = sqlite3_bind_double(m_stmt, position, value.toDouble());
                break;
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
                res = sqlite3_bind_int64(m_stmt, position, value.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const qulonglong number = value.toULongLong();
                if (number <= qulonglong(std::numeric_limits<sqlite3_int64>::max())) {
                    res = sqlite3_bind_int64(m_stmt, position, sqlite3_int64(number));
                } else {
                    // Beyond SQLite's integers: keep every digit as text.
                    const QString text = QString::number(number);
                    res = sqlite3_bind_text16(m_stmt, position, text.constData(), int(text.size() * sizeof(QChar)),
                                              SQLITE_TRANSIENT);
                }
                break;
            }
            case QMetaType::QDateTime: {
                const QString text = value.toDateTime().toString(Qt::ISODateWithMs);
                res = sqlite3_bind_text16(m_stmt, position, text.constData(), int(text.size() * sizeof(QChar)),
                                          SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QTime: {
                const QString text = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
                res = sqlite3_bind_text16(m_stmt, position, text.constData(), int(text.size() * sizeof(QChar)),
                                          SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = value.toString();
                res = sqlite3_bind_text16(m_stmt, position, text.constData(), int(text.size() * sizeof(QChar)),
                                          SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (res != SQLITE_OK) {
            setLastError(qsqliteMakeError(access, translate("Unable to bind parameters"), QSqlError::StatementError, res));
            return false;
        }
    }
    return true;
}

bool QSQLiteResult::exec()
{
    const QSQLiteDriver *drv = sqliteDriver();
    clearRows();
    setAt(QSql::BeforeFirstRow);
    setLastError(QSqlError());
    if (!m_stmt) {
        setLastError(QSqlError(translate("No query"), QString(), QSqlError::StatementError));
        return false;
    }

    int res = sqlite3_reset(m_stmt);
    if (res != SQLITE_OK) {
        setLastError(qsqliteMakeError(drv->m_access, translate("Unable to reset statement"),
                                      QSqlError::StatementError, res));
        finalize();
        return false;
    }
    sqlite3_clear_bindings(m_stmt);
    if (!bindValues()) {
        setSelect(false);
        setActive(false);
        return false;
    }

    // Read the first row now: errors surface here, and the column types of
    // expressions are only known once a row exists.
    Row row;
    m_hasPendingRow = stepRow(row);
    if (lastError().isValid()) {
        setSelect(false);
        setActive(false);
        return false;
    }
    if (m_hasPendingRow)
        m_pendingRow = std::move(row);
    if (m_record.isEmpty())
        initColumns(!m_hasPendingRow);
    setSelect(!m_record.isEmpty());
    setActive(true);
    return true;
}

void QSQLiteResult::initColumns(bool emptyResultSet)
{
    const int columns = sqlite3_column_count(m_stmt);
    for (int i = 0; i < columns; ++i) {
        const QString name = QString(reinterpret_cast<const QChar *>(sqlite3_column_name16(m_stmt, i))).remove(u'"');
        const void *declared = sqlite3_column_decltype16(m_stmt, i);
        const QString typeName = declared ? QString(reinterpret_cast<const QChar *>(declared)) : QString();
        // The storage class of an empty result set is undefined.
        const int storage = emptyResultSet ? -1 : sqlite3_column_type(m_stmt, i);

        QMetaType::Type type = QMetaType::UnknownType;
        if (!typeName.isEmpty()) {
            type = qsqliteColumnType(typeName);
        } else {
            switch (storage) {
            case SQLITE_INTEGER:
                type = QMetaType::Int;
                break;
            case SQLITE_FLOAT:
                type = QMetaType::Double;
                break;
            case SQLITE_BLOB:
                type = QMetaType::QByteArray;
                break;
            case SQLITE_TEXT:
                type = QMetaType::QString;
                break;
            default:
                break;
            }
        }
        QSqlField field(name, QMetaType(type));
        field.setSqlType(storage);
        m_record.append(field);
    }
}

bool QSQLiteResult::stepRow(Row &row)
{
    sqlite3 *access = sqliteDriver()->m_access;
    if (m_atEnd || !m_stmt)
        return false;

    const int res = sqlite3_step(m_stmt);
    switch (res) {
    case SQLITE_ROW: {
        const int columns = sqlite3_column_count(m_stmt);
        row.resize(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_BLOB:
                row[i] = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                    sqlite3_column_bytes(m_stmt, i));
                break;
            case SQLITE_INTEGER:
                row[i] = qint64(sqlite3_column_int64(m_stmt, i));
                break;
            case SQLITE_FLOAT:
                switch (numericalPrecisionPolicy()) {
                case QSql::LowPrecisionInt32:
                    row[i] = sqlite3_column_int(m_stmt, i);
                    break;
                case QSql::LowPrecisionInt64:
                    row[i] = qint64(sqlite3_column_int64(m_stmt, i));
                    break;
                default:
                    row[i] = sqlite3_column_double(m_stmt, i);
                    break;
                }
                break;
            case SQLITE_NULL:
                row[i] = nullValue();
                break;
            default: {
                const void *text = sqlite3_column_text16(m_stmt, i);
                const int bytes = sqlite3_column_bytes16(m_stmt, i);
                row[i] = QString(reinterpret_cast<const QChar *>(text), bytes / int(sizeof(QChar)));
                break;
            }
            }
        }
        return true;
    }
    case SQLITE_DONE:
        m_atEnd = true;
        // Release the statement's locks as soon as its rows are read.
        sqlite3_reset(m_stmt);
        return false;
    default: {
        // sqlite3_reset returns the error of the failed step.
        const int error = sqlite3_reset(m_stmt);
        setLastError(qsqliteMakeError(access, translate("Unable to fetch row"), QSqlError::ConnectionError,
                                      error != SQLITE_OK ? error : res));
        m_atEnd = true;
        return false;
    }
    }
}

bool QSQLiteResult::cacheUpTo(int index)
{
    while (m_firstCachedIndex + m_rows.size() <= index) {
        Row row;
        if (m_hasPendingRow) {
            row = std::move(m_pendingRow);
            m_pendingRow.clear();
            m_hasPendingRow = false;
        } else if (!stepRow(row)) {
            return false;
        }
        if (isForwardOnly()) {
            // Forward-only queries keep just the newest row.
            m_firstCachedIndex += m_rows.size();
            m_rows.clear();
        }
        m_rows.append(std::move(row));
    }
    return true;
}

bool QSQLiteResult::moveTo(int index)
{
    if (index < 0)
        return false;
    if (index < m_firstCachedIndex)
        return false; // a forward-only query cannot go back
    if (!cacheUpTo(index)) {
        setAt(QSql::AfterLastRow);
        return false;
    }
    setAt(index);
    return true;
}

bool QSQLiteResult::fetch(int index)
{
    if (!isActive() || !isSelect())
        return false;
    return moveTo(index);
}

bool QSQLiteResult::fetchNext()
{
    if (!isActive() || !isSelect() || at() == QSql::AfterLastRow)
        return false;
    return moveTo(at() == QSql::BeforeFirstRow ? 0 : at() + 1);
}

bool QSQLiteResult::fetchPrevious()
{
    if (isForwardOnly())
        return false;
    return fetch(at() - 1);
}

bool QSQLiteResult::fetchFirst()
{
    if (isForwardOnly() && at() != QSql::BeforeFirstRow)
        return false;
    return fetch(0);
}

bool QSQLiteResult::fetchLast()
{
    if (!isActive() || !isSelect())
        return false;
    if (isForwardOnly()) {
        if (at() == QSql::AfterLastRow)
            return false;
        int last = at();
        while (moveTo(last + 1))
            ++last;
        if (last < 0)
            return false;
        // The last row read is still cached.
        setAt(last);
        return true;
    }
    while (cacheUpTo(m_firstCachedIndex + int(m_rows.size()))) {
    }
    if (m_rows.isEmpty())
        return false;
    setAt(m_firstCachedIndex + int(m_rows.size()) - 1);
    return true;
}

QVariant QSQLiteResult::data(int field)
{
    const int row = at() - m_firstCachedIndex;
    if (at() < 0 || row < 0 || row >= m_rows.size() || field < 0 || field >= m_rows.at(row).size())
        return QVariant();
    return m_rows.at(row).at(field);
}

bool QSQLiteResult::isNull(int field)
{
    return data(field).isNull();
}

int QSQLiteResult::size()
{
    return -1;
}

int QSQLiteResult::numRowsAffected()
{
    const QSQLiteDriver *drv = sqliteDriver();
    return drv && drv->m_access ? sqlite3_changes(drv->m_access) : -1;
}

QVariant QSQLiteResult::lastInsertId() const
{
    const QSQLiteDriver *drv = sqliteDriver();
    if (isActive() && drv && drv->m_access) {
        const qint64 id = sqlite3_last_insert_rowid(drv->m_access);
        if (id)
            return id;
    }
    return QVariant();
}

QSqlRecord QSQLiteResult::record() const
{
    if (!isActive() || !isSelect())
        return QSqlRecord();
    return m_record;
}

void QSQLiteResult::detachFromResultSet()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

void QSQLiteResult::setForwardOnly(bool forward)
{
    QSqlResult::setForwardOnly(forward);
}
