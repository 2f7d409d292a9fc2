#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/zivra_stream.h"
#include "crypto_test_util.h"
#include "proto/zivra.pb-c.h"

namespace {

struct StreamKeyDeleter
{
    void operator()(zivra_stream_key *k) const { zivra_stream_key_destroy(&k); }
};
using StreamKey = std::unique_ptr<zivra_stream_key, StreamKeyDeleter>;

// Drops every reference, so a test's early return never leaks a context.
struct StreamCtxDeleter
{
    void operator()(zivra_stream_ctx *c) const
    {
        while (c)
            zivra_stream_ctx_destroy(&c);
    }
};
using StreamCtx = std::unique_ptr<zivra_stream_ctx, StreamCtxDeleter>;

const QByteArray kFrameKey(32, '\x11');
const QByteArray kEvolutionKey(32, '\x22');

zivra_stream_key *fixedKey(uint32_t packetsPerEvo, zivra_cipher cipher = CIPHER_AES256_GCM)
{
    return zivra_stream_key_create(zivra_cipher_key_create(cipher, rawBuffer(kFrameKey)), rawBuffer(kEvolutionKey),
                                   packetsPerEvo);
}

StreamCtx makeCtx(zivra_stream_key *key, zivra_stream_direction direction)
{
    return StreamCtx(zivra_stream_ctx_create(key, direction, zivra_crypto_engine_get_default()));
}

QByteArray frameText(uint64_t sequence)
{
    return QByteArray("frame ") + QByteArray::number(qulonglong(sequence));
}

CipherResult encode(zivra_stream_ctx *ctx, uint64_t sequence, const QByteArray &ad = {})
{
    Buffer plain = toBuffer(frameText(sequence));
    Buffer aad = toBuffer(ad);
    return CipherResult(zivra_stream_ctx_encode(ctx, plain.get(), aad.get(), sequence));
}

QByteArray decode(zivra_stream_ctx *ctx, const zivra_cipher_result *frame, uint64_t sequence, const QByteArray &ad = {})
{
    Buffer aad = toBuffer(ad);
    Buffer plain(zivra_stream_ctx_decode(ctx, frame, aad.get(), sequence));
    return toBytes(plain.get());
}

// Computed apart from this library with Python's hmac module: generation g+1
// is HMAC-SHA512(key = evolution key g, data = frame key g), split in halves,
// starting from frame key 11..11 and evolution key 22..22.
const char *const kGenerations[][2] = {
    { "1111111111111111111111111111111111111111111111111111111111111111",
      "2222222222222222222222222222222222222222222222222222222222222222" },
    { "9152a13f0866513c279fefc89cd1aaa36a438b21fb9227b4d87ed0fbc0dd714d",
      "e7dceea0492d5dc92286d668593cc01b496bbd7be5cdcec20afea5df13ff38e7" },
    { "c2d1d7999395a9dba5109c6bb64486f1c7496f00bd1b44ba003ca5e0ac611458",
      "8193e958cde52f308fb2d59f09eb1cca3d585fb21c27c5d84b18e786b8e94d76" },
    { "8a9fb0e733cb569d050efd648b214102eb72c8319c0a988e5d3dfb0c9ba233c0",
      "176fbe8803369da359e2269c50ab0042d59e78306a7af3e9b8d536cefa63b213" },
};

struct CountCase
{
    uint32_t packetsPerEvo;
    bool accepted;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << c.packetsPerEvo;
}

class StreamKeyCount : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(StreamKeyCount, PacketsPerEvolutionMustBeOneTo32768)
{
    const CountCase c = GetParam();
    StreamKey key(fixedKey(c.packetsPerEvo));
    EXPECT_EQ(key != nullptr, c.accepted) << c.packetsPerEvo;
    StreamKey random(
        zivra_stream_key_create_rand(zivra_crypto_engine_get_default(), CIPHER_AES256_GCM, c.packetsPerEvo));
    EXPECT_EQ(random != nullptr, c.accepted) << c.packetsPerEvo;
}

INSTANTIATE_TEST_SUITE_P(Counts, StreamKeyCount,
                         ::testing::Values(CountCase { 0, false }, CountCase { 1, true }, CountCase { 512, true },
                                           CountCase { 32768, true }, CountCase { 32769, false }));

TEST(StreamKey, MissingPartsAreRefused)
{
    EXPECT_EQ(zivra_stream_key_create(nullptr, rawBuffer(kEvolutionKey), 512), nullptr);
    EXPECT_EQ(zivra_stream_key_create(zivra_cipher_key_create(CIPHER_AES256_GCM, rawBuffer(kFrameKey)), nullptr, 512),
              nullptr);
    StreamKey random(zivra_stream_key_create_rand(zivra_crypto_engine_get_default(), CIPHER_AES256_GCM, 512));
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->cipher_key->cipher.cipher_id, 0u);
    EXPECT_EQ(random->evolution_key->length, 32u);
    EXPECT_EQ(random->user_data, nullptr);
}

