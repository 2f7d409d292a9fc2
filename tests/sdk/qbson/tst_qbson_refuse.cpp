// Malformed replies: truncated, oversized, type-confused or too deeply nested
// documents are refused whole, leaving no document and no values.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "libs/qbson/qbson.h"
#include "libs/qbson/qbsonobject.h"
#include "qbson_test_util.h"
#include "support/logcapture.h"

using namespace QbsonTest;

namespace {

// The refusal as callers see it.
void expectRefused(const QByteArray &bytes)
{
    QBsonObject object(false);
    object.bsonFromBytes(bytes);
    EXPECT_FALSE(object.isValid());
    EXPECT_TRUE(object.values().isEmpty());
    EXPECT_TRUE(object.data().isEmpty());
    EXPECT_TRUE(object.toJson().isNull());
}

// A reply with a little of everything, so that a damaged byte can land in
// a length, a type, a name or a payload.
QByteArray sampleReply()
{
    BsonPtr doc = newDocument();
    BSON_APPEND_UTF8(doc.get(), "name", "Acme");
    BSON_APPEND_INT32(doc.get(), "network_version", 3);
    BSON_APPEND_INT64(doc.get(), "modified", 1765900000);
    BSON_APPEND_BOOL(doc.get(), "is_bot", false);
    BSON_APPEND_DOUBLE(doc.get(), "score", 1.5);
    const uint8_t jpeg[] = { 0xff, 0xd8, 0xff, 0xd9 };
    BSON_APPEND_BINARY(doc.get(), "profile_image", BSON_SUBTYPE_BINARY, jpeg, sizeof jpeg);
    bson_t list, entry;
    BSON_APPEND_ARRAY_BEGIN(doc.get(), "admins", &list);
    BSON_APPEND_UTF8(&list, "0", "alice");
    BSON_APPEND_DOCUMENT_BEGIN(&list, "1", &entry);
    BSON_APPEND_UTF8(&entry, "name", "bob");
    bson_append_document_end(&list, &entry);
    bson_append_array_end(doc.get(), &list);
    return bytesOf(doc.get());
}

// libbson's own verdict, which is laxer than the wrapper's: whatever the
// wrapper takes, libbson takes too.
bool libbsonAccepts(const QByteArray &bytes)
{
    bson_t *doc = bson_new_from_data(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    if (!doc)
        return false;
    size_t offset = 0;
    const bool ok =
        bson_validate(doc, bson_validate_flags_t(BSON_VALIDATE_UTF8 | BSON_VALIDATE_UTF8_ALLOW_NULL), &offset);
    bson_destroy(doc);
    return ok;
}

// Either taken whole, with everything that holds for a good document, or
// refused without a trace. Returns whether it was taken.
bool expectConsistent(const QByteArray &bytes)
{
    QBsonObject object(bytes);
    if (object.isValid()) {
        EXPECT_TRUE(libbsonAccepts(bytes));
        EXPECT_EQ(object.data(), bytes);
        // libbson renders it: no corrupt element and no bad UTF-8 inside.
        EXPECT_FALSE(object.toJson().isNull());
        return true;
    }
    EXPECT_TRUE(object.values().isEmpty());
    EXPECT_TRUE(object.data().isEmpty());
    return false;
}

} // namespace

TEST(QbsonRefuse, MalformedDocuments)
{
    const QByteArray good = sampleReply();
    ASSERT_TRUE(QBsonObject(good).isValid());

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    QByteArray longer = good + QByteArray("\x10", 1);
    QByteArray lengthTooSmall = good;
    putLength(lengthTooSmall, 0, quint32(good.size() - 1));
    QByteArray lengthHuge = good;
    putLength(lengthHuge, 0, 0x7fffffffu);
    QByteArray lengthNegative = good;
    putLength(lengthNegative, 0, 0xffffffffu);
    QByteArray noTerminator = good;
    noTerminator[noTerminator.size() - 1] = '\x01';
    QByteArray badType = good;
    badType[4] = '\x20'; // the first element's type code
    QByteArray endTypeEarly = good;
    endTypeEarly[4] = '\0'; // ends the document where elements follow

    // A string whose stored length runs past the document.
    QByteArray stringOverrun = le32(17) + QByteArray("\x02s\0", 3) + le32(100) + QByteArray("abc\0\0", 5);
    QByteArray stringZeroLength = le32(12) + QByteArray("\x02s\0", 3) + le32(0) + QByteArray(1, '\0');
    QByteArray stringNoNul = le32(15) + QByteArray("\x02s\0", 3) + le32(3) + QByteArray("abc\0", 4);
    // A double needs 8 bytes; this one has 4.
    QByteArray shortDouble = le32(12)
        + QByteArray("\x01"
                     "d\0",
                     3)
        + le32(1) + QByteArray(1, '\0');
    // A boolean other than 0 or 1.
    QByteArray boolTwo = le32(9)
        + QByteArray("\x08"
                     "b\0\x02\0",
                     5);
    // Binary whose payload length runs past the document.
    QByteArray binaryOverrun = le32(16)
        + QByteArray("\x05"
                     "b\0",
                     3)
        + le32(50) + QByteArray("\x00xy\0", 5);

    BsonPtr badUtf8 = newDocument();
    BSON_APPEND_INT32(badUtf8.get(), "fine", 1);
    bson_append_utf8(badUtf8.get(), "name", -1,
                     "\xff\xfe"
                     "abc",
                     5);
    BsonPtr badUtf8Nested = newDocument();
    bson_t sub;
    BSON_APPEND_DOCUMENT_BEGIN(badUtf8Nested.get(), "sub", &sub);
    bson_append_utf8(&sub, "bad", -1, "ok\xc3", 3); // cut inside a sequence
    bson_append_document_end(badUtf8Nested.get(), &sub);
    BsonPtr badKey = newDocument();
    BSON_APPEND_INT32(badKey.get(), "ok", 1);
    BSON_APPEND_INT32(badKey.get(), "\xc0\xaf", 2);

    // An embedded document claiming more than its parent holds.
    QByteArray nestedTooLong = wrap(emptyDocument(), 0x03);
    putLength(nestedTooLong, 7, 40);
    QByteArray nestedNoTerminator = wrap(emptyDocument(), 0x03);
    nestedNoTerminator[11] = '\x01';

    const Case cases[] = {
        { "empty", QByteArray() },
        { "shorter than a header", QByteArray("\x05\x00\x00", 3) },
        { "header alone", le32(4) },
        { "trailing byte after the document", longer },
        { "length header one short", lengthTooSmall },
        { "length header huge", lengthHuge },
        { "length header negative", lengthNegative },
        { "no closing zero", noTerminator },
        { "unknown element type", badType },
        { "terminator before the elements end", endTypeEarly },
        { "string longer than the document", stringOverrun },
        { "string of length zero", stringZeroLength },
        { "string without its NUL", stringNoNul },
        { "truncated double", shortDouble },
        { "boolean 2", boolTwo },
        { "binary longer than the document", binaryOverrun },
        { "string not UTF-8", bytesOf(badUtf8.get()) },
        { "nested string not UTF-8", bytesOf(badUtf8Nested.get()) },
        { "name not UTF-8", bytesOf(badKey.get()) },
        { "embedded document too long", nestedTooLong },
        { "embedded document without its closing zero", nestedNoTerminator },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.bytes);
    }
}

