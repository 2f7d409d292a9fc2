// Packet metadata and payloads: the plaintext a packet carries.
#pragma once

#include "zivra_cipher.h"
#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zivra_packet_meta
{
    uint64_t ttl; // time to live, in the caller's unit
    uint64_t bor; // burn-on-read time; 0 means none
    zivra_buffer *channel_tag; // the conversation identifier's bytes; required
    uint16_t content_type; // the caller's message type number
} zivra_packet_meta;

typedef struct zivra_payload
{
    zivra_packet_meta *meta; // required
    zivra_buffer *body; // required; secret, wiped on destroy
} zivra_payload;

// Takes ownership of the tag, also when it fails; null without a tag.
zivra_packet_meta *zivra_packet_meta_create(uint64_t ttl, uint64_t bor, zivra_buffer *channel_tag,
                                            uint16_t content_type);
zivra_packet_meta *zivra_packet_meta_copy(const zivra_packet_meta *meta);
void zivra_packet_meta_destroy(zivra_packet_meta **meta);

// Takes ownership of both, also when it fails; null when either is null.
zivra_payload *zivra_payload_create(zivra_packet_meta *meta, zivra_buffer *body);
zivra_payload *zivra_payload_copy(const zivra_payload *payload);
void zivra_payload_destroy(zivra_payload **payload);

// Packed payload message: plaintext, destroy with zivra_buffer_destroy_zero.
zivra_buffer *zivra_payload_serialize(const zivra_payload *payload);
zivra_payload *zivra_payload_create_from_buffer(const zivra_buffer *bytes);
// The serialized payload encrypted under the payload key (no associated data, fresh iv).
zivra_cipher_result *zivra_payload_encrypt(const zivra_payload *payload, const zivra_crypto_engine *engine,
                                           const zivra_cipher_key *payload_key);
// Decrypts (authenticated ciphers only) and parses; null on any failure.
zivra_payload *zivra_payload_create_from_cipher(const zivra_crypto_engine *engine, const zivra_cipher_result *result,
                                                const zivra_cipher_key *payload_key);

#ifdef __cplusplus
}
#endif
