#include "mls/crypto/mlkem.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <initializer_list>

namespace ZivraMls::Crypto {

namespace {

constexpr uint32_t kQ = 3329;
constexpr int kN = 256;
constexpr int kMaxK = 4;
constexpr size_t kSymSize = 32; // rho, sigma, r, z, H(ek), messages, keys

struct Params
{
    int k;
    int eta1;
    int eta2;
    int du;
    int dv;

    size_t polyVecBytes() const { return size_t(384) * size_t(k); }
    size_t ekSize() const { return polyVecBytes() + kSymSize; }
    size_t dkSize() const { return 2 * polyVecBytes() + 3 * kSymSize; }
    size_t c1Size() const { return size_t(32) * size_t(du) * size_t(k); }
    size_t ctSize() const { return c1Size() + size_t(32) * size_t(dv); }
};

constexpr Params kMlKem768 { 3, 2, 2, 10, 4 };
constexpr Params kMlKem1024 { 4, 2, 2, 11, 5 };

const Params &paramsOf(MlKem::ParameterSet set)
{
    return set == MlKem::ParameterSet::MlKem768 ? kMlKem768 : kMlKem1024;
}

// ---- Arithmetic modulo q, without data-dependent branches or divisions ----

// floor(2^32 / q): the quotient estimate below is at most one too small.
constexpr uint64_t kBarrett = (uint64_t(1) << 32) / kQ;

// 1 when a >= b, for a, b < 2^31.
inline uint32_t geqMask1(uint32_t a, uint32_t b)
{
    return 1 ^ ((a - b) >> 31);
}

// v / q and v mod q for any 32-bit v.
inline uint32_t divModQ(uint32_t v, uint32_t &rem)
{
    uint32_t t = uint32_t((uint64_t(v) * kBarrett) >> 32);
    uint32_t r = v - t * kQ; // in [0, 2q)
    uint32_t fix = geqMask1(r, kQ);
    rem = r - fix * kQ;
    return t + fix;
}

inline uint16_t reduce(uint32_t v)
{
    uint32_t r;
    divModQ(v, r);
    return uint16_t(r);
}

// x mod q for x in [0, 2q): the cheaper reduction after an addition.
inline uint16_t reduceOnce(uint32_t x)
{
    const uint32_t r = x - kQ;
    return uint16_t(r + (kQ & (0u - (r >> 31))));
}

constexpr uint32_t bitRev7(uint32_t i)
{
    uint32_t r = 0;
    for (int b = 0; b < 7; ++b)
        r |= ((i >> b) & 1u) << (6 - b);
    return r;
}

constexpr uint32_t powModQ(uint32_t base, uint32_t e)
{
    uint32_t result = 1;
    for (uint32_t i = 0; i < e; ++i)
        result = (result * base) % kQ;
    return result;
}

// zeta^BitRev7(i) and zeta^(2 BitRev7(i) + 1) for zeta = 17 (FIPS 203 Appendix A).
constexpr auto kZetas = [] {
    std::array<uint16_t, 128> z {};
    for (uint32_t i = 0; i < 128; ++i)
        z[i] = uint16_t(powModQ(17, bitRev7(i)));
    return z;
}();
constexpr auto kGammas = [] {
    std::array<uint16_t, 128> g {};
    for (uint32_t i = 0; i < 128; ++i)
        g[i] = uint16_t(powModQ(17, 2 * bitRev7(i) + 1));
    return g;
}();
static_assert(kZetas[1] == 1729 && kGammas[0] == 17 && kGammas[1] == kQ - 17);

constexpr uint32_t kInv128 = 3303; // 128^-1 mod q
static_assert((kInv128 * 128) % kQ == 1);

// Coefficients always lie in [0, q). Secrets pass through these, so every
// polynomial is wiped when it goes.
struct Poly
{
    std::array<uint16_t, kN> c {};

