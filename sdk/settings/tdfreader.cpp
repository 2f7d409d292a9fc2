#include "settings/tdfreader.h"

#include <QJsonDocument>
#include <QtGui/private/qzipreader_p.h>

bool TdfReader::extractManifest(const QString &path, QJsonObject &manifest)
{
    QZipReader zip(path, QIODevice::ReadOnly);
    if (!zip.isReadable())
        return false;
    const QByteArray data = zip.fileData(QStringLiteral("0.manifest.json"));
    zip.close();
    if (data.isEmpty())
        return false;
    manifest = QJsonDocument::fromJson(data).object();
    return true;
}

QJsonArray TdfReader::getTags(const QJsonObject &manifest)
{
    const QJsonObject encryption = manifest.value(QStringLiteral("encryptionInformation")).toObject();
    const QString policy = encryption.value(QStringLiteral("policy")).toString();
    const QJsonObject policyObject = QJsonDocument::fromJson(QByteArray::fromBase64(policy.toUtf8())).object();
    QJsonArray attributes =
        policyObject.value(QStringLiteral("body")).toObject().value(QStringLiteral("dataAttributes")).toArray();
    QJsonArray tags;
    extractTags(attributes, tags);
    return tags;
}

void TdfReader::extractTags(QJsonArray &attributes, QJsonArray &tags)
{
    for (const QJsonValue &element : attributes) {
        const QJsonObject attribute = element.toObject();
        if (attribute.contains(QStringLiteral("attribute")))
            tags.append(attribute.value(QStringLiteral("attribute")).toString());
    }
}
