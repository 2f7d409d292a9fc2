// The key encapsulation mechanism HPKE runs on (RFC 9180 §4), as an
// interface: DHKEM implements it, and a hybrid KEM can plug in beside it.
//
// Keys are opaque handles of the KEM that made them; a KEM refuses handles
// of another KEM. Serialized forms are the KEM's own byte strings.
#pragma once

#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ZivraMls::Crypto {

class HpkeKem
{
public:
    class PublicKey
    {
    public:
        virtual ~PublicKey() = default;
    };

    class PrivateKey
    {
    public:
        virtual ~PrivateKey() = default;
    };

    struct KeyPair
    {
        std::unique_ptr<PrivateKey> privateKey;
        std::unique_ptr<PublicKey> publicKey;
    };

    struct Encapsulation
    {
        SecretBytes sharedSecret;
        std::vector<uint8_t> enc;
    };

    virtual ~HpkeKem() = default;

    virtual uint16_t id() const = 0;
    virtual size_t sharedSecretSize() const = 0; // Nsecret
    virtual size_t encSize() const = 0; // Nenc
    virtual size_t publicKeySize() const = 0; // Npk
    virtual size_t privateKeySize() const = 0; // Nsk

    virtual std::optional<KeyPair> generateKeyPair() const = 0;
    // DeriveKeyPair: the same ikm always gives the same pair.
    virtual std::optional<KeyPair> deriveKeyPair(std::span<const uint8_t> ikm) const = 0;

    virtual std::optional<std::vector<uint8_t>> serializePublicKey(const PublicKey &key) const = 0;
    // Null for bytes that are not a valid public key of this KEM.
    virtual std::unique_ptr<PublicKey> deserializePublicKey(std::span<const uint8_t> bytes) const = 0;
    virtual std::optional<SecretBytes> serializePrivateKey(const PrivateKey &key) const = 0;
    // The private key with its public key.
    virtual std::optional<KeyPair> deserializePrivateKey(std::span<const uint8_t> bytes) const = 0;
    // The private key for decapsulation, taking the public key its holder
    // keeps beside it rather than recomputing it. The public key enters the
    // KEM context, so one that does not belong to the secret makes the shared
    // secret differ and the open fail. By default it is recomputed.
    virtual std::unique_ptr<PrivateKey> privateKeyForDecap(std::span<const uint8_t> bytes,
                                                           std::span<const uint8_t> publicBytes) const
    {
        (void)publicBytes;
        auto pair = deserializePrivateKey(bytes);
        return pair ? std::move(pair->privateKey) : nullptr;
    }

    virtual std::optional<Encapsulation> encap(const PublicKey &recipient) const = 0;
    // Encap with the ephemeral pair DeriveKeyPair(ikmE) in place of a random
    // one: for known-answer tests, never for live traffic.
    virtual std::optional<Encapsulation> encapDeterministic(const PublicKey &recipient,
                                                            std::span<const uint8_t> ikmE) const = 0;
    virtual std::optional<SecretBytes> decap(std::span<const uint8_t> enc, const PrivateKey &recipient) const = 0;
};

} // namespace ZivraMls::Crypto
