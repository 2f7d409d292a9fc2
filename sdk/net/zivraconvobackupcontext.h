#pragma once

#include "net/zivrarequestcontext.h"

// The conversation backup request (type CONVO BACKUP).
class ZivraConvoBackupContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraConvoBackupContext(ZivraCore::ZivraSession *session, qint64 callerTag = 0);
    ~ZivraConvoBackupContext() override;

    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraConvoBackupContext *context);
};
