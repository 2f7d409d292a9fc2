// The SDK's cipher suite 0xFE4F: the provider's answers, the hybrid KEM's
// formats and derivation, its combiner, HPKE on it (round trips, tampering,
// framing errors, shortened scalars, export, receiver contexts) and the
// operations delegated to suite 7. ML-KEM and HPKE themselves are checked
// against their public vectors in tests/platform/mls/crypto.
#include <gtest/gtest.h>

#include "identity/hybrid_hpke.h"
#include "identity/zivra_crypto_provider.h"

#include "mls/crypto/hpke_kdf.h"
#include "mls/crypto/mlkem.h"
#include "mls/crypto/openssl_ptr.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

using namespace tolq_zivra_crypto::mls_crypto_provider::post_quantum;
using ZivraMls::CryptoError;
using ZivraMls::HpkeKeyPair;
using ZivraMls::HpkeSealed;
using ZivraMls::Crypto::HpkeKdf;
using ZivraMls::Crypto::MlKem;
using Kind = CryptoError::Kind;

namespace {

constexpr size_t kMlKemEkSize = 1568;
constexpr size_t kMlKemDkSize = 3168;
constexpr size_t kMlKemCtSize = 1568;

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes plain(ByteView bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

Bytes prefix(ByteView bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(count, bytes.size())));
}

const ZivraCipherSuite &suite()
{
    static const ZivraCipherSuite instance = zivra_cipher_suite();
    return instance;
}

// The hybrid's own pieces, for the steps the suite does not expose.
const HybridHpke *hybrid()
{
    static const auto instance = HybridHpke::create();
    return instance.get();
}

HpkeKeyPair derived(const std::string &ikm)
{
    auto pair = suite().kem_derive(bytesOf(ikm));
    EXPECT_TRUE(pair) << (pair ? "" : pair.error().message);
    return pair ? std::move(*pair) : HpkeKeyPair {};
}

template<typename T>
Kind kindOf(const CryptoResult<T> &result)
{
    return result ? Kind::Library : result.error().kind;
}

// HMAC-SHA-512 under a zero-length key, through libcrypto's one-shot call.
Bytes hmacSha512EmptyKey(ByteView data)
{
    static const unsigned char key[1] = { 0 };
    Bytes out(64);
    size_t outSize = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA512", nullptr, key, 0, data.data(), data.size(), out.data(),
                   out.size(), &outSize)
        || outSize != out.size())
        return {};
    return out;
}

