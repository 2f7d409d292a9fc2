#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

class QBuffer;

// The record of one device backup or one device restore, filled stage by stage
// by the steps that do the work and logged once at the end.
class ZivraDatabaseBackupStats
{
public:
    enum BackupContext : qint32 {
        ContextUnknown = 0,
        ContextDeviceBackup = 1,
        ContextDeviceRestore = 2,
    };

    explicit ZivraDatabaseBackupStats(BackupContext ctx = ContextUnknown)
        : context(ctx)
    { }

    bool succeeded = false;
    QString errorText;
    QElapsedTimer stageTimer;
    BackupContext context = ContextUnknown;
    quint64 contactBackupVersion = 0;
    QDateTime startTime;
    QString platform;
    qint32 contactCount = 0;
    qint32 oneToOneConvoCount = 0;
    qint32 roomConvoCount = 0;
    qint32 groupConvoCount = 0;
    qint32 mlsConvoCount = 0;
    qint32 messageCount = 0;
    qint64 elapsedMs = 0;
    qint64 compressionElapsedMs = 0;
    qint64 encryptionElapsedMs = 0;
    quint64 rootKeysSize = 0;
    quint64 backupSize = 0;
    quint64 compressedSize = 0;
    quint64 encryptedSize = 0;
    quint64 messageBytes = 0;

    // "DEVICE BACKUP", "DEVICE RESTORE", otherwise "UNKNOWN".
    static QString asString(BackupContext context);
    // The multi-line summary as one debug record; nothing for an unknown context.
    void logInfo();
};

// True when the buffer's whole content inflates (zlib format) without error to
// exactly stats.backupSize bytes.
bool verifyCompression(const QBuffer &compressed, ZivraDatabaseBackupStats &stats);
