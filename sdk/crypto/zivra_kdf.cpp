#include "zivra_kdf.h"

#include <crypt.h>
#include <libscrypt.h>

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t scryptCost(uint32_t log2N, uint32_t r, uint32_t p)
{
    return (log2N << 16) | (r << 8) | p;
}

bool present(const zivra_buffer *b)
{
    return b && b->bytes && b->length > 0;
}

const zivra_kdf_algo *algoForId(uint8_t id)
{
    switch (id) {
    case 1: return &KDF_SCRYPT_2_17;
    case 2: return &KDF_SCRYPT_2_18;
    case 3: return &KDF_SCRYPT_2_19;
    case 4: return &KDF_SCRYPT_2_20;
    case 5: return &KDF_BCRYPT_15;
    default: return nullptr;
    }
}

const char kBcryptSetting[] = "$2y$15$";
constexpr size_t kBcryptSettingLength = sizeof(kBcryptSetting) - 1;

// crypt_rn keeps password-derived state in its work area: wipe it on release.
struct CryptArea
{
    crypt_data data {};
    ~CryptArea() { zivra_zero(&data, sizeof data); }
};

zivra_buffer *deriveBcrypt(const zivra_kdf_meta *meta, const zivra_buffer *input)
{
    if (meta->algo.algo_id != 5 || !meta->salt || meta->salt->length != meta->algo.salt_size)
        return nullptr;
    char setting[64] = {};
    std::memcpy(setting, kBcryptSetting, kBcryptSettingLength);
    std::memcpy(setting + kBcryptSettingLength, meta->salt->bytes, meta->salt->length);
    // The password is the input as a C string; a copy carries the terminator.
    zivra_buffer *password = zivra_buffer_create_empty_zero(input->length + 1);
    if (!password)
        return nullptr;
    std::memcpy(password->bytes, input->bytes, input->length);
    auto area = std::make_unique<CryptArea>();
    const char *text = crypt_rn(reinterpret_cast<const char *>(password->bytes), setting, &area->data,
                                static_cast<int>(sizeof area->data));
    zivra_buffer_destroy_zero(&password);
    // libxcrypt reports failure with NULL or a text starting with '*'.
    if (!text || text[0] == '*')
        return nullptr;
    const size_t length = strnlen(text, 64);
    if (length == 0 || length >= 64)
        return nullptr;
    return zivra_buffer_create(reinterpret_cast<const uint8_t *>(text), length);
}

zivra_buffer *deriveScrypt(const zivra_kdf_meta *meta, const zivra_buffer *input)
{
    if (!present(meta->salt) || meta->algo.output_size == 0)
        return nullptr;
    const uint32_t log2N = (meta->algo.cost >> 16) & 0xff;
    const uint32_t r = (meta->algo.cost >> 8) & 0xff;
    const uint32_t p = meta->algo.cost & 0xff;
    if (log2N == 0 || log2N >= 64)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty(meta->algo.output_size);
    if (!out)
        return nullptr;
    if (libscrypt_scrypt(input->bytes, input->length, meta->salt->bytes, meta->salt->length,
                         uint64_t(1) << log2N, r, p, out->bytes, out->length) != 0)
        zivra_buffer_destroy_zero(&out);
    return out;
}

