// The notify list: its entries, its signals and their order, from one and
// from several threads.

#include "runtime/zivranotifylist.h"

#include "db/zivradbobject.h"
#include "messaging/contacts/zivrasearchresult.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Every signal of one list, recorded as "<kind>:<object name>" in emission
// order, on whatever thread emitted it.
class Recorder
{
public:
    explicit Recorder(ZivraNotifyList &list)
    {
        QObject::connect(
            &list, &ZivraNotifyList::addedItem, &list,
            [this](ZivraDBObject *o) { record(QStringLiteral("added:") + o->objectName()); }, Qt::DirectConnection);
        QObject::connect(
            &list, &ZivraNotifyList::deletedItem, &list,
            [this](ZivraDBObject *o) { record(QStringLiteral("deleted:") + o->objectName()); }, Qt::DirectConnection);
        QObject::connect(
            &list, &ZivraNotifyList::changedItem, &list,
            [this](ZivraDBObject *o) { record(QStringLiteral("changed:") + o->objectName()); }, Qt::DirectConnection);
        QObject::connect(
            &list, &ZivraNotifyList::resetList, &list, [this] { record(QStringLiteral("reset")); },
            Qt::DirectConnection);
        QObject::connect(
            &list, &ZivraNotifyList::searchItems, &list,
            [this](QMap<QString, ZivraSearchResult *> results) {
                record(QStringLiteral("search:") + QStringList(results.keys()).join(QLatin1Char(',')));
            },
            Qt::DirectConnection);
    }

    QStringList events() const
    {
        QMutexLocker locker(&m_mutex);
        return m_events;
    }

private:
    void record(const QString &event)
    {
        QMutexLocker locker(&m_mutex);
        m_events.append(event);
    }

    mutable QMutex m_mutex;
    QStringList m_events;
};

class PlainObject : public ZivraDBObject
{
public:
    void ZivraDBObjectBase() override { }
};

ZivraDBObject *makeObject(const QString &name, bool notify = true)
{
    auto *object = new PlainObject();
    object->setObjectName(name);
    object->setNotify(notify);
    return object;
}

// One scripted scenario on a fresh list; the objects it makes live in
// `objects` and are freed by the fixture unless the scenario deletes them.
struct ListCase
{
    const char *name;
    std::function<void(ZivraNotifyList &, std::vector<QPointer<ZivraDBObject>> &)> script;
    QStringList events;
    std::function<void(ZivraNotifyList &, std::vector<QPointer<ZivraDBObject>> &)> check;
};

