// The MLS group engine end to end, on the SDK's hybrid suite 0xFE4F and on
// suite 7 (P-384), for groups of 2, 10, 100 and 1,000 members: key package
// generation, an empty commit with path (built only), processing that
// commit by another member, a Welcome join of one new member, and sealing
// and opening a 1 KiB application message.
//
// Each group is set up once per size and suite, outside the timings: its
// first member adds all the others in one commit; then the members at
// leaves 2, 4, 8, ... commit once each, so that every subtree on the copath
// of leaves 0 and 1 has a key and a commit there encrypts to one node per
// level. The "sparse" rows time the first commit after the big add instead,
// when most of the tree is blank and the path goes to every leaf. Leaf 0
// commits and leaf 1, its sibling, processes: the receiver that derives
// the whole path, the costliest one.
//
// Every iteration starts from the same group: a copy made while the timer
// is paused. Columns besides the time count the crypto calls per
// iteration (sign, verify, HPKE seal/open, KEM derive, ...) through a
// counting wrapper around the suite; the summary prints the ratios to the
// published reference for two members on 0xFE4F.
//
// The ".../primitives" rows beside key_package, commit, process_commit and
// join for two members time the crypto calls alone: one run of the
// operation is traced (each call and the size of what it read), then the
// same calls on inputs of the same sizes are replayed, one after another,
// on the same suite and P-384 backend. The summary prints operation /
// primitives. ZIVRA_P384_BACKEND=openssl|nettle picks the P-384 backend.

#include <benchmark/benchmark.h>

#include "timingreporter.h"

#include "identity/zivra_crypto_provider.h"

#include "mls/codec/tls_codec.h"
#include "mls/crypto/ec_backend.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/group/commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace ZivraMls;

namespace {

constexpr uint64_t kNow = 1'700'000'000;
const uint32_t kSizes[] = { 2, 10, 100, 1000 };
const uint16_t kSuites[] = { 0xFE4F, 7 };

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_mls: %s\n", what.c_str());
    std::exit(1);
}

template<typename T>
T must(MlsResult<T> result, const char *what)
{
    if (!result)
        fail(std::string(what) + ": " + result.error().message);
    return std::move(*result);
}

template<typename T>
T must(CryptoResult<T> result, const char *what)
{
    if (!result)
        fail(std::string(what) + ": " + result.error().message);
    return std::move(*result);
}

Bytes bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Crypto calls, counted only while a benchmark's timer runs.
enum Op {
    kSign,
    kVerify,
    kHpkeSeal,
    kHpkeOpen,
    kKemGenerate,
    kKemDerive,
    kKemValidate,
    kSetupS,
    kSetupR,
    kSigDerivePublic,
    kHash,
    kMac,
    kKdf,
    kAead,
    kOpCount
};
const char *const kOpNames[kOpCount] = { "sign",   "verify", "seal",    "open", "kem_gen", "kem_derive", "kem_check",
                                         "setupS", "setupR", "sig_pub", "hash", "mac",     "kdf",        "aead" };

std::array<std::atomic<uint64_t>, kOpCount> g_counts;
std::atomic<bool> g_counting { false };

// One crypto call of a traced run and the sizes of what it read.
struct Call
{
    Op op;
    size_t size; // data, plaintext, ciphertext, ikm or the KDF's info
    size_t extra; // HPKE: the info's size; kdf_expand: the length asked
    bool second; // kdf: expand, not extract; aead: open, not seal
};

std::atomic<bool> g_tracing { false };
std::mutex g_traceMutex; // calls may come from several threads
std::vector<Call> g_trace;

void count(Op op, size_t size = 0, size_t extra = 0, bool second = false)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_counts[op].fetch_add(1, std::memory_order_relaxed);
    if (g_tracing.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_trace.push_back(Call { op, size, extra, second });
    }
}

class CountingSuite final : public CipherSuiteProvider
{
public:
    explicit CountingSuite(std::unique_ptr<CipherSuiteProvider> inner)
        : m_inner(std::move(inner))
    { }

