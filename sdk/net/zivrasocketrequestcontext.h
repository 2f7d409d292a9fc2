#pragma once

#include "net/zivrarequestcontext.h"

// A request whose exchange with the server is a socket session instead of
// one HTTP request; the task thread opens the session with slotOpenSession.
class ZivraSocketRequestContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraSocketRequestContext(RequestType type, qint64 callerTag);
    ~ZivraSocketRequestContext() override;

public slots:
    // Opens the session; runs on the task thread. The base has no session
    // of its own to open.
    virtual void slotOpenSession();
};
