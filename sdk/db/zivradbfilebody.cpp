#include "db/zivradbadapter.h"
#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "util/zivrautil.h"

namespace {

// Stored bodies came from other members: false for one that does not parse.
bool parseStoredBody(const QByteArray &bodyData, MessageBody &body)
{
    return body.ParseFromArray(bodyData.constData(), int(bodyData.size()));
}

} // namespace

QString ZivraDBAdapter::storedFileGuid(const QByteArray &bodyData, bool *parsed)
{
    MessageBody body;
    *parsed = parseStoredBody(bodyData, body);
    if (!*parsed || !body.has_file() || !body.file().has_filemetadata())
        return QString();
    return QString::fromStdString(body.file().filemetadata().guid());
}

std::optional<QString> ZivraDBAdapter::storedFileName(const QByteArray &bodyData, bool *parsed)
{
    MessageBody body;
    *parsed = parseStoredBody(bodyData, body);
    if (!*parsed || !body.has_file() || !body.file().has_filemetadata() || !body.file().filemetadata().has_name())
        return std::nullopt;
    return ZivraUtil::cleanFilename(QString::fromStdString(body.file().filemetadata().name()));
}
