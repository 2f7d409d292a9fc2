#include "mls/crypto/aes_gcm_siv.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace ZivraMls::Crypto {

namespace {

uint64_t load64le(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void store64le(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Carry-less 64x64 -> 128 multiplication. Masks instead of branches or
// tables, so the time taken does not depend on the (secret) operands.
void clmul64(uint64_t a, uint64_t b, uint64_t &lo, uint64_t &hi)
{
    uint64_t l = 0;
    uint64_t h = 0;
    l ^= a & (0 - (b & 1));
    for (int i = 1; i < 64; ++i) {
        const uint64_t mask = 0 - ((b >> i) & 1);
        l ^= (a << i) & mask;
        h ^= (a >> (64 - i)) & mask;
    }
    lo = l;
    hi = h;
}

// Adds multiples of the modulus x^128 + x^127 + x^126 + x^121 + 1 to the
// 256-bit product w3:w2:w1:w0 until its low 128 bits are zero, then divides
// by x^128: the result is the product times x^-128, fully reduced.
inline void reduce(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3, uint64_t r[2])
{
    // q = w0 times the modulus: its x^121, x^126, x^127 and x^128 terms.
    w1 ^= (w0 << 57) ^ (w0 << 62) ^ (w0 << 63);
    w2 ^= (w0 >> 7) ^ (w0 >> 2) ^ (w0 >> 1) ^ w0;
    // Then the next 64 bits the same way.
    w2 ^= (w1 << 57) ^ (w1 << 62) ^ (w1 << 63);
    w3 ^= (w1 >> 7) ^ (w1 >> 2) ^ (w1 >> 1) ^ w1;
    r[0] = w2;
    r[1] = w3;
}

// POLYVAL's step S = dot(S xor X, H) over whole blocks, where
// dot(a, b) = a * b * x^-128 in GF(2^128) with POLYVAL's little-endian bit
// order (bit i of the 128-bit little-endian integer is the coefficient of x^i).
void blocksPortable(uint64_t s[2], const uint64_t h[8], const uint8_t *blocks, size_t count)
{
    for (size_t i = 0; i < count; ++i, blocks += 16) {
        const uint64_t a0 = s[0] ^ load64le(blocks);
        const uint64_t a1 = s[1] ^ load64le(blocks + 8);
        uint64_t w0, w1, w2, w3, midLo, midHi;
        clmul64(a0, h[0], w0, w1);
        clmul64(a1, h[1], w2, w3);
        clmul64(a0 ^ a1, h[0] ^ h[1], midLo, midHi); // Karatsuba
        midLo ^= w0 ^ w2;
        midHi ^= w1 ^ w3;
        reduce(w0, w1 ^ midLo, w2 ^ midHi, w3, s);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZIVRA_CLMUL __attribute__((target("pclmul,sse4.1")))

// A 256-bit product before reduction: low, high and middle 128-bit terms.
struct WideProduct
{
    __m128i lo;
    __m128i hi;
    __m128i mid;
};

ZIVRA_CLMUL inline __m128i load(const void *p)
{
    // x86 is little-endian: a block loads as POLYVAL's integer.
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

ZIVRA_CLMUL inline void multiplyAdd(WideProduct &p, __m128i x, __m128i y)
{
    p.lo = _mm_xor_si128(p.lo, _mm_clmulepi64_si128(x, y, 0x00));
    p.hi = _mm_xor_si128(p.hi, _mm_clmulepi64_si128(x, y, 0x11));
    p.mid = _mm_xor_si128(p.mid, _mm_clmulepi64_si128(x, y, 0x01));
    p.mid = _mm_xor_si128(p.mid, _mm_clmulepi64_si128(x, y, 0x10));
}

ZIVRA_CLMUL inline __m128i reduced(const WideProduct &p)
{
    uint64_t r[2];
    reduce(static_cast<uint64_t>(_mm_extract_epi64(p.lo, 0)),
           static_cast<uint64_t>(_mm_extract_epi64(p.lo, 1) ^ _mm_extract_epi64(p.mid, 0)),
           static_cast<uint64_t>(_mm_extract_epi64(p.hi, 0) ^ _mm_extract_epi64(p.mid, 1)),
           static_cast<uint64_t>(_mm_extract_epi64(p.hi, 1)), r);
    return _mm_set_epi64x(static_cast<long long>(r[1]), static_cast<long long>(r[0]));
}

// The same with the processor's carry-less multiply: far faster than the bit
// loop and as free of data-dependent timing. h holds H, H^2, H^3 and H^4 (in
// the dot sense); four blocks at a time are folded as
// (S^X1)*H^4 ^ X2*H^3 ^ X3*H^2 ^ X4*H with a single reduction, which is
// exact because dot is bilinear and the reduction linear.
ZIVRA_CLMUL void blocksClmul(uint64_t s[2], const uint64_t h[8], const uint8_t *blocks, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i h1 = load(h);
    __m128i acc = load(s);
    if (count >= 4) {
        const __m128i h2 = load(h + 2);
        const __m128i h3 = load(h + 4);
        const __m128i h4 = load(h + 6);
        for (; count >= 4; count -= 4, blocks += 64) {
            WideProduct p { zero, zero, zero };
            multiplyAdd(p, _mm_xor_si128(acc, load(blocks)), h4);
            multiplyAdd(p, load(blocks + 16), h3);
            multiplyAdd(p, load(blocks + 32), h2);
            multiplyAdd(p, load(blocks + 48), h1);
            acc = reduced(p);
        }
    }
    for (; count > 0; --count, blocks += 16) {
        WideProduct p { zero, zero, zero };
        multiplyAdd(p, _mm_xor_si128(acc, load(blocks)), h1);
        acc = reduced(p);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s), acc);
}

#undef ZIVRA_CLMUL
#endif

using BlocksFunction = void (*)(uint64_t[2], const uint64_t[8], const uint8_t *, size_t);

BlocksFunction chooseBlocks()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return blocksClmul;
#endif
    return blocksPortable;
}

BlocksFunction bestBlocks()
{
    static const BlocksFunction chosen = chooseBlocks();
    return chosen;
}

// AES in ECB mode over whole blocks, without padding.
bool ecbEncrypt(const EVP_CIPHER *cipher, std::span<const uint8_t> key, const uint8_t *in, uint8_t *out, size_t length)
{
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return false;
    size_t done = 0;
    while (done < length) {
        // EVP_EncryptUpdate takes an int length.
        const size_t chunk = std::min<size_t>(length - done, size_t(1) << 30);
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(chunk)) != 1
            || static_cast<size_t>(written) != chunk)
            return false;
        done += chunk;
    }
    return true;
}

struct MessageKeys
{
    SecretBytes authentication; // 16 bytes
    SecretBytes encryption; // as long as the key-generating key
};

// RFC 8452 §4: each derived key is made of the first halves of AES blocks
// of a little-endian counter followed by the nonce.
std::optional<MessageKeys> deriveKeys(const EVP_CIPHER *cipher, std::span<const uint8_t> key,
                                      std::span<const uint8_t> nonce)
{
    const size_t blocks = key.size() == 32 ? 6 : 4;
    uint8_t in[6 * 16] = {};
    SecretBytes out(blocks * 16);
    for (size_t i = 0; i < blocks; ++i) {
        in[16 * i] = static_cast<uint8_t>(i);
        std::memcpy(in + 16 * i + 4, nonce.data(), AesGcmSiv::kNonceSize);
    }
    if (!ecbEncrypt(cipher, key, in, out.data(), blocks * 16))
        return std::nullopt;
    MessageKeys keys;
    keys.authentication.reserve(16);
    keys.encryption.reserve(key.size());
    for (size_t i = 0; i < blocks; ++i) {
        SecretBytes &target = i < 2 ? keys.authentication : keys.encryption;
        target.insert(target.end(), out.begin() + 16 * i, out.begin() + 16 * i + 8);
    }
    return keys;
}

// RFC 8452 §4: POLYVAL over the padded AAD, the padded plaintext and their
// bit lengths, XORed with the nonce, top bit cleared, then encrypted.
bool computeTag(const EVP_CIPHER *cipher, const MessageKeys &keys, std::span<const uint8_t> nonce,
                std::span<const uint8_t> plaintext, std::span<const uint8_t> aad, uint8_t tag[16])
{
    Polyval polyval(std::span<const uint8_t, 16>(keys.authentication.data(), 16));
    polyval.updatePadded(aad);
    polyval.updatePadded(plaintext);
    uint8_t lengths[16];
    store64le(lengths, uint64_t(aad.size()) * 8);
    store64le(lengths + 8, uint64_t(plaintext.size()) * 8);
    polyval.block(lengths);
    uint8_t s[16];
    polyval.digest(s);
    for (size_t i = 0; i < AesGcmSiv::kNonceSize; ++i)
        s[i] ^= nonce[i];
    s[15] &= 0x7f;
    const bool ok = ecbEncrypt(cipher, keys.encryption, s, tag, 16);
    OPENSSL_cleanse(s, sizeof s);
    return ok;
}

// RFC 8452 §4: CTR mode from the tag with its top bit set; only the first
// 32 bits count, little-endian, wrapping modulo 2^32.
bool ctrCrypt(const EVP_CIPHER *cipher, std::span<const uint8_t> key, const uint8_t tag[16],
              std::span<const uint8_t> in, uint8_t *out)
{
    constexpr size_t kChunkBlocks = 256;
    std::array<uint8_t, 16 * kChunkBlocks> counters;
    std::array<uint8_t, 16 * kChunkBlocks> stream;
    uint8_t first[16];
    std::memcpy(first, tag, 16);
    first[15] |= 0x80;
    uint32_t counter = static_cast<uint32_t>(first[0]) | static_cast<uint32_t>(first[1]) << 8
        | static_cast<uint32_t>(first[2]) << 16 | static_cast<uint32_t>(first[3]) << 24;
    // Only the first four bytes of each counter block ever change.
    const size_t usedBlocks = std::min(kChunkBlocks, (in.size() + 15) / 16);
    for (size_t b = 0; b < usedBlocks; ++b)
        std::memcpy(counters.data() + 16 * b, first, 16);

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    bool ok = ctx && EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    size_t done = 0;
    while (ok && done < in.size()) {
        const size_t length = std::min(in.size() - done, stream.size());
        const size_t blocks = (length + 15) / 16;
        for (size_t b = 0; b < blocks; ++b, ++counter) {
            uint8_t *block = counters.data() + 16 * b;
            block[0] = static_cast<uint8_t>(counter);
            block[1] = static_cast<uint8_t>(counter >> 8);
            block[2] = static_cast<uint8_t>(counter >> 16);
            block[3] = static_cast<uint8_t>(counter >> 24);
        }
        int written = 0;
        ok = EVP_EncryptUpdate(ctx.get(), stream.data(), &written, counters.data(), static_cast<int>(blocks * 16)) == 1
            && static_cast<size_t>(written) == blocks * 16;
        size_t i = 0;
        for (; ok && i + 8 <= length; i += 8) {
            uint64_t a, k;
            std::memcpy(&a, in.data() + done + i, 8);
            std::memcpy(&k, stream.data() + i, 8);
            a ^= k;
            std::memcpy(out + done + i, &a, 8);
        }
        for (; ok && i < length; ++i)
            out[done + i] = in[done + i] ^ stream[i];
        done += length;
    }
    OPENSSL_cleanse(stream.data(), stream.size());
    return ok;
}

} // namespace

Polyval::Polyval(std::span<const uint8_t, 16> h, Implementation implementation)
    : m_blocks(implementation == Implementation::Portable ? blocksPortable : bestBlocks())
{
    m_h[0] = load64le(h.data());
    m_h[1] = load64le(h.data() + 8);
    // H^2, H^3, H^4 for the four-block fold: H^(k+1) = dot(0 ^ H^k, H),
    // one block at a time so only H itself is read.
    for (int k = 1; k < 4; ++k) {
        uint8_t power[16];
        store64le(power, m_h[2 * k - 2]);
        store64le(power + 8, m_h[2 * k - 1]);
        m_h[2 * k] = 0;
        m_h[2 * k + 1] = 0;
        m_blocks(m_h + 2 * k, m_h, power, 1);
        OPENSSL_cleanse(power, sizeof power);
    }
}

Polyval::~Polyval()
{
    OPENSSL_cleanse(m_h, sizeof m_h);
    OPENSSL_cleanse(m_s, sizeof m_s);
}

void Polyval::block(const uint8_t *block16)
{
    m_blocks(m_s, m_h, block16, 1);
}

void Polyval::updatePadded(std::span<const uint8_t> data)
{
    const size_t whole = data.size() / 16 * 16;
    m_blocks(m_s, m_h, data.data(), whole / 16);
    if (whole < data.size()) {
        uint8_t last[16] = {};
        std::memcpy(last, data.data() + whole, data.size() - whole);
        block(last);
        OPENSSL_cleanse(last, sizeof last);
    }
}

void Polyval::digest(uint8_t out[16]) const
{
    store64le(out, m_s[0]);
    store64le(out + 8, m_s[1]);
}

AesGcmSiv::AesGcmSiv(SecretBytes key, CipherPtr cipher)
    : m_key(std::move(key))
    , m_cipher(std::move(cipher))
{ }

std::optional<AesGcmSiv> AesGcmSiv::create(std::span<const uint8_t> key)
{
    const char *name = key.size() == 16 ? "AES-128-ECB" : key.size() == 32 ? "AES-256-ECB" : nullptr;
    if (!name)
        return std::nullopt;
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
    if (!cipher)
        return std::nullopt;
    return AesGcmSiv(SecretBytes(key), std::move(cipher));
}

std::optional<Bytes> AesGcmSiv::seal(std::span<const uint8_t> nonce, std::span<const uint8_t> plaintext,
                                     std::span<const uint8_t> aad) const
{
    if (nonce.size() != kNonceSize || plaintext.size() > kMaxInputSize || aad.size() > kMaxInputSize)
        return std::nullopt;
    const auto keys = deriveKeys(m_cipher.get(), m_key, nonce);
    if (!keys)
        return std::nullopt;
    uint8_t tag[kTagSize];
    if (!computeTag(m_cipher.get(), *keys, nonce, plaintext, aad, tag))
        return std::nullopt;
    Bytes out(plaintext.size() + kTagSize);
    if (!ctrCrypt(m_cipher.get(), keys->encryption, tag, plaintext, out.data()))
        return std::nullopt;
    std::memcpy(out.data() + plaintext.size(), tag, kTagSize);
    return out;
}

std::optional<Bytes> AesGcmSiv::open(std::span<const uint8_t> nonce, std::span<const uint8_t> sealed,
                                     std::span<const uint8_t> aad) const
{
    if (nonce.size() != kNonceSize || sealed.size() < kTagSize || sealed.size() - kTagSize > kMaxInputSize
        || aad.size() > kMaxInputSize)
        return std::nullopt;
    const auto keys = deriveKeys(m_cipher.get(), m_key, nonce);
    if (!keys)
        return std::nullopt;
    const size_t length = sealed.size() - kTagSize;
    const uint8_t *tag = sealed.data() + length;
    Bytes plaintext(length);
    uint8_t expected[kTagSize];
    const bool computed = ctrCrypt(m_cipher.get(), keys->encryption, tag, sealed.first(length), plaintext.data())
        && computeTag(m_cipher.get(), *keys, nonce, plaintext, aad, expected);
    if (!computed || CRYPTO_memcmp(expected, tag, kTagSize) != 0) {
        wipeBytes(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

std::optional<Bytes> aesGcmSivSeal(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                   std::span<const uint8_t> plaintext, std::span<const uint8_t> aad)
{
    const auto aead = AesGcmSiv::create(key);
    return aead ? aead->seal(nonce, plaintext, aad) : std::nullopt;
}

std::optional<Bytes> aesGcmSivOpen(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                   std::span<const uint8_t> sealed, std::span<const uint8_t> aad)
{
    const auto aead = AesGcmSiv::create(key);
    return aead ? aead->open(nonce, sealed, aad) : std::nullopt;
}

} // namespace ZivraMls::Crypto
