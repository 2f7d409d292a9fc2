// libFuzzer target over a message row's stored body as the message search
// reads it (once for a row that names a file and once for one that does
// not), and as the attachment clean-up and the file-name export read its
// file: every input is a row's bodyData. The seeds are real bodies
// (fuzz_db_search_body_seeds): text with mentions, files and voice memos.
#include "db/zivradbadapter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

void check(const QJsonObject &object, bool hasFileName)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("mentions")) {
            require(it.value().isArray());
            for (const QJsonValue &entry : it.value().toArray()) {
                const QJsonObject mention = entry.toObject();
                require(mention.value(QLatin1String("start")).isDouble()
                        && mention.value(QLatin1String("end")).isDouble());
                require(mention.value(QLatin1String("start")).toInteger(-1) >= 0);
            }
        } else {
            // Only a row that names a file gets the file keys.
            require(hasFileName);
            require(key == QLatin1String("fileType") || key == QLatin1String("fileName")
                    || key == QLatin1String("fileUUID"));
            require(it.value().isString());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(installed)
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (bool hasFileName : { true, false }) {
        QJsonObject object;
        ZivraDBAdapter::addSearchBodyFields(object, body, hasFileName);
        check(object, hasFileName);
    }
    bool guidParsed = false;
    const QString guid = ZivraDBAdapter::storedFileGuid(body, &guidParsed);
    require(guidParsed || guid.isEmpty());
    bool nameParsed = false;
    const std::optional<QString> name = ZivraDBAdapter::storedFileName(body, &nameParsed);
    require(nameParsed == guidParsed);
    require(nameParsed || !name);
    // The export never writes a right-to-left override back.
    require(!name || !name->contains(QChar(0x202E)));
    return 0;
}
