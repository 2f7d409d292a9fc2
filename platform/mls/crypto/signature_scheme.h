// The signature schemes of the MLS cipher suites 1-7 on OpenSSL 3.0:
// Ed25519 and Ed448 (RFC 8032, raw keys) and ECDSA over P-256, P-384 and
// P-521 with SHA-256, SHA-384 and SHA-512 (private scalar big-endian,
// public key the uncompressed point, DER signatures). ECDSA runs on the
// process's EcBackend for its curve (for P-384 possibly Nettle).
//
// Untrusted keys and signatures are refused with an error, never a crash;
// OpenSSL's error queue is left as it was found.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/ec_backend.h"

#include <memory>

namespace ZivraMls::Crypto {

class SignatureScheme
{
public:
    enum class Id {
        Ed25519,
        Ed448,
        EcdsaP256Sha256,
        EcdsaP384Sha384,
        EcdsaP521Sha512,
    };

    struct Parameters;

    // Null when this libcrypto lacks the scheme (e.g. in a FIPS mode
    // without it).
    static std::shared_ptr<const SignatureScheme> create(Id id);
    // An ECDSA scheme on the given backend, which must serve its curve.
    static std::shared_ptr<const SignatureScheme> create(Id id, std::shared_ptr<const EcBackend> backend);
    ~SignatureScheme();

    Id id() const;
    bool isEcdsa() const;

    // An ECDSA secret key comes in its shortest form (leading zero bytes
    // dropped); Ed25519 and Ed448 keys in their fixed sizes.
    CryptoResult<SignatureKeyPair> generate() const;
    // ECDSA accepts a scalar of 1 up to the field size in bytes, left-padded,
    // that lies in [1, n-1]; EdDSA exactly its key size.
    CryptoResult<Bytes> derivePublic(ByteView secretKey) const;
    CryptoResult<Bytes> sign(ByteView secretKey, ByteView data) const;
    CryptoResult<void> verify(ByteView publicKey, ByteView signature, ByteView data) const;

private:
    SignatureScheme(const Parameters &parameters, std::shared_ptr<const EcBackend> ec);

    CryptoResult<PkeyPtr> eddsaPrivateKey(ByteView secretKey, Bytes *publicOut) const;
    CryptoResult<PkeyPtr> eddsaPublicKey(ByteView publicKey) const;

    const Parameters &m_params;
    std::shared_ptr<const EcBackend> m_ec; // ECDSA only
};

} // namespace ZivraMls::Crypto
