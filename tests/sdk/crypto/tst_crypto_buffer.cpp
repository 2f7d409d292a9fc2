#include <gtest/gtest.h>

#include <cstring>

#include <dlfcn.h>
#include <string>

#include "crypto/zivra_buffer.h"
#include "crypto/zivra_cipher.h"

// Interposes free() so a test can look at a block's bytes at the moment it is
// released, without reading freed memory. AddressSanitizer owns free() in its
// builds, so there the wipe tests that need the interposer are skipped.
#if !defined(__SANITIZE_ADDRESS__)
#define ZIVRA_FREE_INTERPOSER 1
#endif
namespace {
#if ZIVRA_FREE_INTERPOSER
using FreeFn = void (*)(void *);
FreeFn g_realFree = nullptr;
bool g_resolving = false;
#endif
void *g_watched = nullptr;
size_t g_watchedSize = 0;
int g_watchedState = -1; // -1 not freed, 0 freed with data left, 1 freed wiped
} // namespace
#if ZIVRA_FREE_INTERPOSER
extern "C" void free(void *block)
{
    if (block && block == g_watched) {
        const auto *bytes = static_cast<const unsigned char *>(block);
        g_watchedState = 1;
        for (size_t i = 0; i < g_watchedSize; ++i) {
            if (bytes[i] != 0)
                g_watchedState = 0;
        }
        g_watched = nullptr;
    }
    if (!g_realFree) {
        // dlsym may itself free while resolving; such blocks are left alone.
        if (g_resolving)
            return;
        g_resolving = true;
        g_realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
        g_resolving = false;
    }
    g_realFree(block);
}
#endif

