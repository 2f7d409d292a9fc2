#include "net/zivraconvobackupcontext.h"

ZivraConvoBackupContext::ZivraConvoBackupContext(ZivraCore::ZivraSession *session, qint64 callerTag)
    : ZivraRequestContext(ReqConvoBackup, callerTag, session)
{ }

ZivraConvoBackupContext::~ZivraConvoBackupContext() = default;

void ZivraConvoBackupContext::processResponse()
{
    emit signalRequestCompleted(this);
}

bool ZivraConvoBackupContext::processAbort(bool noRetry)
{
    if (!retryRequest(noRetry))
        return false;
    emit signalRequestCompleted(this);
    return true;
}
