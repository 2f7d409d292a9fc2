#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

#include <QTimer>

#include <atomic>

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

    // The server's typing configuration: supported in direct messages, and in rooms too.
    bool typingIndicatorsSupported() const { return m_supported.load(); }
    bool typingIndicatorsInRoomsSupported() const { return m_inRoomsSupported.load(); }
    void applyConfiguration(bool supported, bool inRooms);

signals:
    // Asks the typing-indicator side to pause its events (before the
    // switchboard logs out).
    void sigPauseTypingIndicatorEvents();
    void sigConfigurationChanged(bool supported, bool inRooms);

private slots:
    void slotPauseTypingIndicatorEvents();

private:
    QTimer m_timer;
    bool m_paused = false;
    std::atomic<bool> m_supported { false };
    std::atomic<bool> m_inRoomsSupported { false };
};

} // namespace ZivraCore
