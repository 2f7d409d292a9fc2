#include "mls/crypto/signature_scheme.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>

namespace ZivraMls::Crypto {

struct SignatureScheme::Parameters
{
    Id id;
    const char *keyType; // EdDSA: the EVP_PKEY type name
    bool ecdsa;
    EcCurve curve; // ECDSA only; the backend hashes with the curve's digest
    size_t secretKeySize; // EdDSA: exact; ECDSA: the field size, the most accepted
    size_t publicKeySize;
};

namespace {

using Kind = CryptoError::Kind;

const std::array<SignatureScheme::Parameters, 5> kParameters = { {
    { SignatureScheme::Id::Ed25519, "ED25519", false, EcCurve::P256, 32, 32 },
    { SignatureScheme::Id::Ed448, "ED448", false, EcCurve::P256, 57, 57 },
    { SignatureScheme::Id::EcdsaP256Sha256, nullptr, true, EcCurve::P256, 32, 65 },
    { SignatureScheme::Id::EcdsaP384Sha384, nullptr, true, EcCurve::P384, 48, 97 },
    { SignatureScheme::Id::EcdsaP521Sha512, nullptr, true, EcCurve::P521, 66, 133 },
} };

Unexpected<CryptoError> fail(Kind kind, const char *message)
{
    return unexpected(CryptoError::make(kind, message));
}

} // namespace

SignatureScheme::SignatureScheme(const Parameters &parameters, std::shared_ptr<const EcBackend> ec)
    : m_params(parameters)
    , m_ec(std::move(ec))
{ }

SignatureScheme::~SignatureScheme() = default;

std::shared_ptr<const SignatureScheme> SignatureScheme::create(Id id)
{
    for (const Parameters &p : kParameters) {
        if (p.id != id)
            continue;
        if (p.ecdsa)
            return create(id, EcBackend::forProcess(p.curve));
        // The key type must exist in the providers loaded.
        ErrorScope errors;
        PkeyCtxPtr probe(EVP_PKEY_CTX_new_from_name(nullptr, p.keyType, nullptr));
        if (!probe)
            return nullptr;
        return std::shared_ptr<const SignatureScheme>(new SignatureScheme(p, nullptr));
    }
    return nullptr;
}

std::shared_ptr<const SignatureScheme> SignatureScheme::create(Id id, std::shared_ptr<const EcBackend> backend)
{
    for (const Parameters &p : kParameters) {
        if (p.id != id || !p.ecdsa)
            continue;
        if (!backend || backend->curve() != p.curve)
            return nullptr;
        return std::shared_ptr<const SignatureScheme>(new SignatureScheme(p, std::move(backend)));
    }
    return nullptr;
}

SignatureScheme::Id SignatureScheme::id() const
{
    return m_params.id;
}

bool SignatureScheme::isEcdsa() const
{
    return m_params.ecdsa;
}

CryptoResult<SignatureKeyPair> SignatureScheme::generate() const
{
    SignatureKeyPair pair;
    if (isEcdsa()) {
        auto generated = m_ec->generate();
        if (!generated)
            return unexpected(std::move(generated).error());
        // The shortest big-endian form: leading zero bytes dropped.
        const ByteView scalar = generated->scalar.view();
        const size_t zeros = static_cast<size_t>(
            std::find_if(scalar.begin(), scalar.end(), [](uint8_t b) { return b != 0; }) - scalar.begin());
        pair.secret_key = SecretBytes(scalar.subspan(zeros));
        pair.public_key = std::move(generated->publicKey);
        return pair;
    }

    ErrorScope errors;
    PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, m_params.keyType));
    if (!pkey)
        return fail(Kind::Library, "signature key generation failed");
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

CryptoResult<PkeyPtr> SignatureScheme::eddsaPrivateKey(ByteView secretKey, Bytes *publicOut) const
{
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

CryptoResult<PkeyPtr> SignatureScheme::eddsaPublicKey(ByteView publicKey) const
{
    if (publicKey.size() != m_params.publicKeySize)
        return fail(Kind::InvalidKey, "signature public key of the wrong size");
    PkeyPtr pkey(
        EVP_PKEY_new_raw_public_key_ex(nullptr, m_params.keyType, nullptr, publicKey.data(), publicKey.size()));
    if (!pkey)
        return fail(Kind::InvalidKey, "not a signature public key");
    return pkey;
}

CryptoResult<Bytes> SignatureScheme::derivePublic(ByteView secretKey) const
{
    Bytes pub;
    if (isEcdsa()) {
        auto key = m_ec->privateKey(secretKey, &pub);
        if (!key)
            return unexpected(std::move(key).error());
        return pub;
    }
    ErrorScope errors;
    auto pkey = eddsaPrivateKey(secretKey, &pub);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    return pub;
}

CryptoResult<Bytes> SignatureScheme::sign(ByteView secretKey, ByteView data) const
{
    if (isEcdsa()) {
        auto key = m_ec->privateKey(secretKey, nullptr);
        if (!key)
            return unexpected(std::move(key).error());
        return m_ec->sign(**key, data);
    }
    ErrorScope errors;
    auto pkey = eddsaPrivateKey(secretKey, nullptr);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, pkey->get(), nullptr) != 1)
        return fail(Kind::Signature, "cannot start signing");
    size_t size = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &size, nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signing failed");
    Bytes signature(size);
    if (EVP_DigestSign(ctx.get(), signature.data(), &size, nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signing failed");
    signature.resize(size);
    return signature;
}

CryptoResult<void> SignatureScheme::verify(ByteView publicKey, ByteView signature, ByteView data) const
{
    if (isEcdsa()) {
        if (publicKey.size() != m_params.publicKeySize)
            return fail(Kind::InvalidKey, "signature public key of the wrong size");
        auto key = m_ec->publicKey(publicKey);
        if (!key)
            return unexpected(std::move(key).error());
        return m_ec->verify(**key, signature, data);
    }
    ErrorScope errors;
    auto pkey = eddsaPublicKey(publicKey);
    if (!pkey)
        return unexpected(std::move(pkey).error());
    if (signature.empty())
        return fail(Kind::Signature, "empty signature");
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, pkey->get(), nullptr) != 1)
        return fail(Kind::Library, "cannot start verifying");
    // EdDSA signatures of their exact size only.
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), nonNull(data).data(), data.size()) != 1)
        return fail(Kind::Signature, "signature does not verify");
    return {};
}

} // namespace ZivraMls::Crypto
