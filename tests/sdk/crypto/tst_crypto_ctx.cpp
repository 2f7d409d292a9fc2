// The device's crypto context: header key, local and remote data, its
// serialized and password-protected forms, and packets through it.

#include "tst_crypto_ctx_util.h"

#include "proto/zivra.pb-c.h"

#include <functional>

namespace ctxtest {
namespace {

// A context made by hand from an account's root keys, without context generation.
Ctx makeCtx(const zivra_root_keys *rootKeys, const QByteArray &identifier, const zivra_dev_info *info,
            const QByteArray &nodeIdentifier = {})
{
    zivra_crypto_engine e = engine();
    Identity root(zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, buf(identifier).release(),
                                        zivra_ec_key_copy(rootKeys->node_signature_root), nullptr));
    zivra_identity *node = zivra_node_identity_gen(&e, root.get(), buf(nodeIdentifier).get());
    zivra_identity_chain *chain = zivra_identity_chain_create(root.release(), node);
    return Ctx(zivra_ctx_create(zivra_dev_info_copy(info), chain, zivra_root_keys_localize(rootKeys, &e, info), e));
}

class CryptoCtx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e = engine();
        rootKeys.reset(zivra_root_keys_generate(&e));
        info = newDevInfo("ctx-test-device");
        ctx = makeCtx(rootKeys.get(), "account-1", info.get());
        ASSERT_TRUE(ctx);
    }

    zivra_crypto_engine e {};
    RootKeys rootKeys;
    DevInfo info;
    Ctx ctx;
};

