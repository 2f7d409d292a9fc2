// P-521 keys, ECDSA and ECDH: Wycheproof vectors, byte forms and the ECDH cipher context.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "crypto_test_util.h"

namespace {

struct KdfMetaDeleter
{
    void operator()(zivra_kdf_meta *m) const { zivra_kdf_meta_destroy(&m); }
};
using KdfMeta = std::unique_ptr<zivra_kdf_meta, KdfMetaDeleter>;

int sharedSecretCalls = 0;

zivra_buffer *countingSharedSecret(const zivra_ec_key *own, const zivra_ec_key *peer)
{
    ++sharedSecretCalls;
    return openssl_gen_shared_secret(own, peer);
}

EcKey generate()
{
    return EcKey(openssl_ec_rand_key(&EC_CURVE_NIST_P521));
}

EcKey importPublic(const QByteArray &data)
{
    Buffer b = toBuffer(data);
    return EcKey(openssl_ec_key_import(b.get(), false));
}

EcKey importPrivate(const QByteArray &der)
{
    Buffer b = toBuffer(der);
    return EcKey(openssl_ec_key_import(b.get(), true));
}

// A key made by libcrypto directly on another curve, for wrong-curve checks.
struct ForeignKey
{
    QByteArray point;
    QByteArray der;
};

ForeignKey foreignKey(const char *group)
{
    ForeignKey out;
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group);
    if (!pkey)
        return out;
    uint8_t point[200];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &len) == 1)
        out.point = QByteArray(reinterpret_cast<const char *>(point), static_cast<qsizetype>(len));
    const int derLen = i2d_PrivateKey(pkey, nullptr);
    if (derLen > 0) {
        out.der.resize(derLen);
        auto *p = reinterpret_cast<unsigned char *>(out.der.data());
        i2d_PrivateKey(pkey, &p);
    }
    EVP_PKEY_free(pkey);
    return out;
}

QByteArray publicData(const zivra_ec_key *key)
{
    return toBytes(key->public_data);
}

QByteArray compressed(const QByteArray &uncompressedData)
{
    // curve byte, 0x04, X (66), Y (66) -> curve byte, 0x02 | parity of Y, X
    QByteArray out;
    out.append(uncompressedData.at(0));
    out.append(static_cast<char>(0x02 | (uncompressedData.at(133) & 1)));
    out.append(uncompressedData.mid(2, 66));
    return out;
}

} // namespace

TEST(CryptoEcKeys, GeneratedKeyHasTheStoredForms)
{
    EcKey key = generate();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->curve.curve_id, 0u);
    ASSERT_EQ(key->public_data->length, 134u);
    EXPECT_EQ(key->public_data->bytes[0], 0x00);
    EXPECT_EQ(key->public_data->bytes[1], 0x04);
    ASSERT_TRUE(key->private_data);

    // The DER is libcrypto's ECPrivateKey with the named curve (OID 1.3.132.0.35).
    const QByteArray der = toBytes(key->private_data);
    EXPECT_TRUE(der.contains(QByteArray::fromHex("a00706052b81040023")));

    EcKey fromPrivate = importPrivate(der);
    ASSERT_TRUE(fromPrivate);
    EXPECT_EQ(publicData(fromPrivate.get()), publicData(key.get()));
    EXPECT_EQ(toBytes(fromPrivate->private_data), der);

    EcKey fromPublic = importPublic(publicData(key.get()));
    ASSERT_TRUE(fromPublic);
    EXPECT_EQ(publicData(fromPublic.get()), publicData(key.get()));
    EXPECT_EQ(fromPublic->private_data, nullptr);

    EcKey other = generate();
    ASSERT_TRUE(other);
    EXPECT_NE(publicData(other.get()), publicData(key.get()));

    EXPECT_EQ(openssl_ec_rand_key(nullptr), nullptr);
    const zivra_ec_curve unknown = { 1, 143, 132, 134 };
    EXPECT_EQ(openssl_ec_rand_key(&unknown), nullptr);
    EXPECT_EQ(zivra_ec_curve_find(1), nullptr);
    ASSERT_NE(zivra_ec_curve_find(0), nullptr);
    EXPECT_EQ(zivra_ec_curve_find(0)->signature_size, 143);
    EXPECT_EQ(zivra_ec_curve_find(0)->raw_signature_size, 132);
    EXPECT_EQ(zivra_ec_curve_find(0)->public_key_size, 134);
}

