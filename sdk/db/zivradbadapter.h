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
#include <QThreadStorage>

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

    // File name of the account database inside the files folder.
    static QString DATABASE_NAME;
    // Schema version of a freshly created database.
    static constexpr int DATABASE_VERSION = 34;

    // Statement lock; taken before m_dbConnectionLock, never after it.
    static QRecursiveMutex m_lock;
    // Guards the connection table, the counter and the per-thread ids.
    static QRecursiveMutex m_dbConnectionLock;
    // Connection id -> the connection of the thread that created it (owned).
    static QHash<int, QSqlDatabase *> m_dbConnections;
    // The calling thread's connection id; 0 means none.
    static QThreadStorage<int> m_dbConnectionIds;
    // Next connection id; ids are never reused.
    static int m_dbConnectionCount;

    static std::atomic<bool> m_encryptedDB;
    // Silences runQuery's failure log and corruption check on this thread
    // only; another thread's failures still report.
    static thread_local bool m_noErrorLog;

    // The key cache: the database key string encrypted under m_dbk, a key
    // drawn anew on every setCache.
    static QByteArray m_dbk;
    static QByteArray m_dbCache;

    // The calling thread's prepared connection, created on first use and
    // keyed from the key cache; invalid while the cache is empty or when the
    // connection cannot be opened or prepared.
    static QSqlDatabase getConnection();
    // The primary connection of the database start-up (caller holds m_lock):
    // keyed with `key`, creating the schema when the file is new; caches the
    // key on success.
    static QSqlDatabase getConnection(const QString &key, bool &lockFailed);
    static QSqlDatabase *findConnection();
    static QSqlDatabase *createConnection();
    // Keys and configures a freshly opened connection; on false it has been
    // closed.
    static bool prepareConnection(QSqlDatabase &db, const QString &key, bool createDB, bool &lockFailed,
                                  bool isPrimary);
    static void closeConnection();
    // Clears the object caches, closes every thread's connection and
    // empties the key cache.
    static void closeAllConnections();
    static bool isDBOpen();

    // Executes `sql` at once on `db`, or on this thread's connection when
    // `db` is not valid; a failure is logged and checked for corruption
    // unless m_noErrorLog is set. The caller reads or finishes the query.
    static QSqlQuery runQuery(const QString &sql, QSqlDatabase db = QSqlDatabase());
    // runQuery, finished; true when it had no error.
    static bool execSQL(const QString &sql, QSqlDatabase &db);

    static void setCache(const QString &key);
    static QString getCache();
    static void clearCache();

    // Refused (false) while the calling thread's connection is open.
    static bool setDBName(const QString &name);
    static QString getDBName();
    static bool doesDBExist();
    static bool setDBNameForUser(const QString &user);

    static void vacuum();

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
    static int execCount(const QString &sql, const char *failureText);
};
