#pragma once

#include "environment/zivradatabasebackupstats.h"
#include "libs/ZivraProto/messages/DeviceToDevice.pb.h"
#include "net/zivrarequestcontext.h"

#include <QElapsedTimer>

#include <vector>

class ZivraDeviceAuth;

// Builds, compresses and encrypts a backup of the account's users and
// conversations for a new device; runs on the database thread.
class ZivraDatabaseBackupContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    // deviceAuth holds the key agreement with the new device; not owned.
    ZivraDatabaseBackupContext(ZivraCore::ZivraSession *session, bool includeMessages, ZivraDeviceAuth &deviceAuth,
                               qint64 callerTag);
    ~ZivraDatabaseBackupContext() override;

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;
    bool processTaskExecution() override;

    QElapsedTimer m_pushTimer;
    QElapsedTimer m_backupTimer;
    qint32 m_pushElapsed = 0;
    qint32 m_backupElapsed = 0;
    quint32 m_participantTotal = 0;
    std::vector<quint32> m_roomSizes;
    bool m_includeMessages = false;
    ZivraDeviceAuth *m_deviceAuth = nullptr;
    DeviceToDevice m_deviceMessage;
    ZivraDatabaseBackupStats m_stats;

signals:
    void signalRequestCompleted(ZivraDatabaseBackupContext *context);

private:
    bool fail(const QString &text, bool withErrorPrefix);
};

Q_DECLARE_METATYPE(ZivraDatabaseBackupContext *)