zivra_buffer *deriveHkdf(const zivra_kdf_meta *meta, const zivra_buffer *input)
{
    switch (meta->algo.algo_id) {
    case 6:
    case 7:
    case 8: {
        const zivra_digest *base = zivra_digest_find_with_id(static_cast<uint8_t>(meta->algo.algo_id - 5));
        zivra_digest digest = *base;
        digest.size = meta->algo.output_size;
        return openssl_hkdf(input, meta->salt, meta->info, digest);
    }
    case 9:
        return openssl_hkdf_expand(input, meta->info, DIGEST_SHA_512, meta->algo.output_size);
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

const zivra_kdf_algo KDF_SCRYPT_2_17 = { 1, 1, 16, 32, scryptCost(17, 8, 1) };
const zivra_kdf_algo KDF_SCRYPT_2_18 = { 1, 2, 16, 32, scryptCost(18, 8, 1) };
const zivra_kdf_algo KDF_SCRYPT_2_19 = { 1, 3, 16, 32, scryptCost(19, 8, 1) };
const zivra_kdf_algo KDF_SCRYPT_2_20 = { 1, 4, 16, 32, scryptCost(20, 8, 1) };
const zivra_kdf_algo KDF_BCRYPT_15 = { 0, 5, 22, 64, 15 };
const zivra_kdf_algo KDF_HKDF_SHA256 = { 2, 6, 32, 32, 0 };
const zivra_kdf_algo KDF_HKDF_SHA384 = { 2, 7, 48, 48, 0 };
const zivra_kdf_algo KDF_HKDF_SHA512 = { 2, 8, 64, 64, 0 };

zivra_kdf_meta *zivra_kdf_meta_create(zivra_kdf_algo algo, zivra_buffer *salt, zivra_buffer *info)
{
    bool valid = false;
    if (algo.algo_type == ZIVRA_KDF_TYPE_HKDF)
        valid = salt || info;
    else if (algo.algo_type == ZIVRA_KDF_TYPE_BCRYPT || algo.algo_type == ZIVRA_KDF_TYPE_SCRYPT)
        valid = salt && salt->length == algo.salt_size;
    auto *meta = valid ? static_cast<zivra_kdf_meta *>(zivra_alloc(sizeof(zivra_kdf_meta))) : nullptr;
    if (!meta) {
        zivra_buffer_destroy_zero(&salt);
        zivra_buffer_destroy(&info);
        return nullptr;
    }
    meta->algo = algo;
    meta->salt = salt;
    meta->info = info;
    return meta;
}

zivra_kdf_meta *zivra_kdf_meta_create_hkdf_expand(const zivra_digest *digest, zivra_buffer *info,
                                                  uint8_t output_size)
{
    if (!digest || digest->digest_id != 3 || !info) {
        zivra_buffer_destroy(&info);
        return nullptr;
    }
    const zivra_kdf_algo algo = { ZIVRA_KDF_TYPE_HKDF, 9, 64, output_size, 0 };
    return zivra_kdf_meta_create(algo, nullptr, info);
}

uint64_t zivra_kdf_meta_size_with_buffer(const zivra_buffer *buffer)
{
    if (!buffer || !buffer->bytes || buffer->length < 2)
        return 0;
    const zivra_kdf_algo *algo = algoForId(buffer->bytes[0]);
    return algo ? uint64_t(algo->salt_size) + 1 : 0;
}

zivra_kdf_meta *zivra_kdf_meta_create_with_buffer(const zivra_buffer *buffer)
{
    const uint64_t size = zivra_kdf_meta_size_with_buffer(buffer);
    if (size == 0 || buffer->length < size)
        return nullptr;
    zivra_buffer *salt = zivra_buffer_create(buffer->bytes + 1, size - 1);
    if (!salt)
        return nullptr;
    return zivra_kdf_meta_create(*algoForId(buffer->bytes[0]), salt, nullptr);
}

zivra_buffer *zivra_kdf_meta_serialize(const zivra_kdf_meta *meta)
{
    if (!meta || !present(meta->salt))
        return nullptr;
    const uint8_t id = static_cast<uint8_t>(meta->algo.algo_id);
    zivra_buffer idBuffer = { 1, const_cast<uint8_t *>(&id) };
    return zivra_buffer_concat(&idBuffer, meta->salt);
}

zivra_kdf_meta *zivra_kdf_meta_copy(const zivra_kdf_meta *meta)
{
    if (!meta)
        return nullptr;
    zivra_buffer *salt = meta->salt ? zivra_buffer_copy(meta->salt) : nullptr;
    zivra_buffer *info = meta->info ? zivra_buffer_copy(meta->info) : nullptr;
    if ((salt || !meta->salt) && (info || !meta->info))
        return zivra_kdf_meta_create(meta->algo, salt, info);
    zivra_buffer_destroy_zero(&salt);
    zivra_buffer_destroy(&info);
    return nullptr;
}

void zivra_kdf_meta_destroy(zivra_kdf_meta **meta)
{
    if (!meta || !*meta)
        return;
    zivra_buffer_destroy_zero(&(*meta)->salt);
    zivra_buffer_destroy(&(*meta)->info);
    zivra_free(*meta);
    *meta = nullptr;
}

zivra_kdf_result *zivra_kdf_result_create(zivra_kdf_meta *meta, zivra_buffer *hash)
{
    auto *result = meta && hash ? static_cast<zivra_kdf_result *>(zivra_alloc(sizeof(zivra_kdf_result))) : nullptr;
    if (!result) {
        zivra_kdf_meta_destroy(&meta);
        zivra_buffer_destroy_zero(&hash);
        return nullptr;
    }
    result->meta = meta;
    result->hash = hash;
    return result;
}

zivra_kdf_result *zivra_kdf_result_copy(const zivra_kdf_result *result)
{
    if (!result)
        return nullptr;
    zivra_kdf_meta *meta = zivra_kdf_meta_copy(result->meta);
    zivra_buffer *hash = zivra_buffer_copy(result->hash);
    return zivra_kdf_result_create(meta, hash);
}

void zivra_kdf_result_destroy(zivra_kdf_result **result)
{
    if (!result || !*result)
        return;
    zivra_buffer_destroy_zero(&(*result)->hash);
    zivra_kdf_meta_destroy(&(*result)->meta);
    zivra_free(*result);
    *result = nullptr;
}

zivra_kdf_result *zivra_perform_kdf(const zivra_kdf_algo *algo, const zivra_buffer *input)
{
    if (!algo || !present(input))
        return nullptr;
    zivra_buffer *salt = nullptr;
    if (algo->algo_type == ZIVRA_KDF_TYPE_SCRYPT || algo->algo_type == ZIVRA_KDF_TYPE_HKDF) {
        salt = openssl_crypto_random(algo->salt_size);
    } else if (algo->algo_type == ZIVRA_KDF_TYPE_BCRYPT) {
        zivra_buffer *random = openssl_crypto_random(16);
        char setting[30] = {};
        const char *made = random ? crypt_gensalt_rn("$2y$", algo->cost, reinterpret_cast<const char *>(random->bytes),
                                                     16, setting, sizeof setting)
                                  : nullptr;
        zivra_buffer_destroy_zero(&random);
        if (made && strnlen(setting, sizeof setting) == kBcryptSettingLength + algo->salt_size)
            salt = zivra_buffer_create(reinterpret_cast<const uint8_t *>(setting) + kBcryptSettingLength,
                                       algo->salt_size);
        zivra_zero(setting, sizeof setting);
    } else {
        return nullptr;
    }
    if (!salt)
        return nullptr;
    zivra_kdf_meta *meta = zivra_kdf_meta_create(*algo, salt, nullptr);
    if (!meta)
        return nullptr;
    zivra_kdf_result *result = zivra_perform_kdf_meta(meta, input);
    zivra_kdf_meta_destroy(&meta);
    return result;
}

zivra_kdf_result *zivra_perform_kdf_meta(const zivra_kdf_meta *meta, const zivra_buffer *input)
{
    if (!meta || !present(input))
        return nullptr;
    zivra_buffer *output = nullptr;
    switch (meta->algo.algo_type) {
    case ZIVRA_KDF_TYPE_BCRYPT: output = deriveBcrypt(meta, input); break;
    case ZIVRA_KDF_TYPE_SCRYPT: output = deriveScrypt(meta, input); break;
    case ZIVRA_KDF_TYPE_HKDF: output = deriveHkdf(meta, input); break;
    default: return nullptr;
    }
    if (!output)
        return nullptr;
    zivra_kdf_meta *copy = zivra_kdf_meta_copy(meta);
    return zivra_kdf_result_create(copy, output);
}

const zivra_kdf_algo *zivra_hkdf_algo_for_digest(const zivra_digest *digest)
{
    if (!digest)
        return nullptr;
    switch (digest->digest_id) {
    case 1: return &KDF_HKDF_SHA256;
    case 2: return &KDF_HKDF_SHA384;
    case 3: return &KDF_HKDF_SHA512;
    default: return nullptr;
    }
}

zivra_buffer *zivra_crypto_engine_kdf_cipher(const zivra_crypto_engine *engine, const zivra_kdf_algo *algo,
                                             zivra_cipher cipher, const zivra_buffer *value,
                                             const zivra_buffer *passphrase)
{
    if (!engine || !algo || !present(value) || !present(passphrase) || !engine->perform_kdf || !engine->cipher)
        return nullptr;
    if (algo->algo_type != ZIVRA_KDF_TYPE_SCRYPT || !cipher.is_authenticated || algo->output_size != cipher.key_length)
        return nullptr;
    zivra_kdf_result *derived = engine->perform_kdf(algo, passphrase);
    if (!derived)
        return nullptr;
    zivra_buffer *keyBytes = zivra_buffer_copy(derived->hash);
    zivra_cipher_key *key = keyBytes ? zivra_cipher_key_create(cipher, keyBytes) : nullptr;
    zivra_cipher_result *encrypted = key ? engine->cipher(value, nullptr, key, nullptr) : nullptr;
    zivra_buffer *prefix = zivra_kdf_meta_serialize(derived->meta);
    zivra_buffer *body = zivra_cipher_result_serialize(encrypted);
    zivra_buffer *blob = prefix && body ? zivra_buffer_concat(prefix, body) : nullptr;
    zivra_buffer_destroy(&prefix);
    zivra_buffer_destroy(&body);
    zivra_cipher_result_destroy(&encrypted);
    zivra_cipher_key_destroy(&key);
    zivra_kdf_result_destroy(&derived);
    return blob;
}

zivra_buffer *zivra_crypto_engine_kdf_decipher(const zivra_crypto_engine *engine, const zivra_buffer *blob,
                                               const zivra_buffer *passphrase)
{
    if (!engine || !present(blob) || !present(passphrase) || !engine->perform_kdf_meta || !engine->decipher)
        return nullptr;
    const uint64_t prefix = zivra_kdf_meta_size_with_buffer(blob);
    if (prefix == 0 || prefix >= blob->length)
        return nullptr;
    zivra_kdf_meta *meta = zivra_kdf_meta_create_with_buffer(blob);
    if (!meta)
        return nullptr;
    zivra_kdf_result *derived = engine->perform_kdf_meta(meta, passphrase);
    zivra_kdf_meta_destroy(&meta);
    if (!derived)
        return nullptr;
    // A view of the blob's tail: the result parser copies what it keeps.
    const zivra_buffer tail = { blob->length - prefix, blob->bytes + prefix };
    zivra_cipher_result *encrypted = zivra_cipher_result_from_buffer(&tail);
    zivra_buffer *plain = nullptr;
    if (encrypted && derived->hash->length == encrypted->cipher.key_length) {
        zivra_buffer *keyBytes = zivra_buffer_copy(derived->hash);
        zivra_cipher_key *key = keyBytes ? zivra_cipher_key_create(encrypted->cipher, keyBytes) : nullptr;
        if (key)
            plain = engine->decipher(encrypted, nullptr, key, true);
        zivra_cipher_key_destroy(&key);
    }
    zivra_cipher_result_destroy(&encrypted);
    zivra_kdf_result_destroy(&derived);
    return plain;
}

} // extern "C"