TEST(StreamKey, SerializesAsStreamKeyMessage)
{
    StreamKey key(zivra_stream_key_create_user_data(zivra_cipher_key_create(CIPHER_AES256_GCM, rawBuffer(kFrameKey)),
                                                    rawBuffer(kEvolutionKey), 512, rawBuffer("call-42")));
    ASSERT_NE(key, nullptr);
    // Fields 1 to 4 in order: the serialized cipher key (id byte and 32 key
    // bytes), the evolution key, 512 as a varint, the user data.
    const QByteArray expected = QByteArray::fromHex("0a2100") + kFrameKey + QByteArray::fromHex("1220") + kEvolutionKey
        + QByteArray::fromHex("188004") + QByteArray::fromHex("2207") + QByteArray("call-42");
    Buffer bytes(zivra_stream_key_serialize(key.get()));
    EXPECT_EQ(toBytes(bytes.get()), expected);

    StreamKey parsed(zivra_stream_key_create_from_buffer(bytes.get()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->cipher_key->cipher.cipher_id, 0u);
    EXPECT_EQ(toBytes(parsed->cipher_key->key_data), kFrameKey);
    EXPECT_EQ(toBytes(parsed->evolution_key), kEvolutionKey);
    EXPECT_EQ(parsed->packets_per_evo, 512u);
    EXPECT_EQ(toBytes(parsed->user_data), QByteArray("call-42"));

    // Without user data there is no fourth field.
    StreamKey plain(fixedKey(1));
    Buffer plainBytes(zivra_stream_key_serialize(plain.get()));
    EXPECT_EQ(toBytes(plainBytes.get()),
              QByteArray::fromHex("0a2100") + kFrameKey + QByteArray::fromHex("1220") + kEvolutionKey
                  + QByteArray::fromHex("1801"));

    StreamKey copy(zivra_stream_key_copy(key.get()));
    ASSERT_NE(copy, nullptr);
    Buffer copyBytes(zivra_stream_key_serialize(copy.get()));
    EXPECT_EQ(toBytes(copyBytes.get()), expected);
}

TEST(StreamKey, ProtoMessageRoundTrip)
{
    StreamKey key(fixedKey(300));
    Zivra__Proto__StreamKey *message = zivra_stream_key_to_proto(key.get());
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->has_cipher_key && message->has_evolution_key && message->has_packets_per_evo);
    EXPECT_FALSE(message->has_user_data);
    EXPECT_EQ(message->cipher_key.len, 33u);
    StreamKey back(zivra_stream_key_create_from_proto(message));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(toBytes(back->cipher_key->key_data), kFrameKey);
    EXPECT_EQ(back->packets_per_evo, 300u);
    message->has_packets_per_evo = 0;
    EXPECT_EQ(zivra_stream_key_create_from_proto(message), nullptr);
    zivra_stream_key_proto_free(message);
}

QByteArray field(char tag, const QByteArray &bytes)
{
    return QByteArray(1, tag) + QByteArray(1, char(bytes.size())) + bytes;
}