TEST(CryptoEcKeys, CompressedPublicDataKeepsItsForm)
{
    EcKey key = generate();
    ASSERT_TRUE(key);
    const QByteArray packed = compressed(publicData(key.get()));
    EcKey imported = importPublic(packed);
    ASSERT_TRUE(imported);
    EXPECT_EQ(publicData(imported.get()), packed);

    // Same point: the same shared secret as with the uncompressed form.
    EcKey own = generate();
    EcKey full = importPublic(publicData(key.get()));
    ASSERT_TRUE(own && full);
    Buffer a(openssl_gen_shared_secret(own.get(), imported.get()));
    Buffer b(openssl_gen_shared_secret(own.get(), full.get()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->length, 66u);
    EXPECT_EQ(toBytes(a.get()), toBytes(b.get()));

    // Fixed length pads the 68-byte compressed form with zeros to 134.
    Buffer fixed(zivra_ec_key_get_pubdata_fixed_len(imported.get()));
    ASSERT_TRUE(fixed);
    EXPECT_EQ(toBytes(fixed.get()), packed + QByteArray(134 - packed.size(), '\0'));
}

TEST(CryptoEcKeys, PubdataFixedLength)
{
    struct Case
    {
        int length;
        bool expectResult;
    };
    const Case cases[] = { { 133, true }, { 134, true }, { 135, false }, { 1, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray data(c.length, '\x5a');
        EcKey key(zivra_ec_key_create(EC_CURVE_NIST_P521, rawBuffer(data), nullptr));
        ASSERT_TRUE(key);
        Buffer fixed(zivra_ec_key_get_pubdata_fixed_len(key.get()));
        ASSERT_EQ(bool(fixed), c.expectResult);
        if (fixed) {
            EXPECT_EQ(toBytes(fixed.get()), data + QByteArray(134 - c.length, '\0'));
        }
    }
    EXPECT_EQ(zivra_ec_key_get_pubdata_fixed_len(nullptr), nullptr);
}

TEST(CryptoEcKeys, CreateCopyAndOwnership)
{
    // Without public data the private data handed over is released, not leaked.
    EXPECT_EQ(zivra_ec_key_create(EC_CURVE_NIST_P521, nullptr, rawBuffer("secret")), nullptr);

    EcKey key = generate();
    ASSERT_TRUE(key);
    EcKey copy(zivra_ec_key_copy(key.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->public_data, key->public_data);
    EXPECT_EQ(publicData(copy.get()), publicData(key.get()));
    EXPECT_EQ(toBytes(copy->private_data), toBytes(key->private_data));

    EcKey pub = importPublic(publicData(key.get()));
    EcKey pubCopy(zivra_ec_key_copy(pub.get()));
    ASSERT_TRUE(pubCopy);
    EXPECT_EQ(pubCopy->private_data, nullptr);

    zivra_ec_key *raw = zivra_ec_key_copy(key.get());
    zivra_ec_key_destroy(&raw);
    EXPECT_EQ(raw, nullptr);
    zivra_ec_key_destroy(&raw);
    zivra_ec_key_destroy(nullptr);
}

TEST(CryptoEcKeys, ImportRefusesWrongCurvesAndMalformedBytes)
{
    EcKey key = generate();
    EcKey other = generate();
    ASSERT_TRUE(key && other);
    const QByteArray pub = publicData(key.get());
    const QByteArray der = toBytes(key->private_data);
    const ForeignKey p256 = foreignKey("prime256v1");
    const ForeignKey p384 = foreignKey("secp384r1");
    ASSERT_FALSE(p256.point.isEmpty() || p256.der.isEmpty() || p384.point.isEmpty());

    QByteArray offCurve = pub;
    offCurve[133] = static_cast<char>(offCurve.at(133) ^ 0x01);
    QByteArray curveOne = pub;
    curveOne[0] = 0x01;
    QByteArray badForm = pub;
    badForm[1] = 0x05;
    QByteArray xTooLarge = pub;
    for (int i = 2; i < 68; ++i)
        xTooLarge[i] = '\xff';

    // The DER of one key carrying the public point of another.
    ASSERT_EQ(der.right(132), pub.right(132));
    QByteArray mismatched = der;
    mismatched.replace(der.size() - 132, 132, publicData(other.get()).right(132));

    struct Case
    {
        const char *name;
        QByteArray data;
        bool isPrivate;
    };
    const Case cases[] = {
        { "curve id byte 1", curveOne, false },
        { "point not on the curve", offCurve, false },
        { "point at infinity", QByteArray::fromHex("0000"), false },
        { "unknown point form", badForm, false },
        { "x not below the prime", xTooLarge, false },
        { "truncated point", pub.left(133), false },
        { "point with a trailing byte", pub + QByteArray(1, '\0'), false },
        { "curve byte only", QByteArray(1, '\0'), false },
        { "P-256 point", QByteArray(1, '\0') + p256.point, false },
        { "P-384 point", QByteArray(1, '\0') + p384.point, false },
        { "P-256 private key", p256.der, true },
        { "P-384 private key", p384.der, true },
        { "truncated private key", der.left(der.size() - 10), true },
        { "private key with a foreign public point", mismatched, true },
        { "public data as private", pub, true },
        { "private key as public", der, false },
        { "garbage", QByteArray("not a key at all"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.isPrivate ? importPrivate(c.data) : importPublic(c.data));
    }
    EXPECT_EQ(openssl_ec_key_import(nullptr, false), nullptr);
    EXPECT_EQ(openssl_ec_key_import(nullptr, true), nullptr);
}

// libcrypto's DER of a P-521 key in another encoding than the stored one.
QByteArray p521Der(const zivra_ec_key *key, const char *paramName, const char *value)
{
    const QByteArray der = toBytes(key->private_data);
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    EVP_PKEY *pkey = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, der.size());
    QByteArray out;
    if (pkey && EVP_PKEY_set_utf8_string_param(pkey, paramName, value) == 1) {
        const int len = i2d_PrivateKey(pkey, nullptr);
        if (len > 0) {
            out.resize(len);
            auto *o = reinterpret_cast<unsigned char *>(out.data());
            i2d_PrivateKey(pkey, &o);
        }
    }
    EVP_PKEY_free(pkey);
    return out;
}

TEST(CryptoEcKeys, PrivateDerVariants)
{
    EcKey key = generate();
    ASSERT_TRUE(key);
    const QByteArray pub = publicData(key.get());
    const QByteArray der = toBytes(key->private_data);
    const QByteArray oid = QByteArray::fromHex("a00706052b81040023");

    // Explicit curve parameters: accepted as P-521, stored again with the named curve.
    const QByteArray explicitDer = p521Der(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT);
    ASSERT_FALSE(explicitDer.isEmpty());
    ASSERT_FALSE(explicitDer.contains(oid));
    EcKey fromExplicit = importPrivate(explicitDer);
    ASSERT_TRUE(fromExplicit);
    EXPECT_EQ(publicData(fromExplicit.get()), pub);
    EXPECT_EQ(toBytes(fromExplicit->private_data), der);

    // A compressed public point keeps its form in the public data.
    const QByteArray compressedDer =
        p521Der(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED);
    ASSERT_FALSE(compressedDer.isEmpty());
    EcKey fromCompressed = importPrivate(compressedDer);
    ASSERT_TRUE(fromCompressed);
    EXPECT_EQ(publicData(fromCompressed.get()), compressed(pub));

    // Without the optional public key the point is computed from the scalar.
    ASSERT_EQ(der.size(), 223);
    QByteArray noPublic = QByteArray::fromHex("3050") + der.mid(3, 80);
    ASSERT_EQ(noPublic.right(9), oid);
    EcKey fromNoPublic = importPrivate(noPublic);
    ASSERT_TRUE(fromNoPublic);
    EXPECT_EQ(publicData(fromNoPublic.get()), pub);
    EXPECT_EQ(toBytes(fromNoPublic->private_data), der);

    // Signing and ECDH work from each of these forms.
    Buffer data = toBuffer("signed with another DER form");
    EcKey pubKey = importPublic(pub);
    for (const QByteArray &form : { explicitDer, compressedDer, noPublic }) {
        EcKey holder(zivra_ec_key_create(EC_CURVE_NIST_P521, rawBuffer(pub), rawBuffer(form)));
        EcdsaResult sig(openssl_ec_sign(holder.get(), data.get(), DIGEST_SHA_512));
        ASSERT_TRUE(sig);
        EXPECT_TRUE(openssl_ec_verify(sig.get(), pubKey.get(), data.get()));
        Buffer fromForm(openssl_gen_shared_secret(holder.get(), pubKey.get()));
        Buffer fromStored(openssl_gen_shared_secret(key.get(), pubKey.get()));
        ASSERT_TRUE(fromForm && fromStored);
        EXPECT_EQ(toBytes(fromForm.get()), toBytes(fromStored.get()));
    }

    // Scalars of zero or of the group order are refused wherever they are used.
    ASSERT_EQ(der.mid(6, 2), QByteArray::fromHex("0442"));
    const QByteArray order = QByteArray::fromHex(
        "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b"
        "8899c47aebb6fb71e91386409");
    for (const QByteArray &scalar : { QByteArray(66, '\0'), order }) {
        QByteArray bad = der;
        bad.replace(8, 66, scalar);
        EXPECT_FALSE(importPrivate(bad));
        EcKey holder(zivra_ec_key_create(EC_CURVE_NIST_P521, rawBuffer(pub), rawBuffer(bad)));
        EXPECT_EQ(openssl_ec_sign(holder.get(), data.get(), DIGEST_SHA_512), nullptr);
        EXPECT_EQ(openssl_gen_shared_secret(holder.get(), pubKey.get()), nullptr);
    }
}

// Every truncation is refused. A flipped bit is refused (a changed scalar no
// longer matches the stored point, a changed point leaves the curve) or, where
// libcrypto's DER reading tolerates it (the version number, the unused-bits
// count of the point), still gives the very same key.
TEST(CryptoEcKeys, DamagedKeyBytes)
{
    EcKey key = generate();
    ASSERT_TRUE(key);
    const QByteArray pub = publicData(key.get());
    const QByteArray der = toBytes(key->private_data);
    for (int i = 1; i < der.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(importPrivate(der.left(i)));
        QByteArray flipped = der;
        flipped[i] = static_cast<char>(flipped.at(i) ^ 0x01);
        EcKey imported = importPrivate(flipped);
        if (imported) {
            EXPECT_EQ(publicData(imported.get()), pub);
            EXPECT_EQ(toBytes(imported->private_data), der);
        }
    }
    for (int i = 1; i < pub.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(importPublic(pub.left(i)));
        QByteArray flipped = pub;
        flipped[i] = static_cast<char>(flipped.at(i) ^ 0x01);
        EXPECT_FALSE(importPublic(flipped));
    }
}

TEST(CryptoEcKeys, DefaultEngineCarriesTheEcPrimitives)
{
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    EXPECT_EQ(engine.default_curve.curve_id, 0u);
    EXPECT_EQ(engine.default_curve.signature_size, 143);
    EXPECT_EQ(engine.default_curve.raw_signature_size, 132);
    EXPECT_EQ(engine.default_curve.public_key_size, 134);
    ASSERT_TRUE(engine.ec_rand_key && engine.ec_key_import && engine.ec_sign && engine.ec_verify && engine.ecdsa_to_raw
                && engine.ecdsa_from_raw && engine.gen_shared_secret);

    EcKey key(engine.ec_rand_key(&engine.default_curve));
    ASSERT_TRUE(key);
    Buffer data = toBuffer("through the table");
    EcdsaResult sig(engine.ec_sign(key.get(), data.get(), zivra_digest_matching_curve(&engine.default_curve)));
    ASSERT_TRUE(sig);
    Buffer raw(engine.ecdsa_to_raw(sig.get()));
    EcdsaResult back(engine.ecdsa_from_raw(&engine.default_curve, sig->digest, raw.get()));
    EXPECT_TRUE(engine.ec_verify(back.get(), key.get(), data.get()));
    Buffer secret(engine.gen_shared_secret(key.get(), key.get()));
    EXPECT_TRUE(secret);
}

TEST(CryptoEcKeys, FromProtobytesUsesTheEngineImport)
{
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    EcKey key = generate();
    ASSERT_TRUE(key);
    ProtobufCBinaryData field { key->public_data->length, key->public_data->bytes };
    EcKey pub(zivra_ec_key_from_protobytes(&field, &engine, false));
    ASSERT_TRUE(pub);
    EXPECT_EQ(publicData(pub.get()), publicData(key.get()));
    EXPECT_FALSE(EcKey(zivra_ec_key_from_protobytes(&field, &engine, true)));

    ProtobufCBinaryData privateField { key->private_data->length, key->private_data->bytes };
    EcKey priv(zivra_ec_key_from_protobytes(&privateField, &engine, true));
    ASSERT_TRUE(priv);
    EXPECT_EQ(publicData(priv.get()), publicData(key.get()));

    ProtobufCBinaryData empty { 0, nullptr };
    EXPECT_EQ(zivra_ec_key_from_protobytes(&empty, &engine, false), nullptr);
    EXPECT_EQ(zivra_ec_key_from_protobytes(nullptr, &engine, false), nullptr);
    EXPECT_EQ(zivra_ec_key_from_protobytes(&field, nullptr, false), nullptr);
}

TEST(CryptoEcKeys, TestKeyFromScalar)
{
    // Scalar 1 gives the generator of P-521.
    EcKey one(openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, "1"));
    ASSERT_TRUE(one);
    const QByteArray generatorX = QByteArray::fromHex("00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d"
                                                      "3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a"
                                                      "429bf97e7e31c2e5bd66");
    EXPECT_EQ(publicData(one.get()).mid(2, 66), generatorX);
    EcKey again(openssl_ec_key_import(one->private_data, true));
    ASSERT_TRUE(again);
    EXPECT_EQ(publicData(again.get()), publicData(one.get()));

    const char *order =
        "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a"
        "5d03bb5c9b8899c47aebb6fb71e91386409";
    for (const char *bad : { "", "0", "xyz", "12 34", order }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, bad), nullptr);
    }
    EXPECT_EQ(openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, nullptr), nullptr);
}