void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotifyListCases : public ::testing::TestWithParam<ListCase>
{
protected:
    void TearDown() override
    {
        for (const QPointer<ZivraDBObject> &object : m_objects)
            delete object.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<QPointer<ZivraDBObject>> m_objects;
};

TEST_P(NotifyListCases, SignalsAndState)
{
    const ListCase &c = GetParam();
    ZivraNotifyList list;
    Recorder recorder(list);
    c.script(list, m_objects);
    EXPECT_EQ(recorder.events(), c.events);
    if (c.check)
        c.check(list, m_objects);
}

using Objects = std::vector<QPointer<ZivraDBObject>>;

const ListCase kListCases[] = {
    { "insert_announces",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          l.insert("k1", o[0], true);
      },
      { "added:a" },
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_EQ(l.get("k1"), o[0].data());
          EXPECT_EQ(l.value("k1").data(), o[0].data());
          EXPECT_TRUE(l.contains("k1"));
          EXPECT_EQ(l.size(), 1);
      } },
    { "insert_silent_then_data_add",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("quiet", false));
          o.push_back(makeObject("unasked"));
          l.insert("k1", o[0], true);
          l.insert("k2", o[1], false);
          o[0]->setNotify(true);
          l.dataAdd(o[0]);
          l.dataAdd(o[1]);
      },
      { "added:quiet", "added:unasked" },
      [](ZivraNotifyList &l, Objects &) { EXPECT_EQ(l.size(), 2); } },
    { "data_add_respects_flag",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("quiet", false));
          l.dataAdd(o[0]);
          l.dataAdd(nullptr);
      },
      {},
      {} },
    { "insert_same_key_replaces",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          o.push_back(makeObject("b"));
          l.insert("k", o[0], true);
          l.insert("k", o[1], true);
      },
      { "added:a", "added:b" },
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_EQ(l.size(), 1);
          EXPECT_EQ(l.get("k"), o[1].data());
      } },
    { "insert_null_object",
      [](ZivraNotifyList &l, Objects &) { l.insert("k", nullptr, true); },
      {},
      [](ZivraNotifyList &l, Objects &) {
          EXPECT_TRUE(l.contains("k"));
          EXPECT_EQ(l.get("k"), nullptr);
      } },
    { "remove_announces_and_returns",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          l.insert("k", o[0], true);
          EXPECT_EQ(l.remove("k"), o[0].data());
      },
      { "added:a", "deleted:a" },
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_FALSE(l.contains("k"));
          EXPECT_FALSE(o[0].isNull()); // not deleted by the list
      } },
    { "remove_quiet_object",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a", false));
          l.insert("k", o[0], true);
          EXPECT_EQ(l.remove("k"), o[0].data());
      },
      {},
      {} },
    { "remove_absent_key", [](ZivraNotifyList &l, Objects &) { EXPECT_EQ(l.remove("none"), nullptr); }, {}, {} },
    { "object_destroyed_elsewhere",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("gone"));
          o.push_back(makeObject("kept"));
          l.insert("g", o[0], true);
          l.insert("k", o[1], true);
          delete o[0].data();
      },
      { "added:gone", "added:kept" },
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_TRUE(l.contains("g"));
          EXPECT_EQ(l.size(), 2);
          EXPECT_EQ(l.get("g"), nullptr);
          EXPECT_TRUE(l.value("g").isNull());
          const QList<QPointer<ZivraDBObject>> items = l.acquireItemList(true);
          ASSERT_EQ(items.size(), 1);
          EXPECT_EQ(items.first().data(), o[1].data());
          EXPECT_FALSE(l.contains("g"));
          EXPECT_EQ(l.size(), 1);
          EXPECT_EQ(l.remove("g"), nullptr);
      } },
    { "remove_of_destroyed_object_is_silent",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("gone"));
          l.insert("g", o[0], false);
          delete o[0].data();
          EXPECT_EQ(l.remove("g"), nullptr);
      },
      {},
      [](ZivraNotifyList &l, Objects &) { EXPECT_EQ(l.size(), 0); } },
    { "rekey_moves_silently",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          o.push_back(makeObject("b"));
          l.insert("old", o[0], false);
          l.insert("new", o[1], false);
          l.reKey("old", "new");
      },
      {},
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_FALSE(l.contains("old"));
          EXPECT_EQ(l.get("new"), o[0].data());
          EXPECT_EQ(l.size(), 1);
      } },
    { "rekey_dead_entry_drops_it",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          l.insert("old", o[0], false);
          delete o[0].data();
          l.reKey("old", "new");
      },
      {},
      [](ZivraNotifyList &l, Objects &) {
          EXPECT_FALSE(l.contains("old"));
          EXPECT_FALSE(l.contains("new"));
      } },
    { "data_update_force",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("quiet", false));
          o.push_back(makeObject("loud"));
          l.dataUpdate(o[0], false);
          l.dataUpdate(o[0], true);
          l.dataUpdate(o[1], false);
          l.dataUpdate(nullptr, true);
      },
      { "changed:quiet", "changed:loud" },
      {} },
    { "data_search_always",
      [](ZivraNotifyList &l, Objects &) {
          l.dataSearch({});
          QMap<QString, ZivraSearchResult *> results;
          results.insert("alice", nullptr);
          results.insert("bob", nullptr);
          l.dataSearch(results);
      },
      { "search:", "search:alice,bob" },
      {} },
    { "clear_is_silent_and_keeps_objects",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          l.insert("k", o[0], false);
          l.clear();
      },
      {},
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_EQ(l.size(), 0);
          EXPECT_FALSE(o[0].isNull());
      } },
    { "clear_and_destroy_deletes_at_once",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          o.push_back(makeObject("b"));
          l.insert("a", o[0], false);
          l.insert("b", o[1], false);
          l.insert("dead", nullptr, false);
          l.clearAndDestroy();
      },
      {},
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_EQ(l.size(), 0);
          EXPECT_TRUE(o[0].isNull());
          EXPECT_TRUE(o[1].isNull());
      } },
    { "reset_releases_and_announces",
      [](ZivraNotifyList &l, Objects &o) {
          o.push_back(makeObject("a"));
          l.insert("a", o[0], false);
          l.reset();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      },
      { "reset" },
      [](ZivraNotifyList &l, Objects &o) {
          EXPECT_EQ(l.size(), 0);
          // Released: kept for the reaper, not deleted at once.
          ASSERT_FALSE(o[0].isNull());
          EXPECT_TRUE(o[0]->isDeleted());
      } },
    { "reset_of_empty_list", [](ZivraNotifyList &l, Objects &) { l.reset(); }, { "reset" }, {} },
    { "key_list",
      [](ZivraNotifyList &l, Objects &) {
          l.insert("x", nullptr, false);
          l.insert("y", nullptr, false);
      },
      {},
      [](ZivraNotifyList &l, Objects &) {
          QStringList keys = l.acquireKeyList();
          keys.sort();
          EXPECT_EQ(keys, QStringList({ "x", "y" }));
      } },
};

