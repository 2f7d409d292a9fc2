#include "zivra_stream.h"

#include "proto/zivra.pb-c.h"

#include <cstring>

namespace {

// Both halves of one evolution step come out of one HMAC-SHA512.
constexpr uint64_t kEvolutionHalf = 32;

bool present(const zivra_buffer *b)
{
    return b && b->bytes && b->length > 0;
}

bool countValid(uint32_t packetsPerEvo)
{
    return packetsPerEvo >= 1 && packetsPerEvo <= ZIVRA_STREAM_PACKETS_PER_EVO_MAX;
}

bool keyUsable(const zivra_stream_key *key)
{
    return key && key->cipher_key && present(key->cipher_key->key_data) && present(key->evolution_key)
        && countValid(key->packets_per_evo);
}

void wipeProtoBytes(ProtobufCBinaryData *field)
{
    if (field->data && field->len)
        zivra_zero(field->data, field->len);
}

// The key one generation on: HMAC-SHA512 keyed with the evolution key over
// the frame key gives the next frame key and the next evolution key.
zivra_stream_key *evolveOnce(const zivra_crypto_engine &engine, const zivra_stream_key *key)
{
    zivra_buffer *mac = engine.hmac_create(key->cipher_key->key_data, key->evolution_key, DIGEST_SHA_512);
    if (!mac || mac->length != 2 * kEvolutionHalf) {
        zivra_buffer_destroy_zero(&mac);
        return nullptr;
    }
    zivra_buffer *frameKey = zivra_buffer_copy_section(mac, 0, kEvolutionHalf);
    zivra_buffer *evolutionKey = zivra_buffer_copy_section(mac, kEvolutionHalf, kEvolutionHalf);
    zivra_buffer_destroy_zero(&mac);
    zivra_cipher_key *cipherKey = frameKey ? zivra_cipher_key_create(key->cipher_key->cipher, frameKey) : nullptr;
    return zivra_stream_key_create(cipherKey, evolutionKey, key->packets_per_evo);
}

// The key of sequence's generation, made without touching the context: null
// in *next when the current key already serves it.
bool evolvedKey(const zivra_stream_ctx *ctx, uint64_t sequence, zivra_stream_key **next)
{
    *next = nullptr;
    const uint64_t perEvo = ctx->key->packets_per_evo;
    const uint64_t from = ctx->last_sequence / perEvo;
    const uint64_t to = sequence / perEvo;
    if (to < from)
        return false;
    if (to == from)
        return true;
    if (to - from > ZIVRA_STREAM_MAX_EVOLUTIONS || !ctx->engine.hmac_create)
        return false;
    zivra_stream_key *current = zivra_stream_key_copy(ctx->key);
    for (uint64_t step = from; current && step < to; ++step) {
        zivra_stream_key *following = evolveOnce(ctx->engine, current);
        zivra_stream_key_destroy(&current);
        current = following;
    }
    *next = current;
    return current != nullptr;
}

// Moves the context's key to the generation of sequence; on failure the
// context keeps its key.
bool evolveTo(zivra_stream_ctx *ctx, uint64_t sequence)
{
    zivra_stream_key *next = nullptr;
    if (!evolvedKey(ctx, sequence, &next))
        return false;
    if (next) {
        zivra_stream_key_destroy(&ctx->key);
        ctx->key = next;
    }
    return true;
}

} // namespace

