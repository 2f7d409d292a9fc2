#pragma once

#include "net/zivrarequestcontext.h"

class DeviceBackup;
class ZivraDatabaseBackupStats;

// Loads the account's users and conversations at sign-in, or restores them
// from a backup received from another device; runs on the database thread.
class ZivraDatabaseLoadContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    // deviceBackup and stats are the device-sync flow's and are not owned;
    // deviceBackup is null for an ordinary sign-in.
    ZivraDatabaseLoadContext(ZivraCore::ZivraSession *session, const DeviceBackup *deviceBackup,
                             ZivraDatabaseBackupStats *stats, bool onDemandCaching, bool dump, qint64 callerTag);
    ~ZivraDatabaseLoadContext() override;

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;
    bool processTaskExecution() override;

    const DeviceBackup *m_deviceBackup = nullptr;
    ZivraDatabaseBackupStats *m_stats = nullptr;
    bool m_onDemandCaching = false;
    bool m_dump = false;

signals:
    void signalRequestCompleted(ZivraDatabaseLoadContext *context);

private:
    bool restoreFromBackup();
    void loadFromDatabase();
    bool finish();
};

Q_DECLARE_METATYPE(ZivraDatabaseLoadContext *)