// A P-384 key made by libcrypto from the uncompressed point, with the
// big-endian scalar when it is the holder's own.
ZivraMls::Crypto::PkeyPtr p384Key(ByteView point, ByteView scalar = {})
{
    using namespace ZivraMls::Crypto;
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    BnPtr secret(scalar.empty() ? nullptr : BN_bin2bn(scalar.data(), int(scalar.size()), nullptr));
    if (!builder || (!scalar.empty() && !secret)
        || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-384", 0)
        || !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())
        || (secret && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get())))
        return nullptr;
    ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params)
        return nullptr;
    return pkeyFromData("EC", params.get(), secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// An MLS vector of byte vectors, written here rather than by the codec
// under test. Lengths below 16384 only.
void appendLength(Bytes &out, size_t length)
{
    if (length < 64) {
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(static_cast<uint8_t>(0x40 | (length >> 8)));
        out.push_back(static_cast<uint8_t>(length));
    }
}

Bytes vectorOf(std::initializer_list<ByteView> parts)
{
    Bytes inner;
    for (ByteView part : parts) {
        appendLength(inner, part.size());
        inner.insert(inner.end(), part.begin(), part.end());
    }
    Bytes out;
    appendLength(out, inner.size());
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// A key's secret with its P-384 scalar in the shortest form.
Bytes shortenScalar(ByteView secretKey)
{
    auto parts = splitHybrid(secretKey);
    if (!parts)
        return {};
    ByteView scalar = parts->p384;
    while (!scalar.empty() && scalar[0] == 0)
        scalar = scalar.subspan(1);
    return plain(joinHybridSecret(parts->mlkem, scalar).view());
}

} // namespace

TEST(ZivraCryptoProvider, AnswersFor0xFE4FOnly)
{
    const ZivraCryptoProvider provider = zivra_crypto_provider();
    auto ours = provider.cipher_suite_provider(0xFE4F);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->cipher_suite(), 0xFE4F);
    for (uint16_t number : { uint16_t(7), uint16_t(1), uint16_t(0xFDE9), uint16_t(0) }) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(provider.cipher_suite_provider(number));
    }
    EXPECT_EQ(provider.supported_cipher_suites(), std::vector<uint16_t> { 0xFE4F });
    EXPECT_EQ(suite().cipher_suite(), 0xFE4F);
    EXPECT_EQ(suite().clone()->cipher_suite(), 0xFE4F);

    // Copies are independent values: one outlives the other.
    auto keys = suite().kem_derive(Bytes { 1, 2, 3 });
    ASSERT_TRUE(keys);
    std::unique_ptr<ZivraMls::CipherSuiteProvider> survivor;
    {
        ZivraCipherSuite copy = provider.suite();
        survivor = copy.clone();
    }
    auto sealed = survivor->hpke_seal(keys->public_key, {}, Bytes { 42 });
    ASSERT_TRUE(sealed);
    auto opened = ours->hpke_open(*sealed, keys->secret_key, keys->public_key, {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(plain(opened->view()), Bytes { 42 });
}

TEST(ZivraCipherSuite, DelegatesToSuite7)
{
    EXPECT_EQ(suite().kdf_extract_size(), 48u);
    EXPECT_EQ(suite().aead_key_size(), 32u);
    EXPECT_EQ(suite().aead_nonce_size(), 12u);

    auto digest = suite().hash({});
    ASSERT_TRUE(digest);
    const Bytes sha384Empty = { 0x38, 0xb0, 0x60, 0xa7, 0x51, 0xac, 0x96, 0x38, 0x4c, 0xd9, 0x32, 0x7e,
                                0xb1, 0xb1, 0xe3, 0x6a, 0x21, 0xfd, 0xb7, 0x11, 0x14, 0xbe, 0x07, 0x43,
                                0x4c, 0x0c, 0xc7, 0xbf, 0x63, 0xf6, 0xe1, 0xda, 0x27, 0x4e, 0xde, 0xbf,
                                0xe7, 0x6f, 0x65, 0xfb, 0xd5, 0x1a, 0xd2, 0xf1, 0x48, 0x98, 0xb9, 0x5b };
    EXPECT_EQ(*digest, sha384Empty);

    auto mac = suite().mac(bytesOf("key"), bytesOf("data"));
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->size(), 48u);
    auto random = suite().random_bytes(32);
    ASSERT_TRUE(random);
    EXPECT_EQ(random->size(), 32u);

    auto signer = suite().signature_key_generate();
    ASSERT_TRUE(signer);
    EXPECT_EQ(signer->public_key.size(), 97u);
    EXPECT_LE(signer->secret_key.size(), 48u);
    auto signature = suite().sign(signer->secret_key, bytesOf("content"));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(suite().verify(signer->public_key, *signature, bytesOf("content")));
    EXPECT_FALSE(suite().verify(signer->public_key, *signature, bytesOf("contenT")));
}

TEST(ZivraCipherSuite, OtherNumberUsesTheBaseKem)
{
    const ZivraCipherSuite seven = ZivraCipherSuite::create(suite().base(), 7);
    EXPECT_EQ(seven.cipher_suite(), 7);
    auto ours = seven.kem_derive(bytesOf("ikm"));
    auto base = suite().base().kem_derive(bytesOf("ikm"));
    ASSERT_TRUE(ours && base);
    EXPECT_EQ(ours->public_key, base->public_key);
    EXPECT_EQ(ours->public_key.size(), 97u);
    EXPECT_FALSE(seven.kem_public_key_validate({}));
}

