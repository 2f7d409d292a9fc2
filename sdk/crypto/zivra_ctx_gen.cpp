#include "zivra_ctx_gen.h"

#include "zivra_ec.h"
#include "zivra_identity.h"
#include "zivra_kdf.h"
#include "zivra_node.h"
#include "zivra_root_keys.h"

namespace {

bool present(const zivra_buffer *b)
{
    return b && b->bytes && b->length > 0;
}

// Takes ownership of all three, also when it fails.
zivra_ctx_gen_result *__zivra_ctx_gen_result_create(zivra_ctx *ctx, zivra_cipher_key *recovery_key,
                                                    zivra_root_keys *root_keys)
{
    auto *result = ctx && recovery_key && root_keys
        ? static_cast<zivra_ctx_gen_result *>(zivra_alloc_zero(sizeof(zivra_ctx_gen_result)))
        : nullptr;
    if (!result) {
        zivra_ctx_destroy(&ctx);
        zivra_cipher_key_destroy(&recovery_key);
        zivra_root_keys_destroy(&root_keys);
        return nullptr;
    }
    result->ctx = ctx;
    result->recovery_key = recovery_key;
    result->root_keys = root_keys;
    return result;
}

zivra_identity_chain *makeChain(const zivra_root_keys *rootKeys, const zivra_buffer *identifier,
                                const zivra_crypto_engine &engine)
{
    zivra_identity *root = zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, zivra_buffer_copy(identifier),
                                                 zivra_ec_key_copy(rootKeys->node_signature_root), nullptr);
    zivra_identity *node = root ? zivra_node_identity_gen(&engine, root, nullptr) : nullptr;
    if (!node) {
        zivra_identity_destroy(&root);
        return nullptr;
    }
    zivra_identity_chain *chain = zivra_identity_chain_create(root, node);
    if (chain && !zivra_identity_chain_validate(chain, &engine))
        zivra_identity_chain_destroy(&chain);
    return chain;
}

// The serialized recovery key, opened from its password-protected blob.
zivra_cipher_key *openRecoveryKey(const zivra_buffer *exported, const zivra_buffer *passphrase,
                                  const zivra_crypto_engine &engine)
{
    zivra_buffer *plain = zivra_crypto_engine_kdf_decipher(&engine, exported, passphrase);
    zivra_cipher_key *key = plain ? zivra_cipher_key_from_buffer(plain) : nullptr;
    zivra_buffer_destroy_zero(&plain);
    return key;
}

} // namespace

