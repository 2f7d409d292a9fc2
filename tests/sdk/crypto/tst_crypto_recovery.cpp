// Context generation for new accounts and further devices, and account
// recovery under the recovery key and the user's passphrase.

#include "tst_crypto_ctx_util.h"

namespace ctxtest {
namespace {

QByteArray publicKey(const zivra_ec_key *key)
{
    return key ? bytes(key->public_data) : QByteArray();
}

QByteArray serializedRootKeys(const zivra_root_keys *keys)
{
    return bytes(Buf(zivra_root_keys_serialize(keys)));
}

class CryptoRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        info = newDevInfo("recovery-first-device");
        first.reset(zivra_ctx_gen_new(info.get(), buf(kIdentifier).get(), e));
        ASSERT_TRUE(first);
    }

    static inline const QByteArray kIdentifier = QByteArray::fromHex("5d1e0c7a9b3f4a20c1d2e3f405060708");
    zivra_crypto_engine e = engine();
    DevInfo info;
    GenResult first;
};

TEST_F(CryptoRecovery, NewAccountContextIsBuiltFromItsRootKeys)
{
    zivra_ctx *ctx = first->ctx;
    ASSERT_TRUE(ctx && first->recovery_key && first->root_keys);
    EXPECT_EQ(bytes(ctx->id_chain->root->identifier), kIdentifier);
    EXPECT_EQ(ctx->id_chain->root->type, ZIVRA_IDENTITY_TYPE_ROOT);
    EXPECT_EQ(ctx->id_chain->node->type, ZIVRA_IDENTITY_TYPE_NODE);
    EXPECT_EQ(bytes(ctx->id_chain->node->identifier).size(), 32);
    EXPECT_EQ(publicKey(ctx->id_chain->root->signing_key), publicKey(first->root_keys->node_signature_root));
    EXPECT_TRUE(zivra_identity_chain_validate(ctx->id_chain, &e));

    // Storage keys, computed here with plain OpenSSL: local = SHA-256(node storage root || system salt).
    EXPECT_EQ(keyBytes(ctx->storage_keys->local),
              sha256(keyBytes(first->root_keys->node_storage_root) + bytes(info->system_salt)));
    EXPECT_EQ(keyBytes(ctx->storage_keys->remote), keyBytes(first->root_keys->remote_storage_root));

    EXPECT_EQ(first->recovery_key->cipher.cipher_id, CIPHER_AES256_GCM.cipher_id);
    EXPECT_EQ(keyBytes(first->recovery_key).size(), 32);
    EXPECT_EQ(bytes(ctx->dev_info->msg_proto_id), bytes(info->msg_proto_id));
    EXPECT_NE(ctx->dev_info, info.get());
}

TEST_F(CryptoRecovery, SameRootKeysGiveNewNodesAndTheSameStorageKeys)
{
    GenResult again(zivra_ctx_gen_with_root_keys(info.get(), first->root_keys, buf(kIdentifier).get(), e));
    ASSERT_TRUE(again);
    EXPECT_NE(bytes(again->ctx->id_chain->node->identifier), bytes(first->ctx->id_chain->node->identifier));
    EXPECT_NE(publicKey(again->ctx->id_chain->node->signing_key), publicKey(first->ctx->id_chain->node->signing_key));
    EXPECT_EQ(keyBytes(again->ctx->storage_keys->local), keyBytes(first->ctx->storage_keys->local));
    EXPECT_EQ(keyBytes(again->ctx->storage_keys->remote), keyBytes(first->ctx->storage_keys->remote));
    EXPECT_EQ(serializedRootKeys(again->root_keys), serializedRootKeys(first->root_keys));
    // A fresh recovery key each time: only recovery keeps the account's key.
    EXPECT_NE(keyBytes(again->recovery_key), keyBytes(first->recovery_key));
}

