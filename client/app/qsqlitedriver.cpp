#include "app/qsqlitedriver.h"

#include "app/qsqliteresult.h"

#include <QCache>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

namespace {

QString fromUtf16(const void *text)
{
    return text ? QString(reinterpret_cast<const QChar *>(text)) : QString();
}

using RegexpCache = QCache<QString, QRegularExpression>;

void regexpFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2) {
        sqlite3_result_int(context, 0);
        return;
    }
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    const QString subject = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])));

    auto *cache = static_cast<RegexpCache *>(sqlite3_user_data(context));
    QRegularExpression *regexp = cache->object(pattern);
    if (!regexp) {
        regexp = new QRegularExpression(pattern, QRegularExpression::DontCaptureOption);
        if (!regexp->isValid()) {
            const QByteArray message = QByteArrayLiteral("invalid regular expression: ") + regexp->errorString().toUtf8();
            delete regexp;
            sqlite3_result_error(context, message.constData(), int(message.size()));
            return;
        }
        cache->insert(pattern, regexp);
        regexp = cache->object(pattern);
    }
    sqlite3_result_int(context, regexp && subject.contains(*regexp) ? 1 : 0);
}

void regexpCacheCleanup(void *cache)
{
    delete static_cast<RegexpCache *>(cache);
}

QMetaType::Type columnType(const QString &declaredType)
{
    const QString type = declaredType.toLower();
    if (type == QLatin1String("integer") || type == QLatin1String("int"))
        return QMetaType::Int;
    if (type == QLatin1String("double") || type == QLatin1String("float") || type == QLatin1String("real")
        || type.startsWith(QLatin1String("numeric")))
        return QMetaType::Double;
    if (type == QLatin1String("blob"))
        return QMetaType::QByteArray;
    if (type == QLatin1String("boolean") || type == QLatin1String("bool"))
        return QMetaType::Bool;
    return QMetaType::QString;
}

} // namespace

QSqlError qsqliteMakeError(sqlite3 *access, const QString &description, QSqlError::ErrorType type, int errorCode)
{
    const QString databaseText = access ? fromUtf16(sqlite3_errmsg16(access)) : QString::fromUtf8(sqlite3_errstr(errorCode));
    return QSqlError(description, databaseText, type, QString::number(errorCode));
}

QMetaType::Type qsqliteColumnType(const QString &declaredType)
{
    return columnType(declaredType);
}

QSQLiteDriver::QSQLiteDriver(QObject *parent)
    : QSqlDriver(parent)
{
}

QSQLiteDriver::~QSQLiteDriver()
{
    close();
}

bool QSQLiteDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case BLOB:
    case Transactions:
    case Unicode:
    case LastInsertId:
    case PreparedQueries:
    case PositionalPlaceholders:
    case NamedPlaceholders:
    case SimpleLocking:
    case FinishQuery:
    case LowPrecisionNumbers:
    case EventNotifications:
        return true;
    case QuerySize:
    case BatchOperations:
    case MultipleResultSets:
    case CancelQuery:
        return false;
    }
    return false;
}

bool QSQLiteDriver::open(const QString &db, const QString &, const QString &, const QString &, int,
                         const QString &connOpts)
{
    if (isOpen())
        close();

    int timeout = 5000;
    bool sharedCache = false;
    bool readOnly = false;
    bool uri = false;
    bool extendedResultCodes = true;
    bool regexp = false;
    int regexpCacheSize = 25;

    const QString regexpOption = QStringLiteral("QSQLITE_ENABLE_REGEXP");
    for (QStringView option : QStringView(connOpts).split(u';')) {
        option = option.trimmed();
        if (option.startsWith(u"QSQLITE_BUSY_TIMEOUT")) {
            option = option.mid(20).trimmed();
            if (option.startsWith(u'=')) {
                bool ok = false;
                const int value = option.mid(1).trimmed().toInt(&ok);
                if (ok)
                    timeout = value;
            }
        } else if (option == u"QSQLITE_OPEN_READONLY") {
            readOnly = true;
        } else if (option == u"QSQLITE_OPEN_URI") {
            uri = true;
        } else if (option == u"QSQLITE_ENABLE_SHARED_CACHE") {
            sharedCache = true;
        } else if (option == u"QSQLITE_NO_USE_EXTENDED_RESULT_CODES") {
            extendedResultCodes = false;
        } else if (option.startsWith(regexpOption)) {
            option = option.mid(regexpOption.size()).trimmed();
            if (option.isEmpty()) {
                regexp = true;
            } else if (option.startsWith(u'=')) {
                bool ok = false;
                const int size = option.mid(1).trimmed().toInt(&ok);
                if (ok) {
                    regexp = true;
                    if (size > 0)
                        regexpCacheSize = size;
                }
            }
        }
    }

    int openMode = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    openMode |= sharedCache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE;
    if (uri)
        openMode |= SQLITE_OPEN_URI;
    // Each connection belongs to one thread.
    openMode |= SQLITE_OPEN_NOMUTEX;

    const int res = sqlite3_open_v2(db.toUtf8().constData(), &m_access, openMode, nullptr);
    if (res != SQLITE_OK) {
        setLastError(qsqliteMakeError(m_access, tr("Error opening database"), QSqlError::ConnectionError, res));
        setOpenError(true);
        if (m_access) {
            sqlite3_close(m_access);
            m_access = nullptr;
        }
        return false;
    }

    sqlite3_busy_timeout(m_access, timeout);
    sqlite3_extended_result_codes(m_access, extendedResultCodes ? 1 : 0);
    if (regexp) {
        auto *cache = new RegexpCache(regexpCacheSize);
        sqlite3_create_function_v2(m_access, "regexp", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, cache,
                                   &regexpFunction, nullptr, nullptr, &regexpCacheCleanup);
    }
    setOpen(true);
    setOpenError(false);
    return true;
}

