#pragma once

#include "net/zivrarequestcontext.h"

#include <QStringList>

namespace ZivraCore {
class ZivraSession;
}

// GET USER STATUS for a set of users.
class ZivraGetUserStatusContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraGetUserStatusContext(ZivraCore::ZivraSession *session, const QStringList &userIDs, qint64 callerTag);
    ~ZivraGetUserStatusContext() override;

    QStringList userIDs() const { return m_userIDs; }

    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraGetUserStatusContext *context);

private:
    QStringList m_userIDs;
};

Q_DECLARE_METATYPE(ZivraGetUserStatusContext *)
