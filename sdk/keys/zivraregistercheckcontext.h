#pragma once

#include "keys/zivraregistercheckgetsaltcontext.h"

// Registration: the check stage.
class ZivraRegisterCheckContext : public ZivraRegisterCheckGetSaltContext
{
    Q_OBJECT

public:
    // With checkOnly the chain ends after the check stage.
    ZivraRegisterCheckContext(qint64 callerTag, ZivraCore::ZivraSession *session, const QString &userName,
                              bool checkOnly, RequestType firstStage = ReqRegisterCheckGetSalt);
    ~ZivraRegisterCheckContext() override;

    bool checkOnly() const { return m_checkOnly; }

signals:
    void signalRequestCompleted(ZivraRegisterCheckContext *context);

protected:
    bool m_checkOnly;
};
