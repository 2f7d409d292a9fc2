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

// EC keys, signatures and ECDH contexts.
#include "crypto/zivra_ec.h"

struct EcKeyDeleter
{
    void operator()(zivra_ec_key *k) const { zivra_ec_key_destroy(&k); }
};
using EcKey = std::unique_ptr<zivra_ec_key, EcKeyDeleter>;

struct EcdsaResultDeleter
{
    void operator()(zivra_ecdsa_result *s) const { zivra_ecdsa_result_destroy(&s); }
};
using EcdsaResult = std::unique_ptr<zivra_ecdsa_result, EcdsaResultDeleter>;

struct EcdhCipherCtxDeleter
{
    void operator()(zivra_ecdh_cipher_ctx *c) const { zivra_ecdh_cipher_ctx_destroy(&c); }
};
using EcdhCipherCtx = std::unique_ptr<zivra_ecdh_cipher_ctx, EcdhCipherCtxDeleter>;

// Packets and their encoder, parse and decode results.
#include "crypto/zivra_packet.h"

struct PacketDeleter
{
    void operator()(zivra_packet *p) const { zivra_packet_destroy(&p); }
};
using Packet = std::unique_ptr<zivra_packet, PacketDeleter>;

struct EncoderResultDeleter
{
    void operator()(zivra_encoder_result *r) const { zivra_encoder_result_destroy(&r); }
};
using EncoderResult = std::unique_ptr<zivra_encoder_result, EncoderResultDeleter>;

struct ParseResultDeleter
{
    void operator()(zivra_parse_result *r) const { zivra_parse_result_destroy(&r); }
};
using ParseResult = std::unique_ptr<zivra_parse_result, ParseResultDeleter>;

struct DecodeResultDeleter
{
    void operator()(zivra_decode_result *r) const { zivra_decode_result_destroy(&r); }
};
using DecodeResult = std::unique_ptr<zivra_decode_result, DecodeResultDeleter>;

// An engine whose signature checks are counted, so that an answer from a
// cache can be told from a real check.
struct VerifyCounter
{
    static inline int calls = 0;
    static inline bool (*real)(const zivra_ecdsa_result *, const zivra_ec_key *, const zivra_buffer *) = nullptr;

    static bool verify(const zivra_ecdsa_result *signature, const zivra_ec_key *key, const zivra_buffer *data)
    {
        ++calls;
        return real(signature, key, data);
    }
    static zivra_crypto_engine engine(const zivra_crypto_engine &base)
    {
        zivra_crypto_engine counting = base;
        real = base.ec_verify;
        calls = 0;
        counting.ec_verify = verify;
        return counting;
    }
};
