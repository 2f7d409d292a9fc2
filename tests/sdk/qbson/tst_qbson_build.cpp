// Building documents from Qt values, and validating them.
#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include "libs/qbson/qbsonobject.h"
#include "qbson_test_util.h"

using namespace QbsonTest;

namespace {

// The single element of a built document, read back with libbson itself.
struct Element
{
    bson_type_t type = BSON_TYPE_EOD;
    QByteArray name;
};

QList<Element> elementsOf(const QByteArray &bytes)
{
    QList<Element> out;
    bson_t view;
    if (!bson_init_static(&view, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())))
        return out;
    bson_iter_t it;
    bson_iter_init(&it, &view);
    while (bson_iter_next(&it))
        out.append({ bson_iter_type(&it), QByteArray(bson_iter_key(&it)) });
    return out;
}

} // namespace

TEST(QbsonBuild, WritableTypes)
{
    QBsonObject object(true);
    EXPECT_TRUE(object.isValid()); // empty, and passes libbson's checks
    EXPECT_TRUE(object.append("count", 42));
    EXPECT_TRUE(object.append("big", qlonglong(1) << 40));
    EXPECT_TRUE(object.append("small64", qlonglong(5)));
    EXPECT_TRUE(object.append("name", QString::fromUtf8("Zoë")));
    EXPECT_TRUE(object.append("blob", QByteArray("\x00\x01\xff", 3)));
    EXPECT_TRUE(object.isValid());

    const QList<Element> elements = elementsOf(object.data());
    ASSERT_EQ(elements.size(), 5);
    EXPECT_EQ(elements[0].type, BSON_TYPE_INT32);
    EXPECT_EQ(elements[1].type, BSON_TYPE_INT64);
    EXPECT_EQ(elements[2].type, BSON_TYPE_INT64);
    EXPECT_EQ(elements[3].type, BSON_TYPE_UTF8);
    EXPECT_EQ(elements[4].type, BSON_TYPE_BINARY);

    bson_t view;
    const QByteArray bytes = object.data();
    ASSERT_TRUE(bson_init_static(&view, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, &view, "blob"));
    bson_subtype_t subtype;
    uint32_t length = 0;
    const uint8_t *payload = nullptr;
    bson_iter_binary(&it, &subtype, &length, &payload);
    EXPECT_EQ(subtype, BSON_SUBTYPE_BINARY);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(payload), length), QByteArray("\x00\x01\xff", 3));

    // Built documents read back to the same values.
    QBsonObject parsed(object.data());
    EXPECT_EQ(parsed.values(),
              (QVariantHash { { "count", 42 },
                              { "big", qlonglong(1) << 40 },
                              { "small64", qlonglong(5) },
                              { "name", QString::fromUtf8("Zoë") },
                              { "blob", QByteArray("\x00\x01\xff", 3) } }));
    // Building changes the document only.
    EXPECT_TRUE(object.values().isEmpty());
}

TEST(QbsonBuild, OtherTypesAreRefused)
{
    QBsonObject object(true);
    ASSERT_TRUE(object.append("keep", 1));
    const QByteArray before = object.data();
    const QVariant refused[] = {
        QVariant(true),
        QVariant(1.5),
        QVariant(uint(7)),
        QVariant(qulonglong(7)),
        QVariant(),
        QVariant(QVariantList { 1 }),
        QVariant(QVariantMap { { "a", 1 } }),
        QVariant(QVariantHash { { "a", 1 } }),
        QVariant(QStringList { "a" }),
    };
    for (const QVariant &value : refused) {
        SCOPED_TRACE(value.metaType().name() ? value.metaType().name() : "invalid");
        EXPECT_FALSE(object.append("x", value));
        EXPECT_EQ(object.data(), before);
    }
}

TEST(QbsonBuild, NulCutsNamesAndStrings)
{
    QBsonObject object(true);
    ASSERT_TRUE(object.append(QString::fromUtf8("ab\0cd", 5), QString::fromUtf8("left\0right", 10)));
    const QBsonObject parsed(object.data());
    EXPECT_EQ(parsed.values(), (QVariantHash { { "ab", "left" } }));
    // Binary keeps every byte.
    QBsonObject blob(true);
    ASSERT_TRUE(blob.append("b", QByteArray("a\0b", 3)));
    EXPECT_EQ(QBsonObject(blob.data())["b"].toByteArray(), QByteArray("a\0b", 3));
}

