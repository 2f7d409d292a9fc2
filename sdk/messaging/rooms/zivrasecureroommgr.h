#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

namespace ZivraCore {

// The room manager: the message subscriber for rooms and groups.
class ZivraSecureRoomMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraSecureRoomMgr();
    ~ZivraSecureRoomMgr() override;

    // Called once by the runtime after all services exist.
    virtual void makeConnections();
};

} // namespace ZivraCore
