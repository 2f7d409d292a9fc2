#include "keys/zivraregistercheckcontext.h"

ZivraRegisterCheckContext::ZivraRegisterCheckContext(qint64 callerTag, ZivraCore::ZivraSession *session,
                                                     const QString &userName, bool checkOnly, RequestType firstStage)
    : ZivraRegisterCheckGetSaltContext(callerTag, session, userName, firstStage)
    , m_checkOnly(checkOnly)
{ }

ZivraRegisterCheckContext::~ZivraRegisterCheckContext() = default;
