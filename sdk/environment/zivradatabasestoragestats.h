#pragma once

#include <QList>
#include <QPair>
#include <QString>

// How the space of the local database is spent: the file's size, every table
// with its indexes and the payload of each column, as a fixed-format report.
// Reads only; runs on the calling thread's own connection.
class ZivraDatabaseStorageStats
{
public:
    struct ColumnStat
    {
        QString name;
        qint64 bytes = 0;
    };

    struct TableStat
    {
        QString name;
        qint64 totalBytes = 0;
        qint32 rowCount = 0;
        QList<ColumnStat> columns;
        QList<QPair<QString, qint64>> indexes;
    };

    qint64 totalBytes = 0;
    QList<TableStat> tables;

    static double toMB(qint64 bytes);
    double totalSizeMB() const;

    void collect();
    void collectTotalSize();
    void collectDbstat();
    void collectColumnSizes();

    QString toString() const;
    // The report as debug records "DB_STATS: <line>", one per line.
    void logReport() const;
    // A fresh collection's report; logs nothing itself.
    static QString generateReport();

private:
    struct DbstatRow
    {
        QString name;
        qint64 bytes = 0;
    };
};
