#include "zivra_ec.h"

#include "zivra_openssl_p.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zivra_internal;

// Wipes a stack area when it goes out of scope.
template<size_t N>
struct SecretBytes
{
    uint8_t bytes[N] {};
    ~SecretBytes() { OPENSSL_cleanse(bytes, N); }
};

constexpr const char *kGroupName = SN_secp521r1;
constexpr size_t kScalarSize = 66;

bool present(const zivra_buffer *b)
{
    return b && b->bytes && b->length > 0;
}

const char *mdName(zivra_digest digest)
{
    switch (digest.digest_id) {
    case 1:
        return "SHA256";
    case 2:
        return "SHA384";
    case 3:
        return "SHA512";
    default:
        return nullptr;
    }
}

// Only P-521 exists; a curve handed in by value is trusted for its id only.
const zivra_ec_curve *knownCurve(const zivra_ec_curve *curve)
{
    return curve ? zivra_ec_curve_find(curve->curve_id) : nullptr;
}

bool isP521(const EVP_PKEY *pkey)
{
    if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_EC)
        return false;
    char name[64] = {};
    size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) != 1)
        return false;
    return std::strcmp(name, kGroupName) == 0;
}

// On the curve and not the point at infinity; with a cofactor of 1 that is
// also the order check.
bool publicPointValid(EVP_PKEY *pkey)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
    return ctx && EVP_PKEY_public_check_quick(ctx.get()) == 1;
}

const char *pointFormatName(uint8_t firstOctet)
{
    switch (firstOctet) {
    case 0x02:
    case 0x03:
        return OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED;
    case 0x04:
        return OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED;
    case 0x06:
    case 0x07:
        return OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_HYBRID;
    default:
        return nullptr;
    }
}

// Public data (curve id byte 0, octet point) to a checked libcrypto key.
Pkey publicKeyFromData(const zivra_buffer *data)
{
    if (!present(data) || data->length < 2 || data->bytes[0] != EC_CURVE_ID_NIST_P521)
        return nullptr;
    const char *format = pointFormatName(data->bytes[1]);
    if (!format)
        return nullptr;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(kGroupName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, data->bytes + 1, data->length - 1),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    Pkey pkey(raw);
    if (!isP521(pkey.get()) || !publicPointValid(pkey.get()))
        return nullptr;
    // Re-encoded public data keeps the point form it arrived in.
    if (EVP_PKEY_set_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, format) != 1)
        return nullptr;
    return pkey;
}

// Big-endian order of the P-521 group.
constexpr uint8_t kOrder[kScalarSize] = {
    0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfa,
    0x51, 0x86, 0x87, 0x83, 0xbf, 0x2f, 0x96, 0x6b, 0x7f, 0xcc, 0x01, 0x48, 0xf7, 0x09, 0xa5, 0xd0, 0x3b,
    0xb5, 0xc9, 0xb8, 0x89, 0x9c, 0x47, 0xae, 0xbb, 0x6f, 0xb7, 0x1e, 0x91, 0x38, 0x64, 0x09,
};
// OBJECT IDENTIFIER 1.3.132.0.35 (secp521r1).
constexpr uint8_t kCurveOid[] = { 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23 };
constexpr size_t kMaxPointSize = 1 + 2 * kScalarSize;

// The scalar and the public point carried by a private key's DER.
struct PrivateParts
{
    SecretBytes<kScalarSize> scalar; // big-endian
    uint8_t point[kMaxPointSize] {};
    size_t pointLength = 0; // 0 when the DER carries no public point
};

bool scalarInRange(const uint8_t *scalar)
{
    bool nonZero = false;
    for (size_t i = 0; i < kScalarSize; ++i)
        nonZero = nonZero || scalar[i] != 0;
    return nonZero && std::memcmp(scalar, kOrder, kScalarSize) < 0;
}

// Bounded reader of DER tag-length-value items.
struct DerReader
{
    const uint8_t *p;
    size_t n;

