#include "identity/zivra_crypto_provider.h"

#include "identity/hybrid_hpke.h"

#include "mls/crypto/fips.h"
#include "mls/crypto/openssl_suite.h"

#include <cstdio>
#include <cstdlib>

namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum {

using ZivraMls::Bytes;
using ZivraMls::CryptoError;
using ZivraMls::SecretBytes;

namespace {

ZivraMls::Unexpected<CryptoError> hybridUnavailable()
{
    return ZivraMls::unexpected(CryptoError::make(CryptoError::Kind::Library, "hybrid KEM unavailable"));
}

// Suite 7 is part of every build; without it nothing can run. The
// library's provider is built once per process (openssl_cipher_suite), and
// its construction settles the OpenSSL mode.
std::unique_ptr<ZivraMls::CipherSuiteProvider> librarySuite7()
{
    auto base = ZivraMls::openssl_cipher_suite(kBaseCipherSuite);
    if (!base) {
        std::fprintf(stderr, "zivra crypto: the library's MLS cipher suite 7 is missing\n");
        std::abort();
    }
    return base;
}

// The hybrid is immutable: one per process, shared by every suite. Its
// algorithms are fetched after the OpenSSL mode is settled, so that they
// come from the provider the rest of the process uses.
std::shared_ptr<const HybridHpke> sharedHybrid()
{
    static const std::shared_ptr<const HybridHpke> hybrid = [] {
        ZivraMls::Crypto::Fips::ensureProcessMode();
        return HybridHpke::create();
    }();
    return hybrid;
}

} // namespace

// ---- ZivraCipherSuite ----

ZivraCipherSuite::ZivraCipherSuite(std::unique_ptr<ZivraMls::CipherSuiteProvider> base, uint16_t number,
                                   std::shared_ptr<const HybridHpke> hybrid)
    : m_base(std::move(base))
    , m_number(number)
    , m_hybrid(std::move(hybrid))
{ }

ZivraCipherSuite ZivraCipherSuite::create(const ZivraMls::CipherSuiteProvider &base, uint16_t number)
{
    // A missing hybrid (libcrypto without a needed primitive) shows as an
    // error at each KEM or HPKE call.
    std::shared_ptr<const HybridHpke> hybrid = number == kZivraCipherSuite ? sharedHybrid() : nullptr;
    return ZivraCipherSuite(base.clone(), number, std::move(hybrid));
}

ZivraCipherSuite::ZivraCipherSuite(const ZivraCipherSuite &other)
    : m_base(other.m_base->clone())
    , m_number(other.m_number)
    , m_hybrid(other.m_hybrid)
{ }

ZivraCipherSuite &ZivraCipherSuite::operator=(const ZivraCipherSuite &other)
{
    if (this != &other) {
        m_base = other.m_base->clone();
        m_number = other.m_number;
        m_hybrid = other.m_hybrid;
    }
    return *this;
}

ZivraCipherSuite::ZivraCipherSuite(ZivraCipherSuite &&) noexcept = default;
ZivraCipherSuite &ZivraCipherSuite::operator=(ZivraCipherSuite &&) noexcept = default;
ZivraCipherSuite::~ZivraCipherSuite() = default;

std::unique_ptr<ZivraMls::CipherSuiteProvider> ZivraCipherSuite::clone() const
{
    return std::make_unique<ZivraCipherSuite>(*this);
}

uint16_t ZivraCipherSuite::cipher_suite() const
{
    return m_number;
}

size_t ZivraCipherSuite::kdf_extract_size() const
{
    return m_base->kdf_extract_size();
}

size_t ZivraCipherSuite::aead_key_size() const
{
    return m_base->aead_key_size();
}

size_t ZivraCipherSuite::aead_nonce_size() const
{
    return m_base->aead_nonce_size();
}

CryptoResult<Bytes> ZivraCipherSuite::hash(ByteView data) const
{
    return m_base->hash(data);
}

CryptoResult<SecretBytes> ZivraCipherSuite::mac(ByteView key, ByteView data) const
{
    return m_base->mac(key, data);
}

CryptoResult<SecretBytes> ZivraCipherSuite::kdf_extract(ByteView salt, ByteView ikm) const
{
    return m_base->kdf_extract(salt, ikm);
}

CryptoResult<SecretBytes> ZivraCipherSuite::kdf_expand(ByteView prk, ByteView info, size_t length) const
{
    return m_base->kdf_expand(prk, info, length);
}

CryptoResult<Bytes> ZivraCipherSuite::aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const
{
    return m_base->aead_seal(key, nonce, aad, plaintext);
}

CryptoResult<SecretBytes> ZivraCipherSuite::aead_open(ByteView key, ByteView nonce, ByteView aad,
                                                      ByteView ciphertext) const
{
    return m_base->aead_open(key, nonce, aad, ciphertext);
}

CryptoResult<SecretBytes> ZivraCipherSuite::random_bytes(size_t length) const
{
    return m_base->random_bytes(length);
}

CryptoResult<ZivraMls::HpkeKeyPair> ZivraCipherSuite::kem_generate() const
{
    if (m_number != kZivraCipherSuite)
        return m_base->kem_generate();
    if (!m_hybrid)
        return hybridUnavailable();
    return m_hybrid->kem().generate();
}

CryptoResult<ZivraMls::HpkeKeyPair> ZivraCipherSuite::kem_derive(ByteView ikm) const
{
    if (m_number != kZivraCipherSuite)
        return m_base->kem_derive(ikm);
    if (!m_hybrid)
        return hybridUnavailable();
    return m_hybrid->kem().derive(ikm);
}

CryptoResult<void> ZivraCipherSuite::kem_public_key_validate(ByteView public_key) const
{
    if (m_number != kZivraCipherSuite)
        return m_base->kem_public_key_validate(public_key);
    // Hybrid keys are checked when they are used.
    return {};
}

CryptoResult<ZivraMls::HpkeSealed> ZivraCipherSuite::hpke_seal(ByteView public_key, ByteView info,
                                                               ByteView plaintext) const
{
    if (m_number != kZivraCipherSuite)
        return m_base->hpke_seal(public_key, info, plaintext);
    if (!m_hybrid)
        return hybridUnavailable();
    return m_hybrid->seal(public_key, info, plaintext);
}

CryptoResult<SecretBytes> ZivraCipherSuite::hpke_open(const ZivraMls::HpkeSealed &sealed, ByteView secret_key,
                                                      ByteView public_key, ByteView info) const
{
    if (m_number != kZivraCipherSuite)
        return m_base->hpke_open(sealed, secret_key, public_key, info);
    if (!m_hybrid)
        return hybridUnavailable();
    return m_hybrid->open(sealed, secret_key, public_key, info);
}

CryptoResult<ZivraMls::HpkeSenderSetup> ZivraCipherSuite::hpke_setup_s(ByteView public_key, ByteView info) const
{
    if (m_number != kZivraCipherSuite)
        return m_base->hpke_setup_s(public_key, info);
    if (!m_hybrid)
        return hybridUnavailable();
    return m_hybrid->setupS(public_key, info);
}

CryptoResult<ZivraMls::Crypto::HpkeContext> ZivraCipherSuite::hpke_setup_r(ByteView kem_output, ByteView secret_key,
                                                                           ByteView public_key, ByteView info) const
{
    if (m_number != kZivraCipherSuite)
        return m_base->hpke_setup_r(kem_output, secret_key, public_key, info);
    if (!m_hybrid)
        return hybridUnavailable();
    return m_hybrid->setupR(kem_output, secret_key, public_key, info);
}

CryptoResult<ZivraMls::SignatureKeyPair> ZivraCipherSuite::signature_key_generate() const
{
    return m_base->signature_key_generate();
}

CryptoResult<Bytes> ZivraCipherSuite::signature_key_derive_public(ByteView secret_key) const
{
    return m_base->signature_key_derive_public(secret_key);
}

CryptoResult<Bytes> ZivraCipherSuite::sign(ByteView secret_key, ByteView data) const
{
    return m_base->sign(secret_key, data);
}

CryptoResult<void> ZivraCipherSuite::verify(ByteView public_key, ByteView signature, ByteView data) const
{
    return m_base->verify(public_key, signature, data);
}

// ---- ZivraCryptoProvider ----

ZivraCryptoProvider::ZivraCryptoProvider(const ZivraMls::CipherSuiteProvider &base_suite)
    : m_base(base_suite.clone())
{ }

ZivraCryptoProvider::ZivraCryptoProvider(const ZivraCryptoProvider &other)
    : m_base(other.m_base->clone())
{ }

ZivraCryptoProvider &ZivraCryptoProvider::operator=(const ZivraCryptoProvider &other)
{
    if (this != &other)
        m_base = other.m_base->clone();
    return *this;
}

ZivraCryptoProvider::ZivraCryptoProvider(ZivraCryptoProvider &&) noexcept = default;
ZivraCryptoProvider &ZivraCryptoProvider::operator=(ZivraCryptoProvider &&) noexcept = default;
ZivraCryptoProvider::~ZivraCryptoProvider() = default;

std::unique_ptr<ZivraMls::CipherSuiteProvider> ZivraCryptoProvider::cipher_suite_provider(uint16_t cipher_suite) const
{
    if (cipher_suite != kZivraCipherSuite)
        return nullptr;
    return std::make_unique<ZivraCipherSuite>(suite());
}

std::vector<uint16_t> ZivraCryptoProvider::supported_cipher_suites() const
{
    return { kZivraCipherSuite };
}

ZivraCipherSuite ZivraCryptoProvider::suite() const
{
    return ZivraCipherSuite::create(*m_base, kZivraCipherSuite);
}

ZivraCryptoProvider zivra_crypto_provider()
{
    return ZivraCryptoProvider(*librarySuite7());
}

ZivraCipherSuite zivra_cipher_suite()
{
    return ZivraCipherSuite::create(*librarySuite7(), kZivraCipherSuite);
}

} // namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum
