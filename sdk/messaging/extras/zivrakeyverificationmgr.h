#pragma once

#include "messaging/pipeline/zivramsgsubscriber.h"

namespace ZivraCore {

// The key verification manager: the message subscriber for key verification messages.
class ZivraKeyVerificationMgr : public ZivraMsgSubscriber
{
    Q_OBJECT

public:
    ZivraKeyVerificationMgr();
    ~ZivraKeyVerificationMgr() override;
};

} // namespace ZivraCore