TEST_F(CryptoCtx, HeaderKeyIsSha256OfRootThenNodeIdentifier)
{
    const QByteArray expected = sha256(bytes(ctx->id_chain->root->identifier) + bytes(ctx->id_chain->node->identifier));
    EXPECT_EQ(ctx->header_key->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    EXPECT_EQ(keyBytes(ctx->header_key), expected);
    EXPECT_EQ(ctx->packet_version, 4);

    // Any holder of the public chain computes the same key.
    Chain pub = publicChain(ctx.get());
    Key fromChain(__zivra_ctx_gen_header_key(CIPHER_AES256_GCM, pub.get(), &e));
    ASSERT_TRUE(fromChain);
    EXPECT_EQ(keyBytes(fromChain.get()), expected);
    EXPECT_FALSE(Key(__zivra_ctx_gen_header_key(CIPHER_AES256_GCM, nullptr, &e)));
}

TEST_F(CryptoCtx, HeaderKeyFollowsTheChain)
{
    Ctx same(zivra_ctx_create(zivra_dev_info_copy(info.get()), zivra_identity_chain_copy(ctx->id_chain),
                              zivra_storage_keys_copy(ctx->storage_keys), e));
    ASSERT_TRUE(same);
    EXPECT_EQ(keyBytes(same->header_key), keyBytes(ctx->header_key));

    // Same root, node identifiers that differ in one byte.
    Ctx first = makeCtx(rootKeys.get(), "account-1", info.get(), QByteArray(32, 'a'));
    Ctx second = makeCtx(rootKeys.get(), "account-1", info.get(), QByteArray(31, 'a') + 'b');
    ASSERT_TRUE(first && second);
    EXPECT_NE(keyBytes(first->header_key), keyBytes(second->header_key));
}

TEST_F(CryptoCtx, CreateRefusesAMissingPart)
{
    struct Case
    {
        const char *name;
        bool devInfo, chain, storage;
    };
    for (const Case &c : { Case { "no device info", false, true, true }, Case { "no chain", true, false, true },
                           Case { "no storage keys", true, true, false } }) {
        SCOPED_TRACE(c.name);
        // The parts given are taken over and freed (a leak would show under the sanitizers).
        Ctx made(zivra_ctx_create(c.devInfo ? zivra_dev_info_copy(info.get()) : nullptr,
                                  c.chain ? zivra_identity_chain_copy(ctx->id_chain) : nullptr,
                                  c.storage ? zivra_storage_keys_copy(ctx->storage_keys) : nullptr, e));
        EXPECT_FALSE(made);
    }
    zivra_ctx *none = nullptr;
    zivra_ctx_destroy(&none);
    zivra_ctx_destroy(nullptr);
}

struct Side
{
    const char *name;
    zivra_cipher_result *(*cipher)(const zivra_ctx *, const zivra_buffer *);
    zivra_buffer *(*decipher)(const zivra_ctx *, const zivra_cipher_result *);
    zivra_cipher_key *zivra_storage_keys::*key;
};

const Side kSides[] = {
    { "local", zivra_ctx_cipher_local, zivra_ctx_decipher_local, &zivra_storage_keys::local },
    { "remote", zivra_ctx_cipher_remote, zivra_ctx_decipher_remote, &zivra_storage_keys::remote },
};

void PrintTo(const Side &side, std::ostream *os)
{
    *os << side.name;
}

class CryptoCtxData : public CryptoCtx, public ::testing::WithParamInterface<Side>
{
};

TEST_P(CryptoCtxData, RoundTripsAsPlainAes256Gcm)
{
    const Side &side = GetParam();
    const QByteArray plain = QByteArrayLiteral("stored on the device \x00\x01\x02 and on the servers");
    Result first(side.cipher(ctx.get(), buf(plain).get()));
    Result second(side.cipher(ctx.get(), buf(plain).get()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    EXPECT_NE(bytes(first->iv), bytes(second->iv));
    EXPECT_EQ(bytes(Buf(side.decipher(ctx.get(), first.get()))), plain);

    // The storage key opens it with plain OpenSSL and no associated data.
    const QByteArray serialized = bytes(Buf(zivra_cipher_result_serialize(first.get())));
    EXPECT_EQ(gcmOpen(keyBytes(ctx->storage_keys->*side.key), serialized), plain);
    EXPECT_FALSE(Result(side.cipher(ctx.get(), nullptr)));
}

TEST_P(CryptoCtxData, TamperedDataIsRefused)
{
    const Side &side = GetParam();
    Result good(side.cipher(ctx.get(), buf("twelve bytes").get()));
    ASSERT_TRUE(good);
    const QByteArray serialized = bytes(Buf(zivra_cipher_result_serialize(good.get())));
    // Every byte after the cipher id: iv, tag and cipher text.
    for (int i = 1; i < serialized.size(); ++i) {
        QByteArray bad = serialized;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        Result damaged(zivra_cipher_result_from_buffer(buf(bad).get()));
        ASSERT_TRUE(damaged) << i;
        EXPECT_FALSE(Buf(side.decipher(ctx.get(), damaged.get()))) << "byte " << i;
    }
}

TEST_P(CryptoCtxData, UnauthenticatedCipherIsRefused)
{
    // A context whose storage keys are AES-256-CTR keys still encrypts, but
    // what it encrypts is not authenticated and never opens.
    const Side &side = GetParam();
    auto ctrKey = [](const zivra_cipher_key *key) {
        return zivra_cipher_key_create(CIPHER_AES256_CTR, zivra_buffer_copy(key->key_data));
    };
    Ctx ctr(zivra_ctx_create(
        zivra_dev_info_copy(info.get()), zivra_identity_chain_copy(ctx->id_chain),
        zivra_storage_keys_create(ctrKey(ctx->storage_keys->local), ctrKey(ctx->storage_keys->remote)), e));
    ASSERT_TRUE(ctr);
    Result unauthenticated(side.cipher(ctr.get(), buf("some data").get()));
    ASSERT_TRUE(unauthenticated);
    EXPECT_EQ(unauthenticated->cipher.cipher_id, CIPHER_AES256_CTR.cipher_id);
    EXPECT_FALSE(Buf(side.decipher(ctr.get(), unauthenticated.get())));
}

INSTANTIATE_TEST_SUITE_P(Sides, CryptoCtxData, ::testing::ValuesIn(kSides),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CryptoCtx, LocalAndRemoteDoNotOpenEachOther)
{
    Result local(zivra_ctx_cipher_local(ctx.get(), buf("local").get()));
    Result remote(zivra_ctx_cipher_remote(ctx.get(), buf("remote").get()));
    ASSERT_TRUE(local && remote);
    EXPECT_FALSE(Buf(zivra_ctx_decipher_remote(ctx.get(), local.get())));
    EXPECT_FALSE(Buf(zivra_ctx_decipher_local(ctx.get(), remote.get())));
}

TEST_F(CryptoCtx, AnotherContextsDataIsRefused)
{
    Result local(zivra_ctx_cipher_local(ctx.get(), buf("local data").get()));
    Result remote(zivra_ctx_cipher_remote(ctx.get(), buf("remote data").get()));
    ASSERT_TRUE(local && remote);

    // Another account: neither opens.
    RootKeys otherKeys(zivra_root_keys_generate(&e));
    Ctx otherAccount = makeCtx(otherKeys.get(), "account-2", info.get());
    ASSERT_TRUE(otherAccount);
    EXPECT_FALSE(Buf(zivra_ctx_decipher_local(otherAccount.get(), local.get())));
    EXPECT_FALSE(Buf(zivra_ctx_decipher_remote(otherAccount.get(), remote.get())));

    // Another device of the same account shares the remote key only.
    DevInfo otherInfo = newDevInfo("ctx-test-second-device");
    Ctx otherDevice = makeCtx(rootKeys.get(), "account-1", otherInfo.get());
    ASSERT_TRUE(otherDevice);
    EXPECT_FALSE(Buf(zivra_ctx_decipher_local(otherDevice.get(), local.get())));
    EXPECT_EQ(bytes(Buf(zivra_ctx_decipher_remote(otherDevice.get(), remote.get()))), "remote data");
}

TEST_F(CryptoCtx, SerializesAndParsesBack)
{
    const QByteArray serialized = serializedCtx(ctx.get());
    ASSERT_FALSE(serialized.isEmpty());
    Ctx parsed(zivra_ctx_create_from_buffer(zivra_dev_info_copy(info.get()), buf(serialized).get(), e));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(serializedCtx(parsed.get()), serialized);
    EXPECT_EQ(keyBytes(parsed->header_key), keyBytes(ctx->header_key));
    EXPECT_EQ(parsed->packet_version, 4);
    // The private keys came back: the parsed context still signs for its node identity.
    Keypair keypair(zivra_ctx_ephemeral_keypair_gen(parsed.get(), 5));
    ASSERT_TRUE(keypair);
    EXPECT_TRUE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &e, ctx->id_chain->node));
}

TEST_F(CryptoCtx, MalformedContextMessagesAreRefused)
{
    const QByteArray serialized = serializedCtx(ctx.get());
    // Rebuilds the message with one change.
    auto edited = [&](const std::function<void(Zivra__Proto__Ctx *)> &edit) {
        Zivra__Proto__Ctx *m = zivra__proto__ctx__unpack(nullptr, static_cast<size_t>(serialized.size()),
                                                         reinterpret_cast<const uint8_t *>(serialized.constData()));
        if (!m)
            return QByteArray();
        Zivra__Proto__StorageKeys *storage = m->storage;
        Zivra__Proto__IdentityChain *chain = m->id_chain;
        Zivra__Proto__Identity *node = chain ? chain->node : nullptr;
        edit(m);
        QByteArray out(static_cast<qsizetype>(zivra__proto__ctx__get_packed_size(m)), '\0');
        zivra__proto__ctx__pack(m, reinterpret_cast<uint8_t *>(out.data()));
        m->storage = storage;
        m->id_chain = chain;
        if (chain)
            chain->node = node;
        zivra__proto__ctx__free_unpacked(m, nullptr);
        return out.isEmpty() ? QByteArray(1, '\0') : out;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "no storage", edited([](Zivra__Proto__Ctx *m) { m->storage = nullptr; }) },
        { "no identity chain", edited([](Zivra__Proto__Ctx *m) { m->id_chain = nullptr; }) },
        { "storage version 2", edited([](Zivra__Proto__Ctx *m) { m->storage->version = 2; }) },
        { "storage version 0", edited([](Zivra__Proto__Ctx *m) { m->storage->version = 0; }) },
        { "no node identity", edited([](Zivra__Proto__Ctx *m) { m->id_chain->node = nullptr; }) },
        { "truncated", serialized.left(serialized.size() - 1) },
        { "not a message", QByteArray("\xff\xff\xff\xff", 4) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        EXPECT_FALSE(Ctx(zivra_ctx_create_from_buffer(zivra_dev_info_copy(info.get()), buf(c.bytes).get(), e)));
    }
    EXPECT_FALSE(Ctx(zivra_ctx_create_from_buffer(nullptr, buf(serialized).get(), e)));
    EXPECT_FALSE(Ctx(zivra_ctx_create_from_buffer(zivra_dev_info_copy(info.get()), nullptr, e)));
}

TEST_F(CryptoCtx, ExportsUnderAPassphraseAndImportsBack)
{
    const QByteArray passphrase = "correct horse battery staple";
    Buf blob(zivra_ctx_export(ctx.get(), buf(passphrase).get()));
    ASSERT_TRUE(blob);
    const QByteArray serialized = serializedCtx(ctx.get());
    // scrypt prefix (17), cipher result header (29), then the serialized context.
    EXPECT_EQ(bytes(blob).size(), 17 + 29 + serialized.size());
    EXPECT_EQ(passwordBlobOpen(bytes(blob), passphrase), serialized);

    Ctx imported(zivra_ctx_import(zivra_dev_info_copy(info.get()), blob.get(), buf(passphrase).get(), e));
    ASSERT_TRUE(imported);
    EXPECT_EQ(serializedCtx(imported.get()), serialized);

    EXPECT_FALSE(Ctx(
        zivra_ctx_import(zivra_dev_info_copy(info.get()), blob.get(), buf("correct horse battery stapler").get(), e)));
    QByteArray damaged = bytes(blob);
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 0x80);
    EXPECT_FALSE(Ctx(zivra_ctx_import(zivra_dev_info_copy(info.get()), buf(damaged).get(), buf(passphrase).get(), e)));
    EXPECT_FALSE(Buf(zivra_ctx_export(ctx.get(), nullptr)));
}

