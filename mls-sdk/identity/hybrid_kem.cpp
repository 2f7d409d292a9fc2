#include "identity/hybrid_kem.h"

#include "mls/codec/tls_codec.h"

#include <openssl/core_names.h>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using namespace ZivraMls::Crypto;
using Kind = ZivraMls::CryptoError::Kind;
using ZivraMls::HpkeKeyPair;

namespace {

ZivraMls::Unexpected<ZivraMls::CryptoError> fail(Kind kind, std::string message)
{
    return ZivraMls::unexpected(ZivraMls::CryptoError::make(kind, std::move(message)));
}

// Length prefixes are public; only they go through the codec's writer, so
// the secret contents are never copied into an unwiped buffer.
void appendLength(SecretBytes &out, size_t length)
{
    ZivraMls::Codec::Writer header;
    header.varint(length);
    out.insert(out.end(), header.bytes().begin(), header.bytes().end());
}

size_t opaqueSize(size_t length)
{
    return ZivraMls::Codec::varintSize(length) + length;
}

SecretBytes joinSecret(std::initializer_list<ByteView> parts)
{
    size_t innerSize = 0;
    for (ByteView part : parts)
        innerSize += opaqueSize(part.size());
    SecretBytes out;
    out.reserve(opaqueSize(innerSize));
    appendLength(out, innerSize);
    for (ByteView part : parts) {
        appendLength(out, part.size());
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The encapsulation key inside an ML-KEM decapsulation key
// (dk_PKE || ek || H(ek) || z).
ByteView embeddedEncapsulationKey(const MlKem &mlkem, ByteView dk)
{
    const size_t offset = mlkem.decapsulationKeySize() - mlkem.encapsulationKeySize() - 64;
    return dk.subspan(offset, mlkem.encapsulationKeySize());
}

// Wipes a secret when the scope ends, whichever way it ends.
class WipeOnExit
{
public:
    explicit WipeOnExit(SecretBytes &secret)
        : m_secret(secret)
    { }
    ~WipeOnExit() { m_secret.wipe(); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    SecretBytes &m_secret;
};

} // namespace

CryptoResult<HybridParts> splitHybrid(ByteView value)
{
    ZivraMls::Codec::Reader in(value);
    HybridParts parts;
    in.vector([&](ZivraMls::Codec::Reader &items) {
        parts.mlkem = items.opaqueView();
        parts.p384 = items.opaqueView();
    });
    if (!in.finish())
        return fail(Kind::Codec, "hybrid value is not a vector of two byte vectors: " + in.error().message);
    return parts;
}

Bytes joinHybrid(ByteView mlkem, ByteView p384)
{
    ZivraMls::Codec::Writer out;
    out.vector([&](ZivraMls::Codec::Writer &items) {
        items.opaque(mlkem);
        items.opaque(p384);
    });
    return out.take();
}

SecretBytes joinHybridSecret(ByteView mlkem, ByteView p384)
{
    return joinSecret({ mlkem, p384 });
}

SecretBytes combinerInput(ByteView ss1, ByteView ss2, ByteView mlkemCiphertext, ByteView ephemeralPublicKey,
                          ByteView recipientEncapsulationKey, ByteView recipientP384PublicKey)
{
    const ByteView label(reinterpret_cast<const uint8_t *>(kCombinerLabel.data()), kCombinerLabel.size());
    return joinSecret(
        { ss1, ss2, mlkemCiphertext, ephemeralPublicKey, recipientEncapsulationKey, recipientP384PublicKey, label });
}

HybridKem::HybridKem(HpkeKdf kdf, std::unique_ptr<P384DhKem> p384, std::shared_ptr<EVP_MAC> hmac)
    : m_mlkem(MlKem::ParameterSet::MlKem1024)
    , m_kdf(std::move(kdf))
    , m_p384(std::move(p384))
    , m_hmac(std::move(hmac))
    , m_suiteId { 'K', 'E', 'M', static_cast<uint8_t>(kHybridKemId >> 8), static_cast<uint8_t>(kHybridKemId) }
{ }

std::shared_ptr<const HybridKem> HybridKem::create()
{
    auto kdf = HpkeKdf::create(HpkeKdf::Id::HkdfSha512);
    auto p384 = P384DhKem::create();
    MacPtr hmac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    if (!kdf || !p384 || !hmac)
        return nullptr;
    // An EVP_MAC is read-only once fetched and may be shared across threads.
    return std::shared_ptr<const HybridKem>(
        new HybridKem(std::move(*kdf), std::move(p384), std::shared_ptr<EVP_MAC>(std::move(hmac))));
}

CryptoResult<HpkeKeyPair> HybridKem::encodePair(const MlKem::KeyPair &mlkem, const P384DhKem::KeyPair &p384) const
{
    return HpkeKeyPair { joinHybridSecret(mlkem.decapsulationKey.view(), p384.scalar.view()),
                         joinHybrid(mlkem.encapsulationKey, p384.publicKey) };
}

CryptoResult<HpkeKeyPair> HybridKem::generate() const
{
    auto mlkem = m_mlkem.generateKeyPair();
    if (!mlkem)
        return fail(Kind::Kem, "ML-KEM-1024 key generation failed");
    auto p384 = m_p384->generate();
    if (!p384)
        return ZivraMls::unexpected(p384.error());
    return encodePair(*mlkem, *p384);
}

CryptoResult<HpkeKeyPair> HybridKem::derive(ByteView ikm) const
{
    auto prk = m_kdf.labeledExtract(m_suiteId, {}, "dkp_prk", ikm);
    if (!prk)
        return fail(Kind::KeyDerivation, "dkp_prk extraction failed");
    // Plain HKDF-Expand, not the labeled form.
    auto seed = m_kdf.expand(prk->view(), {}, kHybridSeedSize);
    if (!seed)
        return fail(Kind::KeyDerivation, "seed expansion failed");
    return deriveFromSeed(*seed);
}

CryptoResult<HpkeKeyPair> HybridKem::deriveFromSeed(SecretBytes &seed) const
{
    WipeOnExit wipe(seed);
    if (seed.size() != kHybridSeedSize)
        return fail(Kind::KeyDerivation, "seed of the wrong length");
    const ByteView view = seed.view();
    auto mlkem = m_mlkem.deriveKeyPair(view.first(MlKem::kSeedSize));
    if (!mlkem)
        return fail(Kind::Kem, "ML-KEM-1024 key derivation failed");
    auto p384 = m_p384->deriveFromPrk(view.subspan(MlKem::kSeedSize));
    if (!p384)
        return ZivraMls::unexpected(p384.error());
    return encodePair(*mlkem, *p384);
}

CryptoResult<std::unique_ptr<HybridKem::Public>> HybridKem::parsePublicKey(ByteView publicKey) const
{
    auto parts = splitHybrid(publicKey);
    if (!parts)
        return ZivraMls::unexpected(parts.error());
    if (parts->mlkem.size() != m_mlkem.encapsulationKeySize())
        return fail(Kind::Kem, "ML-KEM-1024 encapsulation key of the wrong size");
    auto point = m_p384->peerKey(parts->p384);
    if (!point)
        return ZivraMls::unexpected(point.error());
    auto key = std::make_unique<Public>();
    key->encoded.assign(publicKey.begin(), publicKey.end());
    key->encapsulationKey.assign(parts->mlkem.begin(), parts->mlkem.end());
    key->p384Encoded.assign(parts->p384.begin(), parts->p384.end());
    key->p384 = std::move(*point);
    return key;
}

CryptoResult<std::unique_ptr<HybridKem::Private>> HybridKem::parsePrivateKey(ByteView secretKey,
                                                                             ByteView ownPublicKey) const
{
    auto secretParts = splitHybrid(secretKey);
    if (!secretParts)
        return ZivraMls::unexpected(secretParts.error());
    auto publicParts = splitHybrid(ownPublicKey);
    if (!publicParts)
        return ZivraMls::unexpected(publicParts.error());
    if (secretParts->mlkem.size() != m_mlkem.decapsulationKeySize())
        return fail(Kind::Kem, "ML-KEM-1024 decapsulation key of the wrong size");
    if (publicParts->mlkem.size() != m_mlkem.encapsulationKeySize())
        return fail(Kind::Kem, "ML-KEM-1024 encapsulation key of the wrong size");
    if (publicParts->p384.size() != P384DhKem::kPublicKeySize)
        return fail(Kind::DiffieHellman, "P-384 public key of the wrong size");
    auto p384 = m_p384->privateKey(secretParts->p384);
    if (!p384)
        return ZivraMls::unexpected(p384.error());
    auto key = std::make_unique<Private>();
    key->encoded = SecretBytes(secretKey);
    key->decapsulationKey = SecretBytes(secretParts->mlkem);
    key->p384 = std::move(*p384);
    key->ownEncapsulationKey.assign(publicParts->mlkem.begin(), publicParts->mlkem.end());
    key->ownP384Encoded.assign(publicParts->p384.begin(), publicParts->p384.end());
    return key;
}

CryptoResult<SecretBytes> HybridKem::combine(ByteView ss1, ByteView ss2, ByteView mlkemCiphertext,
                                             ByteView ephemeralPublicKey, ByteView recipientEncapsulationKey,
                                             ByteView recipientP384PublicKey) const
{
    const SecretBytes input =
        combinerInput(ss1, ss2, mlkemCiphertext, ephemeralPublicKey, recipientEncapsulationKey, recipientP384PublicKey);
    // HMAC-SHA-512 under a zero-length key.
    MacCtxPtr ctx(EVP_MAC_CTX_new(m_hmac.get()));
    SecretBytes out(kHybridSharedSecretSize);
    if (!ctx || !hmacInto(ctx.get(), "SHA512", {}, input.view(), out))
        return fail(Kind::KeyDerivation, "combiner HMAC failed");
    return out;
}

CryptoResult<HpkeKem::Encapsulation> HybridKem::encapsulate(const Public &recipient) const
{
    auto mlkem = m_mlkem.encapsulate(recipient.encapsulationKey);
    if (!mlkem)
        return fail(Kind::Kem, "ML-KEM-1024 encapsulation failed");
    if (!recipient.p384)
        return fail(Kind::DiffieHellman, "P-384 public key missing");
    auto p384 = m_p384->encapsulate(*recipient.p384, recipient.p384Encoded);
    if (!p384)
        return ZivraMls::unexpected(p384.error());
    auto shared = combine(mlkem->sharedSecret.view(), p384->sharedSecret.view(), mlkem->ciphertext,
                          p384->ephemeralPublicKey, recipient.encapsulationKey, recipient.p384Encoded);
    if (!shared)
        return ZivraMls::unexpected(shared.error());
    return Encapsulation { std::move(*shared), joinHybrid(mlkem->ciphertext, p384->ephemeralPublicKey) };
}

CryptoResult<SecretBytes> HybridKem::decapsulate(ByteView enc, const Private &recipient) const
{
    auto parts = splitHybrid(enc);
    if (!parts)
        return ZivraMls::unexpected(parts.error());
    if (parts->mlkem.size() != m_mlkem.ciphertextSize())
        return fail(Kind::Kem, "ML-KEM-1024 ciphertext of the wrong size");
    auto ss1 = m_mlkem.decapsulate(recipient.decapsulationKey.view(), parts->mlkem);
    if (!ss1)
        return fail(Kind::Kem, "ML-KEM-1024 decapsulation failed");
    if (!recipient.p384)
        return fail(Kind::DiffieHellman, "P-384 private key missing");
    auto ss2 = m_p384->decapsulate(*recipient.p384, parts->p384, recipient.ownP384Encoded);
    if (!ss2)
        return ZivraMls::unexpected(ss2.error());
    return combine(ss1->view(), ss2->view(), parts->mlkem, parts->p384, recipient.ownEncapsulationKey,
                   recipient.ownP384Encoded);
}

// ---- HpkeKem: the generic interface the platform's Hpke drives ----

std::optional<HpkeKem::KeyPair> HybridKem::toHandles(const HpkeKeyPair &pair) const
{
    auto privateKey = parsePrivateKey(pair.secret_key.view(), pair.public_key);
    auto publicKey = parsePublicKey(pair.public_key);
    if (!privateKey || !publicKey)
        return std::nullopt;
    return KeyPair { std::move(*privateKey), std::move(*publicKey) };
}

std::optional<HpkeKem::KeyPair> HybridKem::generateKeyPair() const
{
    auto pair = generate();
    return pair ? toHandles(*pair) : std::nullopt;
}

std::optional<HpkeKem::KeyPair> HybridKem::deriveKeyPair(std::span<const uint8_t> ikm) const
{
    auto pair = derive(ikm);
    return pair ? toHandles(*pair) : std::nullopt;
}

std::optional<std::vector<uint8_t>> HybridKem::serializePublicKey(const PublicKey &key) const
{
    const auto *own = dynamic_cast<const Public *>(&key);
    if (!own)
        return std::nullopt;
    return own->encoded;
}

std::unique_ptr<HpkeKem::PublicKey> HybridKem::deserializePublicKey(std::span<const uint8_t> bytes) const
{
    auto key = parsePublicKey(bytes);
    if (!key)
        return nullptr;
    return std::move(*key);
}

std::optional<SecretBytes> HybridKem::serializePrivateKey(const PrivateKey &key) const
{
    const auto *own = dynamic_cast<const Private *>(&key);
    if (!own)
        return std::nullopt;
    return own->encoded;
}

std::optional<HpkeKem::KeyPair> HybridKem::deserializePrivateKey(std::span<const uint8_t> bytes) const
{
    auto parts = splitHybrid(bytes);
    if (!parts || parts->mlkem.size() != m_mlkem.decapsulationKeySize())
        return std::nullopt;
    auto p384 = m_p384->keyPair(parts->p384);
    if (!p384)
        return std::nullopt;
    HpkeKeyPair pair { SecretBytes(bytes),
                       joinHybrid(embeddedEncapsulationKey(m_mlkem, parts->mlkem), p384->publicKey) };
    return toHandles(pair);
}

std::optional<HpkeKem::Encapsulation> HybridKem::encap(const PublicKey &recipient) const
{
    const auto *own = dynamic_cast<const Public *>(&recipient);
    if (!own)
        return std::nullopt;
    auto result = encapsulate(*own);
    if (!result) {
        own->lastError = result.error();
        return std::nullopt;
    }
    own->lastError.reset();
    return std::move(*result);
}

std::optional<HpkeKem::Encapsulation> HybridKem::encapDeterministic(const PublicKey &, std::span<const uint8_t>) const
{
    return std::nullopt;
}

std::optional<SecretBytes> HybridKem::decap(std::span<const uint8_t> enc, const PrivateKey &recipient) const
{
    const auto *own = dynamic_cast<const Private *>(&recipient);
    if (!own)
        return std::nullopt;
    auto result = decapsulate(enc, *own);
    if (!result) {
        own->lastError = result.error();
        return std::nullopt;
    }
    own->lastError.reset();
    return std::move(*result);
}

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