    std::unique_ptr<CipherSuiteProvider> clone() const override
    {
        return std::make_unique<CountingSuite>(m_inner->clone());
    }
    uint16_t cipher_suite() const override { return m_inner->cipher_suite(); }
    size_t kdf_extract_size() const override { return m_inner->kdf_extract_size(); }
    size_t aead_key_size() const override { return m_inner->aead_key_size(); }
    size_t aead_nonce_size() const override { return m_inner->aead_nonce_size(); }

    CryptoResult<Bytes> hash(ByteView data) const override { return count(kHash, data.size()), m_inner->hash(data); }
    CryptoResult<SecretBytes> mac(ByteView key, ByteView data) const override
    {
        return count(kMac, data.size()), m_inner->mac(key, data);
    }
    CryptoResult<SecretBytes> kdf_extract(ByteView salt, ByteView ikm) const override
    {
        return count(kKdf, ikm.size()), m_inner->kdf_extract(salt, ikm);
    }
    CryptoResult<SecretBytes> kdf_expand(ByteView prk, ByteView info, size_t length) const override
    {
        return count(kKdf, info.size(), length, true), m_inner->kdf_expand(prk, info, length);
    }
    CryptoResult<Bytes> aead_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const override
    {
        return count(kAead, plaintext.size()), m_inner->aead_seal(key, nonce, aad, plaintext);
    }
    CryptoResult<SecretBytes> aead_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) const override
    {
        return count(kAead, ciphertext.size(), 0, true), m_inner->aead_open(key, nonce, aad, ciphertext);
    }
    CryptoResult<SecretBytes> random_bytes(size_t length) const override { return m_inner->random_bytes(length); }
    CryptoResult<HpkeKeyPair> kem_generate() const override { return count(kKemGenerate), m_inner->kem_generate(); }
    CryptoResult<HpkeKeyPair> kem_derive(ByteView ikm) const override
    {
        return count(kKemDerive, ikm.size()), m_inner->kem_derive(ikm);
    }
    CryptoResult<void> kem_public_key_validate(ByteView public_key) const override
    {
        return count(kKemValidate), m_inner->kem_public_key_validate(public_key);
    }
    CryptoResult<HpkeSealed> hpke_seal(ByteView public_key, ByteView info, ByteView plaintext) const override
    {
        return count(kHpkeSeal, plaintext.size(), info.size()), m_inner->hpke_seal(public_key, info, plaintext);
    }
    CryptoResult<SecretBytes> hpke_open(const HpkeSealed &sealed, ByteView secret_key, ByteView public_key,
                                        ByteView info) const override
    {
        return count(kHpkeOpen, sealed.ciphertext.size(), info.size()),
               m_inner->hpke_open(sealed, secret_key, public_key, info);
    }
    CryptoResult<HpkeSenderSetup> hpke_setup_s(ByteView public_key, ByteView info) const override
    {
        return count(kSetupS, 0, info.size()), m_inner->hpke_setup_s(public_key, info);
    }
    CryptoResult<Crypto::HpkeContext> hpke_setup_r(ByteView kem_output, ByteView secret_key, ByteView public_key,
                                                   ByteView info) const override
    {
        return count(kSetupR, 0, info.size()), m_inner->hpke_setup_r(kem_output, secret_key, public_key, info);
    }
    CryptoResult<SignatureKeyPair> signature_key_generate() const override { return m_inner->signature_key_generate(); }
    CryptoResult<Bytes> signature_key_derive_public(ByteView secret_key) const override
    {
        return count(kSigDerivePublic), m_inner->signature_key_derive_public(secret_key);
    }
    CryptoResult<Bytes> sign(ByteView secret_key, ByteView data) const override
    {
        return count(kSign, data.size()), m_inner->sign(secret_key, data);
    }
    CryptoResult<void> verify(ByteView public_key, ByteView signature, ByteView data) const override
    {
        return count(kVerify, data.size()), m_inner->verify(public_key, signature, data);
    }

private:
    std::unique_ptr<CipherSuiteProvider> m_inner;
};

class CountingProvider final : public CryptoProvider
{
public:
    explicit CountingProvider(std::shared_ptr<const CryptoProvider> inner)
        : m_inner(std::move(inner))
    { }

