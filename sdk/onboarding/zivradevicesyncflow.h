#pragma once

#include "environment/zivradatabasebackupstats.h"

#include <QObject>

class DeviceBackup;
class DeviceToDevice;
class ZivraDatabaseBackupContext;

// Links a new device to an account by copying the account's keys and,
// when asked for, a backup of contacts and conversations from a device
// that is already signed in.
class ZivraDeviceSyncFlow : public QObject
{
    Q_OBJECT

public:
    explicit ZivraDeviceSyncFlow(QObject *parent = nullptr);
    ~ZivraDeviceSyncFlow() override;

    // The backup this (new) device received and decoded, or null.
    const DeviceBackup *getDeviceBackup() const;
    ZivraDatabaseBackupStats &restoreStats() { return m_restoreStats; }
    ZivraDatabaseBackupStats &backupStats() { return m_backupStats; }

    // On the existing device: a new device asks for the account's data.
    void retrieveDeviceBackUp(const DeviceToDevice &request);

signals:
    void signalDeviceSyncError(const QString &text, const QString &code);

private:
    const DeviceBackup *m_deviceBackup = nullptr;
    ZivraDatabaseBackupStats m_backupStats;
    ZivraDatabaseBackupStats m_restoreStats;
};
