#include "mls/crypto/nettle_p384_backend.h"

#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/sha2.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ZivraMls::Crypto {

namespace {

using Kind = CryptoError::Kind;

constexpr size_t kSize = 48;
constexpr size_t kLimbBytes = sizeof(mp_limb_t);
constexpr size_t kLimbs = kSize / kLimbBytes;
static_assert(GMP_NAIL_BITS == 0 && kSize % kLimbBytes == 0, "48-byte values must fill whole limbs");

// Attempts at a value in [1, n-1] before giving up: each fails with a
// probability below 2^-189, so running out means a broken generator.
constexpr int kRandomAttempts = 8;

// The field prime, big-endian: coordinates at or above it are refused, as
// OpenSSL refuses them.
constexpr std::array<uint8_t, kSize> kFieldPrime = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
};

// The group order n, big-endian.
constexpr std::array<uint8_t, kSize> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc7, 0x63, 0x4d, 0x81, 0xf4, 0x37, 0x2d, 0xdf,
    0x58, 0x1a, 0x0d, 0xb2, 0x48, 0xb0, 0xa7, 0x7a, 0xec, 0xec, 0x19, 0x6a, 0xcc, 0xc5, 0x29, 0x73,
};

Unexpected<CryptoError> fail(Kind kind, const char *message)
{
    return unexpected(CryptoError::make(kind, message));
}

const ecc_curve *p384()
{
    return nettle_get_secp_384r1();
}

// Big-endian bytes to GMP's little-endian limbs and back.
void toLimbs(const uint8_t *bytes, mp_limb_t *limbs)
{
    for (size_t i = 0; i < kLimbs; ++i) {
        const uint8_t *at = bytes + kSize - (i + 1) * kLimbBytes;
        mp_limb_t value = 0;
        for (size_t j = 0; j < kLimbBytes; ++j)
            value = (value << 8) | at[j];
        limbs[i] = value;
    }
}

void fromLimbs(const mp_limb_t *limbs, uint8_t *bytes)
{
    for (size_t i = 0; i < kLimbs; ++i) {
        mp_limb_t value = limbs[i];
        uint8_t *at = bytes + kSize - (i + 1) * kLimbBytes;
        for (size_t j = kLimbBytes; j-- > 0;) {
            at[j] = static_cast<uint8_t>(value);
            value >>= 8;
        }
    }
}

// A scalar (Nettle's limbs, wiped before they are freed).
class Scalar
{
public:
    Scalar() { ecc_scalar_init(&m_scalar, p384()); }
    ~Scalar()
    {
        OPENSSL_cleanse(m_scalar.p, kLimbs * kLimbBytes);
        ecc_scalar_clear(&m_scalar);
    }
    Scalar(const Scalar &) = delete;
    Scalar &operator=(const Scalar &) = delete;

    // False, leaving the scalar as it was, unless bytes (kSize, big-endian)
    // lie in [1, n-1].
    bool set(const uint8_t *bytes)
    {
        std::array<mp_limb_t, kLimbs> limbs;
        toLimbs(bytes, limbs.data());
        mpz_t view;
        const bool ok = ecc_scalar_set(&m_scalar, mpz_roinit_n(view, limbs.data(), kLimbs)) == 1;
        OPENSSL_cleanse(limbs.data(), sizeof(limbs));
        return ok;
    }

    // A uniform value of [1, n-1] from the process's CSPRNG.
    bool setRandom()
    {
        SecretBytes bytes(kSize);
        for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
            if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
                return false;
            if (set(bytes.data()))
                return true;
        }
        return false;
    }

    const ecc_scalar *get() const { return &m_scalar; }
    const mp_limb_t *limbs() const { return m_scalar.p; }

private:
    ecc_scalar m_scalar;
};

// A point in affine coordinates, x then y, each kLimbs limbs; wiped before
// it is freed, since an ECDH result's x is the shared secret.
class Point
{
public:
    Point() { ecc_point_init(&m_point, p384()); }
    ~Point()
    {
        OPENSSL_cleanse(m_point.p, 2 * kLimbs * kLimbBytes);
        ecc_point_clear(&m_point);
    }
    Point(const Point &) = delete;
    Point &operator=(const Point &) = delete;

