#pragma once

#include "net/zivrarequestcontext.h"

namespace ZivraCore {
class ZivraSession;
}

// CONTACT BACKUP: the account's contact list to the server.
class ZivraContactBackupContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraContactBackupContext(ZivraCore::ZivraSession *session, qint64 callerTag);
    ~ZivraContactBackupContext() override;

    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraContactBackupContext *context);
};

Q_DECLARE_METATYPE(ZivraContactBackupContext *)
