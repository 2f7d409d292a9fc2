// The MLS cipher suites 1-7 of RFC 9420 §17.1 on OpenSSL 3.0. One code
// path serves all seven; a suite is a row of a table (KEM, KDF, AEAD,
// hash, signature scheme).
//
//   OpensslCryptoProvider provider;
//   auto suite = provider.cipher_suite_provider(7); // P-384, AES-256-GCM, SHA-384, ECDSA P-384
//   auto keys = suite->signature_key_generate();
//
// Signature keys: Ed25519 and Ed448 use their raw RFC 8032 encodings
// (32/32 and 57/57 bytes). An ECDSA secret key is the private scalar,
// big-endian; generated keys come in the shortest form (no leading zero
// bytes) and any length up to the field size is read (left-padded, the
// scalar in [1, n-1]). An ECDSA public key is the uncompressed point
// 04 || X || Y; signatures are DER.
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ZivraMls {

class OpensslCipherSuite final : public CipherSuiteProvider
{
public:
    struct Parameters; // the suite's row of the table

    // Null for a suite number outside 1-7 (or one the process's OpenSSL
    // mode lacks). Settles that mode first, as OpensslCryptoProvider does.
    static std::unique_ptr<OpensslCipherSuite> create(uint16_t cipher_suite);
    ~OpensslCipherSuite() override;

    std::unique_ptr<CipherSuiteProvider> clone() const override;
    uint16_t cipher_suite() const override;

    size_t kdf_extract_size() const override;
    size_t aead_key_size() const override;
    size_t aead_nonce_size() const override;

    CryptoResult<Bytes> hash(ByteView data) const override;
    CryptoResult<SecretBytes> mac(ByteView key, ByteView data) const override;

    CryptoResult<SecretBytes> kdf_extract(ByteView salt, ByteView ikm) const override;
    CryptoResult<SecretBytes> kdf_expand(ByteView prk, ByteView info, size_t length) const override;

    CryptoResult<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const override;
    CryptoResult<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) const override;

    CryptoResult<SecretBytes> random_bytes(size_t length) const override;

    CryptoResult<HpkeKeyPair> kem_generate() const override;
    CryptoResult<HpkeKeyPair> kem_derive(ByteView ikm) const override;
    CryptoResult<void> kem_public_key_validate(ByteView public_key) const override;

    CryptoResult<HpkeSealed> hpke_seal(ByteView public_key, ByteView info, ByteView plaintext) const override;
    CryptoResult<SecretBytes> hpke_open(const HpkeSealed &sealed, ByteView secret_key, ByteView public_key,
                                        ByteView info) const override;
    CryptoResult<HpkeSenderSetup> hpke_setup_s(ByteView public_key, ByteView info) const override;
    CryptoResult<Crypto::HpkeContext> hpke_setup_r(ByteView kem_output, ByteView secret_key, ByteView public_key,
                                                   ByteView info) const override;

    CryptoResult<SignatureKeyPair> signature_key_generate() const override;
    CryptoResult<Bytes> signature_key_derive_public(ByteView secret_key) const override;
    CryptoResult<Bytes> sign(ByteView secret_key, ByteView data) const override;
    CryptoResult<void> verify(ByteView public_key, ByteView signature, ByteView data) const override;

private:
    struct State;
    explicit OpensslCipherSuite(std::shared_ptr<const State> state);

    // Immutable after creation and shared between clones.
    std::shared_ptr<const State> m_state;
};

// Hands out suites 1-7. Its constructor settles the process's OpenSSL mode
// once (FIPS when the provider is there; see mls/crypto/fips.h).
class OpensslCryptoProvider final : public CryptoProvider
{
public:
    OpensslCryptoProvider();

    std::unique_ptr<CipherSuiteProvider> cipher_suite_provider(uint16_t cipher_suite) const override;
    std::vector<uint16_t> supported_cipher_suites() const override;

private:
    // One prototype per suite this libcrypto can run; handed out as clones.
    std::vector<std::unique_ptr<OpensslCipherSuite>> m_suites;
};

// The suite for its number, or null for any number outside 1-7.
std::unique_ptr<CipherSuiteProvider> openssl_cipher_suite(uint16_t suite);

} // namespace ZivraMls
