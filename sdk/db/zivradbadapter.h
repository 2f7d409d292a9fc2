#pragma once

#include <QByteArray>
#include <QHash>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <atomic>

namespace ZivraCore {
class ZivraSession;
}

// The local database: one encrypted connection per thread over one file,
// statements serialised by m_lock.
class ZivraDBAdapter
{
public:
    static constexpr const char *DriverName = "QSQLCIPHER_ZIVRA";

    static const QString Zivra_Error_KEY_id;
    static const QString Zivra_Error_KEY_msgRef;
    static const QString Zivra_Error_KEY_usrRef;
    static const QString Zivra_Error_KEY_code;
    static const QString Zivra_Error_KEY_stringSec;

    struct ErrorIndexes
    {
        explicit ErrorIndexes(const QSqlRecord &record);
        int id;
        int msgRef;
        int userRef;
        int code;
        int stringSec;
    };

    struct MessageGapIndexes
    {
        explicit MessageGapIndexes(const QSqlRecord &record);
        int msgID;
        int vGroupID;
        int clientMSN;
    };

    static QRecursiveMutex m_lock;
    static std::atomic<bool> m_encryptedDB;

    static void setDBName(const QString &name);
    static QString getDBName();
    // The database passphrase; wiped when replaced or cleared.
    static void setDBKey(const QString &key);
    static void clearDBKey();

    // The calling thread's connection, opened (and keyed) on first use.
    static QSqlDatabase getConnection();
    // Closes the calling thread's connection.
    static void closeConnection();
    // Closes every thread's connection.
    static void closeAllConnections();

    // Creates the tables when missing.
    static bool createTables();

    // Executes `sql` on `db`, or on this thread's connection when `db` is not
    // valid, and returns the executed query; failures are logged (unless
    // m_noErrorLog) and checked for corruption. The caller reads lastError().
    static QSqlQuery runQuery(const QString &sql, QSqlDatabase db = QSqlDatabase());
    static std::atomic<bool> m_noErrorLog;

    static void corruptionCheck(const QSqlError &error);
    static bool isCorruptionError(const QSqlError &error);
    static void integrityCheck();

    static bool buildRetrieveErrorQuery(QSqlQuery &query, int id);
    static bool deleteError(int id);
    static bool buildQueryOutboxForClientMSNRange(QSqlQuery &query, long long first, long long last);

    static int deleteInboxMessageStubs();
    static int queryDeleteDeleteInvalidMessageTypes();
    static int queryDeleteDuplicateMessages();
    static int queryDeleteExpiredMessages(ZivraCore::ZivraSession *session, long long now);
    static QStringList getFileMessageGUIDs();

    static void dumpNetworkRooms();
    static void dumpMessageStatus();
    static void dumpMessageIDTable();
    static void loadTestUsers(int count, ZivraCore::ZivraSession *session);

    // --- Database key and key file (zivradbkeyfile.cpp) ---
    // How the key file is read: Standard as stored; Legacy first decrypted
    // with AES-256-CFB1 under the password's server hash.
    enum Mode { Standard = 0, Legacy = 1 };
    // The last key string derived from the key file: 66 lower-case hex
    // characters, or null when none could be derived.
    static QString m_databaseKeyString;
    // The key file's full path: the database's path followed by ".zvk".
    static QString getDBKeyName();
    // Replaces the key file with the export bytes (atomically) and derives
    // the key string from them; empty when the file cannot be written or
    // the export does not open with the password.
    static QString createDBKeyFileFromPassword(const QByteArray &exportedStorageKeys, const QString &password);
    // Reads the key file in the given form and derives the key string;
    // empty on a missing, empty or unreadable file and on any failure.
    static QString getDBKeyFromPassword(const QString &password, const QString &second, Mode mode);
    // The key file's contents in the standard form; empty when missing.
    static QByteArray getDatabaseKeyFileContents(const QString &password, const QString &second, Mode mode);
    // The key file's bytes as stored; empty when missing or unreadable.
    static QByteArray getRawDBKey();
    // Forgets the key string and removes the key file.
    static void deleteDBKeyFile();
    // --- end of database key and key file ---

private:
    static QString connectionNameForThisThread();
    static int execCount(const QString &sql, const char *failureText);
};