    std::unique_ptr<CipherSuiteProvider> cipher_suite_provider(uint16_t cipher_suite) const override
    {
        auto inner = m_inner->cipher_suite_provider(cipher_suite);
        return inner ? std::make_unique<CountingSuite>(std::move(inner)) : nullptr;
    }
    std::vector<uint16_t> supported_cipher_suites() const override { return m_inner->supported_cipher_suites(); }

private:
    std::shared_ptr<const CryptoProvider> m_inner;
};

std::shared_ptr<const CryptoProvider> provider_for(uint16_t suite)
{
    using tolq_zivra_crypto::mls_crypto_provider::post_quantum::zivra_crypto_provider;
    using tolq_zivra_crypto::mls_crypto_provider::post_quantum::ZivraCryptoProvider;
    static const auto hybrid =
        std::make_shared<CountingProvider>(std::make_shared<ZivraCryptoProvider>(zivra_crypto_provider()));
    static const auto openssl = std::make_shared<CountingProvider>(std::make_shared<OpensslCryptoProvider>());
    return suite == 0xFE4F ? std::shared_ptr<const CryptoProvider>(hybrid) : openssl;
}

// A client of its own (stores, signature key) in suite.
ClientConfig make_client(uint16_t suite, uint32_t index)
{
    ClientConfig config = ClientConfig::in_memory();
    config.crypto = provider_for(suite);
    config.clock = [] { return kNow; };
    config.settings.key_package_lifetime_seconds = 3600;
    config.settings.capabilities.versions = { ProtocolVersion::mls10 };
    config.settings.capabilities.cipher_suites = { suite };
    config.settings.capabilities.credentials = { CredentialType::basic };
    auto provider = must(config.cipher_suite_provider(suite), "suite");
    auto keys = provider->signature_key_generate();
    if (!keys)
        fail("signature key");
    config.signer =
        Signer { SigningIdentity { keys->public_key, Credential::basic(bytes("member-" + std::to_string(index))) },
                 suite, std::move(keys->secret_key) };
    return config;
}

KeyPackage key_package_of(const ClientConfig &config)
{
    auto generated = must(generate_key_package(config), "key package");
    return std::get<KeyPackage>(generated.key_package.message);
}

MLSMessage round_trip(const MLSMessage &message)
{
    auto decoded = Codec::decodeFromBytes<MLSMessage>(Codec::encodeToBytes(message));
    if (!decoded)
        fail("message does not decode");
    return std::move(*decoded);
}

CommitOutput empty_commit(Group &group)
{
    return must(group.commit_builder().path_required(true).allow_empty(true).build_detached(), "commit");
}

// One group of n members as two of them see it, with what the timings need.
struct Fixture
{
    Group committer; // leaf 0
    Group receiver; // leaf 1
    Group sparse_committer; // leaf 0 and 1 right after the big add
    Group sparse_receiver;

    MLSMessage commit; // an empty commit with path by leaf 0, for the receiver
    MLSMessage sparse_commit;

    ClientConfig joiner; // a new member, with its key package stored
    MLSMessage welcome; // adds the joiner to the committer's group
    Bytes welcome_tree;
};