    // False unless bytes are 04 || X || Y with X and Y below the field prime
    // and the point on the curve.
    bool set(ByteView bytes)
    {
        if (bytes.size() != 1 + 2 * kSize || bytes[0] != 0x04)
            return false;
        const uint8_t *x = bytes.data() + 1;
        const uint8_t *y = x + kSize;
        if (std::memcmp(x, kFieldPrime.data(), kSize) >= 0 || std::memcmp(y, kFieldPrime.data(), kSize) >= 0)
            return false;
        std::array<mp_limb_t, kLimbs> xLimbs;
        std::array<mp_limb_t, kLimbs> yLimbs;
        toLimbs(x, xLimbs.data());
        toLimbs(y, yLimbs.data());
        mpz_t xView;
        mpz_t yView;
        return ecc_point_set(&m_point, mpz_roinit_n(xView, xLimbs.data(), kLimbs),
                             mpz_roinit_n(yView, yLimbs.data(), kLimbs))
            == 1;
    }

    Bytes encoded() const
    {
        Bytes out(1 + 2 * kSize);
        out[0] = 0x04;
        fromLimbs(m_point.p, out.data() + 1);
        fromLimbs(m_point.p + kLimbs, out.data() + 1 + kSize);
        return out;
    }

    SecretBytes x() const
    {
        SecretBytes out(kSize);
        fromLimbs(m_point.p, out.data());
        return out;
    }

    ecc_point *get() { return &m_point; }
    const ecc_point *get() const { return &m_point; }

private:
    ecc_point m_point;
};

class NettlePrivateKey final : public EcBackend::PrivateKey
{
public:
    Scalar scalar;
};

class NettlePublicKey final : public EcBackend::PublicKey
{
public:
    Point point;
};

std::array<uint8_t, SHA384_DIGEST_SIZE> sha384(ByteView data)
{
    sha384_ctx ctx;
    sha384_init(&ctx);
    sha384_update(&ctx, data.size(), nonNull(data).data());
    std::array<uint8_t, SHA384_DIGEST_SIZE> digest;
    sha384_digest(&ctx, digest.size(), digest.data());
    return digest;
}

// --- The DER of an ECDSA signature: SEQUENCE { INTEGER r, INTEGER s } ---
//
// Exactly as strict as OpenSSL, which parses and then demands that its own
// encoding of what it read gives back the input: minimal lengths and
// integers, no trailing bytes. Values that cannot lie in [1, n-1] are
// refused here already; zero passes and fails the verification.

void appendInteger(Bytes &out, const uint8_t *value)
{
    size_t start = 0;
    while (start + 1 < kSize && value[start] == 0)
        ++start;
    const bool pad = (value[start] & 0x80) != 0; // keep it positive
    out.push_back(0x02);
    out.push_back(static_cast<uint8_t>(kSize - start + (pad ? 1 : 0)));
    if (pad)
        out.push_back(0x00);
    out.insert(out.end(), value + start, value + kSize);
}