extern "C" {

zivra_ctx_gen_result *zivra_ctx_gen_with_root_keys(const zivra_dev_info *dev_info, const zivra_root_keys *root_keys,
                                                   const zivra_buffer *identifier, zivra_crypto_engine engine)
{
    if (!dev_info || !root_keys || !root_keys->node_signature_root || !present(identifier)
        || identifier->length >= ZIVRA_IDENTITY_IDENTIFIER_LIMIT || !engine.cipher_key_random)
        return nullptr;
    zivra_identity_chain *chain = makeChain(root_keys, identifier, engine);
    if (!chain)
        return nullptr;
    zivra_storage_keys *storage = zivra_root_keys_localize(root_keys, &engine, dev_info);
    if (!storage) {
        zivra_identity_chain_destroy(&chain);
        return nullptr;
    }
    zivra_ctx *ctx = zivra_ctx_create(zivra_dev_info_copy(dev_info), chain, storage, engine);
    if (!ctx)
        return nullptr;
    return __zivra_ctx_gen_result_create(ctx, engine.cipher_key_random(engine.default_cipher),
                                         zivra_root_keys_copy(root_keys));
}

zivra_ctx_gen_result *zivra_ctx_gen_new(const zivra_dev_info *dev_info, const zivra_buffer *identifier,
                                        zivra_crypto_engine engine)
{
    if (!dev_info || !present(identifier))
        return nullptr;
    zivra_root_keys *keys = zivra_root_keys_generate(&engine);
    zivra_ctx_gen_result *result = keys ? zivra_ctx_gen_with_root_keys(dev_info, keys, identifier, engine) : nullptr;
    zivra_root_keys_destroy(&keys);
    return result;
}

zivra_ctx_gen_result *zivra_ctx_gen_new_with_sig_key(const zivra_dev_info *dev_info, const zivra_ec_key *sig_key,
                                                     const zivra_buffer *identifier, zivra_crypto_engine engine)
{
    if (!dev_info || !sig_key || !present(identifier))
        return nullptr;
    zivra_ec_key *copy = zivra_ec_key_copy(sig_key);
    zivra_root_keys *keys = copy ? zivra_root_keys_generate(&engine) : nullptr;
    if (!keys) {
        zivra_ec_key_destroy(&copy);
        return nullptr;
    }
    zivra_ec_key_destroy(&keys->node_signature_root);
    keys->node_signature_root = copy;
    zivra_ctx_gen_result *result = zivra_ctx_gen_with_root_keys(dev_info, keys, identifier, engine);
    zivra_root_keys_destroy(&keys);
    return result;
}

zivra_root_keys *zivra_ctx_gen_import_recovery(const zivra_buffer *recovery_blob, const zivra_cipher_key *recovery_key,
                                               zivra_crypto_engine engine)
{
    if (!present(recovery_blob) || !recovery_key || !engine.decipher)
        return nullptr;
    zivra_cipher_result *encrypted = zivra_cipher_result_from_buffer(recovery_blob);
    zivra_buffer *plain = encrypted ? engine.decipher(encrypted, nullptr, recovery_key, true) : nullptr;
    zivra_cipher_result_destroy(&encrypted);
    zivra_root_keys *keys = plain ? zivra_root_keys_create_from_buffer(&engine, plain) : nullptr;
    zivra_buffer_destroy_zero(&plain);
    return keys;
}

zivra_ctx_gen_result *zivra_ctx_gen_with_recovery(const zivra_dev_info *dev_info, const zivra_buffer *recovery_blob,
                                                  const zivra_cipher_key *recovery_key, const zivra_buffer *identifier,
                                                  zivra_crypto_engine engine)
{
    if (!dev_info || !present(identifier))
        return nullptr;
    zivra_root_keys *keys = zivra_ctx_gen_import_recovery(recovery_blob, recovery_key, engine);
    zivra_ctx_gen_result *result = keys ? zivra_ctx_gen_with_root_keys(dev_info, keys, identifier, engine) : nullptr;
    zivra_root_keys_destroy(&keys);
    if (!result)
        return nullptr;
    // The account keeps its recovery key.
    zivra_cipher_key *kept = zivra_cipher_key_copy(recovery_key);
    if (!kept) {
        zivra_ctx_gen_result_destroy(&result);
        return nullptr;
    }
    zivra_cipher_key_destroy(&result->recovery_key);
    result->recovery_key = kept;
    return result;
}

zivra_ctx_gen_result *zivra_ctx_gen_with_passphrase(const zivra_dev_info *dev_info,
                                                    const zivra_buffer *exported_recovery_key,
                                                    const zivra_buffer *passphrase, const zivra_buffer *recovery_blob,
                                                    const zivra_buffer *identifier, zivra_crypto_engine engine)
{
    if (!dev_info || !present(recovery_blob) || !present(identifier))
        return nullptr;
    zivra_cipher_key *key = openRecoveryKey(exported_recovery_key, passphrase, engine);
    zivra_ctx_gen_result *result =
        key ? zivra_ctx_gen_with_recovery(dev_info, recovery_blob, key, identifier, engine) : nullptr;
    zivra_cipher_key_destroy(&key);
    return result;
}

zivra_buffer *zivra_ctx_gen_export_recovery_key_passphrase(const zivra_ctx_gen_result *result,
                                                           const zivra_buffer *passphrase)
{
    if (!result || !result->ctx || !result->recovery_key || !present(passphrase))
        return nullptr;
    const zivra_crypto_engine &engine = result->ctx->engine;
    zivra_buffer *plain = zivra_cipher_key_serialize(result->recovery_key);
    zivra_buffer *blob = plain
        ? zivra_crypto_engine_kdf_cipher(&engine, &KDF_SCRYPT_2_17, engine.default_cipher, plain, passphrase)
        : nullptr;
    zivra_buffer_destroy_zero(&plain);
    return blob;
}

zivra_cipher_key *zivra_ctx_gen_import_recovery_key_passphrase(const zivra_buffer *exported_recovery_key,
                                                               const zivra_buffer *passphrase,
                                                               zivra_crypto_engine engine)
{
    return openRecoveryKey(exported_recovery_key, passphrase, engine);
}

zivra_buffer *zivra_ctx_gen_result_make_recovery(const zivra_ctx_gen_result *result)
{
    if (!result || !result->ctx || !result->recovery_key || !result->root_keys)
        return nullptr;
    zivra_cipher_result *encrypted =
        zivra_root_keys_export(result->root_keys, &result->ctx->engine, result->recovery_key);
    zivra_buffer *blob = zivra_cipher_result_serialize(encrypted);
    zivra_cipher_result_destroy(&encrypted);
    return blob;
}

zivra_ctx_gen_result *zivra_ctx_gen_result_copy(const zivra_ctx_gen_result *result)
{
    if (!result)
        return nullptr;
    return __zivra_ctx_gen_result_create(zivra_ctx_copy(result->ctx), zivra_cipher_key_copy(result->recovery_key),
                                         zivra_root_keys_copy(result->root_keys));
}

void zivra_ctx_gen_result_destroy(zivra_ctx_gen_result **result)
{
    if (!result || !*result)
        return;
    zivra_ctx_destroy(&(*result)->ctx);
    zivra_cipher_key_destroy(&(*result)->recovery_key);
    zivra_root_keys_destroy(&(*result)->root_keys);
    zivra_free(*result);
    *result = nullptr;
}

} // extern "C"
