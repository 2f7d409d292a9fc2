#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>

#include "crypto/zivra_ec.h"
#include "crypto/zivra_node.h"
#include "crypto_test_util.h"

namespace {

struct IdentityDeleter
{
    void operator()(zivra_identity *i) const { zivra_identity_destroy(&i); }
};
using Identity = std::unique_ptr<zivra_identity, IdentityDeleter>;

struct NodeDeleter
{
    void operator()(zivra_node *n) const { zivra_node_destroy(&n); }
};
using Node = std::unique_ptr<zivra_node, NodeDeleter>;

struct NodeArrayDeleter
{
    void operator()(zivra_array *a) const { zivra_node_array_destroy(&a); }
};
using NodeArray = std::unique_ptr<zivra_array, NodeArrayDeleter>;

struct DevInfoDeleter
{
    void operator()(zivra_dev_info *d) const { zivra_dev_info_destroy(&d); }
};
using DevInfo = std::unique_ptr<zivra_dev_info, DevInfoDeleter>;

class NodeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = zivra_crypto_engine_get_default();
        ASSERT_NE(engine.ec_rand_key, nullptr);
        ASSERT_NE(engine.ec_verify, nullptr);
        counting = VerifyCounter::engine(engine);
        root.reset(zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, rawBuffer("user-root"),
                                         engine.ec_rand_key(&engine.default_curve), nullptr));
        ASSERT_NE(root, nullptr);
    }

    // Another device of the same user: a node identity of the root and a key pair it signed.
    Node newDevice(const QByteArray &deviceId, const zivra_identity *signer = nullptr, bool withKeypair = true)
    {
        zivra_identity *nodeIdentity = zivra_node_identity_gen(&engine, root.get(), nullptr);
        zivra_ephemeral_keypair *keypair = nullptr;
        if (withKeypair) {
            keypair = zivra_ephemeral_keypair_generate_identity(&engine, 5, signer ? signer : nodeIdentity);
            zivra_ephemeral_keypair_make_public(keypair);
        }
        zivra_identity_chain *chain = zivra_identity_chain_create(zivra_identity_copy(root.get()), nodeIdentity);
        return Node(zivra_node_create(rawBuffer(deviceId), chain, keypair));
    }

    zivra_crypto_engine engine {};
    zivra_crypto_engine counting {};
    Identity root;
};

TEST_F(NodeTest, VerifiedNodeIsAnsweredFromItsCache)
{
    Node node = newDevice("device-1");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_UNKNOWN);
    EXPECT_EQ(node->status_cache, nullptr);

    EXPECT_TRUE(zivra_node_verify_signature_chain(node.get(), &counting));
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_VALID);
    EXPECT_EQ(node->id_chain->status, ZIVRA_CHAIN_STATUS_VALID);
    EXPECT_EQ(VerifyCounter::calls, 2) << "the chain's and the key pair's signatures";
    ASSERT_NE(node->status_cache, nullptr);
    EXPECT_TRUE(zivra_node_has_valid_cache(node.get(), &engine));

    EXPECT_TRUE(zivra_node_verify_signature_chain(node.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 2);

    // The copy carries status and cache along.
    Node copy(zivra_node_copy(node.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->status, ZIVRA_NODE_STATUS_VALID);
    EXPECT_TRUE(zivra_node_verify_signature_chain(copy.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 2);
}

TEST_F(NodeTest, RotatedKeypairIsCheckedAgain)
{
    Node node = newDevice("device-1");
    ASSERT_TRUE(zivra_node_verify_signature_chain(node.get(), &counting));
    ASSERT_EQ(VerifyCounter::calls, 2);

    zivra_ephemeral_keypair *next = zivra_ephemeral_keypair_generate_identity(&engine, 6, node->id_chain->node);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(zivra_node_rotate_keypair(node.get(), next, true));
    EXPECT_NE(node->ephemeral_keypair, next) << "installed a copy";
    zivra_ephemeral_keypair_destroy(&next);
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_UNKNOWN);
    EXPECT_FALSE(zivra_node_has_valid_cache(node.get(), &engine));

    EXPECT_TRUE(zivra_node_verify_signature_chain(node.get(), &counting));
    EXPECT_EQ(VerifyCounter::calls, 3) << "the chain is still cached; only the new key pair is checked";
    EXPECT_EQ(node->ephemeral_keypair->identifier, 6u);

    // A key pair of another device installed without copying is refused.
    Identity otherNode(zivra_node_identity_gen(&engine, root.get(), nullptr));
    EXPECT_TRUE(zivra_node_rotate_keypair(
        node.get(), zivra_ephemeral_keypair_generate_identity(&engine, 7, otherNode.get()), false));
    EXPECT_FALSE(zivra_node_verify_signature_chain(node.get(), &counting));
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_INVALID);

    // The node's own pair handed back in stays usable, copied or not.
    zivra_ephemeral_keypair *own = node->ephemeral_keypair;
    EXPECT_TRUE(zivra_node_rotate_keypair(node.get(), own, false));
    EXPECT_EQ(node->ephemeral_keypair, own);
    EXPECT_TRUE(zivra_node_rotate_keypair(node.get(), node->ephemeral_keypair, true));
    ASSERT_NE(node->ephemeral_keypair, nullptr);
    EXPECT_EQ(node->ephemeral_keypair->identifier, 7u);
    EXPECT_TRUE(zivra_node_rotate_keypair(node.get(), nullptr, false));
    EXPECT_EQ(node->ephemeral_keypair, nullptr);
}

