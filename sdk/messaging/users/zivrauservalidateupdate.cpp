#include "messaging/users/zivrauservalidateupdate.h"

#include "messaging/users/zivrauser.h"

ZivraUserValidateUpdate::ZivraUserValidateUpdate(ZivraCore::ZivraSession *session,
                                                 const QList<ZivraCore::ZivraUser *> &users, bool updateKeys,
                                                 bool silent, qint64 callerTag)
    : ZivraUserValidateUpdate(ReqUserValidationUpdate, ReqNone, session, users, updateKeys, silent, callerTag)
{ }

ZivraUserValidateUpdate::ZivraUserValidateUpdate(RequestType type, RequestType followUp,
                                                 ZivraCore::ZivraSession *session,
                                                 const QList<ZivraCore::ZivraUser *> &users, bool updateKeys,
                                                 bool silent, qint64 callerTag)
    : ZivraRequestContext(type, callerTag, session, followUp)
    , m_users(users)
    , m_updateKeys(updateKeys)
    , m_silent(silent)
{
    m_managed = true;
}

ZivraUserValidateUpdate::~ZivraUserValidateUpdate() = default;

void ZivraUserValidateUpdate::complete()
{
    emit signalRequestCompleted(this);
}

void ZivraUserValidateUpdate::processResponse()
{
    // Reading the validation answer comes with the key protocol; until then
    // the request ends as failed rather than as a success it did not have.
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("User validation is not available.");
    m_status = 0;
    complete();
}

bool ZivraUserValidateUpdate::processAbort(bool noRetry)
{
    const bool finished = retryRequest(noRetry);
    if (finished)
        complete();
    return finished;
}