TEST_F(CryptoCtx, StorageKeysExportUnderAPasswordAndImportBack)
{
    const QByteArray password = "pa55word";
    Buf blob(zivra_ctx_export_storage_keys(ctx.get(), buf(password).get()));
    ASSERT_TRUE(blob);
    const QByteArray serialized = bytes(Buf(zivra_storage_keys_serialize(ctx->storage_keys)));
    EXPECT_EQ(bytes(blob).at(0), 1);
    EXPECT_EQ(passwordBlobOpen(bytes(blob), password), serialized);

    StorageKeys imported(zivra_ctx_import_storage_keys(blob.get(), buf(password).get(), e));
    ASSERT_TRUE(imported);
    EXPECT_EQ(keyBytes(imported->local), keyBytes(ctx->storage_keys->local));
    EXPECT_EQ(keyBytes(imported->remote), keyBytes(ctx->storage_keys->remote));

    EXPECT_FALSE(StorageKeys(zivra_ctx_import_storage_keys(blob.get(), buf("pa55worD").get(), e)));
    EXPECT_FALSE(StorageKeys(zivra_ctx_import_storage_keys(buf(bytes(blob).left(46)).get(), buf(password).get(), e)));
    EXPECT_FALSE(StorageKeys(zivra_ctx_import_storage_keys(blob.get(), nullptr, e)));
}