Bytes encodeSignature(const uint8_t *r, const uint8_t *s)
{
    Bytes body;
    body.reserve(2 * (kSize + 3));
    appendInteger(body, r);
    appendInteger(body, s);
    Bytes out { 0x30, static_cast<uint8_t>(body.size()) }; // at most 102: the short form
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The INTEGER at in[pos], left-padded into value (kSize bytes).
bool readInteger(ByteView in, size_t &pos, uint8_t *value)
{
    // A long-form length is either not minimal or too long for a value
    // below n: refused either way.
    if (in.size() - pos < 2 || in[pos] != 0x02 || in[pos + 1] == 0 || in[pos + 1] >= 0x80)
        return false;
    const size_t length = in[pos + 1];
    pos += 2;
    if (in.size() - pos < length)
        return false;
    ByteView content = in.subspan(pos, length);
    pos += length;
    if (content[0] & 0x80)
        return false; // negative
    if (content.size() > 1 && content[0] == 0x00 && !(content[1] & 0x80))
        return false; // a leading zero byte that is not needed
    if (content[0] == 0x00)
        content = content.subspan(1);
    if (content.size() > kSize)
        return false;
    std::memset(value, 0, kSize - content.size());
    std::copy(content.begin(), content.end(), value + (kSize - content.size()));
    return true;
}

bool decodeSignature(ByteView der, uint8_t *r, uint8_t *s)
{
    if (der.size() < 2 || der[0] != 0x30 || der[1] >= 0x80 || der[1] != der.size() - 2)
        return false;
    size_t pos = 2;
    return readInteger(der, pos, r) && readInteger(der, pos, s) && pos == der.size();
}

// Public integers for the check below (GMP's mpz, freed on scope exit).
class Integer
{
public:
    Integer() { mpz_init(m_value); }
    explicit Integer(const uint8_t *bytes)
    {
        mpz_init(m_value);
        mpz_import(m_value, kSize, 1, 1, 1, 0, bytes);
    }
    ~Integer() { mpz_clear(m_value); }
    Integer(const Integer &) = delete;
    Integer &operator=(const Integer &) = delete;

    mpz_ptr get() { return m_value; }
    std::array<uint8_t, kSize> bytes() const
    {
        std::array<uint8_t, kSize> out {};
        // The size first: it must fit. (mpz_export with no buffer would
        // allocate one for the caller to free.)
        size_t count = mpz_sgn(m_value) == 0 ? 0 : (mpz_sizeinbase(m_value, 2) + 7) / 8;
        if (count <= kSize)
            mpz_export(out.data() + (kSize - count), &count, 1, 1, 1, 0, m_value);
        return out;
    }

private:
    mpz_t m_value;
};

// Nettle adds u1*G and u2*Q with a formula that fails when the two are
// the same point, and refuses such a signature even when it is valid
// (only the key's holder can make one). OpenSSL accepts it: a member could
// otherwise sign a message that some clients take and others drop. So a
// refusal is reconsidered for that case alone: it is valid when u1*G ==
// u2*Q and x(2*u1*G) = r mod n. Everything here is public.
bool validByDoubling(const Point &key, const std::array<uint8_t, SHA384_DIGEST_SIZE> &digest, const uint8_t *rBytes,
                     const uint8_t *sBytes)
{
    Integer n(kOrder.data());
    Integer r(rBytes);
    Integer s(sBytes);
    Integer e(digest.data()); // SHA-384 is as long as n: no truncation
    Integer w;
    if (mpz_sgn(r.get()) <= 0 || mpz_cmp(r.get(), n.get()) >= 0 || mpz_sgn(s.get()) <= 0
        || mpz_cmp(s.get(), n.get()) >= 0 || mpz_invert(w.get(), s.get(), n.get()) == 0)
        return false;
    Integer u1;
    Integer u2;
    mpz_mul(u1.get(), e.get(), w.get());
    mpz_mod(u1.get(), u1.get(), n.get());
    mpz_mul(u2.get(), r.get(), w.get());
    mpz_mod(u2.get(), u2.get(), n.get());
    if (mpz_sgn(u1.get()) == 0) // then Nettle adds nothing and was right
        return false;
    Scalar u1Scalar;
    Scalar u2Scalar;
    if (!u1Scalar.set(u1.bytes().data()) || !u2Scalar.set(u2.bytes().data()))
        return false;
    Point first;
    Point second;
    ecc_point_mul_g(first.get(), u1Scalar.get());
    ecc_point_mul(second.get(), u2Scalar.get(), key.get());
    if (first.encoded() != second.encoded())
        return false;
    Integer doubled;
    mpz_mul_2exp(doubled.get(), u1.get(), 1);
    mpz_mod(doubled.get(), doubled.get(), n.get());
    Scalar doubledScalar;
    if (!doubledScalar.set(doubled.bytes().data()))
        return false;
    Point sum;
    ecc_point_mul_g(sum.get(), doubledScalar.get());
    const SecretBytes x = sum.x();
    Integer xValue(x.data());
    mpz_mod(xValue.get(), xValue.get(), n.get());
    return mpz_cmp(xValue.get(), r.get()) == 0;
}

} // namespace

NettleP384Backend::NettleP384Backend()
    : EcBackend(EcCurve::P384)
{ }

std::shared_ptr<const NettleP384Backend> NettleP384Backend::get()
{
    static const std::shared_ptr<const NettleP384Backend> instance =
        ecc_size(p384()) == static_cast<mp_size_t>(kLimbs) ? std::make_shared<const NettleP384Backend>() : nullptr;
    return instance;
}

CryptoResult<EcBackend::KeyPair> NettleP384Backend::generate() const
{
    ErrorScope errors;
    auto key = std::make_unique<NettlePrivateKey>();
    if (!key->scalar.setRandom())
        return fail(Kind::Random, "the random generator failed");
    Point point;
    ecc_point_mul_g(point.get(), key->scalar.get());
    KeyPair pair;
    pair.scalar = SecretBytes(kSize);
    fromLimbs(key->scalar.limbs(), pair.scalar.data());
    pair.publicKey = point.encoded();
    pair.privateKey = std::move(key);
    return pair;
}

CryptoResult<std::unique_ptr<EcBackend::PrivateKey>> NettleP384Backend::privateKey(ByteView scalar,
                                                                                   Bytes *publicOut) const
{
    if (scalar.empty() || scalar.size() > kSize)
        return fail(Kind::InvalidKey, "EC scalar of the wrong size");
    SecretBytes padded(kSize, 0);
    std::copy(scalar.begin(), scalar.end(), padded.begin() + static_cast<ptrdiff_t>(kSize - scalar.size()));
    auto key = std::make_unique<NettlePrivateKey>();
    if (!key->scalar.set(padded.data()))
        return fail(Kind::InvalidKey, "EC scalar outside [1, n-1]");
    if (publicOut) {
        Point point;
        ecc_point_mul_g(point.get(), key->scalar.get());
        *publicOut = point.encoded();
    }
    return std::unique_ptr<PrivateKey>(std::move(key));
}

