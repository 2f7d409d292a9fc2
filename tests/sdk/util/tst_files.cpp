#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "keys/zivraappcontext.h"
#include "support/logcapture.h"
#include "util/zivrautil.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Physical byte offset of the file's first extent, -1 when the file system
// cannot tell.
qint64 firstPhysicalOffset(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    alignas(struct fiemap) char buffer[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto *map = reinterpret_cast<struct fiemap *>(buffer);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const int rc = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (rc != 0 || map->fm_mapped_extents == 0)
        return -1;
    const quint32 vague = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE
        | FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_ENCODED;
    if (map->fm_extents[0].fe_flags & vague)
        return -1;
    return qint64(map->fm_extents[0].fe_physical);
}

class UtilFileDeletion : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

struct OverwriteCase
{
    qint64 size;
    qint64 written; // bytes the inode holds after the overwrite
};

class FileOverwrite : public UtilFileDeletion, public ::testing::WithParamInterface<OverwriteCase>
{
};

// A second hard link keeps the inode readable after the removal, so the test
// sees what the overwrite left in the file's own data.
TEST_P(FileOverwrite, OverwritesWholeBlocksThenRemovesTheName)
{
    const OverwriteCase c = GetParam();
    const QString target = path(QStringLiteral("secret.bin"));
    const QString witness = path(QStringLiteral("witness.bin"));
    const QByteArray original(c.size, 'A');
    ASSERT_TRUE(writeFile(target, original));
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(witness).constData()), 0);

    ZivraTest::LogCapture log;
    EXPECT_TRUE(ZivraUtil::deleteFile(target));
    EXPECT_FALSE(QFile::exists(target));

    const QByteArray left = readAll(witness);
    EXPECT_EQ(left.size(), c.written);
    // Random bytes: a run of the old content cannot survive.
    EXPECT_LT(left.count('A'), qMax<qsizetype>(1, left.size() / 64)) << "old data survived";
    EXPECT_EQ(log.contains(QStringLiteral("and thus not overwriting file=")), c.size < 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileOverwrite,
                         ::testing::Values(OverwriteCase { 0, 0 }, OverwriteCase { 1, 16384 },
                                           OverwriteCase { 16384, 16384 }, OverwriteCase { 20000, 32768 }));

// Truncating before the overwrite would put the random bytes into newly
// allocated blocks and leave the old ones untouched on the disk.
TEST_F(UtilFileDeletion, OverwriteLandsOnTheBlocksThatHeldTheOldData)
{
    const QString target = path(QStringLiteral("blocks-in-place.bin"));
    const QString witness = path(QStringLiteral("blocks-witness.bin"));
    ASSERT_TRUE(writeFile(target, QByteArray(20000, 'B')));
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(witness).constData()), 0);
    const qint64 before = firstPhysicalOffset(witness);
    if (before < 0)
        GTEST_SKIP() << "this file system does not report block placement";

    ASSERT_TRUE(ZivraUtil::deleteFile(target));
    EXPECT_EQ(firstPhysicalOffset(witness), before);
    EXPECT_LT(readAll(witness).count('B'), 1024);
}

TEST_F(UtilFileDeletion, MissingFileIsNotReportedRemoved)
{
    EXPECT_FALSE(ZivraUtil::deleteFile(path(QStringLiteral("nothing-here"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("nothing-here"))));
}

TEST_F(UtilFileDeletion, OverwriteWritesWholeBlocksOfRandomBytes)
{
    QFile f(path(QStringLiteral("blocks.bin")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ZivraUtil::deleteFileOnPosix(&f, 16385);
    f.close();
    const QByteArray data = readAll(f.fileName());
    EXPECT_EQ(data.size(), 32768);
    EXPECT_LT(data.count('\0'), 1024);
}

class UtilTempCleanup : public UtilFileDeletion
{
protected:
    void SetUp() override
    {
        UtilFileDeletion::SetUp();
        QDir root(m_dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("sub/deeper")));
        ASSERT_TRUE(writeFile(path(QStringLiteral("a.tmp")), "a"));
        ASSERT_TRUE(writeFile(path(QStringLiteral("b.log")), "b"));
        ASSERT_TRUE(writeFile(path(QStringLiteral("sub/deeper/c.tmp")), "c"));
        if (!QFileInfo(path(QStringLiteral("a.tmp"))).fileTime(QFileDevice::FileBirthTime).isValid())
            GTEST_SKIP() << "this file system records no birth times";
        // Let every entry be strictly older than "now" at millisecond precision.
        QThread::msleep(20);
    }
};

TEST_F(UtilTempCleanup, YoungEntriesStay)
{
    ZivraUtil::deleteTempFiles(QDir(m_dir.path()), { QStringLiteral("*") }, true, 3600);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.tmp"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.log"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("sub/deeper/c.tmp"))));
}

TEST_F(UtilTempCleanup, OldFilesMatchingTheFilterGoFoldersOnlyWithRecursion)
{
    ZivraUtil::deleteTempFiles(QDir(m_dir.path()), { QStringLiteral("*.tmp"), QStringLiteral("sub") }, false, 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.tmp"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.log"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("sub/deeper/c.tmp"))));

    ZivraTest::LogCapture log;
    ZivraUtil::deleteTempFiles(QDir(m_dir.path()), { QStringLiteral("*") }, true, 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.log"))));
    EXPECT_FALSE(QDir(path(QStringLiteral("sub"))).exists());
    EXPECT_EQ(log.matching(QStringLiteral("DIRECTORY CLEANUP: Removing directory - ")).size(), 1);
}

TEST_F(UtilFileDeletion, ApplicationResetKeepsOnlyTheDeviceFiles)
{
    ZivraAppContext::initialize(m_dir.path());
    const QStringList keep { QStringLiteral("settings"), QStringLiteral("servers"), QStringLiteral("bootstrap"),
                             QStringLiteral("bootstrap.default"), QStringLiteral("ds.zvk") };
    const QStringList drop { QStringLiteral("zivra.db"), QStringLiteral("pcc.zvk"), QStringLiteral("Settings"),
                             QStringLiteral(".hidden") };
    for (const QString &name : keep + drop)
        ASSERT_TRUE(writeFile(path(name), name.toUtf8()));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("folder/inside")), "x"));

    ZivraUtil::deleteSelectedPrivateFiles();

    for (const QString &name : keep) {
        EXPECT_TRUE(QFile::exists(path(name))) << name.toStdString();
        EXPECT_EQ(readAll(path(name)), name.toUtf8()) << name.toStdString();
    }
    for (const QString &name : drop)
        EXPECT_FALSE(QFile::exists(path(name))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("folder/inside"))));
    EXPECT_TRUE(QDir(path(QStringLiteral("temp"))).exists());
}

} // namespace
