// The hybrid KEM 0xFDE9: ML-KEM-1024 (FIPS 203) beside DHKEM(P-384) with
// HKDF-SHA-512, their two secrets bound by an HMAC-SHA-512 combiner over
// both secrets, both ciphertexts, both recipient keys and a fixed label.
//
// Formats (MLS wire encoding, RFC 9420 §2.1): a public key, secret key or
// KEM output is a vector of exactly two byte vectors, the ML-KEM part
// first. Public key: [ek 1568, P-384 point 97] = 1671 bytes. Secret key:
// [dk 3168, P-384 scalar] = 3221 bytes with a 48-byte scalar; generated
// keys hold the scalar without leading zero bytes. KEM output: [ML-KEM
// ciphertext 1568, ephemeral P-384 point 97] = 1671 bytes.
//
// Decapsulation binds the recipient's own public key as the caller gives
// it, so a private-key handle carries that key. A handle records why the
// last encap or decap on it failed (lastError), for callers that reach
// the KEM through the generic Hpke and want the error's kind; handles
// are therefore used by one caller at a time.
#pragma once

#include "identity/p384_dhkem.h"

#include "mls/crypto/hpke_kdf.h"
#include "mls/crypto/hpke_kem.h"
#include "mls/crypto/mlkem.h"

#include <memory>
#include <optional>
#include <string_view>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using ZivraMls::CryptoError;

inline constexpr uint16_t kHybridKemId = 0xFDE9;
inline constexpr std::string_view kCombinerLabel = "ARYSB_SBW_QLBMGCAF_ZOYCF6842_B615_ZJX978_JVE_AULKX";
inline constexpr size_t kHybridSharedSecretSize = 64;
inline constexpr size_t kHybridSeedSize = 112; // d || z (64), then the P-384 key (48)
inline constexpr size_t kHybridPublicKeySize = 1671;
inline constexpr size_t kHybridEncSize = 1671;
inline constexpr size_t kHybridSecretKeySize = 3221; // with a 48-byte scalar

// The two parts of a hybrid value, as views into it.
struct HybridParts
{
    ByteView mlkem;
    ByteView p384;
};

// Splits a vector of exactly two byte vectors; a Codec error otherwise.
CryptoResult<HybridParts> splitHybrid(ByteView value);
Bytes joinHybrid(ByteView mlkem, ByteView p384);
SecretBytes joinHybridSecret(ByteView mlkem, ByteView p384);

// The combiner's input: one vector of the seven byte vectors ss1, ss2,
// ML-KEM ciphertext, ephemeral P-384 key, recipient's ek, recipient's
// P-384 key, label. 3473 bytes with the standard sizes.
SecretBytes combinerInput(ByteView ss1, ByteView ss2, ByteView mlkemCiphertext, ByteView ephemeralPublicKey,
                          ByteView recipientEncapsulationKey, ByteView recipientP384PublicKey);

class HybridKem final : public ZivraMls::Crypto::HpkeKem
{
public:
    class Public final : public PublicKey
    {
    public:
        Bytes encoded;
        Bytes encapsulationKey; // 1568 bytes
        Bytes p384Encoded; // 97 bytes
        std::unique_ptr<P384DhKem::PublicKey> p384;
        mutable std::optional<CryptoError> lastError;
    };

    class Private final : public PrivateKey
    {
    public:
        SecretBytes encoded;
        SecretBytes decapsulationKey; // 3168 bytes
        std::unique_ptr<P384DhKem::PrivateKey> p384;
        // The owner's public key, as the caller gave it.
        Bytes ownEncapsulationKey;
        Bytes ownP384Encoded;
        mutable std::optional<CryptoError> lastError;
    };

    // Null when libcrypto lacks a primitive the KEM needs.
    static std::shared_ptr<const HybridKem> create();

    // The key schedule's and derivation's constants.
    const Bytes &suiteId() const { return m_suiteId; } // "KEM" || FD E9
    const P384DhKem &p384() const { return *m_p384; }
    const ZivraMls::Crypto::MlKem &mlkem() const { return m_mlkem; }

    // With error kinds, for the cipher suite.
    CryptoResult<ZivraMls::HpkeKeyPair> generate() const;
    CryptoResult<ZivraMls::HpkeKeyPair> derive(ByteView ikm) const;
    // Steps after the seed's expansion: ML-KEM from seed[0..64), P-384 from
    // seed[64..112). Wipes seed on every path.
    CryptoResult<ZivraMls::HpkeKeyPair> deriveFromSeed(SecretBytes &seed) const;
    CryptoResult<std::unique_ptr<Public>> parsePublicKey(ByteView publicKey) const;
    // The secret key with the owner's public key, which decapsulation binds.
    CryptoResult<std::unique_ptr<Private>> parsePrivateKey(ByteView secretKey, ByteView ownPublicKey) const;
    CryptoResult<Encapsulation> encapsulate(const Public &recipient) const;
    CryptoResult<SecretBytes> decapsulate(ByteView enc, const Private &recipient) const;

    // HpkeKem
    uint16_t id() const override { return kHybridKemId; }
    size_t sharedSecretSize() const override { return kHybridSharedSecretSize; }
    size_t encSize() const override { return kHybridEncSize; }
    size_t publicKeySize() const override { return kHybridPublicKeySize; }
    size_t privateKeySize() const override { return kHybridSecretKeySize; }

    std::optional<KeyPair> generateKeyPair() const override;
    std::optional<KeyPair> deriveKeyPair(std::span<const uint8_t> ikm) const override;
    std::optional<std::vector<uint8_t>> serializePublicKey(const PublicKey &key) const override;
    std::unique_ptr<PublicKey> deserializePublicKey(std::span<const uint8_t> bytes) const override;
    std::optional<SecretBytes> serializePrivateKey(const PrivateKey &key) const override;
    // Without the owner's public key at hand, the one the secret key
    // implies: the ek inside dk and the scalar's point.
    std::optional<KeyPair> deserializePrivateKey(std::span<const uint8_t> bytes) const override;
    std::optional<Encapsulation> encap(const PublicKey &recipient) const override;
    // No known-answer vectors exist for this KEM: refused.
    std::optional<Encapsulation> encapDeterministic(const PublicKey &recipient,
                                                    std::span<const uint8_t> ikmE) const override;
    std::optional<SecretBytes> decap(std::span<const uint8_t> enc, const PrivateKey &recipient) const override;

private:
    HybridKem(ZivraMls::Crypto::HpkeKdf kdf, std::unique_ptr<P384DhKem> p384, std::shared_ptr<EVP_MAC> hmac);

    CryptoResult<ZivraMls::HpkeKeyPair> encodePair(const ZivraMls::Crypto::MlKem::KeyPair &mlkem,
                                                   const P384DhKem::KeyPair &p384) const;
    CryptoResult<SecretBytes> combine(ByteView ss1, ByteView ss2, ByteView mlkemCiphertext, ByteView ephemeralPublicKey,
                                      ByteView recipientEncapsulationKey, ByteView recipientP384PublicKey) const;
    std::optional<KeyPair> toHandles(const ZivraMls::HpkeKeyPair &pair) const;

    ZivraMls::Crypto::MlKem m_mlkem;
    ZivraMls::Crypto::HpkeKdf m_kdf; // HKDF-SHA-512: dkp_prk and the seed's expansion
    std::unique_ptr<P384DhKem> m_p384;
    std::shared_ptr<EVP_MAC> m_hmac;
    Bytes m_suiteId;
};

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