Fixture build_fixture(uint16_t suite, uint32_t n)
{
    std::fprintf(stderr, "bench_mls: setting up %u members on suite 0x%04X\n", n, suite);
    const auto started = std::chrono::steady_clock::now();
    std::map<uint32_t, ClientConfig> configs;
    std::map<uint32_t, Group> groups;

    // The first member adds everyone in one commit; leaf 1 and the leaves
    // 2, 4, 8, ... join from its Welcome.
    configs.emplace(0, make_client(suite, 0));
    Group first = must(Group::create(configs.at(0), bytes("bench-group")), "create");
    CommitBuilder builder = first.commit_builder();
    for (uint32_t i = 1; i < n; ++i) {
        ClientConfig config = make_client(suite, i);
        builder.add_proposal(Proposal { Add { key_package_of(config) } });
        if (i == 1 || (i & (i - 1)) == 0)
            configs.emplace(i, std::move(config));
    }
    CommitOutput added = must(builder.build_detached(), "adding commit");
    must(first.apply_pending_commit(added.pending), "apply");
    groups.emplace(0, std::move(first));
    const Bytes tree = must(groups.at(0).export_ratchet_tree(), "tree");
    const MLSMessage welcome = round_trip(*added.welcome);
    for (const auto &[index, config] : configs) {
        if (index == 0)
            continue;
        JoinedGroup joined = must(join_group(config, welcome, ByteView(tree)), "join");
        if (joined.group.own_leaf_index() != index)
            fail("unexpected leaf");
        groups.emplace(index, std::move(joined.group));
    }

    Fixture fixture { groups.at(0), groups.at(1), groups.at(0), groups.at(1), {}, {}, make_client(suite, n), {}, {} };
    fixture.sparse_commit = round_trip(empty_commit(fixture.sparse_committer).commit);

    // Leaves 2, 4, 8, ... commit in turn; everyone here follows.
    for (auto &[index, group] : groups) {
        if (index < 2)
            continue;
        CommitOutput output = empty_commit(group);
        const MLSMessage sent = round_trip(output.commit);
        must(group.apply_pending_commit(output.pending), "apply");
        for (auto &[other, other_group] : groups) {
            if (other != index)
                must(other_group.process_incoming_message(sent), "process");
        }
    }
    fixture.committer = groups.at(0);
    fixture.receiver = groups.at(1);
    fixture.commit = round_trip(empty_commit(fixture.committer).commit);

    CommitOutput adding = must(fixture.committer.commit_builder()
                                   .add_proposal(Proposal { Add { key_package_of(fixture.joiner) } })
                                   .build_detached(),
                               "adding the joiner");
    Group next = fixture.committer;
    must(next.apply_pending_commit(adding.pending), "apply");
    fixture.welcome = round_trip(*adding.welcome);
    fixture.welcome_tree = must(next.export_ratchet_tree(), "tree");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "bench_mls: set up in %.1f s\n", seconds);
    return fixture;
}

Fixture &fixture(uint16_t suite, uint32_t n)
{
    static std::map<std::pair<uint16_t, uint32_t>, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[{ suite, n }];
    if (!slot)
        slot = std::make_unique<Fixture>(build_fixture(suite, n));
    return *slot;
}

// The timer and the crypto counts run together.
struct Counting
{
    explicit Counting(benchmark::State &state)
        : m_state(state)
    {
        for (auto &c : g_counts)
            c.store(0);
    }
    void pause()
    {
        g_counting = false;
        m_state.PauseTiming();
    }
    void resume()
    {
        m_state.ResumeTiming();
        g_counting = true;
    }
    ~Counting()
    {
        g_counting = false;
        const double iterations = double(m_state.iterations());
        for (int op = 0; op < kOpCount; ++op) {
            const uint64_t n = g_counts[op].load();
            if (n)
                m_state.counters[kOpNames[op]] = benchmark::Counter(double(n) / iterations);
        }
    }

    benchmark::State &m_state;
};

void BM_KeyPackage(benchmark::State &state, uint16_t suite)
{
    const ClientConfig config = make_client(suite, 0);
    Counting counting(state);
    g_counting = true;
    for (auto _ : state) {
        auto generated = generate_key_package(config);
        if (!generated)
            state.SkipWithError("key package failed");
        benchmark::DoNotOptimize(generated);
    }
}

void BM_Commit(benchmark::State &state, uint16_t suite, uint32_t n, bool sparse)
{
    Fixture &f = fixture(suite, n);
    Group &committer = sparse ? f.sparse_committer : f.committer;
    Counting counting(state);
    g_counting = true;
    for (auto _ : state) {
        auto output = committer.commit_builder().path_required(true).allow_empty(true).build_detached();
        if (!output)
            state.SkipWithError("commit failed");
        benchmark::DoNotOptimize(output);
    }
}

