#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

namespace ZivraCore {

// The one-to-one manager: the message subscriber for one-to-one messages.
class ZivraOneToOneMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraOneToOneMgr();
    ~ZivraOneToOneMgr() override;
};

} // namespace ZivraCore
