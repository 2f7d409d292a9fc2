// The AEADs of HPKE (RFC 9180 §7.3) on OpenSSL's EVP ciphers, and the
// export-only mode, which has no key, no nonce and refuses to seal.
#pragma once

#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ZivraMls::Crypto {

class HpkeAead
{
public:
    enum class Id : uint16_t {
        Aes128Gcm = 0x0001,
        Aes256Gcm = 0x0002,
        ChaCha20Poly1305 = 0x0003,
        ExportOnly = 0xffff,
    };

    // Empty for an id we do not build.
    static std::optional<HpkeAead> create(uint16_t id);
    static std::optional<HpkeAead> create(Id id) { return create(static_cast<uint16_t>(id)); }

    uint16_t id() const { return m_id; }
    bool exportOnly() const { return !m_cipher; }
    size_t keySize() const { return m_keySize; } // Nk
    size_t nonceSize() const { return m_nonceSize; } // Nn
    size_t tagSize() const { return m_tagSize; } // Nt

    // Ciphertext with its tag appended. Refused in export-only mode and for
    // a key or nonce of the wrong length.
    std::optional<std::vector<uint8_t>> seal(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                             std::span<const uint8_t> aad, std::span<const uint8_t> plaintext) const;
    // Empty when the tag does not verify; nothing of the plaintext is kept.
    std::optional<SecretBytes> open(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                    std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext) const;

private:
    HpkeAead(uint16_t id, size_t keySize, size_t nonceSize, size_t tagSize, std::shared_ptr<EVP_CIPHER> cipher);
    bool usable(std::span<const uint8_t> key, std::span<const uint8_t> nonce) const;

    uint16_t m_id;
    size_t m_keySize;
    size_t m_nonceSize;
    size_t m_tagSize;
    // Fetched once and shared; null in export-only mode.
    std::shared_ptr<EVP_CIPHER> m_cipher;
};

} // namespace ZivraMls::Crypto
