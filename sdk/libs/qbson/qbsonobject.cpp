#include "libs/qbson/qbsonobject.h"

#include <QVariantList>

#include "libs/qbson/qbsonwellformed_p.h"

static_assert(QBsonObject::MaxNesting == QbsonPrivate::MaxNesting);

namespace {

QString keyOf(const char *key)
{
    return QString::fromUtf8(key);
}

// Each visitor returns false so that the walk goes on to the end.

// Document visitors: data is the QVariantHash being filled; a repeated name
// keeps its last value.
bool w_visit_double(const bson_iter_t *, const char *key, double value, void *data);
bool w_visit_utf8(const bson_iter_t *, const char *key, size_t length, const char *value, void *data);
bool w_visit_document(const bson_iter_t *, const char *key, const bson_t *value, void *data);
bool w_visit_array(const bson_iter_t *, const char *key, const bson_t *value, void *data);
bool w_visit_binary_data(const bson_iter_t *, const char *key, bson_subtype_t, size_t length, const uint8_t *value,
                         void *data);
bool w_visit_bool(const bson_iter_t *, const char *key, bool value, void *data);
bool w_visit_int32(const bson_iter_t *, const char *key, int32_t value, void *data);
bool w_visit_int64(const bson_iter_t *, const char *key, int64_t value, void *data);

// Array visitors: data is the QVariantList being filled, in stored order;
// the element names are dropped.
bool w_visit_double_a(const bson_iter_t *, const char *, double value, void *data);
bool w_visit_utf8_a(const bson_iter_t *, const char *, size_t length, const char *value, void *data);
bool w_visit_document_a(const bson_iter_t *, const char *, const bson_t *value, void *data);
bool w_visit_array_a(const bson_iter_t *, const char *, const bson_t *value, void *data);
bool w_visit_binary_data_a(const bson_iter_t *, const char *, bson_subtype_t, size_t length, const uint8_t *value,
                           void *data);
bool w_visit_bool_a(const bson_iter_t *, const char *, bool value, void *data);
bool w_visit_int32_a(const bson_iter_t *, const char *, int32_t value, void *data);
bool w_visit_int64_a(const bson_iter_t *, const char *, int64_t value, void *data);

bson_visitor_t makeDocumentVisitors()
{
    bson_visitor_t v = {};
    v.visit_double = w_visit_double;
    v.visit_utf8 = w_visit_utf8;
    v.visit_document = w_visit_document;
    v.visit_array = w_visit_array;
    v.visit_binary = w_visit_binary_data;
    v.visit_bool = w_visit_bool;
    v.visit_int32 = w_visit_int32;
    v.visit_int64 = w_visit_int64;
    return v;
}

bson_visitor_t makeArrayVisitors()
{
    bson_visitor_t v = {};
    v.visit_double = w_visit_double_a;
    v.visit_utf8 = w_visit_utf8_a;
    v.visit_document = w_visit_document_a;
    v.visit_array = w_visit_array_a;
    v.visit_binary = w_visit_binary_data_a;
    v.visit_bool = w_visit_bool_a;
    v.visit_int32 = w_visit_int32_a;
    v.visit_int64 = w_visit_int64_a;
    return v;
}

const bson_visitor_t documentVisitors = makeDocumentVisitors();
const bson_visitor_t arrayVisitors = makeArrayVisitors();

QVariantHash readDocument(const bson_t *document)
{
    QVariantHash hash;
    bson_iter_t iter;
    if (bson_iter_init(&iter, document))
        bson_iter_visit_all(&iter, &documentVisitors, &hash);
    return hash;
}

QVariantList readArray(const bson_t *array)
{
    QVariantList list;
    bson_iter_t iter;
    if (bson_iter_init(&iter, array))
        bson_iter_visit_all(&iter, &arrayVisitors, &list);
    return list;
}

// Decoded with the stored length: a string is not cut at a NUL.
QString stringOf(size_t length, const char *value)
{
    return QString::fromUtf8(value, qsizetype(length));
}

// A deep copy: a view into the document would dangle once the object is gone,
// and callers keep profile images longer than that.
QByteArray bytesOf(size_t length, const uint8_t *value)
{
    return QByteArray(reinterpret_cast<const char *>(value), qsizetype(length));
}

QVariantHash &hashOf(void *data)
{
    return *static_cast<QVariantHash *>(data);
}

QVariantList &listOf(void *data)
{
    return *static_cast<QVariantList *>(data);
}

bool w_visit_double(const bson_iter_t *, const char *key, double value, void *data)
{
    hashOf(data).insert(keyOf(key), value);
    return false;
}

bool w_visit_utf8(const bson_iter_t *, const char *key, size_t length, const char *value, void *data)
{
    hashOf(data).insert(keyOf(key), stringOf(length, value));
    return false;
}

bool w_visit_document(const bson_iter_t *, const char *key, const bson_t *value, void *data)
{
    hashOf(data).insert(keyOf(key), readDocument(value));
    return false;
}

bool w_visit_array(const bson_iter_t *, const char *key, const bson_t *value, void *data)
{
    hashOf(data).insert(keyOf(key), readArray(value));
    return false;
}

bool w_visit_binary_data(const bson_iter_t *, const char *key, bson_subtype_t, size_t length, const uint8_t *value,
                         void *data)
{
    hashOf(data).insert(keyOf(key), bytesOf(length, value));
    return false;
}

bool w_visit_bool(const bson_iter_t *, const char *key, bool value, void *data)
{
    // An integer, not a bool: readers take it through its decimal text.
    hashOf(data).insert(keyOf(key), int(value ? 1 : 0));
    return false;
}

bool w_visit_int32(const bson_iter_t *, const char *key, int32_t value, void *data)
{
    hashOf(data).insert(keyOf(key), int(value));
    return false;
}

bool w_visit_int64(const bson_iter_t *, const char *key, int64_t value, void *data)
{
    hashOf(data).insert(keyOf(key), qlonglong(value));
    return false;
}

bool w_visit_double_a(const bson_iter_t *, const char *, double value, void *data)
{
    listOf(data).append(value);
    return false;
}

bool w_visit_utf8_a(const bson_iter_t *, const char *, size_t length, const char *value, void *data)
{
    listOf(data).append(stringOf(length, value));
    return false;
}

bool w_visit_document_a(const bson_iter_t *, const char *, const bson_t *value, void *data)
{
    listOf(data).append(readDocument(value));
    return false;
}

bool w_visit_array_a(const bson_iter_t *, const char *, const bson_t *value, void *data)
{
    // Kept as one nested list element, so the inner array's bounds survive.
    listOf(data).append(QVariant(readArray(value)));
    return false;
}

bool w_visit_binary_data_a(const bson_iter_t *, const char *, bson_subtype_t, size_t length, const uint8_t *value,
                           void *data)
{
    listOf(data).append(bytesOf(length, value));
    return false;
}

bool w_visit_bool_a(const bson_iter_t *, const char *, bool value, void *data)
{
    listOf(data).append(int(value ? 1 : 0));
    return false;
}

bool w_visit_int32_a(const bson_iter_t *, const char *, int32_t value, void *data)
{
    listOf(data).append(int(value));
    return false;
}

bool w_visit_int64_a(const bson_iter_t *, const char *, int64_t value, void *data)
{
    listOf(data).append(qlonglong(value));
    return false;
}

} // namespace

