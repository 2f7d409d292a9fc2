#include "libs/qbson/qbson.h"

#include <QDebug>

#include <bson/bson.h>

#include "libs/qbson/qbsonwellformed_p.h"

namespace {

// libbson's rendering of the document, or null when libbson refuses it.
QString renderJson(const QByteArray &bson)
{
    bson_t *document = bson_new_from_data(reinterpret_cast<const uint8_t *>(bson.constData()), size_t(bson.size()));
    if (!document)
        return {};
    // The same checks as a parsed reply: libbson would render a nested
    // document it cannot open as nothing at all.
    if (!QbsonPrivate::wellFormed(document)) {
        bson_destroy(document);
        return {};
    }
    char *json = bson_as_json(document, nullptr);
    bson_destroy(document);
    if (!json)
        return {};
    const QString text = QString::fromUtf8(json);
    bson_free(json);
    return text;
}

} // namespace

QByteArray Qbson::jsonToBson(const QString &json)
{
    const QByteArray text = json.toLocal8Bit();
    bson_error_t error;
    bson_t *document = bson_new_from_json(reinterpret_cast<const uint8_t *>(text.constData()), -1, &error);
    if (!document) {
        qDebug().noquote() << QStringLiteral("bson Error: ") + QString::fromUtf8(error.message);
        return {};
    }
    const QByteArray bytes(reinterpret_cast<const char *>(bson_get_data(document)), qsizetype(document->len));
    bson_destroy(document);
    return bytes;
}

QByteArray Qbson::jsonDocToBson(const QJsonDocument &json)
{
    return jsonToBson(QString::fromUtf8(json.toJson(QJsonDocument::Indented)));
}

QString Qbson::bsonToJson(const QByteArray &bson)
{
    const QString json = renderJson(bson);
    if (json.isNull())
        qDebug().noquote() << QStringLiteral("bson to json error");
    return json;
}

QJsonDocument Qbson::bsonToJsonDoc(const QByteArray &bson)
{
    const QString json = renderJson(bson);
    if (json.isNull()) {
        qDebug().noquote() << QStringLiteral("bson to json error");
        return {};
    }
    return QJsonDocument::fromJson(json.toUtf8());
}
