#include "zivra_packet.h"

#include <memory>

#include "proto/zivra.pb-c.h"
#include "zivra_ec.h"
#include "zivra_identity.h"
#include "zivra_key_exchange.h"
#include "zivra_node.h"
#include "zivra_openssl_p.h"
#include "zivra_payload.h"

namespace {

using zivra_internal::Owned;

using Buffer = Owned<zivra_buffer, zivra_buffer_destroy>;
using SecretBuffer = Owned<zivra_buffer, zivra_buffer_destroy_zero>;
using CipherKey = Owned<zivra_cipher_key, zivra_cipher_key_destroy>;
using CipherResult = Owned<zivra_cipher_result, zivra_cipher_result_destroy>;
using EcKey = Owned<zivra_ec_key, zivra_ec_key_destroy>;
using Signature = Owned<zivra_ecdsa_result, zivra_ecdsa_result_destroy>;
using Exchange = Owned<zivra_key_exchange, zivra_key_exchange_destroy>;
using ExchangeArray = Owned<zivra_array, zivra_exchange_array_destroy>;
using ExchangeSet = Owned<zivra_key_exchange_set, zivra_key_exchange_set_destroy>;
using Payload = Owned<zivra_payload, zivra_payload_destroy>;
using Node = Owned<zivra_node, zivra_node_destroy>;
using Keypair = Owned<zivra_ephemeral_keypair, zivra_ephemeral_keypair_destroy>;

struct PacketMessageDeleter
{
    void operator()(Zivra__Proto__Packet *m) const { zivra__proto__packet__free_unpacked(m, nullptr); }
};
using PacketMessage = std::unique_ptr<Zivra__Proto__Packet, PacketMessageDeleter>;

constexpr uint64_t kHeaderSize = 2;

bool isReadableVersion(uint8_t version)
{
    return version >= ZIVRA_PACKET_VERSION_2 && version <= ZIVRA_PACKET_VERSION_4;
}

ProtobufCBinaryData viewOf(const zivra_buffer *buffer)
{
    return ProtobufCBinaryData { static_cast<size_t>(buffer->length), buffer->bytes };
}

zivra_buffer *packContent(const zivra_buffer *header, const zivra_buffer *payload)
{
    Zivra__Proto__Packet message;
    zivra__proto__packet__init(&message);
    message.enc_header = viewOf(header);
    message.enc_payload = viewOf(payload);
    const size_t size = zivra__proto__packet__get_packed_size(&message);
    Buffer out(zivra_buffer_create_empty(size));
    if (!out || zivra__proto__packet__pack(&message, out->bytes) != size)
        return nullptr;
    return out.release();
}

zivra_parse_result *failure(zivra_signature_status status, zivra_decode_error err)
{
    return zivra_parse_result_create_failure(status, err);
}

// The receiver as the key derivation sees it: its device id, its chain and a
// key pair around the private key of the exchange.
zivra_node *receiverNode(const zivra_buffer *device_id, const zivra_identity_chain *chain,
                         const zivra_ec_key *ephemeral_key)
{
    if (!device_id || !chain || !ephemeral_key)
        return nullptr;
    Keypair keypair(zivra_ephemeral_keypair_create(0, zivra_ec_key_copy(ephemeral_key), nullptr));
    if (!keypair)
        return nullptr;
    return zivra_node_create(zivra_buffer_copy(device_id), zivra_identity_chain_copy(chain), keypair.release());
}

zivra_decode_result *unwrapAndDecrypt(const zivra_packet *packet, const zivra_crypto_engine *engine,
                                      const zivra_parse_result *parsed, const zivra_node *receiver,
                                      const zivra_identity_chain *sender)
{
    if (!packet || !engine || !sender || !receiver || !parsed->key_exchange || !parsed->key_exchange_set
        || !parsed->enc_payload)
        return nullptr;
    SecretBuffer keyBytes(zivra_key_exchange_derive_data(engine, sender, receiver, parsed->key_exchange_set->sender_pub,
                                                         parsed->key_exchange, nullptr, packet->version));
    if (!keyBytes)
        return nullptr;
    CipherKey key(zivra_cipher_key_from_buffer(keyBytes.get()));
    keyBytes.reset();
    if (!key)
        return nullptr;
    Payload payload(zivra_payload_create_from_cipher(engine, parsed->enc_payload, key.get()));
    if (!payload)
        return nullptr;
    return zivra_decode_result_create_success(payload.release(), key.release());
}

} // namespace

