#include "environment/zivradatabasebackupstats.h"

#include <QDebug>

QString ZivraDatabaseBackupStats::kindName() const
{
    switch (kind) {
    case KindDeviceBackup:
        return QStringLiteral("DEVICE BACKUP");
    case KindDeviceRestore:
        return QStringLiteral("DEVICE RESTORE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

void ZivraDatabaseBackupStats::logInfo() const
{
    const QString head = kindName();
    const double ratio = backupSize > 0 ? double(compressedSize) * 100.0 / double(backupSize) : 0.0;
    qInfo().noquote() << head + QStringLiteral(": platform = ") + platform;
    qInfo().noquote() << head
            + QStringLiteral(": contacts = %1, one-to-one = %2, rooms = %3, groups = %4, mls = %5, messages = %6")
                  .arg(contactCount)
                  .arg(convoCount)
                  .arg(roomCount)
                  .arg(groupCount)
                  .arg(mlsCount)
                  .arg(messageCount);
    qInfo().noquote() << head
            + QStringLiteral(": size = %1, compressed = %2 (%3%), encrypted = %4")
                  .arg(backupSize)
                  .arg(compressedSize)
                  .arg(ratio, 0, 'f', 1)
                  .arg(encryptedSize);
    qInfo().noquote() << head
            + QStringLiteral(": time = %1 ms, compression = %2 ms, encryption = %3 ms, success = %4")
                  .arg(backupTime)
                  .arg(compressionTime)
                  .arg(encryptionTime)
                  .arg(success ? QStringLiteral("true") : QStringLiteral("false"));
    if (!errorText.isEmpty())
        qInfo().noquote() << head + QStringLiteral(": error = ") + errorText;
}
