// ML-KEM (FIPS 203), the module-lattice key encapsulation mechanism, in its
// ML-KEM-768 and ML-KEM-1024 parameter sets. Hashing runs on OpenSSL's
// SHA3-256, SHA3-512, SHAKE128 and SHAKE256; the lattice arithmetic is ours.
//
// Keys are the standard's byte formats: the encapsulation key is
// ByteEncode12(t)‖rho, the decapsulation key dk_PKE‖ek‖H(ek)‖z. A key pair
// can also be kept as its 64-byte seed d‖z and rebuilt with deriveKeyPair().
//
// The hash algorithms are fetched once, at the first use of any MlKem, from
// the default library context: a provider choice (FIPS) must be made before.
#pragma once

#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ZivraMls::Crypto {

class MlKem
{
public:
    enum class ParameterSet { MlKem768, MlKem1024 };

    struct KeyPair
    {
        std::vector<uint8_t> encapsulationKey;
        SecretBytes decapsulationKey;
    };

    struct Encapsulation
    {
        std::vector<uint8_t> ciphertext;
        SecretBytes sharedSecret;
    };

    static constexpr size_t kSeedSize = 64; // d‖z
    static constexpr size_t kMessageSize = 32;
    static constexpr size_t kSharedSecretSize = 32;

    explicit MlKem(ParameterSet parameterSet);

    ParameterSet parameterSet() const { return m_set; }
    size_t encapsulationKeySize() const;
    size_t decapsulationKeySize() const;
    size_t ciphertextSize() const;

    // A fresh key pair from the library's private random generator.
    std::optional<KeyPair> generateKeyPair() const;
    // ML-KEM.KeyGen_internal: the same seed always gives the same pair.
    // Refuses a seed that is not 64 bytes.
    std::optional<KeyPair> deriveKeyPair(std::span<const uint8_t> seed) const;

    // ML-KEM.Encaps with a random message. Refuses a key of the wrong
    // length or one that fails the modulus check.
    std::optional<Encapsulation> encapsulate(std::span<const uint8_t> encapsulationKey) const;
    // ML-KEM.Encaps_internal with the caller's 32-byte message; for tests
    // and for callers that derive the message themselves.
    std::optional<Encapsulation> encapsulate(std::span<const uint8_t> encapsulationKey,
                                             std::span<const uint8_t> message) const;

    // ML-KEM.Decaps with implicit rejection: a well-formed ciphertext that
    // was not made for this key still yields a (pseudorandom) secret.
    // Refuses a key or ciphertext of the wrong length and a key whose
    // embedded hash does not match its encapsulation key.
    std::optional<SecretBytes> decapsulate(std::span<const uint8_t> decapsulationKey,
                                           std::span<const uint8_t> ciphertext) const;

    // FIPS 203 §7.2: length and modulus check of an encapsulation key.
    bool checkEncapsulationKey(std::span<const uint8_t> encapsulationKey) const;
    // FIPS 203 §7.3: length and hash check of a decapsulation key.
    bool checkDecapsulationKey(std::span<const uint8_t> decapsulationKey) const;

private:
    ParameterSet m_set;
};

} // namespace ZivraMls::Crypto
