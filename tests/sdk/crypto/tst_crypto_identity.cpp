#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>

#include "crypto/zivra_ec.h"
#include "crypto/zivra_identity.h"
#include "crypto_test_util.h"

namespace {

struct IdentityDeleter
{
    void operator()(zivra_identity *i) const { zivra_identity_destroy(&i); }
};
using Identity = std::unique_ptr<zivra_identity, IdentityDeleter>;

struct ChainDeleter
{
    void operator()(zivra_identity_chain *c) const { zivra_identity_chain_destroy(&c); }
};
using Chain = std::unique_ptr<zivra_identity_chain, ChainDeleter>;

struct KeypairDeleter
{
    void operator()(zivra_ephemeral_keypair *k) const { zivra_ephemeral_keypair_destroy(&k); }
};
using Keypair = std::unique_ptr<zivra_ephemeral_keypair, KeypairDeleter>;

struct FingerprintDeleter
{
    void operator()(zivra_fingerprint *f) const { zivra_fingerprint_destroy(&f); }
};
using Fingerprint = std::unique_ptr<zivra_fingerprint, FingerprintDeleter>;

struct SignatureDeleter
{
    void operator()(zivra_ecdsa_result *s) const { zivra_ecdsa_result_destroy(&s); }
};
using Signature = std::unique_ptr<zivra_ecdsa_result, SignatureDeleter>;

class IdentityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        ASSERT_NE(engine.ec_rand_key, nullptr);
        ASSERT_NE(engine.ec_verify, nullptr);
        counting = VerifyCounter::engine(engine);
    }

    Identity newRoot(const QByteArray &identifier = "root-identifier")
    {
        return Identity(zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, rawBuffer(identifier),
                                              engine.ec_rand_key(&engine.default_curve), nullptr));
    }

    Identity newNode(const zivra_identity *root) { return Identity(zivra_node_identity_gen(&engine, root, nullptr)); }

    // A chain of a fresh root and a node it signed.
    Chain newChain()
    {
        Identity root = newRoot();
        Identity node = newNode(root.get());
        return Chain(zivra_identity_chain_create(root.release(), node.release()));
    }

    Identity publicRoot(const QByteArray &publicHex, const QByteArray &identifier)
    {
        Buffer data = toBuffer(QByteArray::fromHex(publicHex));
        zivra_ec_key *key = engine.ec_key_import(data.get(), false);
        return Identity(zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, rawBuffer(identifier), key, nullptr));
    }

    zivra_crypto_engine engine {};
    zivra_crypto_engine counting {};
};

// Fixtures computed independently of this library (Python's hashlib and the
// cryptography package): the P-521 public point of a fixed private scalar,
// SHA-512(identifier || public data padded to 134 bytes), and its Crockford
// base32 (most significant bit first, no padding) and lower-case hex forms.
struct FingerprintCase
{
    const char *name;
    const char *publicHex; // curve id byte 0, then the octet-form point
    const char *identifier;
    const char *hex;
    const char *b32;
    // Built from the bytes as they stand rather than through the engine's import.
    bool rawKey = false;
};

