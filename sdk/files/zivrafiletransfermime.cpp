#include "files/zivrafiletransferservice.h"

#include <QHash>

namespace {

using MimeInfo = ZivraFileTransferService::MimeInfo;

const QHash<QString, MimeInfo> &mimeTable()
{
    static const QHash<QString, MimeInfo> table {
        { QStringLiteral("application/pdf"),
          { QStringLiteral("pdf"), QStringLiteral("PDF document"), QStringLiteral("#e2574c") } },
        { QStringLiteral("application/zip"),
          { QStringLiteral("zip"), QStringLiteral("zip archive"), QStringLiteral("#8d6e63") } },
        { QStringLiteral("application/msword"),
          { QStringLiteral("doc"), QStringLiteral("Word document"), QStringLiteral("#2b579a") } },
        { QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
          { QStringLiteral("docx"), QStringLiteral("Word document"), QStringLiteral("#2b579a") } },
        { QStringLiteral("application/vnd.ms-excel"),
          { QStringLiteral("xls"), QStringLiteral("Excel spreadsheet"), QStringLiteral("#217346") } },
        { QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
          { QStringLiteral("xlsx"), QStringLiteral("Excel spreadsheet"), QStringLiteral("#217346") } },
        { QStringLiteral("application/vnd.ms-powerpoint"),
          { QStringLiteral("ppt"), QStringLiteral("PowerPoint presentation"), QStringLiteral("#d24726") } },
        { QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
          { QStringLiteral("pptx"), QStringLiteral("PowerPoint presentation"), QStringLiteral("#d24726") } },
        { QStringLiteral("text/plain"),
          { QStringLiteral("txt"), QStringLiteral("text file"), QStringLiteral("#607d8b") } },
        { QStringLiteral("text/csv"),
          { QStringLiteral("csv"), QStringLiteral("comma-separated values"), QStringLiteral("#217346") } },
        { QStringLiteral("image/png"),
          { QStringLiteral("png"), QStringLiteral("PNG image"), QStringLiteral("#26a69a") } },
        { QStringLiteral("image/jpeg"),
          { QStringLiteral("jpg"), QStringLiteral("JPEG image"), QStringLiteral("#26a69a") } },
        { QStringLiteral("image/gif"),
          { QStringLiteral("gif"), QStringLiteral("GIF image"), QStringLiteral("#26a69a") } },
        { QStringLiteral("audio/mp4"),
          { QStringLiteral("m4a"), QStringLiteral("audio file"), QStringLiteral("#ab47bc") } },
        { QStringLiteral("audio/mpeg"),
          { QStringLiteral("mp3"), QStringLiteral("audio file"), QStringLiteral("#ab47bc") } },
        { QStringLiteral("video/mp4"),
          { QStringLiteral("mp4"), QStringLiteral("video file"), QStringLiteral("#5c6bc0") } },
        { QStringLiteral("video/quicktime"),
          { QStringLiteral("mov"), QStringLiteral("video file"), QStringLiteral("#5c6bc0") } },
    };
    return table;
}

} // namespace

ZivraFileTransferService::MimeInfo ZivraFileTransferService::lookup(const QString &mimeType)
{
    static const MimeInfo fallback { QStringLiteral("file"), QStringLiteral("generic file"),
                                     QStringLiteral("#999999") };
    return mimeTable().value(mimeType.toLower(), fallback);
}
