// One message encrypted for, and decrypted by, 1, 10, 100 and 500 recipient
// devices through the crypto context, beside the raw OpenSSL operations the
// packet format needs, measured with plain EVP calls in this program:
//   encrypt: per device P-521 ECDH + HKDF-SHA512 + AES-256-CTR of the payload
//            key; one AES-256-GCM over the payload; one ECDSA P-521 signature;
//   decrypt: per device one ECDSA verification, ECDH + HKDF-SHA512 +
//            AES-256-CTR, and one AES-256-GCM over the payload.
// The recipient nodes are verified once before timing (their status caches
// then spare the signature checks, as for a sender's known devices). The last
// lines print library/raw time ratios.

#include <benchmark/benchmark.h>

#include "timingreporter.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/zivra_ctx.h"
#include "crypto/zivra_ctx_gen.h"
#include "crypto/zivra_identity.h"
#include "crypto/zivra_node.h"
#include "crypto/zivra_packet.h"
#include "crypto/zivra_payload.h"

namespace {

constexpr size_t kBodySize = 1024;
const int kRecipientCounts[] = { 1, 10, 100, 500 };

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_crypto_packet: %s\n", what);
    std::exit(1);
}

zivra_buffer *bytesOf(const std::string &s)
{
    return zivra_buffer_create(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// A device generated as for a new account, with one published key pair.
struct Device
{
    zivra_ctx_gen_result *gen = nullptr;
    zivra_ephemeral_keypair *keypair = nullptr;
    zivra_node *node = nullptr;

    Device(const zivra_crypto_engine &engine, int index)
    {
        const std::string name = "bench-device-" + std::to_string(index);
        zivra_buffer *systemId = bytesOf(name);
        zivra_buffer *identifier = bytesOf("account-" + std::to_string(index));
        zivra_dev_info *info = zivra_dev_info_create_new(&engine, systemId);
        gen = info ? zivra_ctx_gen_new(info, identifier, engine) : nullptr;
        zivra_dev_info_destroy(&info);
        zivra_buffer_destroy(&systemId);
        zivra_buffer_destroy(&identifier);
        if (!gen)
            fail("context generation failed");
        keypair = zivra_ctx_ephemeral_keypair_gen(gen->ctx, static_cast<uint64_t>(index) + 1);
        zivra_ephemeral_keypair *published = zivra_ephemeral_keypair_copy(keypair);
        zivra_buffer *chainBytes = zivra_identity_chain_serialize(gen->ctx->id_chain);
        zivra_identity_chain *chain = zivra_identity_chain_create_from_buffer(chainBytes, &engine);
        zivra_buffer_destroy(&chainBytes);
        if (!published || !zivra_ephemeral_keypair_make_public(published))
            fail("key pair generation failed");
        node = zivra_node_create(zivra_buffer_copy(gen->ctx->dev_info->msg_proto_id), chain, published);
        if (!node)
            fail("node creation failed");
    }
    ~Device()
    {
        zivra_node_destroy(&node);
        zivra_ephemeral_keypair_destroy(&keypair);
        zivra_ctx_gen_result_destroy(&gen);
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
};

// The sender and its recipients, made once per recipient count.
struct Scene
{
    zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    std::unique_ptr<Device> sender;
    std::vector<std::unique_ptr<Device>> recipients;
    zivra_identity_chain *senderChain = nullptr; // public form, validated once
    zivra_array *nodes = nullptr;
    zivra_payload *payload = nullptr;

    explicit Scene(int count)
    {
        sender = std::make_unique<Device>(engine, 0);
        nodes = zivra_node_array_new(static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i) {
            recipients.push_back(std::make_unique<Device>(engine, i + 1));
            zivra_node_array_set_item(nodes, static_cast<uint32_t>(i), recipients.back()->node);
            if (!zivra_node_verify_signature_chain(recipients.back()->node, &engine))
                fail("recipient does not verify");
        }
        zivra_buffer *chainBytes = zivra_identity_chain_serialize(sender->gen->ctx->id_chain);
        senderChain = zivra_identity_chain_create_from_buffer(chainBytes, &engine);
        zivra_buffer_destroy(&chainBytes);
        if (!senderChain || !zivra_identity_chain_validate(senderChain, &engine))
            fail("sender chain does not validate");
        payload = zivra_payload_create(zivra_packet_meta_create(86400, 0, bytesOf("bench-conversation"), 1),
                                       bytesOf(std::string(kBodySize, 'm')));
        if (!payload)
            fail("payload creation failed");
    }
    ~Scene()
    {
        zivra_payload_destroy(&payload);
        zivra_identity_chain_destroy(&senderChain);
        zivra_node_array_destroy(&nodes);
    }

    zivra_buffer *encode() const
    {
        zivra_encoder_result *encoded = zivra_ctx_encode_packet(sender->gen->ctx, payload, nodes);
        zivra_buffer *bytes = encoded ? zivra_packet_serialize(encoded->packet) : nullptr;
        zivra_encoder_result_destroy(&encoded);
        return bytes;
    }

    bool open(const Device &receiver, const zivra_buffer *packet) const
    {
        zivra_ctx_packet *parsed = zivra_ctx_parse_packet(receiver.gen->ctx, packet, senderChain);
        zivra_decode_result *decoded =
            parsed ? zivra_ctx_decode_packet(receiver.gen->ctx, parsed, receiver.keypair->key) : nullptr;
        const bool ok = decoded && decoded->err == E_SUCCESS && decoded->decrypted_payload
            && decoded->decrypted_payload->body->length == kBodySize;
        zivra_decode_result_destroy(&decoded);
        zivra_ctx_packet_destroy(&parsed);
        return ok;
    }
};

Scene &scene(int count)
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    auto &slot = scenes[count];
    if (!slot)
        slot = std::make_unique<Scene>(count);
    return *slot;
}

// --- Raw OpenSSL -----------------------------------------------------------

struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfCtxFree
{
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

Pkey p521()
{
    Pkey key(EVP_EC_gen("P-521"));
    if (!key)
        fail("P-521 key generation failed");
    return key;
}

std::vector<unsigned char> ecdh(EVP_PKEY *own, EVP_PKEY *peer)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    size_t length = 0;
    // Without the peer key check (a full scalar multiplication for P-521): the bare operation.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1)
        fail("ECDH failed");
    std::vector<unsigned char> secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1)
        fail("ECDH failed");
    return secret;
}

std::vector<unsigned char> hkdfSha512(const std::vector<unsigned char> &secret, const std::vector<unsigned char> &info)
{
    static EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    KdfCtx ctx(EVP_KDF_CTX_new(kdf));
    char digest[] = "SHA512";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(secret.data()),
                                          secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char *>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    std::vector<unsigned char> out(32);
    if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        fail("HKDF failed");
    return out;
}

// AES-256-CTR or AES-256-GCM in one direction; GCM carries its 16-byte tag.
std::vector<unsigned char> aes(bool gcm, bool encrypt, const std::vector<unsigned char> &key,
                               const std::vector<unsigned char> &iv, const std::vector<unsigned char> &in,
                               std::vector<unsigned char> &tag)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER *cipher = gcm ? EVP_aes_256_gcm() : EVP_aes_256_ctr();
    std::vector<unsigned char> out(in.size() + 16);
    int length = 0, final = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(ctx.get(), out.data(), &length, in.data(), static_cast<int>(in.size())) != 1)
        fail("AES failed");
    if (gcm && !encrypt)
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + length, &final) != 1)
        fail("AES final failed");
    if (gcm && encrypt) {
        tag.resize(16);
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    }
    out.resize(static_cast<size_t>(length + final));
    return out;
}

