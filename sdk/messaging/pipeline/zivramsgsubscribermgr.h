#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

namespace ZivraCore {
class ZivraSession;
class ZivraInbox;
} // namespace ZivraCore
class ZivraMsgSubscriber;

// The registry of message subscribers. It never owns them: whoever created
// a subscriber deletes it, and a deleted subscriber drops out by itself.
class ZivraMsgSubscriberMgr : public QObject
{
    Q_OBJECT

public:
    explicit ZivraMsgSubscriberMgr(QObject *parent = nullptr);
    ~ZivraMsgSubscriberMgr() override;

    // Adds the subscriber once; null is ignored.
    void registerSubscriber(ZivraMsgSubscriber *subscriber);
    void unregisterSubscriber(ZivraMsgSubscriber *subscriber);
    // The live subscribers, in registration order.
    QList<ZivraMsgSubscriber *> subscribers() const;
    int count() const;

    // Offers a committed inbound message to the subscribers in registration
    // order until one takes it; true when one did.
    bool offerMessage(ZivraCore::ZivraSession *session, ZivraCore::ZivraInbox *msg);

private:
    mutable QMutex m_mutex;
    QList<QPointer<ZivraMsgSubscriber>> m_subscribers;
};
