// The HKDF functions of HPKE (RFC 9180 §7.2) and its labeled forms (§4),
// on OpenSSL's "HKDF" KDF.
#pragma once

#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace ZivraMls::Crypto {

class HpkeKdf
{
public:
    enum class Id : uint16_t { HkdfSha256 = 0x0001, HkdfSha384 = 0x0002, HkdfSha512 = 0x0003 };

    // Empty for an id we do not build.
    static std::optional<HpkeKdf> create(uint16_t id);
    static std::optional<HpkeKdf> create(Id id) { return create(static_cast<uint16_t>(id)); }

    uint16_t id() const { return m_id; }
    size_t hashSize() const { return m_hashSize; } // Nh

    // HKDF-Extract; an empty salt is Nh zero bytes, as RFC 5869 says.
    std::optional<SecretBytes> extract(std::span<const uint8_t> salt, std::span<const uint8_t> ikm) const;
    // HKDF-Expand; refuses a length above 255 * Nh or a zero length.
    std::optional<SecretBytes> expand(std::span<const uint8_t> prk, std::span<const uint8_t> info, size_t length) const;

    // LabeledExtract / LabeledExpand: inputs prefixed with "HPKE-v1", the
    // suite id and the label, so that no two uses share an input.
    std::optional<SecretBytes> labeledExtract(std::span<const uint8_t> suiteId, std::span<const uint8_t> salt,
                                              std::string_view label, std::span<const uint8_t> ikm) const;
    std::optional<SecretBytes> labeledExpand(std::span<const uint8_t> suiteId, std::span<const uint8_t> prk,
                                             std::string_view label, std::span<const uint8_t> info,
                                             size_t length) const;

private:
    HpkeKdf(uint16_t id, size_t hashSize, const char *digest, std::shared_ptr<EVP_KDF> kdf);

    uint16_t m_id;
    size_t m_hashSize;
    const char *m_digest;
    // Fetched once; an EVP_KDF is read-only and may be shared across threads.
    std::shared_ptr<EVP_KDF> m_kdf;
};

} // namespace ZivraMls::Crypto
