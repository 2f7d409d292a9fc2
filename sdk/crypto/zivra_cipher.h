// Ciphers, digests, cipher keys and cipher results of the crypto library.
#pragma once

#include "zivra_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zivra_cipher
{
    uint32_t cipher_id;
    uint8_t key_length;
    uint8_t iv_length;
    uint8_t auth_tag_length;
    uint8_t is_authenticated;
} zivra_cipher;

typedef struct zivra_digest
{
    uint32_t digest_type;
    uint32_t digest_id;
    uint8_t size;
} zivra_digest;

typedef struct zivra_cipher_key
{
    zivra_cipher cipher;
    zivra_buffer *key_data;
} zivra_cipher_key;

typedef struct zivra_cipher_result
{
    zivra_cipher cipher;
    zivra_buffer *iv;
    zivra_buffer *cipher_text;
    zivra_buffer *auth_tag;
} zivra_cipher_result;

// Curves are introduced with the EC keys; only the digest rule needs the type here.
typedef struct zivra_ec_curve zivra_ec_curve;

extern const zivra_cipher CIPHER_AES256_GCM;
extern const zivra_cipher CIPHER_AES256_CTR;
extern const zivra_digest DIGEST_SHA_256;
extern const zivra_digest DIGEST_SHA_384;
extern const zivra_digest DIGEST_SHA_512;

const zivra_cipher *zivra_cipher_find(uint32_t cipher_id);
const zivra_digest *zivra_digest_find_with_id(uint8_t digest_id);
zivra_digest zivra_digest_matching_cipher(zivra_cipher cipher);
zivra_digest zivra_digest_matching_curve(const zivra_ec_curve *curve);
zivra_cipher zivra_exchange_cipher_matching_cipher(zivra_cipher cipher);

zivra_cipher_key *zivra_cipher_key_create(zivra_cipher cipher, zivra_buffer *key_data);
zivra_cipher_key *zivra_cipher_key_copy(const zivra_cipher_key *key);
void zivra_cipher_key_destroy(zivra_cipher_key **key);
zivra_buffer *zivra_cipher_key_serialize(const zivra_cipher_key *key);
zivra_cipher_key *zivra_cipher_key_from_buffer(const zivra_buffer *buffer);
bool zivra_cipher_key_to_protobytes(ProtobufCBinaryData *field, const zivra_cipher_key *key);
zivra_cipher_key *zivra_cipher_key_from_protobytes(const ProtobufCBinaryData *field);

zivra_cipher_result *zivra_cipher_result_create(zivra_cipher cipher, zivra_buffer *iv, zivra_buffer *cipher_text,
                                                zivra_buffer *auth_tag);
zivra_cipher_result *zivra_cipher_result_copy(const zivra_cipher_result *result);
void zivra_cipher_result_destroy(zivra_cipher_result **result);
bool zivra_cipher_result_is_valid(const zivra_cipher_result *result);
zivra_buffer *zivra_cipher_result_serialize(const zivra_cipher_result *result);
zivra_cipher_result *zivra_cipher_result_from_buffer(const zivra_buffer *buffer);
bool zivra_cipher_result_to_protobytes(ProtobufCBinaryData *field, const zivra_cipher_result *result);
zivra_cipher_result *zivra_cipher_result_from_protobytes(const ProtobufCBinaryData *field);

#ifdef __cplusplus
}
#endif
