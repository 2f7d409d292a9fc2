// The P-384 half of the hybrid KEM: DHKEM(P-384) of RFC 9180 with the
// suite id of KEM 0x0011, but with HKDF-SHA-512 in its key derivation,
// extract and expand. The platform's DhKem pairs P-384 with HKDF-SHA-384
// only, derives from ikm rather than from a ready key, pads generated
// scalars to 48 bytes and binds the public key it recomputes; the hybrid
// needs the opposite on each count, hence this small component.
//
// Private scalars are big-endian; readers take any length up to 48 and
// left-pad. Public keys are uncompressed SEC1 points (97 bytes).
#pragma once

#include "mls/crypto/cipher_suite.h"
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

    struct KeyPair
    {
        SecretBytes scalar; // big-endian; 48 bytes when derived, shortest when generated
        Bytes publicKey; // 04 || X || Y
        ZivraMls::Crypto::PkeyPtr pkey; // private key, ready for ECDH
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

    // A fresh key pair; the scalar in its shortest big-endian form.
    CryptoResult<KeyPair> generate() const;
    // DeriveKeyPair's candidate loop with prk as the ready pseudorandom key
    // (no dkp_prk step): 256 counters, then a KeyDerivation error.
    CryptoResult<KeyPair> deriveFromPrk(ByteView prk) const;

    // A scalar of 1 to 48 bytes in [1, n-1], with its public key.
    CryptoResult<KeyPair> fromScalar(ByteView scalar) const;
    // The same without computing the public point (publicKey stays empty):
    // enough for ECDH.
    CryptoResult<KeyPair> privateFromScalar(ByteView scalar) const;
    // A point of the curve (not infinity), uncompressed.
    CryptoResult<ZivraMls::Crypto::PkeyPtr> publicKey(ByteView point) const;

    // ss2 to the recipient's key (recipientEncoded are its 97 bytes), with
    // a fresh ephemeral pair.
    CryptoResult<Encapsulation> encapsulate(EVP_PKEY *recipient, ByteView recipientEncoded) const;
    // ss2 with one's own private key; ownPublicKey goes into the KEM
    // context as given.
    CryptoResult<SecretBytes> decapsulate(EVP_PKEY *own, ByteView ephemeralPublicKey, ByteView ownPublicKey) const;

private:
    P384DhKem(ZivraMls::Crypto::HpkeKdf kdf, ZivraMls::Crypto::EcGroupPtr group);

    CryptoResult<KeyPair> fromPaddedScalar(ByteView padded, SecretBytes stored, bool withPublic) const;
    CryptoResult<KeyPair> fromShortScalar(ByteView scalar, bool withPublic) const;
    CryptoResult<SecretBytes> dh(EVP_PKEY *privateKey, EVP_PKEY *peer) const;
    CryptoResult<SecretBytes> extractAndExpand(ByteView dh, ByteView ephemeralPublicKey,
                                               ByteView recipientPublicKey) const;

    ZivraMls::Crypto::HpkeKdf m_kdf;
    ZivraMls::Crypto::EcGroupPtr m_group;
    Bytes m_suiteId;
};

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
