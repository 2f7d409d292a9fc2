#include "mls/crypto/hpke.h"

#include "mls/crypto/dhkem.h"

namespace ZivraMls::Crypto {

namespace {

constexpr uint8_t kModeBase = 0x00;

void appendU16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

} // namespace

Hpke::Hpke(std::shared_ptr<const HpkeKem> kem, HpkeKdf kdf, HpkeAead aead)
    : m_kem(std::move(kem))
    , m_kdf(std::move(kdf))
    , m_aead(std::move(aead))
    , m_suiteId { 'H', 'P', 'K', 'E' }
{
    appendU16(m_suiteId, m_kem->id());
    appendU16(m_suiteId, m_kdf.id());
    appendU16(m_suiteId, m_aead.id());
}

std::optional<Hpke> Hpke::create(uint16_t kemId, uint16_t kdfId, uint16_t aeadId)
{
    std::shared_ptr<const HpkeKem> kem = DhKem::create(kemId);
    return create(std::move(kem), kdfId, aeadId);
}

std::optional<Hpke> Hpke::create(std::shared_ptr<const HpkeKem> kem, uint16_t kdfId, uint16_t aeadId)
{
    auto kdf = HpkeKdf::create(kdfId);
    auto aead = HpkeAead::create(aeadId);
    if (!kem || !kdf || !aead)
        return std::nullopt;
    return Hpke(std::move(kem), std::move(*kdf), std::move(*aead));
}

std::optional<HpkeContext> Hpke::keySchedule(HpkeContext::Role role, std::span<const uint8_t> sharedSecret,
                                             std::span<const uint8_t> info) const
{
    // Base mode: psk and psk_id are empty.
    auto pskIdHash = m_kdf.labeledExtract(m_suiteId, {}, "psk_id_hash", {});
    auto infoHash = m_kdf.labeledExtract(m_suiteId, {}, "info_hash", info);
    if (!pskIdHash || !infoHash)
        return std::nullopt;
    std::vector<uint8_t> context;
    context.reserve(1 + pskIdHash->size() + infoHash->size());
    context.push_back(kModeBase);
    context.insert(context.end(), pskIdHash->begin(), pskIdHash->end());
    context.insert(context.end(), infoHash->begin(), infoHash->end());

    auto secret = m_kdf.labeledExtract(m_suiteId, sharedSecret, "secret", {});
    if (!secret)
        return std::nullopt;
    SecretBytes key;
    SecretBytes baseNonce;
    // Export-only has Nk = Nn = 0: no key and no nonce to derive.
    if (!m_aead.exportOnly()) {
        auto k = m_kdf.labeledExpand(m_suiteId, secret->view(), "key", context, m_aead.keySize());
        auto n = m_kdf.labeledExpand(m_suiteId, secret->view(), "base_nonce", context, m_aead.nonceSize());
        if (!k || !n)
            return std::nullopt;
        key = std::move(*k);
        baseNonce = std::move(*n);
    }
    auto exporterSecret = m_kdf.labeledExpand(m_suiteId, secret->view(), "exp", context, m_kdf.hashSize());
    if (!exporterSecret)
        return std::nullopt;
    return HpkeContext(role, m_kdf, m_aead, m_suiteId, std::move(key), std::move(baseNonce),
                       std::move(*exporterSecret));
}

std::optional<Hpke::SenderSetup> Hpke::senderSetup(std::optional<HpkeKem::Encapsulation> encapsulation,
                                                   std::span<const uint8_t> info) const
{
    if (!encapsulation)
        return std::nullopt;
    auto context = keySchedule(HpkeContext::Role::Sender, encapsulation->sharedSecret.view(), info);
    if (!context)
        return std::nullopt;
    return SenderSetup { std::move(encapsulation->enc), std::move(*context) };
}

std::optional<Hpke::SenderSetup> Hpke::setupBaseS(const HpkeKem::PublicKey &pkR, std::span<const uint8_t> info) const
{
    return senderSetup(m_kem->encap(pkR), info);
}

std::optional<Hpke::SenderSetup> Hpke::setupBaseS(std::span<const uint8_t> pkR, std::span<const uint8_t> info) const
{
    auto key = m_kem->deserializePublicKey(pkR);
    return key ? setupBaseS(*key, info) : std::nullopt;
}

std::optional<Hpke::SenderSetup> Hpke::setupBaseSDeterministic(const HpkeKem::PublicKey &pkR,
                                                               std::span<const uint8_t> info,
                                                               std::span<const uint8_t> ikmE) const
{
    return senderSetup(m_kem->encapDeterministic(pkR, ikmE), info);
}

std::optional<HpkeContext> Hpke::setupBaseR(std::span<const uint8_t> enc, const HpkeKem::PrivateKey &skR,
                                            std::span<const uint8_t> info) const
{
    auto sharedSecret = m_kem->decap(enc, skR);
    if (!sharedSecret)
        return std::nullopt;
    return keySchedule(HpkeContext::Role::Recipient, sharedSecret->view(), info);
}

std::optional<HpkeContext> Hpke::setupBaseR(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                            std::span<const uint8_t> info) const
{
    auto pair = m_kem->deserializePrivateKey(skR);
    if (!pair || !pair->privateKey)
        return std::nullopt;
    return setupBaseR(enc, *pair->privateKey, info);
}

std::optional<HpkeContext> Hpke::setupBaseR(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                            std::span<const uint8_t> pkR, std::span<const uint8_t> info) const
{
    auto privateKey = m_kem->privateKeyForDecap(skR, pkR);
    if (!privateKey)
        return std::nullopt;
    return setupBaseR(enc, *privateKey, info);
}

std::optional<Hpke::Sealed> Hpke::seal(std::span<const uint8_t> pkR, std::span<const uint8_t> info,
                                       std::span<const uint8_t> aad, std::span<const uint8_t> plaintext) const
{
    auto setup = setupBaseS(pkR, info);
    if (!setup)
        return std::nullopt;
    auto ciphertext = setup->context.seal(aad, plaintext);
    if (!ciphertext)
        return std::nullopt;
    return Sealed { std::move(setup->enc), std::move(*ciphertext) };
}

std::optional<SecretBytes> Hpke::open(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                      std::span<const uint8_t> info, std::span<const uint8_t> aad,
                                      std::span<const uint8_t> ciphertext) const
{
    auto context = setupBaseR(enc, skR, info);
    return context ? context->open(aad, ciphertext) : std::nullopt;
}

std::optional<SecretBytes> Hpke::open(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                      std::span<const uint8_t> pkR, std::span<const uint8_t> info,
                                      std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext) const
{
    auto context = setupBaseR(enc, skR, pkR, info);
    return context ? context->open(aad, ciphertext) : std::nullopt;
}

std::optional<Hpke::Exported> Hpke::sendExport(std::span<const uint8_t> pkR, std::span<const uint8_t> info,
                                               std::span<const uint8_t> exporterContext, size_t length) const
{
    auto setup = setupBaseS(pkR, info);
    if (!setup)
        return std::nullopt;
    auto value = setup->context.exportSecret(exporterContext, length);
    if (!value)
        return std::nullopt;
    return Exported { std::move(setup->enc), std::move(*value) };
}

std::optional<SecretBytes> Hpke::receiveExport(std::span<const uint8_t> enc, std::span<const uint8_t> skR,
                                               std::span<const uint8_t> info, std::span<const uint8_t> exporterContext,
                                               size_t length) const
{
    auto context = setupBaseR(enc, skR, info);
    return context ? context->exportSecret(exporterContext, length) : std::nullopt;
}

} // namespace ZivraMls::Crypto
