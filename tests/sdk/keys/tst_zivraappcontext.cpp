#include "keys/zivraappcontext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

class AppContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/data";
        ZivraAppContext::initialize(m_root);
    }

    static void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST_F(AppContextTest, InitializeCreatesTheWorkingFolders)
{
    struct Case
    {
        const char *name;
        QDir *dir;
        const char *relative;
    };
    const Case cases[] = {
        { "temp", ZivraAppContext::getTempDir(), "temp" },
        { "attachments", ZivraAppContext::getAttachmentsDir(), "temp/attachments" },
        { "previews", ZivraAppContext::getPreviewsDir(), "temp/preview" },
        { "shredder", &ZivraAppContext::getShredderDir(), "temp/shredder" },
        { "crl", ZivraAppContext::getCrlsDir(), "temp/crl" },
        { "mls", ZivraAppContext::getMlsDir(), "mls" },
        { "crash dumps", ZivraAppContext::getCrashDumpDir(), "crashdumps" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QDir::cleanPath(c.dir->absolutePath()), QDir::cleanPath(m_root + "/" + c.relative)) << c.name;
        EXPECT_TRUE(c.dir->exists()) << c.name;
    }
    EXPECT_TRUE(QDir(m_root).exists());
}

TEST_F(AppContextTest, FilePathsAreUnderTheDataFolder)
{
    EXPECT_EQ(ZivraAppContext::getFilesDir(), m_root + "/");
    EXPECT_EQ(ZivraAppContext::getFilePath("settings"), m_root + "/settings");

    std::unique_ptr<QFile> file(ZivraAppContext::getFileStreamPath("pcc.zvk"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileName(), m_root + "/pcc.zvk");
    EXPECT_FALSE(file->isOpen());
    EXPECT_FALSE(QFile::exists(m_root + "/pcc.zvk"));
}

TEST_F(AppContextTest, FilesListHasPlainFilesOnly)
{
    touch(m_root + "/settings");
    touch(m_root + "/servers");
    QStringList files = ZivraAppContext::getFilesList();
    files.sort();
    EXPECT_EQ(files, (QStringList { "servers", "settings" }));
}

TEST_F(AppContextTest, InitializeRemovesOldAttachmentsOnly)
{
    touch(ZivraAppContext::getAttachmentsDir()->filePath("old.bin"));
    touch(ZivraAppContext::getPreviewsDir()->filePath("keep.png"));
    touch(m_root + "/settings");

    ZivraAppContext::initialize(m_root);
    EXPECT_TRUE(ZivraAppContext::getAttachmentsDir()->entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(ZivraAppContext::getPreviewsDir()->filePath("keep.png")));
    EXPECT_TRUE(QFile::exists(m_root + "/settings"));
}

TEST_F(AppContextTest, ShredderFolderIsRecreatedWhenMissing)
{
    QDir shredder = ZivraAppContext::getShredderDir();
    ASSERT_TRUE(shredder.removeRecursively());
    EXPECT_FALSE(QDir(m_root + "/temp/shredder").exists());
    EXPECT_TRUE(ZivraAppContext::getShredderDir().exists());
}

TEST_F(AppContextTest, TrailingSlashIsNotDoubled)
{
    ZivraAppContext::initialize(m_root + "/");
    EXPECT_EQ(ZivraAppContext::getFilesDir(), m_root + "/");
}
