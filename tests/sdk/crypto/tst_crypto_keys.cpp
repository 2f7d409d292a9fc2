#include <gtest/gtest.h>

#include "crypto/zivra_ec.h"
#include "crypto/zivra_node.h"
#include "crypto/zivra_root_keys.h"
#include "crypto_test_util.h"
#include "proto/zivra.pb-c.h"

namespace kxtest {

struct RootKeysDeleter
{
    void operator()(zivra_root_keys *k) const { zivra_root_keys_destroy(&k); }
};
using RootKeys = std::unique_ptr<zivra_root_keys, RootKeysDeleter>;

struct StorageKeysDeleter
{
    void operator()(zivra_storage_keys *k) const { zivra_storage_keys_destroy(&k); }
};
using StorageKeys = std::unique_ptr<zivra_storage_keys, StorageKeysDeleter>;

struct DevInfoDeleter
{
    void operator()(zivra_dev_info *d) const { zivra_dev_info_destroy(&d); }
};
using DevInfo = std::unique_ptr<zivra_dev_info, DevInfoDeleter>;

struct StorageProtoDeleter
{
    void operator()(Zivra__Proto__StorageKeys *m) const { zivra_storage_keys_proto_free(m); }
};
using StorageProto = std::unique_ptr<Zivra__Proto__StorageKeys, StorageProtoDeleter>;

// Fixture bytes: a serialized AES-256-GCM key of the bytes 30..4f and a
// serialized AES-256-CTR key of the bytes 60..7f. The encodings below were
// made by protoc from the text form of the schema's messages; the local key by
// Python's hashlib as SHA-256(30..4f || system salt), the system salt being
// SHA-256("zivra-test-system").
constexpr const char *kGcmKey = "00303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f";
constexpr const char *kCtrKey = "01606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f";
// version: 1 local_storage: <gcm key> remote_storage: <ctr key>
// (for root_keys the same bytes are version, node_storage_root, remote_storage_root)
constexpr const char *kTwoKeysEncoding =
    "0801122100303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f1a2101606162636465666768696a6b6c6d"
    "6e6f707172737475767778797a7b7c7d7e7f";
constexpr const char *kSystemSalt = "502f35b7724648e01a8baedb8c7eaf7747d4b94125190f0e56a615706d8806c2";
constexpr const char *kLocalKey = "3a3120cb498afd2f4d373f3a31955c6faa3e320911bfb8333325ce42d698245b";
constexpr const char *kSigningScalar =
    "9FF7213CD77E0F49CB470789DD977011247758CFD73AABBF29FFA74E5C526FDFF49AC994D9A08D78847C500BECD3B28E6D26BD86FC5"
    "91979E0D1354650C4A9BA";

QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

zivra_cipher_key *keyFromHex(const char *text)
{
    Buffer b = toBuffer(fromHex(text));
    return zivra_cipher_key_from_buffer(b.get());
}

QByteArray keyBytes(const zivra_cipher_key *key)
{
    Buffer b(zivra_cipher_key_serialize(key));
    return toBytes(b.get());
}

// The fixture's root keys: fixed signing scalar, the GCM key as node storage
// root and the CTR key as remote storage root.
RootKeys fixtureRootKeys()
{
    return RootKeys(zivra_root_keys_create(openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, kSigningScalar),
                                           keyFromHex(kGcmKey), keyFromHex(kCtrKey)));
}

DevInfo devInfoWithSystemSalt(const QByteArray &systemSalt)
{
    return DevInfo(zivra_dev_info_create(rawBuffer(QByteArray(64, 's')), rawBuffer(systemSalt),
                                         rawBuffer(QByteArray(32, 'm')), rawBuffer(QByteArray(32, 'c'))));
}