const FingerprintCase kFingerprints[] = {
    { "alice_uncompressed",
      "0004019a86c2bb5827715e09f9ad1d42afb5f6829bf04e2581382de77a559c7738b2aa1f6d1f834369301908b9befbb67a87203657b41d90"
      "11c6e3e0d813c8d0c926fa670165e3cc7147513cbaf0203b6ffc02892876c0fd2d54ea399c0aba923c226d915e6e68123e4ffc432ffd7db1"
      "ca2ad64f0cf7680bb7e5c2e548803f98019e0ed5d1e0",
      "alice-root",
      "9ec80a9890cb64b4ca19c9ed391e82840c4382c44bdd3c6e339675127b51efd50aa4856bcd147e9e3334ca2ad3e16b6379b273f099d69396"
      "e53d6908f70ee474",
      "KV40N64GSDJB9JGSS7PKJ7M2GG6470P49FEKRVHKJSTH4YTHXZAGN945DF6H8ZMY6CTCMAPKW5NP6YDJEFR9KNMKJVJKTT88YW7E8X0" },
    { "bob_uncompressed",
      "00040062e4dd7fb8edb68b23901f10bc79bbe06a66c1873943ed39e39474a0a31d6d8d98f7034b2a3161aa6f7983b34063419cc7f1820f41"
      "4bcc95203394c19497d852fa0028c257fab5e00f103d10636f5bf3b03d4733c1dceb4403d8e92d88e4283d345c488126ec359316b07e8ed9"
      "e57685e53587f6da79f66f2025a45a959707f4096963",
      "bob-root",
      "4a29cb49c00d877fccbb92694eda9805d73ec9473a20731ff549a791db7968265d683472d3672d7eb5a5538dfc2471fc456449e8fff4aa5c"
      "6fc27e17952481b7",
      "98MWPJE01P3QZK5VJ9MMXPMR0QBKXJA778G767ZN96KS3PVSD0K5TT1MEB9PEBBYPPJN73FW4HRZRHB497MFZX5ABHQW4ZGQJMJ83DR" },
    // A compressed point is shorter than the fixed length: zero bytes fill it up.
    { "alice_compressed",
      "0002019a86c2bb5827715e09f9ad1d42afb5f6829bf04e2581382de77a559c7738b2aa1f6d1f834369301908b9befbb67a87203657b41d90"
      "11c6e3e0d813c8d0c926fa67",
      "alice-root",
      "f484d276d58bd6fa607ddeb530cb2e70d6fbe2bd725ca43e89061d37293973ae33c465fd76760a1a77b9fa2e7a9c868ad8326fa7c0fa82d3"
      "d87a2be6ce023435",
      nullptr, true },
};

// SHA-512 of the two fingerprints above, the one with the greater first differing byte first.
const char *const kBilateralHex =
    "d535e245b7ca3a49a37adce8d2cd3663eda130987d05384e03bbc4c4d5aedaf4e81d094666319d30667da6660a549505d460749b2c669d2b"
    "60ee591bfbce4d7a";

class FingerprintFixture : public IdentityTest, public testing::WithParamInterface<FingerprintCase>
{
};

void PrintTo(const FingerprintCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(FingerprintFixture, RendersAsComputedIndependently)
{
    const FingerprintCase &c = GetParam();
    Identity identity = c.rawKey
        ? Identity(zivra_identity_create(
            ZIVRA_IDENTITY_TYPE_ROOT, rawBuffer(c.identifier),
            zivra_ec_key_create(EC_CURVE_NIST_P521, rawBuffer(QByteArray::fromHex(c.publicHex)), nullptr), nullptr))
        : publicRoot(c.publicHex, c.identifier);
    ASSERT_NE(identity, nullptr);
    Fingerprint print(zivra_identity_get_fingerprint(identity.get(), engine));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->type, ZIVRA_FINGERPRINT_TYPE_SHA512);
    EXPECT_EQ(print->data->length, 64u);

    Buffer longHex(zivra_fingerprint_get_hex(print.get(), ZIVRA_FINGERPRINT_MODE_LONG));
    Buffer shortHex(zivra_fingerprint_get_hex(print.get(), ZIVRA_FINGERPRINT_MODE_SHORT));
    ASSERT_NE(longHex, nullptr);
    ASSERT_NE(shortHex, nullptr);
    EXPECT_EQ(toBytes(longHex.get()), QByteArray(c.hex));
    EXPECT_EQ(toBytes(shortHex.get()), QByteArray(c.hex).left(64));
    EXPECT_EQ(shortHex->bytes[shortHex->length], 0) << "the short hex text stays zero-terminated";

    if (c.b32) {
        Buffer longB32(zivra_fingerprint_get_b32(print.get(), ZIVRA_FINGERPRINT_MODE_LONG));
        Buffer shortB32(zivra_fingerprint_get_b32(print.get(), ZIVRA_FINGERPRINT_MODE_SHORT));
        ASSERT_NE(longB32, nullptr);
        ASSERT_NE(shortB32, nullptr);
        EXPECT_EQ(longB32->length, 103u);
        EXPECT_EQ(shortB32->length, 51u);
        EXPECT_EQ(toBytes(longB32.get()), QByteArray(c.b32));
        EXPECT_EQ(toBytes(shortB32.get()), QByteArray(c.b32).left(51));
    }
}

