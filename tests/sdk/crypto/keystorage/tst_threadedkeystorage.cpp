#include "crypto/keystorage/zivrathreadedkeystorage.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace {

// In-memory store that records the thread of each call and can be held
// inside a call until the test releases it.
class FakeStore : public ZivraKeyStorage
{
public:
    bool writeSecret(const QString &key, const QByteArray &data) override
    {
        enter();
        if (failWrites) {
            m_lastError = "disk on fire";
            return false;
        }
        m_items.insert(key, data);
        return true;
    }
    QByteArray readSecret(const QString &key, Error *error) override
    {
        enter();
        if (!m_items.contains(key)) {
            m_lastError = "not here";
            if (error)
                *error = EntryNotFound;
            return QByteArray();
        }
        if (error)
            *error = NoError;
        return m_items.value(key);
    }
    bool deleteSecret(const QString &key) override
    {
        enter();
        m_items.remove(key);
        return true;
    }
    bool containsSecret(const QString &key) override
    {
        enter();
        return !m_items.value(key).isEmpty();
    }
    bool isAvailable() const override { return available; }

    void enter()
    {
        lastThread = QThread::currentThread();
        ++calls;
        if (hold) {
            entered.release();
            gate.acquire();
        }
    }

    std::atomic<QThread *> lastThread{nullptr};
    std::atomic<int> calls{0};
    std::atomic<bool> hold{false};
    bool failWrites = false;
    bool available = true;
    QSemaphore entered;
    QSemaphore gate;

private:
    QHash<QString, QByteArray> m_items;
};

TEST(ThreadedKeyStorage, RunsEveryCallOnTheNamedWorkerThread)
{
    auto *inner = new FakeStore;
    ZivraThreadedKeyStorage store(inner, 5000);
    ASSERT_NE(store.workerThread(), nullptr);
    EXPECT_EQ(store.workerThread()->objectName(), "ZivraKeychainWorker");
    EXPECT_EQ(inner->thread(), store.workerThread());

    EXPECT_TRUE(store.writeSecret("session.cacheKey", "abc"));
    EXPECT_EQ(inner->lastThread.load(), store.workerThread());
    EXPECT_NE(inner->lastThread.load(), QThread::currentThread());

    ZivraKeyStorage::Error error = ZivraKeyStorage::OtherError;
    EXPECT_EQ(store.readSecret("session.cacheKey", &error), QByteArray("abc"));
    EXPECT_EQ(error, ZivraKeyStorage::NoError);
    EXPECT_TRUE(store.containsSecret("session.cacheKey"));
    EXPECT_TRUE(store.deleteSecret("session.cacheKey"));
    EXPECT_FALSE(store.containsSecret("session.cacheKey"));
    EXPECT_EQ(inner->calls.load(), 5);
}

TEST(ThreadedKeyStorage, PassesOnTheInnerFailures)
{
    auto *inner = new FakeStore;
    inner->failWrites = true;
    ZivraThreadedKeyStorage store(inner, 5000);

    EXPECT_FALSE(store.writeSecret("k", "v"));
    EXPECT_EQ(store.lastError(), "disk on fire");

    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret("missing", &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::EntryNotFound);
    EXPECT_EQ(store.lastError(), "not here");
}

TEST(ThreadedKeyStorage, WithoutInnerStoreEveryCallFails)
{
    ZivraThreadedKeyStorage store(nullptr, 5000);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_FALSE(store.writeSecret("k", "v"));
    EXPECT_EQ(store.lastError(), "inner keychain backend is null");
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret("k", &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::OtherError);
    EXPECT_FALSE(store.deleteSecret("k"));
    EXPECT_FALSE(store.containsSecret("k"));
}

TEST(ThreadedKeyStorage, TimeOutBelowOneMeansTenSeconds)
{
    const struct { int given; int expected; } cases[] = {{0, 10000}, {-5, 10000}, {1, 1}, {250, 250}};
    for (const auto &c : cases) {
        ZivraTest::LogCapture log;
        ZivraThreadedKeyStorage store(new FakeStore, c.given);
        EXPECT_EQ(store.timeoutMs(), c.expected) << c.given;
        EXPECT_TRUE(log.contains(QStringLiteral("[KeyStorage] ZivraThreadedKeyStorage: Initialized (timeout: %1 ms, available: true )")
                                     .arg(c.expected)))
            << log.lines().join('\n').toStdString();
    }
}