    bool read(uint8_t tag, DerReader &content)
    {
        if (n < 2 || p[0] != tag)
            return false;
        size_t length = p[1];
        size_t header = 2;
        if (length == 0x81) {
            if (n < 3 || p[2] < 0x80)
                return false;
            length = p[2];
            header = 3;
        } else if (length == 0x82) {
            if (n < 4)
                return false;
            length = (size_t(p[2]) << 8) | p[3];
            if (length < 0x100)
                return false;
            header = 4;
        } else if (length > 0x7f) {
            return false;
        }
        if (n - header < length)
            return false;
        content = { p + header, length };
        p += header + length;
        n -= header + length;
        return true;
    }
};

// The layout libcrypto writes for a named-curve P-521 key: SEQUENCE of
// version 1, the 66-byte scalar, [0] the curve OID, [1] the public point.
// Everything else goes through the general decoder.
bool readCanonicalPrivateDer(const zivra_buffer *der, PrivateParts &out)
{
    DerReader in { der->bytes, static_cast<size_t>(der->length) };
    DerReader seq {}, version {}, scalar {}, params {}, pub {}, bits {};
    if (!in.read(0x30, seq) || in.n != 0 || !seq.read(0x02, version) || version.n != 1 || version.p[0] != 1
        || !seq.read(0x04, scalar) || scalar.n != kScalarSize || !seq.read(0xa0, params) || params.n != sizeof kCurveOid
        || std::memcmp(params.p, kCurveOid, sizeof kCurveOid) != 0 || !seq.read(0xa1, pub) || seq.n != 0
        || !pub.read(0x03, bits) || pub.n != 0 || bits.n < 2 || bits.p[0] != 0 || bits.n - 1 > kMaxPointSize)
        return false;
    std::memcpy(out.scalar.bytes, scalar.p, kScalarSize);
    out.pointLength = bits.n - 1;
    std::memcpy(out.point, bits.p + 1, out.pointLength);
    return true;
}

bool readAnyPrivateDer(const zivra_buffer *der, PrivateParts &out)
{
    if (der->length > LONG_MAX)
        return false;
    const unsigned char *p = der->bytes;
    Pkey pkey(d2i_PrivateKey_ex(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der->length), nullptr, nullptr));
    if (!isP521(pkey.get()))
        return false;
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
        return false;
    Bn scalar(raw);
    if (BN_bn2binpad(scalar.get(), out.scalar.bytes, kScalarSize) != static_cast<int>(kScalarSize))
        return false;
    if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, out.point, sizeof out.point,
                                        &out.pointLength)
        != 1)
        out.pointLength = 0;
    return true;
}

bool readPrivateDer(const zivra_buffer *der, PrivateParts &out)
{
    if (!present(der))
        return false;
    if (!readCanonicalPrivateDer(der, out) && !readAnyPrivateDer(der, out))
        return false;
    return scalarInRange(out.scalar.bytes);
}

// scalar x generator, in the point form named by form's first octet.
bool pointForScalar(const uint8_t *scalarBytes, point_conversion_form_t form, uint8_t *out, size_t &length)
{
    Group group(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_secp521r1));
    BnCtx bnCtx(BN_CTX_new());
    Bn scalar(BN_secure_new());
    Point point(group ? EC_POINT_new(group.get()) : nullptr);
    if (!point || !bnCtx || !scalar || !BN_bin2bn(scalarBytes, kScalarSize, scalar.get())
        || EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, bnCtx.get()) != 1)
        return false;
    length = EC_POINT_point2oct(group.get(), point.get(), form, out, kMaxPointSize, bnCtx.get());
    return length > 0;
}

point_conversion_form_t pointForm(uint8_t firstOctet)
{
    switch (firstOctet) {
    case 0x02:
    case 0x03:
        return POINT_CONVERSION_COMPRESSED;
    case 0x06:
    case 0x07:
        return POINT_CONVERSION_HYBRID;
    default:
        return POINT_CONVERSION_UNCOMPRESSED;
    }
}

