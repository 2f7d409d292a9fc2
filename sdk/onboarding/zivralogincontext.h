#pragma once

#include "net/zivrarequestcontext.h"

#include <QString>

#include <atomic>

namespace ZivraCore {
class ZivraSession;
}

// USER LOGIN: signs an account in on this device. Sent through the task
// master, not the task service.
class ZivraLoginContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    enum LoginStage : qint32 {
        StageInit = 1,
        StageChangePasswordRegister = 2,
        StageChangePasswordLogin = 3,
        StageLogin = 4,
    };
    Q_ENUM(LoginStage)

    // The session may be null: a first login creates its own.
    ZivraLoginContext(ZivraCore::ZivraSession *session, const QString &userName, const QString &password,
                      const QString &code, int clientVersion);
    ~ZivraLoginContext() override;

    // True once a logoff has been requested.
    // Read by the application clock's thread.
    static std::atomic<bool> m_logoffRequested;

    LoginStage loginStage() const { return m_loginStage; }
    void setLoginStage(LoginStage stage) { m_loginStage = stage; }
    QString userName() const { return m_userName; }
    int clientVersion() const { return m_clientVersion; }

    // The next step: 4 post the login request, 2 change-password
    // registration, anything else an error.
    int loginInit();
    void loginChangePasswordRegister();
    void initSession();

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraLoginContext *context);

private:
    void complete();

    LoginStage m_loginStage = StageInit;
    QString m_userName;
    QString m_password;
    QString m_code;
    int m_clientVersion = 0;
};

Q_DECLARE_METATYPE(ZivraLoginContext *)
