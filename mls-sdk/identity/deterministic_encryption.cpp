#include "identity/deterministic_encryption.h"

#include "mls/crypto/aes_gcm_siv.h"

#include <array>

namespace tolq_zivra_crypto::deterministic_encryption {

namespace {

using ZivraMls::unexpected;

// The nonce is fixed so that the output depends on key and plaintext alone.
constexpr std::array<uint8_t, AesGcmSiv::kNonceSize> kZeroNonce {};

std::optional<ZivraMls::Crypto::AesGcmSiv> makeCipher(ByteView key)
{
    // Only AES-256: the primitive would also take a 16-byte key.
    if (key.size() != AesGcmSiv::kKeySize)
        return std::nullopt;
    return ZivraMls::Crypto::AesGcmSiv::create(key);
}

} // namespace

DeterministicEncryptionResult<Bytes> AesGcmSiv::encrypt(ByteView key, ByteView plaintext) const
{
    const auto cipher = makeCipher(key);
    if (!cipher)
        return unexpected(DeterministicEncryptionError {});
    auto sealed = cipher->seal(kZeroNonce, plaintext, {});
    if (!sealed || sealed->size() != plaintext.size() + kTagSize)
        return unexpected(DeterministicEncryptionError {});
    return std::move(*sealed);
}

DeterministicEncryptionResult<SecretBytes> AesGcmSiv::decrypt(ByteView key, ByteView ciphertext) const
{
    const auto cipher = makeCipher(key);
    if (!cipher || ciphertext.size() < kTagSize)
        return unexpected(DeterministicEncryptionError {});
    auto opened = cipher->open(kZeroNonce, ciphertext, {});
    if (!opened)
        return unexpected(DeterministicEncryptionError {});
    SecretBytes plaintext(std::move(*opened));
    if (plaintext.size() != ciphertext.size() - kTagSize)
        return unexpected(DeterministicEncryptionError {});
    return plaintext;
}

} // namespace tolq_zivra_crypto::deterministic_encryption