TEST(QbsonBuild, NoDocumentNoWrites)
{
    QBsonObject object(false);
    EXPECT_FALSE(object.isValid());
    EXPECT_FALSE(object.append("a", 1));
    EXPECT_FALSE(QBsonObject::set(nullptr, "a", 1));
    bson_t child;
    EXPECT_FALSE(object.appendListBegin("l", &child));
    EXPECT_FALSE(object.appendObjectBegin("o", &child));
    EXPECT_FALSE(object.appendListEnd(&child));
    EXPECT_FALSE(object.appendObjectEnd(&child));
    EXPECT_TRUE(object.data().isEmpty());
    EXPECT_TRUE(object.toJson().isNull());
}

TEST(QbsonBuild, ListsAndSubDocuments)
{
    QBsonObject object(true);
    ASSERT_TRUE(object.append("before", 1));
    bson_t list;
    ASSERT_TRUE(object.appendListBegin("admins", &list));
    EXPECT_TRUE(QBsonObject::appendListElement(0, &list, "alice"));
    // Named by the index given, whatever the position.
    EXPECT_TRUE(QBsonObject::appendListElement(5, &list, "bob"));
    EXPECT_FALSE(QBsonObject::appendListElement(6, &list, 2.5));
    ASSERT_TRUE(object.appendListEnd(&list));
    bson_t sub;
    ASSERT_TRUE(object.appendObjectBegin("settings", &sub));
    EXPECT_TRUE(QBsonObject::appendObjectElement(&sub, "retention", 30));
    EXPECT_TRUE(QBsonObject::appendObjectElement(&sub, "salt", QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(object.appendObjectEnd(&sub));
    ASSERT_TRUE(object.append("after", qlonglong(2)));
    EXPECT_TRUE(object.isValid());

    const QByteArray bytes = object.data();
    bson_t view;
    ASSERT_TRUE(bson_init_static(&view, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
    bson_iter_t it, child;
    ASSERT_TRUE(bson_iter_init_find(&it, &view, "admins"));
    ASSERT_TRUE(BSON_ITER_HOLDS_ARRAY(&it));
    ASSERT_TRUE(bson_iter_recurse(&it, &child));
    QByteArrayList names;
    while (bson_iter_next(&child))
        names.append(bson_iter_key(&child));
    EXPECT_EQ(names, (QByteArrayList { "0", "5" }));

    const QBsonObject parsed(bytes);
    EXPECT_EQ(parsed["admins"].toList(), (QVariantList { "alice", "bob" }));
    EXPECT_EQ(parsed["settings"].toHash(),
              (QVariantHash { { "retention", 30 }, { "salt", QByteArray("\x01\x02", 2) } }));
    EXPECT_EQ(parsed["before"], QVariant(1));
    EXPECT_EQ(parsed["after"], QVariant(qlonglong(2)));
}

TEST(QbsonBuild, MisuseOfBeginAndEndIsRefused)
{
    QBsonObject object(true);
    bson_t list, other;
    ASSERT_TRUE(object.appendListBegin("l", &list));
    // While a child is open the document is incomplete and takes nothing.
    EXPECT_FALSE(object.append("x", 1));
    EXPECT_FALSE(object.appendObjectBegin("o", &other));
    EXPECT_FALSE(object.appendObjectEnd(&other));
    EXPECT_TRUE(object.data().isEmpty());
    EXPECT_FALSE(object.isValid());
    ASSERT_TRUE(object.appendListEnd(&list));
    EXPECT_FALSE(object.appendListEnd(&list));
    EXPECT_TRUE(object.append("x", 1));
    EXPECT_TRUE(object.isValid());
    EXPECT_EQ(QBsonObject(object.data()).values(), (QVariantHash { { "l", QVariantList() }, { "x", 1 } }));
}
