#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The application's data area: the files folder and the working folders
// under it. The QDir objects live for the whole process.
class ZivraAppContext
{
public:
    // Sets the files folder to `path`, or to the platform's per-application
    // local data folder when empty; creates it and the working folders and
    // removes attachments left by an earlier run.
    static void initialize(const QString &path);

    // The files folder's path followed by "/".
    static QString getFilesDir();
    // The files folder's path, "/" and the name; no file access.
    static QString getFilePath(const QString &name);
    // A new, unopened QFile for getFilePath(name); the caller owns it.
    static QFile *getFileStreamPath(const QString &name);
    // Names of the plain files of the files folder, unsorted.
    static QStringList getFilesList();

    static QDir *getTempDir();
    static QDir *getAttachmentsDir();
    static QDir *getPreviewsDir();
    static QDir *getCrlsDir();
    static QDir *getMlsDir();
    static QDir *getCrashDumpDir();
    static QDir *getMetricsDir();
    // Points the metrics folder at "metrics" under the files folder and
    // creates it when missing.
    static void createMetricsDir();
    // The shredder folder; created on disk when missing.
    static QDir &getShredderDir();
};