TEST_F(CryptoCtx, CopyKeepsEveryPart)
{
    Ctx copy(zivra_ctx_copy(ctx.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(serializedCtx(copy.get()), serializedCtx(ctx.get()));
    EXPECT_EQ(keyBytes(copy->header_key), keyBytes(ctx->header_key));
    EXPECT_EQ(bytes(copy->dev_info->msg_proto_id), bytes(ctx->dev_info->msg_proto_id));
    EXPECT_NE(copy->storage_keys, ctx->storage_keys);
    EXPECT_FALSE(Ctx(zivra_ctx_copy(nullptr)));
}

TEST_F(CryptoCtx, EphemeralKeyPairsAreSignedByTheNodeIdentity)
{
    Keypair keypair(zivra_ctx_ephemeral_keypair_gen(ctx.get(), 0x1122334455667788ull));
    ASSERT_TRUE(keypair);
    EXPECT_EQ(keypair->identifier, 0x1122334455667788ull);
    EXPECT_TRUE(keypair->key->private_data);
    EXPECT_TRUE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &e, ctx->id_chain->node));
    EXPECT_FALSE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &e, ctx->id_chain->root));
    Ctx other = makeCtx(rootKeys.get(), "account-1", info.get());
    EXPECT_FALSE(zivra_ephemeral_keypair_verify_owner(keypair.get(), &e, other->id_chain->node));
}

