#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>

class ZivraRequestContext;

// Caps how many bulk requests (user validation updates, user profile gets,
// user status queries) run at once on one REST engine, and holds further
// managed requests back, first in first out, until running ones complete.
// Lives on its owner's thread; the owner must have a slot
// slotMakeRequest(ZivraRequestContext*).
class ZivraRequestManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_REQUESTS_PER_MANAGER = 6;

    ZivraRequestManager(QObject *owner, int networkManagers, int requestsPerManager);
    ~ZivraRequestManager() override;

    // True when the manager took the request into its queue: the owner must
    // not run it now.
    bool isWaitingForNetwork(ZivraRequestContext *context);
    // Forgets the running count and aborts what is queued.
    void reset();

    int networkManagers() const { return m_networkManagers; }
    int requestsPerManager() const { return m_requestsPerManager; }
    int maxRunning() const { return m_maxRunning; }
    int running() const { return m_running; }
    int queued() const { return m_queue.size(); }

public slots:
    // One counted request has completed; the argument is not used.
    void slotProcessRequestCompletion(ZivraRequestContext *request);

private slots:
    void slotCountedRequestDone();

private:
    QObject *m_owner;
    int m_networkManagers;
    int m_requestsPerManager;
    int m_maxRunning;
    int m_running = 0;
    // Guarded: a held request may be deleted by its creator meanwhile.
    QQueue<QPointer<ZivraRequestContext>> m_queue;
};
