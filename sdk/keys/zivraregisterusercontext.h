#pragma once

#include "keys/zivraregistercheckcontext.h"

// Registration: the register-user stage, last of the chain.
class ZivraRegisterUserContext : public ZivraRegisterCheckContext
{
    Q_OBJECT

public:
    ZivraRegisterUserContext(qint64 callerTag, ZivraCore::ZivraSession *session, const QString &userName,
                             bool checkOnly = false, RequestType firstStage = ReqRegisterCheckGetSalt);
    ~ZivraRegisterUserContext() override;

signals:
    void signalRequestCompleted(ZivraRegisterUserContext *context);
};