void QSQLiteDriver::close()
{
    if (!isOpen())
        return;

    for (QSQLiteResult *result : std::as_const(m_results))
        result->finalize();

    if (m_access && !m_notificationIds.isEmpty()) {
        m_notificationIds.clear();
        sqlite3_update_hook(m_access, nullptr, nullptr);
    }

    const int res = sqlite3_close(m_access);
    if (res != SQLITE_OK) {
        setLastError(qsqliteMakeError(m_access, tr("Error closing database"), QSqlError::ConnectionError, res));
        // Statements prepared outside this driver keep the connection busy;
        // let SQLite close it once they are finalised instead of leaking it.
        sqlite3_close_v2(m_access);
    }
    m_access = nullptr;
    setOpen(false);
    setOpenError(false);
}

QSqlResult *QSQLiteDriver::createResult() const
{
    return new QSQLiteResult(this);
}

bool QSQLiteDriver::runTransactionStatement(const QString &sql, const QString &failureText)
{
    if (!isOpen() || isOpenError())
        return false;

    QSqlQuery query(createResult());
    if (!query.exec(sql)) {
        setLastError(QSqlError(failureText, query.lastError().databaseText(), QSqlError::TransactionError,
                               query.lastError().nativeErrorCode()));
        return false;
    }
    return true;
}

bool QSQLiteDriver::beginTransaction()
{
    return runTransactionStatement(QStringLiteral("BEGIN"), tr("Unable to begin transaction"));
}

bool QSQLiteDriver::commitTransaction()
{
    return runTransactionStatement(QStringLiteral("COMMIT"), tr("Unable to commit transaction"));
}

bool QSQLiteDriver::rollbackTransaction()
{
    return runTransactionStatement(QStringLiteral("ROLLBACK"), tr("Unable to rollback transaction"));
}

QStringList QSQLiteDriver::tables(QSql::TableType type) const
{
    QStringList result;
    if (!isOpen())
        return result;

    QString filter;
    if ((type & QSql::Tables) && (type & QSql::Views))
        filter = QStringLiteral("type='table' OR type='view'");
    else if (type & QSql::Tables)
        filter = QStringLiteral("type='table'");
    else if (type & QSql::Views)
        filter = QStringLiteral("type='view'");

    if (!filter.isEmpty()) {
        QSqlQuery query(createResult());
        query.setForwardOnly(true);
        const QString sql = QStringLiteral("SELECT name FROM sqlite_master WHERE %1 "
                                           "UNION ALL SELECT name FROM sqlite_temp_master WHERE %1")
                                .arg(filter);
        if (query.exec(sql)) {
            while (query.next())
                result.append(query.value(0).toString());
        }
    }
    if (type & QSql::SystemTables)
        result.append(QStringLiteral("sqlite_master"));
    return result;
}

