// An HPKE encryption context (RFC 9180 §5.2, §5.3): the AEAD key, base
// nonce and sequence number of one direction, and the exporter secret.
// A sender context only seals, a recipient context only opens; both export.
#pragma once

#include "mls/crypto/hpke_aead.h"
#include "mls/crypto/hpke_kdf.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ZivraMls::Crypto {

class HpkeContext
{
public:
    enum class Role { Sender, Recipient };

    HpkeContext(Role role, HpkeKdf kdf, HpkeAead aead, std::vector<uint8_t> suiteId, SecretBytes key,
                SecretBytes baseNonce, SecretBytes exporterSecret);

    // Copies would reuse nonces.
    HpkeContext(const HpkeContext &) = delete;
    HpkeContext &operator=(const HpkeContext &) = delete;
    HpkeContext(HpkeContext &&) noexcept = default;
    HpkeContext &operator=(HpkeContext &&) noexcept = default;

    Role role() const { return m_role; }

    // Advances the sequence number only on success. Refused in a recipient
    // context, in export-only mode and once the sequence number is spent.
    std::optional<std::vector<uint8_t>> seal(std::span<const uint8_t> aad, std::span<const uint8_t> plaintext);
    // A ciphertext that fails to open leaves the sequence number as it was.
    std::optional<SecretBytes> open(std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext);
    // Secret export (RFC 9180 §5.3); at most 255 * Nh bytes. OpenSSL 3.0's
    // HKDF takes at most 32 KiB of info, which bounds the exporter context.
    std::optional<SecretBytes> exportSecret(std::span<const uint8_t> exporterContext, size_t length) const;

    uint64_t sequenceNumber() const { return m_sequence; }
    // The nonce the next seal or open uses: base_nonce XOR I2OSP(seq, Nn).
    std::optional<std::vector<uint8_t>> nextNonce() const;

    // The key schedule's outputs, for known-answer tests.
    const SecretBytes &key() const { return m_key; }
    const SecretBytes &baseNonce() const { return m_baseNonce; }
    const SecretBytes &exporterSecret() const { return m_exporterSecret; }

private:
    Role m_role;
    HpkeKdf m_kdf;
    HpkeAead m_aead;
    std::vector<uint8_t> m_suiteId;
    SecretBytes m_key;
    SecretBytes m_baseNonce;
    SecretBytes m_exporterSecret;
    uint64_t m_sequence = 0;
};

} // namespace ZivraMls::Crypto
