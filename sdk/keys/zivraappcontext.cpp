#include "keys/zivraappcontext.h"

#include "util/zivrautil.h"

#include <QDebug>
#include <QStandardPaths>

namespace {

struct Folders
{
    QString files;
    QDir temp;
    QDir attachments;
    QDir previews;
    QDir shredder;
    QDir crls;
    QDir mls;
    QDir crashDumps;
    QDir metrics;
};

Folders &folders()
{
    static Folders f;
    return f;
}

void makeFolder(QDir &dir, const QString &path)
{
    dir.setPath(path);
    if (!QDir().mkpath(path))
        qWarning() << "ZivraAppContext: could not create folder" << path;
}

} // namespace

void ZivraAppContext::initialize(const QString &path)
{
    Folders &f = folders();
    QString files = path;
    if (files.isEmpty())
        files = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    while (files.size() > 1 && files.endsWith(QLatin1Char('/')))
        files.chop(1);
    f.files = files;

    QDir().mkpath(files);
    makeFolder(f.temp, files + QStringLiteral("/temp"));
    makeFolder(f.attachments, f.temp.filePath(QStringLiteral("attachments")));
    makeFolder(f.previews, f.temp.filePath(QStringLiteral("preview")));
    makeFolder(f.shredder, f.temp.filePath(QStringLiteral("shredder")));
    makeFolder(f.crls, f.temp.filePath(QStringLiteral("crl")));
    makeFolder(f.mls, files + QStringLiteral("/mls"));
    makeFolder(f.crashDumps, files + QStringLiteral("/crashdumps"));
    f.metrics.setPath(files + QStringLiteral("/metrics"));

    // Decrypted attachments of an earlier run are no longer in use.
    const QStringList old = f.attachments.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : old)
        ZivraUtil::deleteFile(f.attachments.filePath(name));
}

QString ZivraAppContext::getFilesDir()
{
    return folders().files + QLatin1Char('/');
}

QString ZivraAppContext::getFilePath(const QString &name)
{
    return folders().files + QLatin1Char('/') + name;
}

QFile *ZivraAppContext::getFileStreamPath(const QString &name)
{
    return new QFile(getFilePath(name));
}

QStringList ZivraAppContext::getFilesList()
{
    return QDir(folders().files).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
}

QDir *ZivraAppContext::getTempDir()
{
    return &folders().temp;
}

QDir *ZivraAppContext::getAttachmentsDir()
{
    return &folders().attachments;
}

QDir *ZivraAppContext::getPreviewsDir()
{
    return &folders().previews;
}

QDir *ZivraAppContext::getCrlsDir()
{
    return &folders().crls;
}

QDir *ZivraAppContext::getMlsDir()
{
    return &folders().mls;
}

QDir *ZivraAppContext::getCrashDumpDir()
{
    return &folders().crashDumps;
}

QDir *ZivraAppContext::getMetricsDir()
{
    return &folders().metrics;
}

void ZivraAppContext::createMetricsDir()
{
    QDir &dir = folders().metrics;
    dir.setPath(getFilesDir() + QStringLiteral("metrics"));
    if (!dir.exists()) {
        if (QDir().mkpath(dir.path()))
            qInfo() << "METRICS SERVICE: METRICS DIR CREATED";
        else
            qWarning() << "ZivraAppContext: could not create folder" << dir.path();
    }
}

QDir &ZivraAppContext::getShredderDir()
{
    QDir &dir = folders().shredder;
    if (!dir.path().isEmpty() && dir.path() != QStringLiteral(".") && !dir.exists())
        QDir().mkpath(dir.path());
    return dir;
}
