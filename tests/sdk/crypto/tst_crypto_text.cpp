// Hex and Base64 text forms of buffers.
#include <gtest/gtest.h>

#include "crypto/zivra_text.h"
#include "crypto_test_util.h"

namespace {

// A buffer over text plus its terminator, with the length field chosen by the test.
Buffer textBuffer(const QByteArray &text, int lengthField)
{
    QByteArray terminated = text;
    terminated.append('\0');
    zivra_buffer *b = zivra_buffer_create(reinterpret_cast<const uint8_t *>(terminated.constData()),
                                          static_cast<uint64_t>(terminated.size()));
    if (b)
        b->length = static_cast<uint64_t>(lengthField);
    return Buffer(b);
}

Buffer textBuffer(const QByteArray &text)
{
    return textBuffer(text, static_cast<int>(text.size()));
}

} // namespace

TEST(CryptoText, HexEncoding)
{
    struct Case
    {
        QByteArray data;
        const char *hex;
    };
    const Case cases[] = {
        { QByteArray::fromHex("00ab"), "00ab" },
        { QByteArray::fromHex("ff"), "ff" },
        { QByteArray::fromHex("0123456789abcdef"), "0123456789abcdef" },
        { QByteArray("Zivra"), "5a69767261" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        Buffer data = toBuffer(c.data);
        Buffer hexText(getHexStringFromData(data.get()));
        ASSERT_TRUE(hexText);
        EXPECT_EQ(hexText->length, std::strlen(c.hex));
        EXPECT_EQ(toBytes(hexText.get()), QByteArray(c.hex));
        // The terminator follows the counted characters.
        EXPECT_EQ(hexText->bytes[hexText->length], 0);

        Buffer back(getDataFromHexString(hexText.get()));
        EXPECT_EQ(toBytes(back.get()), c.data);
    }

    // An empty input gives an empty, terminated text.
    uint8_t none = 0x11;
    zivra_buffer empty { 0, &none };
    Buffer emptyHex(getHexStringFromData(&empty));
    ASSERT_TRUE(emptyHex);
    EXPECT_EQ(emptyHex->length, 0u);
    EXPECT_EQ(emptyHex->bytes[0], 0);
    EXPECT_EQ(getHexStringFromData(nullptr), nullptr);
}

TEST(CryptoText, HexDecoding)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QByteArray expected; // empty: no result
    };
    const Case cases[] = {
        { "odd final character ignored", "0a1", QByteArray::fromHex("0a") },
        { "upper case", "ABcd", QByteArray::fromHex("abcd") },
        { "empty", "", QByteArray() },
        { "single character", "a", QByteArray() },
        // Each pair goes through a base-16 text-to-integer conversion.
        { "non-hex pair reads as zero", "zz01", QByteArray::fromHex("0001") },
        { "conversion stops at a non-hex digit", "4g", QByteArray::fromHex("04") },
        { "leading space accepted", " f10", QByteArray::fromHex("0f10") },
        { "sign accepted and truncated", "-1", QByteArray::fromHex("ff") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer text = textBuffer(c.text);
        Buffer data(getDataFromHexString(text.get()));
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(data);
        } else {
            ASSERT_TRUE(data);
            EXPECT_EQ(toBytes(data.get()), c.expected);
        }
    }

    // The length field that counts the terminator reads the same text.
    Buffer withTerminator = textBuffer("beef", 5);
    Buffer decoded(getDataFromHexString(withTerminator.get()));
    EXPECT_EQ(toBytes(decoded.get()), QByteArray::fromHex("beef"));
    // Text without a terminator is read no further than the buffer's length.
    Buffer unterminated = toBuffer("c0ffee");
    Buffer bounded(getDataFromHexString(unterminated.get()));
    EXPECT_EQ(toBytes(bounded.get()), QByteArray::fromHex("c0ffee"));
    EXPECT_EQ(getDataFromHexString(nullptr), nullptr);
}

