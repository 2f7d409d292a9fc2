#include "util/zivrautil.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <unistd.h>

#include "db/zivradbfilestable.h"
#include "environment/zivrametricservice.h"
#include "environment/zivrametricsthread.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"

namespace {

constexpr qint64 kOverwriteBlock = 16384;

} // namespace

void ZivraUtil::deleteTempFiles(const QDir &dir, const QStringList &nameFilters, bool recurse, int minAgeSeconds)
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    if (recurse)
        filters |= QDir::Dirs;
    const QFileInfoList entries = dir.entryInfoList(nameFilters, filters, QDir::Unsorted);
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-minAgeSeconds);

    for (const QFileInfo &entry : entries) {
        const QDateTime born = entry.fileTime(QFileDevice::FileBirthTime);
        if (!born.isValid() || !(born < limit))
            continue;
        if (entry.isDir()) {
            if (!recurse)
                continue;
            QDir sub(entry.absoluteFilePath());
            if (sub.removeRecursively())
                qDebug() << "DIRECTORY CLEANUP: Removing directory - " << entry.absoluteFilePath();
        } else if (!QFile::remove(entry.absoluteFilePath())) {
            qDebug() << "FILE CLEANUP: Failed removing file: " << entry.absoluteFilePath();
            ZivraCore::ZivraDBFilesTable::addEntry(entry.absoluteFilePath(), 0);
        }
    }
}

void ZivraUtil::deleteSelectedPrivateFiles()
{
    QStringList files = ZivraAppContext::getFilesList();
    for (const char *keep : { "settings", "servers", "bootstrap", "bootstrap.default", "ds.zvk" })
        files.removeAll(QString::fromLatin1(keep));

    const QString folder = ZivraAppContext::getFilesDir();
    for (const QString &name : std::as_const(files))
        deleteFile(folder + name);

    deleteMlsCache();
    deleteMetricsFiles();

    const QStringList all { QStringLiteral("*") };
    deleteTempFiles(*ZivraAppContext::getTempDir(), all, false, 2);
    deleteTempFiles(*ZivraAppContext::getAttachmentsDir(), all, false, 2);
    deleteTempFiles(*ZivraAppContext::getPreviewsDir(), all, false, 2);
}

bool ZivraUtil::deleteFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    const qint64 size = file->size();
    // Opened without truncation, so that the overwrite lands on the old data;
    // a missing file is not created.
    const bool opened = file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
    if (!opened)
        qWarning() << "Warning: ZivraAppContext::deleteFile(), cannot open for overwrite, file=" << path;

    if (size < 1)
        qWarning() << "Warning: ZivraAppContext::deleteFile(), size=" << size
                   << ", and thus not overwriting file=" << path;

    if (opened) {
        deleteFileOnPosix(file.get(), size);
        file->flush();
        // The random bytes must reach the disk before the name goes away.
        ::fsync(file->handle());
        file->close();
    }
    const bool removed = file->remove();
    file.reset();
    return removed;
}

void ZivraUtil::deleteFileOnPosix(QFile *file, qint64 size)
{
    QFile random(QStringLiteral("/dev/urandom"));
    if (!random.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qWarning() << "deleteFileOnPosix: cannot open /dev/urandom";
        return;
    }
    QByteArray block(kOverwriteBlock, '\0');
    qint64 remaining = size;
    while (remaining > 0) {
        const qint64 got = random.read(block.data(), kOverwriteBlock);
        if (got > 0)
            file->write(block.constData(), got);
        remaining -= kOverwriteBlock;
    }
    random.close();
}

void ZivraUtil::deleteMlsCache()
{
    deleteTempFiles(*ZivraAppContext::getMlsDir(), QStringList { QStringLiteral("*") }, false, 2);
}

void ZivraUtil::deleteMetricsFiles()
{
    qDebug() << "METRICS DATABASE: deleteMetricsFiles";
    // Asking an uninitialised runtime would build it as a side effect.
    if (!ZivraCore::ZivraRuntime::m_initialized)
        return;
    ZivraMetricService *service = ZivraCore::ZivraRuntime::metricSvc();
    if (service && service->m_metricsThread)
        service->m_metricsThread->closeAndDeleteMetricDatabase();
}