// A libcrypto key pair from a scalar and its public point.
Pkey keyPair(const PrivateParts &parts)
{
    SecretBytes<kScalarSize> native;
    Bn scalar(BN_secure_new());
    if (!scalar || !BN_bin2bn(parts.scalar.bytes, kScalarSize, scalar.get())
        || BN_bn2nativepad(scalar.get(), native.bytes, kScalarSize) != static_cast<int>(kScalarSize))
        return nullptr;
    const char *format = pointFormatName(parts.point[0]);
    if (parts.pointLength == 0 || !format)
        return nullptr;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(kGroupName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t *>(parts.point),
                                          parts.pointLength),
        OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native.bytes, kScalarSize),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params) != 1)
        return nullptr;
    Pkey pkey(raw);
    if (EVP_PKEY_set_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, format) != 1)
        return nullptr;
    return pkey;
}

// For signing and ECDH: the scalar is all that is used, so the stored
// point is taken as it stands (a DER without one gets it computed).
Pkey privateKeyForUse(const zivra_buffer *der)
{
    PrivateParts parts;
    if (!readPrivateDer(der, parts))
        return nullptr;
    if (parts.pointLength == 0
        && !pointForScalar(parts.scalar.bytes, POINT_CONVERSION_UNCOMPRESSED, parts.point, parts.pointLength))
        return nullptr;
    return keyPair(parts);
}

// For import: the public point must be the one that belongs to the scalar.
Pkey privateKeyChecked(PrivateParts &parts)
{
    const point_conversion_form_t form =
        parts.pointLength > 0 ? pointForm(parts.point[0]) : POINT_CONVERSION_UNCOMPRESSED;
    uint8_t computed[kMaxPointSize];
    size_t computedLength = 0;
    if (!pointForScalar(parts.scalar.bytes, form, computed, computedLength))
        return nullptr;
    if (parts.pointLength > 0
        && (parts.pointLength != computedLength || std::memcmp(parts.point, computed, computedLength) != 0))
        return nullptr;
    std::memcpy(parts.point, computed, computedLength);
    parts.pointLength = computedLength;
    return keyPair(parts);
}

zivra_buffer *encodedPublicData(EVP_PKEY *pkey)
{
    uint8_t point[1 + 2 * kScalarSize + 8];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) != 1 || len == 0)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty(1 + len);
    if (!out)
        return nullptr;
    out->bytes[0] = EC_CURVE_ID_NIST_P521;
    std::memcpy(out->bytes + 1, point, len);
    return out;
}

zivra_buffer *encodedPrivateData(EVP_PKEY *pkey)
{
    // Stored keys always name their curve, whatever the imported DER did.
    if (EVP_PKEY_set_utf8_string_param(pkey, OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_GROUP) != 1)
        return nullptr;
    const int len = i2d_PrivateKey(pkey, nullptr);
    if (len <= 0)
        return nullptr;
    SecretBuffer out(zivra_buffer_create_empty_zero(static_cast<uint64_t>(len)));
    if (!out.b)
        return nullptr;
    unsigned char *p = out.b->bytes;
    if (i2d_PrivateKey(pkey, &p) != len)
        return nullptr;
    return out.release();
}

zivra_ec_key *keyFromPkey(EVP_PKEY *pkey, bool withPrivate)
{
    zivra_buffer *pub = encodedPublicData(pkey);
    if (!pub)
        return nullptr;
    zivra_buffer *priv = nullptr;
    if (withPrivate) {
        priv = encodedPrivateData(pkey);
        if (!priv) {
            zivra_buffer_destroy(&pub);
            return nullptr;
        }
    }
    return zivra_ec_key_create(EC_CURVE_NIST_P521, pub, priv);
}

