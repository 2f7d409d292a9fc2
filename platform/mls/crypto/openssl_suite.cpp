#include "mls/crypto/openssl_suite.h"

#include "mls/crypto/dhkem.h"
#include "mls/crypto/fips.h"
#include "mls/crypto/hpke.h"
#include "mls/crypto/signature_scheme.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

namespace ZivraMls {

using Crypto::SignatureScheme;
using Kind = CryptoError::Kind;

struct OpensslCipherSuite::Parameters
{
    uint16_t suite;
    uint16_t kem;
    uint16_t kdf;
    uint16_t aead;
    const char *digest;
    SignatureScheme::Id signature;
};

namespace {

using Crypto::ErrorScope;
using Crypto::nonNull;

// RFC 9420 §17.1.
const std::array<OpensslCipherSuite::Parameters, 7> kSuites = { {
    { 1, 0x0020, 0x0001, 0x0001, "SHA256", SignatureScheme::Id::Ed25519 },
    { 2, 0x0010, 0x0001, 0x0001, "SHA256", SignatureScheme::Id::EcdsaP256Sha256 },
    { 3, 0x0020, 0x0001, 0x0003, "SHA256", SignatureScheme::Id::Ed25519 },
    { 4, 0x0021, 0x0003, 0x0002, "SHA512", SignatureScheme::Id::Ed448 },
    { 5, 0x0012, 0x0003, 0x0002, "SHA512", SignatureScheme::Id::EcdsaP521Sha512 },
    { 6, 0x0021, 0x0003, 0x0003, "SHA512", SignatureScheme::Id::Ed448 },
    { 7, 0x0011, 0x0002, 0x0002, "SHA384", SignatureScheme::Id::EcdsaP384Sha384 },
} };

Unexpected<CryptoError> fail(Kind kind, const char *message)
{
    return unexpected(CryptoError::make(kind, message));
}

} // namespace

struct OpensslCipherSuite::State
{
    const Parameters &params;
    std::shared_ptr<const Crypto::HpkeKem> kem;
    Crypto::Hpke hpke;
    std::shared_ptr<const SignatureScheme> signature;
    // Fetched once; read-only and safe to share across threads.
    std::shared_ptr<EVP_MD> md;
    std::shared_ptr<EVP_MAC> hmac;
};

OpensslCipherSuite::OpensslCipherSuite(std::shared_ptr<const State> state)
    : m_state(std::move(state))
{ }

OpensslCipherSuite::~OpensslCipherSuite() = default;

std::unique_ptr<OpensslCipherSuite> OpensslCipherSuite::create(uint16_t cipher_suite)
{
    // Algorithms are fetched once per suite: the mode must be settled first.
    Crypto::Fips::ensureProcessMode();
    for (const Parameters &p : kSuites) {
        if (p.suite != cipher_suite)
            continue;
        ErrorScope errors;
        std::shared_ptr<const Crypto::HpkeKem> kem(Crypto::DhKem::create(p.kem));
        if (!kem)
            return nullptr;
        auto hpke = Crypto::Hpke::create(kem, p.kdf, p.aead);
        auto signature = SignatureScheme::create(p.signature);
        Crypto::MdPtr md(EVP_MD_fetch(nullptr, p.digest, nullptr));
        Crypto::MacPtr hmac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
        if (!hpke || !signature || !md || !hmac)
            return nullptr;
        auto state = std::make_shared<const State>(State { p, std::move(kem), std::move(*hpke), std::move(signature),
                                                           std::shared_ptr<EVP_MD>(std::move(md)),
                                                           std::shared_ptr<EVP_MAC>(std::move(hmac)) });
        return std::unique_ptr<OpensslCipherSuite>(new OpensslCipherSuite(std::move(state)));
    }
    return nullptr;
}

std::unique_ptr<CipherSuiteProvider> OpensslCipherSuite::clone() const
{
    return std::unique_ptr<CipherSuiteProvider>(new OpensslCipherSuite(m_state));
}

uint16_t OpensslCipherSuite::cipher_suite() const
{
    return m_state->params.suite;
}

size_t OpensslCipherSuite::kdf_extract_size() const
{
    return m_state->hpke.kdf().hashSize();
}

size_t OpensslCipherSuite::aead_key_size() const
{
    return m_state->hpke.aead().keySize();
}

size_t OpensslCipherSuite::aead_nonce_size() const
{
    return m_state->hpke.aead().nonceSize();
}

CryptoResult<Bytes> OpensslCipherSuite::hash(ByteView data) const
{
    ErrorScope errors;
    Bytes out(static_cast<size_t>(EVP_MD_get_size(m_state->md.get())));
    unsigned int size = 0;
    if (EVP_Digest(nonNull(data).data(), data.size(), out.data(), &size, m_state->md.get(), nullptr) != 1
        || size != out.size())
        return fail(Kind::Library, "hash failed");
    return out;
}

CryptoResult<SecretBytes> OpensslCipherSuite::mac(ByteView key, ByteView data) const
{
    ErrorScope errors;
    Crypto::MacCtxPtr ctx(EVP_MAC_CTX_new(m_state->hmac.get()));
    if (!ctx)
        return fail(Kind::Library, "HMAC unavailable");
    SecretBytes out(kdf_extract_size());
    if (!Crypto::hmacInto(ctx.get(), m_state->params.digest, key, data, out))
        return fail(Kind::Library, "HMAC failed");
    return out;
}

CryptoResult<SecretBytes> OpensslCipherSuite::kdf_extract(ByteView salt, ByteView ikm) const
{
    ErrorScope errors;
    auto prk = m_state->hpke.kdf().extract(salt, nonNull(ikm));
    if (!prk)
        return fail(Kind::KeyDerivation, "HKDF-Extract failed");
    return std::move(*prk);
}

CryptoResult<SecretBytes> OpensslCipherSuite::kdf_expand(ByteView prk, ByteView info, size_t length) const
{
    ErrorScope errors;
    if (length == 0)
        return SecretBytes();
    auto okm = m_state->hpke.kdf().expand(nonNull(prk), info, length);
    if (!okm)
        return fail(Kind::KeyDerivation, "HKDF-Expand failed");
    return std::move(*okm);
}

CryptoResult<Bytes> OpensslCipherSuite::aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const
{
    ErrorScope errors;
    auto sealed = m_state->hpke.aead().seal(key, nonce, aad, plaintext);
    if (!sealed)
        return fail(Kind::Aead, "AEAD seal failed (key or nonce size?)");
    return std::move(*sealed);
}

CryptoResult<SecretBytes> OpensslCipherSuite::aead_open(ByteView key, ByteView nonce, ByteView aad,
                                                        ByteView ciphertext) const
{
    ErrorScope errors;
    auto opened = m_state->hpke.aead().open(key, nonce, aad, ciphertext);
    if (!opened)
        return fail(Kind::Aead, "AEAD open failed");
    return std::move(*opened);
}

CryptoResult<SecretBytes> OpensslCipherSuite::random_bytes(size_t length) const
{
    if (length > static_cast<size_t>(INT_MAX))
        return fail(Kind::Random, "too many random bytes asked for");
    SecretBytes out(length);
    if (length > 0 && RAND_bytes(out.data(), static_cast<int>(length)) != 1)
        return fail(Kind::Random, "the random generator failed");
    return out;
}

namespace {

CryptoResult<HpkeKeyPair> serializedPair(const Crypto::HpkeKem &kem, std::optional<Crypto::HpkeKem::KeyPair> pair)
{
    if (!pair)
        return fail(Kind::Kem, "KEM key generation failed");
    auto secret = kem.serializePrivateKey(*pair->privateKey);
    auto pub = kem.serializePublicKey(*pair->publicKey);
    if (!secret || !pub)
        return fail(Kind::Kem, "cannot serialize the KEM key pair");
    return HpkeKeyPair { std::move(*secret), std::move(*pub) };
}

} // namespace

CryptoResult<HpkeKeyPair> OpensslCipherSuite::kem_generate() const
{
    return serializedPair(*m_state->kem, m_state->kem->generateKeyPair());
}

CryptoResult<HpkeKeyPair> OpensslCipherSuite::kem_derive(ByteView ikm) const
{
    return serializedPair(*m_state->kem, m_state->kem->deriveKeyPair(nonNull(ikm)));
}

CryptoResult<void> OpensslCipherSuite::kem_public_key_validate(ByteView public_key) const
{
    if (!m_state->kem->deserializePublicKey(public_key))
        return fail(Kind::DiffieHellman, "not a public key of the suite's KEM");
    return {};
}

CryptoResult<HpkeSealed> OpensslCipherSuite::hpke_seal(ByteView public_key, ByteView info, ByteView plaintext) const
{
    auto sealed = m_state->hpke.seal(public_key, info, {}, plaintext);
    if (!sealed)
        return fail(Kind::Kem, "HPKE seal failed (public key?)");
    return HpkeSealed { std::move(sealed->enc), std::move(sealed->ciphertext) };
}

CryptoResult<SecretBytes> OpensslCipherSuite::hpke_open(const HpkeSealed &sealed, ByteView secret_key,
                                                        ByteView public_key, ByteView info) const
{
    // The caller's public key is the one the sender encrypted to; it is not
    // recomputed from the secret key.
    auto opened = m_state->hpke.open(sealed.kem_output, secret_key, public_key, info, {}, sealed.ciphertext);
    if (!opened)
        return fail(Kind::Aead, "HPKE open failed");
    return std::move(*opened);
}

CryptoResult<HpkeSenderSetup> OpensslCipherSuite::hpke_setup_s(ByteView public_key, ByteView info) const
{
    auto setup = m_state->hpke.setupBaseS(public_key, info);
    if (!setup)
        return fail(Kind::Kem, "HPKE sender setup failed (public key?)");
    return HpkeSenderSetup { std::move(setup->enc), std::move(setup->context) };
}

CryptoResult<Crypto::HpkeContext> OpensslCipherSuite::hpke_setup_r(ByteView kem_output, ByteView secret_key,
                                                                   ByteView public_key, ByteView info) const
{
    auto context = m_state->hpke.setupBaseR(kem_output, secret_key, public_key, info);
    if (!context)
        return fail(Kind::Kem, "HPKE recipient setup failed");
    return std::move(*context);
}

CryptoResult<SignatureKeyPair> OpensslCipherSuite::signature_key_generate() const
{
    return m_state->signature->generate();
}

CryptoResult<Bytes> OpensslCipherSuite::signature_key_derive_public(ByteView secret_key) const
{
    return m_state->signature->derivePublic(secret_key);
}

CryptoResult<Bytes> OpensslCipherSuite::sign(ByteView secret_key, ByteView data) const
{
    return m_state->signature->sign(secret_key, data);
}

CryptoResult<void> OpensslCipherSuite::verify(ByteView public_key, ByteView signature, ByteView data) const
{
    return m_state->signature->verify(public_key, signature, data);
}

OpensslCryptoProvider::OpensslCryptoProvider()
{
    Crypto::Fips::ensureProcessMode();
    // A suite whose algorithms the mode lacks (ChaCha20-Poly1305 under FIPS)
    // is left out rather than failing later.
    for (const auto &p : kSuites) {
        if (auto suite = OpensslCipherSuite::create(p.suite))
            m_suites.push_back(std::move(suite));
    }
}

std::unique_ptr<CipherSuiteProvider> OpensslCryptoProvider::cipher_suite_provider(uint16_t cipher_suite) const
{
    for (const auto &suite : m_suites) {
        if (suite->cipher_suite() == cipher_suite)
            return suite->clone();
    }
    return nullptr;
}

std::vector<uint16_t> OpensslCryptoProvider::supported_cipher_suites() const
{
    std::vector<uint16_t> suites;
    suites.reserve(m_suites.size());
    for (const auto &suite : m_suites)
        suites.push_back(suite->cipher_suite());
    return suites;
}

std::unique_ptr<CipherSuiteProvider> openssl_cipher_suite(uint16_t suite)
{
    static const OpensslCryptoProvider provider;
    return provider.cipher_suite_provider(suite);
}

} // namespace ZivraMls