QBsonObject::QBsonObject(bool create)
    : m_document(create ? bson_new() : nullptr)
{ }

QBsonObject::QBsonObject(const QByteArray &bson)
{
    bsonFromBytes(bson);
}

QBsonObject::~QBsonObject()
{
    clear();
}

void QBsonObject::clear()
{
    if (m_document) {
        bson_destroy(m_document);
        m_document = nullptr;
    }
    m_openChild = nullptr;
    m_values.clear();
}

void QBsonObject::bsonFromBytes(const QByteArray &bson)
{
    clear();
    if (bson.isEmpty())
        return;
    // libbson takes the bytes only as exactly one document: the length
    // header equal to the byte count and a closing zero byte.
    bson_t *document = bson_new_from_data(reinterpret_cast<const uint8_t *>(bson.constData()), size_t(bson.size()));
    if (!document)
        return;
    // A document is taken whole or not at all: a corrupt element, a bad
    // element type or a string or name that is not UTF-8 refuses it, rather
    // than leaving the values read up to that point.
    if (!QbsonPrivate::wellFormed(document)) {
        bson_destroy(document);
        return;
    }
    m_document = document;
    m_values = readDocument(m_document);
}

bool QBsonObject::isValid() const
{
    // An open list or sub-document leaves the document incomplete.
    if (!m_document || m_openChild)
        return false;
    if (!m_values.isEmpty())
        return true;
    size_t errorOffset = 0;
    // Parsed documents passed the depth check and built ones nest one level,
    // so this cannot recurse deep.
    return bson_validate(m_document, BSON_VALIDATE_UTF8, &errorOffset);
}

