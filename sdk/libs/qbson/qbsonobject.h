#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantHash>

#include <bson/bson.h>

// One BSON document and the Qt values read from it. A parsed document's
// top-level elements land in values(): double as double, string as QString,
// embedded document as QVariantHash, array as QVariantList, binary as
// QByteArray, boolean as int 1 or 0, int32 as int, int64 as qlonglong; other
// element types are skipped. Building writes only the document, never the
// values. Not copyable: the object owns its document alone.
class QBsonObject
{
public:
    // Documents nested deeper than this below the root are refused whole.
    static constexpr int MaxNesting = 100;

    // With create true the object holds an empty document to build on.
    explicit QBsonObject(bool create);
    explicit QBsonObject(const QByteArray &bson);
    ~QBsonObject();

    QBsonObject(const QBsonObject &) = delete;
    QBsonObject &operator=(const QBsonObject &) = delete;

    // Replaces whatever the object held. Bytes that are not exactly one
    // well-formed document (length, element types, UTF-8 of strings and
    // names, nesting depth) leave the object without document and values.
    void bsonFromBytes(const QByteArray &bson);

    // False without a document; true when something was read; otherwise
    // whether the document passes libbson's structure and UTF-8 checks.
    bool isValid() const;

    QVariantHash values() const { return m_values; }
    // Inserts an invalid QVariant for an absent key. Changes the values only.
    QVariant &operator[](const QString &key);
    QVariant operator[](const QString &key) const;

    // Empty / null without a document, or while a list or sub-document is
    // open.
    QByteArray data() const;
    QString toJson() const;

    // Appends one element: int as int32, qlonglong as int64, QString as
    // string (cut at its first NUL), QByteArray as generic binary. The name
    // is the key's UTF-8 up to its first NUL. Any other value type, or a null
    // document, appends nothing and gives false.
    bool append(const QString &key, const QVariant &value);
    static bool set(bson_t *document, const QString &key, const QVariant &value);

    // One level of nesting under the object's own document; between begin
    // and end append only to child, whose storage the caller provides. A
    // second begin, an append to the object, or an end with another child
    // while one is open gives false (libbson would abort).
    bool appendListBegin(const QString &key, bson_t *child);
    // The element is named by index, whatever its position.
    static bool appendListElement(int index, bson_t *child, const QVariant &value);
    bool appendListEnd(bson_t *child);
    bool appendObjectBegin(const QString &key, bson_t *child);
    static bool appendObjectElement(bson_t *child, const QString &key, const QVariant &value);
    bool appendObjectEnd(bson_t *child);

private:
    void clear();

    bson_t *m_document = nullptr;
    QVariantHash m_values;
    // The child between a begin and its end, not owned.
    bson_t *m_openChild = nullptr;
};
