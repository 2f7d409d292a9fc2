// The part of a search result read from the stored message body, kept apart
// from the rest of the search so that it can be fuzzed on its own.

#include "db/zivradbadapter.h"

#include "files/fileinfo.h"
#include "files/zivrafiletransferservice.h"

#include "libs/ZivraProto/messages/MessageBody.pb.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

constexpr quint64 kLargestIndex = quint64(std::numeric_limits<qint32>::max());

} // namespace

void ZivraDBAdapter::addSearchBodyFields(QJsonObject &object, const QByteArray &bodyData, bool hasFileName)
{
    MessageBody body;
    if (bodyData.size() > std::numeric_limits<int>::max()
        || !body.ParseFromArray(bodyData.constData(), int(bodyData.size()))) {
        qDebug() << "ZivraDBAdapter::parseSearchActionQuery - unable to parse message body of" << bodyData.size()
                 << "bytes";
        return;
    }

    if (body.has_text() && body.text().mentionlist_size() > 0) {
        const auto &mentions = body.text().mentionlist();
        QJsonArray list;
        for (int i = mentions.size() - 1; i >= 0; --i) {
            const MessageBody::Text::MentionMsg &mention = mentions.Get(i);
            // The web application reads the positions as 32-bit numbers.
            if (mention.startindex() > kLargestIndex || mention.endindex() > kLargestIndex) {
                qDebug() << "ZivraDBAdapter::parseSearchActionQuery - mention position out of range";
                continue;
            }
            QJsonObject entry;
            entry[QStringLiteral("start")] = qint32(mention.startindex());
            entry[QStringLiteral("end")] = qint32(mention.endindex());
            list.append(entry);
        }
        object[QStringLiteral("mentions")] = list;
    }

    if (!hasFileName || !body.has_file() || !body.file().has_filemetadata())
        return;
    const ZivraCore::FileInfo info(body.file());
    if (info.hasAudioMetadata && info.audioDuration != 0) {
        const quint64 minutes = info.audioDuration / 60000;
        const quint64 seconds = info.audioDuration / 1000 - minutes * 60;
        object[QStringLiteral("fileType")] = QStringLiteral("Voice Memo");
        object[QStringLiteral("fileName")] = QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
    } else {
        object[QStringLiteral("fileType")] = ZivraFileTransferService::lookup(info.mimeType).extension.toUpper();
        object[QStringLiteral("fileName")] = info.fileName;
    }
    if (body.file().filemetadata().has_guid())
        object[QStringLiteral("fileUUID")] = info.guid;
}
