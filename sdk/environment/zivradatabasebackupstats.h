#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

// Counters and timings of one device backup or restore.
class ZivraDatabaseBackupStats
{
public:
    enum Kind { KindDeviceBackup = 1, KindDeviceRestore = 2 };

    bool success = false;
    QString errorText;
    QElapsedTimer timer;
    int kind = 0;
    QDateTime startTime;
    QString platform;
    qint64 contactCount = 0;
    qint64 convoCount = 0;
    qint64 roomCount = 0;
    qint64 groupCount = 0;
    qint64 mlsCount = 0;
    qint64 messageCount = 0;
    qint64 backupTime = 0;
    qint64 compressionTime = 0;
    qint64 encryptionTime = 0;
    qint64 backupSize = 0;
    qint64 compressedSize = 0;
    qint64 encryptedSize = 0;

    // "DEVICE BACKUP", "DEVICE RESTORE" or "UNKNOWN".
    QString kindName() const;
    void logInfo() const;
};
