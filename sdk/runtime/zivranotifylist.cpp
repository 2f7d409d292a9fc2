#include "runtime/zivranotifylist.h"

#include "db/zivradbobject.h"

#include <QMetaType>
#include <QReadLocker>
#include <QWriteLocker>

#include <utility>

ZivraNotifyList::ZivraNotifyList()
    : QObject(nullptr)
{
    // The object signals may be queued to receivers on other threads.
    qRegisterMetaType<ZivraDBObject *>("ZivraDBObject*");
}

ZivraNotifyList::~ZivraNotifyList() = default;

void ZivraNotifyList::insert(const QString &key, ZivraDBObject *item, bool notify)
{
    {
        QWriteLocker locker(&m_lock);
        m_items.insert(key, QPointer<ZivraDBObject>(item));
    }
    // Announced after unlocking so receivers may read the list at once.
    if (item && notify && item->getNotify())
        emit addedItem(item);
}

ZivraDBObject *ZivraNotifyList::remove(const QString &key)
{
    QWriteLocker locker(&m_lock);
    ZivraDBObject *removed = m_items.take(key).data();
    if (removed && removed->getNotify())
        emit deletedItem(removed);
    return removed;
}

void ZivraNotifyList::reKey(const QString &oldKey, const QString &newKey)
{
    QWriteLocker locker(&m_lock);
    QPointer<ZivraDBObject> item = m_items.take(oldKey);
    if (item)
        m_items.insert(newKey, item);
}

QPointer<ZivraDBObject> ZivraNotifyList::value(const QString &key)
{
    QReadLocker locker(&m_lock);
    return m_items.value(key);
}

ZivraDBObject *ZivraNotifyList::get(const QString &key)
{
    QReadLocker locker(&m_lock);
    return m_items.value(key).data();
}

bool ZivraNotifyList::contains(const QString &key)
{
    QReadLocker locker(&m_lock);
    return m_items.contains(key);
}

int ZivraNotifyList::size()
{
    QReadLocker locker(&m_lock);
    return int(m_items.size());
}

QList<QString> ZivraNotifyList::acquireKeyList()
{
    QReadLocker locker(&m_lock);
    return m_items.keys();
}

QList<QPointer<ZivraDBObject>> ZivraNotifyList::acquireItemList(bool release)
{
    m_lock.lockForWrite();
    QList<QPointer<ZivraDBObject>> items;
    items.reserve(m_items.size());
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it.value()) {
            items.append(it.value());
            ++it;
        } else {
            it = m_items.erase(it);
        }
    }
    if (release)
        m_lock.unlock();
    return items;
}

void ZivraNotifyList::releaseAcquire()
{
    m_lock.unlock();
}

void ZivraNotifyList::clear()
{
    QWriteLocker locker(&m_lock);
    m_items.clear();
}

void ZivraNotifyList::clearAndDestroy()
{
    QWriteLocker locker(&m_lock);
    // Take the entries first: a destructor that reaches back into the list
    // must not find an entry being walked.
    const QHash<QString, QPointer<ZivraDBObject>> items = std::exchange(m_items, {});
    for (const QPointer<ZivraDBObject> &item : items) {
        if (item)
            delete item.data();
    }
}

void ZivraNotifyList::reset()
{
    QWriteLocker locker(&m_lock);
    for (const QPointer<ZivraDBObject> &item : std::as_const(m_items)) {
        if (item)
            item->release();
    }
    m_items.clear();
    emit resetList();
}

void ZivraNotifyList::dataAdd(ZivraDBObject *item)
{
    if (item && item->getNotify())
        emit addedItem(item);
}

void ZivraNotifyList::dataUpdate(ZivraDBObject *item, bool force)
{
    if (item && (item->getNotify() || force))
        emit changedItem(item);
}

void ZivraNotifyList::dataSearch(QMap<QString, ZivraSearchResult *> sortedResults)
{
    emit searchItems(sortedResults);
}

#include "moc_zivranotifylist.cpp"