TEST(CryptoEcdsa, SignVerifyRoundTripForEachDigest)
{
    EcKey key = generate();
    EcKey other = generate();
    ASSERT_TRUE(key && other);
    EcKey pub = importPublic(publicData(key.get()));
    Buffer data = toBuffer("message to sign");
    Buffer changed = toBuffer("message to sigm");
    for (const zivra_digest &digest : { DIGEST_SHA_256, DIGEST_SHA_384, DIGEST_SHA_512 }) {
        SCOPED_TRACE(digest.digest_id);
        EcdsaResult sig(openssl_ec_sign(key.get(), data.get(), digest));
        ASSERT_TRUE(sig);
        EXPECT_EQ(sig->digest.digest_id, digest.digest_id);
        EXPECT_EQ(sig->curve.curve_id, 0u);
        EXPECT_TRUE(openssl_ec_verify(sig.get(), pub.get(), data.get()));
        EXPECT_TRUE(openssl_ec_verify(sig.get(), key.get(), data.get()));
        EXPECT_FALSE(openssl_ec_verify(sig.get(), pub.get(), changed.get()));
        EXPECT_FALSE(openssl_ec_verify(sig.get(), other.get(), data.get()));

        Buffer serialized(zivra_ecdsa_result_serialize(sig.get()));
        ASSERT_TRUE(serialized);
        ASSERT_EQ(serialized->length, 143u);
        EXPECT_EQ(serialized->bytes[0], digest.digest_id);
        EXPECT_EQ(serialized->bytes[1], 141 - sig->signature->length);
        EcdsaResult parsed(zivra_ecdsa_result_create_from_buffer(serialized.get()));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(toBytes(parsed->signature), toBytes(sig->signature));
        EXPECT_TRUE(openssl_ec_verify(parsed.get(), pub.get(), data.get()));

        // Signing under another digest than the one the signature names fails.
        EcdsaResult relabelled(zivra_ecdsa_result_copy(sig.get()));
        ASSERT_TRUE(relabelled);
        relabelled->digest = digest.digest_id == 3 ? DIGEST_SHA_256 : DIGEST_SHA_512;
        EXPECT_FALSE(openssl_ec_verify(relabelled.get(), pub.get(), data.get()));

        Buffer raw(openssl_ecdsa_to_raw(sig.get()));
        ASSERT_TRUE(raw);
        ASSERT_EQ(raw->length, 132u);
        EcdsaResult back(openssl_ecdsa_from_raw(&EC_CURVE_NIST_P521, digest, raw.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(toBytes(back->signature), toBytes(sig->signature));
        EXPECT_TRUE(openssl_ec_verify(back.get(), pub.get(), data.get()));
    }
}

TEST(CryptoEcdsa, SignAndVerifyRefuseBadArguments)
{
    EcKey key = generate();
    ASSERT_TRUE(key);
    EcKey pub = importPublic(publicData(key.get()));
    Buffer data = toBuffer("data");
    const zivra_digest noDigest = { 0, 0, 0 };
    const zivra_digest digestFour = { 0, 4, 64 };
    EXPECT_EQ(openssl_ec_sign(pub.get(), data.get(), DIGEST_SHA_512), nullptr);
    EXPECT_EQ(openssl_ec_sign(key.get(), data.get(), noDigest), nullptr);
    EXPECT_EQ(openssl_ec_sign(key.get(), data.get(), digestFour), nullptr);
    EXPECT_EQ(openssl_ec_sign(key.get(), nullptr, DIGEST_SHA_512), nullptr);
    EXPECT_EQ(openssl_ec_sign(nullptr, data.get(), DIGEST_SHA_512), nullptr);

    EcdsaResult sig(openssl_ec_sign(key.get(), data.get(), DIGEST_SHA_512));
    ASSERT_TRUE(sig);
    EXPECT_FALSE(openssl_ec_verify(sig.get(), pub.get(), nullptr));
    EXPECT_FALSE(openssl_ec_verify(nullptr, pub.get(), data.get()));
    EXPECT_FALSE(openssl_ec_verify(sig.get(), nullptr, data.get()));
    // A malformed key reads as a bad signature.
    QByteArray broken = publicData(key.get());
    broken[100] = static_cast<char>(broken.at(100) ^ 0x10);
    EcKey brokenKey(zivra_ec_key_create(EC_CURVE_NIST_P521, rawBuffer(broken), nullptr));
    EXPECT_FALSE(openssl_ec_verify(sig.get(), brokenKey.get(), data.get()));
    // So does a malformed signature.
    EcdsaResult garbage(zivra_ecdsa_result_create(EC_CURVE_NIST_P521, DIGEST_SHA_512, rawBuffer("\x30\x02\x02")));
    ASSERT_TRUE(garbage);
    EXPECT_FALSE(openssl_ec_verify(garbage.get(), pub.get(), data.get()));
    EXPECT_EQ(openssl_ecdsa_to_raw(garbage.get()), nullptr);
}

TEST(CryptoEcdsa, SerializedFormParsing)
{
    const QByteArray der = QByteArray::fromHex("3006020101020102");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool parses;
    };
    const Case cases[] = {
        { "P-521 with SHA-512", QByteArray::fromHex("0300") + der, true },
        { "P-521 with SHA-256 and padding", QByteArray::fromHex("0102") + QByteArray(2, '\0') + der, true },
        // Padding is not examined: the signature starts after P bytes whatever they hold.
        { "non-zero padding", QByteArray::fromHex("0301ff") + der, true },
        { "digest 0", QByteArray::fromHex("0000") + der, false },
        { "digest 4", QByteArray::fromHex("0400") + der, false },
        { "curve 1", QByteArray::fromHex("1300") + der, false },
        { "two bytes", QByteArray::fromHex("0300"), false },
        { "one byte", QByteArray::fromHex("03"), false },
        { "padding reaches the end", QByteArray::fromHex("0308") + der, false },
        { "padding past the end", QByteArray::fromHex("03ff") + der, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = toBuffer(c.bytes);
        EcdsaResult parsed(zivra_ecdsa_result_create_from_buffer(b.get()));
        ASSERT_EQ(bool(parsed), c.parses);
        ProtobufCBinaryData field { static_cast<size_t>(c.bytes.size()),
                                    reinterpret_cast<uint8_t *>(const_cast<char *>(c.bytes.constData())) };
        EcdsaResult fromField(zivra_ecdsa_result_from_protobytes(&field));
        EXPECT_EQ(bool(fromField), c.parses);
        if (parsed) {
            EXPECT_EQ(toBytes(parsed->signature), der);
        }
    }

    // A DER signature longer than 141 bytes has no serialized form.
    EcdsaResult tooLong(zivra_ecdsa_result_create(EC_CURVE_NIST_P521, DIGEST_SHA_512, rawBuffer(QByteArray(142, 'x'))));
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(zivra_ecdsa_result_serialize(tooLong.get()), nullptr);
    EcdsaResult longest(zivra_ecdsa_result_create(EC_CURVE_NIST_P521, DIGEST_SHA_512, rawBuffer(QByteArray(141, 'x'))));
    Buffer serialized(zivra_ecdsa_result_serialize(longest.get()));
    ASSERT_TRUE(serialized);
    EXPECT_EQ(serialized->length, 143u);
    EXPECT_EQ(serialized->bytes[1], 0);

    EXPECT_EQ(zivra_ecdsa_result_create(EC_CURVE_NIST_P521, DIGEST_SHA_512, nullptr), nullptr);
}

TEST(CryptoEcdsa, RawFormSizes)
{
    EcKey key = generate();
    ASSERT_TRUE(key);
    Buffer data = toBuffer("raw");
    EcdsaResult sig(openssl_ec_sign(key.get(), data.get(), DIGEST_SHA_512));
    Buffer raw(openssl_ecdsa_to_raw(sig.get()));
    ASSERT_TRUE(raw);
    for (int length : { 131, 133, 66 }) {
        SCOPED_TRACE(length);
        Buffer wrong = toBuffer(toBytes(raw.get()).leftJustified(length, '\0', true));
        EXPECT_EQ(openssl_ecdsa_from_raw(&EC_CURVE_NIST_P521, DIGEST_SHA_512, wrong.get()), nullptr);
    }
    EXPECT_EQ(openssl_ecdsa_from_raw(nullptr, DIGEST_SHA_512, raw.get()), nullptr);

    // Small r and s are left-padded to 66 bytes each.
    EcdsaResult small(zivra_ecdsa_result_create(EC_CURVE_NIST_P521, DIGEST_SHA_512,
                                                rawBuffer(QByteArray::fromHex("3006020101020102"))));
    Buffer smallRaw(openssl_ecdsa_to_raw(small.get()));
    ASSERT_TRUE(smallRaw);
    QByteArray expected(132, '\0');
    expected[65] = 1;
    expected[131] = 2;
    EXPECT_EQ(toBytes(smallRaw.get()), expected);
}

// Wycheproof ECDSA P-521 with SHA-512, DER signatures. The Wycheproof key is
// given uncompressed; our public data is the curve byte followed by it.
TEST(CryptoEcdsaVectors, WycheproofDer)
{
    const QJsonObject file = loadVectors(QStringLiteral("wycheproof/ecdsa_secp521r1_sha512_test.json"));
    ASSERT_FALSE(file.isEmpty());
    int ran = 0, skipped = 0, serializedChecks = 0;
    for (const QJsonValue &groupValue : file.value("testGroups").toArray()) {
        const QJsonObject group = groupValue.toObject();
        EcKey key = importPublic(QByteArray(1, '\0') + hex(group.value("publicKey").toObject().value("uncompressed")));
        ASSERT_TRUE(key);
        for (const QJsonValue &testValue : group.value("tests").toArray()) {
            const QJsonObject test = testValue.toObject();
            const int id = test.value("tcId").toInt();
            const QByteArray msg = hex(test.value("msg"));
            const QByteArray der = hex(test.value("sig"));
            const bool valid = test.value("result").toString() == QLatin1String("valid");
            // The library has no empty buffers, so an empty message cannot be
            // signed or verified; those cases are counted as skipped.
            if (msg.isEmpty()) {
                ++skipped;
                continue;
            }
            Buffer data = toBuffer(msg);
            EcdsaResult sig(zivra_ecdsa_result_create(EC_CURVE_NIST_P521, DIGEST_SHA_512, rawBuffer(der)));
            const bool accepted = sig && openssl_ec_verify(sig.get(), key.get(), data.get());
            EXPECT_EQ(accepted, valid) << "tcId " << id;
            // Through the fixed-size serialized form where the DER fits.
            Buffer serialized(sig ? zivra_ecdsa_result_serialize(sig.get()) : nullptr);
            if (serialized) {
                EXPECT_EQ(serialized->length, 143u);
                EcdsaResult parsed(zivra_ecdsa_result_create_from_buffer(serialized.get()));
                EXPECT_EQ(parsed && openssl_ec_verify(parsed.get(), key.get(), data.get()), valid) << "tcId " << id;
                ++serializedChecks;
            } else {
                EXPECT_FALSE(valid) << "tcId " << id;
            }
            ++ran;
        }
    }
    std::printf("Wycheproof ECDSA P-521 DER: %d cases ran (%d also serialized), %d with empty message skipped\n", ran,
                serializedChecks, skipped);
    EXPECT_EQ(ran + skipped, file.value("numberOfTests").toInt());
    EXPECT_LE(skipped, 4);
}

// Wycheproof ECDSA P-521 with SHA-512, fixed-size r||s signatures (the raw form).
TEST(CryptoEcdsaVectors, WycheproofP1363)
{
    const QJsonObject file = loadVectors(QStringLiteral("wycheproof/ecdsa_secp521r1_sha512_p1363_test.json"));
    ASSERT_FALSE(file.isEmpty());
    int ran = 0, skipped = 0;
    for (const QJsonValue &groupValue : file.value("testGroups").toArray()) {
        const QJsonObject group = groupValue.toObject();
        EcKey key = importPublic(QByteArray(1, '\0') + hex(group.value("publicKey").toObject().value("uncompressed")));
        ASSERT_TRUE(key);
        for (const QJsonValue &testValue : group.value("tests").toArray()) {
            const QJsonObject test = testValue.toObject();
            const int id = test.value("tcId").toInt();
            const QByteArray msg = hex(test.value("msg"));
            const bool valid = test.value("result").toString() == QLatin1String("valid");
            if (msg.isEmpty()) { // no empty buffers in the library, as above
                ++skipped;
                continue;
            }
            Buffer data = toBuffer(msg);
            Buffer raw = toBuffer(hex(test.value("sig")));
            EcdsaResult sig(openssl_ecdsa_from_raw(&EC_CURVE_NIST_P521, DIGEST_SHA_512, raw.get()));
            const bool accepted = sig && openssl_ec_verify(sig.get(), key.get(), data.get());
            EXPECT_EQ(accepted, valid) << "tcId " << id;
            if (valid && sig) {
                Buffer back(openssl_ecdsa_to_raw(sig.get()));
                EXPECT_EQ(toBytes(back.get()), toBytes(raw.get())) << "tcId " << id;
            }
            ++ran;
        }
    }
    std::printf("Wycheproof ECDSA P-521 P1363: %d cases ran, %d with empty message skipped\n", ran, skipped);
    EXPECT_EQ(ran + skipped, file.value("numberOfTests").toInt());
    EXPECT_LE(skipped, 1);
}

// Wycheproof ECDH P-521 with the public key as a raw point, the form our
// public data carries after its curve byte. The one "acceptable" case is a
// valid compressed point: we accept it and must compute the right secret.
// The file with SubjectPublicKeyInfo keys holds the same points; its extra
// cases test ASN.1 and explicit-curve decoding, which our key data never has.
TEST(CryptoEcdhVectors, WycheproofEcpoint)
{
    const QJsonObject file = loadVectors(QStringLiteral("wycheproof/ecdh_secp521r1_ecpoint_test.json"));
    ASSERT_FALSE(file.isEmpty());
    int ran = 0, accepted = 0;
    for (const QJsonValue &groupValue : file.value("testGroups").toArray()) {
        for (const QJsonValue &testValue : groupValue.toObject().value("tests").toArray()) {
            const QJsonObject test = testValue.toObject();
            const int id = test.value("tcId").toInt();
            const QString result = test.value("result").toString();
            const QByteArray privateHex = test.value("private").toString().toLatin1();
            EcKey own(openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, privateHex.constData()));
            ASSERT_TRUE(own) << "tcId " << id;
            EcKey peer = importPublic(QByteArray(1, '\0') + hex(test.value("public")));
            Buffer shared(peer ? openssl_gen_shared_secret(own.get(), peer.get()) : nullptr);
            if (result == QLatin1String("invalid")) {
                EXPECT_FALSE(shared) << "tcId " << id;
            } else {
                ASSERT_TRUE(shared) << "tcId " << id;
                EXPECT_EQ(toBytes(shared.get()), hex(test.value("shared"))) << "tcId " << id;
                ++accepted;
            }
            ++ran;
        }
    }
    std::printf("Wycheproof ECDH P-521 ecpoint: %d cases ran, %d accepted\n", ran, accepted);
    EXPECT_EQ(ran, file.value("numberOfTests").toInt());
}

TEST(CryptoEcdh, SharedSecretNeedsAPrivateKey)
{
    EcKey a = generate();
    EcKey b = generate();
    ASSERT_TRUE(a && b);
    EcKey bPublic = importPublic(publicData(b.get()));
    EcKey aPublic = importPublic(publicData(a.get()));
    Buffer ab(openssl_gen_shared_secret(a.get(), bPublic.get()));
    Buffer ba(openssl_gen_shared_secret(b.get(), aPublic.get()));
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(toBytes(ab.get()), toBytes(ba.get()));
    EXPECT_EQ(openssl_gen_shared_secret(aPublic.get(), bPublic.get()), nullptr);
    EXPECT_EQ(openssl_gen_shared_secret(a.get(), nullptr), nullptr);
    EXPECT_EQ(openssl_gen_shared_secret(nullptr, bPublic.get()), nullptr);
}

class CryptoEcdhCipherCtx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        ASSERT_NE(engine.ec_rand_key, nullptr);
        alice.reset(zivra_ecdh_cipher_ctx_create(&EC_CURVE_NIST_P521, CIPHER_AES256_GCM, engine));
        bob.reset(zivra_ecdh_cipher_ctx_create(&EC_CURVE_NIST_P521, CIPHER_AES256_GCM, engine));
        ASSERT_TRUE(alice && bob);
        alicePublic = importPublic(publicData(alice->local_key));
        bobPublic = importPublic(publicData(bob->local_key));
        ASSERT_TRUE(alicePublic && bobPublic);
    }

    static KdfMeta hkdfMeta(const QByteArray &salt, const QByteArray &info, uint8_t outputSize)
    {
        zivra_kdf_algo algo = KDF_HKDF_SHA512;
        algo.output_size = outputSize;
        return KdfMeta(zivra_kdf_meta_create(algo, rawBuffer(salt), rawBuffer(info)));
    }

    zivra_crypto_engine engine {};
    EcdhCipherCtx alice;
    EcdhCipherCtx bob;
    EcKey alicePublic;
    EcKey bobPublic;
};

