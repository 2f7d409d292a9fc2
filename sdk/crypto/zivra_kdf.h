// Key derivation (bcrypt, scrypt, HKDF) and password-protected blobs.
#pragma once

#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zivra_kdf_algo
{
    uint32_t algo_type;
    uint32_t algo_id;
    uint8_t salt_size;
    uint8_t output_size;
    uint32_t cost;
};

struct zivra_kdf_meta
{
    zivra_kdf_algo algo;
    zivra_buffer *salt;
    zivra_buffer *info;
};

struct zivra_kdf_result
{
    zivra_kdf_meta *meta;
    zivra_buffer *hash;
};

#define ZIVRA_KDF_TYPE_BCRYPT 0u
#define ZIVRA_KDF_TYPE_SCRYPT 1u
#define ZIVRA_KDF_TYPE_HKDF 2u

extern const zivra_kdf_algo KDF_SCRYPT_2_17;
extern const zivra_kdf_algo KDF_SCRYPT_2_18;
extern const zivra_kdf_algo KDF_SCRYPT_2_19;
extern const zivra_kdf_algo KDF_SCRYPT_2_20;
extern const zivra_kdf_algo KDF_BCRYPT_15;
extern const zivra_kdf_algo KDF_HKDF_SHA256;
extern const zivra_kdf_algo KDF_HKDF_SHA384;
extern const zivra_kdf_algo KDF_HKDF_SHA512;

zivra_kdf_meta *zivra_kdf_meta_create(zivra_kdf_algo algo, zivra_buffer *salt, zivra_buffer *info);
zivra_kdf_meta *zivra_kdf_meta_create_hkdf_expand(const zivra_digest *digest, zivra_buffer *info,
                                                  uint8_t output_size);
uint64_t zivra_kdf_meta_size_with_buffer(const zivra_buffer *buffer);
zivra_kdf_meta *zivra_kdf_meta_create_with_buffer(const zivra_buffer *buffer);
zivra_buffer *zivra_kdf_meta_serialize(const zivra_kdf_meta *meta);
zivra_kdf_meta *zivra_kdf_meta_copy(const zivra_kdf_meta *meta);
void zivra_kdf_meta_destroy(zivra_kdf_meta **meta);

zivra_kdf_result *zivra_kdf_result_create(zivra_kdf_meta *meta, zivra_buffer *hash);
zivra_kdf_result *zivra_kdf_result_copy(const zivra_kdf_result *result);
void zivra_kdf_result_destroy(zivra_kdf_result **result);

zivra_kdf_result *zivra_perform_kdf(const zivra_kdf_algo *algo, const zivra_buffer *input);
zivra_kdf_result *zivra_perform_kdf_meta(const zivra_kdf_meta *meta, const zivra_buffer *input);
const zivra_kdf_algo *zivra_hkdf_algo_for_digest(const zivra_digest *digest);

zivra_buffer *zivra_crypto_engine_kdf_cipher(const zivra_crypto_engine *engine, const zivra_kdf_algo *algo,
                                             zivra_cipher cipher, const zivra_buffer *value,
                                             const zivra_buffer *passphrase);
zivra_buffer *zivra_crypto_engine_kdf_decipher(const zivra_crypto_engine *engine, const zivra_buffer *blob,
                                               const zivra_buffer *passphrase);

#ifdef __cplusplus
}
#endif
