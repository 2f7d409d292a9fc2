// AES-GCM-SIV (RFC 8452): nonce-misuse-resistant AEAD with 128- or 256-bit
// keys, a 12-byte nonce and a 16-byte tag appended to the ciphertext.
#pragma once

#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ZivraMls::Crypto {

class AesGcmSiv
{
public:
    static constexpr size_t kNonceSize = 12;
    static constexpr size_t kTagSize = 16;
    // RFC 8452 §6: plaintext and additional data are limited to 2^36 bytes.
    static constexpr uint64_t kMaxInputSize = uint64_t(1) << 36;

    // A 16-byte (AES-128) or 32-byte (AES-256) key-generating key; nullopt
    // for any other length or when the cipher is not available.
    static std::optional<AesGcmSiv> create(std::span<const uint8_t> key);

    size_t keySize() const { return m_key.size(); }

    // Returns ciphertext || tag; nullopt on a wrong nonce size or an input
    // over the limit.
    std::optional<Bytes> seal(std::span<const uint8_t> nonce, std::span<const uint8_t> plaintext,
                              std::span<const uint8_t> aad = {}) const;

    // Takes ciphertext || tag. Nothing of the plaintext is returned, and what
    // was decrypted is wiped, unless the tag matches.
    std::optional<Bytes> open(std::span<const uint8_t> nonce, std::span<const uint8_t> sealed,
                              std::span<const uint8_t> aad = {}) const;

private:
    AesGcmSiv(SecretBytes key, CipherPtr cipher);

    SecretBytes m_key;
    CipherPtr m_cipher;
};

// One-shot forms of the above.
std::optional<Bytes> aesGcmSivSeal(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                   std::span<const uint8_t> plaintext, std::span<const uint8_t> aad = {});
std::optional<Bytes> aesGcmSivOpen(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                   std::span<const uint8_t> sealed, std::span<const uint8_t> aad = {});

// POLYVAL (RFC 8452 §3) over whole 16-byte blocks, exposed for tests.
class Polyval
{
public:
    // Best uses the processor's carry-less multiply where there is one;
    // Portable always takes the plain constant-time bit loop.
    enum class Implementation { Best, Portable };

    explicit Polyval(std::span<const uint8_t, 16> h, Implementation implementation = Implementation::Best);
    ~Polyval();
    Polyval(const Polyval &) = delete;
    Polyval &operator=(const Polyval &) = delete;

    // Absorbs data zero-padded to a multiple of 16 bytes.
    void updatePadded(std::span<const uint8_t> data);
    void block(const uint8_t *block16);
    void digest(uint8_t out[16]) const;

private:
    void (*m_blocks)(uint64_t *, const uint64_t *, const uint8_t *, size_t);
    uint64_t m_h[8]; // H, H^2, H^3, H^4
    uint64_t m_s[2] = { 0, 0 };
};

} // namespace ZivraMls::Crypto
