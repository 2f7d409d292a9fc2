#include "environment/zivradatabasebackupstats.h"

#include <QBuffer>
#include <QDebug>
#include <QLocale>
#include <QTextStream>

#include <zlib.h>

#include <climits>
#include <vector>

QString ZivraDatabaseBackupStats::asString(BackupContext context)
{
    switch (context) {
    case ContextDeviceBackup:
        return QStringLiteral("DEVICE BACKUP");
    case ContextDeviceRestore:
        return QStringLiteral("DEVICE RESTORE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

void ZivraDatabaseBackupStats::logInfo()
{
    const bool backup = context == ContextDeviceBackup;
    if (!backup && context != ContextDeviceRestore)
        return;

    const auto label = [](const char *text) { return QStringLiteral("\n\t%1: ").arg(QString::fromLatin1(text), -23); };

    QString text;
    QTextStream out(&text);
    // An empty backup has no meaningful ratio; 0 rather than "nan".
    const double ratio = backupSize == 0 ? 0.0 : (1.0 - double(compressedSize) / double(backupSize)) * 100.0;
    out << asString(context) << (backup ? " : backup completed - " : " : restore completed - ")
        << QLocale::c().toString(startTime, QStringLiteral("ddd MMM d hh:mm:ss yyyy")) << label("Platform") << platform
        << label("Contacts") << contactCount << label("1:1   Conversations") << oneToOneConvoCount
        << label("Room  Conversations") << roomConvoCount << label("Group Conversations") << groupConvoCount
        << label("MLS   Conversations") << mlsConvoCount << label("Total Messages") << messageCount
        << label("Root Keys Size") << rootKeysSize << " bytes" << label("Backup Size") << backupSize << " bytes"
        << label("Backup Compressed Size") << compressedSize << " bytes (compression ratio " << ratio << "%)"
        << label("Backup Encrypted Size") << encryptedSize << " bytes"
        << label(backup ? "Backup Elapsed" : "Restore Elapsed") << elapsedMs << "ms"
        << label(backup ? "Compression Elapsed" : "Decompression Elapsed") << compressionElapsedMs << "ms"
        << label(backup ? "Encryption Elapsed" : "Decryption Elapsed") << encryptionElapsedMs << "ms"
        << label("Total Elapsed") << (elapsedMs + compressionElapsedMs + encryptionElapsedMs) << "ms";
    out.flush();
    qDebug().noquote().nospace() << text;
}

bool verifyCompression(const QBuffer &compressed, ZivraDatabaseBackupStats &stats)
{
    constexpr uInt kChunk = 400000;
    const QByteArray &input = compressed.data();
    const quint64 expected = stats.backupSize;

    z_stream stream {};
    int rc = inflateInit(&stream);
    if (rc != Z_OK) {
        qDebug() << "VERIFY COMPRESSION: inflateInit() failed, error = " << rc;
        return false;
    }

    // zlib counts input in uInt; a larger buffer cannot be a backup we made.
    if (static_cast<quint64>(input.size()) > UINT_MAX) {
        inflateEnd(&stream);
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());

    // Only the length matters: the output area is reused, and inflation stops
    // as soon as it passes the expected size, so a hostile stream cannot make
    // us inflate without bound.
    std::vector<Bytef> out(kChunk);
    quint64 inflated = 0;
    bool oversized = false;
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = kChunk;
        rc = inflate(&stream, Z_SYNC_FLUSH);
        if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) {
            qDebug() << "VERIFY COMPRESSION: Decompression error encountered, error = " << rc;
            inflateEnd(&stream);
            return false;
        }
        inflated += kChunk - stream.avail_out;
        if (inflated > expected) {
            oversized = true;
            break;
        }
        if (rc != Z_OK)
            break;
    }

    qDebug() << "ORIG   UNCOMPRESS SIZE: " << expected << " bytes";
    qDebug() << "VERIFY UNCOMPRESS SIZE: " << inflated << " bytes";
    inflateEnd(&stream);
    return !oversized && inflated == expected;
}
