#include "messaging/users/zivragetuserstatuscontext.h"

ZivraGetUserStatusContext::ZivraGetUserStatusContext(ZivraCore::ZivraSession *session, const QStringList &userIDs,
                                                     qint64 callerTag)
    : ZivraRequestContext(ReqGetUserStatus, callerTag, session)
    , m_userIDs(userIDs)
{
    m_managed = true;
}

ZivraGetUserStatusContext::~ZivraGetUserStatusContext() = default;

void ZivraGetUserStatusContext::processResponse()
{
    // The status answer is not read yet; the request ends as failed.
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("User status is not available.");
    m_status = 0;
    emit signalRequestCompleted(this);
}

bool ZivraGetUserStatusContext::processAbort(bool noRetry)
{
    const bool finished = retryRequest(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}
