#pragma once

#include "messaging/messages/zivramessage.h"

namespace ZivraCore {

// A sent message.
class ZivraOutbox : public ZivraMessage
{
    Q_OBJECT

public:
    ZivraOutbox(ZivraSession *session, ZivraConvo *convo, QObject *parent = nullptr);
    ~ZivraOutbox() override;

    bool isInbox() const override { return false; }
    void ZivraDBObjectBase() override { }
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::ZivraOutbox *)
