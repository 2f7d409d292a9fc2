#include "db/zivradbobject.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMutexLocker>
#include <QPointer>
#include <QRecursiveMutex>

#include <atomic>

namespace {

// Guarded pointers: an object destroyed by other means while it waits
// leaves a null entry instead of a dangling one.
QList<QPointer<ZivraDBObject>> reaper_list;
QRecursiveMutex reaper_lock;
qint64 reaper_next = 0;

constexpr qint64 kReapDelaySeconds = 60;

qint64 wallClock()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::atomic<ZivraDBObject::ReaperClock> s_clock { &wallClock };

} // namespace

ZivraDBObject::ZivraDBObject(QObject *parent)
    : QObject(parent)
{ }

ZivraDBObject::~ZivraDBObject() = default;

bool ZivraDBObject::save()
{
    if (m_deleted)
        return false;
    if (m_id == -1)
        return true;
    return m_dirty;
}

void ZivraDBObject::dodelete()
{
    m_deleted = true;
}

void ZivraDBObject::setReaperClock(ReaperClock clock)
{
    s_clock.store(clock ? clock : &wallClock);
}

void ZivraDBObject::release()
{
    QMutexLocker locker(&reaper_lock);
    if (m_reapTime != 0)
        return;

    m_deleted = true;
    const qint64 now = s_clock.load()();
    m_reapTime = now + kReapDelaySeconds;

    int reaped = 0;
    if (now > reaper_next) {
        // Backwards, so that removing an entry leaves the rest in place.
        for (qsizetype i = reaper_list.size() - 1; i >= 0; --i) {
            ZivraDBObject *object = reaper_list.at(i).data();
            if (!object) {
                reaper_list.removeAt(i);
            } else if (object->m_reapTime < now) {
                reaper_list.removeAt(i);
                object->deleteLater();
                ++reaped;
            }
        }
        reaper_next = now + kReapDelaySeconds;
    }

    reaper_list.append(QPointer<ZivraDBObject>(this));

    if (reaped > 0)
        qDebug().nospace() << "Reaper: " << reaped << " DB Objects reaped.";
}
