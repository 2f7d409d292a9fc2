// Stream keys and stream cipher contexts: numbered frames (call media) under
// one shared key that evolves forward every packets_per_evo sequence numbers.
#pragma once

#include "zivra_cipher.h"
#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defined by the generated schema.
typedef struct Zivra__Proto__StreamKey Zivra__Proto__StreamKey;

#define ZIVRA_STREAM_PACKETS_PER_EVO_MAX 32768u
#define ZIVRA_STREAM_IV_SEED_LENGTH 64u
// Most key generations one frame may move forward; a peer's sequence number
// beyond that is refused instead of costing unbounded work.
#define ZIVRA_STREAM_MAX_EVOLUTIONS 65536u

typedef enum zivra_stream_direction { ZIVRA_STREAM_ENCODE = 0, ZIVRA_STREAM_DECODE = 1 } zivra_stream_direction;

typedef struct zivra_stream_key
{
    zivra_cipher_key *cipher_key; // current frame key; required
    zivra_buffer *evolution_key; // secret for the next generation; required
    uint32_t packets_per_evo; // 1 to 32768
    zivra_buffer *user_data; // opaque caller data; optional
} zivra_stream_key;

typedef struct zivra_stream_iv
{
    zivra_crypto_engine engine;
    zivra_buffer *seed; // 64 random bytes
    zivra_cipher cipher;
    uint64_t counter; // IVs produced so far
} zivra_stream_iv;

typedef struct zivra_stream_ctx
{
    zivra_crypto_engine engine;
    zivra_stream_key *key;
    zivra_stream_iv *iv; // encoding direction only
    uint64_t last_sequence;
    uint8_t direction; // zivra_stream_direction
    uint64_t reference_count;
} zivra_stream_ctx;

// The create functions take ownership of every part, also when they fail.
zivra_stream_key *zivra_stream_key_create(zivra_cipher_key *cipher_key, zivra_buffer *evolution_key,
                                          uint32_t packets_per_evo);
zivra_stream_key *zivra_stream_key_create_user_data(zivra_cipher_key *cipher_key, zivra_buffer *evolution_key,
                                                    uint32_t packets_per_evo, zivra_buffer *user_data);
zivra_stream_key *zivra_stream_key_create_rand(zivra_crypto_engine engine, zivra_cipher cipher,
                                               uint32_t packets_per_evo);
zivra_stream_key *zivra_stream_key_copy(const zivra_stream_key *key);
// Packed StreamKey: secret, destroy with zivra_buffer_destroy_zero.
zivra_buffer *zivra_stream_key_serialize(const zivra_stream_key *key);
zivra_stream_key *zivra_stream_key_create_from_buffer(const zivra_buffer *bytes);
// The message owns a copy of the serialized cipher key; its evolution key and
// user data point into key, which must outlive it.
Zivra__Proto__StreamKey *zivra_stream_key_to_proto(const zivra_stream_key *key);
zivra_stream_key *zivra_stream_key_create_from_proto(const Zivra__Proto__StreamKey *message);
void zivra_stream_key_proto_free(Zivra__Proto__StreamKey *message);
void zivra_stream_key_destroy(zivra_stream_key **key);

zivra_stream_iv *zivra_stream_iv_create(zivra_crypto_engine engine, zivra_cipher cipher);
zivra_stream_iv *zivra_stream_iv_copy(const zivra_stream_iv *iv);
void zivra_stream_iv_destroy(zivra_stream_iv **iv);
zivra_buffer *zivra_stream_iv_generate(zivra_stream_iv *iv);

// Takes the key over, also when it fails.
zivra_stream_ctx *zivra_stream_ctx_create(zivra_stream_key *key, uint8_t direction, zivra_crypto_engine engine);
// An encoding copy gets a generator of its own, so two contexts never repeat
// an IV under one key.
zivra_stream_ctx *zivra_stream_ctx_copy(const zivra_stream_ctx *ctx);
bool zivra_stream_ctx_ref_up(zivra_stream_ctx *ctx);
zivra_cipher_result *zivra_stream_ctx_encode(zivra_stream_ctx *ctx, const zivra_buffer *plaintext,
                                             const zivra_buffer *associated_data, uint64_t sequence);
zivra_buffer *zivra_stream_ctx_decode(zivra_stream_ctx *ctx, const zivra_cipher_result *result,
                                      const zivra_buffer *associated_data, uint64_t sequence);
// Drops one reference; frees and nulls *ctx when none is left.
void zivra_stream_ctx_destroy(zivra_stream_ctx **ctx);

#ifdef __cplusplus
}
#endif
