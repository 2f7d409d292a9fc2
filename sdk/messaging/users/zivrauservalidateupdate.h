#pragma once

#include "net/zivrarequestcontext.h"

#include <QList>

namespace ZivraCore {
class ZivraSession;
class ZivraUser;
} // namespace ZivraCore

// Validates users' keys with the server (USER VALIDATION UPDATE).
class ZivraUserValidateUpdate : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraUserValidateUpdate(ZivraCore::ZivraSession *session, const QList<ZivraCore::ZivraUser *> &users,
                            bool updateKeys, bool silent, qint64 callerTag);
    ~ZivraUserValidateUpdate() override;

    QList<ZivraCore::ZivraUser *> users() const { return m_users; }
    bool updateKeys() const { return m_updateKeys; }
    bool silent() const { return m_silent; }

    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraUserValidateUpdate *context);

protected:
    // Emits the completion signal of the object's own class.
    virtual void complete();

    // Subclasses that take over the request type pass it here.
    ZivraUserValidateUpdate(RequestType type, RequestType followUp, ZivraCore::ZivraSession *session,
                            const QList<ZivraCore::ZivraUser *> &users, bool updateKeys, bool silent, qint64 callerTag);

private:
    QList<ZivraCore::ZivraUser *> m_users;
    bool m_updateKeys = false;
    bool m_silent = false;
};

Q_DECLARE_METATYPE(ZivraUserValidateUpdate *)
