#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

namespace ZivraCore {

// The location manager: the message subscriber for location messages.
class ZivraLocationMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraLocationMgr();
    ~ZivraLocationMgr() override;
};

} // namespace ZivraCore