void BM_ProcessCommit(benchmark::State &state, uint16_t suite, uint32_t n, bool sparse)
{
    const Fixture &f = fixture(suite, n);
    const Group &receiver = sparse ? f.sparse_receiver : f.receiver;
    const MLSMessage &commit = sparse ? f.sparse_commit : f.commit;
    Counting counting(state);
    for (auto _ : state) {
        counting.pause();
        Group group = receiver;
        counting.resume();
        auto processed = group.process_incoming_message(commit);
        if (!processed)
            state.SkipWithError(("process failed: " + processed.error().message).c_str());
        benchmark::DoNotOptimize(processed);
        counting.pause();
        {
            Group gone = std::move(group);
        }
        counting.resume();
    }
}

void BM_Join(benchmark::State &state, uint16_t suite, uint32_t n)
{
    const Fixture &f = fixture(suite, n);
    Counting counting(state);
    g_counting = true;
    for (auto _ : state) {
        auto joined = join_group(f.joiner, f.welcome, ByteView(f.welcome_tree));
        if (!joined)
            state.SkipWithError(("join failed: " + joined.error().message).c_str());
        benchmark::DoNotOptimize(joined);
    }
}

const Bytes &payload()
{
    static const Bytes data(1024, 0x5a);
    return data;
}

// The sender's group moves on with every message, as it does in use.
void BM_Seal(benchmark::State &state, uint16_t suite, uint32_t n)
{
    Group sender = fixture(suite, n).committer;
    Counting counting(state);
    g_counting = true;
    for (auto _ : state) {
        auto sealed = sender.encrypt_application_message(payload());
        if (!sealed)
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed);
    }
}

void BM_Open(benchmark::State &state, uint16_t suite, uint32_t n)
{
    const Fixture &f = fixture(suite, n);
    Group sender = f.committer;
    Group receiver = f.receiver;
    Counting counting(state);
    for (auto _ : state) {
        counting.pause();
        const MLSMessage sealed = round_trip(must(sender.encrypt_application_message(payload()), "seal"));
        counting.resume();
        auto opened = receiver.process_incoming_message(sealed);
        if (!opened)
            state.SkipWithError(("open failed: " + opened.error().message).c_str());
        benchmark::DoNotOptimize(opened);
    }
}

// --- The primitives of one operation, replayed ---

enum class Operation { KeyPackage, Commit, Process, Join };

// The calls one run of the operation makes, for two members.
std::vector<Call> trace(uint16_t suite, Operation operation)
{
    const ClientConfig keyPackageClient = make_client(suite, 0);
    Fixture &f = fixture(suite, 2);
    Group receiver = f.receiver;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_trace.clear();
    }
    g_tracing = true;
    bool ok = false;
    switch (operation) {
    case Operation::KeyPackage:
        ok = generate_key_package(keyPackageClient).has_value();
        break;
    case Operation::Commit:
        ok = f.committer.commit_builder().path_required(true).allow_empty(true).build_detached().has_value();
        break;
    case Operation::Process:
        ok = receiver.process_incoming_message(f.commit).has_value();
        break;
    case Operation::Join:
        ok = join_group(f.joiner, f.welcome, ByteView(f.welcome_tree)).has_value();
        break;
    }
    g_tracing = false;
    if (!ok)
        fail("the traced operation failed");
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_trace;
}