// Packets between devices of two accounts.
class CryptoCtxPackets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        alice = newAccount("alice-laptop", "alice", 11);
        bob = newAccount("bob-phone", "bob", 21);
        carol = newAccount("carol-desktop", "carol", 31);
        ASSERT_TRUE(alice.node && bob.node && carol.node);
        aliceChain = publicChain(alice.ctx());
    }

    zivra_crypto_engine e = engine();
    Device alice, bob, carol;
    Chain aliceChain;
};

TEST_F(CryptoCtxPackets, OpensOnEveryRecipientAndNoOther)
{
    Buf packet = encode(alice, { bob.node.get(), alice.node.get() }, "hello bob");
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->bytes[0], 4);
    EXPECT_EQ(readBody(bob, packet.get(), aliceChain.get()), "hello bob");
    EXPECT_EQ(readBody(alice, packet.get(), aliceChain.get()), "hello bob");
    EXPECT_EQ(readBody(carol, packet.get(), aliceChain.get()), "parse error 2"); // ERROR_NODE_NOT_FOUND
}

TEST_F(CryptoCtxPackets, ParseResultNamesTheExchangeAndItsKey)
{
    Buf packet = encode(alice, { carol.node.get(), bob.node.get() }, "two recipients");
    CtxPacket parsed(zivra_ctx_parse_packet(bob.ctx(), packet.get(), aliceChain.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parse_result->err, E_SUCCESS);
    EXPECT_EQ(parsed->parse_result->sig_status, PACKET_SIGNATURE_VALID);
    ASSERT_TRUE(parsed->parse_result->key_exchange);
    EXPECT_EQ(parsed->parse_result->key_exchange->key_id, 21u);
    EXPECT_EQ(bytes(parsed->parse_result->key_exchange->node_identifier), bytes(bob.ctx()->id_chain->node->identifier));
    EXPECT_EQ(bytes(parsed->sender->root->identifier), "alice");

    // A key pair the device did not publish cannot unwrap it.
    Keypair stranger(zivra_ctx_ephemeral_keypair_gen(bob.ctx(), 21));
    Decoded decoded(zivra_ctx_decode_packet(bob.ctx(), parsed.get(), stranger->key));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->err, ERROR_KEY_EXCHANGE_FAILED);
    EXPECT_FALSE(decoded->decrypted_payload);
}

TEST_F(CryptoCtxPackets, ParseWithoutDecodeServesTheSendersOwnCopy)
{
    NodeArray nodes({ bob.node.get() });
    Payload payload = makePayload("kept by the sender");
    Encoded encoded(zivra_ctx_encode_packet(alice.ctx(), payload.get(), nodes.array));
    ASSERT_TRUE(encoded);
    Buf packet(zivra_packet_serialize(encoded->packet));

    CtxPacket parsed(zivra_ctx_parse_packet_no_decode(alice.ctx(), packet.get(), aliceChain.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parse_result->err, E_SUCCESS);
    EXPECT_FALSE(parsed->parse_result->key_exchange);
    Payload reopened(zivra_payload_create_from_cipher(&e, parsed->parse_result->enc_payload, encoded->packet_key));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(bytes(reopened->body), "kept by the sender");

    Decoded decoded(zivra_ctx_decode_packet(alice.ctx(), parsed.get(), alice.keypair->key));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->err, ERROR_KEY_EXCHANGE_FAILED);
}

