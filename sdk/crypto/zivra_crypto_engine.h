// The crypto engine: the table of primitives every library function calls.
#pragma once

#include <stdio.h>

#include "zivra_cipher.h"

#ifdef __cplusplus
extern "C" {
#endif

// The curve travels by value inside the engine, so it is defined here; the
// EC key and signature records live in zivra_ec.h.
struct zivra_ec_curve
{
    uint32_t curve_id;
    uint8_t signature_size;
    uint8_t raw_signature_size;
    uint8_t public_key_size;
};

// Types of the EC and key-derivation members; defined with their own objects.
typedef struct zivra_ec_key zivra_ec_key;
typedef struct zivra_ecdsa_result zivra_ecdsa_result;
typedef struct zivra_kdf_algo zivra_kdf_algo;
typedef struct zivra_kdf_meta zivra_kdf_meta;
typedef struct zivra_kdf_result zivra_kdf_result;

typedef struct zivra_crypto_engine
{
    zivra_ec_curve default_curve;
    zivra_cipher default_cipher;
    zivra_buffer *(*crypto_random)(uint64_t length);
    zivra_cipher_key *(*cipher_key_random)(zivra_cipher cipher);
    zivra_cipher_result *(*cipher)(const zivra_buffer *plaintext, const zivra_buffer *additional_data,
                                   const zivra_cipher_key *key, const zivra_buffer *iv);
    zivra_buffer *(*decipher)(const zivra_cipher_result *result, const zivra_buffer *additional_data,
                              const zivra_cipher_key *key, bool authenticated_only);
    bool (*encrypt_file)(const zivra_cipher_key *key, const char *source_path, const char *destination_path);
    bool (*decrypt_file)(const zivra_cipher_key *key, const char *source_path, const char *destination_path,
                         bool authenticated_only);
    bool (*encrypt_stream)(FILE *source, const zivra_cipher_key *key, FILE *destination);
    bool (*decrypt_stream)(FILE *source, const zivra_cipher_key *key, FILE *destination, bool authenticated_only);
    zivra_buffer *(*digest)(const zivra_buffer *data, const zivra_buffer *second, zivra_digest digest);
    zivra_buffer *(*digest_file)(FILE *file, zivra_digest digest);
    zivra_ec_key *(*ec_rand_key)(const zivra_ec_curve *curve);
    zivra_ec_key *(*ec_key_import)(const zivra_buffer *key_data, bool is_private);
    zivra_ecdsa_result *(*ec_sign)(const zivra_ec_key *key, const zivra_buffer *data, zivra_digest digest);
    bool (*ec_verify)(const zivra_ecdsa_result *signature, const zivra_ec_key *key, const zivra_buffer *data);
    zivra_buffer *(*ecdsa_to_raw)(const zivra_ecdsa_result *signature);
    zivra_ecdsa_result *(*ecdsa_from_raw)(const zivra_ec_curve *curve, zivra_digest digest, const zivra_buffer *raw);
    zivra_buffer *(*gen_shared_secret)(const zivra_ec_key *own_private, const zivra_ec_key *peer_public);
    zivra_buffer *(*hmac_create)(const zivra_buffer *data, const zivra_buffer *key, zivra_digest digest);
    bool (*hmac_verify)(const zivra_buffer *data, const zivra_buffer *key, zivra_digest digest,
                        const zivra_buffer *expected);
    zivra_kdf_result *(*perform_kdf)(const zivra_kdf_algo *algo, const zivra_buffer *input);
    zivra_kdf_result *(*perform_kdf_meta)(const zivra_kdf_meta *meta, const zivra_buffer *input);
} zivra_crypto_engine;

#define EC_CURVE_ID_NIST_P521 0u

#define EC_CURVE_NIST_P521_SIGNATURE_SIZE 143u
#define EC_CURVE_NIST_P521_RAW_SIGNATURE_SIZE 132u
#define EC_CURVE_NIST_P521_PUBLIC_KEY_SIZE 134u

extern const zivra_ec_curve EC_CURVE_NIST_P521;

zivra_crypto_engine zivra_crypto_engine_get_default(void);
bool openssl_enable_fips_mode(void);
bool openssl_is_fips_supported(void);
// FIPS mode is required when the environment variable ZIVRA_REQUIRE_FIPS is
// set to anything but "0"; without a FIPS provider the engine then stops the
// process instead of running on the default provider.
bool openssl_is_fips_required(void);
bool openssl_is_fips_mode_on(void);

zivra_buffer *openssl_crypto_random(uint64_t length);
zivra_cipher_key *openssl_cipher_key_random(zivra_cipher cipher);
zivra_cipher_result *openssl_aes256_encrypt(const zivra_buffer *plaintext, const zivra_buffer *additional_data,
                                            const zivra_cipher_key *key, const zivra_buffer *iv);
zivra_buffer *openssl_aes256_decrypt(const zivra_cipher_result *result, const zivra_buffer *additional_data,
                                     const zivra_cipher_key *key, bool authenticated_only);
zivra_buffer *openssl_sha2(const zivra_buffer *data, const zivra_buffer *second, zivra_digest digest);
zivra_buffer *openssl_sha2_file(FILE *file, zivra_digest digest);
zivra_buffer *openssl_hmac_create(const zivra_buffer *data, const zivra_buffer *key, zivra_digest digest);
bool openssl_hmac_verify(const zivra_buffer *data, const zivra_buffer *key, zivra_digest digest,
                         const zivra_buffer *expected);
zivra_buffer *openssl_hkdf(const zivra_buffer *key_material, const zivra_buffer *salt, const zivra_buffer *info,
                           zivra_digest digest);
zivra_buffer *openssl_hkdf_expand(const zivra_buffer *prk, const zivra_buffer *info, zivra_digest digest,
                                  uint64_t length);

// Default EC members (zivra_ec.cpp).
zivra_ec_key *openssl_ec_rand_key(const zivra_ec_curve *curve);
zivra_ec_key *openssl_ec_key_import(const zivra_buffer *key_data, bool is_private);
zivra_ecdsa_result *openssl_ec_sign(const zivra_ec_key *key, const zivra_buffer *data, zivra_digest digest);
bool openssl_ec_verify(const zivra_ecdsa_result *signature, const zivra_ec_key *key, const zivra_buffer *data);
zivra_buffer *openssl_ecdsa_to_raw(const zivra_ecdsa_result *signature);
zivra_ecdsa_result *openssl_ecdsa_from_raw(const zivra_ec_curve *curve, zivra_digest digest, const zivra_buffer *raw);
zivra_buffer *openssl_gen_shared_secret(const zivra_ec_key *own_private, const zivra_ec_key *peer_public);

#ifdef __cplusplus
}
#endif