TEST_F(NodeTest, KeypairOfAnotherDeviceIsRefused)
{
    Identity otherNode(zivra_node_identity_gen(&engine, root.get(), nullptr));
    Node node = newDevice("device-1", otherNode.get());
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(zivra_node_verify_signature_chain(node.get(), &engine));
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_INVALID);
    EXPECT_EQ(node->id_chain->status, ZIVRA_CHAIN_STATUS_VALID);
}

TEST_F(NodeTest, NodeWithoutKeypairIsRefused)
{
    Node node = newDevice("device-1", nullptr, false);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(zivra_node_verify_signature_chain(node.get(), &engine));
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_INVALID);
    EXPECT_EQ(zivra_node_make_status_cache(node.get(), &engine), nullptr);
}

TEST_F(NodeTest, NodeOfAChainFromAnotherRootIsRefused)
{
    Identity strangerRoot(zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, rawBuffer("stranger"),
                                                engine.ec_rand_key(&engine.default_curve), nullptr));
    zivra_identity *nodeIdentity = zivra_node_identity_gen(&engine, strangerRoot.get(), nullptr);
    zivra_ephemeral_keypair *keypair = zivra_ephemeral_keypair_generate_identity(&engine, 1, nodeIdentity);
    // Claims to belong to our user's root.
    Node node(zivra_node_create(rawBuffer("device-x"),
                                zivra_identity_chain_create(zivra_identity_copy(root.get()), nodeIdentity), keypair));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(zivra_node_verify_signature_chain(node.get(), &counting));
    EXPECT_EQ(node->status, ZIVRA_NODE_STATUS_INVALID);
    EXPECT_EQ(node->id_chain->status, ZIVRA_CHAIN_STATUS_INVALID);
    EXPECT_EQ(VerifyCounter::calls, 1) << "the key pair is not looked at once the chain fails";
}

TEST_F(NodeTest, NodeCacheNeedsTheChainCache)
{
    Node node = newDevice("device-1");
    EXPECT_EQ(zivra_node_make_status_cache(node.get(), &engine), nullptr) << "chain never validated";
    EXPECT_FALSE(zivra_node_update_status_cache(node.get(), &engine));
    EXPECT_FALSE(zivra_node_has_valid_cache(node.get(), &engine));

    ASSERT_TRUE(zivra_node_verify_signature_chain(node.get(), &engine));
    ASSERT_TRUE(zivra_node_has_valid_cache(node.get(), &engine));
    zivra_buffer_destroy(&node->id_chain->status_cache);
    EXPECT_FALSE(zivra_node_has_valid_cache(node.get(), &engine));
    // Verification starts over and stores both caches again.
    EXPECT_TRUE(zivra_node_verify_signature_chain(node.get(), &engine));
    EXPECT_TRUE(zivra_node_has_valid_cache(node.get(), &engine));
}

TEST_F(NodeTest, NodeSurvivesItsWireForm)
{
    Node node = newDevice("device-1");
    Buffer bytes(zivra_node_serialize(node.get()));
    ASSERT_NE(bytes, nullptr);

    Zivra__Proto__Node *message = zivra__proto__node__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(message->devid.data), int(message->devid.len)), "device-1");
    ASSERT_NE(message->id_chain, nullptr);
    ASSERT_NE(message->id_chain->node, nullptr);
    EXPECT_FALSE(message->id_chain->node->is_private);
    ASSERT_NE(message->ephemeral_keypair, nullptr);
    EXPECT_EQ(message->ephemeral_keypair->identifier, 5u);
    zivra__proto__node__free_unpacked(message, nullptr);

    Node read(zivra_node_create_from_buffer(bytes.get(), &engine));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->status, ZIVRA_NODE_STATUS_UNKNOWN);
    EXPECT_EQ(toBytes(read->device_id), "device-1");
    EXPECT_TRUE(zivra_buffer_is_equal(read->ephemeral_keypair->key->public_data,
                                      node->ephemeral_keypair->key->public_data, nullptr));
    EXPECT_TRUE(zivra_node_verify_signature_chain(read.get(), &engine));

    // Without a key pair the message has none and reads back without one.
    Node bare = newDevice("device-2", nullptr, false);
    Buffer bareBytes(zivra_node_serialize(bare.get()));
    Node bareRead(zivra_node_create_from_buffer(bareBytes.get(), &engine));
    ASSERT_NE(bareRead, nullptr);
    EXPECT_EQ(bareRead->ephemeral_keypair, nullptr);
}

