#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class MessageBody_File;

namespace ZivraCore {

// The description of one transferred file.
struct FileInfo
{
    FileInfo() = default;
    explicit FileInfo(const MessageBody_File &file) { read(file); }

    // Takes the name (without right-to-left overrides), guid, size, MIME
    // type and audio duration of a message's file part.
    void read(const MessageBody_File &file);

    QString fileName;
    QString guid;
    qint64 size = 0;
    QString mimeType;
    bool hasAudioMetadata = false;
    // Milliseconds.
    quint64 audioDuration = 0;
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::FileInfo)
