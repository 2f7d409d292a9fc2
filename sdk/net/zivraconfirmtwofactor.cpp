#include "net/zivraconfirmtwofactor.h"

#include <QJsonObject>

ZivraConfirmTwoFactor::ZivraConfirmTwoFactor(ZivraCore::ZivraSession *session, const QString &code, bool disable,
                                             qint64 callerTag)
    : ZivraRequestContext(ReqConfirm2FA, callerTag, session)
    , m_code(code)
    , m_disable(disable)
{ }

ZivraConfirmTwoFactor::~ZivraConfirmTwoFactor() = default;

bool ZivraConfirmTwoFactor::buildJSON(QJsonObject &json)
{
    json.insert(QStringLiteral("disable_2fa"), m_disable ? QStringLiteral("true") : QStringLiteral("false"));
    json.insert(QStringLiteral("confirm_code"), m_code);
    return true;
}

void ZivraConfirmTwoFactor::processResponse()
{
    emit signalRequestCompleted(this);
}

bool ZivraConfirmTwoFactor::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry)
    emit signalRequestCompleted(this);
    return true;
}