extern "C" {

zivra_stream_key *zivra_stream_key_create_user_data(zivra_cipher_key *cipher_key, zivra_buffer *evolution_key,
                                                    uint32_t packets_per_evo, zivra_buffer *user_data)
{
    auto *key = cipher_key && present(evolution_key) && countValid(packets_per_evo)
        ? static_cast<zivra_stream_key *>(zivra_alloc(sizeof(zivra_stream_key)))
        : nullptr;
    if (!key) {
        zivra_cipher_key_destroy(&cipher_key);
        zivra_buffer_destroy_zero(&evolution_key);
        zivra_buffer_destroy(&user_data);
        return nullptr;
    }
    key->cipher_key = cipher_key;
    key->evolution_key = evolution_key;
    key->packets_per_evo = packets_per_evo;
    key->user_data = user_data;
    return key;
}

zivra_stream_key *zivra_stream_key_create(zivra_cipher_key *cipher_key, zivra_buffer *evolution_key,
                                          uint32_t packets_per_evo)
{
    return zivra_stream_key_create_user_data(cipher_key, evolution_key, packets_per_evo, nullptr);
}

zivra_stream_key *zivra_stream_key_create_rand(zivra_crypto_engine engine, zivra_cipher cipher,
                                               uint32_t packets_per_evo)
{
    if (!engine.cipher_key_random || !engine.crypto_random || !countValid(packets_per_evo))
        return nullptr;
    zivra_cipher_key *cipherKey = engine.cipher_key_random(cipher);
    zivra_buffer *evolutionKey = engine.crypto_random(cipher.key_length);
    return zivra_stream_key_create(cipherKey, evolutionKey, packets_per_evo);
}

zivra_stream_key *zivra_stream_key_copy(const zivra_stream_key *key)
{
    if (!key)
        return nullptr;
    zivra_cipher_key *cipherKey = zivra_cipher_key_copy(key->cipher_key);
    zivra_buffer *evolutionKey = zivra_buffer_copy(key->evolution_key);
    zivra_buffer *userData = key->user_data ? zivra_buffer_copy(key->user_data) : nullptr;
    if (key->user_data && !userData) {
        zivra_cipher_key_destroy(&cipherKey);
        zivra_buffer_destroy_zero(&evolutionKey);
        return nullptr;
    }
    return zivra_stream_key_create_user_data(cipherKey, evolutionKey, key->packets_per_evo, userData);
}

Zivra__Proto__StreamKey *zivra_stream_key_to_proto(const zivra_stream_key *key)
{
    if (!keyUsable(key))
        return nullptr;
    auto *message = static_cast<Zivra__Proto__StreamKey *>(zivra_alloc(sizeof(Zivra__Proto__StreamKey)));
    if (!message)
        return nullptr;
    zivra__proto__stream_key__init(message);
    if (!zivra_cipher_key_to_protobytes(&message->cipher_key, key->cipher_key)) {
        zivra_free(message);
        return nullptr;
    }
    message->has_cipher_key = 1;
    message->evolution_key.data = key->evolution_key->bytes;
    message->evolution_key.len = static_cast<size_t>(key->evolution_key->length);
    message->has_evolution_key = 1;
    message->packets_per_evo = key->packets_per_evo;
    message->has_packets_per_evo = 1;
    if (present(key->user_data)) {
        message->user_data.data = key->user_data->bytes;
        message->user_data.len = static_cast<size_t>(key->user_data->length);
        message->has_user_data = 1;
    }
    return message;
}

void zivra_stream_key_proto_free(Zivra__Proto__StreamKey *message)
{
    if (!message)
        return;
    wipeProtoBytes(&message->cipher_key);
    zivra_free(message->cipher_key.data);
    zivra_free(message);
}

zivra_buffer *zivra_stream_key_serialize(const zivra_stream_key *key)
{
    Zivra__Proto__StreamKey *message = zivra_stream_key_to_proto(key);
    if (!message)
        return nullptr;
    const size_t size = zivra__proto__stream_key__get_packed_size(message);
    zivra_buffer *out = zivra_buffer_create_empty(size);
    if (out && zivra__proto__stream_key__pack(message, out->bytes) != size)
        zivra_buffer_destroy_zero(&out);
    zivra_stream_key_proto_free(message);
    return out;
}

zivra_stream_key *zivra_stream_key_create_from_proto(const Zivra__Proto__StreamKey *message)
{
    if (!message || !message->has_cipher_key || !message->has_evolution_key || !message->has_packets_per_evo)
        return nullptr;
    zivra_cipher_key *cipherKey = zivra_cipher_key_from_protobytes(&message->cipher_key);
    zivra_buffer *evolutionKey = zivra_buffer_from_protobytes(&message->evolution_key);
    // An empty user data field cannot be held in a buffer; it reads as none.
    zivra_buffer *userData = message->has_user_data && message->user_data.len > 0
        ? zivra_buffer_from_protobytes(&message->user_data)
        : nullptr;
    if (message->has_user_data && message->user_data.len > 0 && !userData) {
        zivra_cipher_key_destroy(&cipherKey);
        zivra_buffer_destroy_zero(&evolutionKey);
        return nullptr;
    }
    return zivra_stream_key_create_user_data(cipherKey, evolutionKey, message->packets_per_evo, userData);
}

zivra_stream_key *zivra_stream_key_create_from_buffer(const zivra_buffer *bytes)
{
    if (!present(bytes))
        return nullptr;
    Zivra__Proto__StreamKey *message =
        zivra__proto__stream_key__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes);
    if (!message)
        return nullptr;
    zivra_stream_key *key = zivra_stream_key_create_from_proto(message);
    wipeProtoBytes(&message->cipher_key);
    wipeProtoBytes(&message->evolution_key);
    zivra__proto__stream_key__free_unpacked(message, nullptr);
    return key;
}

