// Internal helpers for packing and reading the library's schema messages.
#pragma once

#include "zivra_buffer.h"

#include <openssl/crypto.h>

// Packs a message into a new buffer of exactly its packed size; NULL for an
// empty encoding (the library has no empty buffers).
inline zivra_buffer *zivra_schema_pack(const ProtobufCMessage *message)
{
    if (!message)
        return nullptr;
    const size_t size = protobuf_c_message_get_packed_size(message);
    zivra_buffer *out = zivra_buffer_create_empty(size);
    if (!out)
        return nullptr;
    if (protobuf_c_message_pack(message, out->bytes) != size) {
        zivra_buffer_destroy_zero(&out);
        return nullptr;
    }
    return out;
}

// Protobuf-c rejects lengths it cannot represent; the library's buffers are
// smaller than that anyway, so a NULL or empty buffer is the only refusal.
inline bool zivra_schema_can_unpack(const zivra_buffer *buffer)
{
    return buffer && buffer->bytes && buffer->length > 0 && buffer->length <= ZIVRA_BUFFER_LIMIT;
}

// Points a bytes field at a buffer's bytes without copying.
inline void zivra_schema_reference(ProtobufCBinaryData *field, protobuf_c_boolean *has, const zivra_buffer *buffer)
{
    field->data = buffer->bytes;
    field->len = static_cast<size_t>(buffer->length);
    if (has)
        *has = 1;
}

// Wipes the bytes of a field that held secret data before the message is freed.
inline void zivra_schema_wipe(ProtobufCBinaryData *field)
{
    if (field && field->data && field->len)
        OPENSSL_cleanse(field->data, field->len);
}
