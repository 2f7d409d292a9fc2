#include "zivra_crypto_engine.h"

#include "zivra_file_crypto.h"
#include "zivra_kdf.h"
#include "zivra_openssl_p.h"

#include "mls/crypto/fips.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace {

using namespace zivra_internal;

const EVP_MD *mdFor(zivra_digest digest)
{
    switch (digest.digest_id) {
    case 1: return EVP_sha256();
    case 2: return EVP_sha384();
    case 3: return EVP_sha512();
    default: return nullptr;
    }
}

const char *mdName(zivra_digest digest)
{
    switch (digest.digest_id) {
    case 1: return "SHA256";
    case 2: return "SHA384";
    case 3: return "SHA512";
    default: return nullptr;
    }
}

const EVP_CIPHER *evpCipherFor(uint32_t cipherId)
{
    switch (cipherId) {
    case 0: return EVP_aes_256_gcm();
    case 1: return EVP_aes_256_ctr();
    default: return nullptr;
    }
}

bool present(const zivra_buffer *b)
{
    return b && b->bytes && b->length > 0;
}

constexpr uint64_t kMaxInt = INT_MAX;

zivra_buffer *runHkdf(int mode, const zivra_buffer *key, const zivra_buffer *salt, const zivra_buffer *info,
                      zivra_digest digest, uint64_t length)
{
    const char *md = mdName(digest);
    if (!md || !present(key) || key->length > kMaxInt || length == 0)
        return nullptr;
    if (salt && salt->length > kMaxInt)
        return nullptr;
    if (info && info->length > 1024)
        return nullptr;
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        return nullptr;
    KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return nullptr;
    OSSL_PARAM params[6];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(md), 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key->bytes, key->length);
    if (present(salt))
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt->bytes, salt->length);
    if (present(info))
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info->bytes, info->length);
    params[n] = OSSL_PARAM_construct_end();
    SecretBuffer out(zivra_buffer_create_empty(length));
    if (!out.b || EVP_KDF_derive(ctx.get(), out.b->bytes, out.b->length, params) != 1)
        return nullptr;
    return out.release();
}

} // namespace

