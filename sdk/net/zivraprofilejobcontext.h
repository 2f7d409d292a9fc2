#pragma once

#include "net/zivrajobcontext.h"
#include "net/zivrarequestcontext.h"

#include <QList>
#include <QMap>
#include <QVariant>

namespace ZivraCore {
class ZivraUser;
}

// Fetches the profiles of a set of users in batches, one profile request
// per user; the task thread takes the users from the front, batch by batch.
class ZivraProfileJobContext : public ZivraJobContext
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_BATCH_SIZE = 100;
    static constexpr int DEFAULT_BATCH_DELAY_MS = 1000;

    // Null entries are left out.
    ZivraProfileJobContext(const QList<ZivraCore::ZivraUser *> &users, bool contactBackupOnChange);
    ZivraProfileJobContext(ZivraCore::ZivraUser *user, bool contactBackupOnChange);
    ~ZivraProfileJobContext() override;

    QVariant getArg(ZivraSvcArgKey key) const;

    // Completes the job: emits signalJobCompleted with itself.
    bool processAbort(bool noRetry) override;

signals:
    void signalJobCompleted(ZivraProfileJobContext *job);

public:
    QList<ZivraCore::ZivraUser *> m_users;
    bool m_contactBackupOnChange = false;
    bool m_profileChanged = false;
    // Pause between two batches.
    qint32 m_batchDelayMs = DEFAULT_BATCH_DELAY_MS;
    QMap<ZivraSvcArgKey, QVariant> m_args;
};
