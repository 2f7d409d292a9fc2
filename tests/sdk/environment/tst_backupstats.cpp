// The device backup record's summary and the check that a compressed backup
// inflates to the recorded size, and no further.

#include "environment/zivradatabasebackupstats.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRandomGenerator>

#include <zlib.h>

namespace {

ZivraDatabaseBackupStats filled(ZivraDatabaseBackupStats::BackupContext context)
{
    ZivraDatabaseBackupStats stats(context);
    stats.startTime = QDateTime(QDate(2024, 5, 7), QTime(9, 8, 7));
    stats.platform = QStringLiteral("Linux, 6.1");
    stats.contactCount = 12;
    stats.oneToOneConvoCount = 3;
    stats.roomConvoCount = 4;
    stats.groupConvoCount = 5;
    stats.mlsConvoCount = 6;
    stats.messageCount = 789;
    stats.rootKeysSize = 256;
    stats.backupSize = 4000;
    stats.compressedSize = 1000;
    stats.encryptedSize = 1040;
    stats.elapsedMs = 100;
    stats.compressionElapsedMs = 20;
    stats.encryptionElapsedMs = 3;
    stats.messageBytes = 55555;
    stats.contactBackupVersion = 42;
    return stats;
}

QByteArray zlibCompress(const QByteArray &plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                        reinterpret_cast<const Bytef *>(plain.constData()), uLong(plain.size()), 6),
              Z_OK);
    out.resize(int(size));
    return out;
}

// windowBits -15: raw deflate without the zlib header; with a dictionary the
// zlib header announces it.
QByteArray deflateWith(const QByteArray &plain, int windowBits, const QByteArray &dictionary = {})
{
    z_stream s {};
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.isEmpty()) {
        EXPECT_EQ(
            deflateSetDictionary(&s, reinterpret_cast<const Bytef *>(dictionary.constData()), uInt(dictionary.size())),
            Z_OK);
    }
    QByteArray out(int(deflateBound(&s, uLong(plain.size()))), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    s.avail_in = uInt(plain.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

QByteArray sample(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // Half random, half repeated: compressible but not trivially.
    for (int i = 0; i < size; ++i)
        data[i] = (i / 64) % 2 ? char(QRandomGenerator::global()->bounded(256)) : char('a' + i % 7);
    return data;
}

} // namespace

TEST(BackupStats, ContextNames)
{
    const struct
    {
        int value;
        const char *name;
    } cases[] = {
        { 0, "UNKNOWN" }, { 1, "DEVICE BACKUP" }, { 2, "DEVICE RESTORE" }, { 7, "UNKNOWN" }, { -1, "UNKNOWN" }
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZivraDatabaseBackupStats::asString(static_cast<ZivraDatabaseBackupStats::BackupContext>(c.value)),
                  QString::fromLatin1(c.name))
            << c.value;
    }
}

TEST(BackupStats, NewRecordIsEmptyAndCopiesWhole)
{
    ZivraDatabaseBackupStats fresh(ZivraDatabaseBackupStats::ContextDeviceRestore);
    EXPECT_EQ(fresh.context, ZivraDatabaseBackupStats::ContextDeviceRestore);
    EXPECT_FALSE(fresh.succeeded);
    EXPECT_FALSE(fresh.startTime.isValid());
    EXPECT_FALSE(fresh.stageTimer.isValid());
    EXPECT_EQ(fresh.backupSize, 0u);
    EXPECT_EQ(ZivraDatabaseBackupStats().context, ZivraDatabaseBackupStats::ContextUnknown);

    ZivraDatabaseBackupStats copy;
    copy = filled(ZivraDatabaseBackupStats::ContextDeviceBackup);
    EXPECT_EQ(copy.context, ZivraDatabaseBackupStats::ContextDeviceBackup);
    EXPECT_EQ(copy.messageBytes, 55555u);
    EXPECT_EQ(copy.platform, QStringLiteral("Linux, 6.1"));
}

TEST(BackupStats, SummaryOfABackup)
{
    ZivraDatabaseBackupStats stats = filled(ZivraDatabaseBackupStats::ContextDeviceBackup);
    ZivraTest::LogCapture log;
    stats.logInfo();

    const QString expected = QStringLiteral("Debug: DEVICE BACKUP : backup completed - Tue May 7 09:08:07 2024"
                                            "\n\tPlatform               : Linux, 6.1"
                                            "\n\tContacts               : 12"
                                            "\n\t1:1   Conversations    : 3"
                                            "\n\tRoom  Conversations    : 4"
                                            "\n\tGroup Conversations    : 5"
                                            "\n\tMLS   Conversations    : 6"
                                            "\n\tTotal Messages         : 789"
                                            "\n\tRoot Keys Size         : 256 bytes"
                                            "\n\tBackup Size            : 4000 bytes"
                                            "\n\tBackup Compressed Size : 1000 bytes (compression ratio 75%)"
                                            "\n\tBackup Encrypted Size  : 1040 bytes"
                                            "\n\tBackup Elapsed         : 100ms"
                                            "\n\tCompression Elapsed    : 20ms"
                                            "\n\tEncryption Elapsed     : 3ms"
                                            "\n\tTotal Elapsed          : 123ms");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().first(), expected);
}

