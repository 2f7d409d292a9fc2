#include "util/zivrabase32.h"

#include <cstring>
#include <limits>

namespace {

const char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

} // namespace

int ZivraBase32::encodeLength(int count)
{
    if (count <= 0)
        return 0;
    const qint64 length = (qint64(count) * 8 + 4) / 5;
    return length > std::numeric_limits<int>::max() ? 0 : int(length);
}

int ZivraBase32::decodeLength(int count)
{
    if (count <= 0)
        return 0;
    return int(qint64(count) * 5 / 8);
}

bool ZivraBase32::encodeBlock(const unsigned char in[5], unsigned char out[8])
{
    out[0] = in[0] >> 3;
    out[1] = ((in[0] & 0x07) << 2) | (in[1] >> 6);
    out[2] = (in[1] >> 1) & 0x1F;
    out[3] = ((in[1] & 0x01) << 4) | (in[2] >> 4);
    out[4] = ((in[2] & 0x0F) << 1) | (in[3] >> 7);
    out[5] = (in[3] >> 2) & 0x1F;
    out[6] = ((in[3] & 0x03) << 3) | (in[4] >> 5);
    out[7] = in[4] & 0x1F;
    return true;
}

bool ZivraBase32::decodeBlock(const unsigned char in[8], unsigned char out[5])
{
    for (int i = 0; i < 8; ++i) {
        if (in[i] >= 32)
            return false;
    }
    out[0] = (in[0] << 3) | (in[1] >> 2);
    out[1] = (in[1] << 6) | (in[2] << 1) | (in[3] >> 4);
    out[2] = (in[3] << 4) | (in[4] >> 1);
    out[3] = (in[4] << 7) | (in[5] << 2) | (in[6] >> 3);
    out[4] = (in[6] << 5) | in[7];
    return true;
}

bool ZivraBase32::encodeBase32(const unsigned char *in, int count, unsigned char *out)
{
    if (!in || !out || count <= 0 || encodeLength(count) == 0)
        return false;
    const int whole = count / 5;
    for (int i = 0; i < whole; ++i)
        encodeBlock(in + i * 5, out + i * 8);
    const int rest = count % 5;
    if (rest > 0) {
        unsigned char block[5] = {};
        unsigned char values[8];
        std::memcpy(block, in + whole * 5, rest);
        encodeBlock(block, values);
        std::memcpy(out + whole * 8, values, (rest * 8 + 4) / 5);
    }
    return true;
}

bool ZivraBase32::decodeBase32(const unsigned char *in, int count, unsigned char *out)
{
    if (!in || !out || count <= 0)
        return false;
    const int whole = count / 8;
    for (int i = 0; i < whole; ++i) {
        if (!decodeBlock(in + i * 8, out + i * 5))
            return false;
    }
    const int rest = count % 8;
    if (rest > 0) {
        unsigned char values[8] = {};
        unsigned char block[5];
        std::memcpy(values, in + whole * 8, rest);
        if (!decodeBlock(values, block))
            return false;
        std::memcpy(out + whole * 5, block, rest * 5 / 8);
    }
    return true;
}

bool ZivraBase32::map(unsigned char *values, int count, const char *alphabet)
{
    if (!values || !alphabet || count <= 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (values[i] >= 32)
            return false;
        values[i] = static_cast<unsigned char>(alphabet[values[i]]);
    }
    return true;
}

void ZivraBase32::reverseMap(const char *alphabet, unsigned char table[256])
{
    std::memset(table, 0, 256);
    for (int i = 0; i < 32; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
}

bool ZivraBase32::unmap(unsigned char *chars, int count, const char *alphabet)
{
    if (!chars || !alphabet || count <= 0)
        return false;
    unsigned char table[256];
    reverseMap(alphabet, table);
    // Only the alphabet's first character legitimately maps to 0.
    const auto zero = static_cast<unsigned char>(alphabet[0]);
    for (int i = 0; i < count; ++i) {
        if (table[chars[i]] == 0 && chars[i] != zero)
            return false;
    }
    for (int i = 0; i < count; ++i)
        chars[i] = table[chars[i]];
    return true;
}

QByteArray ZivraBase32::encode(const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int>::max())
        return QByteArray();
    const int count = int(bytes.size());
    const int length = encodeLength(count);
    QByteArray text(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(text.data());
    if (!encodeBase32(reinterpret_cast<const unsigned char *>(bytes.constData()), count, out)
        || !map(out, length, alphabet))
        return QByteArray();
    return text;
}

QByteArray ZivraBase32::decode(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > std::numeric_limits<int>::max())
        return QByteArray();
    const int count = int(text.size());
    QByteArray values(text.constData(), count);
    auto *in = reinterpret_cast<unsigned char *>(values.data());
    if (!unmap(in, count, alphabet))
        return QByteArray();
    QByteArray bytes(decodeLength(count), Qt::Uninitialized);
    // A lone trailing character carries no whole byte: nothing to write.
    if (bytes.isEmpty())
        return bytes;
    if (!decodeBase32(in, count, reinterpret_cast<unsigned char *>(bytes.data())))
        return QByteArray();
    return bytes;
}