extern "C" {

// The FIPS logic lives with the MLS engine's crypto library, so that the
// SDK and the engine settle the same process mode in one place.
bool openssl_is_fips_supported(void)
{
    return ZivraMls::Crypto::Fips::isSupported();
}

bool openssl_enable_fips_mode(void)
{
    return ZivraMls::Crypto::Fips::enable();
}

bool openssl_is_fips_required(void)
{
    return ZivraMls::Crypto::Fips::isRequired();
}

bool openssl_is_fips_mode_on(void)
{
    return ZivraMls::Crypto::Fips::isModeOn();
}

zivra_crypto_engine zivra_crypto_engine_get_default(void)
{
    // FIPS mode whenever the libcrypto has a FIPS provider; a libcrypto
    // without one runs on its default provider unless FIPS is required.
    // A provider that exists but cannot be switched on stops the process.
    ZivraMls::Crypto::Fips::ensureProcessMode();
    zivra_crypto_engine engine {};
    engine.default_curve = EC_CURVE_NIST_P521;
    engine.ec_rand_key = openssl_ec_rand_key;
    engine.ec_key_import = openssl_ec_key_import;
    engine.ec_sign = openssl_ec_sign;
    engine.ec_verify = openssl_ec_verify;
    engine.ecdsa_to_raw = openssl_ecdsa_to_raw;
    engine.ecdsa_from_raw = openssl_ecdsa_from_raw;
    engine.gen_shared_secret = openssl_gen_shared_secret;
    engine.default_cipher = CIPHER_AES256_GCM;
    engine.crypto_random = openssl_crypto_random;
    engine.cipher_key_random = openssl_cipher_key_random;
    engine.cipher = openssl_aes256_encrypt;
    engine.decipher = openssl_aes256_decrypt;
    engine.encrypt_file = openssl_aes256_file_encrypt;
    engine.decrypt_file = openssl_aes256_file_decrypt;
    engine.encrypt_stream = openssl_encrypt_file;
    engine.decrypt_stream = openssl_decrypt_file;
    engine.digest = openssl_sha2;
    engine.digest_file = openssl_sha2_file;
    engine.hmac_create = openssl_hmac_create;
    engine.hmac_verify = openssl_hmac_verify;
    engine.perform_kdf = zivra_perform_kdf;
    engine.perform_kdf_meta = zivra_perform_kdf_meta;
    // File-encryption and EC members stay empty until those primitives exist.
    return engine;
}

zivra_buffer *openssl_crypto_random(uint64_t length)
{
    if (length == 0 || length > kMaxInt || length > ZIVRA_BUFFER_LIMIT)
        return nullptr;
    SecretBuffer out(zivra_buffer_create_empty(length));
    if (!out.b || RAND_bytes(out.b->bytes, static_cast<int>(length)) != 1)
        return nullptr;
    return out.release();
}

zivra_cipher_key *openssl_cipher_key_random(zivra_cipher cipher)
{
    zivra_buffer *bytes = openssl_crypto_random(cipher.key_length);
    if (!bytes)
        return nullptr;
    return zivra_cipher_key_create(cipher, bytes);
}

zivra_cipher_result *openssl_aes256_encrypt(const zivra_buffer *plaintext, const zivra_buffer *additional_data,
                                            const zivra_cipher_key *key, const zivra_buffer *iv)
{
    if (!present(plaintext) || !key || !present(key->key_data))
        return nullptr;
    const zivra_cipher cipher = key->cipher;
    if (additional_data && !cipher.is_authenticated)
        return nullptr;
    const EVP_CIPHER *evp = evpCipherFor(cipher.cipher_id);
    if (!evp || key->key_data->length != cipher.key_length || plaintext->length > kMaxInt)
        return nullptr;
    if (additional_data && (!additional_data->bytes || additional_data->length > kMaxInt))
        return nullptr;
    zivra_buffer *ivCopy = nullptr;
    if (iv) {
        if (iv->length != cipher.iv_length)
            return nullptr;
        ivCopy = zivra_buffer_copy(iv);
    } else {
        ivCopy = openssl_crypto_random(cipher.iv_length);
    }
    if (!ivCopy)
        return nullptr;
    zivra_buffer *text = zivra_buffer_create_empty(plaintext->length);
    zivra_buffer *tag = nullptr;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    bool ok = text && ctx && EVP_EncryptInit_ex(ctx.get(), evp, nullptr, nullptr, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->key_data->bytes, ivCopy->bytes) == 1;
    int len = 0;
    if (ok && present(additional_data))
        ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, additional_data->bytes,
                               static_cast<int>(additional_data->length)) == 1;
    int written = 0;
    if (ok)
        ok = EVP_EncryptUpdate(ctx.get(), text->bytes, &written, plaintext->bytes,
                               static_cast<int>(plaintext->length)) == 1;
    if (ok) {
        ok = EVP_EncryptFinal_ex(ctx.get(), text->bytes + written, &len) == 1;
        written += len;
        ok = ok && static_cast<uint64_t>(written) == plaintext->length;
    }
    if (ok && cipher.is_authenticated && cipher.cipher_id == 0) {
        tag = zivra_buffer_create_empty(cipher.auth_tag_length);
        ok = tag && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, cipher.auth_tag_length, tag->bytes) == 1;
    }
    if (ok)
        return zivra_cipher_result_create(cipher, ivCopy, text, tag);
    zivra_buffer_destroy(&ivCopy);
    zivra_buffer_destroy(&text);
    zivra_buffer_destroy(&tag);
    return nullptr;
}

