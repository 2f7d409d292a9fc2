#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

namespace ZivraCore {

// The edit manager: the message subscriber for edits and reactions.
class ZivraEditMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraEditMgr();
    ~ZivraEditMgr() override;
};

} // namespace ZivraCore
