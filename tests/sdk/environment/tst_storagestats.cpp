// Storage statistics of a real encrypted database: table, index and column
// sizes read through dbstat, and the fixed-format report.

#include "db/zivradbadapter.h"
#include "environment/zivradatabasestoragestats.h"
#include "keys/zivraappcontext.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

namespace {

class StorageStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraAppContext::initialize(m_dir.path());
        ZivraDBAdapter::m_encryptedDB = true;
        ZivraDBAdapter::closeAllConnections();
        ASSERT_TRUE(ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite")));
        m_path = ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName());
        // The connection's key check reads the user table; the statistics
        // are of the test's own tables alone.
        const QString key = ZivraTest::databaseKey('5');
        ASSERT_TRUE(ZivraTest::seedAccountDatabase(key, { QStringLiteral("CREATE TABLE Zivra_User (_id INTEGER)") }));
        ASSERT_TRUE(ZivraTest::openAccountDatabase(key));
        exec(QStringLiteral("DROP TABLE Zivra_User"));
    }

    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    static void exec(const QString &sql)
    {
        QSqlQuery q(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }

    static qint64 scalar(const QString &sql)
    {
        QSqlQuery q(ZivraDBAdapter::getConnection());
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toLongLong();
    }

    // Tables of several sizes, a unique constraint (automatic index), a named
    // index and names that need quoting.
    void populate()
    {
        exec(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, tag TEXT UNIQUE, payload BLOB, unused TEXT)"));
        exec(QStringLiteral("CREATE INDEX big_payload_idx ON big (payload)"));
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                            "INSERT INTO big (tag, payload) SELECT 'tag-' || i, randomblob(4000) FROM n"));
        exec(QStringLiteral("CREATE TABLE a_b (x TEXT, y TEXT, UNIQUE (x, y))"));
        exec(QStringLiteral("INSERT INTO a_b VALUES ('one', 'two'), ('three', 'four')"));
        exec(QStringLiteral("CREATE TABLE \"we\"\"ird %1 name\" (\"co\"\"l\" TEXT)"));
        exec(QStringLiteral("INSERT INTO \"we\"\"ird %1 name\" VALUES ('abc'), ('de')"));
    }

    const ZivraDatabaseStorageStats::TableStat *find(const ZivraDatabaseStorageStats &stats, const QString &name)
    {
        for (const auto &t : stats.tables) {
            if (t.name == name)
                return &t;
        }
        return nullptr;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST_F(StorageStatsTest, EmptyDatabaseGivesTheHeaderAlone)
{
    ZivraDatabaseStorageStats stats;
    stats.collect();
    EXPECT_TRUE(stats.tables.isEmpty());
    EXPECT_EQ(stats.toString(),
              QStringLiteral("=== Database Storage Report (%1 MB total) ===\n")
                  .arg(ZivraDatabaseStorageStats::toMB(stats.totalBytes), 0, 'f', 2));
}

TEST_F(StorageStatsTest, TablesIndexesAndColumnsOfARealDatabase)
{
    populate();
    // Connections write ahead to a log: move its pages into the file.
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ZivraDatabaseStorageStats stats;
    stats.collect();

    // The whole file: page count times page size, which is also its length.
    EXPECT_EQ(stats.totalBytes,
              scalar(QStringLiteral("PRAGMA page_count")) * scalar(QStringLiteral("PRAGMA page_size")));
    EXPECT_EQ(stats.totalBytes, QFileInfo(m_path).size());
    EXPECT_DOUBLE_EQ(stats.totalSizeMB(), double(stats.totalBytes) / 1048576.0);

    ASSERT_EQ(stats.tables.size(), 3);
    for (int i = 1; i < stats.tables.size(); ++i)
        EXPECT_GE(stats.tables.at(i - 1).totalBytes, stats.tables.at(i).totalBytes);

    const auto *big = find(stats, QStringLiteral("big"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(stats.tables.first().name, QStringLiteral("big"));
    EXPECT_EQ(big->rowCount, 400);
    ASSERT_EQ(big->indexes.size(), 2);
    QStringList indexNames { big->indexes.at(0).first, big->indexes.at(1).first };
    indexNames.sort();
    EXPECT_EQ(indexNames,
              (QStringList { QStringLiteral("big_payload_idx"), QStringLiteral("sqlite_autoindex_big_1") }));
    EXPECT_GE(big->indexes.at(0).second, big->indexes.at(1).second);
    EXPECT_EQ(big->totalBytes,
              scalar(QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name IN "
                                    "('big', 'big_payload_idx', 'sqlite_autoindex_big_1')")));

    ASSERT_EQ(big->columns.size(), 4);
    EXPECT_EQ(big->columns.first().name, QStringLiteral("payload"));
    EXPECT_EQ(big->columns.first().bytes, 400 * 4000);
    EXPECT_EQ(big->columns.last().name, QStringLiteral("unused"));
    EXPECT_EQ(big->columns.last().bytes, 0);

    // The automatic index of a_b is attributed by its name.
    const auto *ab = find(stats, QStringLiteral("a_b"));
    ASSERT_NE(ab, nullptr);
    ASSERT_EQ(ab->indexes.size(), 1);
    EXPECT_EQ(ab->indexes.first().first, QStringLiteral("sqlite_autoindex_a_b_1"));
    EXPECT_EQ(ab->rowCount, 2);

    // Names with quotes and percent signs are measured, not misread.
    const auto *weird = find(stats, QStringLiteral("we\"ird %1 name"));
    ASSERT_NE(weird, nullptr);
    EXPECT_EQ(weird->rowCount, 2);
    ASSERT_EQ(weird->columns.size(), 1);
    EXPECT_EQ(weird->columns.first().name, QStringLiteral("co\"l"));
    EXPECT_EQ(weird->columns.first().bytes, 5);

    const QString report = stats.toString();
    const QStringList lines = report.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("=== Database Storage Report (")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("big") + QString(32, QLatin1Char(' ')) + QStringLiteral("  ")));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("rows=400")));
    EXPECT_TRUE(report.contains(QStringLiteral("  [column]   payload") + QString(33, QLatin1Char(' '))));
    EXPECT_TRUE(report.contains(QStringLiteral("  [index]    big_payload_idx")));
    EXPECT_FALSE(report.contains(QStringLiteral("unused")));
    EXPECT_TRUE(report.contains(QStringLiteral("\n\n--- Tables under 1.0 MB ---\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("we\"ird %1 name 0.")));
    EXPECT_TRUE(report.endsWith(QStringLiteral(" MB\n")));

    EXPECT_EQ(ZivraDatabaseStorageStats::generateReport(), report);
}

