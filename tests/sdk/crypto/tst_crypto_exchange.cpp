#include <gtest/gtest.h>

#include <vector>

#include "crypto/zivra_ec.h"
#include "crypto/zivra_key_exchange.h"
#include "crypto/zivra_node.h"
#include "crypto_test_util.h"

namespace kxtest {

struct ChainDeleter
{
    void operator()(zivra_identity_chain *c) const { zivra_identity_chain_destroy(&c); }
};
using Chain = std::unique_ptr<zivra_identity_chain, ChainDeleter>;

struct NodeDeleter
{
    void operator()(zivra_node *n) const { zivra_node_destroy(&n); }
};
using Node = std::unique_ptr<zivra_node, NodeDeleter>;

struct ExchangeDeleter
{
    void operator()(zivra_key_exchange *e) const { zivra_key_exchange_destroy(&e); }
};
using Exchange = std::unique_ptr<zivra_key_exchange, ExchangeDeleter>;

struct ExchangeArrayDeleter
{
    void operator()(zivra_array *a) const { zivra_exchange_array_destroy(&a); }
};
using ExchangeArray = std::unique_ptr<zivra_array, ExchangeArrayDeleter>;

struct SetDeleter
{
    void operator()(zivra_key_exchange_set *s) const { zivra_key_exchange_set_destroy(&s); }
};
using ExchangeSet = std::unique_ptr<zivra_key_exchange_set, SetDeleter>;

// Fixture computed independently with Python's cryptography package: P-521
// keys from fixed scalars, the ECDH x-coordinate of "exchange" and
// "recipient-ephemeral", HKDF without salt for 32 bytes (SHA-256 for versions 2
// and 3, SHA-512 for 4; info = device id, or sender root public data ||
// recipient root public data || device id), and AES-256-CTR over the
// serialized payload key with the iv 10..1f.
constexpr const char *kSenderRootScalar =
    "9FF7213CD77E0F49CB470789DD977011247758CFD73AABBF29FFA74E5C526FDFF49AC994D9A08D78847C500BECD3B28E6D26BD86FC5"
    "91979E0D1354650C4A9BA";
constexpr const char *kRecipientRootScalar =
    "7A9A378F1ABAD83C1CE55C4DEEBF0E484C633A4B1B00E478049EC4D74F76BB45E16BFD4EC95A2EAEC8CDD8AF353B6DF79416C442E7A"
    "55D630FDEC2EC9CA1F0F3";
constexpr const char *kExchangeScalar =
    "8838CA3BF480981118131D0A6DCBEE0F33C4C44D524DAFFC8D7C63CD99D7BCD87DFC942AC87DACF8CE1A568ED115714574D94F75831"
    "1510F82E1744EFE9CFBD9";
constexpr const char *kRecipientEphemeralScalar =
    "EAC22FC4FE5AAD1B7A54EBA20362C4FA31035E073D9C1E50AD376CACD46341985EF2596ED3488F59BFDBE5783A44789D09134CFDA5077"
    "5B7305AAA45245061F8";
constexpr const char *kOtherEphemeralScalar =
    "EA4E97F5347F71FD3A54FF782685CCBD7B2BBE6A588DB0BF56DE3900CAD1F183E7B561E940337B49281F5ABA1C34670D7D8576D039049"
    "EAC489A89A11260DC15";
constexpr const char *kExchangePub =
    "00040125bf4ba87f6832b448e30391e9ac277f58f619c9284e06b9a9e7b70b609bdef89dd1679c5ff35e3ec13ed7393438080fa80224"
    "1aa6403097c6fa8c978b3da68a6600782a6e3324cdf73868871e6002582841f50647f3895ca62748c55774fefb160079847656801a46"
    "c988aec6bf3648aec60f34d0bb1f4a267bf4eee2f31f890c8c40";
constexpr const char *kPayloadKey = "00a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
constexpr uint64_t kKeyId = 9;

struct VersionFixture
{
    uint32_t version;
    const char *derivedKey;
    const char *wrapped; // serialized AES-256-CTR cipher result
};

const VersionFixture kVersions[] = {
    { 2, "3abb58596262f397fde8db28b9975c32d99f0af5c6ec46b0ae0879f2961b943f",
      "01101112131415161718191a1b1c1d1e1fb662c38204e85d485ec60d4265d1461422583978fc1e21c98febba2d3008f4e2c5" },
    { 3, "90baf49f0c26de7fa5fb3c15ac5af90f8b9fd4f028fc411ee84c6679dbed1601",
      "01101112131415161718191a1b1c1d1e1f5536a0c3fba06ce008be518328e4c54c10d11fa11339f62feeddd9b994a9dc8586" },
    { 4, "62a7b9ce959232b12604f423564d07c8675293607a1387d80be57b7da4771de2",
      "01101112131415161718191a1b1c1d1e1f3a6fc05c4c7ecd7312777909032fb9fa5c955c75291b8a4a523cd8df4898c5dd38" },
};

// The same set encoded by protoc from its text form: exchange public key,
// exchanges "node-a" (key id 7) and "node-b" (key id 2^64-1), both carrying
// the version-2 wrapped key.
constexpr const char *kSetEncoding =
    "0a860100040125bf4ba87f6832b448e30391e9ac277f58f619c9284e06b9a9e7b70b609bdef89dd1679c5ff35e3ec13ed739343808"
    "0fa802241aa6403097c6fa8c978b3da68a6600782a6e3324cdf73868871e6002582841f50647f3895ca62748c55774fefb16007984"
    "7656801a46c988aec6bf3648aec60f34d0bb1f4a267bf4eee2f31f890c8c40123e0a066e6f64652d6110071a3201101112131415161"
    "718191a1b1c1d1e1fb662c38204e85d485ec60d4265d1461422583978fc1e21c98febba2d3008f4e2c512470a066e6f64652d6210ff"
    "ffffffffffffffff011a3201101112131415161718191a1b1c1d1e1fb662c38204e85d485ec60d4265d1461422583978fc1e21c98f"
    "ebba2d3008f4e2c5";

void PrintTo(const VersionFixture &v, std::ostream *os)
{
    *os << "version " << v.version;
}

QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

EcKey testKey(const char *scalar)
{
    return EcKey(openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, scalar));
}

