#include "keys/zivraregistercheckgetsaltcontext.h"

#include "keys/zivraregistercheckcontext.h"
#include "keys/zivraregisterusercontext.h"

ZivraRegisterCheckGetSaltContext::ZivraRegisterCheckGetSaltContext(qint64 callerTag, ZivraCore::ZivraSession *session,
                                                                   const QString &userName, RequestType firstStage)
    : ZivraRequestContext(firstStage, callerTag, session)
    , m_userName(userName)
{ }

ZivraRegisterCheckGetSaltContext::~ZivraRegisterCheckGetSaltContext() = default;

void ZivraRegisterCheckGetSaltContext::finishStage()
{
    const RequestType stage = m_requestType;
    const bool ok = succeeded();
    if (stage == ReqRegisterCheckGetSalt) {
        if (ok && qobject_cast<ZivraRegisterCheckContext *>(this))
            m_requestType = ReqRegisterCheck;
        emit signalRequestCompleted(this);
    } else if (stage == ReqRegisterCheck) {
        auto *check = qobject_cast<ZivraRegisterCheckContext *>(this);
        if (!check)
            return;
        if (ok && !check->checkOnly() && qobject_cast<ZivraRegisterUserContext *>(this))
            m_requestType = ReqRegisterUser;
        emit check->signalRequestCompleted(check);
    } else if (stage == ReqRegisterUser) {
        if (auto *user = qobject_cast<ZivraRegisterUserContext *>(this))
            emit user->signalRequestCompleted(user);
    }
}

void ZivraRegisterCheckGetSaltContext::processResponse()
{
    finishStage();
}

bool ZivraRegisterCheckGetSaltContext::processAbort(bool noRetry)
{
    const bool finished = retryRequest(noRetry);
    if (finished)
        finishStage();
    return finished;
}
