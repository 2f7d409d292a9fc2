// The P-384 half of the hybrid KEM: DHKEM(P-384) of RFC 9180 with the
// suite id of KEM 0x0011, but with HKDF-SHA-512 in its key derivation,
// extract and expand. The platform's DhKem pairs P-384 with HKDF-SHA-384
// only, derives from ikm rather than from a ready key, pads generated
// scalars to 48 bytes and binds the public key it recomputes; the hybrid
// needs the opposite on each count, hence this small component.
//
// Private scalars are big-endian; readers take any length up to 48 and
// left-pad. Public keys are uncompressed SEC1 points (97 bytes). The
// arithmetic runs on the process's P-384 backend (ec_backend.h).
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/ec_backend.h"
#include "mls/crypto/hpke_kdf.h"

#include <cstdint>
#include <memory>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using ZivraMls::ByteView;
using ZivraMls::CryptoResult;
using ZivraMls::Crypto::Bytes;
using ZivraMls::Crypto::SecretBytes;

class P384DhKem
{
public:
    static constexpr size_t kScalarSize = 48;
    static constexpr size_t kPublicKeySize = 97;
    static constexpr size_t kSharedSecretSize = 48;
    static constexpr uint8_t kCandidateMask = 0xFF;

    // Keys on the KEM's backend (the process's P-384 backend).
    using PrivateKey = ZivraMls::Crypto::EcBackend::PrivateKey;
    using PublicKey = ZivraMls::Crypto::EcBackend::PublicKey;

    struct KeyPair
    {
        SecretBytes scalar; // big-endian; 48 bytes when derived, shortest when generated
        Bytes publicKey; // 04 || X || Y
    };

    // The same with libcrypto's key, for callers that run ECDH with
    // libcrypto themselves.
    struct LibcryptoKeyPair
    {
        SecretBytes scalar;
        Bytes publicKey;
        ZivraMls::Crypto::PkeyPtr pkey;
    };

    struct Encapsulation
    {
        SecretBytes sharedSecret; // ss2, 48 bytes
        Bytes ephemeralPublicKey;
    };

    // Null when libcrypto lacks P-384 or HKDF-SHA-512.
    static std::unique_ptr<P384DhKem> create();

    // "KEM" || 00 11
    const Bytes &suiteId() const { return m_suiteId; }
    const ZivraMls::Crypto::EcBackend &backend() const { return *m_backend; }

    // A fresh key pair; the scalar in its shortest big-endian form.
    CryptoResult<KeyPair> generate() const;
    // DeriveKeyPair's candidate loop with prk as the ready pseudorandom key
    // (no dkp_prk step): 256 counters, then a KeyDerivation error.
    CryptoResult<KeyPair> deriveFromPrk(ByteView prk) const;

    // A scalar of 1 to 48 bytes in [1, n-1], with its public key.
    CryptoResult<KeyPair> keyPair(ByteView scalar) const;
    // The same scalar as a key for ECDH, without its public point.
    CryptoResult<std::unique_ptr<PrivateKey>> privateKey(ByteView scalar) const;
    // A point of the curve (not infinity), uncompressed.
    CryptoResult<std::unique_ptr<PublicKey>> peerKey(ByteView point) const;

    // keyPair and peerKey as libcrypto keys, whichever backend the KEM runs on.
    CryptoResult<LibcryptoKeyPair> fromScalar(ByteView scalar) const;
    CryptoResult<ZivraMls::Crypto::PkeyPtr> publicKey(ByteView point) const;

    // ss2 to the recipient's key (recipientEncoded are its 97 bytes), with
    // a fresh ephemeral pair.
    CryptoResult<Encapsulation> encapsulate(const PublicKey &recipient, ByteView recipientEncoded) const;
    // ss2 with one's own private key; ownPublicKey goes into the KEM
    // context as given.
    CryptoResult<SecretBytes> decapsulate(const PrivateKey &own, ByteView ephemeralPublicKey,
                                          ByteView ownPublicKey) const;

private:
    P384DhKem(ZivraMls::Crypto::HpkeKdf kdf, std::shared_ptr<const ZivraMls::Crypto::EcBackend> backend);

    CryptoResult<SecretBytes> extractAndExpand(ByteView dh, ByteView ephemeralPublicKey,
                                               ByteView recipientPublicKey) const;

    ZivraMls::Crypto::HpkeKdf m_kdf;
    std::shared_ptr<const ZivraMls::Crypto::EcBackend> m_backend;
    Bytes m_suiteId;
};

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
