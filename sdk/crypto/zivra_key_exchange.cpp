#include "zivra_key_exchange.h"

#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "proto/zivra.pb-c.h"
#include "zivra_ec.h"
#include "zivra_kdf.h"
#include "zivra_node.h"
#include "zivra_openssl_p.h"
#include "zivra_schema_p.h"

namespace {

using zivra_internal::Owned;

using Buffer = Owned<zivra_buffer, zivra_buffer_destroy>;
using SecretBuffer = Owned<zivra_buffer, zivra_buffer_destroy_zero>;
using KdfMeta = Owned<zivra_kdf_meta, zivra_kdf_meta_destroy>;
using EcdhCtx = Owned<zivra_ecdh_cipher_ctx, zivra_ecdh_cipher_ctx_destroy>;
using EcKey = Owned<zivra_ec_key, zivra_ec_key_destroy>;
using ExchangeArray = Owned<zivra_array, zivra_exchange_array_destroy>;
struct SetMessageDeleter
{
    void operator()(Zivra__Proto__KeyExchangeSet *m) const
    {
        zivra__proto__key_exchange_set__free_unpacked(m, nullptr);
    }
};
using SetMessage = std::unique_ptr<Zivra__Proto__KeyExchangeSet, SetMessageDeleter>;

void *copyExchangeItem(const void *item)
{
    return zivra_key_exchange_copy(static_cast<const zivra_key_exchange *>(item));
}

void destroyExchangeItem(void **item)
{
    if (!item)
        return;
    auto *exchange = static_cast<zivra_key_exchange *>(*item);
    zivra_key_exchange_destroy(&exchange);
    *item = nullptr;
}

bool isExchangeArray(const zivra_array *array)
{
    return array && array->item_type == ZIVRA_ARRAY_ITEM_KEY_EXCHANGE;
}

const zivra_buffer *rootPublicKey(const zivra_identity_chain *chain)
{
    if (!chain || !chain->root || !chain->root->signing_key)
        return nullptr;
    return chain->root->signing_key->public_data;
}

// The HKDF of one exchange, the same in both directions: version 2 binds the
// recipient device only, versions 3 and 4 also both users' root keys.
zivra_kdf_meta *exchangeKdfMeta(const zivra_identity_chain *senderChain, const zivra_node *recipient,
                                const zivra_buffer *salt, uint32_t packetVersion)
{
    if (!senderChain || !recipient || !recipient->device_id)
        return nullptr;
    const zivra_kdf_algo *algo = nullptr;
    switch (packetVersion) {
    case 2:
    case 3:
        algo = &KDF_HKDF_SHA256;
        break;
    case 4:
        algo = &KDF_HKDF_SHA512;
        break;
    default:
        return nullptr;
    }
    zivra_buffer *info = nullptr;
    if (packetVersion == 2) {
        info = zivra_buffer_copy(recipient->device_id);
    } else {
        const zivra_buffer *senderRoot = rootPublicKey(senderChain);
        const zivra_buffer *recipientRoot = rootPublicKey(recipient->id_chain);
        if (!senderRoot || !recipientRoot)
            return nullptr;
        const zivra_buffer *parts[3] = { senderRoot, recipientRoot, recipient->device_id };
        info = zivra_buffer_concat_multi(parts, 3);
    }
    if (!info)
        return nullptr;
    zivra_buffer *saltCopy = nullptr;
    if (salt) {
        saltCopy = zivra_buffer_copy(salt);
        if (!saltCopy) {
            zivra_buffer_destroy(&info);
            return nullptr;
        }
    }
    return zivra_kdf_meta_create(*algo, saltCopy, info);
}

bool engineCanExchange(const zivra_crypto_engine *engine)
{
    return engine && engine->gen_shared_secret && engine->perform_kdf_meta && engine->cipher && engine->decipher;
}

zivra_key_exchange_set *setFromMessage(const zivra_crypto_engine *engine, const Zivra__Proto__KeyExchangeSet *message)
{
    if (message->n_exchanges == 0 || message->n_exchanges > static_cast<size_t>(std::numeric_limits<int32_t>::max())
        || !message->exchanges || message->sender_pub.len == 0)
        return nullptr;
    ExchangeArray exchanges(zivra_exchange_array_new(static_cast<uint32_t>(message->n_exchanges)));
    if (!exchanges)
        return nullptr;
    for (size_t i = 0; i < message->n_exchanges; ++i) {
        const Zivra__Proto__KeyExchangeSet__Exchange *item = message->exchanges[i];
        if (!item || item->identifier.len == 0 || item->exchange_data.len == 0)
            return nullptr;
        zivra_buffer *identifier = zivra_buffer_from_protobytes(&item->identifier);
        zivra_cipher_result *wrapped = zivra_cipher_result_from_protobytes(&item->exchange_data);
        zivra_key_exchange *exchange = zivra_key_exchange_create(identifier, item->key_id, wrapped);
        if (!exchange)
            return nullptr;
        if (!zivra_exchange_array_set_item(exchanges.get(), static_cast<uint32_t>(i), exchange)) {
            zivra_key_exchange_destroy(&exchange);
            return nullptr;
        }
    }
    zivra_ec_key *senderPub = zivra_ec_key_from_protobytes(&message->sender_pub, engine, false);
    return zivra_key_exchange_set_create(senderPub, exchanges.release());
}

} // namespace

