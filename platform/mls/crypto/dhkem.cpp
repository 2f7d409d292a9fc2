#include "mls/crypto/dhkem.h"

#include <openssl/err.h>

#include <array>

namespace ZivraMls::Crypto {

struct DhKem::Parameters
{
    uint16_t id;
    const char *keyType; // X25519 and X448: the EVP_PKEY type name
    bool ec;
    EcCurve curve; // EC only
    HpkeKdf::Id kdf;
    size_t sharedSecretSize;
    size_t publicKeySize; // also Nenc
    size_t privateKeySize; // also Ndh
    uint8_t bitmask; // DeriveKeyPair's mask on the first candidate byte (EC only)
};

namespace {

using Bytes = std::vector<uint8_t>;

const std::array<DhKem::Parameters, 5> kParameters = { {
    { 0x0010, nullptr, true, EcCurve::P256, HpkeKdf::Id::HkdfSha256, 32, 65, 32, 0xff },
    { 0x0011, nullptr, true, EcCurve::P384, HpkeKdf::Id::HkdfSha384, 48, 97, 48, 0xff },
    { 0x0012, nullptr, true, EcCurve::P521, HpkeKdf::Id::HkdfSha512, 64, 133, 66, 0x01 },
    { 0x0020, "X25519", false, EcCurve::P256, HpkeKdf::Id::HkdfSha256, 32, 32, 32, 0 },
    { 0x0021, "X448", false, EcCurve::P256, HpkeKdf::Id::HkdfSha512, 64, 56, 56, 0 },
} };

// Constant-time test for the all-zero output of X25519 and X448.
bool allZero(std::span<const uint8_t> bytes)
{
    uint8_t acc = 0;
    for (uint8_t b : bytes)
        acc |= b;
    return acc == 0;
}

// A key is a libcrypto key on X25519 and X448, a backend's key on the NIST
// curves.
class DhPublicKey final : public HpkeKem::PublicKey
{
public:
    DhPublicKey(uint16_t kemId, PkeyPtr pkey, std::unique_ptr<EcBackend::PublicKey> ecKey, Bytes encoded)
        : kemId(kemId)
        , pkey(std::move(pkey))
        , ecKey(std::move(ecKey))
        , encoded(std::move(encoded))
    { }

    bool usable(uint16_t id) const { return kemId == id && (pkey || ecKey); }

    uint16_t kemId;
    PkeyPtr pkey;
    std::unique_ptr<EcBackend::PublicKey> ecKey;
    Bytes encoded;
};

class DhPrivateKey final : public HpkeKem::PrivateKey
{
public:
    DhPrivateKey(uint16_t kemId, PkeyPtr pkey, std::unique_ptr<EcBackend::PrivateKey> ecKey, SecretBytes encoded,
                 Bytes publicEncoded)
        : kemId(kemId)
        , pkey(std::move(pkey))
        , ecKey(std::move(ecKey))
        , encoded(std::move(encoded))
        , publicEncoded(std::move(publicEncoded))
    { }

    bool usable(uint16_t id) const { return kemId == id && (pkey || ecKey); }