zivra_ecdsa_result *ecdsaFromBytes(const uint8_t *bytes, uint64_t length)
{
    if (!bytes || length < 2)
        return nullptr;
    const zivra_ec_curve *curve = zivra_ec_curve_find(bytes[0] >> 4);
    const zivra_digest *digest = zivra_digest_find_with_id(bytes[0] & 0x0f);
    const uint64_t start = 2 + static_cast<uint64_t>(bytes[1]);
    if (!curve || !digest || start >= length)
        return nullptr;
    zivra_buffer *signature = zivra_buffer_create(bytes + start, length - start);
    return signature ? zivra_ecdsa_result_create(*curve, *digest, signature) : nullptr;
}

zivra_cipher_key *ecdhMessageKey(const zivra_ecdh_cipher_ctx *ctx, const zivra_ec_key *peer, const zivra_kdf_meta *meta)
{
    if (!ctx || !peer || !meta || meta->algo.algo_type != ZIVRA_KDF_TYPE_HKDF || !ctx->engine.gen_shared_secret)
        return nullptr;
    zivra_kdf_meta *sized = zivra_kdf_meta_copy(meta);
    if (!sized)
        return nullptr;
    // Key length follows the context cipher, whatever size the meta asks for.
    sized->algo.output_size = ctx->cipher.key_length;
    zivra_buffer *secret = ctx->engine.gen_shared_secret(ctx->local_key, peer);
    zivra_kdf_result *derived = secret ? zivra_perform_kdf_meta(sized, secret) : nullptr;
    zivra_buffer_destroy_zero(&secret);
    zivra_kdf_meta_destroy(&sized);
    zivra_cipher_key *key = nullptr;
    if (derived && derived->hash)
        key = zivra_cipher_key_create(ctx->cipher, zivra_buffer_copy(derived->hash));
    zivra_kdf_result_destroy(&derived);
    return key;
}

} // namespace

