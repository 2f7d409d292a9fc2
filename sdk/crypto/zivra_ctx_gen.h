// Context generation for new accounts and devices, and account recovery.
#pragma once

#include "zivra_ctx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zivra_root_keys zivra_root_keys;

typedef struct zivra_ctx_gen_result
{
    zivra_ctx *ctx;
    zivra_cipher_key *recovery_key;
    zivra_root_keys *root_keys;
} zivra_ctx_gen_result;

// The identifier becomes the root identity's identifier (shorter than 128
// bytes). Device info, keys and identifier are borrowed; the result holds copies.
zivra_ctx_gen_result *zivra_ctx_gen_new(const zivra_dev_info *dev_info, const zivra_buffer *identifier,
                                        zivra_crypto_engine engine);
zivra_ctx_gen_result *zivra_ctx_gen_new_with_sig_key(const zivra_dev_info *dev_info, const zivra_ec_key *sig_key,
                                                     const zivra_buffer *identifier, zivra_crypto_engine engine);
zivra_ctx_gen_result *zivra_ctx_gen_with_root_keys(const zivra_dev_info *dev_info, const zivra_root_keys *root_keys,
                                                   const zivra_buffer *identifier, zivra_crypto_engine engine);
zivra_ctx_gen_result *zivra_ctx_gen_with_passphrase(const zivra_dev_info *dev_info,
                                                    const zivra_buffer *exported_recovery_key,
                                                    const zivra_buffer *passphrase, const zivra_buffer *recovery_blob,
                                                    const zivra_buffer *identifier, zivra_crypto_engine engine);
zivra_ctx_gen_result *zivra_ctx_gen_with_recovery(const zivra_dev_info *dev_info, const zivra_buffer *recovery_blob,
                                                  const zivra_cipher_key *recovery_key, const zivra_buffer *identifier,
                                                  zivra_crypto_engine engine);

zivra_root_keys *zivra_ctx_gen_import_recovery(const zivra_buffer *recovery_blob, const zivra_cipher_key *recovery_key,
                                               zivra_crypto_engine engine);
zivra_buffer *zivra_ctx_gen_export_recovery_key_passphrase(const zivra_ctx_gen_result *result,
                                                           const zivra_buffer *passphrase);
zivra_cipher_key *zivra_ctx_gen_import_recovery_key_passphrase(const zivra_buffer *exported_recovery_key,
                                                               const zivra_buffer *passphrase,
                                                               zivra_crypto_engine engine);
zivra_buffer *zivra_ctx_gen_result_make_recovery(const zivra_ctx_gen_result *result);

zivra_ctx_gen_result *zivra_ctx_gen_result_copy(const zivra_ctx_gen_result *result);
void zivra_ctx_gen_result_destroy(zivra_ctx_gen_result **result);

#ifdef __cplusplus
}
#endif
