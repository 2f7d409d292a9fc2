#include "zivra_payload.h"

#include <memory>

#include "proto/zivra.pb-c.h"
#include "zivra_openssl_p.h"
#include "zivra_schema_p.h"

namespace {

using zivra_internal::Owned;

using SecretBuffer = Owned<zivra_buffer, zivra_buffer_destroy_zero>;
using Meta = Owned<zivra_packet_meta, zivra_packet_meta_destroy>;
struct PayloadMessageDeleter
{
    void operator()(Zivra__Proto__Payload *m) const { zivra__proto__payload__free_unpacked(m, nullptr); }
};
using PayloadMessage = std::unique_ptr<Zivra__Proto__Payload, PayloadMessageDeleter>;

zivra_buffer *packPayload(const zivra_payload *payload)
{
    const zivra_packet_meta *meta = payload->meta;
    Zivra__Proto__Payload__Meta__Ephemerality ephemerality;
    zivra__proto__payload__meta__ephemerality__init(&ephemerality);
    ephemerality.ttl = meta->ttl;
    // A bor of 0 means none and is left out of the message.
    ephemerality.has_bor = meta->bor != 0;
    ephemerality.bor = meta->bor;

    Zivra__Proto__Payload__Meta metadata;
    zivra__proto__payload__meta__init(&metadata);
    metadata.ephemerality_settings = &ephemerality;
    zivra_schema_reference(&metadata.channel_tag, &metadata.has_channel_tag, meta->channel_tag);
    metadata.has_content_type = 1;
    metadata.content_type = meta->content_type;

    Zivra__Proto__Payload message;
    zivra__proto__payload__init(&message);
    message.metadata = &metadata;
    zivra_schema_reference(&message.body, nullptr, payload->body);
    return zivra_schema_pack(&message.base);
}

} // namespace

extern "C" {

zivra_packet_meta *zivra_packet_meta_create(uint64_t ttl, uint64_t bor, zivra_buffer *channel_tag,
                                            uint16_t content_type)
{
    auto *meta = channel_tag ? static_cast<zivra_packet_meta *>(zivra_alloc(sizeof(zivra_packet_meta))) : nullptr;
    if (!meta) {
        zivra_buffer_destroy(&channel_tag);
        return nullptr;
    }
    meta->ttl = ttl;
    meta->bor = bor;
    meta->channel_tag = channel_tag;
    meta->content_type = content_type;
    return meta;
}

zivra_packet_meta *zivra_packet_meta_copy(const zivra_packet_meta *meta)
{
    if (!meta)
        return nullptr;
    zivra_buffer *tag = zivra_buffer_copy(meta->channel_tag);
    if (!tag)
        return nullptr;
    return zivra_packet_meta_create(meta->ttl, meta->bor, tag, meta->content_type);
}

void zivra_packet_meta_destroy(zivra_packet_meta **meta)
{
    if (!meta || !*meta)
        return;
    zivra_buffer_destroy(&(*meta)->channel_tag);
    zivra_free(*meta);
    *meta = nullptr;
}

zivra_payload *zivra_payload_create(zivra_packet_meta *meta, zivra_buffer *body)
{
    auto *payload = meta && body ? static_cast<zivra_payload *>(zivra_alloc(sizeof(zivra_payload))) : nullptr;
    if (!payload) {
        zivra_packet_meta_destroy(&meta);
        zivra_buffer_destroy_zero(&body);
        return nullptr;
    }
    payload->meta = meta;
    payload->body = body;
    return payload;
}

zivra_payload *zivra_payload_copy(const zivra_payload *payload)
{
    if (!payload)
        return nullptr;
    zivra_packet_meta *meta = zivra_packet_meta_copy(payload->meta);
    if (!meta)
        return nullptr;
    zivra_buffer *body = zivra_buffer_copy(payload->body);
    if (!body) {
        zivra_packet_meta_destroy(&meta);
        return nullptr;
    }
    return zivra_payload_create(meta, body);
}

void zivra_payload_destroy(zivra_payload **payload)
{
    if (!payload || !*payload)
        return;
    zivra_packet_meta_destroy(&(*payload)->meta);
    zivra_buffer_destroy_zero(&(*payload)->body);
    zivra_free(*payload);
    *payload = nullptr;
}

zivra_buffer *zivra_payload_serialize(const zivra_payload *payload)
{
    if (!payload || !payload->meta || !payload->meta->channel_tag || !payload->body)
        return nullptr;
    return packPayload(payload);
}

zivra_payload *zivra_payload_create_from_buffer(const zivra_buffer *bytes)
{
    if (!zivra_schema_can_unpack(bytes))
        return nullptr;
    // The runtime already refuses a message without metadata, ephemerality, ttl or body.
    PayloadMessage message(zivra__proto__payload__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes));
    if (!message || !message->metadata || !message->metadata->ephemerality_settings)
        return nullptr;
    const Zivra__Proto__Payload__Meta *metadata = message->metadata;
    const Zivra__Proto__Payload__Meta__Ephemerality *ephemerality = metadata->ephemerality_settings;
    const uint64_t bor = ephemerality->has_bor ? ephemerality->bor : 0;
    const auto contentType = static_cast<uint16_t>(metadata->has_content_type ? metadata->content_type : 0);
    // An absent or empty tag, or an empty body, cannot become a buffer.
    zivra_buffer *tag = metadata->has_channel_tag ? zivra_buffer_from_protobytes(&metadata->channel_tag) : nullptr;
    Meta meta(zivra_packet_meta_create(ephemerality->ttl, bor, tag, contentType));
    if (!meta)
        return nullptr;
    zivra_buffer *body = zivra_buffer_from_protobytes(&message->body);
    return zivra_payload_create(meta.release(), body);
}

zivra_cipher_result *zivra_payload_encrypt(const zivra_payload *payload, const zivra_crypto_engine *engine,
                                           const zivra_cipher_key *payload_key)
{
    if (!payload || !engine || !engine->cipher || !payload_key)
        return nullptr;
    SecretBuffer packed(zivra_payload_serialize(payload));
    if (!packed)
        return nullptr;
    return engine->cipher(packed.get(), nullptr, payload_key, nullptr);
}

zivra_payload *zivra_payload_create_from_cipher(const zivra_crypto_engine *engine, const zivra_cipher_result *result,
                                                const zivra_cipher_key *payload_key)
{
    if (!engine || !engine->decipher || !result || !payload_key || !result->cipher.is_authenticated)
        return nullptr;
    SecretBuffer plain(engine->decipher(result, nullptr, payload_key, true));
    if (!plain)
        return nullptr;
    return zivra_payload_create_from_buffer(plain.get());
}

} // extern "C"
