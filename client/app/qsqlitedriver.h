#pragma once

#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;
class QSQLiteResult;

// Native handles, reachable through QSqlDriver::handle() and
// QSqlResult::handle().
Q_DECLARE_OPAQUE_POINTER(sqlite3 *)
Q_DECLARE_METATYPE(sqlite3 *)
Q_DECLARE_OPAQUE_POINTER(sqlite3_stmt *)
Q_DECLARE_METATYPE(sqlite3_stmt *)

// Qt SQL driver over the SQLCipher build of the sqlite3 interface. It behaves
// as Qt's own SQLite driver: keying and cipher settings are plain SQL
// statements ("PRAGMA key = ...") that the caller runs after open().
//
// Connection options (semicolon separated): QSQLITE_BUSY_TIMEOUT=<ms>,
// QSQLITE_OPEN_READONLY, QSQLITE_OPEN_URI, QSQLITE_ENABLE_SHARED_CACHE,
// QSQLITE_ENABLE_REGEXP[=<cache size>], QSQLITE_NO_USE_EXTENDED_RESULT_CODES.
class QSQLiteDriver : public QSqlDriver
{
    Q_OBJECT
    friend class QSQLiteResult;

public:
    explicit QSQLiteDriver(QObject *parent = nullptr);
    ~QSQLiteDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString &db, const QString &user, const QString &password, const QString &host,
              int port, const QString &connOpts) override;
    void close() override;
    QSqlResult *createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString &tableName) const override;
    QSqlIndex primaryIndex(const QString &table) const override;
    QVariant handle() const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;

    bool subscribeToNotification(const QString &name) override;
    bool unsubscribeFromNotification(const QString &name) override;
    QStringList subscribedToNotifications() const override;

private Q_SLOTS:
    void handleNotification(const QString &tableName, qint64 rowid);

private:
    static void updateHook(void *driver, int operation, const char *dbName, const char *tableName,
                           long long rowid);
    bool runTransactionStatement(const QString &sql, const QString &failureText);

    sqlite3 *m_access = nullptr;
    // Live results, whose statements must be finalised before the
    // connection can close.
    mutable QList<QSQLiteResult *> m_results;
    QStringList m_notificationIds;
};

// Shared by the driver and its results.
QSqlError qsqliteMakeError(sqlite3 *access, const QString &description, QSqlError::ErrorType type, int errorCode);
QMetaType::Type qsqliteColumnType(const QString &declaredType);
