// libFuzzer target over the BSON object wrapper. The first byte selects:
//   even  the rest is a server's BSON reply: parsed into values, rendered as
//         JSON, and its writable values rebuilt into a new document
//   odd   the rest is JSON text for the JSON to BSON conversions
#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QVariant>
#include <QVariantHash>
#include <QVariantList>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "libs/qbson/qbson.h"
#include "libs/qbson/qbsonobject.h"

namespace {

// A broken invariant is a finding: stop here so libFuzzer keeps the input.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// Reads every value, as a request would, and checks the nesting stays within
// what the wrapper admits.
void touch(const QVariant &value, int depth)
{
    require(depth <= QBsonObject::MaxNesting + 1);
    switch (value.typeId()) {
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            touch(it.value(), depth + 1);
        break;
    }
    case QMetaType::QVariantList:
        for (const QVariant &element : value.toList())
            touch(element, depth + 1);
        break;
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        (void)value.toString();
        break;
    case QMetaType::QString:
        (void)value.toString().toUtf8();
        break;
    case QMetaType::QByteArray:
        (void)value.toByteArray().toHex();
        break;
    default:
        // Nothing else is ever read into the values.
        require(false);
    }
}

// Equality with NaN equal to itself: a double element may hold one.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return a.toDouble() == b.toDouble() || (std::isnan(a.toDouble()) && std::isnan(b.toDouble()));
    case QMetaType::QVariantHash: {
        const QVariantHash x = a.toHash(), y = b.toHash();
        if (x.size() != y.size())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!y.contains(it.key()) || !same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

// Writable top-level values rebuild into a document that reads back equal;
// a string is written up to its first NUL.
void rebuild(const QVariantHash &values)
{
    QBsonObject built(true);
    QVariantHash written;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int type = it.value().typeId();
        const bool writable = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::QByteArray
            || type == QMetaType::QString;
        require(built.append(it.key(), it.value()) == writable);
        if (!writable)
            continue;
        if (type == QMetaType::QString) {
            const QString text = it.value().toString();
            written.insert(it.key(), text.left(text.indexOf(QChar(0))));
        } else {
            written.insert(it.key(), it.value());
        }
    }
    require(built.isValid());
    const QBsonObject reread(built.data());
    require(reread.isValid());
    require(reread.values() == written);
}

void fuzzBson(const QByteArray &bytes)
{
    QBsonObject object(false);
    object.bsonFromBytes(bytes);
    const bool valid = object.isValid();
    const QString rendered = Qbson::bsonToJson(bytes);
    if (!valid) {
        // Refused whole: nothing left behind, and the JSON side agrees.
        require(object.values().isEmpty());
        require(object.data().isEmpty());
        require(object.toJson().isNull());
        require(rendered.isNull());
        return;
    }
    require(object.data() == bytes);
    const QString json = object.toJson();
    require(!json.isNull());
    require(json == rendered);
    (void)Qbson::bsonToJsonDoc(bytes);
    const QVariantHash values = object.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        require(same(std::as_const(object)[it.key()], it.value()));
        touch(it.value(), 1);
    }
    rebuild(values);
}

void fuzzJson(const QByteArray &text)
{
    const QByteArray bson = Qbson::jsonToBson(QString::fromUtf8(text));
    if (!bson.isEmpty()) {
        const QBsonObject object(bson);
        require(object.isValid() == !object.data().isEmpty());
        if (object.isValid())
            require(object.data() == bson);
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isNull())
        (void)Qbson::jsonDocToBson(document);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0)
        fuzzBson(rest);
    else
        fuzzJson(rest);
    return 0;
}