EcKey publicPart(const zivra_ec_key *key)
{
    return EcKey(zivra_ec_key_create(key->curve, zivra_buffer_copy(key->public_data), nullptr));
}

EcKey randomKey(const zivra_crypto_engine &engine)
{
    return EcKey(engine.ec_rand_key(&engine.default_curve));
}

// A user's chain: root identity with the given key and a generated node identity.
Chain makeChain(const zivra_crypto_engine &engine, EcKey rootKey, const QByteArray &nodeIdentifier)
{
    zivra_identity *root = zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, rawBuffer("root-" + nodeIdentifier),
                                                 rootKey.release(), nullptr);
    Buffer id = toBuffer(nodeIdentifier);
    zivra_identity *node = root ? zivra_node_identity_gen(&engine, root, id.get()) : nullptr;
    return Chain(zivra_identity_chain_create(root, node));
}

// A device as a node; with a public-only key it is what a sender sees, with
// the private key it is the receiving device itself.
Node makeNode(const zivra_identity_chain *chain, const QByteArray &deviceId, const zivra_ec_key *ephemeral,
              bool withPrivate, uint64_t keyId = kKeyId)
{
    zivra_ephemeral_keypair *keypair = nullptr;
    if (ephemeral) {
        EcKey key(withPrivate ? zivra_ec_key_copy(ephemeral) : publicPart(ephemeral).release());
        keypair = zivra_ephemeral_keypair_create(keyId, key.release(), nullptr);
    }
    return Node(zivra_node_create(rawBuffer(deviceId), zivra_identity_chain_copy(chain), keypair));
}

QByteArray deviceIdBytes()
{
    QByteArray id;
    for (int i = 1; i <= 32; ++i)
        id.append(char(i));
    return id;
}

QByteArray serializedKey(const zivra_cipher_key *key)
{
    Buffer b(zivra_cipher_key_serialize(key));
    return toBytes(b.get());
}

// Unwrapping with the wrong parameters must never give the payload key: the
// result is either refused or some other key.
void expectNotPayloadKey(const zivra_cipher_key *key, const QByteArray &payloadKey)
{
    if (key) {
        EXPECT_NE(serializedKey(key), payloadKey);
    }
}