TEST_F(CryptoRecovery, IdentifierMustBeShorterThan128Bytes)
{
    struct Case
    {
        int length;
        bool made;
    };
    // After the recovery blob has been opened, too: nothing is left allocated.
    Buf blob(zivra_ctx_gen_result_make_recovery(first.get()));
    for (const Case &c : { Case { 1, true }, Case { 127, true }, Case { 128, false }, Case { 300, false } }) {
        SCOPED_TRACE(c.length);
        Buf identifier = buf(QByteArray(c.length, 'i'));
        EXPECT_EQ(bool(GenResult(zivra_ctx_gen_new(info.get(), identifier.get(), e))), c.made);
        EXPECT_EQ(bool(GenResult(zivra_ctx_gen_with_root_keys(info.get(), first->root_keys, identifier.get(), e))),
                  c.made);
        EXPECT_EQ(bool(GenResult(
                      zivra_ctx_gen_with_recovery(info.get(), blob.get(), first->recovery_key, identifier.get(), e))),
                  c.made);
    }
    EXPECT_FALSE(GenResult(zivra_ctx_gen_new(info.get(), nullptr, e)));
    EXPECT_FALSE(GenResult(zivra_ctx_gen_new(nullptr, buf(kIdentifier).get(), e)));
}

TEST_F(CryptoRecovery, GivenSigningKeyBecomesTheRootKey)
{
    EcKeyPtr key(openssl_ec_rand_key(&EC_CURVE_NIST_P521));
    GenResult made(zivra_ctx_gen_new_with_sig_key(info.get(), key.get(), buf(kIdentifier).get(), e));
    ASSERT_TRUE(made);
    EXPECT_EQ(publicKey(made->root_keys->node_signature_root), publicKey(key.get()));
    EXPECT_EQ(publicKey(made->ctx->id_chain->root->signing_key), publicKey(key.get()));
    EXPECT_TRUE(zivra_identity_chain_validate(made->ctx->id_chain, &e));

    // A public key cannot sign the device's node identity.
    EcKeyPtr publicOnly(zivra_ec_key_create(key->curve, zivra_buffer_copy(key->public_data), nullptr));
    ASSERT_TRUE(publicOnly);
    EXPECT_FALSE(GenResult(zivra_ctx_gen_new_with_sig_key(info.get(), publicOnly.get(), buf(kIdentifier).get(), e)));
}

TEST_F(CryptoRecovery, RecoveryBlobOpensOnlyUnderTheRecoveryKey)
{
    Buf blob(zivra_ctx_gen_result_make_recovery(first.get()));
    ASSERT_TRUE(blob);
    // A cipher result of the serialized root keys, readable with plain OpenSSL.
    EXPECT_EQ(gcmOpen(keyBytes(first->recovery_key), bytes(blob)), serializedRootKeys(first->root_keys));

    RootKeys recovered(zivra_ctx_gen_import_recovery(blob.get(), first->recovery_key, e));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(serializedRootKeys(recovered.get()), serializedRootKeys(first->root_keys));

    Key wrongKey(e.cipher_key_random(CIPHER_AES256_GCM));
    EXPECT_FALSE(RootKeys(zivra_ctx_gen_import_recovery(blob.get(), wrongKey.get(), e)));
    Key ctrKey(zivra_cipher_key_create(CIPHER_AES256_CTR, zivra_buffer_copy(first->recovery_key->key_data)));
    EXPECT_FALSE(RootKeys(zivra_ctx_gen_import_recovery(blob.get(), ctrKey.get(), e)));
}

