#pragma once

#include "net/zivrarequestcontext.h"

#include <QPointer>

namespace ZivraCore {
class ZivraSession;
class ZivraUser;
} // namespace ZivraCore
class ZivraProfileJobContext;

// USER PROFILE GET for one user.
class ZivraUserProfileGetContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraUserProfileGetContext(ZivraCore::ZivraSession *session, ZivraCore::ZivraUser *user, int callerTag);
    ~ZivraUserProfileGetContext() override;

    ZivraCore::ZivraUser *user() const { return m_user; }

    void processResponse() override;
    bool processAbort(bool noRetry) override;

    // The profile job this request belongs to, set by the task thread.
    ZivraProfileJobContext *m_profileJob = nullptr;

signals:
    void signalRequestCompleted(ZivraUserProfileGetContext *context);

private:
    ZivraCore::ZivraUser *m_user = nullptr;
};

Q_DECLARE_METATYPE(ZivraUserProfileGetContext *)
