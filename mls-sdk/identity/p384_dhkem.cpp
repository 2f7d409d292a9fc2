#include "identity/p384_dhkem.h"

#include "mls/crypto/openssl_ec_backend.h"

#include <algorithm>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using namespace ZivraMls::Crypto;
using Kind = ZivraMls::CryptoError::Kind;

namespace {

ZivraMls::Unexpected<ZivraMls::CryptoError> fail(Kind kind, const char *message)
{
    return ZivraMls::unexpected(ZivraMls::CryptoError::make(kind, message));
}

// The backend's errors as this KEM reports them: a failed generator stays
// one, anything else is the Diffie-Hellman part failing.
ZivraMls::Unexpected<ZivraMls::CryptoError> failWith(ZivraMls::CryptoError error)
{
    if (error.kind != Kind::Random)
        error.kind = Kind::DiffieHellman;
    error.message = "P-384: " + error.message;
    return ZivraMls::unexpected(std::move(error));
}

} // namespace

P384DhKem::P384DhKem(HpkeKdf kdf, std::shared_ptr<const EcBackend> backend)
    : m_kdf(std::move(kdf))
    , m_backend(std::move(backend))
    , m_suiteId { 'K', 'E', 'M', 0x00, 0x11 }
{ }

std::unique_ptr<P384DhKem> P384DhKem::create()
{
    auto kdf = HpkeKdf::create(HpkeKdf::Id::HkdfSha512);
    auto backend = EcBackend::forProcess(EcCurve::P384);
    if (!kdf || !backend)
        return nullptr;
    return std::unique_ptr<P384DhKem>(new P384DhKem(std::move(*kdf), std::move(backend)));
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::generate() const
{
    auto generated = m_backend->generate();
    if (!generated)
        return failWith(std::move(generated).error());
    // Shortest big-endian form: leading zero bytes dropped.
    const ByteView scalar = generated->scalar.view();
    const auto first = std::find_if(scalar.begin(), scalar.end(), [](uint8_t b) { return b != 0; });
    return KeyPair { SecretBytes(scalar.subspan(static_cast<size_t>(first - scalar.begin()))),
                     std::move(generated->publicKey) };
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::deriveFromPrk(ByteView prk) const
{
    // Rejection sampling of a scalar in [1, n-1], as RFC 9180 §7.1.3: the
    // backend refuses a candidate outside it as an invalid key.
    for (unsigned counter = 0; counter <= 255; ++counter) {
        const uint8_t counterByte = static_cast<uint8_t>(counter);
        auto candidate = m_kdf.labeledExpand(m_suiteId, prk, "candidate", { &counterByte, 1 }, kScalarSize);
        if (!candidate)
            return fail(Kind::KeyDerivation, "P-384 candidate expansion failed");
        (*candidate)[0] &= kCandidateMask;
        Bytes publicKey;
        auto key = m_backend->privateKey(candidate->view(), &publicKey);
        if (key)
            return KeyPair { std::move(*candidate), std::move(publicKey) };
        if (key.error().kind != Kind::InvalidKey)
            return failWith(std::move(key).error());
        // A rejected candidate is wiped as it goes out of scope.
    }
    return fail(Kind::KeyDerivation, "no valid P-384 scalar in 256 candidates");
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::keyPair(ByteView scalar) const
{
    Bytes publicKey;
    auto key = m_backend->privateKey(scalar, &publicKey);
    if (!key)
        return failWith(std::move(key).error());
    return KeyPair { SecretBytes(scalar), std::move(publicKey) };
}

CryptoResult<std::unique_ptr<P384DhKem::PrivateKey>> P384DhKem::privateKey(ByteView scalar) const
{
    auto key = m_backend->privateKey(scalar, nullptr);
    if (!key)
        return failWith(std::move(key).error());
    return std::move(*key);
}

CryptoResult<std::unique_ptr<P384DhKem::PublicKey>> P384DhKem::peerKey(ByteView point) const
{
    auto key = m_backend->publicKey(point);
    if (!key)
        return failWith(std::move(key).error());
    return std::move(*key);
}

CryptoResult<P384DhKem::LibcryptoKeyPair> P384DhKem::fromScalar(ByteView scalar) const
{
    auto openssl = OpenSslEcBackend::get(EcCurve::P384);
    if (!openssl)
        return fail(Kind::Unsupported, "libcrypto lacks P-384");
    LibcryptoKeyPair pair;
    auto pkey = openssl->libcryptoPrivateKey(scalar, &pair.publicKey);
    if (!pkey)
        return failWith(std::move(pkey).error());
    pair.scalar = SecretBytes(scalar);
    pair.pkey = std::move(*pkey);
    return pair;
}

CryptoResult<PkeyPtr> P384DhKem::publicKey(ByteView point) const
{
    auto openssl = OpenSslEcBackend::get(EcCurve::P384);
    if (!openssl)
        return fail(Kind::Unsupported, "libcrypto lacks P-384");
    auto pkey = openssl->libcryptoPublicKey(point);
    if (!pkey)
        return failWith(std::move(pkey).error());
    return std::move(*pkey);
}

CryptoResult<SecretBytes> P384DhKem::extractAndExpand(ByteView dh, ByteView ephemeralPublicKey,
                                                      ByteView recipientPublicKey) const
{
    Bytes kemContext;
    kemContext.reserve(ephemeralPublicKey.size() + recipientPublicKey.size());
    kemContext.insert(kemContext.end(), ephemeralPublicKey.begin(), ephemeralPublicKey.end());
    kemContext.insert(kemContext.end(), recipientPublicKey.begin(), recipientPublicKey.end());
    auto prk = m_kdf.labeledExtract(m_suiteId, {}, "eae_prk", dh);
    if (!prk)
        return fail(Kind::KeyDerivation, "P-384 extract failed");
    auto secret = m_kdf.labeledExpand(m_suiteId, prk->view(), "shared_secret", kemContext, kSharedSecretSize);
    if (!secret)
        return fail(Kind::KeyDerivation, "P-384 expand failed");
    return std::move(*secret);
}

CryptoResult<P384DhKem::Encapsulation> P384DhKem::encapsulate(const PublicKey &recipient,
                                                              ByteView recipientEncoded) const
{
    auto ephemeral = m_backend->generate();
    if (!ephemeral)
        return failWith(std::move(ephemeral).error());
    auto shared = m_backend->dh(*ephemeral->privateKey, recipient);
    if (!shared)
        return failWith(std::move(shared).error());
    auto secret = extractAndExpand(shared->view(), ephemeral->publicKey, recipientEncoded);
    if (!secret)
        return ZivraMls::unexpected(secret.error());
    return Encapsulation { std::move(*secret), std::move(ephemeral->publicKey) };
}

CryptoResult<SecretBytes> P384DhKem::decapsulate(const PrivateKey &own, ByteView ephemeralPublicKey,
                                                 ByteView ownPublicKey) const
{
    auto peer = peerKey(ephemeralPublicKey);
    if (!peer)
        return ZivraMls::unexpected(peer.error());
    auto shared = m_backend->dh(own, **peer);
    if (!shared)
        return failWith(std::move(shared).error());
    return extractAndExpand(shared->view(), ephemeralPublicKey, ownPublicKey);
}

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