    uint16_t kemId;
    PkeyPtr pkey;
    std::unique_ptr<EcBackend::PrivateKey> ecKey;
    SecretBytes encoded;
    Bytes publicEncoded; // for the KEM context on decapsulation
};

const DhPublicKey *ownPublic(const HpkeKem::PublicKey &key, uint16_t kemId)
{
    const auto *own = dynamic_cast<const DhPublicKey *>(&key);
    return own && own->usable(kemId) ? own : nullptr;
}

const DhPrivateKey *ownPrivate(const HpkeKem::PrivateKey &key, uint16_t kemId)
{
    const auto *own = dynamic_cast<const DhPrivateKey *>(&key);
    return own && own->usable(kemId) ? own : nullptr;
}

} // namespace

DhKem::DhKem(const Parameters &parameters, HpkeKdf kdf, std::shared_ptr<const EcBackend> ec)
    : m_params(parameters)
    , m_kdf(std::move(kdf))
    , m_suiteId { 'K', 'E', 'M', static_cast<uint8_t>(parameters.id >> 8), static_cast<uint8_t>(parameters.id) }
    , m_ec(std::move(ec))
{ }

DhKem::~DhKem() = default;

std::unique_ptr<DhKem> DhKem::create(uint16_t kemId)
{
    for (const Parameters &p : kParameters) {
        if (p.id != kemId)
            continue;
        if (p.ec)
            return create(static_cast<Curve>(kemId), EcBackend::forProcess(p.curve));
        auto kdf = HpkeKdf::create(p.kdf);
        if (!kdf)
            return nullptr;
        return std::unique_ptr<DhKem>(new DhKem(p, std::move(*kdf), nullptr));
    }
    return nullptr;
}

std::unique_ptr<DhKem> DhKem::create(Curve curve, std::shared_ptr<const EcBackend> backend)
{
    for (const Parameters &p : kParameters) {
        if (p.id != static_cast<uint16_t>(curve) || !p.ec)
            continue;
        auto kdf = HpkeKdf::create(p.kdf);
        if (!kdf || !backend || backend->curve() != p.curve)
            return nullptr;
        return std::unique_ptr<DhKem>(new DhKem(p, std::move(*kdf), std::move(backend)));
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
    if (!isEc())
        return keyPairFromPkey(PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, m_params.keyType)));
    auto generated = m_ec->generate();
    if (!generated)
        return std::nullopt;
    return ecKeyPair(std::move(generated->privateKey), std::move(generated->scalar), std::move(generated->publicKey));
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
    // Rejection sampling of a scalar in [1, n-1] (RFC 9180 §7.1.3): the
    // backend refuses a candidate outside it as an invalid key; any other
    // failure ends the loop, or a later candidate would give another pair.
    for (unsigned counter = 0; counter <= 255; ++counter) {
        const uint8_t counterByte = static_cast<uint8_t>(counter);
        auto bytes =
            m_kdf.labeledExpand(m_suiteId, prk->view(), "candidate", { &counterByte, 1 }, m_params.privateKeySize);
        if (!bytes)
            return std::nullopt;
        (*bytes)[0] &= m_params.bitmask;
        Bytes publicBytes;
        auto key = m_ec->privateKey(bytes->view(), &publicBytes);
        if (key)
            return ecKeyPair(std::move(*key), std::move(*bytes), std::move(publicBytes));
        if (key.error().kind != CryptoError::Kind::InvalidKey)
            return std::nullopt;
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
    Bytes publicBytes;
    auto key = m_ec->privateKey(privateBytes, &publicBytes);
    if (!key)
        return std::nullopt;
    return ecKeyPair(std::move(*key), SecretBytes(privateBytes), std::move(publicBytes));
}

std::optional<HpkeKem::KeyPair> DhKem::ecKeyPair(std::unique_ptr<EcBackend::PrivateKey> key, SecretBytes privateBytes,
                                                 Bytes publicBytes) const
{
    auto pub = deserializePublicKey(publicBytes);
    if (!pub)
        return std::nullopt;
    KeyPair pair;
    pair.privateKey = std::make_unique<DhPrivateKey>(m_params.id, nullptr, std::move(key), std::move(privateBytes),
                                                     std::move(publicBytes));
    pair.publicKey = std::move(pub);
    return pair;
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
    // The public key is taken as given, not recomputed: it must be a point
    // of the curve, but whether it belongs to the scalar is not checked.
    if (bytes.size() != m_params.privateKeySize || publicBytes.size() != m_params.publicKeySize
        || !m_ec->publicKey(publicBytes))
        return nullptr;
    auto key = m_ec->privateKey(bytes, nullptr);
    if (!key)
        return nullptr;
    return std::make_unique<DhPrivateKey>(m_params.id, nullptr, std::move(*key), SecretBytes(bytes),
                                          Bytes(publicBytes.begin(), publicBytes.end()));
}

std::optional<HpkeKem::KeyPair> DhKem::keyPairFromPkey(PkeyPtr pkey) const
{
    if (!pkey)
        return std::nullopt;
    SecretBytes privateBytes(m_params.privateKeySize);
    Bytes publicBytes(m_params.publicKeySize);
    size_t privateSize = privateBytes.size();
    size_t publicSize = publicBytes.size();
    if (EVP_PKEY_get_raw_private_key(pkey.get(), privateBytes.data(), &privateSize) != 1
        || privateSize != privateBytes.size()
        || EVP_PKEY_get_raw_public_key(pkey.get(), publicBytes.data(), &publicSize) != 1
        || publicSize != publicBytes.size())
        return std::nullopt;
    auto pub = deserializePublicKey(publicBytes);
    if (!pub)
        return std::nullopt;
    KeyPair pair;
    pair.privateKey = std::make_unique<DhPrivateKey>(m_params.id, std::move(pkey), nullptr, std::move(privateBytes),
                                                     std::move(publicBytes));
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
    if (isEc()) {
        // Uncompressed points of the curve only, as SerializePublicKey
        // writes them.
        auto key = m_ec->publicKey(bytes);
        if (!key)
            return nullptr;
        return std::make_unique<DhPublicKey>(m_params.id, nullptr, std::move(*key), Bytes(bytes.begin(), bytes.end()));
    }
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key_ex(nullptr, m_params.keyType, nullptr, bytes.data(), bytes.size()));
    if (!pkey)
        return nullptr;
    return std::make_unique<DhPublicKey>(m_params.id, std::move(pkey), nullptr, Bytes(bytes.begin(), bytes.end()));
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

std::optional<SecretBytes> DhKem::dh(const PrivateKey &ownKey, const PublicKey &peerKey) const
{
    const DhPrivateKey *ownPtr = ownPrivate(ownKey, m_params.id);
    const DhPublicKey *peerPtr = ownPublic(peerKey, m_params.id);
    if (!ownPtr || !peerPtr)
        return std::nullopt;
    const DhPrivateKey &own = *ownPtr;
    const DhPublicKey &peer = *peerPtr;
    if (isEc()) {
        // The backend's secret is the x coordinate, the field's size. On the
        // NIST curves an x of zero is a legitimate shared secret.
        if (!own.ecKey || !peer.ecKey)
            return std::nullopt;
        auto shared = m_ec->dh(*own.ecKey, *peer.ecKey);
        if (!shared || shared->size() != m_params.privateKeySize)
            return std::nullopt;
        return std::move(*shared);
    }
    if (!own.pkey || !peer.pkey)
        return std::nullopt;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.pkey.get(), nullptr));
    // The peer was checked when it was deserialized.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.pkey.get(), 0) != 1)
        return std::nullopt;
    size_t size = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1 || size != m_params.privateKeySize)
        return std::nullopt;
    SecretBytes out(size);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != out.size())
        return std::nullopt;
    // X25519 and X448 give all zeros for a low-order peer (RFC 9180 §7.1.4).
    if (allZero(out.view()))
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
    auto shared = dh(*skE, *pkR);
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
    auto shared = dh(*skR, *pkE);
    if (!shared)
        return std::nullopt;
    Bytes kemContext;
    kemContext.reserve(enc.size() + skR->publicEncoded.size());
    kemContext.insert(kemContext.end(), enc.begin(), enc.end());
    kemContext.insert(kemContext.end(), skR->publicEncoded.begin(), skR->publicEncoded.end());
    return extractAndExpand(shared->view(), kemContext);
}

} // namespace ZivraMls::Crypto
