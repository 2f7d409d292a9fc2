#include "zivra_buffer.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace {

bool lengthOk(uint64_t length)
{
    return length >= 1 && length <= ZIVRA_BUFFER_LIMIT;
}

void **slotsOf(const zivra_array *array)
{
    return array->item_slots ? reinterpret_cast<void **>(array->item_slots->bytes) : nullptr;
}

const char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

} // namespace

extern "C" {

void *zivra_alloc(size_t size)
{
    return size == 0 ? nullptr : std::malloc(size);
}

void *zivra_alloc_zero(size_t size)
{
    return size == 0 ? nullptr : std::calloc(1, size);
}

void zivra_free(void *block)
{
    std::free(block);
}

void zivra_zero(void *block, size_t size)
{
    // glibc has no memset_s; OPENSSL_cleanse cannot be elided and cannot fail.
    if (block && size)
        OPENSSL_cleanse(block, size);
}

zivra_buffer *zivra_buffer_create_empty(uint64_t length)
{
    if (!lengthOk(length))
        return nullptr;
    auto *buffer = static_cast<zivra_buffer *>(zivra_alloc(sizeof(zivra_buffer)));
    if (!buffer)
        return nullptr;
    buffer->bytes = static_cast<uint8_t *>(zivra_alloc(static_cast<size_t>(length)));
    if (!buffer->bytes) {
        zivra_free(buffer);
        return nullptr;
    }
    buffer->length = length;
    return buffer;
}

zivra_buffer *zivra_buffer_create_empty_zero(uint64_t length)
{
    zivra_buffer *buffer = zivra_buffer_create_empty(length);
    if (buffer)
        std::memset(buffer->bytes, 0, static_cast<size_t>(length));
    return buffer;
}

zivra_buffer *zivra_buffer_create(const uint8_t *bytes, uint64_t length)
{
    if (!bytes)
        return nullptr;
    zivra_buffer *buffer = zivra_buffer_create_empty(length);
    if (buffer)
        std::memcpy(buffer->bytes, bytes, static_cast<size_t>(length));
    return buffer;
}

zivra_buffer *zivra_buffer_copy(const zivra_buffer *buffer)
{
    if (!buffer || !buffer->bytes)
        return nullptr;
    return zivra_buffer_create(buffer->bytes, buffer->length);
}

static bool sectionOk(const zivra_buffer *buffer, uint64_t start, uint64_t length)
{
    return buffer && buffer->bytes && start <= ZIVRA_BUFFER_LIMIT - 1 && length >= 1
        && length <= ZIVRA_BUFFER_LIMIT - 1 && start + length <= ZIVRA_BUFFER_LIMIT
        && start + length <= buffer->length;
}

zivra_buffer *zivra_buffer_copy_section(const zivra_buffer *buffer, uint64_t start, uint64_t length)
{
    if (!sectionOk(buffer, start, length))
        return nullptr;
    return zivra_buffer_create(buffer->bytes + start, length);
}

zivra_buffer *zivra_buffer_concat(const zivra_buffer *first, const zivra_buffer *second)
{
    if (!first || !second || first->length > ZIVRA_BUFFER_LIMIT || second->length > ZIVRA_BUFFER_LIMIT)
        return nullptr;
    const zivra_buffer *parts[2] = { first, second };
    return zivra_buffer_concat_multi(parts, 2);
}

zivra_buffer *zivra_buffer_concat_multi(const zivra_buffer *const *buffers, uint8_t count)
{
    if (!buffers || count == 0)
        return nullptr;
    uint64_t total = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const zivra_buffer *part = buffers[i];
        if (!part || part->length == 0)
            continue;
        if (!part->bytes || part->length > ZIVRA_BUFFER_LIMIT)
            return nullptr;
        total += part->length;
        if (total > ZIVRA_BUFFER_LIMIT)
            return nullptr;
    }
    zivra_buffer *out = zivra_buffer_create_empty(total);
    if (!out)
        return nullptr;
    uint64_t at = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const zivra_buffer *part = buffers[i];
        if (!part || part->length == 0)
            continue;
        std::memcpy(out->bytes + at, part->bytes, static_cast<size_t>(part->length));
        at += part->length;
    }
    return out;
}

bool zivra_buffer_modify_section(zivra_buffer *buffer, const uint8_t *source, uint64_t start, uint64_t length)
{
    if (!source || !sectionOk(buffer, start, length))
        return false;
    std::memcpy(buffer->bytes + start, source, static_cast<size_t>(length));
    return true;
}

bool zivra_buffer_is_equal(const zivra_buffer *a, const zivra_buffer *b, zivra_compare_fn compare)
{
    if (!a || !b || a->length != b->length)
        return false;
    if (a->length == 0)
        return true;
    if (!a->bytes || !b->bytes)
        return false;
    const size_t n = static_cast<size_t>(a->length);
    return (compare ? compare(a->bytes, b->bytes, n) : std::memcmp(a->bytes, b->bytes, n)) == 0;
}

void zivra_buffer_destroy(zivra_buffer **buffer)
{
    if (!buffer || !*buffer)
        return;
    zivra_free((*buffer)->bytes);
    zivra_free(*buffer);
    *buffer = nullptr;
}

void zivra_buffer_destroy_zero(zivra_buffer **buffer)
{
    if (!buffer || !*buffer)
        return;
    // A shortened buffer is only wiped up to its length; callers that shorten
    // secrets wipe the tail themselves.
    zivra_zero((*buffer)->bytes, static_cast<size_t>((*buffer)->length));
    zivra_buffer_destroy(buffer);
}

zivra_buffer *zivra_buffer_from_protobytes(const ProtobufCBinaryData *field)
{
    if (!field)
        return nullptr;
    return zivra_buffer_create(field->data, field->len);
}

