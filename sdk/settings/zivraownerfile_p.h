#pragma once

#include <QFile>
#include <QString>

namespace ZivraSettingsFile {

// The network files keep access keys and tokens: make sure the file exists
// readable by its owner only before QSettings first writes it (Qt keeps the
// permissions of the file it replaces).
inline QString ownerOnly(const QString &path)
{
    constexpr QFileDevice::Permissions ownerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (file.exists())
        file.setPermissions(ownerRw);
    else if (file.open(QIODevice::WriteOnly, ownerRw))
        file.close();
    return path;
}

} // namespace ZivraSettingsFile