CryptoResult<std::unique_ptr<EcBackend::PublicKey>> NettleP384Backend::publicKey(ByteView point) const
{
    if (point.size() != pointSize() || point[0] != 0x04)
        return fail(Kind::InvalidKey, "not an uncompressed point");
    auto key = std::make_unique<NettlePublicKey>();
    if (!key->point.set(point))
        return fail(Kind::InvalidKey, "not a point of the curve");
    return std::unique_ptr<PublicKey>(std::move(key));
}

CryptoResult<Bytes> NettleP384Backend::sign(const PrivateKey &key, ByteView data) const
{
    const auto *own = dynamic_cast<const NettlePrivateKey *>(&key);
    if (!own)
        return fail(Kind::InvalidKey, "not a key of this backend");
    ErrorScope errors;
    const auto digest = sha384(data);
    // The low-level signing call takes the nonce from us: Nettle's random
    // callback cannot report a failed generator, and this way the nonce and
    // the scratch space holding its traces are wiped.
    Scalar nonce;
    std::vector<mp_limb_t> scratch(static_cast<size_t>(ecc_ecdsa_sign_itch(p384())));
    std::array<mp_limb_t, kLimbs> r {};
    std::array<mp_limb_t, kLimbs> s {};
    const auto isZero = [](const std::array<mp_limb_t, kLimbs> &limbs) {
        return std::all_of(limbs.begin(), limbs.end(), [](mp_limb_t limb) { return limb == 0; });
    };
    bool signedOk = false;
    for (int attempt = 0; attempt < kRandomAttempts && !signedOk; ++attempt) {
        if (!nonce.setRandom())
            break;
        ecc_ecdsa_sign(p384(), own->scalar.limbs(), nonce.limbs(), digest.size(), digest.data(), r.data(), s.data(),
                       scratch.data());
        // r or s of zero happens with probability about 2^-383; draw again.
        signedOk = !isZero(r) && !isZero(s);
    }
    OPENSSL_cleanse(scratch.data(), scratch.size() * kLimbBytes);
    if (!signedOk)
        return fail(Kind::Random, "the random generator failed");
    std::array<uint8_t, kSize> rBytes;
    std::array<uint8_t, kSize> sBytes;
    fromLimbs(r.data(), rBytes.data());
    fromLimbs(s.data(), sBytes.data());
    return encodeSignature(rBytes.data(), sBytes.data());
}

CryptoResult<void> NettleP384Backend::verify(const PublicKey &key, ByteView signature, ByteView data) const
{
    const auto *peer = dynamic_cast<const NettlePublicKey *>(&key);
    if (!peer)
        return fail(Kind::InvalidKey, "not a key of this backend");
    if (signature.empty())
        return fail(Kind::Signature, "empty signature");
    std::array<uint8_t, kSize> rBytes;
    std::array<uint8_t, kSize> sBytes;
    if (!decodeSignature(signature, rBytes.data(), sBytes.data()))
        return fail(Kind::Signature, "not a DER ECDSA signature");
    std::array<mp_limb_t, kLimbs> r;
    std::array<mp_limb_t, kLimbs> s;
    toLimbs(rBytes.data(), r.data());
    toLimbs(sBytes.data(), s.data());
    const auto digest = sha384(data);
    std::vector<mp_limb_t> scratch(static_cast<size_t>(ecc_ecdsa_verify_itch(p384())));
    // Refuses r or s outside [1, n-1] itself.
    if (ecc_ecdsa_verify(p384(), peer->point.get()->p, digest.size(), digest.data(), r.data(), s.data(), scratch.data())
            != 1
        && !validByDoubling(peer->point, digest, rBytes.data(), sBytes.data()))
        return fail(Kind::Signature, "signature does not verify");
    return {};
}

CryptoResult<SecretBytes> NettleP384Backend::dh(const PrivateKey &own, const PublicKey &peer) const
{
    const auto *ownKey = dynamic_cast<const NettlePrivateKey *>(&own);
    const auto *peerKey = dynamic_cast<const NettlePublicKey *>(&peer);
    if (!ownKey || !peerKey)
        return fail(Kind::InvalidKey, "not a key of this backend");
    // The peer is a point of the curve and the scalar lies in [1, n-1]: on
    // a curve of prime order the product is never the point at infinity.
    Point shared;
    ecc_point_mul(shared.get(), ownKey->scalar.get(), peerKey->point.get());
    return shared.x();
}

} // namespace ZivraMls::Crypto
