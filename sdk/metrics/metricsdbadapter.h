#pragma once

#include <QObject>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include <atomic>

// Access to the encrypted metrics database "metrics/metrics.sqlite" under
// the files folder. One adapter per user thread; the process-wide mutex
// serialises every use of the file.
class MetricsDBAdapter : public QObject
{
    Q_OBJECT

public:
    explicit MetricsDBAdapter(QObject *parent = nullptr);
    // Closes the connection; the files stay.
    ~MetricsDBAdapter() override;

    static QRecursiveMutex m_metricDBLock;
    // True while the database is open in this process.
    static std::atomic<bool> dataBaseOpenedOnce;

    // The session's cache-keys database key (hexadecimal text) that the
    // database is encrypted with; set at sign-in, cleared at sign-out.
    static void setDatabaseKey(const QString &key);
    static void clearDatabaseKey();

    // The database file.
    static QString databasePath();

    // 0: just opened; 1: already open; -1: no key, or the file cannot be
    // opened or the key does not open it.
    int openConnection();
    // Closes the connection; with deleteFiles also removes the metrics
    // folder and every file in it.
    void closeConnection(bool deleteFiles);

    bool execSQL(const QString &statement);
    // A query on the open database; on a closed one it fails when executed.
    QSqlQuery runQuery(const QString &statement);

    struct WebsocketLatencyIndexes
    {
        explicit WebsocketLatencyIndexes(const QSqlRecord &record);
        int timestamp;
        int latency;
        int processed;
    };

private:
    QSqlDatabase m_db;
    QString m_connectionName;
    bool m_failureLogged = false;
};
