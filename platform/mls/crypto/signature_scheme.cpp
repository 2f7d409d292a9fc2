#include "mls/crypto/signature_scheme.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <array>

namespace ZivraMls::Crypto {

struct SignatureScheme::Parameters
{
    Id id;
    const char *keyType; // EVP_PKEY type name
    const char *groupName; // ECDSA only
    int nid; // ECDSA only
    const char *digest; // ECDSA only; EdDSA hashes internally
    size_t secretKeySize; // EdDSA: exact; ECDSA: the field size, the most accepted
    size_t publicKeySize;
};

namespace {

using Kind = CryptoError::Kind;

const std::array<SignatureScheme::Parameters, 5> kParameters = { {
    { SignatureScheme::Id::Ed25519, "ED25519", nullptr, NID_undef, nullptr, 32, 32 },
    { SignatureScheme::Id::Ed448, "ED448", nullptr, NID_undef, nullptr, 57, 57 },
    { SignatureScheme::Id::EcdsaP256Sha256, "EC", "P-256", NID_X9_62_prime256v1, "SHA256", 32, 65 },
    { SignatureScheme::Id::EcdsaP384Sha384, "EC", "P-384", NID_secp384r1, "SHA384", 48, 97 },
    { SignatureScheme::Id::EcdsaP521Sha512, "EC", "P-521", NID_secp521r1, "SHA512", 66, 133 },
} };

Unexpected<CryptoError> fail(Kind kind, const char *message)
{
    return unexpected(CryptoError::make(kind, message));
}

} // namespace

SignatureScheme::SignatureScheme(const Parameters &parameters, EcGroupPtr group)
    : m_params(parameters)
    , m_group(std::move(group))
{ }

SignatureScheme::~SignatureScheme() = default;

std::shared_ptr<const SignatureScheme> SignatureScheme::create(Id id)
{
    for (const Parameters &p : kParameters) {
        if (p.id != id)
            continue;
        ErrorScope errors;
        EcGroupPtr group;
        if (p.groupName) {
            group.reset(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, p.nid));
            if (!group)
                return nullptr;
        } else {
            // The key type must exist in the providers loaded.
            PkeyCtxPtr probe(EVP_PKEY_CTX_new_from_name(nullptr, p.keyType, nullptr));
            if (!probe)
                return nullptr;
        }
        return std::shared_ptr<const SignatureScheme>(new SignatureScheme(p, std::move(group)));
    }
    return nullptr;
}

SignatureScheme::Id SignatureScheme::id() const
{
    return m_params.id;
}

bool SignatureScheme::isEcdsa() const
{
    return static_cast<bool>(m_group);
}

CryptoResult<SignatureKeyPair> SignatureScheme::generate() const
{
    ErrorScope errors;
    PkeyPtr pkey(isEcdsa() ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", m_params.groupName)
                           : EVP_PKEY_Q_keygen(nullptr, nullptr, m_params.keyType));
    if (!pkey)
        return fail(Kind::Library, "signature key generation failed");

    SignatureKeyPair pair;
    if (isEcdsa()) {
        BIGNUM *rawScalar = nullptr;
        if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1)
            return fail(Kind::Library, "cannot read the generated scalar");
        BnPtr scalar(rawScalar);
        // The shortest big-endian form: leading zero bytes dropped.
        pair.secret_key = SecretBytes(static_cast<size_t>(BN_num_bytes(scalar.get())));
        if (pair.secret_key.empty()
            || BN_bn2binpad(scalar.get(), pair.secret_key.data(), static_cast<int>(pair.secret_key.size())) < 0)
            return fail(Kind::Library, "cannot write the generated scalar");
        auto pub = derivePublic(pair.secret_key.view());
        if (!pub)
            return unexpected(std::move(pub).error());
        pair.public_key = std::move(*pub);
        return pair;
    }

    pair.secret_key = SecretBytes(m_params.secretKeySize);
    pair.public_key = Bytes(m_params.publicKeySize);
    size_t secretSize = pair.secret_key.size();
    size_t publicSize = pair.public_key.size();
    if (EVP_PKEY_get_raw_private_key(pkey.get(), pair.secret_key.data(), &secretSize) != 1
        || secretSize != pair.secret_key.size()
        || EVP_PKEY_get_raw_public_key(pkey.get(), pair.public_key.data(), &publicSize) != 1
        || publicSize != pair.public_key.size())
        return fail(Kind::Library, "cannot read the generated key");
    return pair;
}