TEST_F(CryptoCtxPackets, StatelessParseFindsTheGivenNode)
{
    Buf packet = encode(alice, { bob.node.get(), carol.node.get() }, "stateless");
    CtxPacket parsed(
        zivra_ctx_stateless_parse_packet(e, carol.ctx()->id_chain->node->identifier, packet.get(), aliceChain.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parse_result->err, E_SUCCESS);
    ASSERT_TRUE(parsed->parse_result->key_exchange);
    EXPECT_EQ(parsed->parse_result->key_exchange->key_id, 31u);
    Decoded decoded(zivra_ctx_decode_packet(carol.ctx(), parsed.get(), carol.keypair->key));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->err, E_SUCCESS);
    EXPECT_EQ(bytes(decoded->decrypted_payload->body), "stateless");

    EXPECT_FALSE(CtxPacket(zivra_ctx_stateless_parse_packet(e, nullptr, nullptr, aliceChain.get())));
    EXPECT_FALSE(CtxPacket(zivra_ctx_stateless_parse_packet(e, nullptr, packet.get(), nullptr)));
    EXPECT_FALSE(CtxPacket(zivra_ctx_stateless_parse_packet(e, nullptr, buf("xy").get(), aliceChain.get())));
}

TEST_F(CryptoCtxPackets, AnotherSendersChainMakesTheSignatureInvalid)
{
    Buf packet = encode(alice, { bob.node.get() }, "from alice");
    Chain carolChain = publicChain(carol.ctx());
    CtxPacket parsed(zivra_ctx_parse_packet(bob.ctx(), packet.get(), carolChain.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parse_result->err, ERROR_MAC_INVALID);
    EXPECT_EQ(parsed->parse_result->sig_status, PACKET_SIGNATURE_INVALID);
    EXPECT_FALSE(Decoded(zivra_ctx_decode_packet(bob.ctx(), parsed.get(), bob.keypair->key)));
}

TEST_F(CryptoCtxPackets, SenderNodeNotSignedByItsRootIsRefused)
{
    // Alice's device key under Carol's root: the packet signature holds, but the
    // chain does not, so the packet must not count as Carol's.
    Buf packet = encode(alice, { bob.node.get() }, "claims to be carol");
    Chain forged(zivra_identity_chain_create(zivra_identity_copy(carol.ctx()->id_chain->root),
                                             zivra_identity_copy(alice.ctx()->id_chain->node)));
    ASSERT_TRUE(forged);
    CtxPacket parsed(zivra_ctx_parse_packet(bob.ctx(), packet.get(), forged.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parse_result->err, ERROR_INVALID_INPUT);
    EXPECT_EQ(parsed->parse_result->sig_status, PACKET_SIGNATURE_INVALID);
    EXPECT_FALSE(Decoded(zivra_ctx_decode_packet(bob.ctx(), parsed.get(), bob.keypair->key)));
}

TEST_F(CryptoCtxPackets, NoPacketWhenARecipientFailsVerification)
{
    // Bob's node carrying a key pair that Carol's node identity signed.
    Keypair foreign(zivra_ctx_ephemeral_keypair_gen(carol.ctx(), 99));
    ASSERT_TRUE(zivra_ephemeral_keypair_make_public(foreign.get()));
    Node bad(zivra_node_copy(bob.node.get()));
    ASSERT_TRUE(zivra_node_rotate_keypair(bad.get(), foreign.get(), true));
    NodeArray nodes({ carol.node.get(), bad.get() });
    Payload payload = makePayload("never sent");
    EXPECT_FALSE(Encoded(zivra_ctx_encode_packet(alice.ctx(), payload.get(), nodes.array)));
    EXPECT_EQ(bad->status, ZIVRA_NODE_STATUS_INVALID);
}

TEST_F(CryptoCtxPackets, ImportedContextOpensWhatTheOriginalReceived)
{
    Buf packet = encode(alice, { bob.node.get() }, "survives export");
    Buf blob(zivra_ctx_export(bob.ctx(), buf("bob's password").get()));
    ASSERT_TRUE(blob);
    Ctx restored(
        zivra_ctx_import(zivra_dev_info_copy(bob.ctx()->dev_info), blob.get(), buf("bob's password").get(), e));
    ASSERT_TRUE(restored);
    EXPECT_EQ(readBody(restored.get(), bob.keypair->key, packet.get(), aliceChain.get()), "survives export");
}

} // namespace
} // namespace ctxtest