extern "C" {

const zivra_ec_curve EC_CURVE_NIST_P521 = { EC_CURVE_ID_NIST_P521, EC_CURVE_NIST_P521_SIGNATURE_SIZE,
                                            EC_CURVE_NIST_P521_RAW_SIGNATURE_SIZE, EC_CURVE_NIST_P521_PUBLIC_KEY_SIZE };

const zivra_ec_curve *zivra_ec_curve_find(uint32_t curve_id)
{
    return curve_id == EC_CURVE_ID_NIST_P521 ? &EC_CURVE_NIST_P521 : nullptr;
}

zivra_ec_key *zivra_ec_key_create(zivra_ec_curve curve, zivra_buffer *public_data, zivra_buffer *private_data)
{
    auto *key = present(public_data) ? static_cast<zivra_ec_key *>(zivra_alloc_zero(sizeof(zivra_ec_key))) : nullptr;
    if (!key) {
        zivra_buffer_destroy_zero(&public_data);
        zivra_buffer_destroy_zero(&private_data);
        return nullptr;
    }
    key->curve = curve;
    key->public_data = public_data;
    key->private_data = private_data;
    return key;
}

zivra_ec_key *zivra_ec_key_copy(const zivra_ec_key *key)
{
    if (!key)
        return nullptr;
    zivra_buffer *pub = zivra_buffer_copy(key->public_data);
    if (!pub)
        return nullptr;
    zivra_buffer *priv = nullptr;
    if (key->private_data) {
        priv = zivra_buffer_copy(key->private_data);
        if (!priv) {
            zivra_buffer_destroy(&pub);
            return nullptr;
        }
    }
    return zivra_ec_key_create(key->curve, pub, priv);
}

void zivra_ec_key_destroy(zivra_ec_key **key)
{
    if (!key || !*key)
        return;
    zivra_buffer_destroy_zero(&(*key)->public_data);
    zivra_buffer_destroy_zero(&(*key)->private_data);
    zivra_free(*key);
    *key = nullptr;
}

zivra_buffer *zivra_ec_key_get_pubdata_fixed_len(const zivra_ec_key *key)
{
    const zivra_ec_curve *curve = key ? knownCurve(&key->curve) : nullptr;
    if (!curve || !present(key->public_data) || key->public_data->length > curve->public_key_size)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty_zero(curve->public_key_size);
    if (out)
        std::memcpy(out->bytes, key->public_data->bytes, key->public_data->length);
    return out;
}

zivra_ec_key *zivra_ec_key_from_protobytes(const ProtobufCBinaryData *field, const zivra_crypto_engine *engine,
                                           bool is_private)
{
    if (!field || !field->data || field->len == 0 || !engine || !engine->ec_key_import)
        return nullptr;
    const zivra_buffer view { field->len, field->data };
    return engine->ec_key_import(&view, is_private);
}

zivra_ecdsa_result *zivra_ecdsa_result_create(zivra_ec_curve curve, zivra_digest digest, zivra_buffer *signature)
{
    auto *result =
        present(signature) ? static_cast<zivra_ecdsa_result *>(zivra_alloc_zero(sizeof(zivra_ecdsa_result))) : nullptr;
    if (!result) {
        zivra_buffer_destroy(&signature);
        return nullptr;
    }
    result->curve = curve;
    result->digest = digest;
    result->signature = signature;
    return result;
}

zivra_ecdsa_result *zivra_ecdsa_result_create_from_buffer(const zivra_buffer *buffer)
{
    return buffer ? ecdsaFromBytes(buffer->bytes, buffer->length) : nullptr;
}

zivra_buffer *zivra_ecdsa_result_serialize(const zivra_ecdsa_result *signature)
{
    const zivra_ec_curve *curve = signature ? knownCurve(&signature->curve) : nullptr;
    if (!curve || !present(signature->signature) || signature->digest.digest_id > 0x0f
        || signature->signature->length > static_cast<uint64_t>(curve->signature_size) - 2)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty_zero(curve->signature_size);
    if (!out)
        return nullptr;
    const uint64_t padding = curve->signature_size - 2 - signature->signature->length;
    out->bytes[0] = static_cast<uint8_t>((curve->curve_id << 4) | signature->digest.digest_id);
    out->bytes[1] = static_cast<uint8_t>(padding);
    std::memcpy(out->bytes + 2 + padding, signature->signature->bytes, signature->signature->length);
    return out;
}

zivra_ecdsa_result *zivra_ecdsa_result_copy(const zivra_ecdsa_result *signature)
{
    if (!signature)
        return nullptr;
    zivra_buffer *bytes = zivra_buffer_copy(signature->signature);
    return bytes ? zivra_ecdsa_result_create(signature->curve, signature->digest, bytes) : nullptr;
}

void zivra_ecdsa_result_destroy(zivra_ecdsa_result **signature)
{
    if (!signature || !*signature)
        return;
    zivra_buffer_destroy(&(*signature)->signature);
    zivra_free(*signature);
    *signature = nullptr;
}

zivra_ecdsa_result *zivra_ecdsa_result_from_protobytes(const ProtobufCBinaryData *field)
{
    return field ? ecdsaFromBytes(field->data, field->len) : nullptr;
}

zivra_ec_key *openssl_ec_rand_key(const zivra_ec_curve *curve)
{
    if (!knownCurve(curve))
        return nullptr;
    Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName));
    if (!pkey)
        return nullptr;
    return keyFromPkey(pkey.get(), true);
}

zivra_ec_key *openssl_ec_key_import(const zivra_buffer *key_data, bool is_private)
{
    if (!is_private) {
        Pkey pkey = publicKeyFromData(key_data);
        return pkey ? keyFromPkey(pkey.get(), false) : nullptr;
    }
    PrivateParts parts;
    Pkey pkey = readPrivateDer(key_data, parts) ? privateKeyChecked(parts) : nullptr;
    return pkey ? keyFromPkey(pkey.get(), true) : nullptr;
}

