#include <gtest/gtest.h>

#include "crypto/zivra_payload.h"
#include "crypto_test_util.h"

namespace kxtest {

struct PayloadDeleter
{
    void operator()(zivra_payload *p) const { zivra_payload_destroy(&p); }
};
using Payload = std::unique_ptr<zivra_payload, PayloadDeleter>;

struct MetaDeleter
{
    void operator()(zivra_packet_meta *m) const { zivra_packet_meta_destroy(&m); }
};
using Meta = std::unique_ptr<zivra_packet_meta, MetaDeleter>;

Payload makePayload(uint64_t ttl, uint64_t bor, const QByteArray &tag, uint16_t contentType, const QByteArray &body)
{
    return Payload(
        zivra_payload_create(zivra_packet_meta_create(ttl, bor, rawBuffer(tag), contentType), rawBuffer(body)));
}

QByteArray serialize(const zivra_payload *payload)
{
    Buffer b(zivra_payload_serialize(payload));
    return toBytes(b.get());
}

Payload parse(const QByteArray &bytes)
{
    Buffer b = toBuffer(bytes);
    return Payload(zivra_payload_create_from_buffer(b.get()));
}

// Encodings made by protoc from the text form of the schema's payload message.
struct EncodingCase
{
    const char *name;
    uint64_t ttl, bor;
    const char *tag;
    uint16_t contentType;
    const char *body;
    const char *encoding;
};

const EncodingCase kEncodings[] = {
    // metadata { ephemerality_settings { ttl: 86400 } channel_tag: "conv-42" content_type: 7 } body: "hello, world"
    { "without_bor", 86400, 0, "conv-42", 7, "hello, world",
      "1a110a040880a3051207636f6e762d34321807220c68656c6c6f2c20776f726c64" },
    // metadata { ephemerality_settings { ttl: 3600 bor: 30 } channel_tag: "conv-42" content_type: 65535 } body: "x"
    { "with_bor", 3600, 30, "conv-42", 65535, "x", "1a140a0508901c101e1207636f6e762d343218ffff03220178" },
};

class PayloadEncoding : public ::testing::TestWithParam<EncodingCase>
{
};

TEST_P(PayloadEncoding, SerializesAsTheSchemaEncodesAndParsesBack)
{
    const EncodingCase c = GetParam();
    Payload payload = makePayload(c.ttl, c.bor, c.tag, c.contentType, c.body);
    ASSERT_TRUE(payload);
    EXPECT_EQ(serialize(payload.get()).toHex(), QByteArray(c.encoding));

    Payload parsed = parse(QByteArray::fromHex(c.encoding));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->meta->ttl, c.ttl);
    EXPECT_EQ(parsed->meta->bor, c.bor);
    EXPECT_EQ(toBytes(parsed->meta->channel_tag), QByteArray(c.tag));
    EXPECT_EQ(parsed->meta->content_type, c.contentType);
    EXPECT_EQ(toBytes(parsed->body), QByteArray(c.body));

    Payload copy(zivra_payload_copy(parsed.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->body, parsed->body);
    EXPECT_NE(copy->meta->channel_tag, parsed->meta->channel_tag);
    EXPECT_EQ(serialize(copy.get()).toHex(), QByteArray(c.encoding));
}

INSTANTIATE_TEST_SUITE_P(Payloads, PayloadEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PayloadParse, ReadsWhatTheDecoderAllowsAndRefusesTheRest)
{
    struct Case
    {
        const char *name;
        const char *encoding; // by protoc, except where noted
        bool parses;
        uint16_t contentType;
    };
    const Case cases[] = {
        // channel_tag: "c" content_type: 70000 body: "b": the low 16 bits are kept
        { "content type beyond 16 bits", "1a0b0a02080112016318f0a204220162", true, 4464 },
        // no content_type
        { "content type absent", "1a070a020801120163220162", true, 0 },
        // no channel_tag
        { "channel tag absent", "1a060a0208011801220162", false, 0 },
        // channel_tag: ""
        { "channel tag empty", "1a080a02080112001801220162", false, 0 },
        // body: ""
        { "body empty", "1a090a02080112016318012200", false, 0 },
        // the first case without its body field (hand-cut)
        { "body absent", "1a0b0a02080112016318f0a204", false, 0 },
        // the first case with ttl removed from ephemerality (hand-made)
        { "ttl absent", "1a090a0012016318f0a204220162", false, 0 },
        // metadata under field 1 instead of 3 (hand-made)
        { "metadata under field 1", "0a0b0a02080112016318f0a204220162", false, 0 },
    };
    for (const Case &c : cases) {
        Payload parsed = parse(QByteArray::fromHex(c.encoding));
        EXPECT_EQ(bool(parsed), c.parses) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->meta->content_type, c.contentType) << c.name;
            EXPECT_EQ(parsed->meta->bor, 0u) << c.name;
        }
    }
    EXPECT_EQ(zivra_payload_create_from_buffer(nullptr), nullptr);
}

