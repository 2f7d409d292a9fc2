// The primitives of platform/mls/crypto. AES-256-GCM-SIV seal and open of
// 1 KiB and 1 MiB beside OpenSSL's own AES-256-GCM on the same sizes (plain
// EVP calls in this program); the last lines print GCM-SIV/GCM time ratios.
// Then HPKE on DHKEM(P-384), ML-KEM, and the SDK's hybrid suite 0xFE4F.
// P-384 itself on both of its backends side by side (OpenSSL and Nettle,
// whatever the process chose): key generation, ECDSA-SHA384 sign and
// verify as the signature scheme runs them (keys read from their bytes on
// each call), and ECDH with both keys read from bytes, as a decapsulation
// does; the last lines print the OpenSSL/Nettle time ratios.

#include <benchmark/benchmark.h>

#include "timingreporter.h"

#include "identity/zivra_crypto_provider.h"

#include "mls/crypto/aes_gcm_siv.h"
#include "mls/crypto/ec_backend.h"
#include "mls/crypto/hpke.h"
#include "mls/crypto/mlkem.h"
#include "mls/crypto/signature_scheme.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ZivraMls::Crypto;

namespace {

const int64_t kSizes[] = { 1024, 1024 * 1024 };

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_pq_crypto: %s\n", what);
    std::exit(1);
}

Bytes randomBytes(size_t length)
{
    Bytes out(length);
    if (RAND_bytes(out.data(), static_cast<int>(length)) != 1)
        fail("no random bytes");
    return out;
}

void BM_Aes256GcmSivSeal(benchmark::State &state)
{
    const auto aead = AesGcmSiv::create(randomBytes(32));
    if (!aead)
        fail("AES-256-GCM-SIV unavailable");
    const Bytes nonce = randomBytes(12);
    const Bytes aad = randomBytes(32);
    const Bytes msg = randomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto sealed = aead->seal(nonce, msg, aad);
        if (!sealed)
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Aes256GcmSivOpen(benchmark::State &state)
{
    const auto aead = AesGcmSiv::create(randomBytes(32));
    if (!aead)
        fail("AES-256-GCM-SIV unavailable");
    const Bytes nonce = randomBytes(12);
    const Bytes aad = randomBytes(32);
    const auto sealed = aead->seal(nonce, randomBytes(static_cast<size_t>(state.range(0))), aad);
    if (!sealed)
        fail("seal failed");
    for (auto _ : state) {
        auto opened = aead->open(nonce, *sealed, aad);
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The reference: one AES-256-GCM encryption with a fresh context, as a
// caller of EVP would do per message.
void BM_Aes256GcmSealEvp(benchmark::State &state)
{
    const Bytes key = randomBytes(32);
    const Bytes nonce = randomBytes(12);
    const Bytes aad = randomBytes(32);
    const Bytes msg = randomBytes(static_cast<size_t>(state.range(0)));
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    if (!cipher)
        fail("AES-256-GCM unavailable");
    for (auto _ : state) {
        Bytes out(msg.size() + 16);
        CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
        int written = 0, tail = 0;
        const bool ok = ctx && EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nonce.data(), nullptr) == 1
            && EVP_EncryptUpdate(ctx.get(), nullptr, &written, aad.data(), static_cast<int>(aad.size())) == 1
            && EVP_EncryptUpdate(ctx.get(), out.data(), &written, msg.data(), static_cast<int>(msg.size())) == 1
            && EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &tail) == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + msg.size()) == 1;
        if (!ok)
            state.SkipWithError("AES-256-GCM failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Aes256GcmSivSeal)
    ->ArgName("bytes")
    ->ArgsProduct({ { kSizes[0], kSizes[1] } })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_Aes256GcmSivOpen)
    ->ArgName("bytes")
    ->ArgsProduct({ { kSizes[0], kSizes[1] } })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_Aes256GcmSealEvp)
    ->ArgName("bytes")
    ->ArgsProduct({ { kSizes[0], kSizes[1] } })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// HPKE on DHKEM(P-384), HKDF-SHA384 and AES-256-GCM, the classical half of
// the hybrid suite. A single-shot seal includes the sender's encapsulation,
// an open the recipient's decapsulation.
Hpke p384Suite()
{
    auto hpke = Hpke::create(0x0011, 0x0002, 0x0002);
    if (!hpke)
        fail("HPKE DHKEM(P-384) unavailable");
    return std::move(*hpke);
}

void BM_DhKemP384GenerateKeyPair(benchmark::State &state)
{
    const Hpke hpke = p384Suite();
    for (auto _ : state) {
        auto pair = hpke.kem().generateKeyPair();
        if (!pair)
            state.SkipWithError("key generation failed");
        benchmark::DoNotOptimize(pair);
    }
}

void BM_HpkeP384Seal(benchmark::State &state)
{
    const Hpke hpke = p384Suite();
    auto pair = hpke.kem().generateKeyPair();
    if (!pair)
        fail("key generation failed");
    const Bytes pkR = hpke.kem().serializePublicKey(*pair->publicKey).value_or(Bytes {});
    const Bytes info = randomBytes(32);
    const Bytes aad = randomBytes(32);
    const Bytes msg = randomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto sealed = hpke.seal(pkR, info, aad, msg);
        if (!sealed)
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed);
    }
}

