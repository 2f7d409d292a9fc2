// EcBackend on OpenSSL 3.0's EVP interface: P-256, P-384 and P-521, the
// backend of FIPS mode. Its keys are libcrypto keys; callers that drive
// libcrypto themselves may ask for them as such.
#pragma once

#include "mls/crypto/ec_backend.h"

namespace ZivraMls::Crypto {

class OpenSslEcBackend final : public EcBackend
{
public:
    struct Parameters;

    // The shared instance for curve; null when libcrypto lacks it.
    static std::shared_ptr<const OpenSslEcBackend> get(EcCurve curve);

    const char *name() const override { return "openssl"; }

    CryptoResult<KeyPair> generate() const override;
    CryptoResult<std::unique_ptr<PrivateKey>> privateKey(ByteView scalar, Bytes *publicOut) const override;
    CryptoResult<std::unique_ptr<PublicKey>> publicKey(ByteView point) const override;
    CryptoResult<Bytes> sign(const PrivateKey &key, ByteView data) const override;
    CryptoResult<void> verify(const PublicKey &key, ByteView signature, ByteView data) const override;
    CryptoResult<SecretBytes> dh(const PrivateKey &own, const PublicKey &peer) const override;

    // The same checks and keys as privateKey and publicKey, as libcrypto keys.
    CryptoResult<PkeyPtr> libcryptoPrivateKey(ByteView scalar, Bytes *publicOut) const;
    CryptoResult<PkeyPtr> libcryptoPublicKey(ByteView point) const;

    OpenSslEcBackend(const Parameters &parameters, EcGroupPtr group);

private:
    const Parameters &m_params;
    EcGroupPtr m_group; // read only after construction
};

} // namespace ZivraMls::Crypto