extern "C" {

zivra_packet *zivra_packet_create(uint8_t version, zivra_buffer *content, zivra_ecdsa_result *signature)
{
    auto *packet = content && signature ? static_cast<zivra_packet *>(zivra_alloc(sizeof(zivra_packet))) : nullptr;
    if (!packet) {
        zivra_buffer_destroy(&content);
        zivra_ecdsa_result_destroy(&signature);
        return nullptr;
    }
    packet->version = version;
    packet->content = content;
    packet->signature = signature;
    return packet;
}

zivra_packet *zivra_packet_create_with_components(const zivra_crypto_engine *engine,
                                                  const zivra_cipher_result *enc_header,
                                                  const zivra_cipher_result *enc_payload,
                                                  const zivra_ec_key *signing_key, uint8_t version)
{
    if (!engine || !engine->ec_sign || !enc_header || !enc_payload || !signing_key)
        return nullptr;
    Buffer header(zivra_cipher_result_serialize(enc_header));
    Buffer payload(zivra_cipher_result_serialize(enc_payload));
    if (!header || !payload)
        return nullptr;
    Buffer content(packContent(header.get(), payload.get()));
    if (!content)
        return nullptr;
    Signature signature(engine->ec_sign(signing_key, content.get(), zivra_digest_matching_curve(&signing_key->curve)));
    if (!signature)
        return nullptr;
    return zivra_packet_create(version, content.release(), signature.release());
}

zivra_packet *zivra_packet_create_from_buffer(const zivra_buffer *bytes)
{
    if (!bytes || !bytes->bytes || bytes->length < kHeaderSize + 1)
        return nullptr;
    const uint8_t version = bytes->bytes[0];
    if (!isReadableVersion(version))
        return nullptr;
    // Version 2 kept other flags in the high bits of the curve byte.
    const uint8_t curveId = version == ZIVRA_PACKET_VERSION_2 ? bytes->bytes[1] & 0x0f : bytes->bytes[1];
    const zivra_ec_curve *curve = zivra_ec_curve_find(curveId);
    if (!curve)
        return nullptr;
    const uint64_t signatureSize = curve->signature_size;
    if (bytes->length <= kHeaderSize + signatureSize)
        return nullptr;
    const uint64_t contentSize = bytes->length - kHeaderSize - signatureSize;

    Buffer signatureBytes(zivra_buffer_copy_section(bytes, kHeaderSize + contentSize, signatureSize));
    Signature signature(zivra_ecdsa_result_create_from_buffer(signatureBytes.get()));
    if (!signature || signature->curve.curve_id != curve->curve_id
        || signature->digest.digest_id != DIGEST_SHA_512.digest_id)
        return nullptr;
    Buffer content(zivra_buffer_copy_section(bytes, kHeaderSize, contentSize));
    if (!content)
        return nullptr;
    return zivra_packet_create(version, content.release(), signature.release());
}

zivra_buffer *zivra_packet_serialize(const zivra_packet *packet)
{
    if (!packet || !packet->content || !packet->signature)
        return nullptr;
    const zivra_ec_curve &curve = packet->signature->curve;
    if (curve.curve_id > 0xff)
        return nullptr;
    Buffer signature(zivra_ecdsa_result_serialize(packet->signature));
    if (!signature || signature->length != curve.signature_size)
        return nullptr;
    const uint8_t leading[kHeaderSize] = { packet->version, static_cast<uint8_t>(curve.curve_id) };
    Buffer header(zivra_buffer_create(leading, kHeaderSize));
    if (!header)
        return nullptr;
    const zivra_buffer *parts[] = { header.get(), packet->content, signature.get() };
    return zivra_buffer_concat_multi(parts, 3);
}

zivra_packet *zivra_packet_copy(const zivra_packet *packet)
{
    if (!packet)
        return nullptr;
    return zivra_packet_create(packet->version, zivra_buffer_copy(packet->content),
                               zivra_ecdsa_result_copy(packet->signature));
}

void zivra_packet_destroy(zivra_packet **packet)
{
    if (!packet || !*packet)
        return;
    zivra_buffer_destroy(&(*packet)->content);
    zivra_ecdsa_result_destroy(&(*packet)->signature);
    zivra_free(*packet);
    *packet = nullptr;
}

zivra_packet *zivra_packet_create_from_components(const zivra_crypto_engine *engine, const zivra_cipher_key *header_key,
                                                  const zivra_cipher_key *payload_key, const zivra_ec_key *exchange_key,
                                                  const zivra_payload *payload, zivra_array *nodes,
                                                  const zivra_identity_chain *sender, uint8_t version)
{
    if (!engine || !header_key || !payload_key || !exchange_key || !exchange_key->public_data || !payload || !nodes
        || !sender || !sender->node || !sender->node->signing_key)
        return nullptr;
    const uint32_t count = zivra_array_get_item_count(nodes);
    if (count == 0 || nodes->item_type != ZIVRA_NODE_ARRAY_ITEM_TYPE)
        return nullptr;

    // Every recipient is checked before anything is wrapped for any of them.
    for (uint32_t i = 0; i < count; ++i) {
        zivra_node *node = zivra_node_array_fetch_item(nodes, i);
        if (!node || !zivra_node_verify_signature_chain(node, engine))
            return nullptr;
    }

    ExchangeArray exchanges(zivra_exchange_array_new(count));
    if (!exchanges)
        return nullptr;
    const zivra_cipher exchangeCipher = zivra_exchange_cipher_matching_cipher(payload_key->cipher);
    for (uint32_t i = 0; i < count; ++i) {
        SecretBuffer keyBytes(zivra_cipher_key_serialize(payload_key));
        if (!keyBytes)
            return nullptr;
        Exchange exchange(zivra_key_exchange_create_with_data(engine, sender, zivra_node_array_fetch_item(nodes, i),
                                                              exchange_key, keyBytes.get(), exchangeCipher, nullptr,
                                                              version));
        if (!exchange || !zivra_exchange_array_set_item(exchanges.get(), i, exchange.get()))
            return nullptr;
        exchange.release();
    }

    EcKey senderPub(zivra_ec_key_create(exchange_key->curve, zivra_buffer_copy(exchange_key->public_data), nullptr));
    if (!senderPub)
        return nullptr;
    ExchangeSet set(zivra_key_exchange_set_create(senderPub.release(), exchanges.release()));
    if (!set)
        return nullptr;
    CipherResult encHeader(zivra_key_exchange_set_encrypt(set.get(), engine, header_key));
    if (!encHeader)
        return nullptr;
    CipherResult encPayload(zivra_payload_encrypt(payload, engine, payload_key));
    if (!encPayload)
        return nullptr;
    return zivra_packet_create_with_components(engine, encHeader.get(), encPayload.get(), sender->node->signing_key,
                                               version);
}

zivra_encoder_result *zivra_encoder_result_create(zivra_cipher_key *packet_key, zivra_packet *packet)
{
    auto *result =
        packet_key && packet ? static_cast<zivra_encoder_result *>(zivra_alloc(sizeof(zivra_encoder_result))) : nullptr;
    if (!result) {
        zivra_cipher_key_destroy(&packet_key);
        zivra_packet_destroy(&packet);
        return nullptr;
    }
    result->packet_key = packet_key;
    result->packet = packet;
    return result;
}

zivra_encoder_result *zivra_encoder_result_copy(const zivra_encoder_result *result)
{
    if (!result || !result->packet_key || !result->packet)
        return nullptr;
    return zivra_encoder_result_create(zivra_cipher_key_copy(result->packet_key), zivra_packet_copy(result->packet));
}

void zivra_encoder_result_destroy(zivra_encoder_result **result)
{
    if (!result || !*result)
        return;
    zivra_cipher_key_destroy(&(*result)->packet_key);
    zivra_packet_destroy(&(*result)->packet);
    zivra_free(*result);
    *result = nullptr;
}

zivra_parse_result *zivra_parse_result_create_failure(zivra_signature_status sig_status, zivra_decode_error err)
{
    auto *result = static_cast<zivra_parse_result *>(zivra_alloc_zero(sizeof(zivra_parse_result)));
    if (!result)
        return nullptr;
    result->err = err;
    result->sig_status = sig_status;
    return result;
}

zivra_parse_result *zivra_parse_result_create_success(zivra_key_exchange_set *key_exchange_set,
                                                      zivra_key_exchange *key_exchange,
                                                      zivra_cipher_result *enc_payload)
{
    auto *result = key_exchange_set && enc_payload
        ? static_cast<zivra_parse_result *>(zivra_alloc_zero(sizeof(zivra_parse_result)))
        : nullptr;
    if (!result) {
        zivra_key_exchange_set_destroy(&key_exchange_set);
        zivra_key_exchange_destroy(&key_exchange);
        zivra_cipher_result_destroy(&enc_payload);
        return nullptr;
    }
    result->err = E_SUCCESS;
    result->sig_status = PACKET_SIGNATURE_VALID;
    result->key_exchange_set = key_exchange_set;
    result->key_exchange = key_exchange;
    result->enc_payload = enc_payload;
    return result;
}

zivra_parse_result *zivra_parse_result_copy(const zivra_parse_result *result)
{
    if (!result)
        return nullptr;
    auto *copy = static_cast<zivra_parse_result *>(zivra_alloc_zero(sizeof(zivra_parse_result)));
    if (!copy)
        return nullptr;
    copy->err = result->err;
    copy->sig_status = result->sig_status;
    bool ok = true;
    if (result->key_exchange_set)
        ok = (copy->key_exchange_set = zivra_key_exchange_set_copy(result->key_exchange_set)) != nullptr;
    if (ok && result->key_exchange)
        ok = (copy->key_exchange = zivra_key_exchange_copy(result->key_exchange)) != nullptr;
    if (ok && result->enc_payload)
        ok = (copy->enc_payload = zivra_cipher_result_copy(result->enc_payload)) != nullptr;
    if (!ok)
        zivra_parse_result_destroy(&copy);
    return copy;
}

void zivra_parse_result_destroy(zivra_parse_result **result)
{
    if (!result || !*result)
        return;
    zivra_key_exchange_set_destroy(&(*result)->key_exchange_set);
    zivra_key_exchange_destroy(&(*result)->key_exchange);
    zivra_cipher_result_destroy(&(*result)->enc_payload);
    zivra_free(*result);
    *result = nullptr;
}

zivra_parse_result *zivra_parse_result_from_packet(const zivra_crypto_engine *engine, const zivra_packet *packet,
                                                   const zivra_buffer *receiver_node_identifier,
                                                   zivra_header_key_fn header_key_fn,
                                                   const zivra_identity_chain *sender)
{
    if (!header_key_fn || !engine || !engine->ec_verify || !packet || !packet->content || !packet->signature || !sender)
        return failure(PACKET_SIGNATURE_UNKNOWN, ERROR_INVALID_INPUT);

    const zivra_ec_key *signingKey = sender->node ? sender->node->signing_key : nullptr;
    if (!signingKey || signingKey->curve.curve_id != packet->signature->curve.curve_id)
        return failure(PACKET_SIGNATURE_INVALID, ERROR_INVALID_INPUT);
    if (!engine->ec_verify(packet->signature, signingKey, packet->content))
        return failure(PACKET_SIGNATURE_INVALID, ERROR_MAC_INVALID);

    PacketMessage message(
        zivra__proto__packet__unpack(nullptr, static_cast<size_t>(packet->content->length), packet->content->bytes));
    if (!message)
        return failure(PACKET_SIGNATURE_VALID, ERROR_CORRUPT_PACKET);

    CipherResult encHeader(zivra_cipher_result_from_protobytes(&message->enc_header));
    if (!encHeader)
        return failure(PACKET_SIGNATURE_VALID, ERROR_CORRUPT_PACKET);
    CipherKey headerKey(header_key_fn(encHeader->cipher, sender, engine));
    if (!headerKey)
        return failure(PACKET_SIGNATURE_VALID, ERROR_CORRUPT_PACKET);
    ExchangeSet set(zivra_key_exchange_set_create_from_cipher(engine, encHeader.get(), headerKey.get()));
    headerKey.reset();
    if (!set)
        return failure(PACKET_SIGNATURE_VALID, ERROR_CORRUPT_PACKET);

    Exchange own;
    if (receiver_node_identifier) {
        own.reset(zivra_key_exchange_set_find(set.get(), receiver_node_identifier));
        if (!own)
            return failure(PACKET_SIGNATURE_VALID, ERROR_NODE_NOT_FOUND);
    }

    CipherResult encPayload(zivra_cipher_result_from_protobytes(&message->enc_payload));
    if (!encPayload)
        return failure(PACKET_SIGNATURE_VALID, ERROR_CORRUPT_PACKET);
    return zivra_parse_result_create_success(set.release(), own.release(), encPayload.release());
}

zivra_decode_result *zivra_decode_result_create_failure(zivra_decode_error err)
{
    auto *result = static_cast<zivra_decode_result *>(zivra_alloc_zero(sizeof(zivra_decode_result)));
    if (result)
        result->err = err;
    return result;
}

zivra_decode_result *zivra_decode_result_create_success(zivra_payload *decrypted_payload, zivra_cipher_key *payload_key)
{
    auto *result = decrypted_payload && payload_key
        ? static_cast<zivra_decode_result *>(zivra_alloc_zero(sizeof(zivra_decode_result)))
        : nullptr;
    if (!result) {
        zivra_payload_destroy(&decrypted_payload);
        zivra_cipher_key_destroy(&payload_key);
        return nullptr;
    }
    result->err = E_SUCCESS;
    result->payload_key = payload_key;
    result->decrypted_payload = decrypted_payload;
    return result;
}

zivra_decode_result *zivra_decode_result_copy(const zivra_decode_result *result)
{
    if (!result)
        return nullptr;
    auto *copy = static_cast<zivra_decode_result *>(zivra_alloc_zero(sizeof(zivra_decode_result)));
    if (!copy)
        return nullptr;
    copy->err = result->err;
    bool ok = true;
    if (result->payload_key)
        ok = (copy->payload_key = zivra_cipher_key_copy(result->payload_key)) != nullptr;
    if (ok && result->decrypted_payload)
        ok = (copy->decrypted_payload = zivra_payload_copy(result->decrypted_payload)) != nullptr;
    if (!ok)
        zivra_decode_result_destroy(&copy);
    return copy;
}

void zivra_decode_result_destroy(zivra_decode_result **result)
{
    if (!result || !*result)
        return;
    zivra_cipher_key_destroy(&(*result)->payload_key);
    zivra_payload_destroy(&(*result)->decrypted_payload);
    zivra_free(*result);
    *result = nullptr;
}

zivra_decode_result *zivra_decode_result_from_parse_result(
    const zivra_packet *packet, const zivra_crypto_engine *engine, const zivra_parse_result *parse_result,
    const zivra_buffer *receiver_device_id, const zivra_ec_key *receiver_ephemeral_key,
    const zivra_identity_chain *receiver_chain, const zivra_identity_chain *sender_chain)
{
    if (!parse_result || parse_result->err != E_SUCCESS || parse_result->sig_status != PACKET_SIGNATURE_VALID
        || !receiver_ephemeral_key)
        return nullptr;
    // The device id enters the key derivation: a packet decodes only for the
    // device id its exchange was made for.
    Node receiver(receiverNode(receiver_device_id, receiver_chain, receiver_ephemeral_key));
    if (zivra_decode_result *decoded = unwrapAndDecrypt(packet, engine, parse_result, receiver.get(), sender_chain))
        return decoded;
    return zivra_decode_result_create_failure(ERROR_KEY_EXCHANGE_FAILED);
}

} // extern "C"
