#pragma once

#include <QByteArray>

// Base32 text form of fingerprints, device keys, verification codes and
// recovery keys: Crockford's alphabet with the bit grouping of RFC 4648,
// without padding, check symbols or separators.
class ZivraBase32
{
public:
    // Empty for empty input.
    static QByteArray encode(const QByteArray &bytes);
    // Empty for empty input and for text holding a character outside the
    // alphabet (lower case included), so a mistyped key is never taken for
    // another one.
    static QByteArray decode(const QByteArray &text);

    // ceil(8n / 5); 0 for n <= 0 or when the result does not fit.
    static int encodeLength(int count);
    // floor(5m / 8); 0 for m <= 0.
    static int decodeLength(int count);

    // Writes encodeLength(count) 5-bit values (0 to 31), not characters.
    static bool encodeBase32(const unsigned char *in, int count, unsigned char *out);
    // Writes decodeLength(count) bytes from 5-bit values; false at the first
    // group holding a value of 32 or more.
    static bool decodeBase32(const unsigned char *in, int count, unsigned char *out);
    static bool encodeBlock(const unsigned char in[5], unsigned char out[8]);
    static bool decodeBlock(const unsigned char in[8], unsigned char out[5]);
    // Values to characters of `alphabet` (32 characters).
    static bool map(unsigned char *values, int count, const char *alphabet);
    // Characters to values; false, with nothing changed, when a character
    // is not in `alphabet`.
    static bool unmap(unsigned char *chars, int count, const char *alphabet);
    // Every entry 0 except those of the alphabet's characters.
    static void reverseMap(const char *alphabet, unsigned char table[256]);
};