class ExchangeKnownAnswer : public ::testing::TestWithParam<VersionFixture>
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        ASSERT_TRUE(engine.ec_rand_key && engine.gen_shared_secret && engine.ec_key_import);
        senderChain = makeChain(engine, testKey(kSenderRootScalar), "sender-node");
        recipientChain = makeChain(engine, testKey(kRecipientRootScalar), "recipient-node");
        exchangeKey = testKey(kExchangeScalar);
        ephemeral = testKey(kRecipientEphemeralScalar);
        ASSERT_TRUE(senderChain && recipientChain && exchangeKey && ephemeral);
        ASSERT_EQ(toBytes(exchangeKey->public_data), fromHex(kExchangePub));
        recipientSeen = makeNode(recipientChain.get(), deviceIdBytes(), ephemeral.get(), false);
        receiver = makeNode(recipientChain.get(), deviceIdBytes(), ephemeral.get(), true);
        senderPub = publicPart(exchangeKey.get());
        payloadKey.reset(zivra_cipher_key_from_buffer(toBuffer(fromHex(kPayloadKey)).get()));
        ASSERT_TRUE(recipientSeen && receiver && senderPub && payloadKey);
    }

    Exchange fixtureExchange(const VersionFixture &v)
    {
        zivra_cipher_result *wrapped = zivra_cipher_result_from_buffer(toBuffer(fromHex(v.wrapped)).get());
        return Exchange(zivra_key_exchange_create(rawBuffer("recipient-node"), kKeyId, wrapped));
    }

    zivra_crypto_engine engine {};
    Chain senderChain, recipientChain;
    EcKey exchangeKey, ephemeral, senderPub;
    Node recipientSeen, receiver;
    CipherKey payloadKey;
};

TEST_P(ExchangeKnownAnswer, UnwrapsIndependentlyWrappedKey)
{
    const VersionFixture v = GetParam();
    Exchange exchange = fixtureExchange(v);
    ASSERT_TRUE(exchange);
    CipherKey key(zivra_key_exchange_derive_packet_key(&engine, senderChain.get(), receiver.get(), senderPub.get(),
                                                       exchange.get(), nullptr, v.version));
    ASSERT_TRUE(key);
    EXPECT_EQ(serializedKey(key.get()), fromHex(kPayloadKey));
}

TEST_P(ExchangeKnownAnswer, WrapsUnderIndependentlyDerivedKey)
{
    const VersionFixture v = GetParam();
    Exchange exchange(zivra_key_exchange_create_with_packet_key(
        &engine, senderChain.get(), recipientSeen.get(), exchangeKey.get(), payloadKey.get(), nullptr, v.version));
    ASSERT_TRUE(exchange);
    EXPECT_EQ(toBytes(exchange->node_identifier), QByteArray("recipient-node"));
    EXPECT_EQ(exchange->key_id, kKeyId);
    ASSERT_EQ(exchange->wrapped_key->cipher.cipher_id, CIPHER_AES256_CTR.cipher_id);
    CipherKey derived(zivra_cipher_key_create(CIPHER_AES256_CTR, rawBuffer(fromHex(v.derivedKey))));
    Buffer plain(engine.decipher(exchange->wrapped_key, nullptr, derived.get(), false));
    EXPECT_EQ(toBytes(plain.get()), fromHex(kPayloadKey));
}

TEST_P(ExchangeKnownAnswer, OtherVersionsSaltsAndKeysDoNotUnwrap)
{
    const VersionFixture v = GetParam();
    Exchange exchange = fixtureExchange(v);
    for (uint32_t other : { 2u, 3u, 4u }) {
        if (other == v.version)
            continue;
        CipherKey key(zivra_key_exchange_derive_packet_key(&engine, senderChain.get(), receiver.get(), senderPub.get(),
                                                           exchange.get(), nullptr, other));
        expectNotPayloadKey(key.get(), fromHex(kPayloadKey));
    }
    Buffer salt = toBuffer("salt");
    CipherKey salted(zivra_key_exchange_derive_packet_key(&engine, senderChain.get(), receiver.get(), senderPub.get(),
                                                          exchange.get(), salt.get(), v.version));
    expectNotPayloadKey(salted.get(), fromHex(kPayloadKey));

    // Another device of the same user, with its own ephemeral key.
    EcKey other = testKey(kOtherEphemeralScalar);
    Node wrongDevice = makeNode(recipientChain.get(), deviceIdBytes(), other.get(), true);
    CipherKey wrong(zivra_key_exchange_derive_packet_key(&engine, senderChain.get(), wrongDevice.get(), senderPub.get(),
                                                         exchange.get(), nullptr, v.version));
    expectNotPayloadKey(wrong.get(), fromHex(kPayloadKey));

    // The right key on a device id that differs in one byte.
    QByteArray otherId = deviceIdBytes();
    otherId[31] = char(otherId[31] ^ 1);
    Node otherIdNode = makeNode(recipientChain.get(), otherId, ephemeral.get(), true);
    CipherKey boundToId(zivra_key_exchange_derive_packet_key(&engine, senderChain.get(), otherIdNode.get(),
                                                             senderPub.get(), exchange.get(), nullptr, v.version));
    expectNotPayloadKey(boundToId.get(), fromHex(kPayloadKey));
}