zivra_buffer *openssl_aes256_decrypt(const zivra_cipher_result *result, const zivra_buffer *additional_data,
                                     const zivra_cipher_key *key, bool authenticated_only)
{
    if (!result || !present(result->cipher_text) || !result->iv || !key || !present(key->key_data))
        return nullptr;
    const zivra_cipher cipher = result->cipher;
    if (authenticated_only && !cipher.is_authenticated)
        return nullptr;
    if (additional_data && !cipher.is_authenticated)
        return nullptr;
    const EVP_CIPHER *evp = evpCipherFor(cipher.cipher_id);
    if (!evp || key->cipher.cipher_id != cipher.cipher_id || result->cipher_text->length > kMaxInt)
        return nullptr;
    if (key->key_data->length != cipher.key_length || result->iv->length != cipher.iv_length)
        return nullptr;
    if (cipher.is_authenticated && (!result->auth_tag || result->auth_tag->length != cipher.auth_tag_length))
        return nullptr;
    if (additional_data && (!additional_data->bytes || additional_data->length > kMaxInt))
        return nullptr;
    const bool gcm = cipher.cipher_id == 0;
    SecretBuffer plain(zivra_buffer_create_empty(result->cipher_text->length));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    bool ok = plain.b && ctx && EVP_DecryptInit_ex(ctx.get(), evp, nullptr, nullptr, nullptr) == 1;
    if (ok && gcm)
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, cipher.iv_length, nullptr) == 1;
    ok = ok && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->key_data->bytes, result->iv->bytes) == 1;
    if (ok && gcm)
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, cipher.auth_tag_length,
                                 result->auth_tag->bytes) == 1;
    int len = 0;
    if (ok && present(additional_data))
        ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, additional_data->bytes,
                               static_cast<int>(additional_data->length)) == 1;
    int written = 0;
    if (ok)
        ok = EVP_DecryptUpdate(ctx.get(), plain.b->bytes, &written, result->cipher_text->bytes,
                               static_cast<int>(result->cipher_text->length)) == 1;
    if (ok) {
        ok = EVP_DecryptFinal_ex(ctx.get(), plain.b->bytes + written, &len) == 1;
        written += len;
        ok = ok && static_cast<uint64_t>(written) == result->cipher_text->length;
    }
    return ok ? plain.release() : nullptr;
}

zivra_buffer *openssl_sha2(const zivra_buffer *data, const zivra_buffer *second, zivra_digest digest)
{
    const EVP_MD *md = mdFor(digest);
    if (!md || !present(data))
        return nullptr;
    MdCtx ctx(EVP_MD_CTX_new());
    zivra_buffer *out = zivra_buffer_create_empty(static_cast<uint64_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    bool ok = out && ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1
        && EVP_DigestUpdate(ctx.get(), data->bytes, data->length) == 1;
    if (ok && present(second))
        ok = EVP_DigestUpdate(ctx.get(), second->bytes, second->length) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out->bytes, &len) == 1 && len == out->length;
    if (!ok)
        zivra_buffer_destroy(&out);
    return out;
}

zivra_buffer *openssl_sha2_file(FILE *file, zivra_digest digest)
{
    const EVP_MD *md = mdFor(digest);
    if (!md || !file)
        return nullptr;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return nullptr;
    uint8_t chunk[4096];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0 && EVP_DigestUpdate(ctx.get(), chunk, got) != 1)
            return nullptr;
        if (got < sizeof chunk) {
            if (std::ferror(file))
                return nullptr;
            break;
        }
    }
    zivra_buffer *out = zivra_buffer_create_empty(static_cast<uint64_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    if (!out || EVP_DigestFinal_ex(ctx.get(), out->bytes, &len) != 1 || len != out->length)
        zivra_buffer_destroy(&out);
    return out;
}

zivra_buffer *openssl_hmac_create(const zivra_buffer *data, const zivra_buffer *key, zivra_digest digest)
{
    const char *md = mdName(digest);
    if (!md || !present(data) || !present(key))
        return nullptr;
    Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    MacCtx ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    if (!ctx)
        return nullptr;
    OSSL_PARAM params[] = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(md), 0),
                            OSSL_PARAM_construct_end() };
    SecretBuffer out(zivra_buffer_create_empty(EVP_MD_get_size(mdFor(digest))));
    size_t len = 0;
    if (!out.b || EVP_MAC_init(ctx.get(), key->bytes, key->length, params) != 1
        || EVP_MAC_update(ctx.get(), data->bytes, data->length) != 1
        || EVP_MAC_final(ctx.get(), out.b->bytes, &len, out.b->length) != 1 || len != out.b->length)
        return nullptr;
    return out.release();
}

bool openssl_hmac_verify(const zivra_buffer *data, const zivra_buffer *key, zivra_digest digest,
                         const zivra_buffer *expected)
{
    zivra_buffer *actual = openssl_hmac_create(data, key, digest);
    const bool same = zivra_buffer_is_equal(actual, expected, CRYPTO_memcmp);
    zivra_buffer_destroy_zero(&actual);
    return same;
}

zivra_buffer *openssl_hkdf(const zivra_buffer *key_material, const zivra_buffer *salt, const zivra_buffer *info,
                           zivra_digest digest)
{
    return runHkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, key_material, salt, info, digest, digest.size);
}

zivra_buffer *openssl_hkdf_expand(const zivra_buffer *prk, const zivra_buffer *info, zivra_digest digest,
                                  uint64_t length)
{
    return runHkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, nullptr, info, digest, length);
}

} // extern "C"
