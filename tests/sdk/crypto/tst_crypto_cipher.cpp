#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/zivra_cipher.h"

namespace {

zivra_buffer *filled(uint64_t length, uint8_t start)
{
    zivra_buffer *b = zivra_buffer_create_empty(length);
    for (uint64_t i = 0; i < length; ++i)
        b->bytes[i] = static_cast<uint8_t>(start + i);
    return b;
}

} // namespace

TEST(CryptoCipher, Lookups)
{
    EXPECT_EQ(zivra_cipher_find(0), &CIPHER_AES256_GCM);
    EXPECT_EQ(zivra_cipher_find(1), &CIPHER_AES256_CTR);
    EXPECT_EQ(zivra_cipher_find(2), nullptr);
    struct Case { uint8_t id; const zivra_digest *expected; };
    const Case cases[] = { { 0, nullptr }, { 1, &DIGEST_SHA_256 }, { 2, &DIGEST_SHA_384 }, { 3, &DIGEST_SHA_512 },
                           { 4, nullptr } };
    for (const Case &c : cases)
        EXPECT_EQ(zivra_digest_find_with_id(c.id), c.expected) << int(c.id);
    EXPECT_EQ(zivra_digest_matching_cipher(CIPHER_AES256_CTR).digest_id, 1u);
    EXPECT_EQ(zivra_digest_matching_curve(nullptr).digest_id, 3u);
    EXPECT_EQ(zivra_exchange_cipher_matching_cipher(CIPHER_AES256_GCM).cipher_id, 1u);
}

TEST(CryptoCipherKey, SerializeAndParse)
{
    EXPECT_EQ(zivra_cipher_key_create(CIPHER_AES256_GCM, nullptr), nullptr);
    // A refused key still takes its bytes (and wipes them); under the
    // address sanitizer a leak or a double free here fails the test.
    EXPECT_EQ(zivra_cipher_key_create(CIPHER_AES256_GCM, filled(31, 0)), nullptr);

    zivra_cipher_key *key = zivra_cipher_key_create(CIPHER_AES256_CTR, filled(32, 7));
    ASSERT_NE(key, nullptr);
    zivra_buffer *serialized = zivra_cipher_key_serialize(key);
    ASSERT_NE(serialized, nullptr);
    ASSERT_EQ(serialized->length, 33u);
    EXPECT_EQ(serialized->bytes[0], 1);
    zivra_cipher_key *parsed = zivra_cipher_key_from_buffer(serialized);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->cipher.cipher_id, 1u);
    EXPECT_TRUE(zivra_buffer_is_equal(parsed->key_data, key->key_data, nullptr));

    zivra_buffer *extra = zivra_buffer_create_empty(34);
    std::memcpy(extra->bytes, serialized->bytes, 33);
    extra->bytes[33] = 0xEE;
    zivra_cipher_key *fromExtra = zivra_cipher_key_from_buffer(extra);
    ASSERT_NE(fromExtra, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(fromExtra->key_data, key->key_data, nullptr));

    struct Bad { std::vector<uint8_t> bytes; };
    const Bad bad[] = { { std::vector<uint8_t>(32, 0) }, { std::vector<uint8_t>(33, 2) }, { { 0 } } };
    for (const Bad &b : bad) {
        zivra_buffer *buf = zivra_buffer_create(b.bytes.data(), b.bytes.size());
        EXPECT_EQ(zivra_cipher_key_from_buffer(buf), nullptr) << b.bytes.size();
        zivra_buffer_destroy(&buf);
    }

    ProtobufCBinaryData field = { 0, nullptr };
    ASSERT_TRUE(zivra_cipher_key_to_protobytes(&field, key));
    zivra_cipher_key *fromField = zivra_cipher_key_from_protobytes(&field);
    ASSERT_NE(fromField, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(fromField->key_data, key->key_data, nullptr));
    zivra_free(field.data);

    zivra_cipher_key *copy = zivra_cipher_key_copy(key);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->key_data, key->key_data);
    EXPECT_TRUE(zivra_buffer_is_equal(copy->key_data, key->key_data, nullptr));

    for (zivra_cipher_key **k : { &key, &parsed, &fromExtra, &fromField, &copy }) {
        zivra_cipher_key_destroy(k);
        EXPECT_EQ(*k, nullptr);
    }
    zivra_buffer_destroy(&serialized);
    zivra_buffer_destroy(&extra);
}

