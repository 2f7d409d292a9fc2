#include "zivra_ctx.h"

#include "zivra_ec.h"
#include "zivra_identity.h"
#include "zivra_kdf.h"
#include "zivra_node.h"
#include "zivra_packet.h"
#include "zivra_payload.h"
#include "zivra_root_keys.h"
#include "zivra_schema_p.h"

#include "proto/zivra.pb-c.h"

#include <initializer_list>

namespace {

bool present(const zivra_buffer *b)
{
    return b && b->bytes && b->length > 0;
}

bool hasIdentifiers(const zivra_identity_chain *chain)
{
    return chain && chain->root && chain->node && present(chain->root->identifier) && present(chain->node->identifier);
}

zivra_cipher_key *headerKeyFor(zivra_cipher cipher, const zivra_identity_chain *chain,
                               const zivra_crypto_engine *engine)
{
    if (!engine || !engine->digest || !hasIdentifiers(chain) || cipher.key_length != DIGEST_SHA_256.size)
        return nullptr;
    zivra_buffer *bytes = engine->digest(chain->root->identifier, chain->node->identifier, DIGEST_SHA_256);
    if (!bytes)
        return nullptr;
    if (bytes->length != cipher.key_length) {
        zivra_buffer_destroy_zero(&bytes);
        return nullptr;
    }
    return zivra_cipher_key_create(cipher, bytes);
}

zivra_cipher_result *cipherWith(const zivra_ctx *ctx, const zivra_cipher_key *key, const zivra_buffer *plaintext)
{
    if (!ctx || !ctx->engine.cipher || !key || !present(plaintext))
        return nullptr;
    return ctx->engine.cipher(plaintext, nullptr, key, nullptr);
}

zivra_buffer *decipherWith(const zivra_ctx *ctx, const zivra_cipher_key *key, const zivra_cipher_result *result)
{
    if (!ctx || !ctx->engine.decipher || !key || !result)
        return nullptr;
    return ctx->engine.decipher(result, nullptr, key, true);
}

zivra_buffer *exportUnder(const zivra_crypto_engine &engine, zivra_buffer *plain, const zivra_buffer *passphrase)
{
    zivra_buffer *blob = plain && present(passphrase)
        ? zivra_crypto_engine_kdf_cipher(&engine, &KDF_SCRYPT_2_17, engine.default_cipher, plain, passphrase)
        : nullptr;
    zivra_buffer_destroy_zero(&plain);
    return blob;
}

} // namespace

