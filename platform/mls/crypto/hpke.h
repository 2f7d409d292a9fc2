// HPKE (RFC 9180) in base mode: the key schedule over a pluggable KEM, the
// context setup of both sides and the single-shot seal, open and export.
//
//   auto hpke = Hpke::create(0x0011, 0x0002, 0x0002); // DHKEM(P-384), HKDF-SHA384, AES-256-GCM
//   auto sent = hpke->seal(pkR, info, aad, plaintext);
//   auto plaintext = hpke->open(sent->enc, skR, info, aad, sent->ciphertext);
//
// An Hpke and its KEM are immutable and may be shared across threads; an
// HpkeContext carries a sequence number and belongs to one thread at a time.
#pragma once

#include "mls/crypto/hpke_aead.h"
#include "mls/crypto/hpke_context.h"
#include "mls/crypto/hpke_kdf.h"
#include "mls/crypto/hpke_kem.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ZivraMls::Crypto {

class Hpke
{
public:
    struct SenderSetup
    {
        std::vector<uint8_t> enc;
        HpkeContext context;
    };

    struct Sealed
    {
        std::vector<uint8_t> enc;
        std::vector<uint8_t> ciphertext;
    };

    struct Exported
    {
        std::vector<uint8_t> enc;
        SecretBytes value;
    };

    // A suite on one of our DHKEMs; empty if any id is not built.
    static std::optional<Hpke> create(uint16_t kemId, uint16_t kdfId, uint16_t aeadId);
    // A suite on any KEM, e.g. a hybrid one.
    static std::optional<Hpke> create(std::shared_ptr<const HpkeKem> kem, uint16_t kdfId, uint16_t aeadId);

    const HpkeKem &kem() const { return *m_kem; }
    const HpkeKdf &kdf() const { return m_kdf; }
    const HpkeAead &aead() const { return m_aead; }
    // "HPKE" || I2OSP(kem_id, 2) || I2OSP(kdf_id, 2) || I2OSP(aead_id, 2)
    const std::vector<uint8_t> &suiteId() const { return m_suiteId; }

    std::optional<SenderSetup> setupBaseS(const HpkeKem::PublicKey &pkR, std::span<const uint8_t> info) const;
    std::optional<SenderSetup> setupBaseS(std::span<const uint8_t> pkR, std::span<const uint8_t> info) const;
    // The ephemeral key pair from DeriveKeyPair(ikmE): known-answer tests only.
    std::optional<SenderSetup> setupBaseSDeterministic(const HpkeKem::PublicKey &pkR, std::span<const uint8_t> info,
                                                       std::span<const uint8_t> ikmE) const;
    std::optional<HpkeContext> setupBaseR(std::span<const uint8_t> enc, const HpkeKem::PrivateKey &skR,
                                          std::span<const uint8_t> info) const;
    std::optional<HpkeContext> setupBaseR(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                          std::span<const uint8_t> info) const;
    // With the recipient's public key as the holder keeps it (see
    // HpkeKem::privateKeyForDecap).
    std::optional<HpkeContext> setupBaseR(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                          std::span<const uint8_t> pkR, std::span<const uint8_t> info) const;

    std::optional<Sealed> seal(std::span<const uint8_t> pkR, std::span<const uint8_t> info,
                               std::span<const uint8_t> aad, std::span<const uint8_t> plaintext) const;
    std::optional<SecretBytes> open(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                    std::span<const uint8_t> info, std::span<const uint8_t> aad,
                                    std::span<const uint8_t> ciphertext) const;
    std::optional<SecretBytes> open(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                    std::span<const uint8_t> pkR, std::span<const uint8_t> info,
                                    std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext) const;
    std::optional<Exported> sendExport(std::span<const uint8_t> pkR, std::span<const uint8_t> info,
                                       std::span<const uint8_t> exporterContext, size_t length) const;
    std::optional<SecretBytes> receiveExport(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                             std::span<const uint8_t> info, std::span<const uint8_t> exporterContext,
                                             size_t length) const;

private:
    Hpke(std::shared_ptr<const HpkeKem> kem, HpkeKdf kdf, HpkeAead aead);

    std::optional<HpkeContext> keySchedule(HpkeContext::Role role, std::span<const uint8_t> sharedSecret,
                                           std::span<const uint8_t> info) const;
    std::optional<SenderSetup> senderSetup(std::optional<HpkeKem::Encapsulation> encapsulation,
                                           std::span<const uint8_t> info) const;

    std::shared_ptr<const HpkeKem> m_kem;
    HpkeKdf m_kdf;
    HpkeAead m_aead;
    std::vector<uint8_t> m_suiteId;
};

} // namespace ZivraMls::Crypto