TEST(ThreadedKeyStorage, AvailabilityIsTakenOnceAtConstruction)
{
    auto *inner = new FakeStore;
    ZivraThreadedKeyStorage store(inner, 5000);
    EXPECT_TRUE(store.isAvailable());
    inner->available = false;
    EXPECT_TRUE(store.isAvailable());

    auto *down = new FakeStore;
    down->available = false;
    ZivraThreadedKeyStorage other(down, 5000);
    EXPECT_FALSE(other.isAvailable());
}

TEST(ThreadedKeyStorage, HungCallTimesOutAndTheLateResultChangesNothing)
{
    ZivraTest::LogCapture log;
    auto *inner = new FakeStore;
    inner->hold = true;
    ZivraThreadedKeyStorage store(inner, 50);

    const QByteArray secret("hung-secret-value");
    // The caller comes back although the inner call is still held.
    EXPECT_FALSE(store.writeSecret("session.encLocalData", secret));
    EXPECT_EQ(store.lastError(), "keychain operation timed out after 50 ms");
    ASSERT_TRUE(inner->entered.tryAcquire(1, 60000));
    EXPECT_EQ(log.matching("TIMED OUT after 50 ms").size(), 1);
    EXPECT_TRUE(log.contains("[KeyStorage] ZivraThreadedKeyStorage: operation 0 for key \"session.encLocalData\" "
                             "TIMED OUT after 50 ms — abandoning; any late result is discarded"))
        << log.lines().join('\n').toStdString();

    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    EXPECT_TRUE(store.readSecret("session.encLocalData", &error).isEmpty());
    EXPECT_EQ(error, ZivraKeyStorage::OtherError);

    // Let both held calls finish; their results go nowhere.
    inner->hold = false;
    inner->gate.release(2);
    EXPECT_EQ(store.lastError(), "keychain operation timed out after 50 ms");

    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << line.toStdString();
}

TEST(ThreadedKeyStorage, DestructionGivesUpOnAStuckWorker)
{
    ZivraTest::LogCapture log;
    auto *inner = new FakeStore;
    inner->hold = true;
    auto *store = new ZivraThreadedKeyStorage(inner, 20);
    store->setShutdownWaitMs(50);
    QPointer<QThread> thread = store->workerThread();

    EXPECT_FALSE(store->containsSecret("k"));
    ASSERT_TRUE(inner->entered.tryAcquire(1, 60000));
    delete store;
    EXPECT_TRUE(log.contains("[KeyStorage] ZivraThreadedKeyStorage: worker thread did not stop within 50 ms "
                             "(likely a hung keychain call); leaking it to avoid blocking shutdown."))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(thread->isRunning());

    // Once the stuck call comes back, the left-behind thread ends and is freed.
    inner->hold = false;
    inner->gate.release();
    EXPECT_TRUE(thread->wait(60000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thread.isNull());
}

TEST(ThreadedKeyStorage, DestructionStopsAnIdleWorkerAndDeletesTheInnerStore)
{
    QPointer<FakeStore> inner = new FakeStore;
    auto *store = new ZivraThreadedKeyStorage(inner, 5000);
    EXPECT_TRUE(store->writeSecret("k", "v"));
    delete store;
    EXPECT_TRUE(inner.isNull());
}

TEST(ThreadedKeyStorage, WorksAsTheProcessWideInstance)
{
    QPointer<ZivraThreadedKeyStorage> store = new ZivraThreadedKeyStorage(new FakeStore, 5000);
    ZivraKeyStorage::setInstance(store);
    ASSERT_EQ(ZivraKeyStorage::instance(), store.data());
    EXPECT_TRUE(ZivraKeyStorage::instance()->writeSecret("dbkey.encData", "xyz"));
    EXPECT_EQ(ZivraKeyStorage::instance()->readSecret("dbkey.encData"), QByteArray("xyz"));
    ZivraKeyStorage::setInstance(nullptr);
    EXPECT_TRUE(store.isNull());
}

} // namespace
