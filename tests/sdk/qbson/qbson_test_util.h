#pragma once

#include <QByteArray>
#include <QtEndian>

#include <bson/bson.h>

#include <utility>

namespace QbsonTest {

// An owned libbson document (bson_t's alignment attribute does not sit well
// in template arguments, hence no unique_ptr).
class BsonPtr
{
public:
    BsonPtr()
        : m_document(bson_new())
    { }
    ~BsonPtr() { bson_destroy(m_document); }
    BsonPtr(BsonPtr &&other) noexcept
        : m_document(std::exchange(other.m_document, nullptr))
    { }
    BsonPtr(const BsonPtr &) = delete;
    BsonPtr &operator=(const BsonPtr &) = delete;
    BsonPtr &operator=(BsonPtr &&) = delete;

    bson_t *get() const { return m_document; }

private:
    bson_t *m_document;
};

inline BsonPtr newDocument()
{
    return BsonPtr();
}

inline QByteArray bytesOf(const bson_t *document)
{
    return QByteArray(reinterpret_cast<const char *>(bson_get_data(document)), qsizetype(document->len));
}

inline void putLength(QByteArray &bytes, qsizetype at, quint32 length)
{
    qToLittleEndian<quint32>(length, bytes.data() + at);
}

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    putLength(bytes, 0, value);
    return bytes;
}

// A document of one element `name` wrapping `inner` (a document or array),
// assembled by hand so that any nesting depth costs linear time.
inline QByteArray wrap(const QByteArray &inner, char type, const QByteArray &name = "a")
{
    QByteArray body;
    body.append(type);
    body.append(name);
    body.append('\0');
    body.append(inner);
    body.append('\0');
    return le32(quint32(4 + body.size())) + body;
}

inline QByteArray emptyDocument()
{
    return le32(5) + QByteArray(1, '\0');
}

// `levels` documents (type 0x03) or arrays (0x04) inside each other around an
// empty one; an array's only element is named "0".
inline QByteArray nested(int levels, char type)
{
    QByteArray bytes = emptyDocument();
    for (int i = 0; i < levels; ++i)
        bytes = wrap(bytes, type, type == 0x04 ? "0" : "a");
    return bytes;
}

// Same shape as nested(), built in one pass: for depth bombs of 100,000s.
inline QByteArray deeplyNested(int levels, char type)
{
    const char name = type == 0x04 ? '0' : 'a';
    const qsizetype total = 5 + qsizetype(levels) * 8;
    QByteArray bytes;
    bytes.reserve(total);
    for (int i = 0; i < levels; ++i) {
        bytes.append(le32(quint32(total - qsizetype(i) * 8)));
        bytes.append(type);
        bytes.append(name);
        bytes.append('\0');
    }
    bytes.append(emptyDocument());
    bytes.append(QByteArray(levels, '\0'));
    return bytes;
}

} // namespace QbsonTest