std::vector<unsigned char> randomBytes(size_t n)
{
    std::vector<unsigned char> out(n);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1)
        fail("RAND_bytes failed");
    return out;
}

std::vector<unsigned char> sign(EVP_PKEY *key, const std::vector<unsigned char> &data)
{
    MdCtx ctx(EVP_MD_CTX_new());
    size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha512(), nullptr, key) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
        fail("sign failed");
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
        fail("sign failed");
    signature.resize(length);
    return signature;
}

bool verify(EVP_PKEY *key, const std::vector<unsigned char> &signature, const std::vector<unsigned char> &data)
{
    MdCtx ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha512(), nullptr, key) == 1
        && EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// Keys and inputs of the raw operations, sized as the packet's.
struct RawScene
{
    Pkey exchange = p521();
    Pkey signer = p521();
    std::vector<Pkey> peers;
    std::vector<unsigned char> info = randomBytes(134 + 134 + 32); // both root public keys, device id
    std::vector<unsigned char> payloadKey = randomBytes(33);
    std::vector<unsigned char> payload = randomBytes(kBodySize + 32);
    std::vector<unsigned char> signedContent; // as long as a packet for this many devices
    std::vector<unsigned char> signature;
    // What each recipient reads: its wrapped key, the encrypted payload and its tag.
    std::vector<unsigned char> wrapIv = randomBytes(16), wrapped, gcmKey = randomBytes(32), gcmIv = randomBytes(12);
    std::vector<unsigned char> sealed, tag;