TEST_F(CryptoEcdhCipherCtx, BothSidesDeriveTheSameKey)
{
    // The meta asks for 64 bytes; the context cuts the key to its cipher's 32.
    KdfMeta meta = hkdfMeta("salt of the exchange", "info", 64);
    ASSERT_TRUE(meta);
    Buffer plaintext = toBuffer("payload key bytes");
    CipherResult sealed(zivra_ecdh_cipher_ctx_cipher(alice.get(), plaintext.get(), bobPublic.get(), meta.get()));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->cipher.cipher_id, 0u);
    Buffer opened(zivra_ecdh_cipher_ctx_decipher(bob.get(), sealed.get(), alicePublic.get(), meta.get()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(toBytes(opened.get()), toBytes(plaintext.get()));

    // Another meta, another key: the tag does not verify.
    KdfMeta otherSalt = hkdfMeta("another salt", "info", 64);
    EXPECT_EQ(zivra_ecdh_cipher_ctx_decipher(bob.get(), sealed.get(), alicePublic.get(), otherSalt.get()), nullptr);
    // A third party cannot open it.
    EcdhCipherCtx eve(zivra_ecdh_cipher_ctx_create(&EC_CURVE_NIST_P521, CIPHER_AES256_GCM, engine));
    EXPECT_EQ(zivra_ecdh_cipher_ctx_decipher(eve.get(), sealed.get(), alicePublic.get(), meta.get()), nullptr);

    // A copy holds the same key pair.
    EcdhCipherCtx bobCopy(zivra_ecdh_cipher_ctx_copy(bob.get()));
    ASSERT_TRUE(bobCopy);
    EXPECT_NE(bobCopy->local_key, bob->local_key);
    Buffer again(zivra_ecdh_cipher_ctx_decipher(bobCopy.get(), sealed.get(), alicePublic.get(), meta.get()));
    EXPECT_EQ(toBytes(again.get()), toBytes(plaintext.get()));
}

TEST_F(CryptoEcdhCipherCtx, KeyIsHkdfOfTheSharedSecret)
{
    // Recompute the message key outside the context: HKDF-SHA-512 over the
    // ECDH secret with the meta's salt and info, 32 bytes.
    KdfMeta meta = hkdfMeta("salt", "context info", 64);
    Buffer plaintext = toBuffer("independently checked");
    CipherResult sealed(zivra_ecdh_cipher_ctx_cipher(alice.get(), plaintext.get(), bobPublic.get(), meta.get()));
    ASSERT_TRUE(sealed);
    Buffer secret(openssl_gen_shared_secret(bob->local_key, alicePublic.get()));
    zivra_digest sized = DIGEST_SHA_512;
    sized.size = 32;
    Buffer salt = toBuffer("salt");
    Buffer info = toBuffer("context info");
    Buffer keyBytes(openssl_hkdf(secret.get(), salt.get(), info.get(), sized));
    ASSERT_TRUE(keyBytes);
    CipherKey key(zivra_cipher_key_create(CIPHER_AES256_GCM, zivra_buffer_copy(keyBytes.get())));
    Buffer opened(openssl_aes256_decrypt(sealed.get(), nullptr, key.get(), true));
    ASSERT_TRUE(opened);
    EXPECT_EQ(toBytes(opened.get()), toBytes(plaintext.get()));
}

TEST_F(CryptoEcdhCipherCtx, RefusesWrongCipherAndNonHkdfMeta)
{
    KdfMeta meta = hkdfMeta("salt", QByteArray(), 32);
    Buffer plaintext = toBuffer("x");
    CipherResult sealed(zivra_ecdh_cipher_ctx_cipher(alice.get(), plaintext.get(), bobPublic.get(), meta.get()));
    ASSERT_TRUE(sealed);

    // A result of cipher id 1 in a context of cipher id 0 is refused before any derivation.
    zivra_crypto_engine counting = engine;
    counting.gen_shared_secret = countingSharedSecret;
    EcdhCipherCtx counted(
        zivra_ecdh_cipher_ctx_create_key(zivra_ec_key_copy(bob->local_key), CIPHER_AES256_GCM, counting));
    ASSERT_TRUE(counted);
    CipherResult ctr(
        zivra_cipher_result_create(CIPHER_AES256_CTR, rawBuffer(QByteArray(16, '\1')), rawBuffer("text"), nullptr));
    ASSERT_TRUE(ctr);
    sharedSecretCalls = 0;
    EXPECT_EQ(zivra_ecdh_cipher_ctx_decipher(counted.get(), ctr.get(), alicePublic.get(), meta.get()), nullptr);
    EXPECT_EQ(sharedSecretCalls, 0);
    Buffer opened(zivra_ecdh_cipher_ctx_decipher(counted.get(), sealed.get(), alicePublic.get(), meta.get()));
    EXPECT_EQ(toBytes(opened.get()), toBytes(plaintext.get()));
    EXPECT_EQ(sharedSecretCalls, 1);

    KdfMeta scrypt(zivra_kdf_meta_create(KDF_SCRYPT_2_17, rawBuffer(QByteArray(16, '\2')), nullptr));
    ASSERT_TRUE(scrypt);
    EXPECT_EQ(zivra_ecdh_cipher_ctx_cipher(alice.get(), plaintext.get(), bobPublic.get(), scrypt.get()), nullptr);
    EXPECT_EQ(zivra_ecdh_cipher_ctx_decipher(bob.get(), sealed.get(), alicePublic.get(), scrypt.get()), nullptr);
    EXPECT_EQ(zivra_ecdh_cipher_ctx_cipher(alice.get(), plaintext.get(), bobPublic.get(), nullptr), nullptr);
    EXPECT_EQ(zivra_ecdh_cipher_ctx_cipher(alice.get(), plaintext.get(), nullptr, meta.get()), nullptr);

    EXPECT_EQ(zivra_ecdh_cipher_ctx_create_key(nullptr, CIPHER_AES256_GCM, engine), nullptr);
    zivra_crypto_engine empty {};
    EXPECT_EQ(zivra_ecdh_cipher_ctx_create(&EC_CURVE_NIST_P521, CIPHER_AES256_GCM, empty), nullptr);
}

TEST_F(CryptoEcdhCipherCtx, CtrContextRoundTrip)
{
    EcdhCipherCtx sender(
        zivra_ecdh_cipher_ctx_create_key(zivra_ec_key_copy(alice->local_key), CIPHER_AES256_CTR, engine));
    EcdhCipherCtx receiver(
        zivra_ecdh_cipher_ctx_create_key(zivra_ec_key_copy(bob->local_key), CIPHER_AES256_CTR, engine));
    ASSERT_TRUE(sender && receiver);
    const zivra_digest sha512 = DIGEST_SHA_512;
    KdfMeta expand(zivra_kdf_meta_create_hkdf_expand(&sha512, rawBuffer("expand info"), 64));
    ASSERT_TRUE(expand);
    Buffer plaintext = toBuffer(QByteArray(33, '\x42'));
    CipherResult sealed(zivra_ecdh_cipher_ctx_cipher(sender.get(), plaintext.get(), bobPublic.get(), expand.get()));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->cipher.cipher_id, 1u);
    Buffer opened(zivra_ecdh_cipher_ctx_decipher(receiver.get(), sealed.get(), alicePublic.get(), expand.get()));
    EXPECT_EQ(toBytes(opened.get()), toBytes(plaintext.get()));
}