TEST_F(CryptoRecovery, CorruptedRecoveryBlobIsRefused)
{
    const QByteArray blob = bytes(Buf(zivra_ctx_gen_result_make_recovery(first.get())));
    ASSERT_FALSE(blob.isEmpty());
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    auto flipped = [&](int at) {
        QByteArray b = blob;
        b[at] = static_cast<char>(b[at] ^ 0x04);
        return b;
    };
    const Case cases[] = {
        { "cipher id", flipped(0) },
        { "iv", flipped(5) },
        { "tag", flipped(20) },
        { "cipher text", flipped(blob.size() / 2) },
        { "last byte", flipped(blob.size() - 1) },
        { "truncated", blob.left(blob.size() - 1) },
        { "header only", blob.left(29) },
        { "one byte", blob.left(1) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RootKeys(zivra_ctx_gen_import_recovery(buf(c.bytes).get(), first->recovery_key, e)));
        EXPECT_FALSE(GenResult(zivra_ctx_gen_with_recovery(info.get(), buf(c.bytes).get(), first->recovery_key,
                                                           buf(kIdentifier).get(), e)));
    }
}

TEST_F(CryptoRecovery, RecoveryKeyExportsUnderThePassphrase)
{
    const QByteArray passphrase = "recovery passphrase";
    Buf exported(zivra_ctx_gen_export_recovery_key_passphrase(first.get(), buf(passphrase).get()));
    ASSERT_TRUE(exported);
    // scrypt 2^17 and AES-256-GCM over the 33-byte serialized key, checked with plain OpenSSL.
    EXPECT_EQ(bytes(exported).size(), 17 + 29 + 33);
    EXPECT_EQ(passwordBlobOpen(bytes(exported), passphrase), QByteArray(1, '\0') + keyBytes(first->recovery_key));

    Key imported(zivra_ctx_gen_import_recovery_key_passphrase(exported.get(), buf(passphrase).get(), e));
    ASSERT_TRUE(imported);
    EXPECT_EQ(keyBytes(imported.get()), keyBytes(first->recovery_key));
    EXPECT_EQ(imported->cipher.cipher_id, first->recovery_key->cipher.cipher_id);

    EXPECT_FALSE(
        Key(zivra_ctx_gen_import_recovery_key_passphrase(exported.get(), buf("recovery passphrasE").get(), e)));
    QByteArray damaged = bytes(exported);
    damaged[3] = static_cast<char>(damaged[3] ^ 0x10); // inside the scrypt salt
    EXPECT_FALSE(Key(zivra_ctx_gen_import_recovery_key_passphrase(buf(damaged).get(), buf(passphrase).get(), e)));
    EXPECT_FALSE(Key(zivra_ctx_gen_import_recovery_key_passphrase(exported.get(), nullptr, e)));
    EXPECT_FALSE(Buf(zivra_ctx_gen_export_recovery_key_passphrase(first.get(), nullptr)));
}

