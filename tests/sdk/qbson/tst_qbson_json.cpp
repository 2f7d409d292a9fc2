// JSON rendering of documents and the JSON <-> BSON conversions.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "libs/qbson/qbson.h"
#include "libs/qbson/qbsonobject.h"
#include "qbson_test_util.h"
#include "support/logcapture.h"

using namespace QbsonTest;

TEST(QbsonJson, RendersLibbsonExtendedJson)
{
    BsonPtr doc = newDocument();
    BSON_APPEND_UTF8(doc.get(), "name", "Acme \"HQ\"");
    BSON_APPEND_INT32(doc.get(), "network_version", 4);
    BSON_APPEND_INT64(doc.get(), "modified", 1765900000);
    BSON_APPEND_BOOL(doc.get(), "is_bot", true);
    const uint8_t bytes[] = { 0xff, 0xd8 };
    BSON_APPEND_BINARY(doc.get(), "img", BSON_SUBTYPE_BINARY, bytes, sizeof bytes);
    bson_t list;
    BSON_APPEND_ARRAY_BEGIN(doc.get(), "admins", &list);
    BSON_APPEND_UTF8(&list, "0", "alice");
    bson_append_array_end(doc.get(), &list);

    const QString expected = QStringLiteral(
        "{ \"name\" : \"Acme \\\"HQ\\\"\", \"network_version\" : 4, \"modified\" : 1765900000, \"is_bot\" : true, "
        "\"img\" : { \"$binary\" : \"/9g=\", \"$type\" : \"00\" }, \"admins\" : [ \"alice\" ] }");
    const QBsonObject object(bytesOf(doc.get()));
    EXPECT_EQ(object.toJson(), expected);
    EXPECT_EQ(Qbson::bsonToJson(bytesOf(doc.get())), expected);

    // Re-indented through QJsonDocument, as developer logging does.
    const QJsonDocument json = QJsonDocument::fromJson(object.toJson().toUtf8());
    ASSERT_TRUE(json.isObject());
    EXPECT_EQ(json["name"].toString(), "Acme \"HQ\"");
    EXPECT_EQ(json["modified"].toInteger(), 1765900000);
    EXPECT_EQ(json["img"]["$binary"].toString(), "/9g=");

    const QJsonDocument viaQbson = Qbson::bsonToJsonDoc(bytesOf(doc.get()));
    EXPECT_EQ(viaQbson, json);
    EXPECT_EQ(QBsonObject(emptyDocument()).toJson(), "{ }");
}

TEST(QbsonJson, JsonToBson)
{
    const QByteArray bson = Qbson::jsonToBson(
        QStringLiteral("{\"name\": \"Zoë\", \"n\": 7, \"big\": 8589934592, \"list\": [1, \"two\"], \"on\": true}"));
    ASSERT_FALSE(bson.isEmpty());
    const QBsonObject object(bson);
    ASSERT_TRUE(object.isValid());
    EXPECT_EQ(object["name"].toString(), QString::fromUtf8("Zoë"));
    EXPECT_EQ(object["n"], QVariant(7));
    EXPECT_EQ(object["big"], QVariant(qlonglong(8589934592LL)));
    EXPECT_EQ(object["list"].toList(), (QVariantList { 1, "two" }));
    EXPECT_EQ(object["on"], QVariant(1));

    QJsonObject root;
    root["name"] = "Acme";
    root["network_version"] = 3;
    root["admins"] = QJsonArray { "alice", "bob" };
    const QBsonObject fromDoc(Qbson::jsonDocToBson(QJsonDocument(root)));
    EXPECT_EQ(fromDoc["name"].toString(), "Acme");
    EXPECT_EQ(fromDoc["network_version"], QVariant(3));
    EXPECT_EQ(fromDoc["admins"].toList(), (QVariantList { "alice", "bob" }));
}

TEST(QbsonJson, FailuresAreLogged)
{
    ZivraTest::LogCapture log;
    EXPECT_TRUE(Qbson::jsonToBson("{\"unterminated\": ").isEmpty());
    EXPECT_TRUE(Qbson::jsonToBson("not json at all").isEmpty());
    const QStringList lines = log.matching("bson Error: ");
    ASSERT_EQ(lines.size(), 2);
    // libbson's reason follows the prefix.
    for (const QString &line : lines)
        EXPECT_GT(line.size(), QStringLiteral("Debug: bson Error: ").size());
    // JSON nested beyond libbson's reader is refused, not a crash.
    log.clear();
    const QString deep = QString("[").repeated(100000) + QString("]").repeated(100000);
    EXPECT_TRUE(Qbson::jsonToBson("{\"a\": " + deep + "}").isEmpty());
    EXPECT_EQ(log.matching("bson Error: ").size(), 1);
    EXPECT_TRUE(Qbson::jsonDocToBson(QJsonDocument()).isEmpty());
}

TEST(QbsonJson, NonJsonRenderingGivesANullDocument)
{
    // libbson renders NaN as a bare word, which strict JSON refuses.
    BsonPtr doc = newDocument();
    BSON_APPEND_DOUBLE(doc.get(), "x", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(Qbson::bsonToJson(bytesOf(doc.get())).isNull());
    EXPECT_TRUE(Qbson::bsonToJsonDoc(bytesOf(doc.get())).isNull());
}