extern "C" {

zivra_key_exchange *zivra_key_exchange_create(zivra_buffer *node_identifier, uint64_t key_id,
                                              zivra_cipher_result *wrapped_key)
{
    auto *exchange = node_identifier && wrapped_key
        ? static_cast<zivra_key_exchange *>(zivra_alloc(sizeof(zivra_key_exchange)))
        : nullptr;
    if (!exchange) {
        zivra_buffer_destroy(&node_identifier);
        zivra_cipher_result_destroy(&wrapped_key);
        return nullptr;
    }
    exchange->node_identifier = node_identifier;
    exchange->key_id = key_id;
    exchange->wrapped_key = wrapped_key;
    return exchange;
}

zivra_key_exchange *zivra_key_exchange_copy(const zivra_key_exchange *exchange)
{
    if (!exchange || !exchange->node_identifier || !exchange->wrapped_key)
        return nullptr;
    zivra_buffer *identifier = zivra_buffer_copy(exchange->node_identifier);
    if (!identifier)
        return nullptr;
    zivra_cipher_result *wrapped = zivra_cipher_result_copy(exchange->wrapped_key);
    return zivra_key_exchange_create(identifier, exchange->key_id, wrapped);
}

void zivra_key_exchange_destroy(zivra_key_exchange **exchange)
{
    if (!exchange || !*exchange)
        return;
    zivra_buffer_destroy(&(*exchange)->node_identifier);
    zivra_cipher_result_destroy(&(*exchange)->wrapped_key);
    zivra_free(*exchange);
    *exchange = nullptr;
}

zivra_array *zivra_exchange_array_new(uint32_t item_count)
{
    return zivra_array_new(item_count, ZIVRA_ARRAY_ITEM_KEY_EXCHANGE, copyExchangeItem, destroyExchangeItem);
}

bool zivra_exchange_array_set_item(zivra_array *array, uint32_t index, zivra_key_exchange *exchange)
{
    if (!isExchangeArray(array) || !exchange || index >= zivra_array_get_item_count(array))
        return false;
    auto *previous = static_cast<zivra_key_exchange *>(zivra_array_fetch_item(array, index, false));
    if (previous == exchange)
        return true;
    if (!zivra_array_set_item(array, index, exchange, false))
        return false;
    // The array owns its exchanges, so the one it replaces would otherwise leak.
    zivra_key_exchange_destroy(&previous);
    return true;
}

zivra_key_exchange *zivra_exchange_array_fetch_item(const zivra_array *array, uint32_t index)
{
    if (!isExchangeArray(array))
        return nullptr;
    return static_cast<zivra_key_exchange *>(zivra_array_fetch_item(array, index, false));
}

zivra_array *zivra_exchange_array_copy(const zivra_array *array)
{
    if (!isExchangeArray(array))
        return nullptr;
    return zivra_array_copy(array, true);
}

void zivra_exchange_array_destroy(zivra_array **array)
{
    // Only exchange arrays own their items.
    zivra_array_destroy(array, array && isExchangeArray(*array));
}

zivra_key_exchange *zivra_key_exchange_create_with_data(const zivra_crypto_engine *engine,
                                                        const zivra_identity_chain *sender_chain,
                                                        const zivra_node *recipient, const zivra_ec_key *exchange_key,
                                                        const zivra_buffer *data, zivra_cipher exchange_cipher,
                                                        const zivra_buffer *salt, uint32_t packet_version)
{
    if (!engineCanExchange(engine) || !recipient || !exchange_key || !exchange_key->private_data || !data)
        return nullptr;
    const zivra_ephemeral_keypair *keypair = recipient->ephemeral_keypair;
    if (!keypair || !keypair->key || !recipient->id_chain || !recipient->id_chain->node
        || !recipient->id_chain->node->identifier)
        return nullptr;
    KdfMeta meta(exchangeKdfMeta(sender_chain, recipient, salt, packet_version));
    if (!meta)
        return nullptr;
    zivra_ec_key *localKey = zivra_ec_key_copy(exchange_key);
    if (!localKey)
        return nullptr;
    EcdhCtx ctx(zivra_ecdh_cipher_ctx_create_key(localKey, exchange_cipher, *engine));
    if (!ctx)
        return nullptr;
    zivra_cipher_result *wrapped = zivra_ecdh_cipher_ctx_cipher(ctx.get(), data, keypair->key, meta.get());
    if (!wrapped)
        return nullptr;
    zivra_buffer *identifier = zivra_buffer_copy(recipient->id_chain->node->identifier);
    return zivra_key_exchange_create(identifier, keypair->identifier, wrapped);
}

zivra_key_exchange *zivra_key_exchange_create_with_packet_key(const zivra_crypto_engine *engine,
                                                              const zivra_identity_chain *sender_chain,
                                                              const zivra_node *recipient,
                                                              const zivra_ec_key *exchange_key,
                                                              const zivra_cipher_key *payload_key,
                                                              const zivra_buffer *salt, uint32_t packet_version)
{
    if (!payload_key)
        return nullptr;
    SecretBuffer serialized(zivra_cipher_key_serialize(payload_key));
    if (!serialized)
        return nullptr;
    return zivra_key_exchange_create_with_data(engine, sender_chain, recipient, exchange_key, serialized.get(),
                                               zivra_exchange_cipher_matching_cipher(payload_key->cipher), salt,
                                               packet_version);
}

zivra_buffer *zivra_key_exchange_derive_data(const zivra_crypto_engine *engine,
                                             const zivra_identity_chain *sender_chain, const zivra_node *receiver,
                                             const zivra_ec_key *sender_pub, const zivra_key_exchange *exchange,
                                             const zivra_buffer *salt, uint32_t packet_version)
{
    if (!engineCanExchange(engine) || !receiver || !sender_pub || !exchange || !exchange->wrapped_key)
        return nullptr;
    const zivra_ephemeral_keypair *keypair = receiver->ephemeral_keypair;
    if (!keypair || !keypair->key || !keypair->key->private_data)
        return nullptr;
    KdfMeta meta(exchangeKdfMeta(sender_chain, receiver, salt, packet_version));
    if (!meta)
        return nullptr;
    zivra_ec_key *localKey = zivra_ec_key_copy(keypair->key);
    if (!localKey)
        return nullptr;
    EcdhCtx ctx(zivra_ecdh_cipher_ctx_create_key(localKey, exchange->wrapped_key->cipher, *engine));
    if (!ctx)
        return nullptr;
    return zivra_ecdh_cipher_ctx_decipher(ctx.get(), exchange->wrapped_key, sender_pub, meta.get());
}

zivra_cipher_key *zivra_key_exchange_derive_packet_key(const zivra_crypto_engine *engine,
                                                       const zivra_identity_chain *sender_chain,
                                                       const zivra_node *receiver, const zivra_ec_key *sender_pub,
                                                       const zivra_key_exchange *exchange, const zivra_buffer *salt,
                                                       uint32_t packet_version)
{
    // Payload keys are only ever wrapped with the exchange cipher.
    if (!exchange || !exchange->wrapped_key
        || exchange->wrapped_key->cipher.cipher_id
            != zivra_exchange_cipher_matching_cipher(CIPHER_AES256_GCM).cipher_id)
        return nullptr;
    SecretBuffer data(
        zivra_key_exchange_derive_data(engine, sender_chain, receiver, sender_pub, exchange, salt, packet_version));
    if (!data)
        return nullptr;
    return zivra_cipher_key_from_buffer(data.get());
}

zivra_key_exchange_set *zivra_key_exchange_set_create(zivra_ec_key *sender_pub, zivra_array *exchanges)
{
    auto *set = sender_pub && isExchangeArray(exchanges)
        ? static_cast<zivra_key_exchange_set *>(zivra_alloc(sizeof(zivra_key_exchange_set)))
        : nullptr;
    if (!set) {
        zivra_ec_key_destroy(&sender_pub);
        zivra_exchange_array_destroy(&exchanges);
        return nullptr;
    }
    set->sender_pub = sender_pub;
    set->exchanges = exchanges;
    return set;
}

zivra_key_exchange *zivra_key_exchange_set_find(const zivra_key_exchange_set *set, const zivra_buffer *node_identifier)
{
    if (!set || !node_identifier)
        return nullptr;
    const uint32_t count = zivra_array_get_item_count(set->exchanges);
    for (uint32_t i = 0; i < count; ++i) {
        const zivra_key_exchange *exchange = zivra_exchange_array_fetch_item(set->exchanges, i);
        if (exchange && zivra_buffer_is_equal(exchange->node_identifier, node_identifier, nullptr))
            return zivra_key_exchange_copy(exchange);
    }
    return nullptr;
}

zivra_key_exchange_set *zivra_key_exchange_set_copy(const zivra_key_exchange_set *set)
{
    if (!set || !set->sender_pub || !set->exchanges)
        return nullptr;
    EcKey senderPub(zivra_ec_key_copy(set->sender_pub));
    if (!senderPub)
        return nullptr;
    zivra_array *exchanges = zivra_exchange_array_copy(set->exchanges);
    if (!exchanges)
        return nullptr;
    return zivra_key_exchange_set_create(senderPub.release(), exchanges);
}

void zivra_key_exchange_set_destroy(zivra_key_exchange_set **set)
{
    if (!set || !*set)
        return;
    zivra_ec_key_destroy(&(*set)->sender_pub);
    zivra_exchange_array_destroy(&(*set)->exchanges);
    zivra_free(*set);
    *set = nullptr;
}

zivra_buffer *zivra_key_exchange_set_serialize(const zivra_key_exchange_set *set)
{
    if (!set || !set->sender_pub || !set->sender_pub->public_data || !isExchangeArray(set->exchanges))
        return nullptr;
    const uint32_t count = zivra_array_get_item_count(set->exchanges);
    if (count == 0)
        return nullptr;
    try {
        std::vector<Buffer> wrapped(count);
        std::vector<Zivra__Proto__KeyExchangeSet__Exchange> items(count);
        std::vector<Zivra__Proto__KeyExchangeSet__Exchange *> pointers(count);
        for (uint32_t i = 0; i < count; ++i) {
            const zivra_key_exchange *exchange = zivra_exchange_array_fetch_item(set->exchanges, i);
            if (!exchange || !exchange->node_identifier)
                return nullptr;
            wrapped[i].reset(zivra_cipher_result_serialize(exchange->wrapped_key));
            if (!wrapped[i])
                return nullptr;
            zivra__proto__key_exchange_set__exchange__init(&items[i]);
            zivra_schema_reference(&items[i].identifier, nullptr, exchange->node_identifier);
            items[i].key_id = exchange->key_id;
            zivra_schema_reference(&items[i].exchange_data, nullptr, wrapped[i].get());
            pointers[i] = &items[i];
        }
        Zivra__Proto__KeyExchangeSet message;
        zivra__proto__key_exchange_set__init(&message);
        zivra_schema_reference(&message.sender_pub, nullptr, set->sender_pub->public_data);
        message.n_exchanges = count;
        message.exchanges = pointers.data();
        return zivra_schema_pack(&message.base);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

zivra_key_exchange_set *zivra_key_exchange_set_create_from_buffer(const zivra_crypto_engine *engine,
                                                                  const zivra_buffer *bytes)
{
    if (!engine || !engine->ec_key_import || !zivra_schema_can_unpack(bytes))
        return nullptr;
    SetMessage message(
        zivra__proto__key_exchange_set__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes));
    return message ? setFromMessage(engine, message.get()) : nullptr;
}

zivra_cipher_result *zivra_key_exchange_set_encrypt(const zivra_key_exchange_set *set,
                                                    const zivra_crypto_engine *engine,
                                                    const zivra_cipher_key *header_key)
{
    if (!set || !engine || !engine->cipher || !header_key)
        return nullptr;
    SecretBuffer serialized(zivra_key_exchange_set_serialize(set));
    if (!serialized)
        return nullptr;
    return engine->cipher(serialized.get(), nullptr, header_key, nullptr);
}

zivra_key_exchange_set *zivra_key_exchange_set_create_from_cipher(const zivra_crypto_engine *engine,
                                                                  const zivra_cipher_result *result,
                                                                  const zivra_cipher_key *header_key)
{
    if (!engine || !engine->decipher || !result || !header_key || !result->cipher.is_authenticated)
        return nullptr;
    SecretBuffer plain(engine->decipher(result, nullptr, header_key, true));
    if (!plain)
        return nullptr;
    return zivra_key_exchange_set_create_from_buffer(engine, plain.get());
}

} // extern "C"
