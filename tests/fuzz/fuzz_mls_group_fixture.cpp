#include "fuzz_mls_group_fixture.h"

#include "mls/crypto/openssl_suite.h"
#include "mls/group/commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"

#include <cstdio>

using namespace ZivraMls;

namespace ZivraFuzz {

namespace {

constexpr uint64_t kNow = 1'700'000'000;

// Random bytes from a counter: SHA-256 of the counter, block after block.
class CounterRandom
{
public:
    CryptoResult<SecretBytes> draw(const CipherSuiteProvider &suite, size_t length)
    {
        SecretBytes out;
        out.reserve(length + 64);
        while (out.size() < length) {
            Bytes block = { 'z', 'i', 'v', 'r', 'a', '-', 'f', 'u', 'z', 'z' };
            for (int shift = 56; shift >= 0; shift -= 8)
                block.push_back(uint8_t(m_counter >> shift));
            ++m_counter;
            CryptoResult<Bytes> digest = suite.hash(block);
            if (!digest)
                return unexpected(digest.error());
            out.insert(out.end(), digest->begin(), digest->end());
        }
        out.resize(length);
        return out;
    }

private:
    uint64_t m_counter = 0;
};

// A suite whose keys and random bytes come from the counter; everything
// else is the wrapped suite's. Signatures of suite 1 (Ed25519) are
// deterministic anyway.
class CountedSuite final : public CipherSuiteProvider
{
public:
    CountedSuite(std::unique_ptr<CipherSuiteProvider> inner, std::shared_ptr<CounterRandom> random)
        : m_inner(std::move(inner))
        , m_random(std::move(random))
    { }