namespace {

// Reads a table's columns. The schema and table names are bound as values,
// so a name can never change what the statement does.
QSqlIndex tableInfo(const QSqlDriver *driver, QSqlQuery &query, const QString &tableName, bool onlyPrimaryKey)
{
    QString schema;
    QString table = tableName;
    const qsizetype dot = tableName.indexOf(u'.');
    if (dot > 0 && !driver->isIdentifierEscaped(tableName, QSqlDriver::TableName)) {
        schema = tableName.left(dot);
        table = tableName.mid(dot + 1);
    }
    if (driver->isIdentifierEscaped(schema, QSqlDriver::TableName))
        schema = driver->stripDelimiters(schema, QSqlDriver::TableName);
    if (driver->isIdentifierEscaped(table, QSqlDriver::TableName))
        table = driver->stripDelimiters(table, QSqlDriver::TableName);
    if (table.startsWith(u'[') && table.endsWith(u']'))
        table = table.mid(1, table.size() - 2);

    QSqlIndex index;
    query.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?, ?)"));
    query.addBindValue(table);
    query.addBindValue(schema.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(schema));
    if (!query.exec())
        return index;
    while (query.next()) {
        const bool isPrimaryKey = query.value(4).toInt() != 0;
        if (onlyPrimaryKey && !isPrimaryKey)
            continue;
        const QString typeName = query.value(1).toString().toLower();
        QString defaultValue = query.value(3).toString();
        if (!defaultValue.isEmpty() && defaultValue.at(0) == u'\'') {
            const qsizetype end = defaultValue.lastIndexOf(u'\'');
            if (end > 0)
                defaultValue = defaultValue.mid(1, end - 1);
        }
        QSqlField field(query.value(0).toString(), QMetaType(qsqliteColumnType(typeName)), tableName);
        // Only INTEGER PRIMARY KEY aliases the rowid, not INT PRIMARY KEY.
        if (isPrimaryKey && typeName == QLatin1String("integer"))
            field.setAutoValue(true);
        field.setRequired(query.value(2).toInt() != 0);
        field.setDefaultValue(defaultValue);
        index.append(field);
    }
    return index;
}

} // namespace

QSqlRecord QSQLiteDriver::record(const QString &tableName) const
{
    if (!isOpen())
        return QSqlRecord();
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    return tableInfo(this, query, tableName, false);
}

QSqlIndex QSQLiteDriver::primaryIndex(const QString &table) const
{
    if (!isOpen())
        return QSqlIndex();
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    return tableInfo(this, query, table, true);
}

QVariant QSQLiteDriver::handle() const
{
    return QVariant::fromValue(m_access);
}

QString QSQLiteDriver::escapeIdentifier(const QString &identifier, IdentifierType type) const
{
    if (identifier.isEmpty() || isIdentifierEscaped(identifier, type))
        return identifier;
    QString result = identifier;
    result.replace(u'"', QLatin1String("\"\""));
    // A dotted table name is schema and table, each quoted on its own.
    if (type == TableName)
        result.replace(u'.', QLatin1String("\".\""));
    return u'"' + result + u'"';
}

bool QSQLiteDriver::subscribeToNotification(const QString &name)
{
    if (!isOpen()) {
        qWarning("QSQLiteDriver: database not open.");
        return false;
    }
    if (m_notificationIds.contains(name)) {
        qWarning("QSQLiteDriver: already subscribing to '%ls'.", qUtf16Printable(name));
        return false;
    }
    // SQLite keeps one update hook per connection: install it with the
    // first subscription.
    m_notificationIds << name;
    if (m_notificationIds.size() == 1)
        sqlite3_update_hook(m_access, &QSQLiteDriver::updateHook, this);
    return true;
}

bool QSQLiteDriver::unsubscribeFromNotification(const QString &name)
{
    if (!isOpen()) {
        qWarning("QSQLiteDriver: database not open.");
        return false;
    }
    if (!m_notificationIds.contains(name)) {
        qWarning("QSQLiteDriver: not subscribed to '%ls'.", qUtf16Printable(name));
        return false;
    }
    m_notificationIds.removeAll(name);
    if (m_notificationIds.isEmpty())
        sqlite3_update_hook(m_access, nullptr, nullptr);
    return true;
}

QStringList QSQLiteDriver::subscribedToNotifications() const
{
    return m_notificationIds;
}

void QSQLiteDriver::updateHook(void *driver, int, const char *, const char *tableName, long long rowid)
{
    // Called inside sqlite3_step: deliver the change after the statement.
    QMetaObject::invokeMethod(static_cast<QSQLiteDriver *>(driver), "handleNotification", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromUtf8(tableName)), Q_ARG(qint64, rowid));
}

void QSQLiteDriver::handleNotification(const QString &tableName, qint64 rowid)
{
    if (m_notificationIds.contains(tableName))
        emit notification(tableName, QSqlDriver::UnknownSource, QVariant(rowid));
}