TEST(PayloadParse, EveryTruncationIsRefused)
{
    const QByteArray bytes = QByteArray::fromHex(kEncodings[1].encoding);
    for (qsizetype length = 1; length < bytes.size(); ++length)
        EXPECT_FALSE(parse(bytes.left(length))) << length;
    EXPECT_TRUE(parse(bytes));
}

TEST(PayloadObjects, CreateRequiresEveryPart)
{
    EXPECT_EQ(zivra_packet_meta_create(1, 0, nullptr, 1), nullptr);
    EXPECT_EQ(zivra_payload_create(nullptr, rawBuffer("body")), nullptr);
    EXPECT_EQ(zivra_payload_create(zivra_packet_meta_create(1, 0, rawBuffer("tag"), 1), nullptr), nullptr);
    Meta meta(zivra_packet_meta_create(5, 6, rawBuffer("tag"), 7));
    ASSERT_TRUE(meta);
    Meta copy(zivra_packet_meta_copy(meta.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ttl, 5u);
    EXPECT_EQ(copy->bor, 6u);
    EXPECT_EQ(copy->content_type, 7u);
    EXPECT_EQ(toBytes(copy->channel_tag), "tag");
    zivra_payload *nothing = nullptr;
    zivra_payload_destroy(&nothing);
    zivra_payload_destroy(nullptr);
    EXPECT_EQ(zivra_payload_serialize(nullptr), nullptr);
}

class PayloadCipher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        key.reset(engine.cipher_key_random(CIPHER_AES256_GCM));
        payload = makePayload(60, 10, "conversation", 3, QByteArray(1000, 'm'));
        ASSERT_TRUE(key && payload);
    }

    zivra_crypto_engine engine {};
    CipherKey key;
    Payload payload;
};

TEST_F(PayloadCipher, OpensUnderItsKeyOnly)
{
    CipherResult encrypted(zivra_payload_encrypt(payload.get(), &engine, key.get()));
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(encrypted->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    Payload opened(zivra_payload_create_from_cipher(&engine, encrypted.get(), key.get()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(serialize(opened.get()), serialize(payload.get()));
    // The key decrypts to exactly the serialized payload.
    Buffer plain(engine.decipher(encrypted.get(), nullptr, key.get(), true));
    EXPECT_EQ(toBytes(plain.get()), serialize(payload.get()));

    CipherKey other(engine.cipher_key_random(CIPHER_AES256_GCM));
    EXPECT_EQ(zivra_payload_create_from_cipher(&engine, encrypted.get(), other.get()), nullptr);
    EXPECT_EQ(zivra_payload_create_from_cipher(&engine, encrypted.get(), nullptr), nullptr);
    EXPECT_EQ(zivra_payload_encrypt(payload.get(), nullptr, key.get()), nullptr);
}

TEST_F(PayloadCipher, DamagedCipherTextIsRefused)
{
    CipherResult encrypted(zivra_payload_encrypt(payload.get(), &engine, key.get()));
    ASSERT_TRUE(encrypted);
    Buffer wire(zivra_cipher_result_serialize(encrypted.get()));
    const QByteArray bytes = toBytes(wire.get());
    // One flipped bit in each region: cipher id, iv, tag, start and end of the cipher text.
    for (qsizetype offset : { qsizetype(0), qsizetype(5), qsizetype(20), qsizetype(40), bytes.size() - 1 }) {
        QByteArray flipped = bytes;
        flipped[offset] = char(flipped[offset] ^ 0x01);
        CipherResult damaged(zivra_cipher_result_from_buffer(toBuffer(flipped).get()));
        EXPECT_EQ(damaged ? zivra_payload_create_from_cipher(&engine, damaged.get(), key.get()) : nullptr, nullptr)
            << offset;
    }
    CipherResult cut(zivra_cipher_result_from_buffer(toBuffer(bytes.left(bytes.size() - 1)).get()));
    ASSERT_TRUE(cut);
    EXPECT_EQ(zivra_payload_create_from_cipher(&engine, cut.get(), key.get()), nullptr);
}

TEST_F(PayloadCipher, UnauthenticatedCipherIsRefused)
{
    CipherKey ctr(engine.cipher_key_random(CIPHER_AES256_CTR));
    CipherResult encrypted(zivra_payload_encrypt(payload.get(), &engine, ctr.get()));
    ASSERT_TRUE(encrypted);
    Buffer plain(engine.decipher(encrypted.get(), nullptr, ctr.get(), false));
    ASSERT_EQ(toBytes(plain.get()), serialize(payload.get()));
    EXPECT_EQ(zivra_payload_create_from_cipher(&engine, encrypted.get(), ctr.get()), nullptr);
}

} // namespace kxtest
