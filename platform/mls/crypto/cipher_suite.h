// The cryptography an MLS group runs on (RFC 9420 §5.1), as the engine asks
// for it: one CipherSuiteProvider per suite number, handed out by a
// CryptoProvider. Suites 1-7 come from OpensslCryptoProvider; the SDK plugs
// in suites of its own (its post-quantum hybrid) through the same interface.
//
// Keys travel as their serialized bytes: a KEM or signature secret key in
// a SecretBytes (wiped on release), a public key in plain Bytes. Every
// operation reports failure as a CryptoError and never hands back a partial
// key, plaintext or digest.
#pragma once

#include "mls/crypto/expected.h"
#include "mls/crypto/hpke_context.h"
#include "mls/crypto/openssl_ptr.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ZivraMls {

using Crypto::Bytes;
using Crypto::SecretBytes;
using ByteView = std::span<const uint8_t>;

struct CryptoError
{
    enum class Kind {
        Codec, // a key or KEM output whose framing does not parse
        Kem, // a KEM part of the wrong size, or the KEM failed
        DiffieHellman, // not a point or scalar of the curve, or ECDH failed
        KeyDerivation, // seed expansion or key derivation failed
        Aead, // tag mismatch, wrong key, malformed input
        Signature, // a signature that does not verify, or signing failed
        InvalidKey, // a key the operation cannot use
        SequenceOverflow, // an HPKE context used past 2^64 - 1 messages
        Random, // the random generator failed
        Unsupported, // a suite, algorithm or size this provider lacks
        Library, // any other failure of libcrypto
    };

    Kind kind = Kind::Library;
    std::string message;

    static CryptoError make(Kind kind, std::string message = {}) { return CryptoError { kind, std::move(message) }; }
};

template<typename T>
using CryptoResult = Expected<T, CryptoError>;

struct HpkeKeyPair
{
    SecretBytes secret_key;
    Bytes public_key;
};

struct SignatureKeyPair
{
    SecretBytes secret_key;
    Bytes public_key;
};

// HPKECiphertext of RFC 9420 §5.1.3: the KEM output and the sealed bytes.
struct HpkeSealed
{
    Bytes kem_output;
    Bytes ciphertext;
};

struct HpkeSenderSetup
{
    Bytes kem_output;
    Crypto::HpkeContext context;
};

class CipherSuiteProvider
{
public:
    virtual ~CipherSuiteProvider() = default;

    // An independent copy: suites are values.
    virtual std::unique_ptr<CipherSuiteProvider> clone() const = 0;

    // The MLS cipher-suite number this object answers for.
    virtual uint16_t cipher_suite() const = 0;

    // Nh: the output size of the KDF's extract (and of the suite's hash).
    virtual size_t kdf_extract_size() const = 0;
    virtual size_t aead_key_size() const = 0;
    virtual size_t aead_nonce_size() const = 0;

    virtual CryptoResult<Bytes> hash(ByteView data) const = 0;
    virtual CryptoResult<SecretBytes> mac(ByteView key, ByteView data) const = 0;

    virtual CryptoResult<SecretBytes> kdf_extract(ByteView salt, ByteView ikm) const = 0;
    virtual CryptoResult<SecretBytes> kdf_expand(ByteView prk, ByteView info, size_t length) const = 0;

    // Ciphertext is the sealed bytes followed by the tag.
    virtual CryptoResult<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const = 0;
    virtual CryptoResult<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad,
                                                ByteView ciphertext) const = 0;

    virtual CryptoResult<SecretBytes> random_bytes(size_t length) const = 0;

    virtual CryptoResult<HpkeKeyPair> kem_generate() const = 0;
    // The same ikm always gives the same pair (RFC 9180 DeriveKeyPair).
    virtual CryptoResult<HpkeKeyPair> kem_derive(ByteView ikm) const = 0;
    virtual CryptoResult<void> kem_public_key_validate(ByteView public_key) const = 0;

    // Single-shot HPKE in base mode with empty associated data, as MLS uses it.
    virtual CryptoResult<HpkeSealed> hpke_seal(ByteView public_key, ByteView info, ByteView plaintext) const = 0;
    virtual CryptoResult<SecretBytes> hpke_open(const HpkeSealed &sealed, ByteView secret_key, ByteView public_key,
                                                ByteView info) const = 0;
    virtual CryptoResult<HpkeSenderSetup> hpke_setup_s(ByteView public_key, ByteView info) const = 0;
    virtual CryptoResult<Crypto::HpkeContext> hpke_setup_r(ByteView kem_output, ByteView secret_key,
                                                           ByteView public_key, ByteView info) const = 0;

    virtual CryptoResult<SignatureKeyPair> signature_key_generate() const = 0;
    virtual CryptoResult<Bytes> signature_key_derive_public(ByteView secret_key) const = 0;
    virtual CryptoResult<Bytes> sign(ByteView secret_key, ByteView data) const = 0;
    virtual CryptoResult<void> verify(ByteView public_key, ByteView signature, ByteView data) const = 0;
};

class CryptoProvider
{
public:
    virtual ~CryptoProvider() = default;

    // Null for a suite this provider does not offer.
    virtual std::unique_ptr<CipherSuiteProvider> cipher_suite_provider(uint16_t cipher_suite) const = 0;
    virtual std::vector<uint16_t> supported_cipher_suites() const = 0;
};

} // namespace ZivraMls
