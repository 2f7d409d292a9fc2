// Reading server replies: every element type lands as the Qt value readers
// expect, nested documents and arrays become hashes and lists.
#include <gtest/gtest.h>

#include <QVariantHash>
#include <QVariantList>

#include <cmath>

#include "libs/qbson/qbsonobject.h"
#include "qbson_test_util.h"

using namespace QbsonTest;

namespace {

const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffdb0043000302020302020303ffd9");

// The profile reply as the server sends it: strings, a boolean, an int64
// timestamp, the picture as binary, and fields the client does not read.
BsonPtr profileReply()
{
    BsonPtr doc = newDocument();
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "65f1a2b3c4d5e6f708192a3b");
    BSON_APPEND_OID(doc.get(), "_id", &oid);
    BSON_APPEND_INT64(doc.get(), "modified", 1765987200LL);
    BSON_APPEND_BINARY(doc.get(), "profile_image", BSON_SUBTYPE_BINARY, reinterpret_cast<const uint8_t *>(kJpeg.data()),
                       uint32_t(kJpeg.size()));
    BSON_APPEND_BOOL(doc.get(), "is_bot", true);
    BSON_APPEND_UTF8(doc.get(), "first_name", "Zoë");
    BSON_APPEND_UTF8(doc.get(), "last_name", "Ødegård");
    BSON_APPEND_UTF8(doc.get(), "phone_number", "+4791234567");
    BSON_APPEND_UTF8(doc.get(), "country_code", "NO");
    BSON_APPEND_DATE_TIME(doc.get(), "created", 1700000000000LL);
    BSON_APPEND_NULL(doc.get(), "deleted_at");
    return doc;
}

BsonPtr invitation(const char *network, const char *name, int64_t modified, std::initializer_list<const char *> admins)
{
    BsonPtr doc = newDocument();
    BSON_APPEND_UTF8(doc.get(), "network", network);
    BSON_APPEND_UTF8(doc.get(), "name", name);
    BSON_APPEND_INT64(doc.get(), "modified", modified);
    bson_t list;
    BSON_APPEND_ARRAY_BEGIN(doc.get(), "admins", &list);
    int i = 0;
    for (const char *admin : admins) {
        const std::string key = std::to_string(i++);
        bson_append_utf8(&list, key.c_str(), -1, admin, -1);
    }
    bson_append_array_end(doc.get(), &list);
    return doc;
}

} // namespace

TEST(QbsonParse, UserProfileReply)
{
    BsonPtr reply = profileReply();
    QByteArray image;
    {
        QBsonObject object(false);
        object.bsonFromBytes(bytesOf(reply.get()));
        ASSERT_TRUE(object.isValid());
        const QVariantHash values = object.values();
        // _id (ObjectId), created (datetime) and deleted_at (null) are skipped.
        EXPECT_EQ(values.size(), 7);
        EXPECT_FALSE(values.contains("_id"));
        EXPECT_FALSE(values.contains("created"));
        EXPECT_FALSE(values.contains("deleted_at"));

        EXPECT_EQ(values["modified"].typeId(), QMetaType::LongLong);
        EXPECT_EQ(values["modified"].toString(), "1765987200");
        // A boolean is an integer, so the reader's decimal text is "1".
        EXPECT_EQ(values["is_bot"].typeId(), QMetaType::Int);
        EXPECT_EQ(values["is_bot"].toString(), "1");
        EXPECT_EQ(values["first_name"].toString(), QString::fromUtf8("Zoë"));
        EXPECT_EQ(values["last_name"].toString(), QString::fromUtf8("Ødegård"));
        EXPECT_EQ(values["phone_number"].toString(), "+4791234567");
        EXPECT_EQ(values["country_code"].toString(), "NO");
        EXPECT_EQ(values["profile_image"].typeId(), QMetaType::QByteArray);
        image = values["profile_image"].toByteArray();
        EXPECT_EQ(image, kJpeg);
        EXPECT_EQ(object.data(), bytesOf(reply.get()));
    }
    // The picture owns its bytes: it outlives the object it came from.
    EXPECT_GE(image.capacity(), image.size());
    EXPECT_EQ(image, kJpeg);
}