    explicit RawScene(int count)
    {
        for (int i = 0; i < count; ++i)
            peers.push_back(p521());
        signedContent = randomBytes(payload.size() + 250 + static_cast<size_t>(count) * 90);
        signature = sign(signer.get(), signedContent);
        const auto key = hkdfSha512(ecdh(exchange.get(), peers[0].get()), info);
        std::vector<unsigned char> unused;
        wrapped = aes(false, true, key, wrapIv, payloadKey, unused);
        sealed = aes(true, true, gcmKey, gcmIv, payload, tag);
    }

    void encrypt() const
    {
        for (const Pkey &peer : peers) {
            const auto key = hkdfSha512(ecdh(exchange.get(), peer.get()), info);
            std::vector<unsigned char> unused;
            benchmark::DoNotOptimize(aes(false, true, key, randomBytes(16), payloadKey, unused));
        }
        std::vector<unsigned char> t;
        benchmark::DoNotOptimize(aes(true, true, gcmKey, randomBytes(12), payload, t));
        benchmark::DoNotOptimize(sign(signer.get(), signedContent));
    }

    // One recipient's share; the peer's ECDH mirrors the sender's (same cost).
    void decryptOne(EVP_PKEY *own) const
    {
        if (!verify(signer.get(), signature, signedContent))
            fail("verify failed");
        const auto key = hkdfSha512(ecdh(own, exchange.get()), info);
        std::vector<unsigned char> unused;
        benchmark::DoNotOptimize(aes(false, false, key, wrapIv, wrapped, unused));
        std::vector<unsigned char> t = tag;
        benchmark::DoNotOptimize(aes(true, false, gcmKey, gcmIv, sealed, t));
    }
};

RawScene &rawScene(int count)
{
    static std::map<int, std::unique_ptr<RawScene>> scenes;
    auto &slot = scenes[count];
    if (!slot)
        slot = std::make_unique<RawScene>(count);
    return *slot;
}

// --- Benchmarks --------------------------------------------------------------

void BM_ContextEncrypt(benchmark::State &state)
{
    const Scene &s = scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        zivra_buffer *packet = s.encode();
        if (!packet) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(packet->bytes);
        zivra_buffer_destroy(&packet);
    }
}

void BM_RawEncrypt(benchmark::State &state)
{
    const RawScene &s = rawScene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        s.encrypt();
}

void BM_ContextDecrypt(benchmark::State &state)
{
    const Scene &s = scene(static_cast<int>(state.range(0)));
    zivra_buffer *packet = s.encode();
    if (!packet) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        for (const auto &recipient : s.recipients) {
            if (!s.open(*recipient, packet)) {
                state.SkipWithError("decoding failed");
                break;
            }
        }
    }
    state.counters["packet_bytes"] = static_cast<double>(packet->length);
    zivra_buffer_destroy(&packet);
}

void BM_RawDecrypt(benchmark::State &state)
{
    const RawScene &s = rawScene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Pkey &peer : s.peers)
            s.decryptOne(peer.get());
    }
}

// Not among the listed raw operations, but every packet needs one: its exchange key.
void BM_RawExchangeKeyGeneration(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(p521());
}

void recipients(benchmark::internal::Benchmark *b)
{
    b->ArgName("devices");
    for (int count : kRecipientCounts)
        b->Arg(count);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ContextEncrypt)->Apply(recipients);
BENCHMARK(BM_RawEncrypt)->Apply(recipients);
BENCHMARK(BM_ContextDecrypt)->Apply(recipients);
BENCHMARK(BM_RawDecrypt)->Apply(recipients);
BENCHMARK(BM_RawExchangeKeyGeneration)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and remembers each run's time for the ratios.
void printRatios(const TimingReporter &times)
{
    if (const auto keygen = times.time("BM_RawExchangeKeyGeneration/real_time"))
        std::printf("P-521 key generation (the packet's exchange key, not in the raw sums): %.3f ms\n", *keygen);
    for (const char *operation : { "Encrypt", "Decrypt" }) {
        for (int count : kRecipientCounts) {
            const std::string suffix = "/devices:" + std::to_string(count) + "/real_time";
            const auto library = times.time(std::string("BM_Context") + operation + suffix);
            const auto raw = times.time(std::string("BM_Raw") + operation + suffix);
            if (!library || !raw)
                continue;
            std::printf("%s for %3d devices: context %9.3f ms, raw OpenSSL %9.3f ms, ratio %.2f (goal 1.50)\n",
                        operation, count, *library, *raw, *library / *raw);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, printRatios);
}