TEST_F(StorageStatsTest, LogReportEmitsEveryLineIncludingEmptyOnes)
{
    populate();
    ZivraDatabaseStorageStats stats;
    stats.collect();
    const QStringList parts = stats.toString().split(QLatin1Char('\n'));

    ZivraTest::LogCapture log;
    stats.logReport();
    const QStringList logged = log.matching(QStringLiteral("DB_STATS:"));
    ASSERT_EQ(logged.size(), parts.size());
    for (int i = 0; i < parts.size(); ++i)
        EXPECT_EQ(logged.at(i), QStringLiteral("Debug: DB_STATS: ") + parts.at(i));
    EXPECT_EQ(logged.last(), QStringLiteral("Debug: DB_STATS: "));
}

// The report's layout from hand-made figures.
TEST(StorageStatsReport, Layout)
{
    using Stats = ZivraDatabaseStorageStats;
    Stats stats;
    stats.totalBytes = 4 * 1048576;

    Stats::TableStat exact;
    exact.name = QStringLiteral("exactly_one_megabyte");
    exact.totalBytes = 1048576;
    exact.rowCount = 7;
    exact.indexes = { { QStringLiteral("idx"), 524288 } };
    exact.columns = { { QStringLiteral("c"), 300000 }, { QStringLiteral("empty"), 0 } };

    Stats::TableStat full;
    full.name = QStringLiteral("a_table_whose_name_is_longer_than_thirty_five");
    full.totalBytes = 2 * 1048576;
    full.indexes = { { QStringLiteral("i"), 1048576 } };
    full.columns = { { QStringLiteral("c"), 1048576 } };

    Stats::TableStat small;
    small.name = QStringLiteral("just_under");
    small.totalBytes = 1048575;
    small.indexes = { { QStringLiteral("hidden_idx"), 10 } };

    stats.tables = { exact, full, small };
    const QString expected =
        QStringLiteral("=== Database Storage Report (4.00 MB total) ===\n"
                       "exactly_one_megabyte                 1.00 MB  (25.0%)  rows=7\n"
                       "  [index]    idx                                           0.50 MB (12.5%) \n"
                       "  [column]   c                                             0.29 MB (7.2%)  \n"
                       "  [overhead] page frag + B-tree internals                  0.21 MB (5.3%)  \n"
                       "a_table_whose_name_is_longer_than_thirty_five  2.00 MB  (50.0%)  rows=0\n"
                       "  [index]    i                                             1.00 MB (25.0%) \n"
                       "  [column]   c                                             1.00 MB (25.0%) \n"
                       "\n--- Tables under 1.0 MB ---\n"
                       "just_under 1.00 MB\n");
    EXPECT_EQ(stats.toString(), expected);

    // Without a total every share is 0 and nothing divides by zero.
    stats.totalBytes = 0;
    const QString zero = stats.toString();
    EXPECT_TRUE(zero.startsWith(QStringLiteral("=== Database Storage Report (0.00 MB total) ===\n")));
    EXPECT_TRUE(zero.contains(QStringLiteral("1.00 MB  (0.0%)  rows=7")));
    EXPECT_FALSE(zero.contains(QStringLiteral("nan")));
    EXPECT_FALSE(zero.contains(QStringLiteral("inf")));
}

TEST(StorageStatsReport, ToMB)
{
    const struct
    {
        qint64 bytes;
        double mb;
    } cases[] = { { 0, 0.0 }, { 1048576, 1.0 }, { 524288, 0.5 }, { -1048576, -1.0 } };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ZivraDatabaseStorageStats::toMB(c.bytes), c.mb) << c.bytes;
}
