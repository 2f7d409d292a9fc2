#include "zivra_text.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;
constexpr int8_t kSkip = -2;
constexpr int8_t kPad = -3;

constexpr std::array<int8_t, 256> makeBase64Table()
{
    std::array<int8_t, 256> table {};
    for (auto &entry : table)
        entry = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    for (uint8_t c : { '\t', '\n', '\f', '\r', ' ' })
        table[c] = kSkip;
    table['='] = kPad;
    return table;
}

constexpr std::array<int8_t, 256> kBase64Table = makeBase64Table();

// Callers hand in text that may lack its terminator: never look past length.
size_t textLength(const zivra_buffer *buffer)
{
    if (!buffer || !buffer->bytes || buffer->length == 0)
        return 0;
    return strnlen(reinterpret_cast<const char *>(buffer->bytes), static_cast<size_t>(buffer->length));
}

uint8_t hexPair(char high, char low)
{
    const char pair[3] = { high, low, '\0' };
    return static_cast<uint8_t>(std::strtol(pair, nullptr, 16));
}

} // namespace

extern "C" {

zivra_buffer *getHexStringFromData(const zivra_buffer *data)
{
    if (!data || (data->length > 0 && !data->bytes) || data->length > (ZIVRA_BUFFER_LIMIT - 1) / 2)
        return nullptr;
    // One more byte for the terminator, then the length is lowered past it.
    zivra_buffer *out = zivra_buffer_create_empty_zero(2 * data->length + 1);
    if (!out)
        return nullptr;
    for (uint64_t i = 0; i < data->length; ++i) {
        out->bytes[2 * i] = static_cast<uint8_t>(kHexDigits[data->bytes[i] >> 4]);
        out->bytes[2 * i + 1] = static_cast<uint8_t>(kHexDigits[data->bytes[i] & 0x0f]);
    }
    out->length = 2 * data->length;
    return out;
}

zivra_buffer *getDataFromHexString(const zivra_buffer *hex)
{
    const size_t length = textLength(hex);
    if (length < 2)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty(length / 2);
    if (!out)
        return nullptr;
    const auto *text = reinterpret_cast<const char *>(hex->bytes);
    for (uint64_t i = 0; i < out->length; ++i)
        out->bytes[i] = hexPair(text[2 * i], text[2 * i + 1]);
    return out;
}

uint8_t strToChar(char high, char low)
{
    return hexPair(high, low);
}

zivra_buffer *getBase64FromData(const zivra_buffer *data)
{
    if (!data || !data->bytes || data->length == 0 || data->length / 3 >= (ZIVRA_BUFFER_LIMIT - 5) / 4)
        return nullptr;
    const uint64_t textLen = 4 * ((data->length + 2) / 3);
    zivra_buffer *out = zivra_buffer_create_empty_zero(textLen + 1);
    if (!out)
        return nullptr;
    const uint8_t *in = data->bytes;
    uint8_t *o = out->bytes;
    uint64_t i = 0;
    for (; i + 3 <= data->length; i += 3) {
        const uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = kBase64Alphabet[(group >> 18) & 0x3f];
        *o++ = kBase64Alphabet[(group >> 12) & 0x3f];
        *o++ = kBase64Alphabet[(group >> 6) & 0x3f];
        *o++ = kBase64Alphabet[group & 0x3f];
    }
    const uint64_t rest = data->length - i;
    if (rest > 0) {
        const uint32_t group = (uint32_t(in[i]) << 16) | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *o++ = kBase64Alphabet[(group >> 18) & 0x3f];
        *o++ = kBase64Alphabet[(group >> 12) & 0x3f];
        *o++ = rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3f] : '=';
        *o++ = '=';
    }
    out->length = textLen;
    return out;
}

zivra_buffer *getDataFromBase64(const zivra_buffer *base64)
{
    const size_t count = textLength(base64);
    if (count == 0)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty_zero(count);
    if (!out)
        return nullptr;
    const uint8_t *text = base64->bytes;
    uint64_t produced = 0;
    uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        const int8_t value = kBase64Table[text[i]];
        if (value == kSkip)
            continue;
        if (padding > 0) {
            // Once padding began only more padding may follow; a group of
            // two characters takes two "=", one of three takes one.
            ok = value == kPad && ++padding <= 4 - inGroup;
            continue;
        }
        if (value == kPad) {
            ok = inGroup >= 2;
            padding = 1;
            continue;
        }
        if (value == kInvalid) {
            ok = false;
            continue;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            out->bytes[produced++] = static_cast<uint8_t>(group >> 16);
            out->bytes[produced++] = static_cast<uint8_t>(group >> 8);
            out->bytes[produced++] = static_cast<uint8_t>(group);
            group = 0;
            inGroup = 0;
        }
    }
    // Text must end on a whole group or on its complete padding.
    if (ok && padding == 0)
        ok = inGroup == 0;
    if (ok && padding > 0) {
        ok = padding == 4 - inGroup;
        if (ok && inGroup == 2) {
            out->bytes[produced++] = static_cast<uint8_t>(group >> 4);
        } else if (ok && inGroup == 3) {
            out->bytes[produced++] = static_cast<uint8_t>(group >> 10);
            out->bytes[produced++] = static_cast<uint8_t>(group >> 2);
        }
    }
    if (!ok || produced == 0) {
        zivra_buffer_destroy_zero(&out);
        return nullptr;
    }
    out->length = produced;
    return out;
}

} // extern "C"
