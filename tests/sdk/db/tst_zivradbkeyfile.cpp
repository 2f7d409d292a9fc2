// The database key file: writing, reading in both forms, failures that must
// leave the file alone, and the derived key opening a real SQLCipher file.
#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "support/logcapture.h"
#include "support/tempdatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Storage-key exports made with Python (hashlib.scrypt n=2**17 r=8 p=1 with
// the salt shown as the 16 bytes after the leading 01; AESGCM from
// `cryptography` over the packed storage_keys message), laid out as KDF id,
// salt, cipher id 0, IV, tag, cipher text. The expected key strings are the
// local keys that went into them (cipher id 00 and 32 bytes).
const QString kPassword = QStringLiteral(u"Tr0ub4dor&3 \u00fcn\u00ef");
const char kExportHex[] = "01000102030405060708090a0b0c0d0e0f00a0a1a2a3a4a5a6a7a8a9aaab74afc5c169eb017f99a457d7f866b5d"
                          "10670d24eef3dcef1fc8dc8e01546f4c8cdfebab394b19d92503c542893fa5266551d2422ce3bdafdea9eac1a8"
                          "44e529ca2586e4332afd8386ee8643842c6789dbc1f25a705a30c7e";
const QString kExpectedKey = QStringLiteral("00101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f");

// Another account's export, under the password "someone else".
const QString kOtherPassword = QStringLiteral("someone else");
const char kOtherExportHex[] = "01303132333435363738393a3b3c3d3e3f00d0d1d2d3d4d5d6d7d8d9dadbe725f064863b6522034113e38f"
                               "d90537545318abaad227bc96d9bfd76f157a62ee26444a44d0edde16e7130ab341bc6f19e8038b6262a4"
                               "12174f35c915d940a0852b48c8ed01d40baf567e586ffa9262fcc1e8592d8819b4";
const QString kOtherExpectedKey = QStringLiteral("00707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f");

// The legacy form, written here with libcrypto: a random IV, then
// AES-256-CFB1 under the first 32 characters of the password's server hash.
QByteArray legacyForm(const QByteArray &standard, const QString &password)
{
    const QByteArray key = ZivraCryptoInterface::getServerHash(password).toLatin1();
    EXPECT_EQ(key.size(), 64);
    QByteArray out(16 + standard.size(), Qt::Uninitialized);
    auto *iv = reinterpret_cast<unsigned char *>(out.data());
    EXPECT_EQ(RAND_bytes(iv, 16), 1);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    int tail = 0;
    const bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cfb1(), nullptr,
                                       reinterpret_cast<const unsigned char *>(key.constData()), iv)
            == 1
        && EVP_EncryptUpdate(ctx.get(), iv + 16, &len, reinterpret_cast<const unsigned char *>(standard.constData()),
                             int(standard.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), iv + 16 + len, &tail) == 1;
    EXPECT_TRUE(ok);
    EXPECT_EQ(len + tail, standard.size());
    return out;
}

class DBKeyFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraAppContext::initialize(m_dir.path());
        ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite"));
        ZivraDBAdapter::m_databaseKeyString = QString();
    }

    void TearDown() override
    {
        ZivraDBAdapter::deleteDBKeyFile();
        ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite"));
    }

    QString keyPath() const { return m_dir.filePath(QStringLiteral("zivra_db.sqlite.zvk")); }

    void writeKeyFile(const QByteArray &bytes) const
    {
        QFile file(keyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray fileBytes() const
    {
        QFile file(keyPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(DBKeyFileTest, KeyFileSitsBesideTheDatabaseAndFollowsItsName)
{
    EXPECT_EQ(QDir::cleanPath(ZivraDBAdapter::getDBKeyName()), QDir::cleanPath(keyPath()));
    ZivraDBAdapter::setDBName(QStringLiteral("other.sqlite"));
    EXPECT_EQ(QDir::cleanPath(ZivraDBAdapter::getDBKeyName()),
              QDir::cleanPath(m_dir.filePath(QStringLiteral("other.sqlite.zvk"))));
}

TEST_F(DBKeyFileTest, CreateThenReadGivesTheIndependentlyComputedKey)
{
    const QByteArray exported = hex(kExportHex);
    EXPECT_EQ(ZivraDBAdapter::createDBKeyFileFromPassword(exported, kPassword), kExpectedKey);
    EXPECT_EQ(ZivraDBAdapter::m_databaseKeyString, kExpectedKey);
    EXPECT_EQ(fileBytes(), exported);
    EXPECT_EQ(ZivraDBAdapter::getRawDBKey(), exported);

    ZivraDBAdapter::m_databaseKeyString = QString();
    EXPECT_EQ(ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Standard), kExpectedKey);
    EXPECT_EQ(ZivraDBAdapter::m_databaseKeyString, kExpectedKey);
    EXPECT_EQ(ZivraDBAdapter::getDatabaseKeyFileContents(kPassword, QString(), ZivraDBAdapter::Standard), exported);

    // A new export replaces the old file whole.
    const QByteArray other = hex(kOtherExportHex);
    EXPECT_EQ(ZivraDBAdapter::createDBKeyFileFromPassword(other, kOtherPassword), kOtherExpectedKey);
    EXPECT_EQ(fileBytes(), other);
}

TEST_F(DBKeyFileTest, LegacyFileOpensInLegacyAfterStandardFails)
{
    const QByteArray exported = hex(kExportHex);
    const QByteArray legacy = legacyForm(exported, kPassword);
    writeKeyFile(legacy);

    EXPECT_TRUE(ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Standard).isEmpty());
    EXPECT_EQ(ZivraDBAdapter::getDBKeyFromPassword(kPassword, QStringLiteral("ignored"), ZivraDBAdapter::Legacy),
              kExpectedKey);
    EXPECT_EQ(ZivraDBAdapter::getDatabaseKeyFileContents(kPassword, QString(), ZivraDBAdapter::Legacy), exported);
    EXPECT_EQ(ZivraDBAdapter::getRawDBKey(), legacy);
    // Reading never rewrites the legacy file.
    EXPECT_EQ(fileBytes(), legacy);
}

TEST_F(DBKeyFileTest, EveryFailureGivesAnEmptyKeyAndLeavesTheFileAlone)
{
    const QByteArray exported = hex(kExportHex);
    const QByteArray legacy = legacyForm(exported, kPassword);
    struct Case
    {
        const char *name;
        QByteArray file;
        QString password;
        ZivraDBAdapter::Mode mode;
    };
    const Case cases[] = {
        { "wrong password", exported, QStringLiteral("Tr0ub4dor&3"), ZivraDBAdapter::Standard },
        { "wrong password, legacy", legacy, QStringLiteral("Tr0ub4dor&3"), ZivraDBAdapter::Legacy },
        { "standard file read as legacy", exported, kPassword, ZivraDBAdapter::Legacy },
        { "legacy file read as standard", legacy, kPassword, ZivraDBAdapter::Standard },
        { "empty file", QByteArray(), kPassword, ZivraDBAdapter::Standard },
        { "empty file, legacy", QByteArray(), kPassword, ZivraDBAdapter::Legacy },
        { "truncated", exported.left(60), kPassword, ZivraDBAdapter::Standard },
        { "truncated by one byte", exported.chopped(1), kPassword, ZivraDBAdapter::Standard },
        { "legacy of 16 bytes", legacy.left(16), kPassword, ZivraDBAdapter::Legacy },
        { "another account's", hex(kOtherExportHex), kPassword, ZivraDBAdapter::Standard },
        { "empty password", exported, QString(), ZivraDBAdapter::Standard },
    };
    for (const Case &c : cases) {
        // A good key from before must not survive a failed read.
        ZivraDBAdapter::m_databaseKeyString = kOtherExpectedKey;
        writeKeyFile(c.file);
        EXPECT_TRUE(ZivraDBAdapter::getDBKeyFromPassword(c.password, QString(), c.mode).isEmpty()) << c.name;
        EXPECT_TRUE(ZivraDBAdapter::m_databaseKeyString.isEmpty()) << c.name;
        EXPECT_EQ(fileBytes(), c.file) << c.name;
        EXPECT_TRUE(QFile::exists(keyPath())) << c.name;
    }
}

TEST_F(DBKeyFileTest, MissingFileGivesNullKeyAndEmptyContents)
{
    ZivraDBAdapter::m_databaseKeyString = kExpectedKey;
    EXPECT_TRUE(ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Standard).isNull());
    EXPECT_TRUE(ZivraDBAdapter::m_databaseKeyString.isNull());
    EXPECT_TRUE(ZivraDBAdapter::getDatabaseKeyFileContents(kPassword, QString(), ZivraDBAdapter::Legacy).isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::getRawDBKey().isEmpty());
    EXPECT_FALSE(QFile::exists(keyPath()));
}

TEST_F(DBKeyFileTest, CreateWithTheWrongPasswordStillWritesTheExport)
{
    const QByteArray other = hex(kOtherExportHex);
    ZivraDBAdapter::m_databaseKeyString = kExpectedKey;
    EXPECT_TRUE(ZivraDBAdapter::createDBKeyFileFromPassword(other, kPassword).isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::m_databaseKeyString.isEmpty());
    EXPECT_EQ(fileBytes(), other);
}

TEST_F(DBKeyFileTest, CreateThatCannotWriteGivesAnEmptyKey)
{
    // The key file's place is taken by a folder, so nothing can be written.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("zivra_db.sqlite.zvk")));
    ZivraDBAdapter::m_databaseKeyString = kOtherExpectedKey;
    EXPECT_TRUE(ZivraDBAdapter::createDBKeyFileFromPassword(hex(kExportHex), kPassword).isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::m_databaseKeyString.isEmpty());
    EXPECT_TRUE(QFileInfo(keyPath()).isDir());
    ASSERT_TRUE(QDir(m_dir.path()).rmdir(QStringLiteral("zivra_db.sqlite.zvk")));

    // A folder that does not exist.
    ZivraDBAdapter::setDBName(m_dir.filePath(QStringLiteral("missing/zivra_db.sqlite")));
    EXPECT_TRUE(ZivraDBAdapter::createDBKeyFileFromPassword(hex(kExportHex), kPassword).isEmpty());
    EXPECT_FALSE(QFile::exists(ZivraDBAdapter::getDBKeyName()));
}

TEST_F(DBKeyFileTest, DeleteForgetsTheKeyAndIsHarmlessTwice)
{
    ASSERT_EQ(ZivraDBAdapter::createDBKeyFileFromPassword(hex(kExportHex), kPassword), kExpectedKey);
    ZivraDBAdapter::deleteDBKeyFile();
    EXPECT_TRUE(ZivraDBAdapter::m_databaseKeyString.isNull());
    EXPECT_FALSE(QFile::exists(keyPath()));
    ZivraDBAdapter::deleteDBKeyFile();
    EXPECT_TRUE(ZivraDBAdapter::m_databaseKeyString.isNull());
    EXPECT_FALSE(QFile::exists(keyPath()));
}

TEST_F(DBKeyFileTest, NoKeyOrPasswordInAnyLogLine)
{
    const QByteArray exported = hex(kExportHex);
    ZivraTest::LogCapture log;
    ZivraDBAdapter::createDBKeyFileFromPassword(exported, kPassword);
    writeKeyFile(legacyForm(exported, kPassword));
    ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Standard);
    ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Legacy);
    ZivraDBAdapter::getDBKeyFromPassword(QStringLiteral("wrong"), QString(), ZivraDBAdapter::Legacy);
    ZivraDBAdapter::getDatabaseKeyFileContents(kPassword, QString(), ZivraDBAdapter::Legacy);
    const QString serverHash = ZivraCryptoInterface::getServerHash(kPassword);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(kExpectedKey, Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(kExpectedKey.mid(2, 16), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(serverHash.left(16), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(exported.toHex().mid(40, 32)), Qt::CaseInsensitive))
            << line.toStdString();
    }
}