void zivra_stream_key_destroy(zivra_stream_key **key)
{
    if (!key || !*key)
        return;
    zivra_cipher_key_destroy(&(*key)->cipher_key);
    zivra_buffer_destroy_zero(&(*key)->evolution_key);
    zivra_buffer_destroy(&(*key)->user_data);
    zivra_free(*key);
    *key = nullptr;
}

zivra_stream_iv *zivra_stream_iv_create(zivra_crypto_engine engine, zivra_cipher cipher)
{
    if (!engine.crypto_random)
        return nullptr;
    zivra_buffer *seed = engine.crypto_random(ZIVRA_STREAM_IV_SEED_LENGTH);
    auto *iv = present(seed) ? static_cast<zivra_stream_iv *>(zivra_alloc(sizeof(zivra_stream_iv))) : nullptr;
    if (!iv) {
        zivra_buffer_destroy_zero(&seed);
        return nullptr;
    }
    iv->engine = engine;
    iv->seed = seed;
    iv->cipher = cipher;
    iv->counter = 0;
    return iv;
}

zivra_stream_iv *zivra_stream_iv_copy(const zivra_stream_iv *iv)
{
    if (!iv)
        return nullptr;
    zivra_buffer *seed = zivra_buffer_copy(iv->seed);
    auto *copy = seed ? static_cast<zivra_stream_iv *>(zivra_alloc(sizeof(zivra_stream_iv))) : nullptr;
    if (!copy) {
        zivra_buffer_destroy_zero(&seed);
        return nullptr;
    }
    *copy = *iv;
    copy->seed = seed;
    return copy;
}

void zivra_stream_iv_destroy(zivra_stream_iv **iv)
{
    if (!iv || !*iv)
        return;
    zivra_buffer_destroy_zero(&(*iv)->seed);
    zivra_free(*iv);
    *iv = nullptr;
}

zivra_buffer *zivra_stream_iv_generate(zivra_stream_iv *iv)
{
    // A wrapped counter would repeat IVs.
    if (!iv || !present(iv->seed) || !iv->engine.hmac_create || iv->counter == UINT64_MAX)
        return nullptr;
    if (iv->cipher.iv_length == 0 || iv->cipher.iv_length > DIGEST_SHA_512.size)
        return nullptr;
    uint8_t counter[8];
    for (int i = 0; i < 8; ++i)
        counter[i] = static_cast<uint8_t>(iv->counter >> (8 * i));
    zivra_buffer counterView = { sizeof counter, counter };
    zivra_buffer *mac = iv->engine.hmac_create(&counterView, iv->seed, DIGEST_SHA_512);
    zivra_buffer *out =
        mac && mac->length >= iv->cipher.iv_length ? zivra_buffer_copy_section(mac, 0, iv->cipher.iv_length) : nullptr;
    zivra_buffer_destroy_zero(&mac);
    if (out)
        ++iv->counter;
    return out;
}

