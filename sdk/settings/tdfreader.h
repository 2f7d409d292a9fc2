#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Reads the classification tags of a file in the zip form of the Trusted
// Data Format.
class TdfReader : public QObject
{
    Q_OBJECT

public:
    TdfReader() = default;

    static bool extractManifest(const QString &path, QJsonObject &manifest);
    static QJsonArray getTags(const QJsonObject &manifest);
    static void extractTags(QJsonArray &attributes, QJsonArray &tags);
};
