// The crypto context of the signed-in device: packets, local and remote data
// and the storage keys all go through it.
#pragma once

#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defined with their own objects (identities, nodes, keys, payloads, packets).
typedef struct zivra_dev_info zivra_dev_info;
typedef struct zivra_identity_chain zivra_identity_chain;
typedef struct zivra_storage_keys zivra_storage_keys;
typedef struct zivra_ephemeral_keypair zivra_ephemeral_keypair;
typedef struct zivra_payload zivra_payload;
typedef struct zivra_packet zivra_packet;
typedef struct zivra_parse_result zivra_parse_result;
typedef struct zivra_decode_result zivra_decode_result;
typedef struct zivra_encoder_result zivra_encoder_result;

// Version of the packets a context writes.
#define ZIVRA_CTX_PACKET_VERSION 4u

typedef struct zivra_ctx
{
    zivra_crypto_engine engine;
    zivra_dev_info *dev_info;
    zivra_identity_chain *id_chain; // with the private signing keys
    zivra_storage_keys *storage_keys;
    zivra_cipher_key *header_key;
    uint8_t packet_version;
} zivra_ctx;

typedef struct zivra_ctx_packet
{
    zivra_packet *packet;
    zivra_identity_chain *sender;
    zivra_parse_result *parse_result;
} zivra_ctx_packet;

// Takes ownership of the three parts, also when it fails.
zivra_ctx *zivra_ctx_create(zivra_dev_info *dev_info, zivra_identity_chain *id_chain, zivra_storage_keys *storage_keys,
                            zivra_crypto_engine engine);
zivra_ctx *zivra_ctx_copy(const zivra_ctx *ctx);
void zivra_ctx_destroy(zivra_ctx **ctx);

zivra_buffer *zivra_ctx_serialize(const zivra_ctx *ctx);
// Takes ownership of the device info, also when it fails.
zivra_ctx *zivra_ctx_create_from_buffer(zivra_dev_info *dev_info, const zivra_buffer *buffer,
                                        zivra_crypto_engine engine);

// Password-protected blobs (scrypt 2^17, AES-256-GCM).
zivra_buffer *zivra_ctx_export(const zivra_ctx *ctx, const zivra_buffer *passphrase);
// Takes ownership of the device info, also when it fails.
zivra_ctx *zivra_ctx_import(zivra_dev_info *dev_info, const zivra_buffer *blob, const zivra_buffer *passphrase,
                            zivra_crypto_engine engine);
zivra_buffer *zivra_ctx_export_storage_keys(const zivra_ctx *ctx, const zivra_buffer *passphrase);
zivra_storage_keys *zivra_ctx_import_storage_keys(const zivra_buffer *blob, const zivra_buffer *passphrase,
                                                  zivra_crypto_engine engine);

zivra_cipher_result *zivra_ctx_cipher_local(const zivra_ctx *ctx, const zivra_buffer *plaintext);
zivra_buffer *zivra_ctx_decipher_local(const zivra_ctx *ctx, const zivra_cipher_result *result);
zivra_cipher_result *zivra_ctx_cipher_remote(const zivra_ctx *ctx, const zivra_buffer *plaintext);
zivra_buffer *zivra_ctx_decipher_remote(const zivra_ctx *ctx, const zivra_cipher_result *result);

// A new ephemeral key pair signed by the context's node identity.
zivra_ephemeral_keypair *zivra_ctx_ephemeral_keypair_gen(const zivra_ctx *ctx, uint64_t key_id);

// The node array is not const: encoding records each node's verification status.
zivra_encoder_result *zivra_ctx_encode_packet(const zivra_ctx *ctx, const zivra_payload *payload, zivra_array *nodes);
zivra_ctx_packet *zivra_ctx_parse_packet(const zivra_ctx *ctx, const zivra_buffer *packet_bytes,
                                         const zivra_identity_chain *sender);
zivra_ctx_packet *zivra_ctx_parse_packet_no_decode(const zivra_ctx *ctx, const zivra_buffer *packet_bytes,
                                                   const zivra_identity_chain *sender);
zivra_ctx_packet *zivra_ctx_stateless_parse_packet(zivra_crypto_engine engine,
                                                   const zivra_buffer *receiver_node_identifier,
                                                   const zivra_buffer *packet_bytes,
                                                   const zivra_identity_chain *sender);
// The receiver key is the private ephemeral key named by the own exchange's key_id.
zivra_decode_result *zivra_ctx_decode_packet(const zivra_ctx *ctx, const zivra_ctx_packet *packet,
                                             const zivra_ec_key *receiver_key);

// Takes ownership of all three, also when it fails.
zivra_ctx_packet *zivra_ctx_packet_create(zivra_packet *packet, zivra_identity_chain *sender,
                                          zivra_parse_result *parse_result);
void zivra_ctx_packet_destroy(zivra_ctx_packet **packet);

// The header-key function handed to the packet parser: the key of `cipher`
// over SHA-256 of the sender's root identifier followed by its node identifier.
zivra_cipher_key *__zivra_ctx_gen_header_key(zivra_cipher cipher, const zivra_identity_chain *sender,
                                             const zivra_crypto_engine *engine);

#ifdef __cplusplus
}
#endif
