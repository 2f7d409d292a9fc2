// Byte buffers, pointer arrays and memory helpers of the crypto library.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <protobuf-c/protobuf-c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZIVRA_BUFFER_LIMIT ((uint64_t)0x7fffffefULL)

typedef struct zivra_buffer
{
    uint64_t length;
    uint8_t *bytes;
} zivra_buffer;

typedef void *(*zivra_array_copy_fn)(const void *item);
typedef void (*zivra_array_destroy_fn)(void **item);
typedef int (*zivra_compare_fn)(const void *a, const void *b, size_t length);

typedef struct zivra_array
{
    uint32_t item_count;
    uint8_t item_type;
    zivra_array_copy_fn copy;
    zivra_array_destroy_fn destroy;
    zivra_buffer *item_slots;
} zivra_array;

void *zivra_alloc(size_t size);
void *zivra_alloc_zero(size_t size);
void zivra_free(void *block);
void zivra_zero(void *block, size_t size);

zivra_buffer *zivra_buffer_create(const uint8_t *bytes, uint64_t length);
zivra_buffer *zivra_buffer_create_empty(uint64_t length);
zivra_buffer *zivra_buffer_create_empty_zero(uint64_t length);
zivra_buffer *zivra_buffer_copy(const zivra_buffer *buffer);
zivra_buffer *zivra_buffer_copy_section(const zivra_buffer *buffer, uint64_t start, uint64_t length);
zivra_buffer *zivra_buffer_concat(const zivra_buffer *first, const zivra_buffer *second);
zivra_buffer *zivra_buffer_concat_multi(const zivra_buffer *const *buffers, uint8_t count);
bool zivra_buffer_modify_section(zivra_buffer *buffer, const uint8_t *source, uint64_t start, uint64_t length);
bool zivra_buffer_is_equal(const zivra_buffer *a, const zivra_buffer *b, zivra_compare_fn compare);
void zivra_buffer_destroy(zivra_buffer **buffer);
void zivra_buffer_destroy_zero(zivra_buffer **buffer);
zivra_buffer *zivra_buffer_from_protobytes(const ProtobufCBinaryData *field);
bool zivra_buffer_to_protobytes(ProtobufCBinaryData *field, const zivra_buffer *buffer);

zivra_array *zivra_array_new(uint32_t item_count, uint8_t item_type, zivra_array_copy_fn copy,
                             zivra_array_destroy_fn destroy);
uint32_t zivra_array_get_item_count(const zivra_array *array);
bool zivra_array_set_item(zivra_array *array, uint32_t index, void *item, bool copy);
void *zivra_array_fetch_item(const zivra_array *array, uint32_t index, bool copy);
zivra_array *zivra_array_copy(const zivra_array *array, bool deep);
void zivra_array_destroy(zivra_array **array, bool destroy_items);

zivra_buffer *base32_encode(const zivra_buffer *buffer);
zivra_buffer *base32_decode(const zivra_buffer *text);

#ifdef __cplusplus
}
#endif
