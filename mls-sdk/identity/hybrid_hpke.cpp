#include "identity/hybrid_hpke.h"

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using namespace ZivraMls::Crypto;
using Kind = ZivraMls::CryptoError::Kind;

namespace {

ZivraMls::Unexpected<ZivraMls::CryptoError> fail(Kind kind, std::string message)
{
    return ZivraMls::unexpected(ZivraMls::CryptoError::make(kind, std::move(message)));
}

// Hpke reports only that a set-up failed; the KEM left the reason on the
// handle. Without one, the key schedule failed.
ZivraMls::Unexpected<ZivraMls::CryptoError> setupFailure(const std::optional<ZivraMls::CryptoError> &kemError)
{
    if (kemError)
        return ZivraMls::unexpected(*kemError);
    return fail(Kind::KeyDerivation, "HPKE key schedule failed");
}

} // namespace

HybridHpke::HybridHpke(std::shared_ptr<const HybridKem> kem, Hpke hpke)
    : m_kem(std::move(kem))
    , m_hpke(std::move(hpke))
{ }

std::shared_ptr<const HybridHpke> HybridHpke::create()
{
    auto kem = HybridKem::create();
    if (!kem)
        return nullptr;
    auto hpke = Hpke::create(kem, kHpkeKdfId, kHpkeAeadId);
    if (!hpke)
        return nullptr;
    return std::shared_ptr<const HybridHpke>(new HybridHpke(std::move(kem), std::move(*hpke)));
}

CryptoResult<ZivraMls::HpkeSenderSetup> HybridHpke::setupS(ByteView publicKey, ByteView info) const
{
    auto recipient = m_kem->parsePublicKey(publicKey);
    if (!recipient)
        return ZivraMls::unexpected(recipient.error());
    auto setup = m_hpke.setupBaseS(**recipient, info);
    if (!setup)
        return setupFailure((*recipient)->lastError);
    return ZivraMls::HpkeSenderSetup { std::move(setup->enc), std::move(setup->context) };
}

CryptoResult<HpkeContext> HybridHpke::setupR(ByteView enc, ByteView secretKey, ByteView ownPublicKey,
                                             ByteView info) const
{
    auto own = m_kem->parsePrivateKey(secretKey, ownPublicKey);
    if (!own)
        return ZivraMls::unexpected(own.error());
    auto context = m_hpke.setupBaseR(enc, **own, info);
    if (!context)
        return setupFailure((*own)->lastError);
    return std::move(*context);
}

CryptoResult<ZivraMls::HpkeSealed> HybridHpke::seal(ByteView publicKey, ByteView info, ByteView plaintext) const
{
    auto setup = setupS(publicKey, info);
    if (!setup)
        return ZivraMls::unexpected(setup.error());
    auto ciphertext = setup->context.seal({}, plaintext);
    if (!ciphertext)
        return fail(Kind::Aead, "HPKE seal failed");
    return ZivraMls::HpkeSealed { std::move(setup->kem_output), std::move(*ciphertext) };
}

CryptoResult<SecretBytes> HybridHpke::open(const ZivraMls::HpkeSealed &sealed, ByteView secretKey,
                                           ByteView ownPublicKey, ByteView info) const
{
    auto context = setupR(sealed.kem_output, secretKey, ownPublicKey, info);
    if (!context)
        return ZivraMls::unexpected(context.error());
    auto plaintext = context->open({}, sealed.ciphertext);
    if (!plaintext)
        return fail(Kind::Aead, "HPKE open failed");
    return std::move(*plaintext);
}

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
