// Deterministic authenticated encryption: equal plaintexts under one key give
// equal ciphertexts, so encrypted labels and metadata can be looked up and
// compared by their encrypted form. AES-256-GCM-SIV (RFC 8452) with a fixed
// all-zero nonce and empty associated data keeps authenticity and reveals
// only equality of plaintexts.
#pragma once

#include "mls/crypto/expected.h"
#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolq_zivra_crypto::deterministic_encryption {

using ZivraMls::Crypto::Bytes;
using ZivraMls::Crypto::SecretBytes;
using ByteView = std::span<const uint8_t>;

// Every failure gives this one value on purpose: a caller learns nothing
// about why a ciphertext was refused, and maps it to an error of its own.
struct DeterministicEncryptionError
{
    bool operator==(const DeterministicEncryptionError &) const = default;
};

template<typename T>
using DeterministicEncryptionResult = ZivraMls::Expected<T, DeterministicEncryptionError>;

// Stateless: every call receives the key, and calls share nothing.
class DeterministicEncryption
{
public:
    virtual ~DeterministicEncryption() = default;

    // Ciphertext followed by the 16-byte tag: plaintext length + 16 bytes.
    virtual DeterministicEncryptionResult<Bytes> encrypt(ByteView key, ByteView plaintext) const = 0;
    // The plaintext, wiped when released; nothing when the tag does not verify.
    virtual DeterministicEncryptionResult<SecretBytes> decrypt(ByteView key, ByteView ciphertext) const = 0;
};

class AesGcmSiv final : public DeterministicEncryption
{
public:
    static constexpr size_t kKeySize = 32;
    static constexpr size_t kNonceSize = 12;
    static constexpr size_t kTagSize = 16;

    DeterministicEncryptionResult<Bytes> encrypt(ByteView key, ByteView plaintext) const override;
    DeterministicEncryptionResult<SecretBytes> decrypt(ByteView key, ByteView ciphertext) const override;
};

} // namespace tolq_zivra_crypto::deterministic_encryption