TEST_P(ExchangeKnownAnswer, RootKeysBindFromVersionThree)
{
    const VersionFixture v = GetParam();
    Exchange exchange = fixtureExchange(v);
    // A sender chain with another root key: versions 3 and 4 put the root keys
    // into the derivation, version 2 does not.
    Chain impostor = makeChain(engine, testKey(kRecipientRootScalar), "sender-node");
    CipherKey key(zivra_key_exchange_derive_packet_key(&engine, impostor.get(), receiver.get(), senderPub.get(),
                                                       exchange.get(), nullptr, v.version));
    if (v.version == 2) {
        ASSERT_TRUE(key);
        EXPECT_EQ(serializedKey(key.get()), fromHex(kPayloadKey));
    } else {
        expectNotPayloadKey(key.get(), fromHex(kPayloadKey));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, ExchangeKnownAnswer, ::testing::ValuesIn(kVersions),
                         [](const auto &info) { return "v" + std::to_string(info.param.version); });

class ExchangeRoundTrip : public ::testing::TestWithParam<uint32_t>
{
};

// One payload key wrapped for three devices of two users opens on each device
// with its own key and on no other.
TEST_P(ExchangeRoundTrip, EachDeviceUnwrapsOnlyItsOwnExchange)
{
    const uint32_t version = GetParam();
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    ASSERT_TRUE(engine.ec_rand_key && engine.gen_shared_secret);
    Chain sender = makeChain(engine, randomKey(engine), "sender");
    Chain alice = makeChain(engine, randomKey(engine), "alice-1");
    Chain bob1 = makeChain(engine, randomKey(engine), "bob-1");
    ASSERT_TRUE(sender && alice && bob1);
    // Bob's second device shares his root.
    zivra_identity *bobRoot = zivra_identity_copy(bob1->root);
    Buffer bob2Id = toBuffer("bob-2");
    Chain bob2(zivra_identity_chain_create(zivra_identity_copy(bob1->root),
                                           zivra_node_identity_gen(&engine, bobRoot, bob2Id.get())));
    zivra_identity_destroy(&bobRoot);
    ASSERT_TRUE(bob2);

    const zivra_identity_chain *chains[] = { alice.get(), bob1.get(), bob2.get() };
    std::vector<EcKey> ephemerals;
    std::vector<Node> seen, own;
    for (int i = 0; i < 3; ++i) {
        ephemerals.push_back(randomKey(engine));
        const QByteArray deviceId = QByteArray("device-") + char('a' + i);
        seen.push_back(makeNode(chains[i], deviceId, ephemerals.back().get(), false, 100 + i));
        own.push_back(makeNode(chains[i], deviceId, ephemerals.back().get(), true, 100 + i));
        ASSERT_TRUE(seen.back() && own.back());
    }
    EcKey exchangeKey = randomKey(engine);
    EcKey senderPub = publicPart(exchangeKey.get());
    CipherKey payloadKey(engine.cipher_key_random(CIPHER_AES256_GCM));
    const QByteArray expected = serializedKey(payloadKey.get());

    std::vector<Exchange> exchanges;
    for (int i = 0; i < 3; ++i) {
        exchanges.emplace_back(zivra_key_exchange_create_with_packet_key(
            &engine, sender.get(), seen[i].get(), exchangeKey.get(), payloadKey.get(), nullptr, version));
        ASSERT_TRUE(exchanges.back());
        EXPECT_EQ(exchanges.back()->key_id, uint64_t(100 + i));
        EXPECT_TRUE(zivra_buffer_is_equal(exchanges.back()->node_identifier, chains[i]->node->identifier, nullptr));
    }
    for (int device = 0; device < 3; ++device) {
        for (int i = 0; i < 3; ++i) {
            CipherKey key(zivra_key_exchange_derive_packet_key(&engine, sender.get(), own[device].get(),
                                                               senderPub.get(), exchanges[i].get(), nullptr, version));
            if (device == i) {
                ASSERT_TRUE(key) << "device " << device;
                EXPECT_EQ(serializedKey(key.get()), expected);
            } else {
                expectNotPayloadKey(key.get(), expected);
            }
        }
        // The sender's view of a device holds no private key and cannot unwrap.
        EXPECT_EQ(zivra_key_exchange_derive_data(&engine, sender.get(), seen[device].get(), senderPub.get(),
                                                 exchanges[device].get(), nullptr, version),
                  nullptr);
    }
}

TEST_P(ExchangeRoundTrip, ArbitraryDataWithSalt)
{
    const uint32_t version = GetParam();
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    ASSERT_TRUE(engine.ec_rand_key && engine.gen_shared_secret);
    Chain sender = makeChain(engine, randomKey(engine), "sender");
    Chain recipient = makeChain(engine, randomKey(engine), "recipient");
    EcKey ephemeral = randomKey(engine);
    Node seen = makeNode(recipient.get(), "dev", ephemeral.get(), false);
    Node own = makeNode(recipient.get(), "dev", ephemeral.get(), true);
    EcKey exchangeKey = randomKey(engine);
    EcKey senderPub = publicPart(exchangeKey.get());
    ASSERT_TRUE(sender && recipient && seen && own && senderPub);
    const QByteArray data(300, 'd');
    Buffer dataBuffer = toBuffer(data);
    Buffer salt = toBuffer("exchange salt");
    Exchange exchange(zivra_key_exchange_create_with_data(&engine, sender.get(), seen.get(), exchangeKey.get(),
                                                          dataBuffer.get(), CIPHER_AES256_CTR, salt.get(), version));
    ASSERT_TRUE(exchange);
    Buffer back(zivra_key_exchange_derive_data(&engine, sender.get(), own.get(), senderPub.get(), exchange.get(),
                                               salt.get(), version));
    EXPECT_EQ(toBytes(back.get()), data);
    Buffer unsalted(zivra_key_exchange_derive_data(&engine, sender.get(), own.get(), senderPub.get(), exchange.get(),
                                                   nullptr, version));
    EXPECT_NE(toBytes(unsalted.get()), data);
    // Not a serialized payload key under the exchange cipher: no packet key.
    Exchange gcm(zivra_key_exchange_create_with_data(&engine, sender.get(), seen.get(), exchangeKey.get(),
                                                     dataBuffer.get(), CIPHER_AES256_GCM, nullptr, version));
    ASSERT_TRUE(gcm);
    EXPECT_EQ(zivra_key_exchange_derive_packet_key(&engine, sender.get(), own.get(), senderPub.get(), gcm.get(),
                                                   nullptr, version),
              nullptr);
}

INSTANTIATE_TEST_SUITE_P(Versions, ExchangeRoundTrip, ::testing::Values(2u, 3u, 4u),
                         [](const auto &info) { return "v" + std::to_string(info.param); });

TEST(KeyExchange, RefusesUnknownVersionsAndIncompleteParties)
{
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    ASSERT_TRUE(engine.ec_rand_key && engine.gen_shared_secret);
    Chain sender = makeChain(engine, randomKey(engine), "sender");
    Chain recipient = makeChain(engine, randomKey(engine), "recipient");
    EcKey ephemeral = randomKey(engine);
    Node seen = makeNode(recipient.get(), "dev", ephemeral.get(), false);
    Node own = makeNode(recipient.get(), "dev", ephemeral.get(), true);
    Node withoutKeypair = makeNode(recipient.get(), "dev", nullptr, false);
    EcKey exchangeKey = randomKey(engine);
    EcKey senderPub = publicPart(exchangeKey.get());
    CipherKey payloadKey(engine.cipher_key_random(CIPHER_AES256_GCM));
    ASSERT_TRUE(sender && seen && own && withoutKeypair && senderPub && payloadKey);

    for (uint32_t version : { 0u, 1u, 5u, 255u, 0x104u }) {
        EXPECT_EQ(zivra_key_exchange_create_with_packet_key(&engine, sender.get(), seen.get(), exchangeKey.get(),
                                                            payloadKey.get(), nullptr, version),
                  nullptr)
            << version;
    }
    Exchange good(zivra_key_exchange_create_with_packet_key(&engine, sender.get(), seen.get(), exchangeKey.get(),
                                                            payloadKey.get(), nullptr, 4));
    ASSERT_TRUE(good);
    EXPECT_EQ(
        zivra_key_exchange_derive_packet_key(&engine, sender.get(), own.get(), senderPub.get(), good.get(), nullptr, 5),
        nullptr);
    EXPECT_EQ(zivra_key_exchange_create_with_packet_key(&engine, sender.get(), withoutKeypair.get(), exchangeKey.get(),
                                                        payloadKey.get(), nullptr, 4),
              nullptr);
    EXPECT_EQ(zivra_key_exchange_derive_packet_key(&engine, sender.get(), withoutKeypair.get(), senderPub.get(),
                                                   good.get(), nullptr, 4),
              nullptr);
    // The exchange key must hold its private part.
    EXPECT_EQ(zivra_key_exchange_create_with_packet_key(&engine, sender.get(), seen.get(), senderPub.get(),
                                                        payloadKey.get(), nullptr, 4),
              nullptr);
    EXPECT_EQ(zivra_key_exchange_create_with_packet_key(nullptr, sender.get(), seen.get(), exchangeKey.get(),
                                                        payloadKey.get(), nullptr, 4),
              nullptr);
    EXPECT_EQ(zivra_key_exchange_create_with_packet_key(&engine, nullptr, seen.get(), exchangeKey.get(),
                                                        payloadKey.get(), nullptr, 4),
              nullptr);
}

TEST(KeyExchange, CreateCopyAndArrays)
{
    EXPECT_EQ(zivra_key_exchange_create(nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(zivra_key_exchange_create(rawBuffer("id"), 1, nullptr), nullptr);
    zivra_cipher_result *wrapped = zivra_cipher_result_from_buffer(toBuffer(fromHex(kVersions[0].wrapped)).get());
    EXPECT_EQ(zivra_key_exchange_create(nullptr, 1, wrapped), nullptr);

    auto make = [](const char *id, uint64_t keyId) {
        return zivra_key_exchange_create(
            rawBuffer(id), keyId, zivra_cipher_result_from_buffer(toBuffer(fromHex(kVersions[0].wrapped)).get()));
    };
    Exchange original(make("node", 3));
    ASSERT_TRUE(original);
    Exchange copy(zivra_key_exchange_copy(original.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->node_identifier, original->node_identifier);
    EXPECT_EQ(toBytes(copy->node_identifier), "node");
    EXPECT_EQ(copy->key_id, 3u);
    Buffer a(zivra_cipher_result_serialize(copy->wrapped_key));
    EXPECT_EQ(toBytes(a.get()), fromHex(kVersions[0].wrapped));

    ExchangeArray array(zivra_exchange_array_new(2));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->item_type, ZIVRA_ARRAY_ITEM_KEY_EXCHANGE);
    EXPECT_EQ(zivra_exchange_array_fetch_item(array.get(), 0), nullptr);
    zivra_key_exchange *first = make("first", 1);
    ASSERT_TRUE(zivra_exchange_array_set_item(array.get(), 0, first));
    EXPECT_EQ(zivra_exchange_array_fetch_item(array.get(), 0), first);
    // Storing the same exchange again keeps it alive; replacing destroys the old one.
    ASSERT_TRUE(zivra_exchange_array_set_item(array.get(), 0, first));
    zivra_key_exchange *replacement = make("replacement", 2);
    ASSERT_TRUE(zivra_exchange_array_set_item(array.get(), 0, replacement));
    EXPECT_EQ(zivra_exchange_array_fetch_item(array.get(), 0), replacement);
    Exchange outside(make("outside", 3));
    EXPECT_FALSE(zivra_exchange_array_set_item(array.get(), 2, outside.get()));
    EXPECT_EQ(zivra_exchange_array_fetch_item(array.get(), 2), nullptr);

    ExchangeArray deep(zivra_exchange_array_copy(array.get()));
    ASSERT_TRUE(deep);
    ASSERT_EQ(zivra_array_get_item_count(deep.get()), 2u);
    zivra_key_exchange *copied = zivra_exchange_array_fetch_item(deep.get(), 0);
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, replacement);
    EXPECT_EQ(toBytes(copied->node_identifier), "replacement");
    EXPECT_EQ(zivra_exchange_array_fetch_item(deep.get(), 1), nullptr);

    // A node array is not an exchange array.
    zivra_array *nodes = zivra_node_array_new(1);
    EXPECT_FALSE(zivra_exchange_array_set_item(nodes, 0, outside.get()));
    EXPECT_EQ(zivra_exchange_array_fetch_item(nodes, 0), nullptr);
    zivra_node_array_destroy(&nodes);
}

class ExchangeSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        ASSERT_TRUE(engine.ec_key_import);
    }

    // The set of the protoc encoding above, built by hand.
    ExchangeSet fixtureSet(std::initializer_list<std::pair<const char *, uint64_t>> items)
    {
        EcKey pub(engine.ec_key_import(toBuffer(fromHex(kExchangePub)).get(), false));
        zivra_array *array = zivra_exchange_array_new(static_cast<uint32_t>(items.size()));
        uint32_t i = 0;
        for (const auto &[id, keyId] : items) {
            zivra_key_exchange *e = zivra_key_exchange_create(
                rawBuffer(id), keyId, zivra_cipher_result_from_buffer(toBuffer(fromHex(kVersions[0].wrapped)).get()));
            if (!zivra_exchange_array_set_item(array, i++, e))
                zivra_key_exchange_destroy(&e);
        }
        return ExchangeSet(zivra_key_exchange_set_create(pub.release(), array));
    }

    QByteArray serialize(const zivra_key_exchange_set *set)
    {
        Buffer b(zivra_key_exchange_set_serialize(set));
        return toBytes(b.get());
    }

    ExchangeSet parse(const QByteArray &bytes)
    {
        Buffer b = toBuffer(bytes);
        return ExchangeSet(zivra_key_exchange_set_create_from_buffer(&engine, b.get()));
    }

    zivra_crypto_engine engine {};
};