TEST(QbsonParse, NetworkInfoReply)
{
    BsonPtr doc = newDocument();
    BSON_APPEND_UTF8(doc.get(), "name", "Acme Field Office");
    BSON_APPEND_INT32(doc.get(), "network_version", 12);
    bson_t settings;
    BSON_APPEND_DOCUMENT_BEGIN(doc.get(), "settings", &settings);
    BSON_APPEND_BOOL(&settings, "allow_guests", false);
    BSON_APPEND_DOUBLE(&settings, "retention_days", 30.5);
    bson_append_document_end(doc.get(), &settings);

    QBsonObject object(bytesOf(doc.get()));
    ASSERT_TRUE(object.isValid());
    EXPECT_EQ(object["name"].toString(), "Acme Field Office");
    EXPECT_EQ(object["network_version"].toUInt(), 12u);
    const QVariantHash nested = object["settings"].toHash();
    EXPECT_EQ(object["settings"].typeId(), QMetaType::QVariantHash);
    EXPECT_EQ(nested["allow_guests"], QVariant(0));
    EXPECT_EQ(nested["retention_days"], QVariant(30.5));
}

TEST(QbsonParse, InvitationsReplyIsARootArray)
{
    // The server sends a BSON array as the document: elements named "0".."n-1".
    BsonPtr root = newDocument();
    BsonPtr first = invitation("n-4f1c", "Acme", 1765900000, { "alice", "bob" });
    BsonPtr second = invitation("n-77aa", "Globex", 1765900100, {});
    BSON_APPEND_DOCUMENT(root.get(), "0", first.get());
    BSON_APPEND_DOCUMENT(root.get(), "1", second.get());

    QBsonObject object(false);
    object.bsonFromBytes(bytesOf(root.get()));
    ASSERT_TRUE(object.isValid());
    const QVariantHash values = object.values();
    ASSERT_EQ(values.size(), 2);
    const QVariantHash a = values[QString::number(0)].toHash();
    const QVariantHash b = values[QString::number(1)].toHash();
    EXPECT_EQ(a["network"].toString(), "n-4f1c");
    EXPECT_EQ(a["name"].toString(), "Acme");
    EXPECT_EQ(a["modified"].toUInt(), 1765900000u);
    EXPECT_EQ(a["admins"].toList(), (QVariantList { "alice", "bob" }));
    EXPECT_EQ(b["network"].toString(), "n-77aa");
    EXPECT_EQ(b["admins"].typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(b["admins"].toList().isEmpty());
}

namespace {

const uint8_t kPayload[] = { 0x00, 0x01, 0xfe, 0xff };

bson_oid_t someOid()
{
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "0123456789abcdef01234567");
    return oid;
}

// A function pointer, not std::function: bson_t's alignment attribute is
// dropped with a warning in template arguments.
using AppendV = void (*)(bson_t *);

} // namespace

