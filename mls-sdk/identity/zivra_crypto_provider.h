// The SDK's MLS cipher suite 0xFE4F and the provider that hands it to the
// MLS engine. The suite is MLS suite 7 (P-384, AES-256-GCM, SHA-384, ECDSA
// P-384) except for its KEM and the HPKE on it: a hybrid of ML-KEM-1024
// (FIPS 203) and DHKEM(P-384), KEM id 0xFDE9, under HPKE (RFC 9180) with
// HKDF-SHA-512 and AES-256-GCM.
//
//   auto suite = zivra_cipher_suite();
//   auto keys = suite.kem_generate();
//   auto sealed = suite.hpke_seal(keys->public_key, info, plaintext);
//   auto opened = suite.hpke_open(*sealed, keys->secret_key, keys->public_key, info);
//
// Every operation other than the KEM and HPKE (hash, MAC, KDF, AEAD, random
// bytes, signatures) is the base suite's, unchanged.
//
// Suites and providers are immutable values: copy them freely, use them
// from any thread.
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using ZivraMls::ByteView;
using ZivraMls::CryptoResult;

inline constexpr uint16_t kZivraCipherSuite = 0xFE4F;
inline constexpr uint16_t kBaseCipherSuite = 7;

class HybridHpke; // the hybrid KEM and HPKE on it (hybrid_hpke.h)

class ZivraCipherSuite final : public ZivraMls::CipherSuiteProvider
{
public:
    // A suite over a copy of base, answering for number. The hybrid KEM and
    // HPKE apply only when number is 0xFE4F; with any other number the KEM
    // and HPKE operations are the base suite's.
    static ZivraCipherSuite create(const ZivraMls::CipherSuiteProvider &base, uint16_t number);

    ZivraCipherSuite(const ZivraCipherSuite &other);
    ZivraCipherSuite &operator=(const ZivraCipherSuite &other);
    ZivraCipherSuite(ZivraCipherSuite &&) noexcept;
    ZivraCipherSuite &operator=(ZivraCipherSuite &&) noexcept;
    ~ZivraCipherSuite() override;

    const ZivraMls::CipherSuiteProvider &base() const { return *m_base; }

    std::unique_ptr<ZivraMls::CipherSuiteProvider> clone() const override;
    uint16_t cipher_suite() const override;

    size_t kdf_extract_size() const override;
    size_t aead_key_size() const override;
    size_t aead_nonce_size() const override;

    CryptoResult<ZivraMls::Bytes> hash(ByteView data) const override;
    CryptoResult<ZivraMls::SecretBytes> mac(ByteView key, ByteView data) const override;

    CryptoResult<ZivraMls::SecretBytes> kdf_extract(ByteView salt, ByteView ikm) const override;
    CryptoResult<ZivraMls::SecretBytes> kdf_expand(ByteView prk, ByteView info, size_t length) const override;

    CryptoResult<ZivraMls::Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad,
                                            ByteView plaintext) const override;
    CryptoResult<ZivraMls::SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad,
                                                  ByteView ciphertext) const override;

    CryptoResult<ZivraMls::SecretBytes> random_bytes(size_t length) const override;

    CryptoResult<ZivraMls::HpkeKeyPair> kem_generate() const override;
    CryptoResult<ZivraMls::HpkeKeyPair> kem_derive(ByteView ikm) const override;
    // For 0xFE4F every key is accepted here; a malformed one fails when used.
    CryptoResult<void> kem_public_key_validate(ByteView public_key) const override;

    CryptoResult<ZivraMls::HpkeSealed> hpke_seal(ByteView public_key, ByteView info, ByteView plaintext) const override;
    // The hybrid binds the recipient's own public key: open with the pair
    // the ciphertext was sealed to.
    CryptoResult<ZivraMls::SecretBytes> hpke_open(const ZivraMls::HpkeSealed &sealed, ByteView secret_key,
                                                  ByteView public_key, ByteView info) const override;
    CryptoResult<ZivraMls::HpkeSenderSetup> hpke_setup_s(ByteView public_key, ByteView info) const override;
    CryptoResult<ZivraMls::Crypto::HpkeContext> hpke_setup_r(ByteView kem_output, ByteView secret_key,
                                                             ByteView public_key, ByteView info) const override;

    CryptoResult<ZivraMls::SignatureKeyPair> signature_key_generate() const override;
    CryptoResult<ZivraMls::Bytes> signature_key_derive_public(ByteView secret_key) const override;
    CryptoResult<ZivraMls::Bytes> sign(ByteView secret_key, ByteView data) const override;
    CryptoResult<void> verify(ByteView public_key, ByteView signature, ByteView data) const override;

private:
    ZivraCipherSuite(std::unique_ptr<ZivraMls::CipherSuiteProvider> base, uint16_t number,
                     std::shared_ptr<const HybridHpke> hybrid);

    // Null when the suite answers with the base suite's KEM and HPKE.
    const HybridHpke *hybrid() const { return m_hybrid.get(); }

    std::unique_ptr<ZivraMls::CipherSuiteProvider> m_base;
    uint16_t m_number;
    // Immutable, so copies share it.
    std::shared_ptr<const HybridHpke> m_hybrid;
};

class ZivraCryptoProvider final : public ZivraMls::CryptoProvider
{
public:
    explicit ZivraCryptoProvider(const ZivraMls::CipherSuiteProvider &base_suite);

    ZivraCryptoProvider(const ZivraCryptoProvider &other);
    ZivraCryptoProvider &operator=(const ZivraCryptoProvider &other);
    ZivraCryptoProvider(ZivraCryptoProvider &&) noexcept;
    ZivraCryptoProvider &operator=(ZivraCryptoProvider &&) noexcept;
    ~ZivraCryptoProvider() override;

    // A ZivraCipherSuite for 0xFE4F; null for every other number, also for
    // those the base library offers (7 among them).
    std::unique_ptr<ZivraMls::CipherSuiteProvider> cipher_suite_provider(uint16_t cipher_suite) const override;
    // {0xFE4F}
    std::vector<uint16_t> supported_cipher_suites() const override;

    // The same as cipher_suite_provider(0xFE4F), as a value.
    ZivraCipherSuite suite() const;

private:
    std::unique_ptr<ZivraMls::CipherSuiteProvider> m_base;
};

// The provider over the library's suite 7. Aborts if suite 7 is missing,
// which is an internal fault.
ZivraCryptoProvider zivra_crypto_provider();

// Suite 0xFE4F over a freshly obtained suite 7 (same abort if missing), for
// callers without a provider at hand.
ZivraCipherSuite zivra_cipher_suite();

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