extern "C" {

zivra_cipher_key *__zivra_ctx_gen_header_key(zivra_cipher cipher, const zivra_identity_chain *sender,
                                             const zivra_crypto_engine *engine)
{
    return headerKeyFor(cipher, sender, engine);
}

zivra_ctx *zivra_ctx_create(zivra_dev_info *dev_info, zivra_identity_chain *id_chain, zivra_storage_keys *storage_keys,
                            zivra_crypto_engine engine)
{
    zivra_cipher_key *header =
        dev_info && storage_keys ? headerKeyFor(engine.default_cipher, id_chain, &engine) : nullptr;
    auto *ctx = header ? static_cast<zivra_ctx *>(zivra_alloc_zero(sizeof(zivra_ctx))) : nullptr;
    if (!ctx) {
        zivra_cipher_key_destroy(&header);
        zivra_dev_info_destroy(&dev_info);
        zivra_identity_chain_destroy(&id_chain);
        zivra_storage_keys_destroy(&storage_keys);
        return nullptr;
    }
    ctx->engine = engine;
    ctx->dev_info = dev_info;
    ctx->id_chain = id_chain;
    ctx->storage_keys = storage_keys;
    ctx->header_key = header;
    ctx->packet_version = ZIVRA_CTX_PACKET_VERSION;
    return ctx;
}

zivra_ctx *zivra_ctx_copy(const zivra_ctx *ctx)
{
    if (!ctx)
        return nullptr;
    zivra_ctx *copy = zivra_ctx_create(zivra_dev_info_copy(ctx->dev_info), zivra_identity_chain_copy(ctx->id_chain),
                                       zivra_storage_keys_copy(ctx->storage_keys), ctx->engine);
    if (copy)
        copy->packet_version = ctx->packet_version;
    return copy;
}

void zivra_ctx_destroy(zivra_ctx **ctx)
{
    if (!ctx || !*ctx)
        return;
    zivra_ctx *c = *ctx;
    zivra_dev_info_destroy(&c->dev_info);
    zivra_identity_chain_destroy(&c->id_chain);
    zivra_storage_keys_destroy(&c->storage_keys);
    zivra_cipher_key_destroy(&c->header_key);
    zivra_zero(c, sizeof(zivra_ctx));
    zivra_free(c);
    *ctx = nullptr;
}

zivra_buffer *zivra_ctx_serialize(const zivra_ctx *ctx)
{
    if (!ctx || !ctx->id_chain || !ctx->storage_keys)
        return nullptr;
    Zivra__Proto__IdentityChain *chain = zivra_identity_chain_to_private_proto(ctx->id_chain);
    Zivra__Proto__StorageKeys *storage = zivra_storage_keys_to_proto(ctx->storage_keys);
    zivra_buffer *out = nullptr;
    if (chain && storage) {
        Zivra__Proto__Ctx message;
        zivra__proto__ctx__init(&message);
        message.id_chain = chain;
        message.storage = storage;
        out = zivra_schema_pack(&message.base);
    }
    zivra_identity_chain_proto_free(chain);
    zivra_storage_keys_proto_free(storage);
    return out;
}

zivra_ctx *zivra_ctx_create_from_buffer(zivra_dev_info *dev_info, const zivra_buffer *buffer,
                                        zivra_crypto_engine engine)
{
    Zivra__Proto__Ctx *message = dev_info && zivra_schema_can_unpack(buffer)
        ? zivra__proto__ctx__unpack(nullptr, static_cast<size_t>(buffer->length), buffer->bytes)
        : nullptr;
    zivra_identity_chain *chain = nullptr;
    zivra_storage_keys *storage = nullptr;
    if (message && message->id_chain && message->storage) {
        chain = zivra_identity_chain_create_from_proto(message->id_chain, &engine);
        storage = zivra_storage_keys_create_from_proto(message->storage);
    }
    if (message) {
        // The message holds private keys.
        if (message->id_chain) {
            for (Zivra__Proto__Identity *identity : { message->id_chain->root, message->id_chain->node })
                if (identity && identity->has_sig_key)
                    zivra_schema_wipe(&identity->sig_key);
        }
        if (message->storage) {
            zivra_schema_wipe(&message->storage->local_storage);
            zivra_schema_wipe(&message->storage->remote_storage);
        }
        zivra__proto__ctx__free_unpacked(message, nullptr);
    }
    // Needs both parts: create refuses a missing one and frees the rest.
    return zivra_ctx_create(dev_info, chain, storage, engine);
}

zivra_buffer *zivra_ctx_export(const zivra_ctx *ctx, const zivra_buffer *passphrase)
{
    if (!ctx)
        return nullptr;
    return exportUnder(ctx->engine, zivra_ctx_serialize(ctx), passphrase);
}

zivra_ctx *zivra_ctx_import(zivra_dev_info *dev_info, const zivra_buffer *blob, const zivra_buffer *passphrase,
                            zivra_crypto_engine engine)
{
    zivra_buffer *plain = dev_info ? zivra_crypto_engine_kdf_decipher(&engine, blob, passphrase) : nullptr;
    if (!plain) {
        zivra_dev_info_destroy(&dev_info);
        return nullptr;
    }
    zivra_ctx *ctx = zivra_ctx_create_from_buffer(dev_info, plain, engine);
    zivra_buffer_destroy_zero(&plain);
    return ctx;
}

zivra_buffer *zivra_ctx_export_storage_keys(const zivra_ctx *ctx, const zivra_buffer *passphrase)
{
    if (!ctx)
        return nullptr;
    return exportUnder(ctx->engine, zivra_storage_keys_serialize(ctx->storage_keys), passphrase);
}

zivra_storage_keys *zivra_ctx_import_storage_keys(const zivra_buffer *blob, const zivra_buffer *passphrase,
                                                  zivra_crypto_engine engine)
{
    zivra_buffer *plain = zivra_crypto_engine_kdf_decipher(&engine, blob, passphrase);
    zivra_storage_keys *keys = plain ? zivra_storage_keys_create_from_buffer(plain) : nullptr;
    zivra_buffer_destroy_zero(&plain);
    return keys;
}

zivra_cipher_result *zivra_ctx_cipher_local(const zivra_ctx *ctx, const zivra_buffer *plaintext)
{
    return cipherWith(ctx, ctx && ctx->storage_keys ? ctx->storage_keys->local : nullptr, plaintext);
}

zivra_buffer *zivra_ctx_decipher_local(const zivra_ctx *ctx, const zivra_cipher_result *result)
{
    return decipherWith(ctx, ctx && ctx->storage_keys ? ctx->storage_keys->local : nullptr, result);
}

zivra_cipher_result *zivra_ctx_cipher_remote(const zivra_ctx *ctx, const zivra_buffer *plaintext)
{
    return cipherWith(ctx, ctx && ctx->storage_keys ? ctx->storage_keys->remote : nullptr, plaintext);
}

zivra_buffer *zivra_ctx_decipher_remote(const zivra_ctx *ctx, const zivra_cipher_result *result)
{
    return decipherWith(ctx, ctx && ctx->storage_keys ? ctx->storage_keys->remote : nullptr, result);
}

zivra_ephemeral_keypair *zivra_ctx_ephemeral_keypair_gen(const zivra_ctx *ctx, uint64_t key_id)
{
    if (!ctx || !ctx->id_chain || !ctx->id_chain->node)
        return nullptr;
    return zivra_ephemeral_keypair_generate_identity(&ctx->engine, key_id, ctx->id_chain->node);
}

zivra_encoder_result *zivra_ctx_encode_packet(const zivra_ctx *ctx, const zivra_payload *payload, zivra_array *nodes)
{
    if (!ctx || !payload || !nodes || !ctx->engine.cipher_key_random || !ctx->engine.ec_rand_key)
        return nullptr;
    zivra_cipher_key *payloadKey = ctx->engine.cipher_key_random(ctx->engine.default_cipher);
    if (!payloadKey)
        return nullptr;
    // Used for this packet only; its private part is never kept.
    zivra_ec_key *exchangeKey = ctx->engine.ec_rand_key(&ctx->engine.default_curve);
    zivra_packet *packet = exchangeKey
        ? zivra_packet_create_from_components(&ctx->engine, ctx->header_key, payloadKey, exchangeKey, payload, nodes,
                                              ctx->id_chain, ctx->packet_version)
        : nullptr;
    zivra_ec_key_destroy(&exchangeKey);
    if (!packet) {
        zivra_cipher_key_destroy(&payloadKey);
        return nullptr;
    }
    return zivra_encoder_result_create(payloadKey, packet);
}

} // extern "C"

