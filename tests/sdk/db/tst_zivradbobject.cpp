// The persisted-object base: the save rule, and release() with its reaper
// driven by a clock that the tests move.

#include "db/zivradbobject.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

class TestObject : public ZivraDBObject
{
public:
    using ZivraDBObject::ZivraDBObject;
    void ZivraDBObjectBase() override { }

    void setSaveEnabled(bool enabled) { m_saveEnabled = enabled; }
    qint64 reapTime() const { return m_reapTime; }
};

std::atomic<qint64> s_now { 0 };

qint64 testClock()
{
    return s_now.load();
}

class ReaperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reaper's state outlives a test: every test starts far beyond
        // the times of the ones before, so its first release sweeps.
        static qint64 base = 1'700'000'000;
        base += 100'000;
        m_t = base;
        s_now = m_t;
        ZivraDBObject::setReaperClock(&testClock);
    }

    void TearDown() override
    {
        for (const QPointer<TestObject> &object : m_objects)
            delete object.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZivraDBObject::setReaperClock(nullptr);
    }

    QPointer<TestObject> make(QObject *parent = nullptr)
    {
        m_objects.emplace_back(new TestObject(parent));
        return m_objects.back();
    }

    // Releases `object` at T + `offset` and runs the deletions it caused.
    void releaseAt(qint64 offset, ZivraDBObject *object)
    {
        s_now = m_t + offset;
        object->release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList reaperLines() const { return m_log.matching(QStringLiteral("Reaper:")); }

    qint64 m_t = 0;
    std::vector<QPointer<TestObject>> m_objects;
    ZivraTest::LogCapture m_log;
};

TEST(DBObjectSave, RuleOfTheBase)
{
    struct Case
    {
        const char *name;
        int id;
        bool dirty;
        bool deleted;
        bool saveEnabled;
        bool expected;
    };
    const Case cases[] = {
        { "new", -1, false, false, true, true },
        { "new, deleted", -1, false, true, true, false },
        { "new, dirty, deleted", -1, true, true, true, false },
        { "stored, clean", 5, false, false, true, false },
        { "stored, dirty", 5, true, false, true, true },
        { "stored, dirty, deleted", 5, true, true, true, false },
        // The switch is the subclass's to test; the base answers alike.
        { "stored, dirty, saving disabled", 5, true, false, false, true },
        { "new, saving disabled", -1, false, false, false, true },
    };
    for (const Case &c : cases) {
        TestObject object;
        object.setId(c.id);
        object.setModified(c.dirty);
        object.setSaveEnabled(c.saveEnabled);
        if (c.deleted)
            object.dodelete();
        EXPECT_EQ(object.save(), c.expected) << c.name;
        EXPECT_EQ(object.isDeleted(), c.deleted) << c.name;
    }
}

TEST(DBObjectSave, InitialState)
{
    TestObject object;
    EXPECT_EQ(object.getId(), -1);
    EXPECT_FALSE(object.isModified());
    EXPECT_FALSE(object.isDeleted());
    EXPECT_TRUE(object.getNotify());
    EXPECT_EQ(object.reapTime(), 0);
    EXPECT_TRUE(object.save());
}

TEST_F(ReaperTest, ReleasedObjectIsKeptAMinuteThenReaped)
{
    QPointer<TestObject> x = make();
    QPointer<TestObject> y = make();
    QPointer<TestObject> z = make();

    releaseAt(0, x);
    EXPECT_TRUE(x->isDeleted());
    EXPECT_FALSE(x->save());
    EXPECT_EQ(x->reapTime(), m_t + 60);
    EXPECT_TRUE(reaperLines().isEmpty()); // a sweep that reaps nothing is silent

    releaseAt(60, y); // no sweep is due yet
    EXPECT_FALSE(x.isNull());

    releaseAt(61, z);
    EXPECT_TRUE(x.isNull());
    EXPECT_FALSE(y.isNull());
    EXPECT_FALSE(z.isNull());
    EXPECT_EQ(reaperLines(), QStringList { QStringLiteral("Debug: Reaper: 1 DB Objects reaped.") });
}

