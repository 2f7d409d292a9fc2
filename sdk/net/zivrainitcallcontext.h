#pragma once

#include "net/zivrarequestcontext.h"

// The request that starts a call (type INIT CALL). API code 68 means the
// call conflicts with one already running.
class ZivraInitCallContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraInitCallContext(ZivraCore::ZivraSession *session, qint64 callerTag = 0);
    ~ZivraInitCallContext() override;

    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraInitCallContext *context);
};
