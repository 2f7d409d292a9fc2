#include "files/fileinfo.h"

#include "util/zivrautil.h"

#include <limits>

#include "libs/ZivraProto/messages/MessageBody.pb.h"

namespace ZivraCore {

void FileInfo::read(const MessageBody_File &file)
{
    const MessageBody::File::Metadata &meta = file.filemetadata();
    fileName = ZivraUtil::cleanFilename(QString::fromStdString(meta.name()));
    guid = QString::fromStdString(meta.guid());
    // The size travels as uint64; no real file reaches the sign bit.
    size = meta.size() > quint64(std::numeric_limits<qint64>::max()) ? 0 : qint64(meta.size());
    mimeType = QString::fromStdString(meta.mimetype());
    hasAudioMetadata = file.has_audiometadata();
    audioDuration = hasAudioMetadata ? file.audiometadata().duration() : 0;
}

} // namespace ZivraCore
