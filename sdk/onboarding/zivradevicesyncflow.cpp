#include "onboarding/zivradevicesyncflow.h"

#include "DeviceToDevice.pb.h"
#include "runtime/zivraruntime.h"

ZivraDeviceSyncFlow::ZivraDeviceSyncFlow(QObject *parent)
    : QObject(parent)
{
    m_backupStats.context = ZivraDatabaseBackupStats::ContextDeviceBackup;
    m_restoreStats.context = ZivraDatabaseBackupStats::ContextDeviceRestore;
}

ZivraDeviceSyncFlow::~ZivraDeviceSyncFlow() = default;

const DeviceBackup *ZivraDeviceSyncFlow::getDeviceBackup() const
{
    return m_deviceBackup;
}

void ZivraDeviceSyncFlow::retrieveDeviceBackUp(const DeviceToDevice &request)
{
    // The device key agreement that the backup is encrypted for comes with
    // device linking; without it no backup leaves this device.
    Q_UNUSED(request)
    emit signalDeviceSyncError(QStringLiteral("Device Database Backup Failure, Error - %1").arg(-1),
                               QStringLiteral("DEVICE_DATABASE_BACKUP_FAILURE"));
}