namespace {

struct BufferDeleter
{
    void operator()(zivra_buffer *b) const { zivra_buffer_destroy(&b); }
};
using Buffer = std::unique_ptr<zivra_buffer, BufferDeleter>;

Buffer fromString(const std::string &s)
{
    return Buffer(zivra_buffer_create(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
}

std::string toString(const zivra_buffer *b)
{
    return b ? std::string(reinterpret_cast<const char *>(b->bytes), b->length) : std::string("<null>");
}

// Items for array tests: a heap int with a live counter.
int g_live = 0;
void *copyInt(const void *item)
{
    ++g_live;
    return new int(*static_cast<const int *>(item));
}
void destroyInt(void **item)
{
    --g_live;
    delete static_cast<int *>(*item);
    *item = nullptr;
}
int *newInt(int v)
{
    ++g_live;
    return new int(v);
}

} // namespace

TEST(CryptoBuffer, CreateLengthBounds)
{
    EXPECT_EQ(zivra_buffer_create_empty(0), nullptr);
    EXPECT_EQ(zivra_buffer_create_empty(ZIVRA_BUFFER_LIMIT + 1), nullptr);
    EXPECT_EQ(zivra_buffer_create_empty_zero(0), nullptr);
    uint8_t byte = 1;
    EXPECT_EQ(zivra_buffer_create(nullptr, 1), nullptr);
    EXPECT_EQ(zivra_buffer_create(&byte, 0), nullptr);
    zivra_buffer *big = zivra_buffer_create_empty(ZIVRA_BUFFER_LIMIT);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->length, ZIVRA_BUFFER_LIMIT);
    zivra_buffer_destroy(&big);
    EXPECT_EQ(big, nullptr);
    zivra_buffer_destroy(&big);
    zivra_buffer_destroy(nullptr);
    zivra_buffer *zero = zivra_buffer_create_empty_zero(8);
    ASSERT_NE(zero, nullptr);
    for (uint64_t i = 0; i < 8; ++i)
        EXPECT_EQ(zero->bytes[i], 0);
    zivra_buffer_destroy(&zero);
}

TEST(CryptoBuffer, CopyAndSections)
{
    Buffer b = fromString("abcdef");
    Buffer copy(zivra_buffer_copy(b.get()));
    EXPECT_EQ(toString(copy.get()), "abcdef");
    EXPECT_NE(copy->bytes, b->bytes);
    EXPECT_EQ(zivra_buffer_copy(nullptr), nullptr);

    struct Case { uint64_t start, length; const char *expected; };
    const Case cases[] = {
        { 0, 6, "abcdef" }, { 2, 3, "cde" }, { 5, 1, "f" }, { 5, 2, nullptr }, { 0, 0, nullptr }, { 6, 1, nullptr },
    };
    for (const Case &c : cases) {
        Buffer s(zivra_buffer_copy_section(b.get(), c.start, c.length));
        if (c.expected)
            EXPECT_EQ(toString(s.get()), c.expected) << c.start << "+" << c.length;
        else
            EXPECT_EQ(s.get(), nullptr) << c.start << "+" << c.length;
    }
}

TEST(CryptoBuffer, Concat)
{
    Buffer a = fromString("ab"), c = fromString("cd");
    Buffer ac(zivra_buffer_concat(a.get(), c.get()));
    EXPECT_EQ(toString(ac.get()), "abcd");
    EXPECT_EQ(zivra_buffer_concat(a.get(), nullptr), nullptr);

    const zivra_buffer *parts[3] = { a.get(), nullptr, c.get() };
    Buffer joined(zivra_buffer_concat_multi(parts, 3));
    EXPECT_EQ(toString(joined.get()), "abcd");
    zivra_buffer empty = { 0, nullptr };
    const zivra_buffer *empties[3] = { &empty, nullptr, &empty };
    EXPECT_EQ(zivra_buffer_concat_multi(empties, 3), nullptr);
    EXPECT_EQ(zivra_buffer_concat_multi(parts, 0), nullptr);
}

TEST(CryptoBuffer, ModifySection)
{
    Buffer b = fromString("abcdef");
    const uint8_t src[] = { 'X', 'Y' };
    EXPECT_TRUE(zivra_buffer_modify_section(b.get(), src, 1, 2));
    EXPECT_EQ(toString(b.get()), "aXYdef");
    EXPECT_FALSE(zivra_buffer_modify_section(b.get(), src, 5, 2));
    EXPECT_EQ(toString(b.get()), "aXYdef");
    EXPECT_FALSE(zivra_buffer_modify_section(b.get(), nullptr, 0, 1));
}

TEST(CryptoBuffer, IsEqual)
{
    Buffer a = fromString("abc"), b = fromString("abc"), c = fromString("abd"), d = fromString("abcd");
    EXPECT_FALSE(zivra_buffer_is_equal(nullptr, nullptr, nullptr));
    EXPECT_TRUE(zivra_buffer_is_equal(a.get(), b.get(), nullptr));
    EXPECT_FALSE(zivra_buffer_is_equal(a.get(), c.get(), nullptr));
    static int calls = 0;
    auto counting = [](const void *x, const void *y, size_t n) {
        ++calls;
        return std::memcmp(x, y, n);
    };
    EXPECT_FALSE(zivra_buffer_is_equal(a.get(), d.get(), counting));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(zivra_buffer_is_equal(a.get(), b.get(), counting));
    EXPECT_EQ(calls, 1);
}

TEST(CryptoBuffer, DestroyZeroWipesBytes)
{
    // Wipe through the public function on a separate block, then check the
    // block before it is released (reading freed memory would be undefined).
    uint8_t secret[16];
    std::memset(secret, 0xA5, sizeof secret);
    zivra_zero(secret, sizeof secret);
    for (uint8_t v : secret)
        EXPECT_EQ(v, 0);
    zivra_zero(nullptr, 4);

#if !ZIVRA_FREE_INTERPOSER
    GTEST_SKIP() << "free() cannot be interposed beside AddressSanitizer";
#endif
    struct Case { bool wipe; int expected; };
    const Case cases[] = { { true, 1 }, { false, 0 } };
    for (const Case &c : cases) {
        zivra_buffer *b = zivra_buffer_create(reinterpret_cast<const uint8_t *>("secret!!"), 8);
        ASSERT_NE(b, nullptr);
        g_watchedState = -1;
        g_watchedSize = 8;
        g_watched = b->bytes;
        if (c.wipe)
            zivra_buffer_destroy_zero(&b);
        else
            zivra_buffer_destroy(&b);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(g_watchedState, c.expected) << "wipe " << c.wipe;
    }
}

TEST(CryptoBuffer, CipherKeyDestroyWipesKeyBytes)
{
#if !ZIVRA_FREE_INTERPOSER
    GTEST_SKIP() << "free() cannot be interposed beside AddressSanitizer";
#endif
    zivra_buffer *bytes = zivra_buffer_create_empty(32);
    ASSERT_NE(bytes, nullptr);
    for (uint64_t i = 0; i < 32; ++i)
        bytes->bytes[i] = static_cast<uint8_t>(i + 1);
    zivra_cipher_key *key = zivra_cipher_key_create(CIPHER_AES256_GCM, bytes);
    ASSERT_NE(key, nullptr);
    g_watchedState = -1;
    g_watchedSize = 32;
    g_watched = key->key_data->bytes;
    zivra_cipher_key_destroy(&key);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(g_watchedState, 1);
}

TEST(CryptoBuffer, Protobytes)
{
    Buffer b = fromString("xyz");
    ProtobufCBinaryData field = { 0, nullptr };
    ASSERT_TRUE(zivra_buffer_to_protobytes(&field, b.get()));
    EXPECT_EQ(field.len, 3u);
    EXPECT_NE(field.data, b->bytes);
    Buffer back(zivra_buffer_from_protobytes(&field));
    EXPECT_EQ(toString(back.get()), "xyz");
    zivra_free(field.data);
    ProtobufCBinaryData empty = { 0, nullptr };
    EXPECT_EQ(zivra_buffer_from_protobytes(&empty), nullptr);
    EXPECT_FALSE(zivra_buffer_to_protobytes(nullptr, b.get()));
}

TEST(CryptoArray, SetFetchCopyDestroy)
{
    g_live = 0;
    EXPECT_EQ(zivra_array_new(2, 1, nullptr, destroyInt), nullptr);
    zivra_array *array = zivra_array_new(2, 1, copyInt, destroyInt);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(zivra_array_get_item_count(array), 2u);
    EXPECT_EQ(zivra_array_get_item_count(nullptr), 0u);

    int *first = newInt(1);
    EXPECT_TRUE(zivra_array_set_item(array, 0, first, false));
    EXPECT_FALSE(zivra_array_set_item(array, 2, first, false));
    // copy=false on an occupied slot leaves the old item alive
    int *second = newInt(2);
    EXPECT_TRUE(zivra_array_set_item(array, 0, second, false));
    EXPECT_EQ(g_live, 2);
    EXPECT_EQ(*first, 1);
    delete first;
    --g_live;
    // copy=true replaces with a copy and destroys the old item
    int third = 3;
    EXPECT_TRUE(zivra_array_set_item(array, 0, &third, true));
    EXPECT_EQ(g_live, 1); // second destroyed, copy of third live
    EXPECT_EQ(*static_cast<int *>(zivra_array_fetch_item(array, 0, false)), 3);
    EXPECT_EQ(zivra_array_fetch_item(array, 1, true), nullptr);
    EXPECT_EQ(zivra_array_fetch_item(array, 5, false), nullptr);

    zivra_array *deep = zivra_array_copy(array, true);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(g_live, 2);
    EXPECT_NE(zivra_array_fetch_item(deep, 0, false), zivra_array_fetch_item(array, 0, false));
    zivra_array *shallow = zivra_array_copy(array, false);
    EXPECT_EQ(zivra_array_fetch_item(shallow, 0, false), zivra_array_fetch_item(array, 0, false));
    zivra_array_destroy(&shallow, false);
    zivra_array_destroy(&deep, true);
    zivra_array_destroy(&array, true);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(g_live, 0);

    zivra_array *none = zivra_array_new(0, 2, copyInt, destroyInt);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->item_slots, nullptr);
    zivra_array *noneCopy = zivra_array_copy(none, true);
    ASSERT_NE(noneCopy, nullptr);
    EXPECT_EQ(noneCopy->item_type, 2);
    zivra_array_destroy(&noneCopy, true);
    zivra_array_destroy(&none, true);
}

