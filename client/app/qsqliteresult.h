#pragma once

#include <QList>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

struct sqlite3_stmt;
class QSQLiteDriver;

// One statement of a QSQLiteDriver connection. Rows are read one step ahead
// so that exec() reports errors and the column layout at once; a query that
// is not forward-only keeps the rows it has read so it can move back.
class QSQLiteResult : public QSqlResult
{
    friend class QSQLiteDriver;

public:
    explicit QSQLiteResult(const QSQLiteDriver *driver);
    ~QSQLiteResult() override;

    QVariant handle() const override;

protected:
    bool reset(const QString &query) override;
    bool prepare(const QString &query) override;
    bool exec() override;
    QVariant data(int field) override;
    bool isNull(int field) override;
    bool fetch(int index) override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;
    void setForwardOnly(bool forward) override;

private:
    using Row = QList<QVariant>;

    void finalize();
    void clearRows();
    void initColumns(bool emptyResultSet);
    bool bindValues();
    // Steps the statement once; true with a row in `row`, false at the end
    // or on an error (lastError() tells which).
    bool stepRow(Row &row);
    // Reads rows until `index` is cached (or the end); true if it is.
    bool cacheUpTo(int index);
    bool moveTo(int index);
    const QSQLiteDriver *sqliteDriver() const;

    sqlite3_stmt *m_stmt = nullptr;
    QSqlRecord m_record;
    // The row read ahead by exec(), handed out by the first fetch.
    Row m_pendingRow;
    bool m_hasPendingRow = false;
    bool m_atEnd = false;
    // Forward-only: m_rows holds only the current row. Otherwise every row
    // read so far, and the current row is m_rows[at()].
    QList<Row> m_rows;
    int m_firstCachedIndex = 0;
};
