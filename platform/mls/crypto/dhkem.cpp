#include "mls/crypto/dhkem.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <array>

namespace ZivraMls::Crypto {

struct DhKem::Parameters
{
    uint16_t id;
    const char *keyType; // EVP_PKEY type name
    const char *groupName; // EC only
    int nid; // EC only
    HpkeKdf::Id kdf;
    size_t sharedSecretSize;
    size_t publicKeySize; // also Nenc
    size_t privateKeySize; // also Ndh
    uint8_t bitmask; // DeriveKeyPair's mask on the first candidate byte (EC only)
};

namespace {

using Bytes = std::vector<uint8_t>;

const std::array<DhKem::Parameters, 5> kParameters = { {
    { 0x0010, "EC", "P-256", NID_X9_62_prime256v1, HpkeKdf::Id::HkdfSha256, 32, 65, 32, 0xff },
    { 0x0011, "EC", "P-384", NID_secp384r1, HpkeKdf::Id::HkdfSha384, 48, 97, 48, 0xff },
    { 0x0012, "EC", "P-521", NID_secp521r1, HpkeKdf::Id::HkdfSha512, 64, 133, 66, 0x01 },
    { 0x0020, "X25519", nullptr, NID_undef, HpkeKdf::Id::HkdfSha256, 32, 32, 32, 0 },
    { 0x0021, "X448", nullptr, NID_undef, HpkeKdf::Id::HkdfSha512, 64, 56, 56, 0 },
} };

class DhPublicKey final : public HpkeKem::PublicKey
{
public:
    DhPublicKey(uint16_t kemId, PkeyPtr pkey, Bytes encoded)
        : kemId(kemId)
        , pkey(std::move(pkey))
        , encoded(std::move(encoded))
    { }

    uint16_t kemId;
    PkeyPtr pkey;
    Bytes encoded;
};

class DhPrivateKey final : public HpkeKem::PrivateKey
{
public:
    DhPrivateKey(uint16_t kemId, PkeyPtr pkey, SecretBytes encoded, Bytes publicEncoded)
        : kemId(kemId)
        , pkey(std::move(pkey))
        , encoded(std::move(encoded))
        , publicEncoded(std::move(publicEncoded))
    { }

    uint16_t kemId;
    PkeyPtr pkey;
    SecretBytes encoded;
    Bytes publicEncoded; // for the KEM context on decapsulation
};

const DhPublicKey *ownPublic(const HpkeKem::PublicKey &key, uint16_t kemId)
{
    const auto *own = dynamic_cast<const DhPublicKey *>(&key);
    return own && own->kemId == kemId && own->pkey ? own : nullptr;
}

const DhPrivateKey *ownPrivate(const HpkeKem::PrivateKey &key, uint16_t kemId)
{
    const auto *own = dynamic_cast<const DhPrivateKey *>(&key);
    return own && own->kemId == kemId && own->pkey ? own : nullptr;
}

// Constant-time test for the all-zero output of X25519 and X448.
bool allZero(std::span<const uint8_t> bytes)
{
    uint8_t acc = 0;
    for (uint8_t b : bytes)
        acc |= b;
    return acc == 0;
}

} // namespace

DhKem::DhKem(const Parameters &parameters, HpkeKdf kdf, EcGroupPtr group)
    : m_params(parameters)
    , m_kdf(std::move(kdf))
    , m_suiteId { 'K', 'E', 'M', static_cast<uint8_t>(parameters.id >> 8), static_cast<uint8_t>(parameters.id) }
    , m_group(std::move(group))
{ }

DhKem::~DhKem() = default;

std::unique_ptr<DhKem> DhKem::create(uint16_t kemId)
{
    for (const Parameters &p : kParameters) {
        if (p.id != kemId)
            continue;
        auto kdf = HpkeKdf::create(p.kdf);
        if (!kdf)
            return nullptr;
        EcGroupPtr group;
        if (p.groupName) {
            group.reset(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, p.nid));
            if (!group)
                return nullptr;
        }
        return std::unique_ptr<DhKem>(new DhKem(p, std::move(*kdf), std::move(group)));
    }
    return nullptr;
}

uint16_t DhKem::id() const
{
    return m_params.id;
}

size_t DhKem::sharedSecretSize() const
{
    return m_params.sharedSecretSize;
}