TEST(StreamKey, MalformedBytesAreRefused)
{
    const QByteArray cipherKey = field('\x0a', QByteArray(1, '\0') + kFrameKey);
    const QByteArray evolutionKey = field('\x12', kEvolutionKey);
    const QByteArray onePerEvo = QByteArray::fromHex("1801");
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "no packets per evolution", cipherKey + evolutionKey },
        { "no evolution key", cipherKey + onePerEvo },
        { "no cipher key", evolutionKey + onePerEvo },
        { "zero packets per evolution", cipherKey + evolutionKey + QByteArray::fromHex("1800") },
        { "too many packets per evolution", cipherKey + evolutionKey + QByteArray::fromHex("18818002") },
        { "unknown cipher id", field('\x0a', QByteArray(1, '\x02') + kFrameKey) + evolutionKey + onePerEvo },
        { "short cipher key", field('\x0a', QByteArray(4, '\0')) + evolutionKey + onePerEvo },
        { "empty evolution key", cipherKey + field('\x12', {}) + onePerEvo },
        { "truncated message", (cipherKey + evolutionKey + onePerEvo).left(40) },
        { "not protobuf", QByteArray(4, '\xff') },
    };
    for (const Case &c : cases) {
        Buffer bytes = toBuffer(c.bytes);
        EXPECT_EQ(zivra_stream_key_create_from_buffer(bytes.get()), nullptr) << c.name;
    }
    Buffer good = toBuffer(cipherKey + evolutionKey + onePerEvo);
    StreamKey key(zivra_stream_key_create_from_buffer(good.get()));
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(zivra_stream_key_create_from_buffer(nullptr), nullptr);
}

TEST(StreamIv, GeneratorIsHmacSha512OfTheCounter)
{
    zivra_stream_iv *iv = zivra_stream_iv_create(zivra_crypto_engine_get_default(), CIPHER_AES256_GCM);
    ASSERT_NE(iv, nullptr);
    EXPECT_EQ(iv->seed->length, 64u);
    EXPECT_EQ(iv->counter, 0u);
    // A known seed, to check against values computed with Python's hmac.
    QByteArray seed;
    for (int i = 0; i < 64; ++i)
        seed.append(char(i));
    ASSERT_TRUE(zivra_buffer_modify_section(iv->seed, reinterpret_cast<const uint8_t *>(seed.constData()), 0, 64));
    const char *expected[] = { "2142fd323744ca3ef0518c3e", "d8b4cb2da4edfae2070f6083", "ab08a10150f64fa31e41547d" };
    zivra_stream_iv *copyAtOne = nullptr;
    for (int i = 0; i < 3; ++i) {
        Buffer next(zivra_stream_iv_generate(iv));
        EXPECT_EQ(toBytes(next.get()).toHex(), QByteArray(expected[i])) << i;
        if (i == 0)
            copyAtOne = zivra_stream_iv_copy(iv);
    }
    EXPECT_EQ(iv->counter, 3u);
    ASSERT_NE(copyAtOne, nullptr);
    Buffer fromCopy(zivra_stream_iv_generate(copyAtOne));
    EXPECT_EQ(toBytes(fromCopy.get()).toHex(), QByteArray(expected[1]));
    zivra_stream_iv_destroy(&copyAtOne);
    zivra_stream_iv_destroy(&iv);
    EXPECT_EQ(iv, nullptr);
}

// The key generations follow the independently computed chain, and each
// frame opens with plain AES-256-GCM under its generation's key.
TEST(StreamCtx, KeyEvolvesAsDerivedIndependently)
{
    StreamCtx encoder = makeCtx(fixedKey(512), ZIVRA_STREAM_ENCODE);
    ASSERT_NE(encoder, nullptr);
    struct Step
    {
        uint64_t sequence;
        int generation;
    };
    const Step steps[] = { { 1, 0 }, { 511, 0 }, { 512, 1 }, { 1023, 1 }, { 1536, 3 } };
    for (const Step &step : steps) {
        CipherResult frame = encode(encoder.get(), step.sequence);
        ASSERT_NE(frame, nullptr) << step.sequence;
        EXPECT_EQ(toBytes(encoder->key->cipher_key->key_data).toHex(), QByteArray(kGenerations[step.generation][0]))
            << step.sequence;
        EXPECT_EQ(toBytes(encoder->key->evolution_key).toHex(), QByteArray(kGenerations[step.generation][1]))
            << step.sequence;
        CipherKey generationKey(zivra_cipher_key_create(
            CIPHER_AES256_GCM, rawBuffer(QByteArray::fromHex(kGenerations[step.generation][0]))));
        Buffer plain(openssl_aes256_decrypt(frame.get(), nullptr, generationKey.get(), true));
        EXPECT_EQ(toBytes(plain.get()), frameText(step.sequence)) << step.sequence;
        EXPECT_EQ(encoder->last_sequence, step.sequence);
    }
}

