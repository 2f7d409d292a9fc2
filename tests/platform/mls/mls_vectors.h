// Reading the MLS working group's vector files in tests: the file as a JSON
// array, and hex fields as bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace MlsVectors {

using Bytes = std::vector<uint8_t>;

// The cases of vectors/mls/<name>.json; empty when the file is missing or
// is not a JSON array (tests then fail on the case count).
inline QJsonArray load(const char *name)
{
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/mls/") + QString::fromLatin1(name) + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

inline Bytes hex(const QJsonValue &value)
{
    const QByteArray raw = QByteArray::fromHex(value.toString().toLatin1());
    return Bytes(raw.begin(), raw.end());
}

inline std::string toHex(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex().toStdString();
}

inline Bytes text(const char *ascii)
{
    return Bytes(ascii, ascii + std::char_traits<char>::length(ascii));
}

} // namespace MlsVectors
