#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

// The local-storage usage event of the metrics envelope.
struct LocalStorageEvent
{
    QString eventId;
    quint64 databaseSizeBytes = 0;
    quint64 availableDiskSpaceBytes = 0;
    // Folder sizes by their field name ("logsSizeBytes", "mlsSizeBytes" ...);
    // a field that was not measured is absent.
    QMap<QString, quint64> folderSizes;

    // The folder fields the event carries; "webEngineStorageSizeBytes" is
    // part of the event but never measured here.
    static bool isFolderField(const QString &name);
};