TEST(QbsonRefuse, CorruptElementRefusesTheWholeDocument)
{
    // Good elements first, a non-UTF-8 string last: nothing is read, rather
    // than the part before the damage.
    BsonPtr doc = newDocument();
    BSON_APPEND_UTF8(doc.get(), "name", "Acme");
    BSON_APPEND_INT32(doc.get(), "network_version", 3);
    bson_append_utf8(doc.get(), "tail", -1, "\x80", 1);
    expectRefused(bytesOf(doc.get()));
}

TEST(QbsonRefuse, DepthBombs)
{
    // At the limit a document is read; one level more and it is refused.
    for (char type : { char(0x03), char(0x04) }) {
        SCOPED_TRACE(int(type));
        QBsonObject atLimit(nested(QBsonObject::MaxNesting, type));
        EXPECT_TRUE(atLimit.isValid());
        EXPECT_EQ(atLimit.values().size(), 1);
        expectRefused(nested(QBsonObject::MaxNesting + 1, type));
        expectRefused(deeplyNested(200000, type));
    }
    // Alternating documents and arrays.
    QByteArray mixed = emptyDocument();
    for (int i = 0; i < 5000; ++i)
        mixed = wrap(mixed, i % 2 ? 0x03 : 0x04, i % 2 ? "a" : "0");
    expectRefused(mixed);

    // Code-with-scope scopes nest too.
    QByteArray scoped = emptyDocument();
    for (int i = 0; i < 3000; ++i) {
        const QByteArray code = le32(2) + QByteArray("f\0", 2);
        const QByteArray value = le32(quint32(4 + code.size() + scoped.size())) + code + scoped;
        QByteArray body = QByteArray("\x0f"
                                     "c\0",
                                     3)
            + value + QByteArray(1, '\0');
        scoped = le32(quint32(4 + body.size())) + body;
    }
    expectRefused(scoped);
}