    Poly() = default;
    Poly(const Poly &) = default;
    Poly &operator=(const Poly &) = default;
    ~Poly() { OPENSSL_cleanse(c.data(), sizeof(c)); }
};

using PolyVec = std::array<Poly, kMaxK>;
using PolyMatrix = std::array<Poly, kMaxK * kMaxK>;

// A fixed-size secret that is wiped when it goes out of scope.
template<size_t N>
struct SecretArray
{
    std::array<uint8_t, N> b {};
    ~SecretArray() { OPENSSL_cleanse(b.data(), N); }
    uint8_t *data() { return b.data(); }
    const uint8_t *data() const { return b.data(); }
    std::span<const uint8_t> view() const { return { b.data(), N }; }
};

void ntt(Poly &f)
{
    int i = 1;
    for (int len = 128; len >= 2; len /= 2) {
        for (int start = 0; start < kN; start += 2 * len) {
            const uint32_t zeta = kZetas[i++];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = reduce(zeta * f.c[j + len]);
                f.c[j + len] = reduceOnce(f.c[j] + kQ - t);
                f.c[j] = reduceOnce(f.c[j] + t);
            }
        }
    }
}

void inverseNtt(Poly &f)
{
    int i = 127;
    for (int len = 2; len <= 128; len *= 2) {
        for (int start = 0; start < kN; start += 2 * len) {
            const uint32_t zeta = kZetas[i--];
            for (int j = start; j < start + len; ++j) {
                const uint32_t t = f.c[j];
                f.c[j] = reduceOnce(t + f.c[j + len]);
                f.c[j + len] = reduce(zeta * (f.c[j + len] + kQ - t));
            }
        }
    }
    for (auto &x : f.c)
        x = reduce(x * kInv128);
}

// Sum of products in the NTT domain (MultiplyNTTs with BaseCaseMultiply),
// reduced once at the end: k <= 4 terms below 2q^2 each fit in 32 bits.
struct Accumulator
{
    std::array<uint32_t, kN> c {};

    Accumulator() = default;
    explicit Accumulator(const Poly &start)
    {
        for (int i = 0; i < kN; ++i)
            c[i] = start.c[i];
    }
    Accumulator(const Accumulator &) = delete;
    Accumulator &operator=(const Accumulator &) = delete;
    ~Accumulator() { OPENSSL_cleanse(c.data(), sizeof(c)); }

    void addProduct(const Poly &f, const Poly &g)
    {
        for (int i = 0; i < 128; ++i) {
            const uint32_t a0 = f.c[2 * i], a1 = f.c[2 * i + 1];
            const uint32_t b0 = g.c[2 * i], b1 = g.c[2 * i + 1];
            c[2 * i] += a0 * b0 + reduce(a1 * b1) * kGammas[i];
            c[2 * i + 1] += a0 * b1 + a1 * b0;
        }
    }

