// EcBackend for P-384 on Nettle (its ecc and ecdsa functions over GMP),
// where the process is not in FIPS mode. Nettle's arithmetic on secret
// scalars is side-channel silent. Randomness (scalars, ECDSA nonces) comes
// from OpenSSL's RAND_bytes, the process's CSPRNG; digests are SHA-384.
#pragma once

#include "mls/crypto/ec_backend.h"

namespace ZivraMls::Crypto {

class NettleP384Backend final : public EcBackend
{
public:
    // The shared instance; null if this Nettle's limbs do not fit P-384's
    // 48 bytes exactly.
    static std::shared_ptr<const NettleP384Backend> get();

    const char *name() const override { return "nettle"; }

    CryptoResult<KeyPair> generate() const override;
    CryptoResult<std::unique_ptr<PrivateKey>> privateKey(ByteView scalar, Bytes *publicOut) const override;
    CryptoResult<std::unique_ptr<PublicKey>> publicKey(ByteView point) const override;
    CryptoResult<Bytes> sign(const PrivateKey &key, ByteView data) const override;
    CryptoResult<void> verify(const PublicKey &key, ByteView signature, ByteView data) const override;
    CryptoResult<SecretBytes> dh(const PrivateKey &own, const PublicKey &peer) const override;

    NettleP384Backend();
};

} // namespace ZivraMls::Crypto