TEST(StreamCtx, FramesRoundTripAcrossGenerations)
{
    StreamKey key(fixedKey(512));
    StreamCtx encoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(decoder->iv, nullptr);
    // 600 to 2100 moves from generation 1 to 4 in one step.
    for (uint64_t sequence : { 1u, 2u, 511u, 512u, 600u, 2100u, 2101u, 40000u }) {
        CipherResult frame = encode(encoder.get(), sequence, "header");
        ASSERT_NE(frame, nullptr) << sequence;
        EXPECT_EQ(frame->iv->length, 12u);
        EXPECT_EQ(decode(decoder.get(), frame.get(), sequence, "header"), frameText(sequence)) << sequence;
        EXPECT_EQ(toBytes(decoder->key->cipher_key->key_data), toBytes(encoder->key->cipher_key->key_data));
    }
}

TEST(StreamCtx, SequenceNumbersMustIncrease)
{
    StreamKey key(fixedKey(512));
    StreamCtx encoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(encode(encoder.get(), 0), nullptr);
    ASSERT_NE(encode(encoder.get(), 5), nullptr);
    EXPECT_EQ(encode(encoder.get(), 5), nullptr);
    EXPECT_EQ(encoder->last_sequence, 5u);

    CipherResult frames[11];
    for (uint64_t s = 6; s <= 10; ++s) {
        frames[s] = encode(encoder.get(), s);
        ASSERT_NE(frames[s], nullptr);
    }
    EXPECT_EQ(decode(decoder.get(), frames[8].get(), 8), frameText(8));
    EXPECT_TRUE(decode(decoder.get(), frames[7].get(), 7).isEmpty());
    // A corrupted frame 9 fails without using up its number: the genuine
    // frame 9 still opens, then frame 10; an opened frame is never opened twice.
    CipherResult corrupted(zivra_cipher_result_copy(frames[9].get()));
    corrupted->cipher_text->bytes[0] ^= 0x01;
    EXPECT_TRUE(decode(decoder.get(), corrupted.get(), 9).isEmpty());
    EXPECT_EQ(decoder->last_sequence, 8u);
    EXPECT_EQ(decode(decoder.get(), frames[9].get(), 9), frameText(9));
    EXPECT_TRUE(decode(decoder.get(), frames[9].get(), 9).isEmpty());
    EXPECT_EQ(decode(decoder.get(), frames[10].get(), 10), frameText(10));
}

TEST(StreamCtx, ForgedFrameFarAheadLeavesTheKeyAlone)
{
    StreamKey key(fixedKey(4));
    StreamCtx encoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(encoder && decoder);
    CipherResult genuine = encode(encoder.get(), 1);
    ASSERT_NE(genuine, nullptr);
    CipherResult forged(zivra_cipher_result_copy(genuine.get()));
    forged->auth_tag->bytes[0] ^= 0x80;
    const QByteArray before = toBytes(decoder->key->cipher_key->key_data);
    EXPECT_TRUE(decode(decoder.get(), forged.get(), 4000).isEmpty());
    EXPECT_EQ(decoder->last_sequence, 0u);
    EXPECT_EQ(toBytes(decoder->key->cipher_key->key_data), before);
    EXPECT_EQ(decode(decoder.get(), genuine.get(), 1), frameText(1));
}