INSTANTIATE_TEST_SUITE_P(NotifyList, NotifyListCases, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// A slot connected directly to deletedItem or resetList runs under the
// write lock and may write to the list again.
TEST(NotifyList, DirectSlotMayWriteUnderTheLock)
{
    ZivraNotifyList list;
    std::unique_ptr<ZivraDBObject> a(makeObject("a"));
    std::unique_ptr<ZivraDBObject> b(makeObject("b"));
    list.insert("a", a.get(), false);
    QObject::connect(
        &list, &ZivraNotifyList::deletedItem, &list, [&](ZivraDBObject *) { list.insert("b", b.get(), false); },
        Qt::DirectConnection);
    EXPECT_EQ(list.remove("a"), a.get());
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.get("b"), b.get());
}

// While one thread keeps the item list acquired, another thread's insert
// waits for releaseAcquire.
TEST(NotifyList, AcquiredListHoldsOtherWriters)
{
    ZivraNotifyList list;
    std::unique_ptr<ZivraDBObject> object(makeObject("late"));
    QStringList order;
    QMutex orderMutex;
    QSemaphore started;
    QSemaphore inserted;

    const QList<QPointer<ZivraDBObject>> held = list.acquireItemList(false);
    EXPECT_TRUE(held.isEmpty());

    std::unique_ptr<QThread> writer(QThread::create([&] {
        started.release();
        list.insert("late", object.get(), true);
        {
            QMutexLocker locker(&orderMutex);
            order.append("inserted");
        }
        inserted.release();
    }));
    writer->start();
    started.acquire();
    // The writer cannot finish while the lock is held; if it could, it would
    // have done so well within this bound.
    EXPECT_FALSE(inserted.tryAcquire(1, 300));
    {
        QMutexLocker locker(&orderMutex);
        order.append("released");
    }
    list.releaseAcquire();
    EXPECT_TRUE(inserted.tryAcquire(1, 30000));
    writer->wait();
    EXPECT_EQ(order, QStringList({ "released", "inserted" }));
    EXPECT_EQ(list.get("late"), object.get());
}

// Several threads each add, change and remove their own objects: every
// object's signals arrive in that order, none is lost, and receivers on
// the main thread get them queued in the same order.
TEST(NotifyList, SeveralThreadsKeepPerObjectOrder)
{
    constexpr int kThreads = 6;
    constexpr int kPerThread = 150;

    ZivraNotifyList list;
    Recorder direct(list);

    QObject receiver; // lives on the main thread
    QStringList queued;
    QObject::connect(&list, &ZivraNotifyList::addedItem, &receiver,
                     [&](ZivraDBObject *o) { queued.append(QStringLiteral("added:") + o->objectName()); });
    QObject::connect(&list, &ZivraNotifyList::changedItem, &receiver,
                     [&](ZivraDBObject *o) { queued.append(QStringLiteral("changed:") + o->objectName()); });
    QObject::connect(&list, &ZivraNotifyList::deletedItem, &receiver,
                     [&](ZivraDBObject *o) { queued.append(QStringLiteral("deleted:") + o->objectName()); });

    std::vector<std::unique_ptr<ZivraDBObject>> objects;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            objects.emplace_back(makeObject(QStringLiteral("t%1-%2").arg(t).arg(i)));

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ZivraDBObject *o = objects[size_t(t * kPerThread + i)].get();
                list.insert(o->objectName(), o, true);
                list.dataUpdate(o, false);
                if (i % 2 == 0)
                    EXPECT_EQ(list.remove(o->objectName()), o);
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        EXPECT_TRUE(thread->wait(120000));

    const int expectedEvents = kThreads * kPerThread * 2 + kThreads * (kPerThread / 2);
    // Every delivery was posted before the threads ended.
    QCoreApplication::processEvents();

    auto checkOrder = [&](const QStringList &events) {
        ASSERT_EQ(events.size(), expectedEvents);
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kPerThread; ++i) {
                const QString name = QStringLiteral("t%1-%2").arg(t).arg(i);
                const int added = int(events.indexOf("added:" + name));
                const int changed = int(events.indexOf("changed:" + name));
                const int deleted = int(events.indexOf("deleted:" + name));
                ASSERT_GE(added, 0) << name.toStdString();
                EXPECT_GT(changed, added) << name.toStdString();
                if (i % 2 == 0)
                    EXPECT_GT(deleted, changed) << name.toStdString();
                else
                    EXPECT_EQ(deleted, -1) << name.toStdString();
            }
        }
    };
    checkOrder(direct.events());
    checkOrder(queued);
    EXPECT_EQ(list.size(), kThreads * (kPerThread - kPerThread / 2));

    // A reset from another thread reaches the main thread after every
    // earlier signal.
    bool resetSeen = false;
    QObject::connect(&list, &ZivraNotifyList::resetList, &receiver, [&] { resetSeen = true; });
    std::unique_ptr<QThread> resetter(QThread::create([&] {
        // The objects are owned here, not by the list: take them out first.
        list.clear();
        list.reset();
    }));
    resetter->start();
    EXPECT_TRUE(resetter->wait(120000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(resetSeen);
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(direct.events().last(), QStringLiteral("reset"));
}

} // namespace
