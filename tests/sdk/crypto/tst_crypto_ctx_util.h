// Shared by the context and recovery tests: owners for the library's objects,
// devices of an account, and independent OpenSSL checks of the byte formats.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <string>

#include "crypto/zivra_ctx.h"
#include "crypto/zivra_ctx_gen.h"
#include "crypto/zivra_ec.h"
#include "crypto/zivra_identity.h"
#include "crypto/zivra_kdf.h"
#include "crypto/zivra_key_exchange.h"
#include "crypto/zivra_node.h"
#include "crypto/zivra_packet.h"
#include "crypto/zivra_payload.h"
#include "crypto/zivra_root_keys.h"

namespace ctxtest {

template<auto Destroy>
struct Destroyer
{
    template<class T>
    void operator()(T *p) const
    {
        Destroy(&p);
    }
};
template<class T, auto Destroy>
using Owned = std::unique_ptr<T, Destroyer<Destroy>>;

using Buf = Owned<zivra_buffer, zivra_buffer_destroy_zero>;
using Key = Owned<zivra_cipher_key, zivra_cipher_key_destroy>;
using Result = Owned<zivra_cipher_result, zivra_cipher_result_destroy>;
using Ctx = Owned<zivra_ctx, zivra_ctx_destroy>;
using CtxPacket = Owned<zivra_ctx_packet, zivra_ctx_packet_destroy>;
using GenResult = Owned<zivra_ctx_gen_result, zivra_ctx_gen_result_destroy>;
using DevInfo = Owned<zivra_dev_info, zivra_dev_info_destroy>;
using Chain = Owned<zivra_identity_chain, zivra_identity_chain_destroy>;
using Identity = Owned<zivra_identity, zivra_identity_destroy>;
using RootKeys = Owned<zivra_root_keys, zivra_root_keys_destroy>;
using StorageKeys = Owned<zivra_storage_keys, zivra_storage_keys_destroy>;
using Keypair = Owned<zivra_ephemeral_keypair, zivra_ephemeral_keypair_destroy>;
using Node = Owned<zivra_node, zivra_node_destroy>;
using Payload = Owned<zivra_payload, zivra_payload_destroy>;
using Encoded = Owned<zivra_encoder_result, zivra_encoder_result_destroy>;
using Decoded = Owned<zivra_decode_result, zivra_decode_result_destroy>;
using EcKeyPtr = Owned<zivra_ec_key, zivra_ec_key_destroy>;

inline zivra_crypto_engine engine()
{
    return zivra_crypto_engine_get_default();
}

inline Buf buf(const QByteArray &bytes)
{
    return Buf(bytes.isEmpty() ? nullptr
                               : zivra_buffer_create(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                     static_cast<uint64_t>(bytes.size())));
}

inline QByteArray bytes(const zivra_buffer *b)
{
    return b ? QByteArray(reinterpret_cast<const char *>(b->bytes), static_cast<qsizetype>(b->length)) : QByteArray();
}

template<class T, auto D>
QByteArray bytes(const Owned<T, D> &b)
{
    return bytes(b.get());
}

inline QByteArray keyBytes(const zivra_cipher_key *key)
{
    return key ? bytes(key->key_data) : QByteArray();
}

inline QByteArray serializedCtx(const zivra_ctx *ctx)
{
    return bytes(Buf(zivra_ctx_serialize(ctx)));
}

// Raw OpenSSL, independent of the library.
inline QByteArray sha256(const QByteArray &data)
{
    unsigned char out[32];
    unsigned int length = 0;
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
}

// AES-256-GCM open of the cipher-result layout: id byte 0, 12-byte iv, 16-byte tag, cipher text.
inline QByteArray gcmOpen(const QByteArray &key, const QByteArray &serialized)
{
    if (key.size() != 32 || serialized.size() <= 29 || serialized.at(0) != 0)
        return {};
    const QByteArray iv = serialized.mid(1, 12);
    QByteArray tag = serialized.mid(13, 16);
    const QByteArray text = serialized.mid(29);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(text.size() + 16, '\0');
    int len = 0, fin = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, k, v) != 1
        || EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                             reinterpret_cast<const unsigned char *>(text.constData()), static_cast<int>(text.size()))
            != 1
        || EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1
        || EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &fin) != 1)
        return {};
    out.truncate(len + fin);
    return out;
}

// Opens a password blob (id 1: scrypt N = 2^17, r = 8, p = 1, 16-byte salt) with raw OpenSSL.
inline QByteArray passwordBlobOpen(const QByteArray &blob, const QByteArray &passphrase)
{
    if (blob.size() < 18 || blob.at(0) != 1)
        return {};
    const QByteArray salt = blob.mid(1, 16);
    unsigned char key[32];
    if (EVP_PBE_scrypt(passphrase.constData(), static_cast<size_t>(passphrase.size()),
                       reinterpret_cast<const unsigned char *>(salt.constData()), 16, 1u << 17, 8, 1,
                       256ull * 1024 * 1024, key, sizeof key)
        != 1)
        return {};
    return gcmOpen(QByteArray(reinterpret_cast<const char *>(key), 32), blob.mid(17));
}