TEST(QbsonParse, ElementTypesInADocument)
{
    struct Case
    {
        const char *name;
        AppendV append;
        QVariant expected; // invalid: no entry
    };
    const QByteArray payload(reinterpret_cast<const char *>(kPayload), sizeof kPayload);
    const Case cases[] = {
        { "double", [](bson_t *d) { BSON_APPEND_DOUBLE(d, "v", -2.25); }, QVariant(-2.25) },
        { "string", [](bson_t *d) { BSON_APPEND_UTF8(d, "v", "héllo ✓"); }, QVariant(QString::fromUtf8("héllo ✓")) },
        { "string with a NUL, by its stored length", [](bson_t *d) { bson_append_utf8(d, "v", -1, "a\0b", 3); },
          QVariant(QString::fromUtf8("a\0b", 3)) },
        { "binary generic",
          [](bson_t *d) { BSON_APPEND_BINARY(d, "v", BSON_SUBTYPE_BINARY, kPayload, sizeof kPayload); },
          QVariant(payload) },
        { "binary old subtype",
          [](bson_t *d) { BSON_APPEND_BINARY(d, "v", BSON_SUBTYPE_BINARY_DEPRECATED, kPayload, sizeof kPayload); },
          QVariant(payload) },
        { "binary user subtype",
          [](bson_t *d) { BSON_APPEND_BINARY(d, "v", BSON_SUBTYPE_USER, kPayload, sizeof kPayload); },
          QVariant(payload) },
        { "bool true", [](bson_t *d) { BSON_APPEND_BOOL(d, "v", true); }, QVariant(1) },
        { "bool false", [](bson_t *d) { BSON_APPEND_BOOL(d, "v", false); }, QVariant(0) },
        { "int32", [](bson_t *d) { BSON_APPEND_INT32(d, "v", 5); }, QVariant(5) },
        { "int32 min", [](bson_t *d) { BSON_APPEND_INT32(d, "v", INT32_MIN); }, QVariant(int(INT32_MIN)) },
        { "int64 small", [](bson_t *d) { BSON_APPEND_INT64(d, "v", 5); }, QVariant(qlonglong(5)) },
        { "int64 large", [](bson_t *d) { BSON_APPEND_INT64(d, "v", INT64_MAX); }, QVariant(qlonglong(INT64_MAX)) },
        { "undefined", [](bson_t *d) { BSON_APPEND_UNDEFINED(d, "v"); }, QVariant() },
        { "object id",
          [](bson_t *d) {
              const bson_oid_t oid = someOid();
              BSON_APPEND_OID(d, "v", &oid);
          },
          QVariant() },
        { "datetime", [](bson_t *d) { BSON_APPEND_DATE_TIME(d, "v", 1); }, QVariant() },
        { "null", [](bson_t *d) { BSON_APPEND_NULL(d, "v"); }, QVariant() },
        { "regex", [](bson_t *d) { BSON_APPEND_REGEX(d, "v", "^a", "i"); }, QVariant() },
        { "dbpointer",
          [](bson_t *d) {
              const bson_oid_t oid = someOid();
              bson_append_dbpointer(d, "v", -1, "coll", &oid);
          },
          QVariant() },
        { "code", [](bson_t *d) { BSON_APPEND_CODE(d, "v", "f()"); }, QVariant() },
        { "symbol", [](bson_t *d) { BSON_APPEND_SYMBOL(d, "v", "s"); }, QVariant() },
        { "code with scope",
          [](bson_t *d) {
              BsonPtr scope;
              BSON_APPEND_INT32(scope.get(), "x", 1);
              BSON_APPEND_CODE_WITH_SCOPE(d, "v", "f()", scope.get());
          },
          QVariant() },
        { "timestamp", [](bson_t *d) { BSON_APPEND_TIMESTAMP(d, "v", 1, 2); }, QVariant() },
        { "min key", [](bson_t *d) { BSON_APPEND_MINKEY(d, "v"); }, QVariant() },
        { "max key", [](bson_t *d) { BSON_APPEND_MAXKEY(d, "v"); }, QVariant() },
        { "decimal128",
          [](bson_t *d) {
              bson_decimal128_t dec;
              bson_decimal128_from_string("1.5", &dec);
              BSON_APPEND_DECIMAL128(d, "v", &dec);
          },
          QVariant() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Inside a document, and as the one element of an array.
        BsonPtr doc;
        c.append(doc.get());
        BsonPtr inArray;
        bson_t list;
        BSON_APPEND_ARRAY_BEGIN(inArray.get(), "list", &list);
        bson_iter_t it;
        ASSERT_TRUE(bson_iter_init_find(&it, doc.get(), "v"));
        bson_append_iter(&list, "0", -1, &it);
        bson_append_array_end(inArray.get(), &list);

        const QBsonObject document(bytesOf(doc.get()));
        const QBsonObject array(bytesOf(inArray.get()));
        ASSERT_TRUE(document.isValid());
        ASSERT_TRUE(array.isValid());
        const QVariantList elements = array["list"].toList();
        EXPECT_EQ(array["list"].typeId(), QMetaType::QVariantList);
        if (c.expected.isValid()) {
            EXPECT_EQ(document["v"].typeId(), c.expected.typeId());
            EXPECT_EQ(document["v"], c.expected);
            ASSERT_EQ(elements.size(), 1);
            EXPECT_EQ(elements[0].typeId(), c.expected.typeId());
            EXPECT_EQ(elements[0], c.expected);
        } else {
            EXPECT_TRUE(document.values().isEmpty());
            EXPECT_TRUE(elements.isEmpty());
        }
    }
}

TEST(QbsonParse, NestingAndOrder)
{
    BsonPtr doc = newDocument();
    bson_t list, inner, innerList, hash;
    BSON_APPEND_ARRAY_BEGIN(doc.get(), "list", &list);
    BSON_APPEND_INT32(&list, "0", 3);
    BSON_APPEND_UTF8(&list, "1", "two");
    BSON_APPEND_DOCUMENT_BEGIN(&list, "2", &hash);
    BSON_APPEND_INT64(&hash, "k", 9);
    bson_append_document_end(&list, &hash);
    BSON_APPEND_ARRAY_BEGIN(&list, "3", &innerList);
    BSON_APPEND_INT32(&innerList, "0", 10);
    BSON_APPEND_INT32(&innerList, "1", 11);
    bson_append_array_end(&list, &innerList);
    BSON_APPEND_DOUBLE(&list, "4", 0.5);
    bson_append_array_end(doc.get(), &list);
    BSON_APPEND_DOCUMENT_BEGIN(doc.get(), "outer", &inner);
    BSON_APPEND_UTF8(&inner, "deep", "yes");
    bson_append_document_end(doc.get(), &inner);

    QBsonObject object(bytesOf(doc.get()));
    ASSERT_TRUE(object.isValid());
    const QVariantList got = object["list"].toList();
    ASSERT_EQ(got.size(), 5);
    EXPECT_EQ(got[0], QVariant(3));
    EXPECT_EQ(got[1], QVariant("two"));
    EXPECT_EQ(got[2].toHash(), (QVariantHash { { "k", qlonglong(9) } }));
    // An array inside an array stays one nested list.
    EXPECT_EQ(got[3].typeId(), QMetaType::QVariantList);
    EXPECT_EQ(got[3].toList(), (QVariantList { 10, 11 }));
    EXPECT_EQ(got[4], QVariant(0.5));
    EXPECT_EQ(object["outer"].toHash(), (QVariantHash { { "deep", "yes" } }));
}

TEST(QbsonParse, EdgeDocuments)
{
    // The empty document: valid, nothing read.
    {
        QBsonObject object(emptyDocument());
        EXPECT_TRUE(object.isValid());
        EXPECT_TRUE(object.values().isEmpty());
    }
    // Only a null: valid, the key is absent.
    {
        BsonPtr doc = newDocument();
        BSON_APPEND_NULL(doc.get(), "gone");
        const QBsonObject object(bytesOf(doc.get()));
        EXPECT_TRUE(object.isValid());
        EXPECT_TRUE(object.values().isEmpty());
        EXPECT_FALSE(object["gone"].isValid());
        EXPECT_TRUE(object.values().isEmpty());
    }
    // A repeated name keeps the last value.
    {
        BsonPtr doc = newDocument();
        BSON_APPEND_UTF8(doc.get(), "name", "first");
        BSON_APPEND_INT32(doc.get(), "name", 2);
        QBsonObject object(bytesOf(doc.get()));
        EXPECT_EQ(object.values(), (QVariantHash { { "name", 2 } }));
    }
    // A double NaN arrives as NaN.
    {
        BsonPtr doc = newDocument();
        BSON_APPEND_DOUBLE(doc.get(), "n", std::nan(""));
        QBsonObject object(bytesOf(doc.get()));
        EXPECT_TRUE(std::isnan(object["n"].toDouble()));
    }
}

TEST(QbsonParse, ValuesAreIndependentOfTheDocument)
{
    BsonPtr doc = newDocument();
    BSON_APPEND_INT32(doc.get(), "a", 1);
    QBsonObject object(bytesOf(doc.get()));
    object["a"] = 7;
    object["b"] = "added";
    EXPECT_EQ(object.values(), (QVariantHash { { "a", 7 }, { "b", "added" } }));
    EXPECT_EQ(object.data(), bytesOf(doc.get()));
    // The non-const operator inserts an invalid value for a new key.
    QVariant &fresh = object["c"];
    EXPECT_FALSE(fresh.isValid());
    EXPECT_TRUE(object.values().contains("c"));
}

TEST(QbsonParse, ParsingAgainReplacesEverything)
{
    BsonPtr first = newDocument();
    BSON_APPEND_INT32(first.get(), "a", 1);
    BsonPtr second = newDocument();
    BSON_APPEND_UTF8(second.get(), "b", "x");

    QBsonObject object(true);
    ASSERT_TRUE(object.append("built", 1));
    object.bsonFromBytes(bytesOf(first.get()));
    EXPECT_EQ(object.values(), (QVariantHash { { "a", 1 } }));
    EXPECT_EQ(object.data(), bytesOf(first.get()));
    object.bsonFromBytes(bytesOf(second.get()));
    EXPECT_EQ(object.values(), (QVariantHash { { "b", "x" } }));
    EXPECT_EQ(object.data(), bytesOf(second.get()));
    // Refused bytes leave nothing behind.
    object.bsonFromBytes(QByteArray("\x05\x00\x00", 3));
    EXPECT_FALSE(object.isValid());
    EXPECT_TRUE(object.values().isEmpty());
    EXPECT_TRUE(object.data().isEmpty());
}
