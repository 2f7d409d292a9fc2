// Eight threads write and read the account database through the adapter while
// another one keeps closing every connection and signing in again: whatever
// a thread was told it committed is in the file at the end, and nobody waits
// forever on the statement lock.
#include "db/zivradbadapter.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kWriters = 8;
constexpr int kWritesPerThread = 120;
constexpr int kReopenCycles = 12;
// Only a hung run reaches it; it never times anything.
constexpr auto kDeadline = std::chrono::minutes(5);

QString hashOf(int thread, int row)
{
    return QStringLiteral("w%1-%2").arg(thread).arg(row);
}

QString nameOf(int thread, int row)
{
    return QStringLiteral("name %1/%2").arg(thread).arg(row);
}

struct WriterResult
{
    std::vector<int> committed; // rows whose insert reported success
    int refused = 0; // no connection: closed and not yet reopened
    int lostOnRead = 0; // a committed row a later read did not find
    int failedReads = 0; // a read on a valid connection that errored
};

// One write and, once something is committed, one read of the newest
// committed row, each under the statement lock on this thread's connection.
void writeAndRead(int thread, int row, WriterResult &result)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    if (!db.isValid() || !db.isOpen()) {
        ++result.refused;
        return;
    }
    const bool written = ZivraDBAdapter::execSQL(
        QStringLiteral("INSERT INTO Zivra_User (userIDHash, userCustomName) VALUES ('%1', '%2')")
            .arg(hashOf(thread, row), nameOf(thread, row)),
        db);
    if (written)
        result.committed.push_back(row);
    if (result.committed.empty())
        return;
    const int newest = result.committed.back();
    QSqlQuery query = ZivraDBAdapter::runQuery(
        QStringLiteral("SELECT userCustomName FROM Zivra_User WHERE userIDHash = '%1'").arg(hashOf(thread, newest)),
        db);
    if (!query.isActive())
        ++result.failedReads;
    else if (!query.next() || query.value(0).toString() != nameOf(thread, newest))
        ++result.lostOnRead;
    query.finish();
}

} // namespace

class EndToEndDatabaseThreads : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    QTemporaryDir m_dir;
};

TEST_F(EndToEndDatabaseThreads, WritesSurviveClosingAllConnectionsAndSigningInAgain)
{
    const QString key = ZivraTest::databaseKey('5');
    ASSERT_TRUE(ZivraTest::startAccountDatabase(m_dir.path(), key));
    // The refused statements of a closed database log critical lines; keep
    // them out of the output.
    ZivraTest::LogCapture log;

    std::vector<WriterResult> results(kWriters);
    std::atomic<int> attempts { 0 };
    std::atomic<int> reopenFailures { 0 };
    std::atomic<int> finished { 0 };
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    auto markFinished = [&]() {
        std::lock_guard<std::mutex> guard(doneMutex);
        ++finished;
        doneSignal.notify_all();
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([t, &results, &attempts, &markFinished]() {
            for (int row = 0; row < kWritesPerThread; ++row) {
                writeAndRead(t, row, results[t]);
                ++attempts;
            }
            markFinished();
        });
    }
    // Closes and reopens spread over the writers' run: each cycle waits for
    // its share of attempts, so the closes land between statements of every
    // phase rather than all before or after them.
    threads.emplace_back([&]() {
        constexpr int total = kWriters * kWritesPerThread;
        for (int cycle = 1; cycle <= kReopenCycles; ++cycle) {
            while (attempts.load() < cycle * total / (kReopenCycles + 1))
                std::this_thread::yield();
            ZivraDBAdapter::closeAllConnections();
            // The writers now find no key; the next sign-in caches it again.
            std::this_thread::yield();
            bool lockFailed = false;
            if (!ZivraDBAdapter::initializeDB(nullptr, key, lockFailed, nullptr, nullptr))
                ++reopenFailures;
        }
        markFinished();
    });

    {
        std::unique_lock<std::mutex> lock(doneMutex);
        if (!doneSignal.wait_for(lock, kDeadline, [&]() { return finished.load() == kWriters + 1; })) {
            // Joining would hang too; a deadlock ends the program.
            std::fprintf(stderr, "deadlock: %d of %d threads finished\n", finished.load(), kWriters + 1);
            std::abort();
        }
    }
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(reopenFailures.load(), 0);
    int committed = 0;
    int refused = 0;
    for (int t = 0; t < kWriters; ++t) {
        EXPECT_EQ(results[t].lostOnRead, 0) << "thread " << t;
        EXPECT_EQ(results[t].failedReads, 0) << "thread " << t;
        EXPECT_EQ(int(results[t].committed.size()) + results[t].refused, kWritesPerThread) << "thread " << t;
        committed += int(results[t].committed.size());
        refused += results[t].refused;
    }
    // Every write finished before the first close found the database open,
    // however the threads were scheduled after it.
    EXPECT_GE(committed, kWriters * kWritesPerThread / (kReopenCycles + 1));
    RecordProperty("committed", committed);
    RecordProperty("refused", refused);

    // Read back from the file itself, after one more sign-in on this thread.
    ZivraDBAdapter::closeAllConnections();
    bool lockFailed = false;
    ASSERT_TRUE(ZivraDBAdapter::initializeDB(nullptr, key, lockFailed, nullptr, nullptr));
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    {
        QSqlQuery count = ZivraDBAdapter::runQuery(QStringLiteral("SELECT COUNT(*) FROM Zivra_User"), db);
        ASSERT_TRUE(count.next());
        // Nothing but the committed rows: a refused write left nothing.
        EXPECT_EQ(count.value(0).toInt(), committed);
    }
    for (int t = 0; t < kWriters; ++t) {
        for (int row : results[t].committed) {
            QSqlQuery query = ZivraDBAdapter::runQuery(
                QStringLiteral("SELECT userCustomName FROM Zivra_User WHERE userIDHash = '%1'").arg(hashOf(t, row)),
                db);
            ASSERT_TRUE(query.next()) << "thread " << t << " row " << row;
            EXPECT_EQ(query.value(0).toString(), nameOf(t, row));
        }
    }
    EXPECT_TRUE(log.matching(QStringLiteral("DATABASE QUERY: failed query")).isEmpty())
        << log.matching(QStringLiteral("DATABASE QUERY: failed query")).join('\n').toStdString();
}
