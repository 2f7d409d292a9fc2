#pragma once

#include "net/zivrarequestcontext.h"

#include <QString>

// Asks the server for the two-factor secret that the UI draws as a QR code
// (type GET QR CODE).
class ZivraGetQRCode : public ZivraRequestContext
{
    Q_OBJECT

public:
    explicit ZivraGetQRCode(ZivraCore::ZivraSession *session, qint64 callerTag = 0);
    ~ZivraGetQRCode() override;

    QString secret() const { return m_secret; }

    bool extractJSON(const QJsonObject &json) override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraGetQRCode *context);

private:
    QString m_secret;
};