size_t DhKem::encSize() const
{
    return m_params.publicKeySize;
}

size_t DhKem::publicKeySize() const
{
    return m_params.publicKeySize;
}

size_t DhKem::privateKeySize() const
{
    return m_params.privateKeySize;
}

std::optional<HpkeKem::KeyPair> DhKem::generateKeyPair() const
{
    EVP_PKEY *raw = isEc() ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", m_params.groupName)
                           : EVP_PKEY_Q_keygen(nullptr, nullptr, m_params.keyType);
    return keyPairFromPkey(PkeyPtr(raw));
}

std::optional<HpkeKem::KeyPair> DhKem::deriveKeyPair(std::span<const uint8_t> ikm) const
{
    auto prk = m_kdf.labeledExtract(m_suiteId, {}, "dkp_prk", ikm);
    if (!prk)
        return std::nullopt;
    if (!isEc()) {
        auto sk = m_kdf.labeledExpand(m_suiteId, prk->view(), "sk", {}, m_params.privateKeySize);
        return sk ? keyPairFromPrivate(sk->view()) : std::nullopt;
    }
    // Rejection sampling of a scalar in [1, n-1] (RFC 9180 §7.1.3).
    BnPtr candidate(BN_secure_new());
    if (!candidate)
        return std::nullopt;
    const BIGNUM *order = EC_GROUP_get0_order(m_group.get());
    for (unsigned counter = 0; counter <= 255; ++counter) {
        const uint8_t counterByte = static_cast<uint8_t>(counter);
        auto bytes =
            m_kdf.labeledExpand(m_suiteId, prk->view(), "candidate", { &counterByte, 1 }, m_params.privateKeySize);
        if (!bytes)
            return std::nullopt;
        (*bytes)[0] &= m_params.bitmask;
        if (!BN_bin2bn(bytes->data(), static_cast<int>(bytes->size()), candidate.get()))
            return std::nullopt;
        if (!BN_is_zero(candidate.get()) && BN_cmp(candidate.get(), order) < 0)
            return keyPairFromPrivate(bytes->view());
    }
    return std::nullopt;
}

std::optional<HpkeKem::KeyPair> DhKem::keyPairFromPrivate(std::span<const uint8_t> privateBytes) const
{
    if (privateBytes.size() != m_params.privateKeySize)
        return std::nullopt;
    if (!isEc()) {
        return keyPairFromPkey(PkeyPtr(EVP_PKEY_new_raw_private_key_ex(nullptr, m_params.keyType, nullptr,
                                                                       privateBytes.data(), privateBytes.size())));
    }

    // OpenSSL does not compute the public point of an imported scalar.
    BnPtr scalar = ecScalar(privateBytes);
    BnCtxPtr bnCtx(BN_CTX_secure_new());
    EcPointPtr point(EC_POINT_new(m_group.get()));
    if (!scalar || !bnCtx || !point)
        return std::nullopt;
    if (EC_POINT_mul(m_group.get(), point.get(), scalar.get(), nullptr, nullptr, bnCtx.get()) != 1)
        return std::nullopt;
    Bytes publicBytes(m_params.publicKeySize);
    if (EC_POINT_point2oct(m_group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, publicBytes.data(),
                           publicBytes.size(), bnCtx.get())
        != publicBytes.size())
        return std::nullopt;
    PkeyPtr pkey = ecKeyPair(scalar.get(), publicBytes);
    if (!pkey)
        return std::nullopt;
    KeyPair pair;
    pair.privateKey =
        std::make_unique<DhPrivateKey>(m_params.id, std::move(pkey), SecretBytes(privateBytes), publicBytes);
    auto pub = deserializePublicKey(publicBytes);
    if (!pub)
        return std::nullopt;
    pair.publicKey = std::move(pub);
    return pair;
}

// The scalar of an EC private key, in [1, n-1].
BnPtr DhKem::ecScalar(std::span<const uint8_t> privateBytes) const
{
    BnPtr scalar(BN_secure_new());
    if (!scalar || !BN_bin2bn(privateBytes.data(), static_cast<int>(privateBytes.size()), scalar.get()))
        return nullptr;
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(m_group.get())) >= 0)
        return nullptr;
    return scalar;
}