zivra_ecdsa_result *openssl_ec_sign(const zivra_ec_key *key, const zivra_buffer *data, zivra_digest digest)
{
    const char *md = mdName(digest);
    if (!key || !md || !present(data) || !knownCurve(&key->curve))
        return nullptr;
    Pkey pkey = privateKeyForUse(key->private_data);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, md, nullptr, nullptr, pkey.get(), nullptr) != 1)
        return nullptr;
    size_t len = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &len, data->bytes, data->length) != 1 || len == 0)
        return nullptr;
    std::vector<uint8_t> der(len);
    if (EVP_DigestSign(ctx.get(), der.data(), &len, data->bytes, data->length) != 1)
        return nullptr;
    zivra_buffer *signature = zivra_buffer_create(der.data(), len);
    return signature ? zivra_ecdsa_result_create(*knownCurve(&key->curve), digest, signature) : nullptr;
}

bool openssl_ec_verify(const zivra_ecdsa_result *signature, const zivra_ec_key *key, const zivra_buffer *data)
{
    if (!signature || !key || !present(signature->signature) || !present(data))
        return false;
    const char *md = mdName(signature->digest);
    if (!md || !knownCurve(&key->curve) || signature->curve.curve_id != key->curve.curve_id)
        return false;
    Pkey pkey = publicKeyFromData(key->public_data);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, md, nullptr, nullptr, pkey.get(), nullptr) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature->signature->bytes, signature->signature->length, data->bytes,
                            data->length)
        == 1;
}

zivra_buffer *openssl_ecdsa_to_raw(const zivra_ecdsa_result *signature)
{
    const zivra_ec_curve *curve = signature ? knownCurve(&signature->curve) : nullptr;
    if (!curve || !present(signature->signature) || signature->signature->length > LONG_MAX)
        return nullptr;
    const unsigned char *p = signature->signature->bytes;
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature->signature->length)));
    if (!sig)
        return nullptr;
    const int half = curve->raw_signature_size / 2;
    const BIGNUM *r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM *s = ECDSA_SIG_get0_s(sig.get());
    if (BN_is_negative(r) || BN_is_negative(s) || BN_num_bytes(r) > half || BN_num_bytes(s) > half)
        return nullptr;
    zivra_buffer *out = zivra_buffer_create_empty_zero(curve->raw_signature_size);
    if (out && (BN_bn2binpad(r, out->bytes, half) != half || BN_bn2binpad(s, out->bytes + half, half) != half))
        zivra_buffer_destroy(&out);
    return out;
}

zivra_ecdsa_result *openssl_ecdsa_from_raw(const zivra_ec_curve *curve, zivra_digest digest, const zivra_buffer *raw)
{
    const zivra_ec_curve *known = knownCurve(curve);
    if (!known || !present(raw) || raw->length != known->raw_signature_size)
        return nullptr;
    const int half = known->raw_signature_size / 2;
    Sig sig(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(raw->bytes, half, nullptr);
    BIGNUM *s = BN_bin2bn(raw->bytes + half, half, nullptr);
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return nullptr;
    }
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(sig.get(), &der);
    zivra_buffer *signature = len > 0 ? zivra_buffer_create(der, static_cast<uint64_t>(len)) : nullptr;
    OPENSSL_free(der);
    return signature ? zivra_ecdsa_result_create(*known, digest, signature) : nullptr;
}

zivra_buffer *openssl_gen_shared_secret(const zivra_ec_key *own_private, const zivra_ec_key *peer_public)
{
    if (!own_private || !peer_public || own_private->curve.curve_id != peer_public->curve.curve_id)
        return nullptr;
    Pkey own = privateKeyForUse(own_private->private_data);
    Pkey peer = publicKeyFromData(peer_public->public_data);
    if (!own || !peer)
        return nullptr;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    // The peer point was checked when it was read.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1)
        return nullptr;
    size_t len = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1 || len == 0)
        return nullptr;
    SecretBuffer secret(zivra_buffer_create_empty_zero(len));
    if (!secret.b || EVP_PKEY_derive(ctx.get(), secret.b->bytes, &len) != 1 || len != secret.b->length)
        return nullptr;
    return secret.release();
}