TEST(HybridKem, DeriveIsDeterministicInTheDocumentedFormats)
{
    const HpkeKeyPair first = derived("deterministic ikm");
    const HpkeKeyPair second = derived("deterministic ikm");
    EXPECT_EQ(plain(first.secret_key.view()), plain(second.secret_key.view()));
    EXPECT_EQ(first.public_key, second.public_key);
    EXPECT_NE(first.public_key, derived("other ikm").public_key);

    ASSERT_EQ(first.secret_key.size(), 3221u);
    ASSERT_EQ(first.public_key.size(), 1671u);
    EXPECT_EQ(prefix(first.secret_key.view(), 4), (Bytes { 0x4C, 0x93, 0x4C, 0x60 }));
    EXPECT_EQ(prefix(first.public_key, 4), (Bytes { 0x46, 0x85, 0x46, 0x20 }));
    EXPECT_EQ(first.secret_key[4 + kMlKemDkSize], 0x30);
    EXPECT_EQ(first.public_key[4 + kMlKemEkSize], 0x40);
    EXPECT_EQ(first.public_key[4 + kMlKemEkSize + 1], 0x61);
    EXPECT_EQ(first.public_key[4 + kMlKemEkSize + 2], 0x04);
}

// Each step of the derivation, recomputed from the primitives: dkp_prk,
// the 112-byte seed, ML-KEM from d || z, the P-384 scalar as the first
// candidate (a rejection has probability about 2^-190) and its point as
// suite 7's signature key computes it.
TEST(HybridKem, DerivationStepsAndSeedWiping)
{
    const Bytes ikm = bytesOf("step by step");
    const Bytes kemSuiteId = { 'K', 'E', 'M', 0xFD, 0xE9 };
    const Bytes p384SuiteId = { 'K', 'E', 'M', 0x00, 0x11 };
    auto kdf = HpkeKdf::create(HpkeKdf::Id::HkdfSha512);
    ASSERT_TRUE(kdf);
    auto prk = kdf->labeledExtract(kemSuiteId, {}, "dkp_prk", ikm);
    ASSERT_TRUE(prk);
    auto seed = kdf->expand(prk->view(), {}, 112);
    ASSERT_TRUE(seed);
    const Bytes seedCopy = plain(seed->view());

    ASSERT_TRUE(hybrid());
    const uint8_t *seedMemory = seed->data();
    auto pair = hybrid()->kem().deriveFromSeed(*seed);
    ASSERT_TRUE(pair);
    EXPECT_TRUE(seed->empty());
    ASSERT_EQ(seed->data(), seedMemory); // wiped in place, not released
    EXPECT_TRUE(std::all_of(seedMemory, seedMemory + 112, [](uint8_t b) { return b == 0; }));

    auto viaSuite = suite().kem_derive(ikm);
    ASSERT_TRUE(viaSuite);
    EXPECT_EQ(viaSuite->public_key, pair->public_key);
    EXPECT_EQ(plain(viaSuite->secret_key.view()), plain(pair->secret_key.view()));

    auto publicParts = splitHybrid(pair->public_key);
    auto secretParts = splitHybrid(pair->secret_key.view());
    ASSERT_TRUE(publicParts && secretParts);
    auto mlkem = MlKem(MlKem::ParameterSet::MlKem1024).deriveKeyPair(ByteView(seedCopy).first(64));
    ASSERT_TRUE(mlkem);
    EXPECT_EQ(plain(publicParts->mlkem), mlkem->encapsulationKey);
    EXPECT_EQ(plain(secretParts->mlkem), plain(mlkem->decapsulationKey.view()));

    const uint8_t counter = 0;
    auto candidate = kdf->labeledExpand(p384SuiteId, ByteView(seedCopy).subspan(64), "candidate", { &counter, 1 }, 48);
    ASSERT_TRUE(candidate);
    EXPECT_EQ(plain(secretParts->p384), plain(candidate->view()));
    auto point = suite().signature_key_derive_public(secretParts->p384);
    ASSERT_TRUE(point);
    EXPECT_EQ(plain(publicParts->p384), *point);

    SecretBytes shortSeed(111, 0x55);
    const uint8_t *shortMemory = shortSeed.data();
    auto refused = hybrid()->kem().deriveFromSeed(shortSeed);
    EXPECT_EQ(kindOf(refused), Kind::KeyDerivation);
    EXPECT_TRUE(std::all_of(shortMemory, shortMemory + 111, [](uint8_t b) { return b == 0; }));
}