namespace {

zivra_ctx_packet *readPacket(const zivra_crypto_engine *engine, const zivra_buffer *bytes,
                             const zivra_buffer *receiverNodeId, const zivra_identity_chain *sender)
{
    if (!engine || !present(bytes))
        return nullptr;
    zivra_packet *packet = zivra_packet_create_from_buffer(bytes);
    if (!packet)
        return nullptr;
    zivra_identity_chain *senderCopy = zivra_identity_chain_copy(sender);
    if (!senderCopy) {
        zivra_packet_destroy(&packet);
        return nullptr;
    }
    // The signature only binds the packet to the chain's node key; the node key
    // speaks for the account only when the account's root key signed it.
    zivra_parse_result *result = zivra_identity_chain_validate(senderCopy, engine)
        ? zivra_parse_result_from_packet(engine, packet, receiverNodeId, __zivra_ctx_gen_header_key, senderCopy)
        : zivra_parse_result_create_failure(PACKET_SIGNATURE_INVALID, ERROR_INVALID_INPUT);
    return zivra_ctx_packet_create(packet, senderCopy, result);
}

} // namespace

extern "C" {

zivra_ctx_packet *zivra_ctx_parse_packet(const zivra_ctx *ctx, const zivra_buffer *packet_bytes,
                                         const zivra_identity_chain *sender)
{
    if (!ctx || !ctx->id_chain || !ctx->id_chain->node)
        return nullptr;
    return readPacket(&ctx->engine, packet_bytes, ctx->id_chain->node->identifier, sender);
}

zivra_ctx_packet *zivra_ctx_parse_packet_no_decode(const zivra_ctx *ctx, const zivra_buffer *packet_bytes,
                                                   const zivra_identity_chain *sender)
{
    if (!ctx)
        return nullptr;
    return readPacket(&ctx->engine, packet_bytes, nullptr, sender);
}

zivra_ctx_packet *zivra_ctx_stateless_parse_packet(zivra_crypto_engine engine,
                                                   const zivra_buffer *receiver_node_identifier,
                                                   const zivra_buffer *packet_bytes, const zivra_identity_chain *sender)
{
    return readPacket(&engine, packet_bytes, receiver_node_identifier, sender);
}

zivra_decode_result *zivra_ctx_decode_packet(const zivra_ctx *ctx, const zivra_ctx_packet *packet,
                                             const zivra_ec_key *receiver_key)
{
    if (!ctx || !ctx->dev_info || !packet || !packet->parse_result)
        return nullptr;
    return zivra_decode_result_from_parse_result(packet->packet, &ctx->engine, packet->parse_result,
                                                 ctx->dev_info->msg_proto_id, receiver_key, ctx->id_chain,
                                                 packet->sender);
}

zivra_ctx_packet *zivra_ctx_packet_create(zivra_packet *packet, zivra_identity_chain *sender,
                                          zivra_parse_result *parse_result)
{
    auto *out = packet && sender && parse_result
        ? static_cast<zivra_ctx_packet *>(zivra_alloc_zero(sizeof(zivra_ctx_packet)))
        : nullptr;
    if (!out) {
        zivra_packet_destroy(&packet);
        zivra_identity_chain_destroy(&sender);
        zivra_parse_result_destroy(&parse_result);
        return nullptr;
    }
    out->packet = packet;
    out->sender = sender;
    out->parse_result = parse_result;
    return out;
}

void zivra_ctx_packet_destroy(zivra_ctx_packet **packet)
{
    if (!packet || !*packet)
        return;
    zivra_packet_destroy(&(*packet)->packet);
    zivra_identity_chain_destroy(&(*packet)->sender);
    zivra_parse_result_destroy(&(*packet)->parse_result);
    zivra_free(*packet);
    *packet = nullptr;
}

} // extern "C"
