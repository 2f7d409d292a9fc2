#include "identity/p384_dhkem.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using namespace ZivraMls::Crypto;
using Kind = ZivraMls::CryptoError::Kind;

namespace {

constexpr const char *kGroupName = "P-384";

ZivraMls::Unexpected<ZivraMls::CryptoError> fail(Kind kind, const char *message)
{
    return ZivraMls::unexpected(ZivraMls::CryptoError::make(kind, message));
}

} // namespace

P384DhKem::P384DhKem(HpkeKdf kdf, EcGroupPtr group)
    : m_kdf(std::move(kdf))
    , m_group(std::move(group))
    , m_suiteId { 'K', 'E', 'M', 0x00, 0x11 }
{ }

std::unique_ptr<P384DhKem> P384DhKem::create()
{
    auto kdf = HpkeKdf::create(HpkeKdf::Id::HkdfSha512);
    EcGroupPtr group(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_secp384r1));
    if (!kdf || !group)
        return nullptr;
    return std::unique_ptr<P384DhKem>(new P384DhKem(std::move(*kdf), std::move(group)));
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::generate() const
{
    PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName));
    if (!pkey)
        return fail(Kind::Random, "P-384 key generation failed");
    BIGNUM *rawScalar = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1)
        return fail(Kind::DiffieHellman, "P-384 private scalar unavailable");
    BnPtr scalar(rawScalar);
    KeyPair pair;
    // Shortest big-endian form: BN_num_bytes leaves out leading zeros.
    pair.scalar.resize(static_cast<size_t>(BN_num_bytes(scalar.get())));
    if (pair.scalar.empty() || pair.scalar.size() > kScalarSize
        || BN_bn2bin(scalar.get(), pair.scalar.data()) != static_cast<int>(pair.scalar.size()))
        return fail(Kind::DiffieHellman, "P-384 private scalar out of range");
    pair.publicKey.resize(kPublicKeySize);
    size_t publicSize = 0;
    if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, pair.publicKey.data(),
                                        pair.publicKey.size(), &publicSize)
            != 1
        || publicSize != kPublicKeySize || pair.publicKey[0] != 0x04)
        return fail(Kind::DiffieHellman, "P-384 public key unavailable");
    pair.pkey = std::move(pkey);
    return pair;
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::deriveFromPrk(ByteView prk) const
{
    // Rejection sampling of a scalar in [1, n-1], as RFC 9180 §7.1.3.
    BnPtr candidateBn(BN_secure_new());
    if (!candidateBn)
        return fail(Kind::KeyDerivation, "out of memory");
    const BIGNUM *order = EC_GROUP_get0_order(m_group.get());
    for (unsigned counter = 0; counter <= 255; ++counter) {
        const uint8_t counterByte = static_cast<uint8_t>(counter);
        auto candidate = m_kdf.labeledExpand(m_suiteId, prk, "candidate", { &counterByte, 1 }, kScalarSize);
        if (!candidate)
            return fail(Kind::KeyDerivation, "P-384 candidate expansion failed");
        (*candidate)[0] &= kCandidateMask;
        if (!BN_bin2bn(candidate->data(), static_cast<int>(candidate->size()), candidateBn.get()))
            return fail(Kind::KeyDerivation, "out of memory");
        if (!BN_is_zero(candidateBn.get()) && BN_cmp(candidateBn.get(), order) < 0) {
            SecretBytes stored(candidate->view());
            return fromPaddedScalar(candidate->view(), std::move(stored), true);
        }
        // A rejected candidate is wiped as it goes out of scope.
    }
    return fail(Kind::KeyDerivation, "no valid P-384 scalar in 256 candidates");
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::fromScalar(ByteView scalar) const
{
    return fromShortScalar(scalar, true);
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::privateFromScalar(ByteView scalar) const
{
    return fromShortScalar(scalar, false);
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::fromShortScalar(ByteView scalar, bool withPublic) const
{
    if (scalar.empty() || scalar.size() > kScalarSize)
        return fail(Kind::DiffieHellman, "P-384 scalar of the wrong size");
    SecretBytes padded(kScalarSize, 0);
    std::copy(scalar.begin(), scalar.end(), padded.begin() + static_cast<ptrdiff_t>(kScalarSize - scalar.size()));
    return fromPaddedScalar(padded.view(), SecretBytes(scalar), withPublic);
}

CryptoResult<P384DhKem::KeyPair> P384DhKem::fromPaddedScalar(ByteView padded, SecretBytes stored, bool withPublic) const
{
    ErrorScope errors;
    BnPtr scalar(BN_secure_new());
    BnCtxPtr bnCtx(BN_CTX_secure_new());
    EcPointPtr point(EC_POINT_new(m_group.get()));
    if (!scalar || !bnCtx || !point || !BN_bin2bn(padded.data(), static_cast<int>(padded.size()), scalar.get()))
        return fail(Kind::DiffieHellman, "out of memory");
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(m_group.get())) >= 0)
        return fail(Kind::DiffieHellman, "P-384 scalar out of range");
    KeyPair pair;
    if (withPublic) {
        // OpenSSL does not compute the public point of an imported scalar.
        if (EC_POINT_mul(m_group.get(), point.get(), scalar.get(), nullptr, nullptr, bnCtx.get()) != 1)
            return fail(Kind::DiffieHellman, "P-384 point multiplication failed");
        pair.publicKey.resize(kPublicKeySize);
        if (EC_POINT_point2oct(m_group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pair.publicKey.data(),
                               pair.publicKey.size(), bnCtx.get())
            != kPublicKeySize)
            return fail(Kind::DiffieHellman, "P-384 point encoding failed");
    }

    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1
        || (withPublic
            && OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pair.publicKey.data(),
                                                pair.publicKey.size())
                != 1))
        return fail(Kind::DiffieHellman, "P-384 key import failed");
    // The scalar sits in the params' secure part, cleared by OSSL_PARAM_free.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return fail(Kind::DiffieHellman, "P-384 key import failed");
    pair.pkey = pkeyFromData("EC", params.get(), EVP_PKEY_KEYPAIR);
    if (!pair.pkey)
        return fail(Kind::DiffieHellman, "P-384 key import failed");
    pair.scalar = std::move(stored);
    return pair;
}