INSTANTIATE_TEST_SUITE_P(Identity, FingerprintFixture, testing::ValuesIn(kFingerprints),
                         [](const testing::TestParamInfo<FingerprintCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(IdentityTest, BilateralFingerprintIsTheSameFromBothSides)
{
    Identity alice = publicRoot(kFingerprints[0].publicHex, kFingerprints[0].identifier);
    Identity bob = publicRoot(kFingerprints[1].publicHex, kFingerprints[1].identifier);
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    Fingerprint ab(zivra_identity_get_bilateral_fingerprint(alice.get(), bob.get(), engine));
    Fingerprint ba(zivra_identity_get_bilateral_fingerprint(bob.get(), alice.get(), engine));
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(ba, nullptr);
    EXPECT_EQ(toBytes(ab->data).toHex(), QByteArray(kBilateralHex));
    EXPECT_EQ(toBytes(ba->data).toHex(), QByteArray(kBilateralHex));
    EXPECT_EQ(zivra_identity_get_bilateral_fingerprint(alice.get(), alice.get(), engine), nullptr);
}

TEST_F(IdentityTest, FingerprintArgumentsAreChecked)
{
    Identity alice = publicRoot(kFingerprints[0].publicHex, kFingerprints[0].identifier);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(zivra_fingerprint_gen(alice->signing_key, alice->identifier, 1, engine), nullptr);
    Fingerprint print(zivra_identity_get_fingerprint(alice.get(), engine));
    ASSERT_NE(print, nullptr);
    Fingerprint shorter(zivra_fingerprint_create(0, zivra_buffer_copy_section(print->data, 0, 32)));
    EXPECT_EQ(zivra_fingerprint_gen_bilateral(print.get(), shorter.get(), 0, engine), nullptr);
    Fingerprint other(zivra_fingerprint_copy(print.get()));
    ASSERT_NE(other, nullptr);
    other->data->bytes[63] ^= 1;
    EXPECT_EQ(zivra_fingerprint_gen_bilateral(print.get(), other.get(), 1, engine), nullptr);
    Fingerprint ok(zivra_fingerprint_gen_bilateral(print.get(), other.get(), 0, engine));
    EXPECT_NE(ok, nullptr);
    other->type = 1;
    EXPECT_EQ(zivra_fingerprint_gen_bilateral(print.get(), other.get(), 0, engine), nullptr);
}

TEST_F(IdentityTest, IdentifierMustBeShorterThan128Bytes)
{
    EXPECT_NE(newRoot(QByteArray(127, 'x')), nullptr);
    EXPECT_EQ(newRoot(QByteArray(128, 'x')), nullptr);
    EXPECT_EQ(zivra_identity_create(0, nullptr, engine.ec_rand_key(&engine.default_curve), nullptr), nullptr);
    EXPECT_EQ(zivra_identity_create(0, rawBuffer("id"), nullptr, nullptr), nullptr);
}

TEST_F(IdentityTest, NodeIdentityIsSignedByItsRoot)
{
    Identity root = newRoot();
    ASSERT_NE(root, nullptr);
    Identity node = newNode(root.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, ZIVRA_IDENTITY_TYPE_NODE);
    EXPECT_EQ(node->identifier->length, ZIVRA_NODE_IDENTIFIER_LENGTH);
    ASSERT_NE(node->signature, nullptr);
    EXPECT_TRUE(engine.ec_verify(node->signature, root->signing_key, node->signing_key->public_data));

    Buffer wanted = toBuffer("given-node-id");
    Identity named(zivra_node_identity_gen(&engine, root.get(), wanted.get()));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(toBytes(named->identifier), "given-node-id");

    // Only a root with its private key can make nodes.
    EXPECT_EQ(zivra_node_identity_gen(&engine, node.get(), nullptr), nullptr);
    Identity publicOnly(zivra_identity_create_from_buffer(Buffer(zivra_identity_serialize(root.get())).get(), &engine));
    ASSERT_NE(publicOnly, nullptr);
    EXPECT_EQ(zivra_node_identity_gen(&engine, publicOnly.get(), nullptr), nullptr);
    EXPECT_EQ(zivra_node_identity_gen(nullptr, root.get(), nullptr), nullptr);
}

TEST_F(IdentityTest, ChainValidatesAndCachesTheResult)
{
    Chain chain = newChain();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->status, ZIVRA_CHAIN_STATUS_UNKNOWN);
    EXPECT_FALSE(zivra_identity_chain_has_valid_cache(chain.get(), &engine));

    EXPECT_TRUE(zivra_identity_chain_validate(chain.get(), &counting));
    EXPECT_EQ(chain->status, ZIVRA_CHAIN_STATUS_VALID);
    EXPECT_EQ(VerifyCounter::calls, 1);
    ASSERT_NE(chain->status_cache, nullptr);
    EXPECT_EQ(chain->status_cache->length, 64u);

    // Unchanged: answered from the cache.
    EXPECT_TRUE(zivra_identity_chain_validate(chain.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 1);

    // A status changed by hand no longer matches its cache: checked again and restored.
    chain->status = ZIVRA_CHAIN_STATUS_INVALID;
    EXPECT_FALSE(zivra_identity_chain_has_valid_cache(chain.get(), &engine));
    EXPECT_TRUE(zivra_identity_chain_validate(chain.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 2);
    EXPECT_EQ(chain->status, ZIVRA_CHAIN_STATUS_VALID);

    // The copy keeps status and cache.
    Chain copy(zivra_identity_chain_copy(chain.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->status, ZIVRA_CHAIN_STATUS_VALID);
    EXPECT_TRUE(zivra_buffer_is_equal(copy->status_cache, chain->status_cache, nullptr));
    EXPECT_TRUE(zivra_identity_chain_validate(copy.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 2);
}

TEST_F(IdentityTest, ChainSignedByAnotherRootIsRefused)
{
    Identity root = newRoot();
    Identity otherRoot = newRoot();
    Identity node = newNode(otherRoot.get());
    ASSERT_NE(node, nullptr);
    Chain chain(zivra_identity_chain_create(root.release(), node.release()));
    ASSERT_NE(chain, nullptr);
    EXPECT_FALSE(zivra_identity_chain_validate(chain.get(), &counting));
    EXPECT_EQ(chain->status, ZIVRA_CHAIN_STATUS_INVALID);
    EXPECT_EQ(VerifyCounter::calls, 1);
    // The negative result is cached as well.
    EXPECT_FALSE(zivra_identity_chain_validate(chain.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 1);
}

TEST_F(IdentityTest, ReplacedNodeKeyInvalidatesTheChain)
{
    Chain chain = newChain();
    ASSERT_TRUE(zivra_identity_chain_validate(chain.get(), &counting));
    zivra_ec_key_destroy(&chain->node->signing_key);
    chain->node->signing_key = engine.ec_rand_key(&engine.default_curve);
    EXPECT_FALSE(zivra_identity_chain_validate(chain.get(), &counting));
    EXPECT_EQ(chain->status, ZIVRA_CHAIN_STATUS_INVALID);
    EXPECT_EQ(VerifyCounter::calls, 2);
}

TEST_F(IdentityTest, NodeWithoutSignatureIsInvalid)
{
    Chain chain = newChain();
    zivra_ecdsa_result_destroy(&chain->node->signature);
    EXPECT_FALSE(zivra_identity_chain_validate(chain.get(), &engine));
    EXPECT_EQ(chain->status, ZIVRA_CHAIN_STATUS_INVALID);
    EXPECT_EQ(zivra_identity_chain_make_status_cache(chain.get(), &engine), nullptr);
    EXPECT_FALSE(zivra_identity_chain_validate(nullptr, &engine));
    EXPECT_FALSE(zivra_identity_chain_validate(chain.get(), nullptr));
}

TEST_F(IdentityTest, ChainSurvivesItsWireFormsAndTheReadCopyValidates)
{
    Chain chain = newChain();
    Buffer publicBytes(zivra_identity_chain_serialize(chain.get()));
    Buffer privateBytes(zivra_identity_chain_serialize_private(chain.get()));
    ASSERT_NE(publicBytes, nullptr);
    ASSERT_NE(privateBytes, nullptr);

    Chain readPublic(zivra_identity_chain_create_from_buffer(publicBytes.get(), &engine));
    ASSERT_NE(readPublic, nullptr);
    EXPECT_EQ(readPublic->status, ZIVRA_CHAIN_STATUS_UNKNOWN);
    EXPECT_EQ(readPublic->root->signing_key->private_data, nullptr);
    EXPECT_EQ(readPublic->node->signing_key->private_data, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(readPublic->node->identifier, chain->node->identifier, nullptr));
    EXPECT_TRUE(zivra_identity_chain_validate(readPublic.get(), &engine));

    Chain readPrivate(zivra_identity_chain_create_from_buffer(privateBytes.get(), &engine));
    ASSERT_NE(readPrivate, nullptr);
    ASSERT_NE(readPrivate->node->signing_key->private_data, nullptr);
    EXPECT_TRUE(zivra_identity_chain_validate(readPrivate.get(), &engine));
    Buffer data = toBuffer("signed by the restored node key");
    Signature signature(zivra_identity_sign(readPrivate->node, &engine, data.get()));
    ASSERT_NE(signature, nullptr);
    EXPECT_TRUE(engine.ec_verify(signature.get(), chain->node->signing_key, data.get()));
    EXPECT_EQ(zivra_identity_sign(readPublic->node, &engine, data.get()), nullptr);
}

TEST_F(IdentityTest, IdentityWireFormFollowsTheSchema)
{
    Identity root = newRoot();
    // A root's signature never travels, even when one is set.
    Buffer someData = toBuffer("anything");
    root->signature = zivra_identity_sign(root.get(), &engine, someData.get());
    ASSERT_NE(root->signature, nullptr);
    Identity node = newNode(root.get());

    for (const zivra_identity *identity : { root.get(), node.get() }) {
        Buffer bytes(zivra_identity_serialize(identity));
        ASSERT_NE(bytes, nullptr);
        Zivra__Proto__Identity *message =
            zivra__proto__identity__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes);
        ASSERT_NE(message, nullptr);
        const bool isNode = identity->type == ZIVRA_IDENTITY_TYPE_NODE;
        EXPECT_EQ(message->type,
                  isNode ? ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE
                         : ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_ROOT);
        EXPECT_TRUE(message->has_is_private);
        EXPECT_FALSE(message->is_private);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(message->sig_key.data), int(message->sig_key.len)),
                  toBytes(identity->signing_key->public_data));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(message->identifier.data), int(message->identifier.len)),
                  toBytes(identity->identifier));
        EXPECT_EQ(bool(message->has_signature), isNode);
        if (isNode) {
            EXPECT_EQ(message->signature.len, EC_CURVE_NIST_P521_SIGNATURE_SIZE);
        }
        zivra__proto__identity__free_unpacked(message, nullptr);
    }

    Identity readRoot(zivra_identity_create_from_buffer(Buffer(zivra_identity_serialize(root.get())).get(), &engine));
    ASSERT_NE(readRoot, nullptr);
    EXPECT_EQ(readRoot->signature, nullptr);
    EXPECT_EQ(readRoot->signing_key->private_data, nullptr);
}

TEST_F(IdentityTest, IncompleteIdentityMessagesAreRefused)
{
    Identity root = newRoot();
    for (int drop = 0; drop < 3; ++drop) {
        Zivra__Proto__Identity *message = zivra_identity_to_proto(root.get());
        ASSERT_NE(message, nullptr);
        if (drop == 0)
            message->has_identifier = 0;
        else if (drop == 1)
            message->has_sig_key = 0;
        else
            message->has_type = 0;
        EXPECT_EQ(zivra_identity_create_from_proto(message, &engine), nullptr) << "dropped field " << drop;
        zivra_identity_proto_free(message);
    }
    // A present signature must parse.
    Zivra__Proto__Identity *message = zivra_identity_to_proto(root.get());
    uint8_t junk[] = { 0x3f, 0x00, 0x01 };
    message->signature.data = junk;
    message->signature.len = sizeof junk;
    message->has_signature = 1;
    EXPECT_EQ(zivra_identity_create_from_proto(message, &engine), nullptr);
    message->signature.data = nullptr;
    zivra_identity_proto_free(message);
    // The public form cannot be read as a private key.
    message = zivra_identity_to_proto(root.get());
    message->is_private = 1;
    EXPECT_EQ(zivra_identity_create_from_proto(message, &engine), nullptr);
    zivra_identity_proto_free(message);
}

// Every single-bit change of a serialized chain is refused, unless it only
// touched bytes that the signature does not cover (identifiers, type,
// signature padding): then root key, node key and signature are unchanged.
TEST_F(IdentityTest, TamperedChainBytesAreRefused)
{
    Chain chain = newChain();
    Buffer bytes(zivra_identity_chain_serialize(chain.get()));
    ASSERT_NE(bytes, nullptr);
    int refused = 0, accepted = 0;
    for (uint64_t i = 0; i < bytes->length; ++i) {
        for (uint8_t bit : { 0x01, 0x80 }) {
            Buffer tampered(zivra_buffer_copy(bytes.get()));
            tampered->bytes[i] ^= bit;
            Chain read(zivra_identity_chain_create_from_buffer(tampered.get(), &engine));
            if (!read || !zivra_identity_chain_validate(read.get(), &engine)) {
                ++refused;
                continue;
            }
            ++accepted;
            EXPECT_TRUE(zivra_buffer_is_equal(read->root->signing_key->public_data,
                                              chain->root->signing_key->public_data, nullptr))
                << "byte " << i;
            EXPECT_TRUE(zivra_buffer_is_equal(read->node->signing_key->public_data,
                                              chain->node->signing_key->public_data, nullptr))
                << "byte " << i;
            EXPECT_TRUE(
                zivra_buffer_is_equal(read->node->signature->signature, chain->node->signature->signature, nullptr))
                << "byte " << i;
        }
    }
    EXPECT_GT(refused, accepted);
    RecordProperty("refused", refused);
    RecordProperty("accepted", accepted);
    // Every shorter prefix is refused.
    for (uint64_t length = 1; length < bytes->length; ++length) {
        Buffer prefix(zivra_buffer_copy_section(bytes.get(), 0, length));
        EXPECT_EQ(zivra_identity_chain_create_from_buffer(prefix.get(), &engine), nullptr) << "length " << length;
    }
}

TEST_F(IdentityTest, EphemeralKeypairBelongsToItsSigner)
{
    Chain chain = newChain();
    Identity stranger = newNode(chain->root);
    Keypair keypair(zivra_ephemeral_keypair_generate_identity(&engine, 42, chain->node));
    ASSERT_NE(keypair, nullptr);
    EXPECT_EQ(keypair->identifier, 42u);
    ASSERT_NE(keypair->key->private_data, nullptr);
    EXPECT_TRUE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &engine, chain->node));
    EXPECT_FALSE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &engine, stranger.get()));
    EXPECT_FALSE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &engine, chain->root));

    // Public identities cannot sign key pairs.
    Identity publicNode(
        zivra_identity_create_from_buffer(Buffer(zivra_identity_serialize(chain->node)).get(), &engine));
    EXPECT_EQ(zivra_ephemeral_keypair_generate_identity(&engine, 1, publicNode.get()), nullptr);

    // The wire form carries only public data, and the read copy still verifies.
    Buffer bytes(zivra_ephemeral_keypair_serialize(keypair.get()));
    ASSERT_NE(bytes, nullptr);
    Keypair read(zivra_ephemeral_keypair_create_from_buffer(bytes.get(), &engine));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->identifier, 42u);
    EXPECT_EQ(read->key->private_data, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(read->key->public_data, keypair->key->public_data, nullptr));
    EXPECT_TRUE(zivra_ephemeral_keypair_verify_owner(read.get(), &engine, chain->node));

    Keypair copy(zivra_ephemeral_keypair_copy(keypair.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(zivra_ephemeral_keypair_make_public(copy.get()));
    EXPECT_EQ(copy->key->private_data, nullptr);
    EXPECT_NE(keypair->key->private_data, nullptr);
}

TEST_F(IdentityTest, EphemeralKeypairMessagesNeedIdentifierAndKey)
{
    Chain chain = newChain();
    Keypair keypair(zivra_ephemeral_keypair_generate_identity(&engine, 7, chain->node));
    for (int drop = 0; drop < 2; ++drop) {
        Zivra__Proto__EphemeralKeypair *message = zivra_ephemeral_keypair_to_proto(keypair.get());
        ASSERT_NE(message, nullptr);
        (drop == 0 ? message->has_identifier : message->has_ec_key) = 0;
        EXPECT_EQ(zivra_ephemeral_keypair_create_from_proto(message, &engine), nullptr);
        zivra_ephemeral_keypair_proto_free(message);
    }
    Keypair unsignedPair(zivra_ephemeral_keypair_create(9, engine.ec_rand_key(&engine.default_curve), nullptr));
    Buffer bytes(zivra_ephemeral_keypair_serialize(unsignedPair.get()));
    Keypair read(zivra_ephemeral_keypair_create_from_buffer(bytes.get(), &engine));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->signature, nullptr);
    EXPECT_FALSE(zivra_ephemeral_keypair_verify_owner(read.get(), &engine, chain->node));
    EXPECT_EQ(zivra_ephemeral_keypair_create(1, nullptr, nullptr), nullptr);
}

} // namespace