zivra_stream_ctx *zivra_stream_ctx_create(zivra_stream_key *key, uint8_t direction, zivra_crypto_engine engine)
{
    const bool ok = keyUsable(key) && key->cipher_key->cipher.is_authenticated
        && (direction == ZIVRA_STREAM_ENCODE || direction == ZIVRA_STREAM_DECODE);
    zivra_stream_iv *iv =
        ok && direction == ZIVRA_STREAM_ENCODE ? zivra_stream_iv_create(engine, key->cipher_key->cipher) : nullptr;
    auto *ctx = ok && (iv || direction == ZIVRA_STREAM_DECODE)
        ? static_cast<zivra_stream_ctx *>(zivra_alloc(sizeof(zivra_stream_ctx)))
        : nullptr;
    if (!ctx) {
        zivra_stream_iv_destroy(&iv);
        zivra_stream_key_destroy(&key);
        return nullptr;
    }
    ctx->engine = engine;
    ctx->key = key;
    ctx->iv = iv;
    ctx->last_sequence = 0;
    ctx->direction = direction;
    ctx->reference_count = 1;
    return ctx;
}

zivra_stream_ctx *zivra_stream_ctx_copy(const zivra_stream_ctx *ctx)
{
    if (!ctx)
        return nullptr;
    zivra_stream_ctx *copy = zivra_stream_ctx_create(zivra_stream_key_copy(ctx->key), ctx->direction, ctx->engine);
    if (copy)
        copy->last_sequence = ctx->last_sequence;
    return copy;
}

bool zivra_stream_ctx_ref_up(zivra_stream_ctx *ctx)
{
    if (!ctx || ctx->reference_count == UINT64_MAX)
        return false;
    ++ctx->reference_count;
    return true;
}

zivra_cipher_result *zivra_stream_ctx_encode(zivra_stream_ctx *ctx, const zivra_buffer *plaintext,
                                             const zivra_buffer *associated_data, uint64_t sequence)
{
    if (!ctx || ctx->direction != ZIVRA_STREAM_ENCODE || !ctx->iv || !keyUsable(ctx->key) || !ctx->engine.cipher)
        return nullptr;
    if (!present(plaintext) || sequence <= ctx->last_sequence)
        return nullptr;
    zivra_buffer *iv = zivra_stream_iv_generate(ctx->iv);
    if (!iv)
        return nullptr;
    if (!evolveTo(ctx, sequence)) {
        zivra_buffer_destroy(&iv);
        return nullptr;
    }
    zivra_cipher_result *result = ctx->engine.cipher(plaintext, associated_data, ctx->key->cipher_key, iv);
    zivra_buffer_destroy(&iv);
    ctx->last_sequence = sequence;
    return result;
}

zivra_buffer *zivra_stream_ctx_decode(zivra_stream_ctx *ctx, const zivra_cipher_result *result,
                                      const zivra_buffer *associated_data, uint64_t sequence)
{
    if (!ctx || ctx->direction != ZIVRA_STREAM_DECODE || !keyUsable(ctx->key) || !ctx->engine.decipher)
        return nullptr;
    if (!result || sequence <= ctx->last_sequence)
        return nullptr;
    // Only an authenticated frame moves the context on: a forged frame with a
    // far sequence number must not push the key past the genuine frames.
    zivra_stream_key *next = nullptr;
    if (!evolvedKey(ctx, sequence, &next))
        return nullptr;
    zivra_buffer *plaintext =
        ctx->engine.decipher(result, associated_data, (next ? next : ctx->key)->cipher_key, true);
    if (!plaintext) {
        zivra_stream_key_destroy(&next);
        return nullptr;
    }
    if (next) {
        zivra_stream_key_destroy(&ctx->key);
        ctx->key = next;
    }
    ctx->last_sequence = sequence;
    return plaintext;
}

void zivra_stream_ctx_destroy(zivra_stream_ctx **ctx)
{
    if (!ctx || !*ctx)
        return;
    if ((*ctx)->reference_count > 0)
        --(*ctx)->reference_count;
    if ((*ctx)->reference_count > 0)
        return;
    zivra_stream_key_destroy(&(*ctx)->key);
    zivra_stream_iv_destroy(&(*ctx)->iv);
    zivra_free(*ctx);
    *ctx = nullptr;
}

} // extern "C"
