// ECDSA and ECDH on the NIST curves behind one interface, so that P-384 can
// run on Nettle where the process is not in FIPS mode: OpenSSL 3.0's P-384
// takes several times as long for each operation. OpenSSL serves P-256,
// P-384 and P-521; Nettle serves P-384 only.
//
// Encodings are the engine's, the same on every backend: a private scalar
// big-endian (readers take 1 up to the field size in bytes, left-padded,
// and refuse a value outside [1, n-1]); a public key the uncompressed point
// 04 || X || Y, on the curve (which excludes infinity); an ECDSA signature
// strict DER over the curve's hash (SHA-256, SHA-384, SHA-512); an ECDH
// secret the x coordinate, as many bytes as the field.
//
// Backends and their keys never change once made, and no operation keeps
// shared mutable state: any number of threads may use them at once.
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <memory>
#include <string>

namespace ZivraMls::Crypto {

enum class EcCurve { P256, P384, P521 };

class EcBackend
{
public:
    // Handles of the backend that made them; another backend refuses them.
    class PrivateKey
    {
    public:
        virtual ~PrivateKey() = default;
    };

    class PublicKey
    {
    public:
        virtual ~PublicKey() = default;
    };

    struct KeyPair
    {
        std::unique_ptr<PrivateKey> privateKey;
        SecretBytes scalar; // scalarSize() bytes, left-padded
        Bytes publicKey;
    };

    virtual ~EcBackend() = default;

    // "openssl" or "nettle".
    virtual const char *name() const = 0;
    EcCurve curve() const { return m_curve; }
    // The field's size in bytes: a scalar's, an x coordinate's, an ECDH secret's.
    size_t scalarSize() const;
    size_t pointSize() const { return 1 + 2 * scalarSize(); }

    virtual CryptoResult<KeyPair> generate() const = 0;
    // InvalidKey for a scalar of the wrong size or outside [1, n-1];
    // publicOut, when given, receives the scalar's point.
    virtual CryptoResult<std::unique_ptr<PrivateKey>> privateKey(ByteView scalar, Bytes *publicOut) const = 0;
    // InvalidKey for anything but an uncompressed point of the curve.
    virtual CryptoResult<std::unique_ptr<PublicKey>> publicKey(ByteView point) const = 0;

    virtual CryptoResult<Bytes> sign(const PrivateKey &key, ByteView data) const = 0;
    // Signature when the signature is not strict DER or does not verify.
    virtual CryptoResult<void> verify(const PublicKey &key, ByteView signature, ByteView data) const = 0;
    virtual CryptoResult<SecretBytes> dh(const PrivateKey &own, const PublicKey &peer) const = 0;

    // Each implementation, whatever the process uses (shared instances).
    // Null when it lacks the curve.
    static std::shared_ptr<const EcBackend> openssl(EcCurve curve);
    static std::shared_ptr<const EcBackend> nettle(EcCurve curve);

    // The backend this process computes curve on: for P-384 the one chosen
    // once (p384BackendName), OpenSSL for the others.
    static std::shared_ptr<const EcBackend> forProcess(EcCurve curve);

protected:
    explicit EcBackend(EcCurve curve)
        : m_curve(curve)
    { }

private:
    EcCurve m_curve;
};

// P-384's backend is chosen on first use, after the FIPS mode is settled
// (Fips::ensureProcessMode), and kept for the life of the process: OpenSSL
// in FIPS mode, Nettle otherwise. ZIVRA_P384_BACKEND=openssl|nettle, read
// at that moment, overrides the choice for tests and benchmarks; Nettle is
// refused in FIPS mode.
//
// The chosen backend's name, "nettle" or "openssl".
const char *p384BackendName();
// The name with the reason for the start-up log, e.g. "openssl (FIPS mode)".
const std::string &p384BackendDescription();

} // namespace ZivraMls::Crypto