void BM_HpkeP384Open(benchmark::State &state)
{
    const Hpke hpke = p384Suite();
    auto pair = hpke.kem().generateKeyPair();
    if (!pair)
        fail("key generation failed");
    const Bytes pkR = hpke.kem().serializePublicKey(*pair->publicKey).value_or(Bytes {});
    const SecretBytes skR = hpke.kem().serializePrivateKey(*pair->privateKey).value_or(SecretBytes {});
    const Bytes info = randomBytes(32);
    const Bytes aad = randomBytes(32);
    const auto sealed = hpke.seal(pkR, info, aad, randomBytes(static_cast<size_t>(state.range(0))));
    if (!sealed)
        fail("seal failed");
    for (auto _ : state) {
        auto opened = hpke.open(sealed->enc, skR.view(), info, aad, sealed->ciphertext);
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
}

BENCHMARK(BM_DhKemP384GenerateKeyPair)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::shared_ptr<const EcBackend> p384Backend(const std::string &name)
{
    auto backend = name == "nettle" ? EcBackend::nettle(EcCurve::P384) : EcBackend::openssl(EcCurve::P384);
    if (!backend)
        fail("P-384 backend unavailable");
    return backend;
}

std::shared_ptr<const SignatureScheme> p384Scheme(const std::string &name)
{
    auto scheme = SignatureScheme::create(SignatureScheme::Id::EcdsaP384Sha384, p384Backend(name));
    if (!scheme)
        fail("ECDSA P-384 unavailable");
    return scheme;
}

void BM_P384Generate(benchmark::State &state, std::string name)
{
    const auto backend = p384Backend(name);
    for (auto _ : state) {
        auto pair = backend->generate();
        if (!pair)
            state.SkipWithError("key generation failed");
        benchmark::DoNotOptimize(pair);
    }
}

void BM_P384Sign(benchmark::State &state, std::string name)
{
    const auto scheme = p384Scheme(name);
    const auto keys = scheme->generate();
    if (!keys)
        fail("key generation failed");
    const Bytes data = randomBytes(256);
    for (auto _ : state) {
        auto signature = scheme->sign(keys->secret_key.view(), data);
        if (!signature)
            state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(signature);
    }
}

void BM_P384Verify(benchmark::State &state, std::string name)
{
    const auto scheme = p384Scheme(name);
    const auto keys = scheme->generate();
    if (!keys)
        fail("key generation failed");
    const Bytes data = randomBytes(256);
    const auto signature = scheme->sign(keys->secret_key.view(), data);
    if (!signature)
        fail("signing failed");
    for (auto _ : state) {
        auto verified = scheme->verify(keys->public_key, *signature, data);
        if (!verified)
            state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(verified);
    }
}

void BM_P384Ecdh(benchmark::State &state, std::string name)
{
    const auto backend = p384Backend(name);
    const auto own = backend->generate();
    const auto peer = backend->generate();
    if (!own || !peer)
        fail("key generation failed");
    for (auto _ : state) {
        auto key = backend->privateKey(own->scalar.view(), nullptr);
        auto point = backend->publicKey(peer->publicKey);
        if (!key || !point)
            state.SkipWithError("key import failed");
        auto shared = backend->dh(**key, **point);
        if (!shared)
            state.SkipWithError("ECDH failed");
        benchmark::DoNotOptimize(shared);
    }
}

const char *const kP384Rows[] = { "BM_P384Generate", "BM_P384Sign", "BM_P384Verify", "BM_P384Ecdh" };

BENCHMARK_CAPTURE(BM_P384Generate, openssl, "openssl")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Generate, nettle, "nettle")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Sign, openssl, "openssl")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Sign, nettle, "nettle")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Verify, openssl, "openssl")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Verify, nettle, "nettle")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Ecdh, openssl, "openssl")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_P384Ecdh, nettle, "nettle")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HpkeP384Seal)->ArgName("bytes")->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HpkeP384Open)->ArgName("bytes")->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ML-KEM: a key pair from fresh randomness, an encapsulation to a fixed key
// and a decapsulation of a fixed ciphertext, for both parameter sets.
MlKem mlKemFor(const benchmark::State &state)
{
    return MlKem(state.range(0) == 768 ? MlKem::ParameterSet::MlKem768 : MlKem::ParameterSet::MlKem1024);
}

void BM_MlKemKeyGen(benchmark::State &state)
{
    const MlKem kem = mlKemFor(state);
    for (auto _ : state) {
        auto pair = kem.generateKeyPair();
        if (!pair)
            state.SkipWithError("key generation failed");
        benchmark::DoNotOptimize(pair);
    }
}