CryptoResult<PkeyPtr> P384DhKem::publicKey(ByteView point) const
{
    ErrorScope errors;
    // Uncompressed points only, as the formats write them.
    if (point.size() != kPublicKeySize || point[0] != 0x04)
        return fail(Kind::DiffieHellman, "not an uncompressed P-384 point");
    PkeyPtr pkey = ecPublicKey(kGroupName, point);
    if (!pkey)
        return fail(Kind::DiffieHellman, "not a P-384 point");
    return pkey;
}

CryptoResult<SecretBytes> P384DhKem::dh(EVP_PKEY *privateKey, EVP_PKEY *peer) const
{
    ErrorScope errors;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    size_t size = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != kScalarSize)
        return fail(Kind::DiffieHellman, "P-384 ECDH failed");
    SecretBytes out(size);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != out.size())
        return fail(Kind::DiffieHellman, "P-384 ECDH failed");
    return out;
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

CryptoResult<P384DhKem::Encapsulation> P384DhKem::encapsulate(EVP_PKEY *recipient, ByteView recipientEncoded) const
{
    auto ephemeral = generate();
    if (!ephemeral)
        return ZivraMls::unexpected(ephemeral.error());
    auto shared = dh(ephemeral->pkey.get(), recipient);
    if (!shared)
        return ZivraMls::unexpected(shared.error());
    auto secret = extractAndExpand(shared->view(), ephemeral->publicKey, recipientEncoded);
    if (!secret)
        return ZivraMls::unexpected(secret.error());
    return Encapsulation { std::move(*secret), std::move(ephemeral->publicKey) };
}

CryptoResult<SecretBytes> P384DhKem::decapsulate(EVP_PKEY *own, ByteView ephemeralPublicKey,
                                                 ByteView ownPublicKey) const
{
    auto peer = publicKey(ephemeralPublicKey);
    if (!peer)
        return ZivraMls::unexpected(peer.error());
    auto shared = dh(own, peer->get());
    if (!shared)
        return ZivraMls::unexpected(shared.error());
    return extractAndExpand(shared->view(), ephemeralPublicKey, ownPublicKey);
}

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
