#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

#include <QTimer>

namespace ZivraCore {

// The audio/video control manager: the message subscriber for call
// messages, with timers of its own.
class ZivraAudioVideoControlMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraAudioVideoControlMgr();
    ~ZivraAudioVideoControlMgr() override;

private:
    QTimer m_ringTimer;
    QTimer m_callTimer;
};

} // namespace ZivraCore