TEST(CryptoCipherResult, CreateRules)
{
    struct Case { zivra_cipher cipher; uint64_t iv; uint64_t tag; bool ok; };
    const Case cases[] = {
        { CIPHER_AES256_GCM, 12, 16, true },  { CIPHER_AES256_GCM, 12, 0, false },
        { CIPHER_AES256_GCM, 16, 16, false }, { CIPHER_AES256_GCM, 12, 15, false },
        { CIPHER_AES256_CTR, 16, 0, true },   { CIPHER_AES256_CTR, 16, 16, false },
        { CIPHER_AES256_CTR, 0, 0, false },
    };
    for (const Case &c : cases) {
        zivra_buffer *iv = c.iv ? filled(c.iv, 0) : nullptr;
        zivra_buffer *tag = c.tag ? filled(c.tag, 0) : nullptr;
        zivra_cipher_result *r = zivra_cipher_result_create(c.cipher, iv, nullptr, tag);
        EXPECT_EQ(r != nullptr, c.ok) << c.cipher.cipher_id << " iv " << c.iv << " tag " << c.tag;
        if (r)
            EXPECT_TRUE(zivra_cipher_result_is_valid(r));
        zivra_cipher_result_destroy(&r);
    }
}

TEST(CryptoCipherResult, SerializeAndParse)
{
    zivra_cipher_result *r = zivra_cipher_result_create(CIPHER_AES256_GCM, filled(12, 1), filled(5, 100), filled(16, 50));
    ASSERT_NE(r, nullptr);
    zivra_buffer *s = zivra_cipher_result_serialize(r);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->length, 1u + 12 + 16 + 5);
    EXPECT_EQ(s->bytes[0], 0);
    EXPECT_EQ(s->bytes[13], 50); // tag comes before the cipher text
    EXPECT_EQ(s->bytes[29], 100);
    zivra_cipher_result *back = zivra_cipher_result_from_buffer(s);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(back->iv, r->iv, nullptr));
    EXPECT_TRUE(zivra_buffer_is_equal(back->auth_tag, r->auth_tag, nullptr));
    EXPECT_TRUE(zivra_buffer_is_equal(back->cipher_text, r->cipher_text, nullptr));
    zivra_cipher_result *copy = zivra_cipher_result_copy(r);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(copy->cipher_text, r->cipher_text, nullptr));

    ProtobufCBinaryData field = { 0, nullptr };
    ASSERT_TRUE(zivra_cipher_result_to_protobytes(&field, r));
    zivra_cipher_result *fromField = zivra_cipher_result_from_protobytes(&field);
    ASSERT_NE(fromField, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(fromField->auth_tag, r->auth_tag, nullptr));
    zivra_free(field.data);

    struct Case { uint8_t id; uint64_t length; bool ok; bool hasTag; };
    const Case cases[] = { { 0, 29, true, true }, { 0, 28, false, false }, { 1, 17, true, false },
                           { 1, 16, false, false }, { 2, 40, false, false } };
    for (const Case &c : cases) {
        zivra_buffer *b = zivra_buffer_create_empty_zero(c.length);
        b->bytes[0] = c.id;
        zivra_cipher_result *p = zivra_cipher_result_from_buffer(b);
        EXPECT_EQ(p != nullptr, c.ok) << int(c.id) << "/" << c.length;
        if (p) {
            EXPECT_EQ(p->cipher_text, nullptr);
            EXPECT_EQ(p->auth_tag != nullptr, c.hasTag);
        }
        zivra_cipher_result_destroy(&p);
        zivra_buffer_destroy(&b);
    }
    for (zivra_cipher_result **x : { &r, &back, &copy, &fromField }) {
        zivra_cipher_result_destroy(x);
        EXPECT_EQ(*x, nullptr);
    }
    zivra_buffer_destroy(&s);
}
