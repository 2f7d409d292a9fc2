#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace ZivraCore {

// The description of one transferred file.
struct FileInfo
{
    QString fileName;
    QString guid;
    qint64 size = 0;
    QString mimeType;
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::FileInfo)