TEST_F(ExchangeSetTest, SerializesAsTheSchemaEncodes)
{
    ExchangeSet set = fixtureSet({ { "node-a", 7 }, { "node-b", UINT64_MAX } });
    ASSERT_TRUE(set);
    EXPECT_EQ(serialize(set.get()).toHex(), QByteArray(kSetEncoding));

    ExchangeSet parsed = parse(fromHex(kSetEncoding));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(toBytes(parsed->sender_pub->public_data), fromHex(kExchangePub));
    EXPECT_EQ(parsed->sender_pub->private_data, nullptr);
    ASSERT_EQ(zivra_array_get_item_count(parsed->exchanges), 2u);
    const zivra_key_exchange *b = zivra_exchange_array_fetch_item(parsed->exchanges, 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(toBytes(b->node_identifier), "node-b");
    EXPECT_EQ(b->key_id, UINT64_MAX);
    EXPECT_EQ(serialize(parsed.get()).toHex(), QByteArray(kSetEncoding));

    ExchangeSet copy(zivra_key_exchange_set_copy(parsed.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->exchanges, parsed->exchanges);
    EXPECT_EQ(serialize(copy.get()).toHex(), QByteArray(kSetEncoding));
}

TEST_F(ExchangeSetTest, FindsTheFirstMatchingExchange)
{
    ExchangeSet set = fixtureSet({ { "node-a", 1 }, { "node-b", 2 }, { "node-b", 3 } });
    ASSERT_TRUE(set);
    Buffer b = toBuffer("node-b");
    Exchange found(zivra_key_exchange_set_find(set.get(), b.get()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key_id, 2u);
    EXPECT_NE(found.get(), zivra_exchange_array_fetch_item(set->exchanges, 1));
    for (const char *missing : { "node-c", "node-", "node-bb" }) {
        Buffer m = toBuffer(missing);
        EXPECT_EQ(zivra_key_exchange_set_find(set.get(), m.get()), nullptr) << missing;
    }
    EXPECT_EQ(zivra_key_exchange_set_find(set.get(), nullptr), nullptr);
}

TEST_F(ExchangeSetTest, RefusesMalformedSets)
{
    // Sender key only, no exchange (encoded by protoc).
    const QByteArray noExchanges = fromHex(kSetEncoding).left(3 + 134);
    EXPECT_EQ(noExchanges.toHex(), QByteArray("0a8601") + QByteArray(kExchangePub));
    EXPECT_FALSE(parse(noExchanges));
    ExchangeSet empty = fixtureSet({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(zivra_key_exchange_set_serialize(empty.get()), nullptr);

    struct Case
    {
        const char *name;
        int offset; // byte to change in the encoding
        char value;
    };
    const Case cases[] = {
        { "public key with curve byte 1", 3, 0x01 },
        { "point off the curve", 3 + 133, 0x41 },
        { "wrapped key with unknown cipher", 3 + 134 + 2 + 8 + 2 + 2, 0x07 },
        { "exchange without identifier tag", 3 + 134 + 2, 0x3a },
    };
    for (const Case &c : cases) {
        QByteArray bytes = fromHex(kSetEncoding);
        ASSERT_NE(bytes[c.offset], c.value) << c.name;
        bytes[c.offset] = c.value;
        EXPECT_FALSE(parse(bytes)) << c.name;
    }
    EXPECT_EQ(zivra_key_exchange_set_create_from_buffer(&engine, nullptr), nullptr);
    EXPECT_EQ(zivra_key_exchange_set_create(nullptr, zivra_exchange_array_new(1)), nullptr);
}

// A cut anywhere is refused, except right after a whole exchange: that is a
// complete encoding of a shorter set.
TEST_F(ExchangeSetTest, TruncatedBytesParseOnlyAtExchangeBoundaries)
{
    ExchangeSet set = fixtureSet({ { "node-a", 1 }, { "node-b", 2 }, { "node-c", 3 } });
    const QByteArray bytes = serialize(set.get());
    ASSERT_FALSE(bytes.isEmpty());
    ExchangeSet one = fixtureSet({ { "node-a", 1 } });
    ExchangeSet two = fixtureSet({ { "node-a", 1 }, { "node-b", 2 } });
    const QList<qsizetype> boundaries = { serialize(one.get()).size(), serialize(two.get()).size() };
    int parsedCount = 0;
    for (qsizetype length = 1; length < bytes.size(); ++length) {
        ExchangeSet parsed = parse(bytes.left(length));
        if (boundaries.contains(length)) {
            ASSERT_TRUE(parsed) << length;
            EXPECT_EQ(serialize(parsed.get()), bytes.left(length));
            ++parsedCount;
        } else {
            EXPECT_FALSE(parsed) << length;
        }
    }
    EXPECT_EQ(parsedCount, 2);
}

TEST_F(ExchangeSetTest, EncryptedHeaderOpensOnlyUnderItsKeyAndUnchanged)
{
    ExchangeSet set = fixtureSet({ { "node-a", 7 }, { "node-b", 8 } });
    CipherKey headerKey(engine.cipher_key_random(CIPHER_AES256_GCM));
    CipherResult encrypted(zivra_key_exchange_set_encrypt(set.get(), &engine, headerKey.get()));
    ASSERT_TRUE(encrypted);
    ExchangeSet opened(zivra_key_exchange_set_create_from_cipher(&engine, encrypted.get(), headerKey.get()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(serialize(opened.get()), serialize(set.get()));

    CipherKey otherKey(engine.cipher_key_random(CIPHER_AES256_GCM));
    EXPECT_EQ(zivra_key_exchange_set_create_from_cipher(&engine, encrypted.get(), otherKey.get()), nullptr);

    Buffer wire(zivra_cipher_result_serialize(encrypted.get()));
    const QByteArray bytes = toBytes(wire.get());
    int refused = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray flipped = bytes;
            flipped[i] = char(flipped[i] ^ (1 << bit));
            CipherResult damaged(zivra_cipher_result_from_buffer(toBuffer(flipped).get()));
            ExchangeSet result(
                damaged ? zivra_key_exchange_set_create_from_cipher(&engine, damaged.get(), headerKey.get()) : nullptr);
            EXPECT_FALSE(result) << "byte " << i << " bit " << bit;
            refused += result ? 0 : 1;
        }
    }
    EXPECT_EQ(refused, bytes.size() * 8);
    for (qsizetype length = 1; length < bytes.size(); ++length) {
        CipherResult cut(zivra_cipher_result_from_buffer(toBuffer(bytes.left(length)).get()));
        EXPECT_EQ(cut ? zivra_key_exchange_set_create_from_cipher(&engine, cut.get(), headerKey.get()) : nullptr,
                  nullptr)
            << length;
    }

    // An unauthenticated header is refused even under the right key.
    CipherKey ctrKey(engine.cipher_key_random(CIPHER_AES256_CTR));
    CipherResult ctr(zivra_key_exchange_set_encrypt(set.get(), &engine, ctrKey.get()));
    ASSERT_TRUE(ctr);
    EXPECT_EQ(zivra_key_exchange_set_create_from_cipher(&engine, ctr.get(), ctrKey.get()), nullptr);
}

} // namespace kxtest