bool zivra_buffer_to_protobytes(ProtobufCBinaryData *field, const zivra_buffer *buffer)
{
    if (!field || !buffer || !buffer->bytes || !lengthOk(buffer->length))
        return false;
    auto *data = static_cast<uint8_t *>(zivra_alloc(static_cast<size_t>(buffer->length)));
    if (!data)
        return false;
    std::memcpy(data, buffer->bytes, static_cast<size_t>(buffer->length));
    field->data = data;
    field->len = static_cast<size_t>(buffer->length);
    return true;
}

zivra_array *zivra_array_new(uint32_t item_count, uint8_t item_type, zivra_array_copy_fn copy,
                             zivra_array_destroy_fn destroy)
{
    if (!copy || !destroy)
        return nullptr;
    auto *array = static_cast<zivra_array *>(zivra_alloc_zero(sizeof(zivra_array)));
    if (!array)
        return nullptr;
    if (item_count > 0) {
        array->item_slots = zivra_buffer_create_empty_zero(static_cast<uint64_t>(item_count) * sizeof(void *));
        if (!array->item_slots) {
            zivra_free(array);
            return nullptr;
        }
    }
    array->item_count = item_count;
    array->item_type = item_type;
    array->copy = copy;
    array->destroy = destroy;
    return array;
}

uint32_t zivra_array_get_item_count(const zivra_array *array)
{
    return array ? array->item_count : 0;
}

bool zivra_array_set_item(zivra_array *array, uint32_t index, void *item, bool copy)
{
    if (!array || index >= array->item_count || !array->item_slots)
        return false;
    void **slots = slotsOf(array);
    void *stored = item;
    if (copy && item) {
        stored = array->copy(item);
        if (!stored)
            return false;
    }
    if (copy && slots[index])
        array->destroy(&slots[index]);
    slots[index] = stored;
    return true;
}

void *zivra_array_fetch_item(const zivra_array *array, uint32_t index, bool copy)
{
    if (!array || index >= array->item_count || !array->item_slots)
        return nullptr;
    void *item = slotsOf(array)[index];
    if (!copy || !item)
        return item;
    return array->copy(item);
}

zivra_array *zivra_array_copy(const zivra_array *array, bool deep)
{
    if (!array)
        return nullptr;
    zivra_array *out = zivra_array_new(array->item_count, array->item_type, array->copy, array->destroy);
    if (!out)
        return nullptr;
    for (uint32_t i = 0; i < array->item_count; ++i) {
        void *item = slotsOf(array)[i];
        if (!item)
            continue;
        if (!zivra_array_set_item(out, i, item, deep)) {
            zivra_array_destroy(&out, deep);
            return nullptr;
        }
    }
    return out;
}

void zivra_array_destroy(zivra_array **array, bool destroy_items)
{
    if (!array || !*array)
        return;
    zivra_array *a = *array;
    if (destroy_items && a->item_slots) {
        void **slots = slotsOf(a);
        for (uint32_t i = 0; i < a->item_count; ++i) {
            if (slots[i])
                a->destroy(&slots[i]);
        }
    }
    zivra_buffer_destroy(&a->item_slots);
    zivra_free(a);
    *array = nullptr;
}

zivra_buffer *base32_encode(const zivra_buffer *buffer)
{
    if (!buffer || !buffer->bytes || buffer->length == 0 || buffer->length > UINT64_MAX / 8)
        return nullptr;
    const uint64_t n = buffer->length;
    const uint64_t outLen = (8 * n + 4) / 5;
    zivra_buffer *out = zivra_buffer_create_empty(outLen);
    if (!out)
        return nullptr;
    uint64_t o = 0;
    for (uint64_t i = 0; i < n; i += 5) {
        uint8_t block[5] = {};
        const uint64_t r = n - i < 5 ? n - i : 5;
        std::memcpy(block, buffer->bytes + i, static_cast<size_t>(r));
        uint64_t bits = 0;
        for (uint8_t b : block)
            bits = (bits << 8) | b;
        const uint64_t symbols = (8 * r + 4) / 5;
        for (uint64_t s = 0; s < symbols; ++s)
            out->bytes[o++] = static_cast<uint8_t>(kAlphabet[(bits >> (35 - 5 * s)) & 0x1f]);
    }
    return out;
}

zivra_buffer *base32_decode(const zivra_buffer *text)
{
    if (!text || !text->bytes || text->length < 2 || text->length > UINT64_MAX / 5)
        return nullptr;
    int8_t table[256];
    std::memset(table, -1, sizeof table);
    for (int8_t v = 0; v < 32; ++v)
        table[static_cast<uint8_t>(kAlphabet[v])] = v;
    const uint64_t n = text->length;
    for (uint64_t i = 0; i < n; ++i) {
        if (table[text->bytes[i]] < 0)
            return nullptr;
    }
    const uint64_t outLen = 5 * n / 8;
    zivra_buffer *out = zivra_buffer_create_empty(outLen);
    if (!out)
        return nullptr;
    uint64_t o = 0;
    for (uint64_t i = 0; i < n; i += 8) {
        const uint64_t r = n - i < 8 ? n - i : 8;
        uint64_t bits = 0;
        for (uint64_t s = 0; s < 8; ++s)
            bits = (bits << 5) | (s < r ? static_cast<uint64_t>(table[text->bytes[i + s]]) : 0);
        const uint64_t bytes = 5 * r / 8;
        for (uint64_t b = 0; b < bytes; ++b)
            out->bytes[o++] = static_cast<uint8_t>(bits >> (32 - 8 * b));
    }
    return out;
}

} // extern "C"