TEST(BackupStats, SummaryOfARestoreUsesItsOwnLabels)
{
    ZivraDatabaseBackupStats stats = filled(ZivraDatabaseBackupStats::ContextDeviceRestore);
    ZivraTest::LogCapture log;
    stats.logInfo();
    ASSERT_EQ(log.lines().size(), 1);
    const QString line = log.lines().first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Debug: DEVICE RESTORE : restore completed - Tue May 7 09:08:07 2024")));
    EXPECT_TRUE(line.contains(QStringLiteral("\n\tRestore Elapsed        : 100ms")));
    EXPECT_TRUE(line.contains(QStringLiteral("\n\tDecompression Elapsed  : 20ms")));
    EXPECT_TRUE(line.contains(QStringLiteral("\n\tDecryption Elapsed     : 3ms")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("\n\tTotal Elapsed          : 123ms")));
    EXPECT_FALSE(line.contains(QStringLiteral("55555")));
}

TEST(BackupStats, CompressionRatio)
{
    const struct
    {
        quint64 backup;
        quint64 compressed;
        const char *ratio;
    } cases[] = { { 4000, 4000, "(compression ratio 0%)" },
                  { 4000, 1000, "(compression ratio 75%)" },
                  { 7, 3, "(compression ratio 57.1429%)" },
                  { 0, 0, "(compression ratio 0%)" } };
    for (const auto &c : cases) {
        ZivraDatabaseBackupStats stats = filled(ZivraDatabaseBackupStats::ContextDeviceBackup);
        stats.backupSize = c.backup;
        stats.compressedSize = c.compressed;
        ZivraTest::LogCapture log;
        stats.logInfo();
        EXPECT_EQ(log.matching(QString::fromLatin1(c.ratio)).size(), 1) << c.ratio;
    }
}

TEST(BackupStats, UnknownContextLogsNothing)
{
    for (int value : { 0, 3, -5 }) {
        ZivraDatabaseBackupStats stats = filled(static_cast<ZivraDatabaseBackupStats::BackupContext>(value));
        ZivraTest::LogCapture log;
        stats.logInfo();
        EXPECT_TRUE(log.lines().isEmpty()) << value;
    }
}

struct CompressionCase
{
    const char *name;
    QByteArray compressed;
    quint64 backupSize;
    bool expected;
    const char *logged; // a line that must appear, or null
};

TEST(BackupStats, VerifyCompression)
{
    const QByteArray plain = sample(100000);
    const QByteArray big = sample(3 * 1024 * 1024 + 17);
    const QByteArray good = zlibCompress(plain);
    const CompressionCase cases[] = {
        { "complete stream", good, quint64(plain.size()), true, "VERIFY UNCOMPRESS SIZE:  100000  bytes" },
        { "several megabytes in chunks", zlibCompress(big), quint64(big.size()), true, nullptr },
        { "cut short", good.left(good.size() / 2), quint64(plain.size()), false, nullptr },
        { "smaller than recorded", good, quint64(plain.size()) + 1, false, "ORIG   UNCOMPRESS SIZE:  100001  bytes" },
        { "raw deflate", deflateWith(plain, -15), quint64(plain.size()), false,
          "VERIFY COMPRESSION: Decompression error encountered, error =  -3" },
        { "needs a dictionary", deflateWith(plain, 15, QByteArray("dictionary")), quint64(plain.size()), false,
          "VERIFY COMPRESSION: Decompression error encountered, error =  2" },
        { "empty recorded size of an empty stream", zlibCompress(QByteArray()), 0, true, nullptr },
    };
    for (const CompressionCase &c : cases) {
        QBuffer buffer;
        buffer.setData(c.compressed);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        buffer.seek(buffer.size() / 3); // the read position does not matter
        ZivraDatabaseBackupStats stats;
        stats.backupSize = c.backupSize;
        ZivraTest::LogCapture log;
        EXPECT_EQ(verifyCompression(buffer, stats), c.expected) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.name << "\n"
                                                                     << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(stats.backupSize, c.backupSize) << c.name;
    }
}

TEST(BackupStats, OversizedInflationIsRefusedEarly)
{
    // 256 MiB of zeros compress to a few hundred KiB; the check must stop long
    // before inflating all of it.
    const qint64 hugeSize = 256LL * 1024 * 1024;
    z_stream s {};
    ASSERT_EQ(deflateInit(&s, 9), Z_OK);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray compressed;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < hugeSize; done += zeros.size()) {
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        s.avail_in = uInt(zeros.size());
        const int flush = done + zeros.size() >= hugeSize ? Z_FINISH : Z_NO_FLUSH;
        do {
            s.next_out = reinterpret_cast<Bytef *>(chunk.data());
            s.avail_out = uInt(chunk.size());
            deflate(&s, flush);
            compressed.append(chunk.constData(), chunk.size() - int(s.avail_out));
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    ASSERT_LT(compressed.size(), 2 * 1024 * 1024);

    QBuffer buffer(&compressed);
    ZivraDatabaseBackupStats stats;
    stats.backupSize = 1000;
    ZivraTest::LogCapture log;
    EXPECT_FALSE(verifyCompression(buffer, stats));

    const QStringList reported = log.matching(QStringLiteral("VERIFY UNCOMPRESS SIZE:"));
    ASSERT_EQ(reported.size(), 1);
    const qint64 inflated = reported.first().section(QLatin1Char(' '), -3, -3).toLongLong();
    EXPECT_GT(inflated, 1000);
    EXPECT_LE(inflated, 1000 + 400000);
}