// The same calls on inputs of the same sizes, with the suite's own keys.
// What a call reads that an earlier step made (a signature to verify, a
// ciphertext to open) is made beforehand, outside the timings.
class Replay
{
public:
    Replay(uint16_t suite, std::vector<Call> calls)
        : m_suite(must(make_client(suite, 0).cipher_suite_provider(suite), "suite"))
        , m_calls(std::move(calls))
    {
        const CipherSuiteProvider &s = *m_suite;
        auto signer = s.signature_key_generate();
        auto kem = s.kem_generate();
        auto prk = s.random_bytes(s.kdf_extract_size());
        auto key = s.random_bytes(s.aead_key_size());
        auto nonce = s.random_bytes(s.aead_nonce_size());
        if (!signer || !kem || !prk || !key || !nonce)
            fail("replay keys");
        m_signer = std::move(*signer);
        m_kem = std::move(*kem);
        m_prk = std::move(*prk);
        m_aeadKey = std::move(*key);
        m_aeadNonce = std::move(*nonce);
        const size_t tag = 16; // AES-GCM, the AEAD of both suites
        for (const Call &call : m_calls) {
            Input in;
            in.data = Bytes(call.size, 0x5a);
            in.info = Bytes(call.extra, 0x49);
            if (call.op == kVerify)
                in.signature = must(s.sign(m_signer.secret_key, in.data), "sign");
            if (call.op == kHpkeOpen)
                in.sealed = must(s.hpke_seal(m_kem.public_key, in.info, Bytes(call.size - std::min(call.size, tag), 1)),
                                 "seal");
            if (call.op == kSetupR)
                in.kem_output = must(s.hpke_setup_s(m_kem.public_key, in.info), "setup").kem_output;
            if (call.op == kAead && call.second)
                in.data = must(s.aead_seal(m_aeadKey, m_aeadNonce, {}, Bytes(call.size - std::min(call.size, tag), 1)),
                               "aead");
            m_inputs.push_back(std::move(in));
        }
    }

    bool run() const
    {
        const CipherSuiteProvider &s = *m_suite;
        bool ok = true;
        for (size_t i = 0; i < m_calls.size(); ++i) {
            const Call &call = m_calls[i];
            const Input &in = m_inputs[i];
            switch (call.op) {
            case kSign:
                ok &= s.sign(m_signer.secret_key, in.data).has_value();
                break;
            case kVerify:
                ok &= s.verify(m_signer.public_key, in.signature, in.data).has_value();
                break;
            case kHpkeSeal:
                ok &= s.hpke_seal(m_kem.public_key, in.info, in.data).has_value();
                break;
            case kHpkeOpen:
                ok &= s.hpke_open(in.sealed, m_kem.secret_key, m_kem.public_key, in.info).has_value();
                break;
            case kKemGenerate:
                ok &= s.kem_generate().has_value();
                break;
            case kKemDerive:
                ok &= s.kem_derive(in.data).has_value();
                break;
            case kKemValidate:
                ok &= s.kem_public_key_validate(m_kem.public_key).has_value();
                break;
            case kSetupS:
                ok &= s.hpke_setup_s(m_kem.public_key, in.info).has_value();
                break;
            case kSetupR:
                ok &= s.hpke_setup_r(in.kem_output, m_kem.secret_key, m_kem.public_key, in.info).has_value();
                break;
            case kSigDerivePublic:
                ok &= s.signature_key_derive_public(m_signer.secret_key).has_value();
                break;
            case kHash:
                ok &= s.hash(in.data).has_value();
                break;
            case kMac:
                ok &= s.mac(m_prk, in.data).has_value();
                break;
            case kKdf:
                ok &= call.second ? s.kdf_expand(m_prk, in.data, call.extra).has_value()
                                  : s.kdf_extract(m_prk, in.data).has_value();
                break;
            case kAead:
                ok &= call.second ? s.aead_open(m_aeadKey, m_aeadNonce, {}, in.data).has_value()
                                  : s.aead_seal(m_aeadKey, m_aeadNonce, {}, in.data).has_value();
                break;
            case kOpCount:
                break;
            }
        }
        return ok;
    }

private:
    struct Input
    {
        Bytes data;
        Bytes info;
        Bytes signature;
        HpkeSealed sealed;
        Bytes kem_output;
    };

    std::unique_ptr<CipherSuiteProvider> m_suite;
    std::vector<Call> m_calls;
    std::vector<Input> m_inputs;
    SignatureKeyPair m_signer;
    HpkeKeyPair m_kem;
    SecretBytes m_prk;
    SecretBytes m_aeadKey;
    SecretBytes m_aeadNonce;
};

void BM_Primitives(benchmark::State &state, uint16_t suite, Operation operation)
{
    const Replay replay(suite, trace(suite, operation));
    Counting counting(state);
    g_counting = true;
    for (auto _ : state) {
        if (!replay.run())
            state.SkipWithError("a primitive failed");
    }
}

