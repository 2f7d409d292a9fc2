#include "messaging/users/zivrauserprofilegetcontext.h"

#include "messaging/users/zivrauser.h"

ZivraUserProfileGetContext::ZivraUserProfileGetContext(ZivraCore::ZivraSession *session, ZivraCore::ZivraUser *user,
                                                       int callerTag)
    : ZivraRequestContext(ReqUserProfileGet, callerTag, session)
    , m_user(user)
{
    m_managed = true;
}

ZivraUserProfileGetContext::~ZivraUserProfileGetContext() = default;

void ZivraUserProfileGetContext::processResponse()
{
    // The profile answer is not read yet; the request ends as failed.
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("User profile is not available.");
    m_status = 0;
    emit signalRequestCompleted(this);
}

bool ZivraUserProfileGetContext::processAbort(bool noRetry)
{
    m_isRetry = true;
    const bool finished = retryRequest(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}
