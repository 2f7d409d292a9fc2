// DHKEM (RFC 9180 §4.1) over P-256, P-384, P-521, X25519 and X448, with
// the HKDF each one is paired with. One generic code path; the curves
// differ only by their parameters. The NIST curves compute on the
// process's EcBackend for the curve (for P-384 possibly Nettle), X25519
// and X448 on OpenSSL.
#pragma once

#include "mls/crypto/ec_backend.h"
#include "mls/crypto/hpke_kdf.h"
#include "mls/crypto/hpke_kem.h"

#include <memory>

namespace ZivraMls::Crypto {

class DhKem final : public HpkeKem
{
public:
    enum class Curve : uint16_t {
        P256 = 0x0010,
        P384 = 0x0011,
        P521 = 0x0012,
        X25519 = 0x0020,
        X448 = 0x0021,
    };

    struct Parameters;

    // Null for a KEM id we do not build.
    static std::unique_ptr<DhKem> create(uint16_t kemId);
    static std::unique_ptr<DhKem> create(Curve curve) { return create(static_cast<uint16_t>(curve)); }
    // A KEM over a NIST curve on the given backend, which must serve it.
    static std::unique_ptr<DhKem> create(Curve curve, std::shared_ptr<const EcBackend> backend);
    ~DhKem() override;

    uint16_t id() const override;
    size_t sharedSecretSize() const override;
    size_t encSize() const override;
    size_t publicKeySize() const override;
    size_t privateKeySize() const override;

    std::optional<KeyPair> generateKeyPair() const override;
    std::optional<KeyPair> deriveKeyPair(std::span<const uint8_t> ikm) const override;

    std::optional<std::vector<uint8_t>> serializePublicKey(const PublicKey &key) const override;
    std::unique_ptr<PublicKey> deserializePublicKey(std::span<const uint8_t> bytes) const override;
    std::optional<SecretBytes> serializePrivateKey(const PrivateKey &key) const override;
    std::optional<KeyPair> deserializePrivateKey(std::span<const uint8_t> bytes) const override;
    std::unique_ptr<PrivateKey> privateKeyForDecap(std::span<const uint8_t> bytes,
                                                   std::span<const uint8_t> publicBytes) const override;

    std::optional<Encapsulation> encap(const PublicKey &recipient) const override;
    std::optional<Encapsulation> encapDeterministic(const PublicKey &recipient,
                                                    std::span<const uint8_t> ikmE) const override;
    std::optional<SecretBytes> decap(std::span<const uint8_t> enc, const PrivateKey &recipient) const override;

private:
    DhKem(const Parameters &parameters, HpkeKdf kdf, std::shared_ptr<const EcBackend> ec);

    bool isEc() const { return static_cast<bool>(m_ec); }
    std::optional<KeyPair> keyPairFromPrivate(std::span<const uint8_t> privateBytes) const;
    std::optional<KeyPair> keyPairFromPkey(PkeyPtr pkey) const;
    std::optional<KeyPair> ecKeyPair(std::unique_ptr<EcBackend::PrivateKey> key, SecretBytes privateBytes,
                                     Bytes publicBytes) const;
    std::optional<SecretBytes> dh(const PrivateKey &own, const PublicKey &peer) const;
    std::optional<Encapsulation> encapWith(const KeyPair &ephemeral, const PublicKey &recipient) const;
    std::optional<SecretBytes> extractAndExpand(std::span<const uint8_t> dh, std::span<const uint8_t> kemContext) const;

    const Parameters &m_params;
    HpkeKdf m_kdf;
    std::vector<uint8_t> m_suiteId; // "KEM" || I2OSP(kem_id, 2)
    std::shared_ptr<const EcBackend> m_ec; // null for X25519 and X448
};

} // namespace ZivraMls::Crypto