TEST(CryptoText, StrToChar)
{
    EXPECT_EQ(strToChar('0', '0'), 0x00);
    EXPECT_EQ(strToChar('a', 'B'), 0xab);
    EXPECT_EQ(strToChar('f', 'f'), 0xff);
    EXPECT_EQ(strToChar('7', 'x'), 0x07);
    EXPECT_EQ(strToChar('x', '7'), 0x00);
}

// RFC 4648 section 10, and bytes whose encoding uses "+", "/" and padding.
TEST(CryptoText, Base64Rfc4648Vectors)
{
    struct Case
    {
        QByteArray data;
        const char *text;
    };
    const Case cases[] = {
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "abc", "YWJj" },
        { QByteArray::fromHex("ff"), "/w==" },
        { QByteArray::fromHex("fbff"), "+/8=" },
        { QByteArray::fromHex("000000"), "AAAA" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Buffer data = toBuffer(c.data);
        Buffer text(getBase64FromData(data.get()));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->length, std::strlen(c.text));
        EXPECT_EQ(toBytes(text.get()), QByteArray(c.text));
        EXPECT_EQ(text->bytes[text->length], 0);

        Buffer back(getDataFromBase64(text.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(toBytes(back.get()), c.data);
    }
    // RFC 4648: the empty string encodes as the empty string; the library gives no result.
    EXPECT_EQ(getBase64FromData(nullptr), nullptr);
}

TEST(CryptoText, Base64RoundTripOfEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    for (int length : { 1, 2, 3, 254, 255, 256 }) {
        SCOPED_TRACE(length);
        Buffer data = toBuffer(all.left(length));
        Buffer text(getBase64FromData(data.get()));
        ASSERT_TRUE(text);
        EXPECT_EQ(toBytes(text.get()), all.left(length).toBase64());
        Buffer back(getDataFromBase64(text.get()));
        EXPECT_EQ(toBytes(back.get()), all.left(length));
    }
}

TEST(CryptoText, Base64Decoding)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        int lengthField; // -1: the text's length
        QByteArray expected; // empty: no result
    };
    const Case cases[] = {
        { "space inside", "YW Jj", 5, "abc" },
        { "tab, line feed, form feed, carriage return", "Y\tW\nJ\fj\r", -1, "abc" },
        { "one byte with padding", "YQ==", -1, "a" },
        { "two bytes with padding", "YWI=", -1, "ab" },
        { "space between padding", "YQ= =", -1, "a" },
        { "space after padding", "YQ== ", -1, "a" },
        { "length field limits the text", "YWJjZGVm", 4, "abc" },
        { "terminator limits the text", QByteArray("YWJj\0ZGVm", 9), 9, "abc" },
        { "asterisk", "YW*j", -1, QByteArray() },
        { "vertical tab", "YW\vJj", -1, QByteArray() },
        { "high byte", "YW\x80Jj", -1, QByteArray() },
        { "padding after one character", "Y===", -1, QByteArray() },
        { "padding at a group start", "YWJj=", -1, QByteArray() },
        { "only padding", "====", -1, QByteArray() },
        { "missing second padding", "YQ=", -1, QByteArray() },
        { "too much padding", "YWI==", -1, QByteArray() },
        { "data after padding", "YQ==YQ==", -1, QByteArray() },
        { "unpadded final group", "YWJjYQ", -1, QByteArray() },
        { "only white space", "  \n ", -1, QByteArray() },
        { "empty", "", -1, QByteArray() },
        { "url-safe alphabet", "-_8=", -1, QByteArray() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer text = c.lengthField < 0 ? textBuffer(c.text) : textBuffer(c.text, c.lengthField);
        Buffer data(getDataFromBase64(text.get()));
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(data);
        } else {
            ASSERT_TRUE(data);
            EXPECT_EQ(toBytes(data.get()), c.expected);
        }
    }
    EXPECT_EQ(getDataFromBase64(nullptr), nullptr);
}
