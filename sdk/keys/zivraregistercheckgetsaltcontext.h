#pragma once

#include "net/zivrarequestcontext.h"

#include <QByteArray>
#include <QString>

// Registration: the get-salt stage. One object runs the get-salt, check
// and register-user stages in turn; each time it is posted again it builds
// its next stage.
class ZivraRegisterCheckGetSaltContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraRegisterCheckGetSaltContext(qint64 callerTag, ZivraCore::ZivraSession *session, const QString &userName,
                                     RequestType firstStage = ReqRegisterCheckGetSalt);
    ~ZivraRegisterCheckGetSaltContext() override;

    QString userName() const { return m_userName; }
    QByteArray salt() const { return m_salt; }

    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraRegisterCheckGetSaltContext *context);

protected:
    // Emits the completion signal of the stage that just ended and moves
    // the request type on to the next stage.
    void finishStage();

    QString m_userName;
    QByteArray m_salt;
};