TEST(CryptoBase32, EncodeDecode)
{
    struct Case { std::string bytes; std::string text; };
    const Case cases[] = {
        { std::string(1, '\0'), "00" },
        { std::string(5, '\xff'), "ZZZZZZZZ" },
        { "abc", "C5H66" },
        { "f", "CR" },
        { "fo", "CSQG" },
        { "foob", "CSQPYRG" },
        { "fooba", "CSQPYRK1" },
        { "foobar", "CSQPYRK1E8" },
    };
    for (const Case &c : cases) {
        Buffer in = fromString(c.bytes);
        Buffer text(base32_encode(in.get()));
        EXPECT_EQ(toString(text.get()), c.text);
        Buffer back(base32_decode(text.get()));
        EXPECT_EQ(toString(back.get()), c.bytes);
    }
    Buffer thirtyTwo(zivra_buffer_create_empty_zero(32));
    Buffer t32(base32_encode(thirtyTwo.get()));
    ASSERT_NE(t32, nullptr);
    EXPECT_EQ(t32->length, 52u);

    const char *bad[] = { "zz", "O0", "Z", "AB-C", "0 1", "IL" };
    for (const char *b : bad) {
        Buffer in = fromString(b);
        EXPECT_EQ(base32_decode(in.get()), nullptr) << b;
    }
    Buffer zz = fromString("ZZ");
    Buffer ff(base32_decode(zz.get()));
    EXPECT_EQ(toString(ff.get()), std::string(1, '\xff'));
}