    void store(Poly &out) const
    {
        for (int i = 0; i < kN; ++i)
            out.c[i] = reduce(c[i]);
    }
};

void add(Poly &f, const Poly &g)
{
    for (int i = 0; i < kN; ++i)
        f.c[i] = reduceOnce(f.c[i] + g.c[i]);
}

void subtractFrom(const Poly &f, Poly &g) // g = f - g
{
    for (int i = 0; i < kN; ++i)
        g.c[i] = reduceOnce(f.c[i] + kQ - g.c[i]);
}

// ---- Encoding and compression ----

// ByteEncode_d: 256 d-bit integers, least significant bit first.
void byteEncode(const Poly &f, int d, uint8_t *out)
{
    uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < kN; ++i) {
        acc |= uint32_t(f.c[i]) << bits;
        bits += d;
        while (bits >= 8) {
            *out++ = uint8_t(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
}

// ByteDecode_d without the reduction mod q that d = 12 asks for: callers
// either check the values or reduce them.
void byteDecodeRaw(const uint8_t *in, int d, Poly &f)
{
    const uint32_t mask = (1u << d) - 1;
    uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < kN; ++i) {
        while (bits < d) {
            acc |= uint32_t(*in++) << bits;
            bits += 8;
        }
        f.c[i] = uint16_t(acc & mask);
        acc >>= d;
        bits -= d;
    }
}

void byteDecode12(const uint8_t *in, Poly &f)
{
    byteDecodeRaw(in, 12, f);
    for (auto &x : f.c)
        x = reduce(x);
}

// Compress_d: round(2^d x / q) mod 2^d. q is odd, so there are no ties and
// adding floor(q/2) before the floor division rounds.
void compress(Poly &f, int d)
{
    const uint32_t mask = (1u << d) - 1;
    for (auto &x : f.c) {
        uint32_t rem;
        x = uint16_t(divModQ((uint32_t(x) << d) + kQ / 2, rem) & mask);
    }
}

// Decompress_d: round(q y / 2^d).
void decompress(Poly &f, int d)
{
    for (auto &x : f.c)
        x = uint16_t((uint32_t(x) * kQ + (1u << (d - 1))) >> d);
}

// ---- Hashing on OpenSSL ----

enum class Hash { Sha3_256, Sha3_512, Shake128, Shake256 };

const EVP_MD *fetchedMd(Hash hash)
{
    // Fetched once per process, at first use, from the default library
    // context: a fetch per digest would cost more than the hashing.
    static const MdPtr sha3_256(EVP_MD_fetch(nullptr, "SHA3-256", nullptr));
    static const MdPtr sha3_512(EVP_MD_fetch(nullptr, "SHA3-512", nullptr));
    static const MdPtr shake128(EVP_MD_fetch(nullptr, "SHAKE128", nullptr));
    static const MdPtr shake256(EVP_MD_fetch(nullptr, "SHAKE256", nullptr));
    switch (hash) {
    case Hash::Sha3_256:
        return sha3_256.get();
    case Hash::Sha3_512:
        return sha3_512.get();
    case Hash::Shake128:
        return shake128.get();
    case Hash::Shake256:
        return shake256.get();
    }
    return nullptr;
}

// One digest context reused for every hash of an operation. Any OpenSSL
// failure sticks, so callers check ok() once at the end.
class Hasher
{
public:
    Hasher()
        : m_ctx(EVP_MD_CTX_new())
    {
        m_ok = m_ctx != nullptr;
    }

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    void run(Hash hash, std::initializer_list<std::span<const uint8_t>> input, uint8_t *out, size_t outLen)
    {
        if (!m_ok)
            return;
        const EVP_MD *md = fetchedMd(hash);
        bool good = md && EVP_DigestInit_ex2(m_ctx.get(), md, nullptr) == 1;
        for (auto part : input)
            good = good && EVP_DigestUpdate(m_ctx.get(), part.data(), part.size()) == 1;
        if (hash == Hash::Shake128 || hash == Hash::Shake256) {
            good = good && EVP_DigestFinalXOF(m_ctx.get(), out, outLen) == 1;
        } else {
            unsigned int len = 0;
            good = good && size_t(EVP_MD_get_size(md)) == outLen && EVP_DigestFinal_ex(m_ctx.get(), out, &len) == 1
                && len == outLen;
        }
        if (!good) {
            OPENSSL_cleanse(out, outLen);
            m_ok = false;
        }
    }

private:
    MdCtxPtr m_ctx;
    bool m_ok = false;
};

// ---- Sampling ----

// Reads candidates from 3-byte groups of the stream; returns how many
// coefficients are filled in so far.
int parseUniform(const uint8_t *bytes, size_t len, Poly &a)
{
    int count = 0;
    for (size_t pos = 0; pos + 3 <= len && count < kN; pos += 3) {
        const uint32_t d1 = bytes[pos] | (uint32_t(bytes[pos + 1] & 0x0f) << 8);
        const uint32_t d2 = (bytes[pos + 1] >> 4) | (uint32_t(bytes[pos + 2]) << 4);
        if (d1 < kQ)
            a.c[count++] = uint16_t(d1);
        if (d2 < kQ && count < kN)
            a.c[count++] = uint16_t(d2);
    }
    return count;
}

// SampleNTT(rho‖j‖i). OpenSSL 3.0 cannot squeeze a SHAKE stream in steps,
// so this asks for four blocks, far more than the usual need, and asks again
// for a longer prefix of the same stream in the rare case it runs short.
// The matrix is public: rejection here leaks nothing.
void sampleNtt(Hasher &hasher, const uint8_t *rho, uint8_t j, uint8_t i, Poly &a)
{
    const uint8_t index[2] = { j, i };
    constexpr size_t kShake128Rate = 168;
    std::array<uint8_t, 4 * kShake128Rate> first;
    hasher.run(Hash::Shake128, { { rho, kSymSize }, { index, 2 } }, first.data(), first.size());
    if (!hasher.ok() || parseUniform(first.data(), first.size(), a) == kN)
        return;
    for (size_t len = 2 * first.size(); len <= 512 * kShake128Rate; len *= 2) {
        std::vector<uint8_t> stream(len);
        hasher.run(Hash::Shake128, { { rho, kSymSize }, { index, 2 } }, stream.data(), len);
        if (!hasher.ok() || parseUniform(stream.data(), len, a) == kN)
            return;
    }
    // Cannot happen with a working SHAKE128; fail rather than use a short sample.
    hasher.fail();
    a = Poly();
}

// Fills the k x k matrix A-hat, entry (i, j) at i * k + j.
void generateMatrix(Hasher &hasher, const Params &p, const uint8_t *rho, PolyMatrix &a)
{
    for (int i = 0; i < p.k; ++i)
        for (int j = 0; j < p.k; ++j)
            sampleNtt(hasher, rho, uint8_t(j), uint8_t(i), a[i * p.k + j]);
}

// SamplePolyCBD_eta over PRF_eta(seed, n) = SHAKE256(seed‖n, 64 eta).
void samplePolyCbd(Hasher &hasher, const uint8_t *seed, uint8_t n, int eta, Poly &f)
{
    SecretArray<64 * 3> bytes; // eta is 2 or 3
    const size_t len = size_t(64) * size_t(eta);
    hasher.run(Hash::Shake256, { { seed, kSymSize }, { &n, 1 } }, bytes.data(), len);
    if (eta == 2) {
        // Each byte holds two coefficients of four bits: x0 x1 y0 y1.
        for (int i = 0; i < kN / 2; ++i) {
            const uint32_t b = bytes.b[i];
            const uint32_t sums = (b & 0x55u) + ((b >> 1) & 0x55u);
            f.c[2 * i] = reduceOnce((sums & 3u) + kQ - ((sums >> 2) & 3u));
            f.c[2 * i + 1] = reduceOnce(((sums >> 4) & 3u) + kQ - ((sums >> 6) & 3u));
        }
        return;
    }
    auto bit = [&](int pos) { return uint32_t(bytes.b[pos / 8] >> (pos % 8)) & 1u; };
    for (int i = 0; i < kN; ++i) {
        uint32_t x = 0, y = 0;
        for (int j = 0; j < eta; ++j) {
            x += bit(2 * i * eta + j);
            y += bit(2 * i * eta + eta + j);
        }
        f.c[i] = reduceOnce(x + kQ - y);
    }
}

// ---- K-PKE ----

// K-PKE.KeyGen(d): writes ek_PKE (ByteEncode12(t-hat)‖rho) and dk_PKE
// (ByteEncode12(s-hat)).
void pkeKeyGen(Hasher &hasher, const Params &p, const uint8_t *d, uint8_t *ekPke, uint8_t *dkPke)
{
    SecretArray<64> rhoSigma;
    const uint8_t k = uint8_t(p.k);
    hasher.run(Hash::Sha3_512, { { d, kSymSize }, { &k, 1 } }, rhoSigma.data(), 64);
    const uint8_t *rho = rhoSigma.data();
    const uint8_t *sigma = rhoSigma.data() + kSymSize;

    PolyMatrix a;
    generateMatrix(hasher, p, rho, a);
    PolyVec s, e;
    uint8_t n = 0;
    for (int i = 0; i < p.k; ++i)
        samplePolyCbd(hasher, sigma, n++, p.eta1, s[i]);
    for (int i = 0; i < p.k; ++i)
        samplePolyCbd(hasher, sigma, n++, p.eta1, e[i]);
    for (int i = 0; i < p.k; ++i) {
        ntt(s[i]);
        ntt(e[i]);
    }
    for (int i = 0; i < p.k; ++i) {
        Accumulator sum(e[i]);
        for (int j = 0; j < p.k; ++j)
            sum.addProduct(a[i * p.k + j], s[j]);
        Poly t;
        sum.store(t);
        byteEncode(t, 12, ekPke + 384 * i);
        byteEncode(s[i], 12, dkPke + 384 * i);
    }
    std::memcpy(ekPke + p.polyVecBytes(), rho, kSymSize);
}

// K-PKE.Encrypt(ek_PKE, m, r). The key must already have its full length.
void pkeEncrypt(Hasher &hasher, const Params &p, const uint8_t *ekPke, const uint8_t *m, const uint8_t *r,
                uint8_t *ciphertext)
{
    PolyVec tHat;
    for (int i = 0; i < p.k; ++i)
        byteDecode12(ekPke + 384 * i, tHat[i]);
    const uint8_t *rho = ekPke + p.polyVecBytes();
    PolyMatrix a;
    generateMatrix(hasher, p, rho, a);

    PolyVec y, e1;
    Poly e2;
    uint8_t n = 0;
    for (int i = 0; i < p.k; ++i)
        samplePolyCbd(hasher, r, n++, p.eta1, y[i]);
    for (int i = 0; i < p.k; ++i)
        samplePolyCbd(hasher, r, n++, p.eta2, e1[i]);
    samplePolyCbd(hasher, r, n++, p.eta2, e2);
    for (int i = 0; i < p.k; ++i)
        ntt(y[i]);

    // u = NTT^-1(A-hat^T o y-hat) + e1
    for (int i = 0; i < p.k; ++i) {
        Accumulator sum;
        for (int j = 0; j < p.k; ++j)
            sum.addProduct(a[j * p.k + i], y[j]);
        Poly u;
        sum.store(u);
        inverseNtt(u);
        add(u, e1[i]);
        compress(u, p.du);
        byteEncode(u, p.du, ciphertext + 32 * p.du * i);
    }

    // v = NTT^-1(t-hat^T o y-hat) + e2 + Decompress_1(m)
    Accumulator sum;
    for (int j = 0; j < p.k; ++j)
        sum.addProduct(tHat[j], y[j]);
    Poly v;
    sum.store(v);
    inverseNtt(v);
    add(v, e2);
    Poly mu;
    byteDecodeRaw(m, 1, mu);
    decompress(mu, 1);
    add(v, mu);
    compress(v, p.dv);
    byteEncode(v, p.dv, ciphertext + p.c1Size());
}

// K-PKE.Decrypt(dk_PKE, c).
void pkeDecrypt(const Params &p, const uint8_t *dkPke, const uint8_t *ciphertext, uint8_t *m)
{
    Accumulator sum;
    for (int i = 0; i < p.k; ++i) {
        Poly u, s;
        byteDecodeRaw(ciphertext + 32 * p.du * i, p.du, u);
        decompress(u, p.du);
        ntt(u);
        byteDecode12(dkPke + 384 * i, s);
        sum.addProduct(s, u);
    }
    Poly w;
    sum.store(w);
    inverseNtt(w);
    Poly v;
    byteDecodeRaw(ciphertext + p.c1Size(), p.dv, v);
    decompress(v, p.dv);
    subtractFrom(v, w);
    compress(w, 1);
    byteEncode(w, 1, m);
}

bool modulusCheck(const Params &p, std::span<const uint8_t> ek)
{
    if (ek.size() != p.ekSize())
        return false;
    uint32_t bad = 0;
    for (int i = 0; i < p.k; ++i) {
        Poly t;
        byteDecodeRaw(ek.data() + 384 * i, 12, t);
        for (auto x : t.c)
            bad |= geqMask1(x, kQ);
    }
    return bad == 0;
}

// Keeps the compiler from turning the mask arithmetic below into a branch.
inline uint8_t valueBarrier(uint8_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

} // namespace

MlKem::MlKem(ParameterSet parameterSet)
    : m_set(parameterSet)
{ }

size_t MlKem::encapsulationKeySize() const
{
    return paramsOf(m_set).ekSize();
}

size_t MlKem::decapsulationKeySize() const
{
    return paramsOf(m_set).dkSize();
}

size_t MlKem::ciphertextSize() const
{
    return paramsOf(m_set).ctSize();
}

std::optional<MlKem::KeyPair> MlKem::generateKeyPair() const
{
    SecretArray<kSeedSize> seed;
    if (RAND_priv_bytes(seed.data(), int(kSeedSize)) != 1)
        return std::nullopt;
    return deriveKeyPair(seed.view());
}

std::optional<MlKem::KeyPair> MlKem::deriveKeyPair(std::span<const uint8_t> seed) const
{
    if (seed.size() != kSeedSize)
        return std::nullopt;
    const Params &p = paramsOf(m_set);
    const uint8_t *d = seed.data();
    const uint8_t *z = seed.data() + kSymSize;

    KeyPair pair;
    pair.encapsulationKey.resize(p.ekSize());
    pair.decapsulationKey = SecretBytes(p.dkSize(), 0);
    uint8_t *dk = pair.decapsulationKey.data();

    Hasher hasher;
    pkeKeyGen(hasher, p, d, pair.encapsulationKey.data(), dk);
    // dk = dk_PKE ‖ ek ‖ H(ek) ‖ z
    uint8_t *dkEk = dk + p.polyVecBytes();
    std::memcpy(dkEk, pair.encapsulationKey.data(), p.ekSize());
    hasher.run(Hash::Sha3_256, { pair.encapsulationKey }, dkEk + p.ekSize(), kSymSize);
    std::memcpy(dkEk + p.ekSize() + kSymSize, z, kSymSize);
    if (!hasher.ok())
        return std::nullopt;
    return pair;
}

std::optional<MlKem::Encapsulation> MlKem::encapsulate(std::span<const uint8_t> encapsulationKey) const
{
    SecretArray<kMessageSize> m;
    if (RAND_priv_bytes(m.data(), int(kMessageSize)) != 1)
        return std::nullopt;
    return encapsulate(encapsulationKey, m.view());
}

std::optional<MlKem::Encapsulation> MlKem::encapsulate(std::span<const uint8_t> encapsulationKey,
                                                       std::span<const uint8_t> message) const
{
    const Params &p = paramsOf(m_set);
    if (message.size() != kMessageSize || !modulusCheck(p, encapsulationKey))
        return std::nullopt;

    Hasher hasher;
    std::array<uint8_t, kSymSize> ekHash;
    hasher.run(Hash::Sha3_256, { encapsulationKey }, ekHash.data(), ekHash.size());
    // (K, r) = G(m ‖ H(ek))
    SecretArray<64> kr;
    hasher.run(Hash::Sha3_512, { message, ekHash }, kr.data(), 64);

    Encapsulation result;
    result.ciphertext.resize(p.ctSize());
    pkeEncrypt(hasher, p, encapsulationKey.data(), message.data(), kr.data() + kSymSize, result.ciphertext.data());
    if (!hasher.ok())
        return std::nullopt;
    result.sharedSecret = SecretBytes(kr.data(), kr.data() + kSharedSecretSize);
    return result;
}

std::optional<SecretBytes> MlKem::decapsulate(std::span<const uint8_t> decapsulationKey,
                                              std::span<const uint8_t> ciphertext) const
{
    const Params &p = paramsOf(m_set);
    if (ciphertext.size() != p.ctSize() || !checkDecapsulationKey(decapsulationKey))
        return std::nullopt;

    const uint8_t *dkPke = decapsulationKey.data();
    const uint8_t *ekPke = dkPke + p.polyVecBytes();
    const uint8_t *h = ekPke + p.ekSize();
    const uint8_t *z = h + kSymSize;

    Hasher hasher;
    SecretArray<kMessageSize> mPrime;
    pkeDecrypt(p, dkPke, ciphertext.data(), mPrime.data());
    // (K', r') = G(m' ‖ h); K-bar = J(z ‖ c)
    SecretArray<64> kr;
    hasher.run(Hash::Sha3_512, { mPrime.view(), { h, kSymSize } }, kr.data(), 64);
    SecretArray<kSharedSecretSize> kBar;
    hasher.run(Hash::Shake256, { { z, kSymSize }, ciphertext }, kBar.data(), kSharedSecretSize);

    SecretBytes reencrypted(p.ctSize(), 0);
    pkeEncrypt(hasher, p, ekPke, mPrime.data(), kr.data() + kSymSize, reencrypted.data());
    if (!hasher.ok())
        return std::nullopt;

    // Implicit rejection: pick K' or K-bar without branching on the result
    // of the comparison, which depends on the secret key.
    const uint32_t differs = uint32_t(CRYPTO_memcmp(reencrypted.data(), ciphertext.data(), ciphertext.size()));
    const uint8_t rejectMask = valueBarrier(uint8_t(0u - ((differs | (0u - differs)) >> 31)));
    SecretBytes shared(kSharedSecretSize, 0);
    for (size_t i = 0; i < kSharedSecretSize; ++i)
        shared[i] = uint8_t((kr.b[i] & ~rejectMask) | (kBar.b[i] & rejectMask));
    return shared;
}

bool MlKem::checkEncapsulationKey(std::span<const uint8_t> encapsulationKey) const
{
    return modulusCheck(paramsOf(m_set), encapsulationKey);
}

bool MlKem::checkDecapsulationKey(std::span<const uint8_t> decapsulationKey) const
{
    const Params &p = paramsOf(m_set);
    if (decapsulationKey.size() != p.dkSize())
        return false;
    const uint8_t *ek = decapsulationKey.data() + p.polyVecBytes();
    Hasher hasher;
    std::array<uint8_t, kSymSize> ekHash;
    hasher.run(Hash::Sha3_256, { { ek, p.ekSize() } }, ekHash.data(), ekHash.size());
    return hasher.ok() && CRYPTO_memcmp(ekHash.data(), ek + p.ekSize(), kSymSize) == 0;
}

} // namespace ZivraMls::Crypto
