#include "fuzz_fixture.h"

#include <cstring>
#include <string>

namespace {

zivra_buffer *bytesOf(const char *text)
{
    return zivra_buffer_create(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

zivra_ec_key *fixedKey(const char *scalarHex)
{
    return openssl_ec_key_import_test_key(&EC_CURVE_NIST_P521, scalarHex);
}

// A chain whose keys come from fixed scalars; only the node signature varies.
zivra_identity_chain *fixedChain(const zivra_crypto_engine *engine, const char *name, const char *rootScalar,
                                 const char *nodeScalar)
{
    const std::string base(name);
    zivra_identity *root = zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, bytesOf((base + "-root").c_str()),
                                                 fixedKey(rootScalar), nullptr);
    zivra_ec_key *nodeKey = fixedKey(nodeScalar);
    zivra_ecdsa_result *signature = root && nodeKey ? zivra_identity_sign(root, engine, nodeKey->public_data) : nullptr;
    zivra_identity *node =
        zivra_identity_create(ZIVRA_IDENTITY_TYPE_NODE, bytesOf((base + "-node").c_str()), nodeKey, signature);
    if (!root || !node) {
        zivra_identity_destroy(&root);
        zivra_identity_destroy(&node);
        return nullptr;
    }
    return zivra_identity_chain_create(root, node);
}

zivra_identity_chain *publicCopy(const zivra_identity_chain *chain, const zivra_crypto_engine *engine)
{
    zivra_buffer *bytes = zivra_identity_chain_serialize(chain);
    zivra_identity_chain *copy = zivra_identity_chain_create_from_buffer(bytes, engine);
    zivra_buffer_destroy(&bytes);
    return copy;
}

zivra_node *publicNode(const zivra_crypto_engine *engine, const zivra_identity_chain *chain,
                       const zivra_ephemeral_keypair *keypair, const zivra_buffer *deviceId)
{
    zivra_ephemeral_keypair *pub = zivra_ephemeral_keypair_copy(keypair);
    if (pub)
        zivra_ephemeral_keypair_make_public(pub);
    return zivra_node_create(zivra_buffer_copy(deviceId), publicCopy(chain, engine), pub);
}

FuzzWorld *build()
{
    static FuzzWorld world {};
    world.engine = zivra_crypto_engine_get_default();
    const zivra_crypto_engine *engine = &world.engine;
    world.sender = fixedChain(engine, "sender", "5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17",
                              "6b28d1aaaa6b28d1aaaa6b28d1aaaa6b28d1aaaa6b28d1aaaa6b28d1aaaa6b28");
    world.receiver = fixedChain(engine, "receiver", "7c39e2bbbb7c39e2bbbb7c39e2bbbb7c39e2bbbb7c39e2bbbb7c39e2bbbb7c39",
                                "0d4af3cccc0d4af3cccc0d4af3cccc0d4af3cccc0d4af3cccc0d4af3cccc0d4a");
    zivra_identity_chain *other =
        fixedChain(engine, "other", "1e5b04dddd1e5b04dddd1e5b04dddd1e5b04dddd1e5b04dddd1e5b04dddd1e5b",
                   "2f6c15eeee2f6c15eeee2f6c15eeee2f6c15eeee2f6c15eeee2f6c15eeee2f6c");
    world.receiverEphemeral = fixedKey("3a7d26ffff3a7d26ffff3a7d26ffff3a7d26ffff3a7d26ffff3a7d26ffff3a7d");
    zivra_ec_key *otherEphemeral = fixedKey("4b8e37a1a14b8e37a1a14b8e37a1a14b8e37a1a14b8e37a1a14b8e37a1a14b8e");
    world.receiverDeviceId = bytesOf("receiver-device-protocol-id-0001");
    zivra_buffer *otherDeviceId = bytesOf("other-device-protocol-id-0000002");
    if (!world.sender || !world.receiver || !other || !world.receiverEphemeral || !otherEphemeral)
        return nullptr;

    auto signedPair = [engine](uint64_t id, const zivra_ec_key *key, const zivra_identity_chain *owner) {
        zivra_ecdsa_result *signature = zivra_identity_sign(owner->node, engine, key->public_data);
        return zivra_ephemeral_keypair_create(id, zivra_ec_key_copy(key), signature);
    };
    zivra_ephemeral_keypair *receiverPair = signedPair(7, world.receiverEphemeral, world.receiver);
    zivra_ephemeral_keypair *otherPair = signedPair(9, otherEphemeral, other);
    world.receiverNode = publicNode(engine, world.receiver, receiverPair, world.receiverDeviceId);
    world.otherNode = publicNode(engine, other, otherPair, otherDeviceId);
    zivra_ephemeral_keypair_destroy(&receiverPair);
    zivra_ephemeral_keypair_destroy(&otherPair);
    zivra_identity_chain_destroy(&other);
    zivra_ec_key_destroy(&otherEphemeral);
    zivra_buffer_destroy(&otherDeviceId);
    return world.receiverNode && world.otherNode ? &world : nullptr;
}

} // namespace

const FuzzWorld *fuzzWorld()
{
    static const FuzzWorld *world = build();
    return world;
}

zivra_cipher_key *fuzzHeaderKey(zivra_cipher cipher, const zivra_identity_chain *sender,
                                const zivra_crypto_engine *engine)
{
    if (!sender || !sender->root || !sender->node || !engine || !engine->digest)
        return nullptr;
    zivra_buffer *digest = engine->digest(sender->root->identifier, sender->node->identifier, DIGEST_SHA_256);
    if (!digest || digest->length != cipher.key_length) {
        zivra_buffer_destroy_zero(&digest);
        return nullptr;
    }
    return zivra_cipher_key_create(cipher, digest);
}
