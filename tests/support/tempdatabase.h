#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

namespace ZivraTest {

// An encrypted database file in its own temporary folder, opened through
// the "QSQLCIPHER_ZIVRA" driver under a unique connection name. The file
// outlives close()/reopen() and is removed with the fixture.
class TempDatabase
{
public:
    // Opens (and keys, when key is not empty) the database at once.
    explicit TempDatabase(const QString &key = QString());
    ~TempDatabase();

    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    QSqlDatabase db() const;
    QString path() const { return m_path; }
    QString connectionName() const { return m_connection; }

    // Closes the connection and opens the same file again with `key`.
    bool reopen(const QString &key);
    void close();

    // Runs one statement on a database; fails the current test with the
    // driver's error text when it does not succeed.
    static bool exec(const QSqlDatabase &db, const QString &sql);
    // "PRAGMA key = '...'" with the passphrase quoted as an SQL literal.
    static QString keyStatement(const QString &key);

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_connection;
};

} // namespace ZivraTest