QByteArray packRootKeys(uint32_t version, const QByteArray &nodeStorage, const QByteArray &remoteStorage,
                        const QByteArray &signature)
{
    Zivra__Proto__RootKeys message;
    zivra__proto__root_keys__init(&message);
    message.version = version;
    auto set = [](ProtobufCBinaryData *field, protobuf_c_boolean *has, const QByteArray &bytes) {
        if (bytes.isEmpty())
            return;
        field->data = reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData()));
        field->len = static_cast<size_t>(bytes.size());
        *has = 1;
    };
    set(&message.node_storage_root, &message.has_node_storage_root, nodeStorage);
    set(&message.remote_storage_root, &message.has_remote_storage_root, remoteStorage);
    set(&message.node_signature_root, &message.has_node_signature_root, signature);
    QByteArray out(static_cast<qsizetype>(zivra__proto__root_keys__get_packed_size(&message)), '\0');
    zivra__proto__root_keys__pack(&message, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

QByteArray packStorageKeys(uint32_t version, const QByteArray &local, const QByteArray &remote)
{
    Zivra__Proto__StorageKeys message;
    zivra__proto__storage_keys__init(&message);
    message.version = version;
    if (!local.isEmpty()) {
        message.local_storage = { static_cast<size_t>(local.size()),
                                  reinterpret_cast<uint8_t *>(const_cast<char *>(local.constData())) };
        message.has_local_storage = 1;
    }
    if (!remote.isEmpty()) {
        message.remote_storage = { static_cast<size_t>(remote.size()),
                                   reinterpret_cast<uint8_t *>(const_cast<char *>(remote.constData())) };
        message.has_remote_storage = 1;
    }
    QByteArray out(static_cast<qsizetype>(zivra__proto__storage_keys__get_packed_size(&message)), '\0');
    zivra__proto__storage_keys__pack(&message, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

class RootKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        ASSERT_TRUE(engine.ec_rand_key && engine.ec_key_import);
    }

    RootKeys parse(const QByteArray &bytes)
    {
        Buffer b = toBuffer(bytes);
        return RootKeys(zivra_root_keys_create_from_buffer(&engine, b.get()));
    }

    zivra_crypto_engine engine {};
};

TEST_F(RootKeysTest, SerializesAsTheSchemaEncodes)
{
    RootKeys keys = fixtureRootKeys();
    ASSERT_TRUE(keys);
    Buffer serialized(zivra_root_keys_serialize(keys.get()));
    ASSERT_TRUE(serialized);
    // The private-key bytes are the EC key's own form; the rest is fixed.
    const QByteArray der = toBytes(keys->node_signature_root->private_data);
    ASSERT_GE(der.size(), 128);
    ASSERT_LT(der.size(), 16384); // a two-byte length
    QByteArray length;
    length.append(char(0x80 | (der.size() & 0x7f))).append(char(der.size() >> 7));
    const QByteArray expected = fromHex(kTwoKeysEncoding) + char(0x22) + length + der;
    EXPECT_EQ(toBytes(serialized.get()).toHex().toStdString(), expected.toHex().toStdString());

    RootKeys parsed = parse(toBytes(serialized.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(keyBytes(parsed->node_storage_root), fromHex(kGcmKey));
    EXPECT_EQ(keyBytes(parsed->remote_storage_root), fromHex(kCtrKey));
    EXPECT_EQ(toBytes(parsed->node_signature_root->public_data), toBytes(keys->node_signature_root->public_data));
    ASSERT_TRUE(parsed->node_signature_root->private_data);
}

TEST_F(RootKeysTest, GeneratedKeysRoundTripAndCopy)
{
    RootKeys keys(zivra_root_keys_generate(&engine));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->node_storage_root->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    EXPECT_EQ(keys->remote_storage_root->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    EXPECT_NE(keyBytes(keys->node_storage_root), keyBytes(keys->remote_storage_root));
    ASSERT_TRUE(keys->node_signature_root->private_data);
    EXPECT_EQ(keys->node_signature_root->public_data->length, 134u);

    Buffer serialized(zivra_root_keys_serialize(keys.get()));
    RootKeys parsed = parse(toBytes(serialized.get()));
    ASSERT_TRUE(parsed);
    Buffer again(zivra_root_keys_serialize(parsed.get()));
    EXPECT_EQ(toBytes(again.get()), toBytes(serialized.get()));

    RootKeys copy(zivra_root_keys_copy(keys.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->node_storage_root, keys->node_storage_root);
    Buffer copied(zivra_root_keys_serialize(copy.get()));
    EXPECT_EQ(toBytes(copied.get()), toBytes(serialized.get()));

    // The parsed signing key still signs for the public key it came with.
    Buffer data = toBuffer("identity key");
    zivra_ecdsa_result *signature = engine.ec_sign(parsed->node_signature_root, data.get(), DIGEST_SHA_512);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(engine.ec_verify(signature, keys->node_signature_root, data.get()));
    zivra_ecdsa_result_destroy(&signature);
}

TEST_F(RootKeysTest, ParsingChecksVersionAndParts)
{
    RootKeys keys = fixtureRootKeys();
    const QByteArray der = toBytes(keys->node_signature_root->private_data);
    const QByteArray gcm = fromHex(kGcmKey), ctr = fromHex(kCtrKey);
    QByteArray badDer = der;
    badDer[0] = char(badDer[0] ^ 0xff);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool parses;
    };
    const Case cases[] = {
        { "version 1", packRootKeys(1, gcm, ctr, der), true },
        { "version 0", packRootKeys(0, gcm, ctr, der), true },
        { "version 2", packRootKeys(2, gcm, ctr, der), false },
        { "node storage root missing", packRootKeys(1, {}, ctr, der), false },
        { "remote storage root missing", packRootKeys(1, gcm, {}, der), false },
        { "signing key missing", packRootKeys(1, gcm, ctr, {}), false },
        { "unknown cipher", packRootKeys(1, QByteArray(1, 7) + gcm.mid(1), ctr, der), false },
        { "short key", packRootKeys(1, gcm.left(32), ctr, der), false },
        { "damaged signing key", packRootKeys(1, gcm, ctr, badDer), false },
        { "public data as signing key", packRootKeys(1, gcm, ctr, toBytes(keys->node_signature_root->public_data)),
          false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(bool(parse(c.bytes)), c.parses) << c.name;

    const QByteArray whole = packRootKeys(1, gcm, ctr, der);
    for (qsizetype length = 1; length < whole.size(); ++length)
        EXPECT_FALSE(parse(whole.left(length))) << length;
    EXPECT_EQ(zivra_root_keys_create_from_buffer(&engine, nullptr), nullptr);
    EXPECT_EQ(zivra_root_keys_create_from_buffer(nullptr, toBuffer(whole).get()), nullptr);
}

TEST_F(RootKeysTest, CreateRequiresAllThreeParts)
{
    EXPECT_EQ(zivra_root_keys_create(nullptr, keyFromHex(kGcmKey), keyFromHex(kCtrKey)), nullptr);
    EXPECT_EQ(zivra_root_keys_create(engine.ec_rand_key(&engine.default_curve), nullptr, keyFromHex(kCtrKey)), nullptr);
    EXPECT_EQ(zivra_root_keys_create(engine.ec_rand_key(&engine.default_curve), keyFromHex(kGcmKey), nullptr), nullptr);
    zivra_root_keys *none = nullptr;
    zivra_root_keys_destroy(&none);
    zivra_root_keys_destroy(nullptr);
}

TEST_F(RootKeysTest, ExportOpensUnderItsKeyOnly)
{
    RootKeys keys = fixtureRootKeys();
    CipherKey exportKey(engine.cipher_key_random(CIPHER_AES256_GCM));
    CipherResult exported(zivra_root_keys_export(keys.get(), &engine, exportKey.get()));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    Buffer plain(engine.decipher(exported.get(), nullptr, exportKey.get(), true));
    Buffer serialized(zivra_root_keys_serialize(keys.get()));
    EXPECT_EQ(toBytes(plain.get()), toBytes(serialized.get()));
    CipherKey other(engine.cipher_key_random(CIPHER_AES256_GCM));
    EXPECT_EQ(engine.decipher(exported.get(), nullptr, other.get(), true), nullptr);
    // A fresh iv every time.
    CipherResult again(zivra_root_keys_export(keys.get(), &engine, exportKey.get()));
    ASSERT_TRUE(again);
    EXPECT_NE(toBytes(again->iv), toBytes(exported->iv));
    EXPECT_EQ(zivra_root_keys_export(keys.get(), &engine, nullptr), nullptr);
}

TEST_F(RootKeysTest, LocalizeBindsTheLocalKeyToTheDevice)
{
    RootKeys keys = fixtureRootKeys();
    DevInfo device = devInfoWithSystemSalt(fromHex(kSystemSalt));
    ASSERT_TRUE(keys && device);
    StorageKeys storage(zivra_root_keys_localize(keys.get(), &engine, device.get()));
    ASSERT_TRUE(storage);
    EXPECT_EQ(keyBytes(storage->local), QByteArray(1, 0) + fromHex(kLocalKey));
    EXPECT_EQ(keyBytes(storage->remote), fromHex(kCtrKey));
    EXPECT_NE(storage->remote, keys->remote_storage_root);

    StorageKeys twice(zivra_root_keys_localize(keys.get(), &engine, device.get()));
    ASSERT_TRUE(twice);
    EXPECT_EQ(keyBytes(twice->local), keyBytes(storage->local));
    EXPECT_EQ(keyBytes(twice->remote), keyBytes(storage->remote));

    QByteArray otherSalt = fromHex(kSystemSalt);
    otherSalt[0] = char(otherSalt[0] ^ 1);
    DevInfo otherDevice = devInfoWithSystemSalt(otherSalt);
    StorageKeys other(zivra_root_keys_localize(keys.get(), &engine, otherDevice.get()));
    ASSERT_TRUE(other);
    EXPECT_NE(keyBytes(other->local), keyBytes(storage->local));
    EXPECT_EQ(keyBytes(other->remote), keyBytes(storage->remote));

    // The derived device information binds the same way.
    Buffer systemId = toBuffer("zivra-test-system");
    DevInfo derived(zivra_dev_info_create_new(&engine, systemId.get()));
    ASSERT_TRUE(derived);
    StorageKeys viaDerived(zivra_root_keys_localize(keys.get(), &engine, derived.get()));
    ASSERT_TRUE(viaDerived);
    EXPECT_EQ(keyBytes(viaDerived->local), keyBytes(storage->local));
    EXPECT_EQ(zivra_root_keys_localize(keys.get(), &engine, nullptr), nullptr);
}

class StorageKeysTest : public ::testing::Test
{
protected:
    static StorageKeys parse(const QByteArray &bytes)
    {
        Buffer b = toBuffer(bytes);
        return StorageKeys(zivra_storage_keys_create_from_buffer(b.get()));
    }
};

TEST_F(StorageKeysTest, SerializesAsTheSchemaEncodesAndParsesBack)
{
    StorageKeys keys(zivra_storage_keys_create(keyFromHex(kGcmKey), keyFromHex(kCtrKey)));
    ASSERT_TRUE(keys);
    Buffer serialized(zivra_storage_keys_serialize(keys.get()));
    EXPECT_EQ(toBytes(serialized.get()).toHex(), QByteArray(kTwoKeysEncoding));

    StorageKeys parsed = parse(fromHex(kTwoKeysEncoding));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(keyBytes(parsed->local), fromHex(kGcmKey));
    EXPECT_EQ(keyBytes(parsed->remote), fromHex(kCtrKey));

    StorageKeys copy(zivra_storage_keys_copy(parsed.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->local, parsed->local);
    EXPECT_EQ(keyBytes(copy->local), fromHex(kGcmKey));
}

TEST_F(StorageKeysTest, ProtoFormOwnsItsCopies)
{
    StorageKeys keys(zivra_storage_keys_create(keyFromHex(kGcmKey), keyFromHex(kCtrKey)));
    StorageProto message(zivra_storage_keys_to_proto(keys.get()));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->version, 1u);
    ASSERT_TRUE(message->has_local_storage && message->has_remote_storage);
    EXPECT_NE(message->local_storage.data, keys->local->key_data->bytes);
    keys.reset(); // the message outlives the keys it was made from
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(message->local_storage.data),
                         static_cast<qsizetype>(message->local_storage.len)),
              fromHex(kGcmKey));
    // It packs as a sub-message of the context would.
    QByteArray packed(static_cast<qsizetype>(zivra__proto__storage_keys__get_packed_size(message.get())), '\0');
    zivra__proto__storage_keys__pack(message.get(), reinterpret_cast<uint8_t *>(packed.data()));
    EXPECT_EQ(packed.toHex(), QByteArray(kTwoKeysEncoding));
    StorageKeys back(zivra_storage_keys_create_from_proto(message.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(keyBytes(back->remote), fromHex(kCtrKey));
    zivra_storage_keys_proto_free(nullptr);
    EXPECT_EQ(zivra_storage_keys_to_proto(nullptr), nullptr);
}

TEST_F(StorageKeysTest, ParsingChecksVersionAndParts)
{
    const QByteArray gcm = fromHex(kGcmKey), ctr = fromHex(kCtrKey);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool parses;
    };
    const Case cases[] = {
        { "version 1", packStorageKeys(1, gcm, ctr), true },
        { "version 0", packStorageKeys(0, gcm, ctr), false },
        { "version 2", packStorageKeys(2, gcm, ctr), false },
        { "local missing", packStorageKeys(1, {}, ctr), false },
        { "remote missing", packStorageKeys(1, gcm, {}), false },
        { "local too short", packStorageKeys(1, gcm.left(20), ctr), false },
        { "remote of unknown cipher", packStorageKeys(1, gcm, QByteArray(1, 2) + ctr.mid(1)), false },
        { "version field missing", fromHex(kTwoKeysEncoding).mid(2), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(bool(parse(c.bytes)), c.parses) << c.name;
    const QByteArray whole = fromHex(kTwoKeysEncoding);
    for (qsizetype length = 1; length < whole.size(); ++length)
        EXPECT_FALSE(parse(whole.left(length))) << length;
    EXPECT_EQ(zivra_storage_keys_create_from_buffer(nullptr), nullptr);
    EXPECT_EQ(zivra_storage_keys_create_from_proto(nullptr), nullptr);
    EXPECT_EQ(zivra_storage_keys_create(nullptr, keyFromHex(kCtrKey)), nullptr);
    EXPECT_EQ(zivra_storage_keys_create(keyFromHex(kGcmKey), nullptr), nullptr);
}

} // namespace kxtest
