#include "mls/crypto/hpke_context.h"

#include <limits>

namespace ZivraMls::Crypto {

HpkeContext::HpkeContext(Role role, HpkeKdf kdf, HpkeAead aead, std::vector<uint8_t> suiteId, SecretBytes key,
                         SecretBytes baseNonce, SecretBytes exporterSecret)
    : m_role(role)
    , m_kdf(std::move(kdf))
    , m_aead(std::move(aead))
    , m_suiteId(std::move(suiteId))
    , m_key(std::move(key))
    , m_baseNonce(std::move(baseNonce))
    , m_exporterSecret(std::move(exporterSecret))
{ }

std::optional<std::vector<uint8_t>> HpkeContext::nextNonce() const
{
    // Nn is at least 8 for every AEAD we build, so a 64-bit counter never
    // exceeds 2^(8*Nn) - 1; its own last value is kept unused instead.
    if (m_aead.exportOnly() || m_baseNonce.size() < sizeof(uint64_t)
        || m_sequence == std::numeric_limits<uint64_t>::max())
        return std::nullopt;
    std::vector<uint8_t> nonce(m_baseNonce.begin(), m_baseNonce.end());
    for (size_t i = 0; i < sizeof(uint64_t); ++i)
        nonce[nonce.size() - 1 - i] ^= static_cast<uint8_t>(m_sequence >> (8 * i));
    return nonce;
}

std::optional<std::vector<uint8_t>> HpkeContext::seal(std::span<const uint8_t> aad, std::span<const uint8_t> plaintext)
{
    if (m_role != Role::Sender)
        return std::nullopt;
    auto nonce = nextNonce();
    if (!nonce)
        return std::nullopt;
    auto ciphertext = m_aead.seal(m_key.view(), *nonce, aad, plaintext);
    if (ciphertext)
        ++m_sequence;
    return ciphertext;
}

std::optional<SecretBytes> HpkeContext::open(std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext)
{
    if (m_role != Role::Recipient)
        return std::nullopt;
    auto nonce = nextNonce();
    if (!nonce)
        return std::nullopt;
    auto plaintext = m_aead.open(m_key.view(), *nonce, aad, ciphertext);
    if (plaintext)
        ++m_sequence;
    return plaintext;
}

std::optional<SecretBytes> HpkeContext::exportSecret(std::span<const uint8_t> exporterContext, size_t length) const
{
    return m_kdf.labeledExpand(m_suiteId, m_exporterSecret.view(), "sec", exporterContext, length);
}

} // namespace ZivraMls::Crypto