// OpenSSL checks that the point is on the curve; it does not check that it
// belongs to the scalar.
PkeyPtr DhKem::ecKeyPair(const BIGNUM *scalar, std::span<const uint8_t> publicBytes) const
{
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, m_params.groupName, 0) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar) != 1
        || OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, publicBytes.data(), publicBytes.size())
            != 1)
        return nullptr;
    // A secure BIGNUM puts the scalar in the params' secure part, which
    // OSSL_PARAM_free clears.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return nullptr;
    return pkeyFromData("EC", params.get(), EVP_PKEY_KEYPAIR);
}

std::unique_ptr<HpkeKem::PrivateKey> DhKem::privateKeyForDecap(std::span<const uint8_t> bytes,
                                                               std::span<const uint8_t> publicBytes) const
{
    ErrorScope errors;
    // OpenSSL computes the public key of an X25519 or X448 import itself.
    if (!isEc()) {
        auto pair = keyPairFromPrivate(bytes);
        return pair ? std::move(pair->privateKey) : nullptr;
    }
    if (bytes.size() != m_params.privateKeySize || publicBytes.size() != m_params.publicKeySize
        || publicBytes[0] != 0x04)
        return nullptr;
    BnPtr scalar = ecScalar(bytes);
    if (!scalar)
        return nullptr;
    PkeyPtr pkey = ecKeyPair(scalar.get(), publicBytes);
    if (!pkey)
        return nullptr;
    return std::make_unique<DhPrivateKey>(m_params.id, std::move(pkey), SecretBytes(bytes),
                                          Bytes(publicBytes.begin(), publicBytes.end()));
}

std::optional<HpkeKem::KeyPair> DhKem::keyPairFromPkey(PkeyPtr pkey) const
{
    if (!pkey)
        return std::nullopt;
    SecretBytes privateBytes(m_params.privateKeySize);
    Bytes publicBytes(m_params.publicKeySize);
    if (isEc()) {
        BIGNUM *rawScalar = nullptr;
        if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1)
            return std::nullopt;
        BnPtr scalar(rawScalar);
        if (BN_bn2binpad(scalar.get(), privateBytes.data(), static_cast<int>(privateBytes.size())) < 0)
            return std::nullopt;
        size_t publicSize = 0;
        if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, publicBytes.data(),
                                            publicBytes.size(), &publicSize)
                != 1
            || publicSize != publicBytes.size() || publicBytes[0] != 0x04)
            return std::nullopt;
    } else {
        size_t privateSize = privateBytes.size();
        size_t publicSize = publicBytes.size();
        if (EVP_PKEY_get_raw_private_key(pkey.get(), privateBytes.data(), &privateSize) != 1
            || privateSize != privateBytes.size()
            || EVP_PKEY_get_raw_public_key(pkey.get(), publicBytes.data(), &publicSize) != 1
            || publicSize != publicBytes.size())
            return std::nullopt;
    }
    auto pub = deserializePublicKey(publicBytes);
    if (!pub)
        return std::nullopt;
    KeyPair pair;
    pair.privateKey =
        std::make_unique<DhPrivateKey>(m_params.id, std::move(pkey), std::move(privateBytes), std::move(publicBytes));
    pair.publicKey = std::move(pub);
    return pair;
}

std::optional<std::vector<uint8_t>> DhKem::serializePublicKey(const PublicKey &key) const
{
    const DhPublicKey *own = ownPublic(key, m_params.id);
    if (!own)
        return std::nullopt;
    return own->encoded;
}

std::unique_ptr<HpkeKem::PublicKey> DhKem::deserializePublicKey(std::span<const uint8_t> bytes) const
{
    ErrorScope errors;
    if (bytes.size() != m_params.publicKeySize)
        return nullptr;
    PkeyPtr pkey;
    if (isEc()) {
        // Uncompressed points only, as SerializePublicKey writes them.
        if (bytes[0] != 0x04)
            return nullptr;
        pkey = ecPublicKey(m_params.groupName, bytes);
        if (!pkey)
            return nullptr;
    } else {
        pkey.reset(EVP_PKEY_new_raw_public_key_ex(nullptr, m_params.keyType, nullptr, bytes.data(), bytes.size()));
        if (!pkey)
            return nullptr;
    }
    return std::make_unique<DhPublicKey>(m_params.id, std::move(pkey), Bytes(bytes.begin(), bytes.end()));
}

