#include "zivra_cipher.h"

#include <cstring>

extern "C" {

const zivra_cipher CIPHER_AES256_GCM = { 0, 32, 12, 16, 1 };
const zivra_cipher CIPHER_AES256_CTR = { 1, 32, 16, 0, 0 };
const zivra_digest DIGEST_SHA_256 = { 0, 1, 32 };
const zivra_digest DIGEST_SHA_384 = { 0, 2, 48 };
const zivra_digest DIGEST_SHA_512 = { 0, 3, 64 };

const zivra_cipher *zivra_cipher_find(uint32_t cipher_id)
{
    switch (cipher_id) {
    case 0: return &CIPHER_AES256_GCM;
    case 1: return &CIPHER_AES256_CTR;
    default: return nullptr;
    }
}

const zivra_digest *zivra_digest_find_with_id(uint8_t digest_id)
{
    switch (digest_id) {
    case 1: return &DIGEST_SHA_256;
    case 2: return &DIGEST_SHA_384;
    case 3: return &DIGEST_SHA_512;
    default: return nullptr;
    }
}

zivra_digest zivra_digest_matching_cipher(zivra_cipher)
{
    return DIGEST_SHA_256;
}

zivra_digest zivra_digest_matching_curve(const zivra_ec_curve *)
{
    return DIGEST_SHA_512;
}

zivra_cipher zivra_exchange_cipher_matching_cipher(zivra_cipher)
{
    return CIPHER_AES256_CTR;
}

zivra_cipher_key *zivra_cipher_key_create(zivra_cipher cipher, zivra_buffer *key_data)
{
    // The key takes the bytes even when it cannot be made, so no caller
    // has to remember to wipe them.
    auto *key = key_data && key_data->bytes && key_data->length == cipher.key_length
        ? static_cast<zivra_cipher_key *>(zivra_alloc(sizeof(zivra_cipher_key)))
        : nullptr;
    if (!key) {
        zivra_buffer_destroy_zero(&key_data);
        return nullptr;
    }
    key->cipher = cipher;
    key->key_data = key_data;
    return key;
}

zivra_cipher_key *zivra_cipher_key_copy(const zivra_cipher_key *key)
{
    if (!key)
        return nullptr;
    zivra_buffer *data = zivra_buffer_copy(key->key_data);
    if (!data)
        return nullptr;
    return zivra_cipher_key_create(key->cipher, data);
}

void zivra_cipher_key_destroy(zivra_cipher_key **key)
{
    if (!key || !*key)
        return;
    zivra_buffer_destroy_zero(&(*key)->key_data);
    zivra_free(*key);
    *key = nullptr;
}

zivra_buffer *zivra_cipher_key_serialize(const zivra_cipher_key *key)
{
    if (!key || !key->key_data || key->key_data->length != key->cipher.key_length)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty(1 + key->key_data->length);
    if (!out)
        return nullptr;
    out->bytes[0] = static_cast<uint8_t>(key->cipher.cipher_id);
    std::memcpy(out->bytes + 1, key->key_data->bytes, key->key_data->length);
    return out;
}

static zivra_cipher_key *cipherKeyFromBytes(const uint8_t *bytes, uint64_t length)
{
    if (!bytes || length < 2)
        return nullptr;
    const zivra_cipher *cipher = zivra_cipher_find(bytes[0]);
    if (!cipher || length - 1 < cipher->key_length)
        return nullptr;
    zivra_buffer *data = zivra_buffer_create(bytes + 1, cipher->key_length);
    if (!data)
        return nullptr;
    return zivra_cipher_key_create(*cipher, data);
}

zivra_cipher_key *zivra_cipher_key_from_buffer(const zivra_buffer *buffer)
{
    return buffer ? cipherKeyFromBytes(buffer->bytes, buffer->length) : nullptr;
}

bool zivra_cipher_key_to_protobytes(ProtobufCBinaryData *field, const zivra_cipher_key *key)
{
    if (!field)
        return false;
    zivra_buffer *serialized = zivra_cipher_key_serialize(key);
    const bool ok = zivra_buffer_to_protobytes(field, serialized);
    zivra_buffer_destroy_zero(&serialized);
    return ok;
}

zivra_cipher_key *zivra_cipher_key_from_protobytes(const ProtobufCBinaryData *field)
{
    return field ? cipherKeyFromBytes(field->data, field->len) : nullptr;
}

zivra_cipher_result *zivra_cipher_result_create(zivra_cipher cipher, zivra_buffer *iv, zivra_buffer *cipher_text,
                                                zivra_buffer *auth_tag)
{
    const bool valid = iv && iv->length == cipher.iv_length && (auth_tag || !cipher.is_authenticated)
        && (!auth_tag || auth_tag->length == cipher.auth_tag_length);
    auto *result = valid ? static_cast<zivra_cipher_result *>(zivra_alloc(sizeof(zivra_cipher_result))) : nullptr;
    if (!result) {
        zivra_buffer_destroy(&iv);
        zivra_buffer_destroy(&cipher_text);
        zivra_buffer_destroy(&auth_tag);
        return nullptr;
    }
    result->cipher = cipher;
    result->iv = iv;
    result->cipher_text = cipher_text;
    result->auth_tag = auth_tag;
    return result;
}

zivra_cipher_result *zivra_cipher_result_copy(const zivra_cipher_result *result)
{
    if (!result)
        return nullptr;
    zivra_buffer *iv = zivra_buffer_copy(result->iv);
    zivra_buffer *text = result->cipher_text ? zivra_buffer_copy(result->cipher_text) : nullptr;
    zivra_buffer *tag = result->auth_tag ? zivra_buffer_copy(result->auth_tag) : nullptr;
    if (iv && (text || !result->cipher_text) && (tag || !result->auth_tag))
        return zivra_cipher_result_create(result->cipher, iv, text, tag);
    zivra_buffer_destroy(&iv);
    zivra_buffer_destroy(&text);
    zivra_buffer_destroy(&tag);
    return nullptr;
}

void zivra_cipher_result_destroy(zivra_cipher_result **result)
{
    if (!result || !*result)
        return;
    zivra_buffer_destroy(&(*result)->iv);
    zivra_buffer_destroy(&(*result)->cipher_text);
    zivra_buffer_destroy(&(*result)->auth_tag);
    zivra_free(*result);
    *result = nullptr;
}

bool zivra_cipher_result_is_valid(const zivra_cipher_result *result)
{
    return result && result->iv && (!result->cipher.is_authenticated || result->auth_tag);
}

zivra_buffer *zivra_cipher_result_serialize(const zivra_cipher_result *result)
{
    if (!zivra_cipher_result_is_valid(result))
        return nullptr;
    const uint8_t id = static_cast<uint8_t>(result->cipher.cipher_id);
    zivra_buffer idBuffer = { 1, const_cast<uint8_t *>(&id) };
    const zivra_buffer *parts[4] = { &idBuffer, result->iv,
                                     result->cipher.is_authenticated ? result->auth_tag : nullptr,
                                     result->cipher_text };
    return zivra_buffer_concat_multi(parts, 4);
}

static zivra_cipher_result *cipherResultFromBytes(const uint8_t *bytes, uint64_t length)
{
    if (!bytes || length == 0)
        return nullptr;
    const zivra_cipher *cipher = zivra_cipher_find(bytes[0]);
    if (!cipher)
        return nullptr;
    const uint64_t tagLength = cipher->is_authenticated ? cipher->auth_tag_length : 0;
    const uint64_t header = 1 + cipher->iv_length + tagLength;
    if (length < header)
        return nullptr;
    zivra_buffer *iv = zivra_buffer_create(bytes + 1, cipher->iv_length);
    zivra_buffer *tag = tagLength ? zivra_buffer_create(bytes + 1 + cipher->iv_length, tagLength) : nullptr;
    zivra_buffer *text = length > header ? zivra_buffer_create(bytes + header, length - header) : nullptr;
    if (iv && (tag || !tagLength) && (text || length == header))
        return zivra_cipher_result_create(*cipher, iv, text, tag);
    zivra_buffer_destroy(&iv);
    zivra_buffer_destroy(&tag);
    zivra_buffer_destroy(&text);
    return nullptr;
}

zivra_cipher_result *zivra_cipher_result_from_buffer(const zivra_buffer *buffer)
{
    return buffer ? cipherResultFromBytes(buffer->bytes, buffer->length) : nullptr;
}

bool zivra_cipher_result_to_protobytes(ProtobufCBinaryData *field, const zivra_cipher_result *result)
{
    if (!field)
        return false;
    zivra_buffer *serialized = zivra_cipher_result_serialize(result);
    const bool ok = zivra_buffer_to_protobytes(field, serialized);
    zivra_buffer_destroy_zero(&serialized);
    return ok;
}

zivra_cipher_result *zivra_cipher_result_from_protobytes(const ProtobufCBinaryData *field)
{
    return field ? cipherResultFromBytes(field->data, field->len) : nullptr;
}

} // extern "C"
