#include "mls/crypto/hpke_aead.h"

#include <climits>

namespace ZivraMls::Crypto {

namespace {

// EVP_*Update takes an int length.
bool fitsInt(size_t n)
{
    return n <= static_cast<size_t>(INT_MAX);
}

} // namespace

HpkeAead::HpkeAead(uint16_t id, size_t keySize, size_t nonceSize, size_t tagSize, std::shared_ptr<EVP_CIPHER> cipher)
    : m_id(id)
    , m_keySize(keySize)
    , m_nonceSize(nonceSize)
    , m_tagSize(tagSize)
    , m_cipher(std::move(cipher))
{ }

std::optional<HpkeAead> HpkeAead::create(uint16_t id)
{
    const char *name = nullptr;
    size_t keySize = 0;
    switch (static_cast<Id>(id)) {
    case Id::Aes128Gcm:
        name = "AES-128-GCM";
        keySize = 16;
        break;
    case Id::Aes256Gcm:
        name = "AES-256-GCM";
        keySize = 32;
        break;
    case Id::ChaCha20Poly1305:
        name = "ChaCha20-Poly1305";
        keySize = 32;
        break;
    case Id::ExportOnly:
        return HpkeAead(id, 0, 0, 0, nullptr);
    default:
        return std::nullopt;
    }
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
    if (!cipher)
        return std::nullopt;
    return HpkeAead(id, keySize, 12, 16, std::shared_ptr<EVP_CIPHER>(std::move(cipher)));
}

bool HpkeAead::usable(std::span<const uint8_t> key, std::span<const uint8_t> nonce) const
{
    return m_cipher && key.size() == m_keySize && nonce.size() == m_nonceSize;
}

std::optional<std::vector<uint8_t>> HpkeAead::seal(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                                   std::span<const uint8_t> aad,
                                                   std::span<const uint8_t> plaintext) const
{
    if (!usable(key, nonce) || !fitsInt(aad.size()) || !fitsInt(plaintext.size()))
        return std::nullopt;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), m_cipher.get(), key.data(), nonce.data(), nullptr) != 1)
        return std::nullopt;

    std::vector<uint8_t> out(plaintext.size() + m_tagSize);
    int len = 0;
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    if (!plaintext.empty()
        && EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1
        || static_cast<size_t>(len) + static_cast<size_t>(tail) != plaintext.size())
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(m_tagSize),
                            out.data() + plaintext.size())
        != 1)
        return std::nullopt;
    return out;
}

std::optional<SecretBytes> HpkeAead::open(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                          std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext) const
{
    if (!usable(key, nonce) || ciphertext.size() < m_tagSize || !fitsInt(aad.size()) || !fitsInt(ciphertext.size()))
        return std::nullopt;
    const size_t bodySize = ciphertext.size() - m_tagSize;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), m_cipher.get(), key.data(), nonce.data(), nullptr) != 1)
        return std::nullopt;

    // The ctrl takes a non-const pointer but only copies the tag in.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(m_tagSize),
                            const_cast<uint8_t *>(ciphertext.data() + bodySize))
        != 1)
        return std::nullopt;
    SecretBytes plaintext(bodySize);
    int len = 0;
    if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    if (bodySize > 0
        && EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, ciphertext.data(), static_cast<int>(bodySize)) != 1)
        return std::nullopt;
    int tail = 0;
    // The cipher compares the tag in constant time. On failure the
    // unauthenticated plaintext is wiped with the buffer.
    if (EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + len, &tail) != 1
        || static_cast<size_t>(len) + static_cast<size_t>(tail) != bodySize)
        return std::nullopt;
    return plaintext;
}

} // namespace ZivraMls::Crypto
