#include "mls/crypto/openssl_ec_backend.h"

#include <openssl/obj_mac.h>

#include <array>

namespace ZivraMls::Crypto {

struct OpenSslEcBackend::Parameters
{
    EcCurve curve;
    const char *groupName;
    int nid;
    const char *digest;
};

namespace {

using Kind = CryptoError::Kind;

const std::array<OpenSslEcBackend::Parameters, 3> kParameters = { {
    { EcCurve::P256, "P-256", NID_X9_62_prime256v1, "SHA256" },
    { EcCurve::P384, "P-384", NID_secp384r1, "SHA384" },
    { EcCurve::P521, "P-521", NID_secp521r1, "SHA512" },
} };

Unexpected<CryptoError> fail(Kind kind, const char *message)
{
    return unexpected(CryptoError::make(kind, message));
}

class OpenSslPrivateKey final : public EcBackend::PrivateKey
{
public:
    explicit OpenSslPrivateKey(PkeyPtr pkey)
        : pkey(std::move(pkey))
    { }
    PkeyPtr pkey;
};

class OpenSslPublicKey final : public EcBackend::PublicKey
{
public:
    explicit OpenSslPublicKey(PkeyPtr pkey)
        : pkey(std::move(pkey))
    { }
    PkeyPtr pkey;
};

std::shared_ptr<const OpenSslEcBackend> make(EcCurve curve)
{
    for (const OpenSslEcBackend::Parameters &p : kParameters) {
        if (p.curve != curve)
            continue;
        ErrorScope errors;
        EcGroupPtr group(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, p.nid));
        if (!group)
            return nullptr;
        return std::make_shared<const OpenSslEcBackend>(p, std::move(group));
    }
    return nullptr;
}

} // namespace

OpenSslEcBackend::OpenSslEcBackend(const Parameters &parameters, EcGroupPtr group)
    : EcBackend(parameters.curve)
    , m_params(parameters)
    , m_group(std::move(group))
{ }

std::shared_ptr<const OpenSslEcBackend> OpenSslEcBackend::get(EcCurve curve)
{
    static const std::array<std::shared_ptr<const OpenSslEcBackend>, 3> instances = { make(EcCurve::P256),
                                                                                      make(EcCurve::P384),
                                                                                      make(EcCurve::P521) };
    return instances[static_cast<size_t>(curve)];
}

CryptoResult<EcBackend::KeyPair> OpenSslEcBackend::generate() const
{
    ErrorScope errors;
    PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", m_params.groupName));
    if (!pkey)
        return fail(Kind::Random, "EC key generation failed");
    BIGNUM *rawScalar = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1)
        return fail(Kind::Library, "cannot read the generated scalar");
    BnPtr scalar(rawScalar);
    KeyPair pair;
    pair.scalar = SecretBytes(scalarSize());
    if (BN_bn2binpad(scalar.get(), pair.scalar.data(), static_cast<int>(pair.scalar.size())) < 0)
        return fail(Kind::Library, "cannot write the generated scalar");
    // The generated key carries its point: no multiplication needed.
    pair.publicKey.resize(pointSize());
    size_t publicSize = 0;
    if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, pair.publicKey.data(),
                                        pair.publicKey.size(), &publicSize)
            != 1
        || publicSize != pair.publicKey.size() || pair.publicKey[0] != 0x04)
        return fail(Kind::Library, "cannot read the generated point");
    pair.privateKey = std::make_unique<OpenSslPrivateKey>(std::move(pkey));
    return pair;
}

CryptoResult<PkeyPtr> OpenSslEcBackend::libcryptoPrivateKey(ByteView scalarBytes, Bytes *publicOut) const
{
    ErrorScope errors;
    if (scalarBytes.empty() || scalarBytes.size() > scalarSize())
        return fail(Kind::InvalidKey, "EC scalar of the wrong size");
    BnPtr scalar(BN_secure_new());
    BnCtxPtr bnCtx(BN_CTX_secure_new());
    if (!scalar || !bnCtx)
        return fail(Kind::Library, "out of memory");
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    if (!BN_bin2bn(scalarBytes.data(), static_cast<int>(scalarBytes.size()), scalar.get()))
        return fail(Kind::Library, "cannot read the scalar");
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(m_group.get())) >= 0)
        return fail(Kind::InvalidKey, "EC scalar outside [1, n-1]");

    // OpenSSL does not compute the point of an imported scalar, and signing
    // and ECDH need only the scalar: multiply only when asked.
    Bytes pub;
    if (publicOut) {
        EcPointPtr point(EC_POINT_new(m_group.get()));
        if (!point || EC_POINT_mul(m_group.get(), point.get(), scalar.get(), nullptr, nullptr, bnCtx.get()) != 1)
            return fail(Kind::Library, "scalar multiplication failed");
        pub.resize(pointSize());
        if (EC_POINT_point2oct(m_group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(),
                               bnCtx.get())
            != pub.size())
            return fail(Kind::Library, "cannot encode the point");
    }

    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, m_params.groupName, 0) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1
        || (publicOut
            && OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()) != 1))
        return fail(Kind::Library, "cannot build the key parameters");
    // A secure BIGNUM puts the scalar in the params' secure part, which
    // OSSL_PARAM_free clears.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return fail(Kind::Library, "cannot build the key parameters");
    PkeyPtr pkey = pkeyFromData("EC", params.get(), EVP_PKEY_KEYPAIR);
    if (!pkey)
        return fail(Kind::Library, "EC key import failed");
    if (publicOut)
        *publicOut = std::move(pub);
    return pkey;
}

