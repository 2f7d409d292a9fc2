// SQLCipher through the "QSQLCIPHER_ZIVRA" driver: 100,000 inserts and
// 100,000 indexed lookups on a keyed database against an unkeyed one. The
// last lines print what the encryption costs, as keyed/unkeyed ratios.

#include <benchmark/benchmark.h>

#include "timingreporter.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int kRows = 100000;

class Database
{
public:
    explicit Database(bool keyed)
        : m_name(QStringLiteral("bench-%1").arg(s_counter++))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_ZIVRA"), m_name);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("bench.sqlite")));
        if (!db.open())
            qFatal("cannot open the benchmark database: %s", qPrintable(db.lastError().text()));
        if (keyed)
            exec(QStringLiteral("PRAGMA key = 'benchmark passphrase'"));
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, key TEXT NOT NULL, body BLOB)"));
        exec(QStringLiteral("CREATE INDEX items_key ON items (key)"));
    }

    ~Database()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    void exec(const QString &sql)
    {
        QSqlQuery query(db());
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }

    void insertRows()
    {
        QSqlDatabase database = db();
        database.transaction();
        QSqlQuery insert(database);
        insert.prepare(QStringLiteral("INSERT INTO items (key, body) VALUES (?, ?)"));
        const QByteArray body(64, 'x');
        for (int i = 0; i < kRows; ++i) {
            insert.addBindValue(QStringLiteral("key-%1").arg(i));
            insert.addBindValue(body);
            if (!insert.exec())
                qFatal("insert: %s", qPrintable(insert.lastError().text()));
        }
        database.commit();
    }

private:
    static inline int s_counter = 0;
    QTemporaryDir m_dir;
    QString m_name;
};

void BM_Insert(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        {
            Database database(state.range(0) != 0);
            state.ResumeTiming();
            database.insertRows();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_IndexedLookup(benchmark::State &state)
{
    Database database(state.range(0) != 0);
    database.insertRows();
    QSqlQuery lookup(database.db());
    lookup.setForwardOnly(true);
    lookup.prepare(QStringLiteral("SELECT id, body FROM items WHERE key = ?"));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            lookup.addBindValue(QStringLiteral("key-%1").arg(pick(random)));
            if (!lookup.exec() || !lookup.next())
                state.SkipWithError("lookup failed");
            benchmark::DoNotOptimize(lookup.value(0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_Insert)->ArgName("keyed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexedLookup)->ArgName("keyed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and remembers each run's time for the ratios.
void printRatios(const TimingReporter &times)
{
    for (const char *name : { "BM_Insert", "BM_IndexedLookup" }) {
        const auto plain = times.time(std::string(name) + "/keyed:0/real_time");
        const auto keyed = times.time(std::string(name) + "/keyed:1/real_time");
        if (plain && keyed)
            std::printf("%s keyed/unkeyed time ratio: %.2f\n", name, *keyed / *plain);
    }
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, printRatios);
}