QVariant &QBsonObject::operator[](const QString &key)
{
    return m_values[key];
}

QVariant QBsonObject::operator[](const QString &key) const
{
    return m_values.value(key);
}

QByteArray QBsonObject::data() const
{
    if (!m_document || m_openChild)
        return {};
    return QByteArray(reinterpret_cast<const char *>(bson_get_data(m_document)), qsizetype(m_document->len));
}

QString QBsonObject::toJson() const
{
    if (!m_document || m_openChild)
        return {};
    char *json = bson_as_json(m_document, nullptr);
    if (!json)
        return {};
    const QString text = QString::fromUtf8(json);
    bson_free(json);
    return text;
}

bool QBsonObject::append(const QString &key, const QVariant &value)
{
    if (m_openChild)
        return false;
    return set(m_document, key, value);
}

bool QBsonObject::set(bson_t *document, const QString &key, const QVariant &value)
{
    if (!document)
        return false;
    // Length -1: libbson takes the name, and a string, up to the first NUL.
    const QByteArray name = key.toUtf8();
    switch (value.typeId()) {
    case QMetaType::Int:
        return bson_append_int32(document, name.constData(), -1, value.toInt());
    case QMetaType::LongLong:
        return bson_append_int64(document, name.constData(), -1, value.toLongLong());
    case QMetaType::QString: {
        const QByteArray text = value.toString().toUtf8();
        return bson_append_utf8(document, name.constData(), -1, text.constData(), -1);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return bson_append_binary(document, name.constData(), -1, BSON_SUBTYPE_BINARY,
                                  reinterpret_cast<const uint8_t *>(bytes.constData()), uint32_t(bytes.size()));
    }
    default:
        return false;
    }
}

bool QBsonObject::appendListBegin(const QString &key, bson_t *child)
{
    if (!m_document || !child || m_openChild)
        return false;
    if (!bson_append_array_begin(m_document, key.toUtf8().constData(), -1, child))
        return false;
    m_openChild = child;
    return true;
}

bool QBsonObject::appendListElement(int index, bson_t *child, const QVariant &value)
{
    return set(child, QString::number(index), value);
}

bool QBsonObject::appendListEnd(bson_t *child)
{
    if (!m_document || !child || child != m_openChild)
        return false;
    m_openChild = nullptr;
    return bson_append_array_end(m_document, child);
}

bool QBsonObject::appendObjectBegin(const QString &key, bson_t *child)
{
    if (!m_document || !child || m_openChild)
        return false;
    if (!bson_append_document_begin(m_document, key.toUtf8().constData(), -1, child))
        return false;
    m_openChild = child;
    return true;
}

bool QBsonObject::appendObjectElement(bson_t *child, const QString &key, const QVariant &value)
{
    return set(child, key, value);
}

bool QBsonObject::appendObjectEnd(bson_t *child)
{
    if (!m_document || !child || child != m_openChild)
        return false;
    m_openChild = nullptr;
    return bson_append_document_end(m_document, child);
}
