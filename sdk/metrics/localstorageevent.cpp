#include "metrics/localstorageevent.h"

#include <QStringList>

bool LocalStorageEvent::isFolderField(const QString &name)
{
    static const QStringList fields = {
        QStringLiteral("totalAppSizeBytes"),       QStringLiteral("logsSizeBytes"),
        QStringLiteral("crashDumpSizeBytes"),      QStringLiteral("metricsDatabaseSizeBytes"),
        QStringLiteral("cacheAndTempSizeBytes"),   QStringLiteral("encryptedDownloadsSizeBytes"),
        QStringLiteral("decryptedFilesSizeBytes"), QStringLiteral("settingsSizeBytes"),
        QStringLiteral("hoxaFilesSizeBytes"),      QStringLiteral("mlsSizeBytes"),
    };
    return fields.contains(name);
}
