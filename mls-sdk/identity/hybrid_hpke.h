// HPKE (RFC 9180, base mode) on the hybrid KEM with HKDF-SHA-512 and
// AES-256-GCM: suite id "HPKE" FD E9 00 03 00 02. The key schedule is the
// platform's Hpke; this class adds the error kinds the MLS engine expects.
#pragma once

#include "identity/hybrid_kem.h"

#include "mls/crypto/hpke.h"

#include <memory>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

inline constexpr uint16_t kHpkeKdfId = 0x0003; // HKDF-SHA-512
inline constexpr uint16_t kHpkeAeadId = 0x0002; // AES-256-GCM

class HybridHpke
{
public:
    // Null when libcrypto lacks a primitive the suite needs.
    static std::shared_ptr<const HybridHpke> create();

    const HybridKem &kem() const { return *m_kem; }
    const ZivraMls::Crypto::Hpke &hpke() const { return m_hpke; }

    CryptoResult<ZivraMls::HpkeSenderSetup> setupS(ByteView publicKey, ByteView info) const;
    CryptoResult<ZivraMls::Crypto::HpkeContext> setupR(ByteView enc, ByteView secretKey, ByteView ownPublicKey,
                                                       ByteView info) const;
    // Single shot, empty associated data.
    CryptoResult<ZivraMls::HpkeSealed> seal(ByteView publicKey, ByteView info, ByteView plaintext) const;
    CryptoResult<SecretBytes> open(const ZivraMls::HpkeSealed &sealed, ByteView secretKey, ByteView ownPublicKey,
                                   ByteView info) const;

private:
    HybridHpke(std::shared_ptr<const HybridKem> kem, ZivraMls::Crypto::Hpke hpke);

    std::shared_ptr<const HybridKem> m_kem;
    ZivraMls::Crypto::Hpke m_hpke;
};

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