TEST_F(NodeTest, IncompleteNodeMessagesAreRefused)
{
    Node node = newDevice("device-1");
    for (int variant = 0; variant < 3; ++variant) {
        Zivra__Proto__Node *message = zivra_node_to_proto(node.get());
        ASSERT_NE(message, nullptr);
        Zivra__Proto__IdentityChain *chain = message->id_chain;
        Zivra__Proto__EphemeralKeypair *keypair = message->ephemeral_keypair;
        if (variant == 0)
            message->has_devid = 0;
        else if (variant == 1)
            message->id_chain = nullptr;
        else
            keypair->has_ec_key = 0; // a present key pair must be readable
        EXPECT_EQ(zivra_node_create_from_proto(message, &engine), nullptr) << "variant " << variant;
        message->id_chain = chain;
        zivra_node_proto_free(message);
    }
    // Every shorter prefix of the wire form is refused.
    Buffer bytes(zivra_node_serialize(node.get()));
    for (uint64_t length = 1; length < bytes->length; length += 7) {
        Buffer prefix(zivra_buffer_copy_section(bytes.get(), 0, length));
        EXPECT_EQ(zivra_node_create_from_buffer(prefix.get(), &engine), nullptr) << "length " << length;
    }
    EXPECT_EQ(zivra_node_create(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(NodeTest, NodeArrayNeverOwnsItsNodes)
{
    Node first = newDevice("device-1");
    Node second = newDevice("device-2");
    NodeArray array(zivra_node_array_new(2));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->item_type, ZIVRA_NODE_ARRAY_ITEM_TYPE);
    EXPECT_TRUE(zivra_node_array_set_item(array.get(), 0, first.get()));
    EXPECT_TRUE(zivra_node_array_set_item(array.get(), 1, second.get()));
    EXPECT_FALSE(zivra_node_array_set_item(array.get(), 2, first.get()));
    EXPECT_EQ(zivra_node_array_fetch_item(array.get(), 0), first.get());
    EXPECT_EQ(zivra_node_array_fetch_item(array.get(), 1), second.get());
    EXPECT_EQ(zivra_node_array_fetch_item(array.get(), 2), nullptr);

    zivra_array *copy = zivra_node_array_copy(array.get());
    ASSERT_NE(copy, nullptr);
    zivra_node *copied = zivra_node_array_fetch_item(copy, 1);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, second.get());
    EXPECT_EQ(toBytes(copied->device_id), "device-2");
    zivra_array_destroy(&copy, true);

    array.reset();
    // Still whole after the array is gone.
    EXPECT_EQ(toBytes(first->device_id), "device-1");
    EXPECT_TRUE(zivra_node_verify_signature_chain(second.get(), &engine));
}

// SHA-256 and SHA-512 of the inputs, computed independently with Python's hashlib.
constexpr const char *kSystemIdentifier = "C02XK1ZJJG5J-zivra-device";
constexpr const char *kSystemSaltHex = "e704a6598cdd8057e6dfdf6c98da5e0f7465e344a4cc69be5fe7dfd35e3cf6b5";
constexpr const char *kMsgProtoIdHex = "c322784eefc560ebf6562809c752f31748d4874d41ec4059bea40200435d795e";
constexpr const char *kSrvCommIdHex = "9d4e37c2b6ffb5091493505d571a1fbc6be22b1c18b94332e5fb3061307e6bdc";

QByteArray fixedDeviceSalt()
{
    QByteArray salt(64, '\0');
    for (int i = 0; i < salt.size(); ++i)
        salt[i] = char(i);
    return salt;
}

TEST_F(NodeTest, DeviceInformationIsDerivedFromSaltAndSystemIdentifier)
{
    Buffer system = toBuffer(kSystemIdentifier);
    zivra_buffer *salt = rawBuffer(fixedDeviceSalt());
    DevInfo info(zivra_dev_info_derive(&engine, salt, system.get()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->device_salt, salt) << "the salt itself is kept";
    EXPECT_EQ(toBytes(info->system_salt).toHex(), kSystemSaltHex);
    EXPECT_EQ(toBytes(info->msg_proto_id).toHex(), kMsgProtoIdHex);
    EXPECT_EQ(toBytes(info->srv_comm_id).toHex(), kSrvCommIdHex);

    // Same inputs, same values; another system identifier changes all three.
    DevInfo again(zivra_dev_info_derive(&engine, rawBuffer(fixedDeviceSalt()), system.get()));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(again->msg_proto_id, info->msg_proto_id, nullptr));
    EXPECT_TRUE(zivra_buffer_is_equal(again->srv_comm_id, info->srv_comm_id, nullptr));
    EXPECT_TRUE(zivra_buffer_is_equal(again->system_salt, info->system_salt, nullptr));
    Buffer otherSystem = toBuffer("another-machine");
    DevInfo other(zivra_dev_info_derive(&engine, rawBuffer(fixedDeviceSalt()), otherSystem.get()));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(zivra_buffer_is_equal(other->msg_proto_id, info->msg_proto_id, nullptr));
    EXPECT_FALSE(zivra_buffer_is_equal(other->srv_comm_id, info->srv_comm_id, nullptr));
    EXPECT_FALSE(zivra_buffer_is_equal(other->system_salt, info->system_salt, nullptr));

    // The two identifiers are the halves of one SHA-512 value.
    Buffer joined(zivra_buffer_concat(info->msg_proto_id, info->srv_comm_id));
    Buffer whole(engine.digest(system.get(), info->device_salt, DIGEST_SHA_512));
    EXPECT_EQ(joined->length, 64u);
    EXPECT_TRUE(zivra_buffer_is_equal(joined.get(), whole.get(), nullptr));

    DevInfo copy(zivra_dev_info_copy(info.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->device_salt, info->device_salt);
    EXPECT_TRUE(zivra_buffer_is_equal(copy->srv_comm_id, info->srv_comm_id, nullptr));
}

TEST_F(NodeTest, NewDeviceInformationDrawsASalt)
{
    Buffer system = toBuffer(kSystemIdentifier);
    DevInfo info(zivra_dev_info_create_new(&engine, system.get()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->device_salt->length, ZIVRA_DEV_INFO_DEVICE_SALT_LENGTH);
    EXPECT_EQ(toBytes(info->system_salt).toHex(), kSystemSaltHex);
    DevInfo rederived(zivra_dev_info_derive(&engine, zivra_buffer_copy(info->device_salt), system.get()));
    ASSERT_NE(rederived, nullptr);
    EXPECT_TRUE(zivra_buffer_is_equal(rederived->msg_proto_id, info->msg_proto_id, nullptr));
    DevInfo second(zivra_dev_info_create_new(&engine, system.get()));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(zivra_buffer_is_equal(second->msg_proto_id, info->msg_proto_id, nullptr));

    EXPECT_EQ(zivra_dev_info_create_new(&engine, nullptr), nullptr);
    // On failure the salt stays the caller's.
    Buffer salt = toBuffer(fixedDeviceSalt());
    EXPECT_EQ(zivra_dev_info_derive(&engine, salt.get(), nullptr), nullptr);
    EXPECT_EQ(salt->length, 64u);
}

TEST_F(NodeTest, DeviceInformationRecordRules)
{
    EXPECT_EQ(zivra_dev_info_create(nullptr, rawBuffer("s"), rawBuffer("m"), rawBuffer("c")), nullptr);
    EXPECT_EQ(zivra_dev_info_create(rawBuffer("d"), rawBuffer("s"), nullptr, rawBuffer("c")), nullptr);
    EXPECT_EQ(zivra_dev_info_create(rawBuffer("d"), rawBuffer("s"), rawBuffer("m"), nullptr), nullptr);
    DevInfo withoutSystemSalt(zivra_dev_info_create(rawBuffer("d"), nullptr, rawBuffer("m"), rawBuffer("c")));
    ASSERT_NE(withoutSystemSalt, nullptr);
    EXPECT_EQ(zivra_dev_info_copy(withoutSystemSalt.get()), nullptr) << "a copy needs all four parts";
    zivra_dev_info *info = zivra_dev_info_create(rawBuffer("d"), rawBuffer("s"), rawBuffer("m"), rawBuffer("c"));
    zivra_dev_info_destroy(&info);
    EXPECT_EQ(info, nullptr);
    zivra_dev_info_destroy(&info);
}

} // namespace