std::string suite_name(uint16_t suite)
{
    return suite == 0xFE4F ? "FE4F" : std::to_string(suite);
}

std::string row_name(const std::string &op, uint16_t suite, uint32_t n)
{
    return op + "/" + suite_name(suite) + "/" + std::to_string(n);
}

// BENCH_MLS_ITERATIONS=n runs every benchmark exactly n times (for
// counting calls from outside, e.g. with perf); otherwise the library picks.
void configure(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMicrosecond);
    if (const char *fixed = std::getenv("BENCH_MLS_ITERATIONS"); fixed && std::atoll(fixed) > 0)
        b->Iterations(std::atoll(fixed));
}

template<typename... Args>
void add(const std::string &name, void (*fn)(benchmark::State &, Args...), Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)->Apply(configure);
}

void register_all()
{
    for (uint16_t suite : kSuites) {
        add("key_package/" + suite_name(suite), BM_KeyPackage, suite);
        add("key_package/" + suite_name(suite) + "/primitives", BM_Primitives, suite, Operation::KeyPackage);
        for (uint32_t n : kSizes) {
            add(row_name("commit", suite, n), BM_Commit, suite, n, false);
            if (n == 2)
                add(row_name("commit", suite, n) + "/primitives", BM_Primitives, suite, Operation::Commit);
            add(row_name("process_commit", suite, n), BM_ProcessCommit, suite, n, false);
            if (n == 2)
                add(row_name("process_commit", suite, n) + "/primitives", BM_Primitives, suite, Operation::Process);
            add(row_name("join", suite, n), BM_Join, suite, n);
            if (n == 2)
                add(row_name("join", suite, n) + "/primitives", BM_Primitives, suite, Operation::Join);
            add(row_name("seal_1k", suite, n), BM_Seal, suite, n);
            add(row_name("open_1k", suite, n), BM_Open, suite, n);
            add(row_name("commit_sparse", suite, n), BM_Commit, suite, n, true);
            add(row_name("process_sparse", suite, n), BM_ProcessCommit, suite, n, true);
        }
    }
}

void print_summary(const TimingReporter &reporter)
{
    std::printf("\nP-384 backend: %s\n", Crypto::p384BackendDescription().c_str());
    std::printf("\nOperation against its crypto calls alone (2 members; operation / primitives):\n");
    for (uint16_t suite : kSuites) {
        for (const std::string &name : { "key_package/" + suite_name(suite), row_name("commit", suite, 2),
                                         row_name("process_commit", suite, 2), row_name("join", suite, 2) }) {
            const auto whole = reporter.time(name);
            const auto primitives = reporter.time(name + "/primitives");
            if (whole && primitives)
                std::printf("  %-24s %10.1f us  primitives %10.1f us  ratio %.2f\n", name.c_str(), *whole, *primitives,
                            *whole / *primitives);
        }
    }
    // The published reference, for a post-quantum hybrid suite and two
    // members, in microseconds.
    const std::pair<const char *, double> reference[] = { { "key_package/FE4F", 215 },
                                                          { "commit/FE4F/2", 535 },
                                                          { "join/FE4F/2", 544 } };
    std::printf("\nAgainst the reference (2 members, 0xFE4F; goal: at most 1.5x):\n");
    for (const auto &[name, micros] : reference) {
        const auto time = reporter.time(name);
        if (time)
            std::printf("  %-20s %10.1f us  reference %6.0f us  ratio %.2f\n", name, *time, micros, *time / micros);
    }
    std::printf("\nGrowth with the group's size (time at N / time at 2):\n");
    for (uint16_t suite : kSuites) {
        for (const char *op : { "commit", "process_commit", "join", "commit_sparse" }) {
            const auto base = reporter.time(row_name(op, suite, 2));
            if (!base)
                continue;
            std::printf("  %-15s %-5s", op, suite_name(suite).c_str());
            for (uint32_t n : kSizes) {
                const auto time = reporter.time(row_name(op, suite, n));
                if (time)
                    std::printf("  N=%-5u %7.2fx", n, *time / *base);
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    return runBenchmarks(argc, argv, print_summary);
}