enum class Tamper { CipherText, Tag, Iv, AssociatedData, SequenceInOtherGeneration, WrongKey };

struct TamperCase
{
    const char *name;
    Tamper tamper;
};

void PrintTo(const TamperCase &c, std::ostream *os)
{
    *os << c.name;
}

class StreamTamper : public ::testing::TestWithParam<TamperCase>
{
};

TEST_P(StreamTamper, FrameIsRefused)
{
    StreamKey key(zivra_stream_key_create_rand(zivra_crypto_engine_get_default(), CIPHER_AES256_GCM, 512));
    ASSERT_NE(key, nullptr);
    StreamCtx encoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder =
        makeCtx(GetParam().tamper == Tamper::WrongKey
                    ? zivra_stream_key_create_rand(zivra_crypto_engine_get_default(), CIPHER_AES256_GCM, 512)
                    : zivra_stream_key_copy(key.get()),
                ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(encoder && decoder);
    CipherResult frame = encode(encoder.get(), 3, "aad");
    ASSERT_NE(frame, nullptr);
    uint64_t sequence = 3;
    QByteArray ad("aad");
    switch (GetParam().tamper) {
    case Tamper::CipherText:
        frame->cipher_text->bytes[2] ^= 0x40;
        break;
    case Tamper::Tag:
        frame->auth_tag->bytes[15] ^= 0x01;
        break;
    case Tamper::Iv:
        frame->iv->bytes[0] ^= 0x80;
        break;
    case Tamper::AssociatedData:
        ad = "aae";
        break;
    case Tamper::SequenceInOtherGeneration:
        sequence = 512;
        break;
    case Tamper::WrongKey:
        break;
    }
    EXPECT_TRUE(decode(decoder.get(), frame.get(), sequence, ad).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tampering, StreamTamper,
                         ::testing::Values(TamperCase { "CipherText", Tamper::CipherText },
                                           TamperCase { "Tag", Tamper::Tag }, TamperCase { "Iv", Tamper::Iv },
                                           TamperCase { "AssociatedData", Tamper::AssociatedData },
                                           TamperCase { "OtherGeneration", Tamper::SequenceInOtherGeneration },
                                           TamperCase { "WrongKey", Tamper::WrongKey }),
                         [](const ::testing::TestParamInfo<TamperCase> &info) { return info.param.name; });

// A key taken from a later generation cannot open frames of earlier ones.
TEST(StreamCtx, LaterKeyDoesNotOpenEarlierGenerations)
{
    StreamKey key(fixedKey(4));
    StreamCtx encoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    ASSERT_NE(encoder, nullptr);
    CipherResult early = encode(encoder.get(), 1);
    CipherResult late = encode(encoder.get(), 9);
    ASSERT_TRUE(early && late);
    StreamCtx captured = makeCtx(zivra_stream_key_copy(encoder->key), ZIVRA_STREAM_DECODE);
    ASSERT_NE(captured, nullptr);
    EXPECT_TRUE(decode(captured.get(), early.get(), 1).isEmpty());
    // The captured key is the right one for its own generation: numbered in
    // the first generation of a fresh context it opens the later frame.
    StreamCtx capturedAgain = makeCtx(zivra_stream_key_copy(encoder->key), ZIVRA_STREAM_DECODE);
    ASSERT_NE(capturedAgain, nullptr);
    EXPECT_EQ(decode(capturedAgain.get(), late.get(), 1), frameText(9));
}

TEST(StreamCtx, DirectionAndCipherRules)
{
    EXPECT_EQ(makeCtx(fixedKey(512, CIPHER_AES256_CTR), ZIVRA_STREAM_ENCODE), nullptr);
    EXPECT_EQ(makeCtx(fixedKey(512, CIPHER_AES256_CTR), ZIVRA_STREAM_DECODE), nullptr);
    EXPECT_EQ(zivra_stream_ctx_create(fixedKey(512), 2, zivra_crypto_engine_get_default()), nullptr);
    EXPECT_EQ(zivra_stream_ctx_create(nullptr, 0, zivra_crypto_engine_get_default()), nullptr);

    StreamCtx encoder = makeCtx(fixedKey(512), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder = makeCtx(fixedKey(512), ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(encoder && decoder);
    CipherResult frame = encode(encoder.get(), 1);
    ASSERT_NE(frame, nullptr);
    Buffer plain = toBuffer("x");
    EXPECT_EQ(zivra_stream_ctx_encode(decoder.get(), plain.get(), nullptr, 2), nullptr);
    EXPECT_EQ(zivra_stream_ctx_decode(encoder.get(), frame.get(), nullptr, 2), nullptr);
    EXPECT_EQ(zivra_stream_ctx_encode(encoder.get(), nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(zivra_stream_ctx_decode(decoder.get(), nullptr, nullptr, 2), nullptr);
    // Refused calls leave the numbers alone.
    EXPECT_EQ(encoder->last_sequence, 1u);
    EXPECT_EQ(decoder->last_sequence, 0u);
}

TEST(StreamCtx, EncodersFromOneKeyUseDifferentIvsAndBothDecode)
{
    StreamKey key(zivra_stream_key_create_rand(zivra_crypto_engine_get_default(), CIPHER_AES256_GCM, 512));
    StreamCtx first = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx second = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(first && second && decoder);
    CipherResult a = encode(first.get(), 1);
    CipherResult b = encode(second.get(), 2);
    ASSERT_TRUE(a && b);
    EXPECT_NE(toBytes(a->iv), toBytes(b->iv));
    EXPECT_EQ(decode(decoder.get(), a.get(), 1), frameText(1));
    EXPECT_EQ(decode(decoder.get(), b.get(), 2), frameText(2));

    // A copied encoder continues from the same place with IVs of its own.
    StreamCtx copy(zivra_stream_ctx_copy(first.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->reference_count, 1u);
    EXPECT_EQ(copy->last_sequence, 1u);
    CipherResult fromOriginal = encode(first.get(), 3);
    CipherResult fromCopy = encode(copy.get(), 3);
    ASSERT_TRUE(fromOriginal && fromCopy);
    EXPECT_NE(toBytes(fromOriginal->iv), toBytes(fromCopy->iv));
    EXPECT_EQ(decode(decoder.get(), fromCopy.get(), 3), frameText(3));
}

TEST(StreamCtx, PeerCannotForceUnboundedKeyEvolution)
{
    StreamKey key(fixedKey(1));
    StreamCtx encoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_ENCODE);
    StreamCtx decoder = makeCtx(zivra_stream_key_copy(key.get()), ZIVRA_STREAM_DECODE);
    ASSERT_TRUE(encoder && decoder);
    CipherResult frame = encode(encoder.get(), 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(decode(decoder.get(), frame.get(), UINT64_MAX).isEmpty());
    EXPECT_TRUE(decode(decoder.get(), frame.get(), uint64_t(ZIVRA_STREAM_MAX_EVOLUTIONS) + 1).isEmpty());
    // Those frames moved nothing: the real one still opens.
    EXPECT_EQ(decoder->last_sequence, 0u);
    EXPECT_EQ(decode(decoder.get(), frame.get(), 1), frameText(1));
}

TEST(StreamCtx, ReferenceCounting)
{
    zivra_stream_ctx *ctx =
        zivra_stream_ctx_create(fixedKey(512), ZIVRA_STREAM_DECODE, zivra_crypto_engine_get_default());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->reference_count, 1u);
    EXPECT_TRUE(zivra_stream_ctx_ref_up(ctx));
    zivra_stream_ctx *alias = ctx;
    zivra_stream_ctx_destroy(&alias);
    EXPECT_EQ(alias, ctx);
    EXPECT_EQ(ctx->reference_count, 1u);
    ctx->reference_count = UINT64_MAX;
    EXPECT_FALSE(zivra_stream_ctx_ref_up(ctx));
    ctx->reference_count = 1;
    zivra_stream_ctx_destroy(&ctx);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_FALSE(zivra_stream_ctx_ref_up(nullptr));
    zivra_stream_ctx_destroy(&ctx);
}

} // namespace
