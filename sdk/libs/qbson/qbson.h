#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// Conversions between JSON text and BSON bytes, all done by libbson. Failures
// give an empty or null result and a debug line.
class Qbson
{
public:
    // Empty on text libbson cannot read ("bson Error: " and libbson's reason).
    static QByteArray jsonToBson(const QString &json);
    static QByteArray jsonDocToBson(const QJsonDocument &json);
    // libbson's extended JSON; null on bytes that are not one well-formed
    // document, as QBsonObject judges it ("bson to json error").
    static QString bsonToJson(const QByteArray &bson);
    // Null also when libbson's rendering is not strict JSON (NaN, say).
    static QJsonDocument bsonToJsonDoc(const QByteArray &bson);
};