TEST(QbsonRefuse, EveryTruncationOfAReply)
{
    const QByteArray good = sampleReply();
    for (qsizetype length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        expectRefused(good.left(length));
        // The header fixed up to the cut: the elements themselves are cut.
        if (length >= 5) {
            QByteArray cut = good.left(length);
            putLength(cut, 0, quint32(length));
            cut[length - 1] = '\0';
            expectConsistent(cut);
        }
    }
}

TEST(QbsonRefuse, TypeConfusionAndByteDamage)
{
    const QByteArray good = sampleReply();
    // Every type code at the position of every element type.
    QList<qsizetype> typeOffsets;
    bson_t view;
    ASSERT_TRUE(bson_init_static(&view, reinterpret_cast<const uint8_t *>(good.constData()), size_t(good.size())));
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init(&it, &view));
    while (bson_iter_next(&it))
        typeOffsets.append(qsizetype(bson_iter_offset(&it)));
    ASSERT_EQ(typeOffsets.size(), 7);
    EXPECT_EQ(good[typeOffsets[0]], '\x02'); // "name", a string
    EXPECT_EQ(good[typeOffsets[6]], '\x04'); // "admins", an array
    int taken = 0, refused = 0;
    for (qsizetype at : typeOffsets) {
        for (int type = 0; type < 256; ++type) {
            QByteArray confused = good;
            confused[at] = char(type);
            SCOPED_TRACE(testing::Message() << "offset " << at << " type " << type);
            (expectConsistent(confused) ? taken : refused)++;
        }
    }
    // The original types are taken; most others are not.
    EXPECT_GE(taken, 7);
    EXPECT_GT(refused, 7 * 200);

    // Random damage, seeded so that a failure repeats.
    QRandomGenerator random(20261217);
    taken = refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = good;
        const int hits = 1 + int(random.bounded(3));
        for (int i = 0; i < hits; ++i)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        SCOPED_TRACE(damaged.toHex().constData());
        (expectConsistent(damaged) ? taken : refused)++;
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

TEST(QbsonRefuse, JsonRenderingOfRefusedBytes)
{
    ZivraTest::LogCapture log;
    EXPECT_TRUE(Qbson::bsonToJson(sampleReply().left(20)).isNull());
    EXPECT_TRUE(Qbson::bsonToJsonDoc(QByteArray()).isNull());
    BsonPtr badUtf8 = newDocument();
    bson_append_utf8(badUtf8.get(), "s", -1, "\xff", 1);
    EXPECT_TRUE(Qbson::bsonToJson(bytesOf(badUtf8.get())).isNull());
    // libbson would render these as broken JSON or cut short.
    EXPECT_TRUE(Qbson::bsonToJson(deeplyNested(200000, 0x03)).isNull());
    QByteArray nestedNoTerminator = wrap(emptyDocument(), 0x03);
    nestedNoTerminator[11] = '\x01';
    EXPECT_TRUE(Qbson::bsonToJson(nestedNoTerminator).isNull());
    EXPECT_EQ(log.matching("bson to json error").size(), 5);
}