void BM_MlKemEncaps(benchmark::State &state)
{
    const MlKem kem = mlKemFor(state);
    const auto pair = kem.generateKeyPair();
    if (!pair)
        fail("ML-KEM key generation failed");
    for (auto _ : state) {
        auto sent = kem.encapsulate(pair->encapsulationKey);
        if (!sent)
            state.SkipWithError("encapsulation failed");
        benchmark::DoNotOptimize(sent);
    }
}

void BM_MlKemDecaps(benchmark::State &state)
{
    const MlKem kem = mlKemFor(state);
    const auto pair = kem.generateKeyPair();
    const auto sent = pair ? kem.encapsulate(pair->encapsulationKey) : std::nullopt;
    if (!sent)
        fail("ML-KEM encapsulation failed");
    for (auto _ : state) {
        auto shared = kem.decapsulate(pair->decapsulationKey, sent->ciphertext);
        if (!shared)
            state.SkipWithError("decapsulation failed");
        benchmark::DoNotOptimize(shared);
    }
}

BENCHMARK(BM_MlKemKeyGen)->ArgName("mlkem")->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MlKemEncaps)->ArgName("mlkem")->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MlKemDecaps)->ArgName("mlkem")->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The SDK's hybrid suite 0xFE4F: ML-KEM-1024 with DHKEM(P-384) under
// HKDF-SHA-512 and AES-256-GCM. Key generation and derivation, a 1 KiB
// seal (encapsulation included) and open, and what a sender does for a
// fresh recipient: a key pair plus one seal.
using tolq_zivra_crypto::mls_crypto_provider::post_quantum::zivra_cipher_suite;
using tolq_zivra_crypto::mls_crypto_provider::post_quantum::ZivraCipherSuite;

const ZivraCipherSuite &hybridSuite()
{
    static const ZivraCipherSuite suite = zivra_cipher_suite();
    return suite;
}

ZivraMls::HpkeKeyPair hybridKeys()
{
    auto pair = hybridSuite().kem_generate();
    if (!pair)
        fail("hybrid key generation failed");
    return std::move(*pair);
}

void BM_HybridKemGenerate(benchmark::State &state)
{
    for (auto _ : state) {
        auto pair = hybridSuite().kem_generate();
        if (!pair)
            state.SkipWithError("key generation failed");
        benchmark::DoNotOptimize(pair);
    }
}

void BM_HybridKemDerive(benchmark::State &state)
{
    const Bytes ikm = randomBytes(32);
    for (auto _ : state) {
        auto pair = hybridSuite().kem_derive(ikm);
        if (!pair)
            state.SkipWithError("key derivation failed");
        benchmark::DoNotOptimize(pair);
    }
}

void BM_HybridHpkeSeal(benchmark::State &state)
{
    const auto keys = hybridKeys();
    const Bytes info = randomBytes(32);
    const Bytes msg = randomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto sealed = hybridSuite().hpke_seal(keys.public_key, info, msg);
        if (!sealed)
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed);
    }
}

void BM_HybridHpkeOpen(benchmark::State &state)
{
    const auto keys = hybridKeys();
    const Bytes info = randomBytes(32);
    const auto sealed =
        hybridSuite().hpke_seal(keys.public_key, info, randomBytes(static_cast<size_t>(state.range(0))));
    if (!sealed)
        fail("hybrid seal failed");
    for (auto _ : state) {
        auto opened = hybridSuite().hpke_open(*sealed, keys.secret_key, keys.public_key, info);
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
}

void BM_HybridGenerateAndSeal(benchmark::State &state)
{
    const Bytes info = randomBytes(32);
    const Bytes msg = randomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto pair = hybridSuite().kem_generate();
        if (!pair) {
            state.SkipWithError("key generation failed");
            break;
        }
        auto sealed = hybridSuite().hpke_seal(pair->public_key, info, msg);
        if (!sealed)
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed);
    }
}

BENCHMARK(BM_HybridKemGenerate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HybridKemDerive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HybridHpkeSeal)->ArgName("bytes")->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HybridHpkeOpen)->ArgName("bytes")->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HybridGenerateAndSeal)->ArgName("bytes")->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

void printRatios(const TimingReporter &times)
{
    for (const int64_t size : kSizes) {
        const std::string suffix = "/bytes:" + std::to_string(size) + "/real_time";
        const auto siv = times.time("BM_Aes256GcmSivSeal" + suffix);
        const auto gcm = times.time("BM_Aes256GcmSealEvp" + suffix);
        if (siv && gcm)
            std::printf("AES-256-GCM-SIV/AES-256-GCM seal time ratio, %lld bytes: %.2f\n", static_cast<long long>(size),
                        *siv / *gcm);
    }
    for (const char *row : kP384Rows) {
        const auto openssl = times.time(std::string(row) + "/openssl/real_time");
        const auto nettle = times.time(std::string(row) + "/nettle/real_time");
        if (openssl && nettle)
            std::printf("%s OpenSSL/Nettle time ratio: %.2f\n", row, *openssl / *nettle);
    }
    std::printf("P-384 backend of this process: %s\n", p384BackendDescription().c_str());
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, printRatios);
}
