// Signed packets that carry one message to many devices, and the results of
// parsing and decoding them.
#pragma once

#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defined with their own objects (EC keys, identities, nodes, payloads, exchanges).
typedef struct zivra_identity_chain zivra_identity_chain;
typedef struct zivra_payload zivra_payload;
typedef struct zivra_key_exchange zivra_key_exchange;
typedef struct zivra_key_exchange_set zivra_key_exchange_set;

// Packet format versions this library reads; new packets are written as version 4.
#define ZIVRA_PACKET_VERSION_2 2u
#define ZIVRA_PACKET_VERSION_3 3u
#define ZIVRA_PACKET_VERSION_4 4u

typedef enum zivra_decode_error {
    E_SUCCESS = 0,
    ERROR_INVALID_INPUT = 1,
    ERROR_NODE_NOT_FOUND = 2,
    ERROR_CORRUPT_PACKET = 3,
    ERROR_KEY_EXCHANGE_FAILED = 4,
    ERROR_MAC_INVALID = 5
} zivra_decode_error;

typedef enum zivra_signature_status {
    PACKET_SIGNATURE_UNKNOWN = 0,
    PACKET_SIGNATURE_VALID = 1,
    PACKET_SIGNATURE_INVALID = 2
} zivra_signature_status;

typedef struct zivra_packet
{
    uint8_t version;
    zivra_buffer *content; // packed `packet` message
    zivra_ecdsa_result *signature; // over content, by the sender's node signing key
} zivra_packet;

typedef struct zivra_encoder_result
{
    zivra_cipher_key *packet_key;
    zivra_packet *packet;
} zivra_encoder_result;

typedef struct zivra_parse_result
{
    zivra_decode_error err;
    zivra_signature_status sig_status;
    zivra_key_exchange_set *key_exchange_set; // may be null
    zivra_key_exchange *key_exchange; // the receiver's own exchange; may be null
    zivra_cipher_result *enc_payload; // may be null
} zivra_parse_result;

typedef struct zivra_decode_result
{
    zivra_decode_error err;
    zivra_cipher_key *payload_key; // may be null
    zivra_payload *decrypted_payload; // may be null
} zivra_decode_result;

// Returns the key that decrypts a header made with `cipher` by the holder of `sender`.
typedef zivra_cipher_key *(*zivra_header_key_fn)(zivra_cipher cipher, const zivra_identity_chain *sender,
                                                 const zivra_crypto_engine *engine);

// Takes ownership of content and signature, also when it fails.
zivra_packet *zivra_packet_create(uint8_t version, zivra_buffer *content, zivra_ecdsa_result *signature);
// Packs and signs the two halves; the arguments stay the caller's.
zivra_packet *zivra_packet_create_with_components(const zivra_crypto_engine *engine,
                                                  const zivra_cipher_result *enc_header,
                                                  const zivra_cipher_result *enc_payload,
                                                  const zivra_ec_key *signing_key, uint8_t version);
zivra_packet *zivra_packet_create_from_buffer(const zivra_buffer *bytes);
zivra_buffer *zivra_packet_serialize(const zivra_packet *packet);
zivra_packet *zivra_packet_copy(const zivra_packet *packet);
void zivra_packet_destroy(zivra_packet **packet);
// Builds the complete signed packet; the arguments stay the caller's. The node
// array is not const: verification records its result in each node.
zivra_packet *zivra_packet_create_from_components(const zivra_crypto_engine *engine, const zivra_cipher_key *header_key,
                                                  const zivra_cipher_key *payload_key, const zivra_ec_key *exchange_key,
                                                  const zivra_payload *payload, zivra_array *nodes,
                                                  const zivra_identity_chain *sender, uint8_t version);

// Takes ownership of key and packet, also when it fails.
zivra_encoder_result *zivra_encoder_result_create(zivra_cipher_key *packet_key, zivra_packet *packet);
zivra_encoder_result *zivra_encoder_result_copy(const zivra_encoder_result *result);
void zivra_encoder_result_destroy(zivra_encoder_result **result);

zivra_parse_result *zivra_parse_result_create_failure(zivra_signature_status sig_status, zivra_decode_error err);
// Takes ownership of its arguments, also when it fails; the exchange may be null.
zivra_parse_result *zivra_parse_result_create_success(zivra_key_exchange_set *key_exchange_set,
                                                      zivra_key_exchange *key_exchange,
                                                      zivra_cipher_result *enc_payload);
zivra_parse_result *zivra_parse_result_copy(const zivra_parse_result *result);
void zivra_parse_result_destroy(zivra_parse_result **result);
// Null only when memory runs out; every other failure is a result with its codes.
zivra_parse_result *zivra_parse_result_from_packet(const zivra_crypto_engine *engine, const zivra_packet *packet,
                                                   const zivra_buffer *receiver_node_identifier,
                                                   zivra_header_key_fn header_key_fn,
                                                   const zivra_identity_chain *sender);

zivra_decode_result *zivra_decode_result_create_failure(zivra_decode_error err);
// Takes ownership of its arguments, also when it fails.
zivra_decode_result *zivra_decode_result_create_success(zivra_payload *decrypted_payload,
                                                        zivra_cipher_key *payload_key);
zivra_decode_result *zivra_decode_result_copy(const zivra_decode_result *result);
void zivra_decode_result_destroy(zivra_decode_result **result);
// Null when the parse result is missing, unsuccessful or unsigned, or the key is missing.
zivra_decode_result *zivra_decode_result_from_parse_result(
    const zivra_packet *packet, const zivra_crypto_engine *engine, const zivra_parse_result *parse_result,
    const zivra_buffer *receiver_device_id, const zivra_ec_key *receiver_ephemeral_key,
    const zivra_identity_chain *receiver_chain, const zivra_identity_chain *sender_chain);

#ifdef __cplusplus
}
#endif