CryptoResult<PkeyPtr> SignatureScheme::privateKey(ByteView secretKey, Bytes *publicOut) const
{
    if (!isEcdsa()) {
        if (secretKey.size() != m_params.secretKeySize)
            return fail(Kind::InvalidKey, "signature secret key of the wrong size");
        PkeyPtr pkey(
            EVP_PKEY_new_raw_private_key_ex(nullptr, m_params.keyType, nullptr, secretKey.data(), secretKey.size()));
        if (!pkey)
            return fail(Kind::InvalidKey, "not a signature secret key");
        if (publicOut) {
            Bytes pub(m_params.publicKeySize);
            size_t size = pub.size();
            if (EVP_PKEY_get_raw_public_key(pkey.get(), pub.data(), &size) != 1 || size != pub.size())
                return fail(Kind::Library, "cannot derive the public key");
            *publicOut = std::move(pub);
        }
        return pkey;
    }

    if (secretKey.empty() || secretKey.size() > m_params.secretKeySize)
        return fail(Kind::InvalidKey, "ECDSA secret key of the wrong size");
    BnPtr scalar(BN_secure_new());
    BnCtxPtr bnCtx(BN_CTX_secure_new());
    EcPointPtr point(EC_POINT_new(m_group.get()));
    if (!scalar || !bnCtx || !point)
        return fail(Kind::Library, "out of memory");
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    if (!BN_bin2bn(secretKey.data(), static_cast<int>(secretKey.size()), scalar.get()))
        return fail(Kind::Library, "cannot read the scalar");
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(m_group.get())) >= 0)
        return fail(Kind::InvalidKey, "ECDSA scalar outside [1, n-1]");

    // OpenSSL does not compute the public point of an imported scalar. Only
    // derivePublic needs it: ECDSA signing uses the scalar alone, and the
    // multiplication would double the cost of every signature.
    Bytes pub;
    if (publicOut) {
        if (EC_POINT_mul(m_group.get(), point.get(), scalar.get(), nullptr, nullptr, bnCtx.get()) != 1)
            return fail(Kind::Library, "scalar multiplication failed");
        pub.resize(m_params.publicKeySize);
        if (EC_POINT_point2oct(m_group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(),
                               bnCtx.get())
            != pub.size())
            return fail(Kind::Library, "cannot encode the public point");
    }

    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, m_params.groupName, 0) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1
        || (publicOut
            && OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()) != 1))
        return fail(Kind::Library, "cannot build the key parameters");
    // The scalar sits in the params' secure part, which OSSL_PARAM_free clears.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return fail(Kind::Library, "cannot build the key parameters");
    PkeyPtr pkey = pkeyFromData("EC", params.get(), EVP_PKEY_KEYPAIR);
    if (!pkey)
        return fail(Kind::InvalidKey, "ECDSA key import failed");
    if (publicOut)
        *publicOut = std::move(pub);
    return pkey;
}

CryptoResult<PkeyPtr> SignatureScheme::publicKey(ByteView publicKey) const
{
    if (publicKey.size() != m_params.publicKeySize)
        return fail(Kind::InvalidKey, "signature public key of the wrong size");
    if (!isEcdsa()) {
        PkeyPtr pkey(
            EVP_PKEY_new_raw_public_key_ex(nullptr, m_params.keyType, nullptr, publicKey.data(), publicKey.size()));
        if (!pkey)
            return fail(Kind::InvalidKey, "not a signature public key");
        return pkey;
    }
    // Uncompressed points only, as we write them.
    if (publicKey[0] != 0x04)
        return fail(Kind::InvalidKey, "ECDSA public key is not an uncompressed point");
    PkeyPtr pkey = ecPublicKey(m_params.groupName, publicKey);
    if (!pkey)
        return fail(Kind::InvalidKey, "ECDSA public key is not a point of the curve");
    return pkey;
}

CryptoResult<Bytes> SignatureScheme::derivePublic(ByteView secretKey) const
{
    ErrorScope errors;
    Bytes pub;
    auto pkey = privateKey(secretKey, &pub);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    return pub;
}

CryptoResult<Bytes> SignatureScheme::sign(ByteView secretKey, ByteView data) const
{
    ErrorScope errors;
    auto pkey = privateKey(secretKey, nullptr);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, m_params.digest, nullptr, nullptr, pkey->get(), nullptr) != 1)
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

CryptoResult<void> SignatureScheme::verify(ByteView publicKey, ByteView signature, ByteView data) const
{
    ErrorScope errors;
    auto pkey = this->publicKey(publicKey);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    if (signature.empty())
        return fail(Kind::Signature, "empty signature");
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx
        || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, m_params.digest, nullptr, nullptr, pkey->get(), nullptr) != 1)
        return fail(Kind::Library, "cannot start verifying");
    // OpenSSL reads ECDSA signatures as strict DER (it re-encodes and
    // compares), and EdDSA signatures of their exact size only.
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signature does not verify");
    return {};
}

} // namespace ZivraMls::Crypto