// A second device joins the account through the passphrase, the way device registration does it.
TEST_F(CryptoRecovery, NewDeviceJoinsTheAccountAndInteroperates)
{
    const QByteArray passphrase = "the user's password";
    Buf exported(zivra_ctx_gen_export_recovery_key_passphrase(first.get(), buf(passphrase).get()));
    Buf blob(zivra_ctx_gen_result_make_recovery(first.get()));
    ASSERT_TRUE(exported && blob);

    DevInfo secondInfo = newDevInfo("recovery-second-device");
    EXPECT_FALSE(GenResult(zivra_ctx_gen_with_passphrase(secondInfo.get(), exported.get(), buf("wrong").get(),
                                                         blob.get(), buf(kIdentifier).get(), e)));
    GenResult second(zivra_ctx_gen_with_passphrase(secondInfo.get(), exported.get(), buf(passphrase).get(), blob.get(),
                                                   buf(kIdentifier).get(), e));
    ASSERT_TRUE(second);

    // Same account: same root keys and recovery key, same remote key, its own local key and node.
    EXPECT_EQ(keyBytes(second->recovery_key), keyBytes(first->recovery_key));
    EXPECT_EQ(serializedRootKeys(second->root_keys), serializedRootKeys(first->root_keys));
    EXPECT_EQ(keyBytes(second->ctx->storage_keys->remote), keyBytes(first->ctx->storage_keys->remote));
    EXPECT_NE(keyBytes(second->ctx->storage_keys->local), keyBytes(first->ctx->storage_keys->local));
    EXPECT_NE(bytes(second->ctx->id_chain->node->identifier), bytes(first->ctx->id_chain->node->identifier));
    EXPECT_EQ(publicKey(second->ctx->id_chain->root->signing_key), publicKey(first->ctx->id_chain->root->signing_key));

    // The new device's recovery blob opens under the key the user already has.
    Buf secondBlob(zivra_ctx_gen_result_make_recovery(second.get()));
    Key userKey(zivra_ctx_gen_import_recovery_key_passphrase(exported.get(), buf(passphrase).get(), e));
    RootKeys reopened(zivra_ctx_gen_import_recovery(secondBlob.get(), userKey.get(), e));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(serializedRootKeys(reopened.get()), serializedRootKeys(first->root_keys));

    // Remote data crosses devices; local data does not.
    Result remote(zivra_ctx_cipher_remote(first->ctx, buf("account data").get()));
    Result local(zivra_ctx_cipher_local(first->ctx, buf("device data").get()));
    EXPECT_EQ(bytes(Buf(zivra_ctx_decipher_remote(second->ctx, remote.get()))), "account data");
    EXPECT_FALSE(Buf(zivra_ctx_decipher_local(second->ctx, local.get())));

    // Packets between the two devices, in both directions.
    Device one = publish(std::move(first), 100);
    Device two = publish(std::move(second), 200);
    ASSERT_TRUE(one.node && two.node);
    Chain oneChain = publicChain(one.ctx());
    Chain twoChain = publicChain(two.ctx());
    Buf toTwo = encode(one, { two.node.get() }, "from the first device");
    Buf toOne = encode(two, { one.node.get(), two.node.get() }, "from the second device");
    EXPECT_EQ(readBody(two, toTwo.get(), oneChain.get()), "from the first device");
    EXPECT_EQ(readBody(one, toOne.get(), twoChain.get()), "from the second device");
    EXPECT_EQ(readBody(two, toOne.get(), twoChain.get()), "from the second device");
    EXPECT_EQ(readBody(one, toTwo.get(), oneChain.get()), "parse error 2"); // not a recipient
}

TEST_F(CryptoRecovery, RecoveryWithTheKeyKeepsIt)
{
    Buf blob(zivra_ctx_gen_result_make_recovery(first.get()));
    DevInfo secondInfo = newDevInfo("recovery-third-device");
    GenResult recovered(
        zivra_ctx_gen_with_recovery(secondInfo.get(), blob.get(), first->recovery_key, buf(kIdentifier).get(), e));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(keyBytes(recovered->recovery_key), keyBytes(first->recovery_key));
    EXPECT_NE(recovered->recovery_key, first->recovery_key);
    EXPECT_EQ(serializedRootKeys(recovered->root_keys), serializedRootKeys(first->root_keys));

    // The identifier is the caller's: the same root keys under another identifier make another root identity.
    GenResult renamed(
        zivra_ctx_gen_with_recovery(secondInfo.get(), blob.get(), first->recovery_key, buf("another").get(), e));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(bytes(renamed->ctx->id_chain->root->identifier), "another");
}

TEST_F(CryptoRecovery, CopyIsDeep)
{
    GenResult copy(zivra_ctx_gen_result_copy(first.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->ctx, first->ctx);
    EXPECT_EQ(serializedCtx(copy->ctx), serializedCtx(first->ctx));
    EXPECT_EQ(keyBytes(copy->recovery_key), keyBytes(first->recovery_key));
    EXPECT_EQ(serializedRootKeys(copy->root_keys), serializedRootKeys(first->root_keys));
    EXPECT_FALSE(GenResult(zivra_ctx_gen_result_copy(nullptr)));
    zivra_ctx_gen_result *none = nullptr;
    zivra_ctx_gen_result_destroy(&none);
    zivra_ctx_gen_result_destroy(nullptr);
}

} // namespace
} // namespace ctxtest
