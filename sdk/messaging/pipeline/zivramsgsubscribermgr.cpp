#include "messaging/pipeline/zivramsgsubscribermgr.h"

#include "messaging/pipeline/zivramsgsubscriber.h"

ZivraMsgSubscriberMgr::ZivraMsgSubscriberMgr(QObject *parent)
    : QObject(parent)
{ }

ZivraMsgSubscriberMgr::~ZivraMsgSubscriberMgr()
{
    // The subscribers belong to whoever created them.
    QMutexLocker locker(&m_mutex);
    m_subscribers.clear();
}

void ZivraMsgSubscriberMgr::registerSubscriber(ZivraMsgSubscriber *subscriber)
{
    if (!subscriber)
        return;
    QMutexLocker locker(&m_mutex);
    for (const QPointer<ZivraMsgSubscriber> &entry : std::as_const(m_subscribers)) {
        if (entry.data() == subscriber)
            return;
    }
    m_subscribers.append(QPointer<ZivraMsgSubscriber>(subscriber));
}

void ZivraMsgSubscriberMgr::unregisterSubscriber(ZivraMsgSubscriber *subscriber)
{
    QMutexLocker locker(&m_mutex);
    m_subscribers.removeIf([subscriber](const QPointer<ZivraMsgSubscriber> &entry) {
        return entry.isNull() || entry.data() == subscriber;
    });
}

QList<ZivraMsgSubscriber *> ZivraMsgSubscriberMgr::subscribers() const
{
    QMutexLocker locker(&m_mutex);
    QList<ZivraMsgSubscriber *> result;
    for (const QPointer<ZivraMsgSubscriber> &entry : m_subscribers) {
        if (!entry.isNull())
            result.append(entry.data());
    }
    return result;
}

int ZivraMsgSubscriberMgr::count() const
{
    return subscribers().size();
}

bool ZivraMsgSubscriberMgr::offerMessage(ZivraCore::ZivraSession *session, ZivraCore::ZivraInbox *msg)
{
    // Offered outside the lock: a subscriber may register others meanwhile.
    const QList<ZivraMsgSubscriber *> current = subscribers();
    for (ZivraMsgSubscriber *subscriber : current) {
        if (subscriber->processMessage(session, msg))
            return true;
    }
    return false;
}