TEST_F(ReaperTest, SweepAtTheReapTimeItselfKeepsTheObject)
{
    QPointer<TestObject> w = make();
    QPointer<TestObject> x = make();
    QPointer<TestObject> y = make();
    QPointer<TestObject> z = make();

    releaseAt(-1, w); // sweeps; the next one is due after T + 59
    releaseAt(0, x);
    releaseAt(60, y); // sweeps: W's time has passed, X's is now
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(x.isNull());

    releaseAt(121, z);
    EXPECT_TRUE(x.isNull());
    EXPECT_TRUE(y.isNull());
    EXPECT_FALSE(z.isNull());
    EXPECT_EQ(reaperLines(),
              QStringList({ QStringLiteral("Debug: Reaper: 1 DB Objects reaped."),
                            QStringLiteral("Debug: Reaper: 2 DB Objects reaped.") }));
}

TEST_F(ReaperTest, SecondReleaseChangesNothing)
{
    QPointer<TestObject> x = make();
    QPointer<TestObject> y = make();

    releaseAt(0, x);
    releaseAt(30, x);
    EXPECT_EQ(x->reapTime(), m_t + 60);

    // One entry: reaped once, counted once.
    releaseAt(61, y);
    EXPECT_TRUE(x.isNull());
    EXPECT_EQ(reaperLines(), QStringList { QStringLiteral("Debug: Reaper: 1 DB Objects reaped.") });
}

TEST_F(ReaperTest, ReleasesWithinAMinuteOfASweepDoNotSweep)
{
    QPointer<TestObject> first = make();
    QPointer<TestObject> p = make();
    QPointer<TestObject> a = make();
    QPointer<TestObject> b = make();
    QPointer<TestObject> c = make();
    QPointer<TestObject> d = make();

    releaseAt(0, first); // sweeps; the next sweep is due after T + 60
    releaseAt(1, p); // reap time T + 61
    releaseAt(61, a); // sweeps: `first` goes, `p` is not yet due
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(p.isNull());

    // `p` is due from here on, but the next sweep only after T + 121.
    releaseAt(100, b);
    releaseAt(121, c);
    EXPECT_FALSE(p.isNull());

    releaseAt(122, d);
    EXPECT_TRUE(p.isNull());
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(reaperLines(),
              QStringList({ QStringLiteral("Debug: Reaper: 1 DB Objects reaped."),
                            QStringLiteral("Debug: Reaper: 2 DB Objects reaped.") }));
}

TEST_F(ReaperTest, ObjectDestroyedWhileWaitingIsSkipped)
{
    auto parent = std::make_unique<QObject>();
    QPointer<TestObject> child = make(parent.get());
    QPointer<TestObject> other = make();
    QPointer<TestObject> last = make();

    releaseAt(0, child);
    releaseAt(1, other);
    parent.reset();
    EXPECT_TRUE(child.isNull());

    releaseAt(62, last);
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(reaperLines(), QStringList { QStringLiteral("Debug: Reaper: 1 DB Objects reaped.") });
}

TEST_F(ReaperTest, ReleasedFromOtherThreads)
{
    constexpr int kThreads = 8;
    QPointer<TestObject> shared = make();
    std::vector<QPointer<TestObject>> own;
    for (int i = 0; i < kThreads; ++i)
        own.push_back(make());

    s_now = m_t;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        TestObject *mine = own[i];
        TestObject *both = shared;
        threads.emplace_back(QThread::create([mine, both] {
            for (int round = 0; round < 100; ++round) {
                both->release();
                mine->release();
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        ASSERT_TRUE(thread->wait(60000));

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shared.isNull());
    EXPECT_EQ(shared->reapTime(), m_t + 60);

    // The sweep runs on this thread; the objects live here too.
    QPointer<TestObject> last = make();
    releaseAt(61, last);
    EXPECT_TRUE(shared.isNull());
    for (const QPointer<TestObject> &object : own)
        EXPECT_TRUE(object.isNull());
    EXPECT_EQ(reaperLines(), QStringList { QStringLiteral("Debug: Reaper: %1 DB Objects reaped.").arg(kThreads + 1) });
}

TEST_F(ReaperTest, ObjectOfAnotherThreadIsDeletedThere)
{
    QThread worker;
    worker.start();
    QPointer<TestObject> remote = make();
    remote->moveToThread(&worker);
    std::atomic<bool> deletedOnWorker { false };
    QObject::connect(
        remote.data(), &QObject::destroyed, remote.data(),
        [&] { deletedOnWorker = QThread::currentThread() == &worker; }, Qt::DirectConnection);

    releaseAt(0, remote);
    QPointer<TestObject> last = make();
    releaseAt(61, last);

    worker.quit();
    ASSERT_TRUE(worker.wait(60000)); // the worker's loop runs the deletion before it ends
    EXPECT_TRUE(remote.isNull());
    EXPECT_TRUE(deletedOnWorker);
}

} // namespace
