#include "net/zivrainitcallcontext.h"

ZivraInitCallContext::ZivraInitCallContext(ZivraCore::ZivraSession *session, qint64 callerTag)
    : ZivraRequestContext(ReqInitCall, callerTag, session)
{ }

ZivraInitCallContext::~ZivraInitCallContext() = default;

void ZivraInitCallContext::processResponse()
{
    emit signalRequestCompleted(this);
}

bool ZivraInitCallContext::processAbort(bool noRetry)
{
    // A conflict stays a conflict: the caller tells it from other failures.
    if (m_apiCode != 68 && !retryRequest(noRetry))
        return false;
    emit signalRequestCompleted(this);
    return true;
}
