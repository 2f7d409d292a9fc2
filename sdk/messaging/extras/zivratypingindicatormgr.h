#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

#include <QTimer>

namespace ZivraCore {

// The typing-indicator manager: the message subscriber for typing events,
// with a timer of its own.
class ZivraTypingIndicatorMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraTypingIndicatorMgr();
    ~ZivraTypingIndicatorMgr() override;

    // Called once by the runtime after all services exist.
    virtual void makeConnections();

    bool eventsPaused() const { return m_paused; }

signals:
    // Asks the typing-indicator side to pause its events (before the
    // switchboard logs out).
    void sigPauseTypingIndicatorEvents();

private slots:
    void slotPauseTypingIndicatorEvents();

private:
    QTimer m_timer;
    bool m_paused = false;
};

} // namespace ZivraCore