    std::unique_ptr<CipherSuiteProvider> clone() const override
    {
        return std::make_unique<CountedSuite>(m_inner->clone(), m_random);
    }
    uint16_t cipher_suite() const override { return m_inner->cipher_suite(); }
    size_t kdf_extract_size() const override { return m_inner->kdf_extract_size(); }
    size_t aead_key_size() const override { return m_inner->aead_key_size(); }
    size_t aead_nonce_size() const override { return m_inner->aead_nonce_size(); }
    CryptoResult<Bytes> hash(ByteView data) const override { return m_inner->hash(data); }
    CryptoResult<SecretBytes> mac(ByteView key, ByteView data) const override { return m_inner->mac(key, data); }
    CryptoResult<SecretBytes> kdf_extract(ByteView salt, ByteView ikm) const override
    {
        return m_inner->kdf_extract(salt, ikm);
    }
    CryptoResult<SecretBytes> kdf_expand(ByteView prk, ByteView info, size_t length) const override
    {
        return m_inner->kdf_expand(prk, info, length);
    }
    CryptoResult<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const override
    {
        return m_inner->aead_seal(key, nonce, aad, plaintext);
    }
    CryptoResult<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) const override
    {
        return m_inner->aead_open(key, nonce, aad, ciphertext);
    }
    CryptoResult<SecretBytes> random_bytes(size_t length) const override { return m_random->draw(*m_inner, length); }
    CryptoResult<HpkeKeyPair> kem_generate() const override
    {
        CryptoResult<SecretBytes> ikm = random_bytes(m_inner->kdf_extract_size());
        if (!ikm)
            return unexpected(ikm.error());
        return m_inner->kem_derive(*ikm);
    }
    CryptoResult<HpkeKeyPair> kem_derive(ByteView ikm) const override { return m_inner->kem_derive(ikm); }
    CryptoResult<void> kem_public_key_validate(ByteView public_key) const override
    {
        return m_inner->kem_public_key_validate(public_key);
    }
    CryptoResult<HpkeSealed> hpke_seal(ByteView public_key, ByteView info, ByteView plaintext) const override
    {
        return m_inner->hpke_seal(public_key, info, plaintext);
    }
    CryptoResult<SecretBytes> hpke_open(const HpkeSealed &sealed, ByteView secret_key, ByteView public_key,
                                        ByteView info) const override
    {
        return m_inner->hpke_open(sealed, secret_key, public_key, info);
    }
    CryptoResult<HpkeSenderSetup> hpke_setup_s(ByteView public_key, ByteView info) const override
    {
        return m_inner->hpke_setup_s(public_key, info);
    }
    CryptoResult<Crypto::HpkeContext> hpke_setup_r(ByteView kem_output, ByteView secret_key, ByteView public_key,
                                                   ByteView info) const override
    {
        return m_inner->hpke_setup_r(kem_output, secret_key, public_key, info);
    }
    // An Ed25519 secret key is any 32 bytes.
    CryptoResult<SignatureKeyPair> signature_key_generate() const override
    {
        CryptoResult<SecretBytes> secret = random_bytes(32);
        if (!secret)
            return unexpected(secret.error());
        CryptoResult<Bytes> pub = m_inner->signature_key_derive_public(*secret);
        if (!pub)
            return unexpected(pub.error());
        return SignatureKeyPair { std::move(*secret), std::move(*pub) };
    }
    CryptoResult<Bytes> signature_key_derive_public(ByteView secret_key) const override
    {
        return m_inner->signature_key_derive_public(secret_key);
    }
    CryptoResult<Bytes> sign(ByteView secret_key, ByteView data) const override
    {
        return m_inner->sign(secret_key, data);
    }
    CryptoResult<void> verify(ByteView public_key, ByteView signature, ByteView data) const override
    {
        return m_inner->verify(public_key, signature, data);
    }

private:
    std::unique_ptr<CipherSuiteProvider> m_inner;
    std::shared_ptr<CounterRandom> m_random;
};

class CountedCrypto final : public CryptoProvider
{
public:
    std::unique_ptr<CipherSuiteProvider> cipher_suite_provider(uint16_t cipher_suite) const override
    {
        std::unique_ptr<CipherSuiteProvider> inner = m_inner.cipher_suite_provider(cipher_suite);
        if (!inner || cipher_suite != kFuzzSuite)
            return inner;
        return std::make_unique<CountedSuite>(std::move(inner), m_random);
    }
    std::vector<uint16_t> supported_cipher_suites() const override { return m_inner.supported_cipher_suites(); }

private:
    OpensslCryptoProvider m_inner;
    std::shared_ptr<CounterRandom> m_random = std::make_shared<CounterRandom>();
};

bool fail(const char *step, const MlsError &error)
{
    std::fprintf(stderr, "MLS group fuzz fixture: %s failed: %s: %s\n", step, mls_error_name(error.kind),
                 error.message.c_str());
    return false;
}

bool makeClient(const std::shared_ptr<const CryptoProvider> &crypto, const char *name, ClientConfig &config)
{
    config = ClientConfig::in_memory();
    config.crypto = crypto;
    config.clock = [] { return kNow; };
    auto suite = config.cipher_suite_provider(kFuzzSuite);
    if (!suite)
        return fail("suite", suite.error());
    auto keys = (*suite)->signature_key_generate();
    if (!keys) {
        std::fprintf(stderr, "MLS group fuzz fixture: signature key failed: %s\n", keys.error().message.c_str());
        return false;
    }
    const std::string identity(name);
    config.signer =
        Signer { SigningIdentity { keys->public_key, Credential::basic(Bytes(identity.begin(), identity.end())) },
                 kFuzzSuite, keys->secret_key };
    if (auto stored = config.psk_storage->insert(kFuzzPskId, SecretBytes(Bytes(32, 0x42))); !stored) {
        std::fprintf(stderr, "MLS group fuzz fixture: storing the PSK failed: %s\n", stored.error().message.c_str());
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<MlsGroupFixture> build_mls_group_fixture()
{
    const auto crypto = std::make_shared<CountedCrypto>();
    ClientConfig ann, bob, cat, dan;
    if (!makeClient(crypto, "ann", ann) || !makeClient(crypto, "bob", bob) || !makeClient(crypto, "cat", cat)
        || !makeClient(crypto, "dan", dan))
        return nullptr;

    auto created = Group::create(ann, Bytes { 'f', 'u', 'z', 'z' });
    if (!created)
        return fail("creating the group", created.error()), nullptr;
    Group annGroup = std::move(*created);

    auto bobPackage = generate_key_package(bob);
    if (!bobPackage)
        return fail("Bob's key package", bobPackage.error()), nullptr;
    auto added = annGroup.commit_builder()
                     .add_proposal(Proposal { Add { std::get<KeyPackage>(bobPackage->key_package.message) } })
                     .path_required(true)
                     .build_detached();
    if (!added)
        return fail("adding Bob", added.error()), nullptr;
    if (!added->welcome)
        return fail("adding Bob", MlsError::make(MlsError::Kind::InvalidCommit, "no Welcome")), nullptr;
    if (auto applied = annGroup.apply_pending_commit(added->pending); !applied)
        return fail("applying the add", applied.error()), nullptr;
    auto tree = annGroup.export_ratchet_tree();
    if (!tree)
        return fail("exporting the tree", tree.error()), nullptr;
    auto joined = join_group(bob, *added->welcome, ByteView(*tree));
    if (!joined)
        return fail("Bob's join", joined.error()), nullptr;
    Group bobGroup = std::move(joined->group);

    auto proposal = annGroup.propose_group_context_extensions({});
    if (!proposal)
        return fail("Ann's proposal", proposal.error()), nullptr;
    if (auto received = bobGroup.process_incoming_message(*proposal); !received)
        return fail("Bob receiving the proposal", received.error()), nullptr;

    auto catPackage = generate_key_package(cat);
    if (!catPackage)
        return fail("Cat's key package", catPackage.error()), nullptr;

    return std::make_unique<MlsGroupFixture>(
        MlsGroupFixture { ann, bob, cat, dan, std::move(annGroup), std::move(bobGroup),
                          std::get<KeyPackage>(catPackage->key_package.message), catPackage->key_package });
}

bool split_message_and_tree(ByteView input, MessageAndTree &out)
{
    if (input.size() < 2)
        return false;
    const size_t length = size_t(input[0]) << 8 | input[1];
    if (input.size() - 2 < length)
        return false;
    out.message = input.subspan(2, length);
    out.tree = input.subspan(2 + length);
    return true;
}

Bytes join_message_and_tree(ByteView message, ByteView tree)
{
    Bytes out = { uint8_t(message.size() >> 8), uint8_t(message.size()) };
    out.insert(out.end(), message.begin(), message.end());
    out.insert(out.end(), tree.begin(), tree.end());
    return out;
}

} // namespace ZivraFuzz
