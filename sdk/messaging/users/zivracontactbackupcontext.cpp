#include "messaging/users/zivracontactbackupcontext.h"

ZivraContactBackupContext::ZivraContactBackupContext(ZivraCore::ZivraSession *session, qint64 callerTag)
    : ZivraRequestContext(ReqContactBackup, callerTag, session)
{ }

ZivraContactBackupContext::~ZivraContactBackupContext() = default;

void ZivraContactBackupContext::processResponse()
{
    // The backup answer is not read yet; the request ends as failed.
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("Contact backup is not available.");
    m_status = 0;
    emit signalRequestCompleted(this);
}

bool ZivraContactBackupContext::processAbort(bool noRetry)
{
    const bool finished = retryRequest(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}
