#include "environment/systemmetrics.h"

#include "metrics/zivraclientmetricsmgr.h"

#include "keys/zivraappcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>

#include <unistd.h>

namespace {

// 0 for a folder that is missing or was never set up ("."); hidden entries are
// neither counted nor entered and links to folders are not followed.
qint64 folderSize(const QString &path)
{
    if (path.isEmpty() || path == QLatin1String(".") || !QFileInfo(path).isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        if (info.isDir())
            total += folderSize(info.absoluteFilePath());
        else if (info.isFile())
            total += info.size();
    }
    return total;
}

qint64 folderSize(const QDir *dir)
{
    return dir ? folderSize(dir->path()) : 0;
}

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

SystemMetrics::SystemInfo SystemMetrics::getSystemInfo()
{
    SystemInfo info;
    info.os = QSysInfo::prettyProductName();
    info.device = QSysInfo::currentCpuArchitecture();
    if (QCoreApplication::instance())
        info.path = sanitizePath(QCoreApplication::applicationDirPath());
    info.memoryValid = getSystemMemoryInfo(info.memory);
    info.storageValid = getSystemStorageInfo(info.storage);
    return info;
}

QString SystemMetrics::sanitizePath(const QString &path)
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        return path;
    QString result = path;
    result.replace(QLatin1Char('/') + name + QLatin1Char('/'), QStringLiteral("/<user>/"));
    result.replace(QLatin1Char('\\') + name + QLatin1Char('\\'), QStringLiteral("\\<user>\\"));
    return result;
}

bool SystemMetrics::getSystemMemoryInfo(SystemInfo::Memory &memory)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return false;
    const quint64 total = quint64(pages) * quint64(page);

    // Memory in use is what the kernel could not hand out without swapping.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return false;
    qint64 availableKb = -1;
    const QList<QByteArray> lines = meminfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            availableKb = line.mid(13).simplified().split(' ').value(0).toLongLong(&ok);
            if (!ok)
                availableKb = -1;
            break;
        }
    }
    if (availableKb < 0)
        return false;
    const quint64 freeBytes = qMin(total, quint64(availableKb) * 1024);
    memory.total = total;
    memory.used = total - freeBytes;
    memory.available = total - memory.used;
    return true;
}

bool SystemMetrics::getSystemStorageInfo(SystemInfo::Storage &storage)
{
    const QStorageInfo root = QStorageInfo::root();
    if (!root.isValid() || root.bytesTotal() <= 0)
        return false;
    storage.total = quint64(root.bytesTotal());
    storage.available = quint64(qMax<qint64>(0, root.bytesAvailable()));
    storage.used = storage.total - qMin(storage.total, storage.available);
    return true;
}

QString SystemMetrics::formatBytes(qint64 bytes)
{
    constexpr qint64 GB = 1073741824;
    constexpr qint64 MB = 1048576;
    if (bytes >= GB)
        return QStringLiteral("%1 GB").arg(double(bytes) / double(GB), 0, 'f', 2);
    if (bytes >= MB)
        return QStringLiteral("%1 MB").arg(double(bytes) / double(MB), 0, 'f', 2);
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 2);
}

qint64 SystemMetrics::getDatabaseSize()
{
    const QDir files(ZivraAppContext::getFilesDir());
    qint64 total = 0;
    const QFileInfoList entries = files.entryInfoList({ QStringLiteral("zivra_db.sqlite*") }, QDir::Files);
    for (const QFileInfo &entry : entries)
        total += entry.size();
    return total;
}

QList<SystemMetrics::DirectorySize> SystemMetrics::getDirectorySizes()
{
    const QString files = ZivraAppContext::getFilesDir();
    // A files folder never set up reports "/", which must not walk the disk.
    const QString filesPath = files == QLatin1String("/") ? QString() : files;
    return {
        { QStringLiteral("totalAppSizeBytes"), folderSize(filesPath) },
        { QStringLiteral("logsSizeBytes"), filesPath.isEmpty() ? 0 : folderSize(files + QStringLiteral("logs")) },
        { QStringLiteral("crashDumpSizeBytes"), folderSize(ZivraAppContext::getCrashDumpDir()) },
        { QStringLiteral("metricsDatabaseSizeBytes"), folderSize(ZivraAppContext::getMetricsDir()) },
        { QStringLiteral("cacheAndTempSizeBytes"), folderSize(ZivraAppContext::getTempDir()) },
        { QStringLiteral("encryptedDownloadsSizeBytes"), folderSize(ZivraAppContext::getAttachmentsDir()) },
        { QStringLiteral("decryptedFilesSizeBytes"), folderSize(ZivraAppContext::getPreviewsDir()) },
        { QStringLiteral("settingsSizeBytes"),
          filesPath.isEmpty()
              ? 0
              : fileSize(files + QStringLiteral("settings")) + fileSize(files + QStringLiteral("preferences")) },
        { QStringLiteral("hoxaFilesSizeBytes"),
          filesPath.isEmpty() ? 0 : folderSize(files + QStringLiteral("HoxaVendor")) },
        { QStringLiteral("mlsSizeBytes"), folderSize(ZivraAppContext::getMlsDir()) },
    };
}

void SystemMetrics::sendStorageMetrics()
{
    const SystemInfo info = getSystemInfo();
    const qint64 databaseSize = getDatabaseSize();
    const QList<DirectorySize> sizes = getDirectorySizes();
    ZivraCore::ZivraClientMetricsMgr::sendLocalStorageEvent(quint64(qMax<qint64>(0, databaseSize)),
                                                           info.storageValid ? info.storage.available : 0, sizes);
}
