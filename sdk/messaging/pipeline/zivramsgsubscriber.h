#pragma once

#include <QObject>

#include <atomic>

namespace ZivraCore {
class ZivraSession;
class ZivraInbox;
} // namespace ZivraCore

// A party that is offered the inbound messages the pipeline commits (the
// room, one-to-one, call and extras managers).
class ZivraMsgSubscriber : public QObject
{
    Q_OBJECT

public:
    explicit ZivraMsgSubscriber(QObject *parent = nullptr);
    ~ZivraMsgSubscriber() override;

    // From now on recovery requests are queued instead of sent at once.
    void enableQueuedRecoveryRequests();
    bool queuedRecoveryRequestsEnabled() const { return m_queueRecoveryRequests.load(); }

    // Offered a committed inbound message; true when the subscriber took it.
    virtual bool processMessage(ZivraCore::ZivraSession *session, ZivraCore::ZivraInbox *msg);

private:
    std::atomic<bool> m_queueRecoveryRequests { false };
};
