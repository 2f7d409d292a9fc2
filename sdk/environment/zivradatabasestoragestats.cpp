#include "environment/zivradatabasestoragestats.h"

#include "db/zivradbadapter.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <algorithm>

namespace {

constexpr double kSmallTableMB = 1.0;

// Names come from the schema, but a name may hold any character: quote it so
// it can never change what the statement does.
QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

double ZivraDatabaseStorageStats::toMB(qint64 bytes)
{
    return double(bytes) / 1048576.0;
}

double ZivraDatabaseStorageStats::totalSizeMB() const
{
    return toMB(totalBytes);
}

void ZivraDatabaseStorageStats::collect()
{
    tables.clear();
    totalBytes = 0;
    collectTotalSize();
    collectDbstat();
    collectColumnSizes();
    std::sort(tables.begin(), tables.end(),
              [](const TableStat &a, const TableStat &b) { return a.totalBytes > b.totalBytes; });
}

void ZivraDatabaseStorageStats::collectTotalSize()
{
    QSqlQuery pageCount = ZivraDBAdapter::runQuery(QStringLiteral("PRAGMA page_count"));
    QSqlQuery pageSize = ZivraDBAdapter::runQuery(QStringLiteral("PRAGMA page_size"));
    if (pageCount.next() && pageSize.next())
        totalBytes = pageCount.value(0).toLongLong() * pageSize.value(0).toLongLong();
    pageCount.finish();
    pageSize.finish();
}

void ZivraDatabaseStorageStats::collectDbstat()
{
    QSqlQuery stat = ZivraDBAdapter::runQuery(QStringLiteral("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"));
    if (stat.lastError().type() != QSqlError::NoError)
        return;

    QSet<QString> tableNames;
    {
        QSqlQuery q = ZivraDBAdapter::runQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        while (q.next())
            tableNames.insert(q.value(0).toString());
        q.finish();
    }
    QHash<QString, QString> indexOwner;
    {
        QSqlQuery q =
            ZivraDBAdapter::runQuery(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type='index'"));
        while (q.next())
            indexOwner.insert(q.value(0).toString(), q.value(1).toString());
        q.finish();
    }

    QList<DbstatRow> rows;
    while (stat.next())
        rows.append(DbstatRow { stat.value(0).toString(), stat.value(1).toLongLong() });
    stat.finish();

    QHash<QString, qsizetype> position;
    for (const DbstatRow &row : std::as_const(rows)) {
        if (!tableNames.contains(row.name))
            continue;
        position.insert(row.name, tables.size());
        TableStat table;
        table.name = row.name;
        table.totalBytes = row.bytes;
        tables.append(table);
    }

    const QString autoPrefix = QStringLiteral("sqlite_autoindex_");
    for (const DbstatRow &row : std::as_const(rows)) {
        if (tableNames.contains(row.name))
            continue;
        QString owner;
        if (indexOwner.contains(row.name)) {
            owner = indexOwner.value(row.name);
        } else if (row.name.startsWith(autoPrefix)) {
            owner = row.name.mid(autoPrefix.size());
            const qsizetype cut = owner.lastIndexOf(QLatin1Char('_'));
            if (cut >= 0)
                owner.truncate(cut);
        }
        if (owner.isEmpty() || !position.contains(owner))
            continue;
        TableStat &table = tables[position.value(owner)];
        table.indexes.append(qMakePair(row.name, row.bytes));
        table.totalBytes += row.bytes;
    }

    for (TableStat &table : tables) {
        std::sort(table.indexes.begin(), table.indexes.end(),
                  [](const QPair<QString, qint64> &a, const QPair<QString, qint64> &b) { return a.second > b.second; });
    }
}

void ZivraDatabaseStorageStats::collectColumnSizes()
{
    for (TableStat &table : tables) {
        const QString tableName = quoted(table.name);
        {
            QSqlQuery q = ZivraDBAdapter::runQuery(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableName));
            if (q.next())
                table.rowCount = q.value(0).toInt();
            q.finish();
        }

        QStringList columnNames;
        {
            QSqlQuery q = ZivraDBAdapter::runQuery(QStringLiteral("PRAGMA table_info(%1)").arg(tableName));
            while (q.next())
                columnNames.append(q.value(1).toString());
            q.finish();
        }
        if (columnNames.isEmpty())
            continue;

        QStringList sums;
        for (const QString &column : std::as_const(columnNames))
            sums.append(QStringLiteral("SUM(LENGTH(CAST(%1 AS BLOB)))").arg(quoted(column)));
        QSqlQuery q = ZivraDBAdapter::runQuery(
            QStringLiteral("SELECT %1 FROM %2").arg(sums.join(QStringLiteral(", ")), tableName));
        if (q.next()) {
            for (int j = 0; j < columnNames.size(); ++j)
                table.columns.append(ColumnStat { columnNames.at(j), q.value(j).toLongLong() });
            std::sort(table.columns.begin(), table.columns.end(),
                      [](const ColumnStat &a, const ColumnStat &b) { return a.bytes > b.bytes; });
        }
        q.finish();
    }
}

QString ZivraDatabaseStorageStats::toString() const
{
    const auto share = [this](qint64 bytes) {
        return totalBytes < 1 ? 0.0 : double(bytes) * 100.0 / double(totalBytes);
    };
    const auto mb = [](qint64 bytes) { return QString::number(toMB(bytes), 'f', 2); };
    const auto pct = [&](qint64 bytes) { return QString::number(share(bytes), 'f', 1); };
    // One substitution per line, so a "%1" inside a name stays text.
    const auto detailLine = [&](const QString &tag, const QString &name, qint64 bytes) {
        return QStringLiteral("  %1 %2  %3 MB %4\n")
            .arg(tag, name.leftJustified(40), mb(bytes).rightJustified(8),
                 (QLatin1Char('(') + pct(bytes) + QStringLiteral("%)")).leftJustified(8));
    };

    QString text;
    QTextStream out(&text);
    out << "=== Database Storage Report (" << mb(totalBytes) << " MB total) ===\n";

    QStringList small;
    for (const TableStat &table : tables) {
        if (toMB(table.totalBytes) < kSmallTableMB) {
            small.append(table.name + QLatin1Char(' ') + mb(table.totalBytes) + QStringLiteral(" MB"));
            continue;
        }
        out << QStringLiteral("%1  %2 MB  (%3%)  rows=%4\n")
                   .arg(table.name.leftJustified(35), mb(table.totalBytes), pct(table.totalBytes),
                        QString::number(table.rowCount));
        qint64 accounted = 0;
        for (const auto &index : table.indexes) {
            out << detailLine(QStringLiteral("[index]   "), index.first, index.second);
            accounted += index.second;
        }
        for (const ColumnStat &column : table.columns) {
            if (column.bytes != 0)
                out << detailLine(QStringLiteral("[column]  "), column.name, column.bytes);
            accounted += column.bytes;
        }
        const qint64 overhead = table.totalBytes - accounted;
        if (overhead > 0)
            out << detailLine(QStringLiteral("[overhead]"), QStringLiteral("page frag + B-tree internals"), overhead);
    }

    if (!small.isEmpty()) {
        out << "\n--- Tables under " << QString::number(kSmallTableMB, 'f', 1) << " MB ---\n"
            << small.join(QStringLiteral(" | ")) << "\n";
    }
    out.flush();
    return text;
}

void ZivraDatabaseStorageStats::logReport() const
{
    const QStringList parts = toString().split(QLatin1Char('\n'));
    for (const QString &part : parts)
        qDebug().noquote() << "DB_STATS:" << part;
}

QString ZivraDatabaseStorageStats::generateReport()
{
    ZivraDatabaseStorageStats stats;
    stats.collect();
    return stats.toString();
}