// The derived key opens a real SQLCipher database; a failed derivation gives
// no key that could.
class EndToEndDatabaseKeyFile : public DBKeyFileTest
{
protected:
    static int countRows(const QSqlDatabase &db)
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM t")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }
};

TEST_F(EndToEndDatabaseKeyFile, WrongPasswordOrModeCannotOpenTheDatabase)
{
    const QByteArray exported = hex(kExportHex);
    const QString key = ZivraDBAdapter::createDBKeyFileFromPassword(exported, kPassword);
    ASSERT_EQ(key, kExpectedKey);
    ZivraTest::TempDatabase database(key);
    ASSERT_TRUE(ZivraTest::TempDatabase::exec(database.db(), QStringLiteral("CREATE TABLE t (x INTEGER)")));
    ASSERT_TRUE(ZivraTest::TempDatabase::exec(database.db(), QStringLiteral("INSERT INTO t VALUES (1)")));

    const QString wrong =
        ZivraDBAdapter::getDBKeyFromPassword(QStringLiteral("wrong"), QString(), ZivraDBAdapter::Standard);
    ASSERT_TRUE(wrong.isEmpty());
    ASSERT_TRUE(database.reopen(wrong));
    EXPECT_EQ(countRows(database.db()), -1);

    const QString wrongMode = ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Legacy);
    ASSERT_TRUE(wrongMode.isEmpty());
    ASSERT_TRUE(database.reopen(wrongMode));
    EXPECT_EQ(countRows(database.db()), -1);
    EXPECT_EQ(fileBytes(), exported);

    // The legacy form of the same export opens it in Legacy only.
    writeKeyFile(legacyForm(exported, kPassword));
    EXPECT_TRUE(ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Standard).isEmpty());
    const QString legacyKey = ZivraDBAdapter::getDBKeyFromPassword(kPassword, QString(), ZivraDBAdapter::Legacy);
    ASSERT_TRUE(database.reopen(legacyKey));
    EXPECT_EQ(countRows(database.db()), 1);

    // Another account's key does not open it either.
    ASSERT_TRUE(database.reopen(kOtherExpectedKey));
    EXPECT_EQ(countRows(database.db()), -1);
}

} // namespace