TEST(HybridKem, GenerateGivesUsableKeys)
{
    auto pair = suite().kem_generate();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->public_key.size(), 1671u);
    auto parts = splitHybrid(pair->secret_key.view());
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->mlkem.size(), kMlKemDkSize);
    ASSERT_FALSE(parts->p384.empty());
    EXPECT_LE(parts->p384.size(), 48u);
    EXPECT_NE(parts->p384[0], 0); // shortest form
    auto another = suite().kem_generate();
    ASSERT_TRUE(another);
    EXPECT_NE(pair->public_key, another->public_key);

    auto sealed = suite().hpke_seal(pair->public_key, bytesOf("info"), bytesOf("generated"));
    ASSERT_TRUE(sealed);
    auto opened = suite().hpke_open(*sealed, pair->secret_key, pair->public_key, bytesOf("info"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(plain(opened->view()), bytesOf("generated"));
}

TEST(HybridKem, PublicKeyValidationAcceptsAnything)
{
    EXPECT_TRUE(suite().kem_public_key_validate({}));
    EXPECT_TRUE(suite().kem_public_key_validate(bytesOf("not a key")));
}

// The combiner's input is checked whole against its seven parts, written
// here in their documented order by this file's own encoder, never by the
// function under test: ss1, ss2, ML-KEM ciphertext, ephemeral P-384 key,
// recipient's ek, recipient's P-384 key, label. A real encapsulation's
// secret must then be HMAC-SHA-512 of that input, with every part taken
// from the primitives' outputs and the keys cut out of their fixed layout.
TEST(HybridKem, CombinerInputAndSharedSecret)
{
    const Bytes label = bytesOf("ARYSB_SBW_QLBMGCAF_ZOYCF6842_B615_ZJX978_JVE_AULKX");
    ASSERT_EQ(label.size(), 50u);

    // Each part its own byte, so that any two parts exchanged show.
    const Bytes ss1(32, 0x11), ss2(48, 0x22), ct(kMlKemCtSize, 0x33), ephemeral(97, 0x44), ek(kMlKemEkSize, 0x55),
        pk(97, 0x66);
    const Bytes layout = vectorOf({ ss1, ss2, ct, ephemeral, ek, pk, label });
    ASSERT_EQ(layout.size(), 3473u);
    EXPECT_EQ(prefix(layout, 2), (Bytes { 0x4D, 0x8F }));
    EXPECT_EQ(plain(combinerInput(ss1, ss2, ct, ephemeral, ek, pk).view()), layout);

    ASSERT_TRUE(hybrid());
    const HpkeKeyPair recipient = derived("combiner");
    const HybridKem &kem = hybrid()->kem();
    auto pkR = kem.parsePublicKey(recipient.public_key);
    auto skR = kem.parsePrivateKey(recipient.secret_key.view(), recipient.public_key);
    ASSERT_TRUE(pkR && skR);
    auto sent = kem.encapsulate(**pkR);
    ASSERT_TRUE(sent);
    auto received = kem.decapsulate(sent->enc, **skR);
    ASSERT_TRUE(received);

    // The fixed layouts: 46 85 46 20 | 1568 bytes | 40 61 | 97 bytes for a
    // public key or KEM output; 4C 93 4C 60 | dk 3168 | 30 | scalar 48.
    ASSERT_EQ(sent->enc.size(), 1671u);
    ASSERT_EQ(recipient.public_key.size(), 1671u);
    ASSERT_EQ(recipient.secret_key.size(), 3221u);
    const ByteView enc(sent->enc);
    const ByteView publicKey(recipient.public_key);
    for (ByteView value : { enc, publicKey }) {
        ASSERT_EQ(prefix(value, 4), (Bytes { 0x46, 0x85, 0x46, 0x20 }));
        ASSERT_EQ(value[4 + 1568], 0x40);
        ASSERT_EQ(value[4 + 1568 + 1], 0x61);
    }
    const ByteView secretKey = recipient.secret_key.view();
    ASSERT_EQ(secretKey[4 + kMlKemDkSize], 0x30);
    const ByteView mlkemCiphertext = enc.subspan(4, kMlKemCtSize);
    const ByteView ephemeralKey = enc.subspan(4 + kMlKemCtSize + 2, 97);
    const ByteView encapsulationKey = publicKey.subspan(4, kMlKemEkSize);
    const ByteView p384Public = publicKey.subspan(4 + kMlKemEkSize + 2, 97);
    const ByteView decapsulationKey = secretKey.subspan(4, kMlKemDkSize);
    const ByteView scalar = secretKey.subspan(4 + kMlKemDkSize + 1, 48);

    auto mlkemSecret = MlKem(MlKem::ParameterSet::MlKem1024).decapsulate(decapsulationKey, mlkemCiphertext);
    ASSERT_TRUE(mlkemSecret);
    ASSERT_EQ(mlkemSecret->size(), 32u);

    // ss2: ECDH of the recipient's scalar with the ephemeral point, then
    // eae_prk and shared_secret under "KEM" 00 11 with HKDF-SHA-512.
    const ZivraMls::Crypto::PkeyPtr own = p384Key(p384Public, scalar);
    const ZivraMls::Crypto::PkeyPtr peer = p384Key(ephemeralKey);
    ASSERT_TRUE(own && peer);
    ZivraMls::Crypto::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    SecretBytes dh(48);
    size_t dhSize = dh.size();
    ASSERT_TRUE(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1
                && EVP_PKEY_derive(ctx.get(), dh.data(), &dhSize) == 1 && dhSize == 48);
    auto kdf = HpkeKdf::create(HpkeKdf::Id::HkdfSha512);
    ASSERT_TRUE(kdf);
    const Bytes p384SuiteId = { 'K', 'E', 'M', 0x00, 0x11 };
    auto eaePrk = kdf->labeledExtract(p384SuiteId, {}, "eae_prk", dh.view());
    ASSERT_TRUE(eaePrk);
    Bytes kemContext = plain(ephemeralKey);
    kemContext.insert(kemContext.end(), p384Public.begin(), p384Public.end());
    auto p384Secret = kdf->labeledExpand(p384SuiteId, eaePrk->view(), "shared_secret", kemContext, 48);
    ASSERT_TRUE(p384Secret);

    const Bytes input = vectorOf({ mlkemSecret->view(), p384Secret->view(), mlkemCiphertext, ephemeralKey,
                                   encapsulationKey, p384Public, label });
    ASSERT_EQ(input.size(), 3473u);
    const Bytes expected = hmacSha512EmptyKey(input);
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(plain(sent->sharedSecret.view()), expected);
    EXPECT_EQ(plain(received->view()), expected);
}

TEST(HybridHpke, SealOpenRoundTrips)
{
    const HpkeKeyPair keys = derived("round trip");
    const Bytes info = bytesOf("info");
    for (size_t size : { size_t(0), size_t(1), size_t(1024) }) {
        SCOPED_TRACE(size);
        const Bytes message(size, 0xA5);
        auto sealed = suite().hpke_seal(keys.public_key, info, message);
        ASSERT_TRUE(sealed) << sealed.error().message;
        EXPECT_EQ(sealed->kem_output.size(), 1671u);
        EXPECT_EQ(sealed->ciphertext.size(), size + 16);
        auto opened = suite().hpke_open(*sealed, keys.secret_key, keys.public_key, info);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(plain(opened->view()), message);
        EXPECT_EQ(kindOf(suite().hpke_open(*sealed, keys.secret_key, keys.public_key, bytesOf("inf0"))), Kind::Aead);
    }
}

// The generic Hpke over the KEM's handles: "HPKE" FD E9 00 03 00 02, and
// its open (public key recomputed from the secret key) reads the suite's
// ciphertexts.
TEST(HybridHpke, GenericHpkeAgrees)
{
    ASSERT_TRUE(hybrid());
    const auto &hpke = hybrid()->hpke();
    EXPECT_EQ(hpke.suiteId(), (Bytes { 'H', 'P', 'K', 'E', 0xFD, 0xE9, 0x00, 0x03, 0x00, 0x02 }));
    const HpkeKeyPair keys = derived("generic");
    auto sealed = suite().hpke_seal(keys.public_key, bytesOf("i"), bytesOf("generic path"));
    ASSERT_TRUE(sealed);
    auto opened = hpke.open(sealed->kem_output, keys.secret_key.view(), bytesOf("i"), {}, sealed->ciphertext);
    ASSERT_TRUE(opened);
    EXPECT_EQ(plain(opened->view()), bytesOf("generic path"));
    auto sealedGeneric = hpke.seal(keys.public_key, bytesOf("i"), {}, bytesOf("back"));
    ASSERT_TRUE(sealedGeneric);
    auto openedBySuite = suite().hpke_open(HpkeSealed { sealedGeneric->enc, sealedGeneric->ciphertext },
                                           keys.secret_key, keys.public_key, bytesOf("i"));
    ASSERT_TRUE(openedBySuite);
    EXPECT_EQ(plain(openedBySuite->view()), bytesOf("back"));
}

// One changed byte anywhere in ciphertext, KEM output or the recipient's
// public key makes open fail with an error, never a crash or a plaintext.
TEST(HybridHpke, AnyChangedByteFailsToOpen)
{
    const HpkeKeyPair keys = derived("tamper");
    const Bytes info = bytesOf("info");
    auto sealed = suite().hpke_seal(keys.public_key, info, bytesOf("tamper-evident"));
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(suite().hpke_open(*sealed, keys.secret_key, keys.public_key, info));

    const size_t p384At = 4 + kMlKemCtSize + 2; // the point's 04
    const size_t encPositions[] = {
        0, 1, 2, 4, 4 + 700, 4 + kMlKemCtSize - 1, 4 + kMlKemCtSize, p384At, p384At + 1, p384At + 48, p384At + 96
    };
    const size_t ctPositions[] = { 0, 7, sealed->ciphertext.size() - 17, sealed->ciphertext.size() - 1 };
    const size_t pkPositions[] = { 0,
                                   3,
                                   4,
                                   4 + 1000,
                                   4 + kMlKemEkSize - 1,
                                   4 + kMlKemEkSize + 2,
                                   4 + kMlKemEkSize + 2 + 20,
                                   keys.public_key.size() - 1 };
    int cases = 0;
    for (size_t at : encPositions) {
        SCOPED_TRACE("kem_output byte " + std::to_string(at));
        HpkeSealed changed = *sealed;
        changed.kem_output[at] ^= 0x01;
        auto opened = suite().hpke_open(changed, keys.secret_key, keys.public_key, info);
        EXPECT_FALSE(opened);
        if (at >= 4 && at < 4 + kMlKemCtSize) {
            EXPECT_EQ(kindOf(opened), Kind::Aead); // implicit rejection, then the tag
        } else if (at > p384At) {
            EXPECT_EQ(kindOf(opened), Kind::DiffieHellman); // no longer on the curve
        }
        ++cases;
    }
    for (size_t at : ctPositions) {
        SCOPED_TRACE("ciphertext byte " + std::to_string(at));
        HpkeSealed changed = *sealed;
        changed.ciphertext[at] ^= 0x80;
        EXPECT_EQ(kindOf(suite().hpke_open(changed, keys.secret_key, keys.public_key, info)), Kind::Aead);
        ++cases;
    }
    for (size_t at : pkPositions) {
        SCOPED_TRACE("public key byte " + std::to_string(at));
        Bytes changed = keys.public_key;
        changed[at] ^= 0x01;
        EXPECT_FALSE(suite().hpke_open(*sealed, keys.secret_key, changed, info));
        ++cases;
    }
    EXPECT_EQ(cases, 23);
}

TEST(HybridHpke, OpensOnlyWithTheMatchingPair)
{
    const HpkeKeyPair keys = derived("matching");
    const HpkeKeyPair other = derived("other");
    const Bytes info = bytesOf("info");
    auto sealed = suite().hpke_seal(keys.public_key, info, bytesOf("for keys only"));
    ASSERT_TRUE(sealed);

    EXPECT_EQ(kindOf(suite().hpke_open(*sealed, other.secret_key, other.public_key, info)), Kind::Aead);
    EXPECT_EQ(kindOf(suite().hpke_open(*sealed, keys.secret_key, other.public_key, info)), Kind::Aead);
    // Same ML-KEM part, another (valid) P-384 key: the combiner input differs.
    auto ours = splitHybrid(keys.public_key);
    auto theirs = splitHybrid(other.public_key);
    ASSERT_TRUE(ours && theirs);
    const Bytes mixed = joinHybrid(ours->mlkem, theirs->p384);
    EXPECT_EQ(mixed.size(), 1671u);
    EXPECT_EQ(kindOf(suite().hpke_open(*sealed, keys.secret_key, mixed, info)), Kind::Aead);
}

TEST(HybridHpke, MalformedInputsGiveTheirErrorKinds)
{
    const HpkeKeyPair keys = derived("malformed");
    auto parts = splitHybrid(keys.public_key);
    ASSERT_TRUE(parts);
    Bytes nonMinimal = { 0x40, 0x02, 0x00, 0x00 }; // two empty parts, length in 2 bytes
    Bytes beyond = keys.public_key;
    beyond.pop_back();
    Bytes shortMlKem = joinHybrid(parts->mlkem.first(kMlKemEkSize - 1), parts->p384);
    Bytes notAPoint = joinHybrid(parts->mlkem, Bytes(97, 0x04));

    struct Case
    {
        const char *name;
        Bytes publicKey;
        Kind kind;
    };
    const Case cases[] = {
        { "three parts", vectorOf({ parts->mlkem, parts->p384, parts->p384 }), Kind::Codec },
        { "one part", vectorOf({ parts->mlkem }), Kind::Codec },
        { "empty", {}, Kind::Codec },
        { "non-minimal length", nonMinimal, Kind::Codec },
        { "length beyond input", beyond, Kind::Codec },
        { "short ML-KEM key", shortMlKem, Kind::Kem },
        { "not a point", notAPoint, Kind::DiffieHellman },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(suite().hpke_seal(c.publicKey, {}, bytesOf("x"))), c.kind);
        EXPECT_EQ(kindOf(suite().hpke_setup_s(c.publicKey, {})), c.kind);
    }

    auto sealed = suite().hpke_seal(keys.public_key, {}, bytesOf("x"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(kindOf(suite().hpke_open(HpkeSealed { Bytes { 0x01, 0x00 }, sealed->ciphertext }, keys.secret_key,
                                       keys.public_key, {})),
              Kind::Codec);
    EXPECT_EQ(kindOf(suite().hpke_setup_r(Bytes { 0x01, 0x00 }, keys.secret_key, keys.public_key, {})), Kind::Codec);
    auto secretParts = splitHybrid(keys.secret_key.view());
    ASSERT_TRUE(secretParts);
    const SecretBytes longScalar = joinHybridSecret(secretParts->mlkem, Bytes(49, 0x01));
    const SecretBytes zeroScalar = joinHybridSecret(secretParts->mlkem, Bytes(48, 0x00));
    const SecretBytes noScalar = joinHybridSecret(secretParts->mlkem, {});
    const SecretBytes shortDk = joinHybridSecret(secretParts->mlkem.first(100), secretParts->p384);
    for (const SecretBytes *secret : { &longScalar, &zeroScalar, &noScalar })
        EXPECT_EQ(kindOf(suite().hpke_open(*sealed, secret->view(), keys.public_key, {})), Kind::DiffieHellman);
    EXPECT_EQ(kindOf(suite().hpke_open(*sealed, shortDk.view(), keys.public_key, {})), Kind::Kem);
    EXPECT_EQ(kindOf(suite().hpke_open(*sealed, keys.secret_key, Bytes { 0x00 }, {})), Kind::Codec);
}

// A secret key whose P-384 scalar has a leading zero byte, written in the
// shortest form as kem_generate writes such scalars, opens what was sealed
// to its public key. The ikm is found by search; the search is fixed, so
// every run uses the same key.
TEST(HybridHpke, ShortenedScalarOpens)
{
    HpkeKeyPair keys;
    int tried = 0;
    for (; tried < 4096; ++tried) {
        keys = derived("short scalar " + std::to_string(tried));
        auto parts = splitHybrid(keys.secret_key.view());
        ASSERT_TRUE(parts);
        if (parts->p384[0] == 0)
            break;
    }
    ASSERT_LT(tried, 4096) << "no derived scalar with a leading zero byte";
    SCOPED_TRACE("ikm \"short scalar " + std::to_string(tried) + "\"");
    const Bytes shortened = shortenScalar(keys.secret_key.view());
    ASSERT_LT(shortened.size(), 3221u);
    EXPECT_EQ(prefix(shortened, 4),
              (Bytes { 0x4C, static_cast<uint8_t>(0x93 - (3221 - shortened.size())), 0x4C, 0x60 }));

    auto sealed = suite().hpke_seal(keys.public_key, bytesOf("info"), bytesOf("short scalar"));
    ASSERT_TRUE(sealed);
    for (ByteView secret : { ByteView(shortened), keys.secret_key.view() }) {
        SCOPED_TRACE(secret.size());
        auto opened = suite().hpke_open(*sealed, secret, keys.public_key, bytesOf("info"));
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(plain(opened->view()), bytesOf("short scalar"));
    }
}

// Export is RFC 9180's: LabeledExpand(exporter_secret, "sec", context, L)
// under the HPKE suite id and HKDF-SHA-512, the same on both sides.
TEST(HybridHpke, ContextExport)
{
    const HpkeKeyPair keys = derived("export");
    auto sender = suite().hpke_setup_s(keys.public_key, {});
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->kem_output.size(), 1671u);
    auto receiver = suite().hpke_setup_r(sender->kem_output, keys.secret_key, keys.public_key, {});
    ASSERT_TRUE(receiver);
    ASSERT_EQ(receiver->exporterSecret().size(), 64u);
    EXPECT_EQ(plain(receiver->exporterSecret().view()), plain(sender->context.exporterSecret().view()));

    auto kdf = HpkeKdf::create(HpkeKdf::Id::HkdfSha512);
    const Bytes hpkeSuiteId = { 'H', 'P', 'K', 'E', 0xFD, 0xE9, 0x00, 0x03, 0x00, 0x02 };
    for (size_t length : { size_t(32), size_t(48), size_t(100) }) {
        SCOPED_TRACE(length);
        auto expected = kdf->labeledExpand(hpkeSuiteId, receiver->exporterSecret().view(), "sec",
                                           bytesOf("exporter context"), length);
        auto fromReceiver = receiver->exportSecret(bytesOf("exporter context"), length);
        auto fromSender = sender->context.exportSecret(bytesOf("exporter context"), length);
        ASSERT_TRUE(expected && fromReceiver && fromSender);
        EXPECT_EQ(plain(fromReceiver->view()), plain(expected->view()));
        EXPECT_EQ(plain(fromSender->view()), plain(expected->view()));
    }
}

TEST(HybridHpke, ReceiverContextSequence)
{
    const HpkeKeyPair keys = derived("sequence");
    auto sender = suite().hpke_setup_s(keys.public_key, bytesOf("info"));
    ASSERT_TRUE(sender);
    std::vector<Bytes> sent;
    for (int i = 0; i < 3; ++i) {
        auto ciphertext = sender->context.seal(bytesOf("aad"), bytesOf("message " + std::to_string(i)));
        ASSERT_TRUE(ciphertext);
        sent.push_back(*ciphertext);
    }
    auto receiver = suite().hpke_setup_r(sender->kem_output, keys.secret_key, keys.public_key, bytesOf("info"));
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->sequenceNumber(), 0u);
    EXPECT_FALSE(receiver->open(bytesOf("aad"), sent[1])); // out of order
    EXPECT_EQ(receiver->sequenceNumber(), 0u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto opened = receiver->open(bytesOf("aad"), sent[static_cast<size_t>(i)]);
        ASSERT_TRUE(opened);
        EXPECT_EQ(plain(opened->view()), bytesOf("message " + std::to_string(i)));
        EXPECT_EQ(receiver->sequenceNumber(), static_cast<uint64_t>(i + 1));
    }
}