CryptoResult<PkeyPtr> OpenSslEcBackend::libcryptoPublicKey(ByteView point) const
{
    ErrorScope errors;
    // Uncompressed points only, as we write them.
    if (point.size() != pointSize() || point[0] != 0x04)
        return fail(Kind::InvalidKey, "not an uncompressed point");
    PkeyPtr pkey = ecPublicKey(m_params.groupName, point);
    if (!pkey)
        return fail(Kind::InvalidKey, "not a point of the curve");
    return pkey;
}

CryptoResult<std::unique_ptr<EcBackend::PrivateKey>> OpenSslEcBackend::privateKey(ByteView scalar,
                                                                                  Bytes *publicOut) const
{
    auto pkey = libcryptoPrivateKey(scalar, publicOut);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    return std::unique_ptr<PrivateKey>(std::make_unique<OpenSslPrivateKey>(std::move(*pkey)));
}

CryptoResult<std::unique_ptr<EcBackend::PublicKey>> OpenSslEcBackend::publicKey(ByteView point) const
{
    auto pkey = libcryptoPublicKey(point);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    return std::unique_ptr<PublicKey>(std::make_unique<OpenSslPublicKey>(std::move(*pkey)));
}

CryptoResult<Bytes> OpenSslEcBackend::sign(const PrivateKey &key, ByteView data) const
{
    const auto *own = dynamic_cast<const OpenSslPrivateKey *>(&key);
    if (!own || !own->pkey)
        return fail(Kind::InvalidKey, "not a key of this backend");
    ErrorScope errors;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx
        || EVP_DigestSignInit_ex(ctx.get(), nullptr, m_params.digest, nullptr, nullptr, own->pkey.get(), nullptr) != 1)
        return fail(Kind::Signature, "cannot start signing");
    size_t size = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &size, nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signing failed");
    Bytes signature(size);
    if (EVP_DigestSign(ctx.get(), signature.data(), &size, nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signing failed");
    signature.resize(size); // a DER signature may come out shorter than its bound
    return signature;
}

CryptoResult<void> OpenSslEcBackend::verify(const PublicKey &key, ByteView signature, ByteView data) const
{
    const auto *peer = dynamic_cast<const OpenSslPublicKey *>(&key);
    if (!peer || !peer->pkey)
        return fail(Kind::InvalidKey, "not a key of this backend");
    if (signature.empty())
        return fail(Kind::Signature, "empty signature");
    ErrorScope errors;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx
        || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, m_params.digest, nullptr, nullptr, peer->pkey.get(), nullptr)
            != 1)
        return fail(Kind::Library, "cannot start verifying");
    // OpenSSL reads ECDSA signatures as strict DER: it re-encodes what it
    // parsed and compares.
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signature does not verify");
    return {};
}

CryptoResult<SecretBytes> OpenSslEcBackend::dh(const PrivateKey &own, const PublicKey &peer) const
{
    const auto *ownKey = dynamic_cast<const OpenSslPrivateKey *>(&own);
    const auto *peerKey = dynamic_cast<const OpenSslPublicKey *>(&peer);
    if (!ownKey || !ownKey->pkey || !peerKey || !peerKey->pkey)
        return fail(Kind::InvalidKey, "not a key of this backend");
    ErrorScope errors;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey->pkey.get(), nullptr));
    // The peer was checked when it was imported. The point at infinity
    // cannot come out: the curves have prime order and the scalar is not 0.
    size_t size = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1
        || EVP_PKEY_derive_set_peer_ex(ctx.get(), peerKey->pkey.get(), 0) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != scalarSize())
        return fail(Kind::DiffieHellman, "ECDH failed");
    SecretBytes out(size);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != out.size())
        return fail(Kind::DiffieHellman, "ECDH failed");
    return out;
}

} // namespace ZivraMls::Crypto
