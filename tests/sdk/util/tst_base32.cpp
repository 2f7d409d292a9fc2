#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <limits>

#include "util/zivrabase32.h"

TEST(Base32, Vectors)
{
    struct Case
    {
        QByteArray bytes;
        QByteArray text;
    };
    const Case cases[] = {
        { QByteArray(), QByteArray() },
        { "abc", "C5H66" },
        { QByteArray(1, '\xFF'), "ZW" },
        { QByteArray(1, '\0'), "00" },
        { QByteArray(5, '\xFF'), "ZZZZZZZZ" },
        { "f", "CR" },
        { "fo", "CSQG" },
        { "foo", "CSQPY" },
        { "foob", "CSQPYRG" },
        { "fooba", "CSQPYRK1" },
        { "foobar", "CSQPYRK1E8" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZivraBase32::encode(c.bytes), c.text) << c.text.constData();
        EXPECT_EQ(ZivraBase32::decode(c.text), c.bytes) << c.text.constData();
    }
}

TEST(Base32, Lengths)
{
    const std::pair<int, int> encode[] = { { 0, 0 }, { 1, 2 }, { 2, 4 }, { 3, 5 }, { 4, 7 }, { 5, 8 }, { 6, 10 } };
    for (const auto &[n, len] : encode)
        EXPECT_EQ(ZivraBase32::encodeLength(n), len) << n;
    const std::pair<int, int> decode[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 4, 2 }, { 5, 3 }, { 7, 4 }, { 8, 5 } };
    for (const auto &[m, len] : decode)
        EXPECT_EQ(ZivraBase32::decodeLength(m), len) << m;
    EXPECT_EQ(ZivraBase32::encodeLength(-3), 0);
    EXPECT_EQ(ZivraBase32::encodeLength(std::numeric_limits<int>::max()), 0);
}

TEST(Base32, RoundTripsEveryLengthUpToForty)
{
    for (int n = 0; n <= 40; ++n) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            bytes[i] = char((i * 97 + n * 31 + 7) & 0xFF);
        const QByteArray text = ZivraBase32::encode(bytes);
        EXPECT_EQ(text.size(), ZivraBase32::encodeLength(n)) << n;
        EXPECT_EQ(ZivraBase32::decode(text), bytes) << n;
        // Decoding then encoding gives back the encoder's own output.
        EXPECT_EQ(ZivraBase32::encode(ZivraBase32::decode(text)), text) << n;
    }
}

TEST(Base32, DecodeLengthsOfPartialGroups)
{
    struct Case
    {
        QByteArray text;
        int bytes;
    };
    const Case cases[] = { { "7", 0 }, { "ZZZZZZZ", 4 }, { "ZZZZZZZZ", 5 }, { "ZZZZZZZZZ", 5 }, { "ZZZZZZZZZZ", 6 } };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraBase32::decode(c.text).size(), c.bytes) << c.text.constData();
}

TEST(Base32, TextOutsideTheAlphabetIsRejected)
{
    const QByteArray text = "CSQPYRK1";
    const QByteArray bad[] = { "zw",         "csqpyrk1", "CSQPYRKI", "CSQPYRKL", "CSQPYRKO",
                               "CSQPYRKU",   "CSQP-RK1", "CSQPYRK=", "CSQP RK1", QByteArray("CSQP\0RK1", 8),
                               "CSQPYRK\xC3" };
    for (const QByteArray &b : bad) {
        const QByteArray copy = b;
        EXPECT_TRUE(ZivraBase32::decode(b).isEmpty()) << b.constData();
        EXPECT_EQ(b, copy);
    }
    EXPECT_EQ(ZivraBase32::decode(text), QByteArray("fooba"));
}

TEST(Base32, BuildingBlocks)
{
    const unsigned char bytes[5] = { 0x61, 0x62, 0x63, 0x00, 0x00 };
    unsigned char values[8] = {};
    EXPECT_TRUE(ZivraBase32::encodeBlock(bytes, values));
    const unsigned char expected[8] = { 12, 5, 17, 6, 6, 0, 0, 0 };
    EXPECT_EQ(0, memcmp(values, expected, 8));

    unsigned char back[5] = {};
    EXPECT_TRUE(ZivraBase32::decodeBlock(values, back));
    EXPECT_EQ(0, memcmp(back, bytes, 5));
    unsigned char tooLarge[8] = { 1, 2, 3, 32, 0, 0, 0, 0 };
    unsigned char untouched[5] = { 9, 9, 9, 9, 9 };
    EXPECT_FALSE(ZivraBase32::decodeBlock(tooLarge, untouched));
    EXPECT_EQ(untouched[0], 9);

    const char *alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    unsigned char table[256];
    ZivraBase32::reverseMap(alphabet, table);
    EXPECT_EQ(table['Z'], 31);
    EXPECT_EQ(table['H'], 17);
    EXPECT_EQ(table['I'], 0);
    EXPECT_EQ(table['z'], 0);

    unsigned char mapped[3] = { 0, 31, 40 };
    EXPECT_FALSE(ZivraBase32::map(mapped, 3, alphabet));
    EXPECT_EQ(mapped[0], '0');
    EXPECT_EQ(mapped[1], 'Z');
    EXPECT_EQ(mapped[2], 40);

    unsigned char chars[2] = { 'Z', 'i' };
    EXPECT_FALSE(ZivraBase32::unmap(chars, 2, alphabet));
    EXPECT_EQ(chars[0], 'Z');

    unsigned char out[8];
    EXPECT_FALSE(ZivraBase32::encodeBase32(nullptr, 5, out));
    EXPECT_FALSE(ZivraBase32::encodeBase32(bytes, 0, out));
    EXPECT_FALSE(ZivraBase32::decodeBase32(values, -1, out));
    EXPECT_FALSE(ZivraBase32::map(nullptr, 1, alphabet));
    EXPECT_FALSE(ZivraBase32::unmap(chars, 0, alphabet));

    // A bad value in the second group fails after the first was written.
    unsigned char twoGroups[16] = { 0 };
    twoGroups[9] = 33;
    unsigned char decoded[10];
    memset(decoded, 0xAA, sizeof decoded);
    EXPECT_FALSE(ZivraBase32::decodeBase32(twoGroups, 16, decoded));
    EXPECT_EQ(decoded[0], 0);
    EXPECT_EQ(decoded[5], 0xAA);
}
