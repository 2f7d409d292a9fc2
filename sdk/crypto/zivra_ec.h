// P-521 keys, ECDSA signatures and ECDH encryption to a peer's public key.
#pragma once

#include "zivra_crypto_engine.h"
#include "zivra_kdf.h"

#ifdef __cplusplus
extern "C" {
#endif

// Public data: curve id byte, then the point in octet form (0x04, X, Y for
// generated keys). Private data: DER ECPrivateKey with the named curve.
struct zivra_ec_key
{
    zivra_ec_curve curve;
    zivra_buffer *public_data;
    zivra_buffer *private_data;
};

// signature holds the DER sequence of r and s.
struct zivra_ecdsa_result
{
    zivra_ec_curve curve;
    zivra_digest digest;
    zivra_buffer *signature;
};

typedef struct zivra_ecdh_cipher_ctx
{
    zivra_crypto_engine engine;
    zivra_ec_key *local_key;
    zivra_cipher cipher;
} zivra_ecdh_cipher_ctx;

const zivra_ec_curve *zivra_ec_curve_find(uint32_t curve_id);

// Create functions take ownership of the buffers, also when they fail.
zivra_ec_key *zivra_ec_key_create(zivra_ec_curve curve, zivra_buffer *public_data, zivra_buffer *private_data);
zivra_ec_key *zivra_ec_key_copy(const zivra_ec_key *key);
void zivra_ec_key_destroy(zivra_ec_key **key);
zivra_buffer *zivra_ec_key_get_pubdata_fixed_len(const zivra_ec_key *key);
zivra_ec_key *zivra_ec_key_from_protobytes(const ProtobufCBinaryData *field, const zivra_crypto_engine *engine,
                                           bool is_private);

zivra_ecdsa_result *zivra_ecdsa_result_create(zivra_ec_curve curve, zivra_digest digest, zivra_buffer *signature);
zivra_ecdsa_result *zivra_ecdsa_result_create_from_buffer(const zivra_buffer *buffer);
zivra_buffer *zivra_ecdsa_result_serialize(const zivra_ecdsa_result *signature);
zivra_ecdsa_result *zivra_ecdsa_result_copy(const zivra_ecdsa_result *signature);
void zivra_ecdsa_result_destroy(zivra_ecdsa_result **signature);
zivra_ecdsa_result *zivra_ecdsa_result_from_protobytes(const ProtobufCBinaryData *field);

// EC_CURVE_NIST_P521 and the default EC members of the engine are declared in
// zivra_crypto_engine.h.
zivra_ec_key *openssl_ec_key_import_test_key(const zivra_ec_curve *curve, const char *private_hex);

zivra_ecdh_cipher_ctx *zivra_ecdh_cipher_ctx_create(const zivra_ec_curve *curve, zivra_cipher cipher,
                                                    zivra_crypto_engine engine);
zivra_ecdh_cipher_ctx *zivra_ecdh_cipher_ctx_create_key(zivra_ec_key *local_key, zivra_cipher cipher,
                                                        zivra_crypto_engine engine);
zivra_ecdh_cipher_ctx *zivra_ecdh_cipher_ctx_copy(const zivra_ecdh_cipher_ctx *ctx);
void zivra_ecdh_cipher_ctx_destroy(zivra_ecdh_cipher_ctx **ctx);
zivra_cipher_result *zivra_ecdh_cipher_ctx_cipher(const zivra_ecdh_cipher_ctx *ctx, const zivra_buffer *plaintext,
                                                  const zivra_ec_key *peer_public, const zivra_kdf_meta *meta);
zivra_buffer *zivra_ecdh_cipher_ctx_decipher(const zivra_ecdh_cipher_ctx *ctx, const zivra_cipher_result *result,
                                             const zivra_ec_key *peer_public, const zivra_kdf_meta *meta);

#ifdef __cplusplus
}
#endif