zivra_ec_key *openssl_ec_key_import_test_key(const zivra_ec_curve *curve, const char *private_hex)
{
    if (!knownCurve(curve) || !private_hex || !*private_hex)
        return nullptr;
    BIGNUM *parsed = nullptr;
    const int digits = BN_hex2bn(&parsed, private_hex);
    Bn scalar(parsed);
    if (!scalar || digits <= 0 || static_cast<size_t>(digits) != std::strlen(private_hex)
        || BN_is_negative(scalar.get()))
        return nullptr;
    PrivateParts parts;
    if (BN_bn2binpad(scalar.get(), parts.scalar.bytes, kScalarSize) != static_cast<int>(kScalarSize)
        || !scalarInRange(parts.scalar.bytes))
        return nullptr;
    Pkey pkey = privateKeyChecked(parts);
    return pkey ? keyFromPkey(pkey.get(), true) : nullptr;
}

zivra_ecdh_cipher_ctx *zivra_ecdh_cipher_ctx_create(const zivra_ec_curve *curve, zivra_cipher cipher,
                                                    zivra_crypto_engine engine)
{
    if (!curve || !engine.ec_rand_key)
        return nullptr;
    zivra_ec_key *key = engine.ec_rand_key(curve);
    return key ? zivra_ecdh_cipher_ctx_create_key(key, cipher, engine) : nullptr;
}

zivra_ecdh_cipher_ctx *zivra_ecdh_cipher_ctx_create_key(zivra_ec_key *local_key, zivra_cipher cipher,
                                                        zivra_crypto_engine engine)
{
    auto *ctx =
        local_key ? static_cast<zivra_ecdh_cipher_ctx *>(zivra_alloc_zero(sizeof(zivra_ecdh_cipher_ctx))) : nullptr;
    if (!ctx) {
        zivra_ec_key_destroy(&local_key);
        return nullptr;
    }
    ctx->engine = engine;
    ctx->local_key = local_key;
    ctx->cipher = cipher;
    return ctx;
}

zivra_ecdh_cipher_ctx *zivra_ecdh_cipher_ctx_copy(const zivra_ecdh_cipher_ctx *ctx)
{
    if (!ctx)
        return nullptr;
    zivra_ec_key *key = zivra_ec_key_copy(ctx->local_key);
    return key ? zivra_ecdh_cipher_ctx_create_key(key, ctx->cipher, ctx->engine) : nullptr;
}

void zivra_ecdh_cipher_ctx_destroy(zivra_ecdh_cipher_ctx **ctx)
{
    if (!ctx || !*ctx)
        return;
    zivra_ec_key_destroy(&(*ctx)->local_key);
    zivra_free(*ctx);
    *ctx = nullptr;
}

zivra_cipher_result *zivra_ecdh_cipher_ctx_cipher(const zivra_ecdh_cipher_ctx *ctx, const zivra_buffer *plaintext,
                                                  const zivra_ec_key *peer_public, const zivra_kdf_meta *meta)
{
    if (!ctx || !present(plaintext) || !ctx->engine.cipher)
        return nullptr;
    zivra_cipher_key *key = ecdhMessageKey(ctx, peer_public, meta);
    zivra_cipher_result *result = key ? ctx->engine.cipher(plaintext, nullptr, key, nullptr) : nullptr;
    zivra_cipher_key_destroy(&key);
    return result;
}

zivra_buffer *zivra_ecdh_cipher_ctx_decipher(const zivra_ecdh_cipher_ctx *ctx, const zivra_cipher_result *result,
                                             const zivra_ec_key *peer_public, const zivra_kdf_meta *meta)
{
    if (!ctx || !result || result->cipher.cipher_id != ctx->cipher.cipher_id || !ctx->engine.decipher)
        return nullptr;
    zivra_cipher_key *key = ecdhMessageKey(ctx, peer_public, meta);
    zivra_buffer *plaintext = key ? ctx->engine.decipher(result, nullptr, key, false) : nullptr;
    zivra_cipher_key_destroy(&key);
    return plaintext;
}

} // extern "C"
