#pragma once

#include "net/zivrarequestcontext.h"

#include <QString>

// Confirms (or, with the disable flag, turns off) two-factor authentication
// with the code the user typed (type CONFIRM 2FA).
class ZivraConfirmTwoFactor : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraConfirmTwoFactor(ZivraCore::ZivraSession *session, const QString &code, bool disable, qint64 callerTag = 0);
    ~ZivraConfirmTwoFactor() override;

    QString code() const { return m_code; }
    bool disable() const { return m_disable; }

    bool buildJSON(QJsonObject &json) override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraConfirmTwoFactor *context);

private:
    QString m_code;
    bool m_disable = false;
};