std::optional<SecretBytes> DhKem::serializePrivateKey(const PrivateKey &key) const
{
    const DhPrivateKey *own = ownPrivate(key, m_params.id);
    if (!own)
        return std::nullopt;
    return own->encoded;
}

std::optional<HpkeKem::KeyPair> DhKem::deserializePrivateKey(std::span<const uint8_t> bytes) const
{
    ErrorScope errors;
    return keyPairFromPrivate(bytes);
}

std::optional<SecretBytes> DhKem::dh(EVP_PKEY *privateKey, EVP_PKEY *peer) const
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    // The peer was checked when it was deserialized.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1)
        return std::nullopt;
    size_t size = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != m_params.privateKeySize)
        return std::nullopt;
    SecretBytes out(size);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != out.size())
        return std::nullopt;
    // X25519 and X448 give all zeros for a low-order peer (RFC 9180 §7.1.4).
    // On the NIST curves the point at infinity is caught by OpenSSL, and an
    // x-coordinate of zero is a legitimate shared secret.
    if (!isEc() && allZero(out.view()))
        return std::nullopt;
    return out;
}

std::optional<SecretBytes> DhKem::extractAndExpand(std::span<const uint8_t> dh,
                                                   std::span<const uint8_t> kemContext) const
{
    auto prk = m_kdf.labeledExtract(m_suiteId, {}, "eae_prk", dh);
    if (!prk)
        return std::nullopt;
    return m_kdf.labeledExpand(m_suiteId, prk->view(), "shared_secret", kemContext, m_params.sharedSecretSize);
}

std::optional<HpkeKem::Encapsulation> DhKem::encapWith(const KeyPair &ephemeral, const PublicKey &recipient) const
{
    const DhPublicKey *pkR = ownPublic(recipient, m_params.id);
    const DhPrivateKey *skE = ephemeral.privateKey ? ownPrivate(*ephemeral.privateKey, m_params.id) : nullptr;
    if (!pkR || !skE)
        return std::nullopt;
    auto shared = dh(skE->pkey.get(), pkR->pkey.get());
    if (!shared)
        return std::nullopt;
    Bytes kemContext;
    kemContext.reserve(skE->publicEncoded.size() + pkR->encoded.size());
    kemContext.insert(kemContext.end(), skE->publicEncoded.begin(), skE->publicEncoded.end());
    kemContext.insert(kemContext.end(), pkR->encoded.begin(), pkR->encoded.end());
    auto secret = extractAndExpand(shared->view(), kemContext);
    if (!secret)
        return std::nullopt;
    return Encapsulation { std::move(*secret), skE->publicEncoded };
}

std::optional<HpkeKem::Encapsulation> DhKem::encap(const PublicKey &recipient) const
{
    ErrorScope errors;
    auto ephemeral = generateKeyPair();
    return ephemeral ? encapWith(*ephemeral, recipient) : std::nullopt;
}

std::optional<HpkeKem::Encapsulation> DhKem::encapDeterministic(const PublicKey &recipient,
                                                                std::span<const uint8_t> ikmE) const
{
    auto ephemeral = deriveKeyPair(ikmE);
    return ephemeral ? encapWith(*ephemeral, recipient) : std::nullopt;
}

std::optional<SecretBytes> DhKem::decap(std::span<const uint8_t> enc, const PrivateKey &recipient) const
{
    ErrorScope errors;
    const DhPrivateKey *skR = ownPrivate(recipient, m_params.id);
    if (!skR)
        return std::nullopt;
    auto pkE = deserializePublicKey(enc);
    if (!pkE)
        return std::nullopt;
    auto shared = dh(skR->pkey.get(), static_cast<const DhPublicKey &>(*pkE).pkey.get());
    if (!shared)
        return std::nullopt;
    Bytes kemContext;
    kemContext.reserve(enc.size() + skR->publicEncoded.size());
    kemContext.insert(kemContext.end(), enc.begin(), enc.end());
    kemContext.insert(kemContext.end(), skR->publicEncoded.begin(), skR->publicEncoded.end());
    return extractAndExpand(shared->view(), kemContext);
}

} // namespace ZivraMls::Crypto