inline Payload makePayload(const QByteArray &body, const QByteArray &tag = QByteArrayLiteral("conversation-1"))
{
    zivra_buffer *t = buf(tag).release();
    zivra_buffer *b = buf(body).release();
    return Payload(zivra_payload_create(zivra_packet_meta_create(86400, 30, t, 7), b));
}

// A device of an account, as context generation makes it, with one published key pair.
struct Device
{
    GenResult gen;
    Keypair keypair; // private, kept by the device
    Node node; // what senders hold: public chain and public key pair

    zivra_ctx *ctx() const { return gen->ctx; }
};

inline DevInfo newDevInfo(const char *systemId)
{
    zivra_crypto_engine e = engine();
    return DevInfo(zivra_dev_info_create_new(&e, buf(QByteArray(systemId)).get()));
}

// Publishes a key pair for `gen`'s context and the node others encrypt to.
inline Device publish(GenResult gen, uint64_t keyId)
{
    Device d;
    d.gen = std::move(gen);
    if (!d.gen)
        return d;
    zivra_crypto_engine e = engine();
    d.keypair.reset(zivra_ctx_ephemeral_keypair_gen(d.ctx(), keyId));
    Keypair pub(zivra_ephemeral_keypair_copy(d.keypair.get()));
    if (!pub || !zivra_ephemeral_keypair_make_public(pub.get()))
        return d;
    // Round-trip the chain through its public form, as a directory would hand it out.
    Buf chainBytes(zivra_identity_chain_serialize(d.ctx()->id_chain));
    zivra_identity_chain *chain = zivra_identity_chain_create_from_buffer(chainBytes.get(), &e);
    d.node.reset(zivra_node_create(zivra_buffer_copy(d.ctx()->dev_info->msg_proto_id), chain, pub.release()));
    return d;
}

inline Device newAccount(const char *systemId, const QByteArray &identifier, uint64_t keyId = 1)
{
    DevInfo info = newDevInfo(systemId);
    return publish(GenResult(zivra_ctx_gen_new(info.get(), buf(identifier).get(), engine())), keyId);
}

inline Chain publicChain(const zivra_ctx *ctx)
{
    zivra_crypto_engine e = engine();
    Buf chainBytes(zivra_identity_chain_serialize(ctx->id_chain));
    return Chain(zivra_identity_chain_create_from_buffer(chainBytes.get(), &e));
}

// Node arrays do not own their nodes.
struct NodeArray
{
    zivra_array *array = nullptr;
    explicit NodeArray(std::initializer_list<zivra_node *> nodes)
    {
        array = zivra_node_array_new(static_cast<uint32_t>(nodes.size()));
        uint32_t i = 0;
        for (zivra_node *n : nodes)
            zivra_node_array_set_item(array, i++, n);
    }
    ~NodeArray() { zivra_node_array_destroy(&array); }
    NodeArray(const NodeArray &) = delete;
    NodeArray &operator=(const NodeArray &) = delete;
};

inline Buf encode(const Device &sender, std::initializer_list<zivra_node *> recipients, const QByteArray &body)
{
    NodeArray nodes(recipients);
    Payload payload = makePayload(body);
    Encoded encoded(zivra_ctx_encode_packet(sender.ctx(), payload.get(), nodes.array));
    return Buf(encoded ? zivra_packet_serialize(encoded->packet) : nullptr);
}

// The body a device reads from a packet, or the decode error as text.
inline std::string readBody(const zivra_ctx *ctx, const zivra_ec_key *key, const zivra_buffer *packet,
                            const zivra_identity_chain *sender)
{
    CtxPacket parsed(zivra_ctx_parse_packet(ctx, packet, sender));
    if (!parsed)
        return "no packet";
    if (parsed->parse_result->err != E_SUCCESS)
        return "parse error " + std::to_string(parsed->parse_result->err);
    Decoded decoded(zivra_ctx_decode_packet(ctx, parsed.get(), key));
    if (!decoded)
        return "no decode result";
    if (decoded->err != E_SUCCESS)
        return "decode error " + std::to_string(decoded->err);
    return bytes(decoded->decrypted_payload->body).toStdString();
}

inline std::string readBody(const Device &receiver, const zivra_buffer *packet, const zivra_identity_chain *sender)
{
    return readBody(receiver.ctx(), receiver.keypair ? receiver.keypair->key : nullptr, packet, sender);
}

} // namespace ctxtest
