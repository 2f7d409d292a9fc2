#include "keys/zivraregisterusercontext.h"

ZivraRegisterUserContext::ZivraRegisterUserContext(qint64 callerTag, ZivraCore::ZivraSession *session,
                                                   const QString &userName, bool checkOnly, RequestType firstStage)
    : ZivraRegisterCheckContext(callerTag, session, userName, checkOnly, firstStage)
{ }

ZivraRegisterUserContext::~ZivraRegisterUserContext() = default;
