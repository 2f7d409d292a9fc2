// Helpers shared by the crypto library tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <memory>

#include "crypto/zivra_crypto_engine.h"
#include "crypto/zivra_kdf.h"

struct BufferDeleter
{
    void operator()(zivra_buffer *b) const { zivra_buffer_destroy(&b); }
};
using Buffer = std::unique_ptr<zivra_buffer, BufferDeleter>;

struct CipherResultDeleter
{
    void operator()(zivra_cipher_result *r) const { zivra_cipher_result_destroy(&r); }
};
using CipherResult = std::unique_ptr<zivra_cipher_result, CipherResultDeleter>;

struct CipherKeyDeleter
{
    void operator()(zivra_cipher_key *k) const { zivra_cipher_key_destroy(&k); }
};
using CipherKey = std::unique_ptr<zivra_cipher_key, CipherKeyDeleter>;

struct KdfResultDeleter
{
    void operator()(zivra_kdf_result *r) const { zivra_kdf_result_destroy(&r); }
};
using KdfResult = std::unique_ptr<zivra_kdf_result, KdfResultDeleter>;

// Empty byte arrays map to "absent", as the library has no empty buffers.
inline zivra_buffer *rawBuffer(const QByteArray &bytes)
{
    return bytes.isEmpty() ? nullptr
                           : zivra_buffer_create(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
}

inline Buffer toBuffer(const QByteArray &bytes)
{
    return Buffer(rawBuffer(bytes));
}

inline QByteArray toBytes(const zivra_buffer *b)
{
    return b ? QByteArray(reinterpret_cast<const char *>(b->bytes), static_cast<qsizetype>(b->length)) : QByteArray();
}

inline QByteArray hex(const QJsonValue &v)
{
    return QByteArray::fromHex(v.toString().toLatin1());
}

// Reads a vector file; a missing or broken file is reported as an empty object.
inline QJsonObject loadVectors(const QString &relative)
{
    QFile file(QStringLiteral(ZIVRA_VECTORS_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
