// A passive client over vectors/mls/passive-client-welcome.json (every
// suite in it): with the given key package and private keys in its stores,
// and the external PSKs in its PSK store, it joins from the Welcome (with
// the given tree, or the GroupInfo's ratchet_tree extension), reaches the
// initial epoch authenticator, then processes each epoch's proposals and
// commit and reaches that epoch's authenticator (the current file has no
// epochs: the output counts what ran).
#include "mls/crypto/labeled.h"
#include "mls/group/welcome.h"

#include "../mls_vectors.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ZivraMls;
using MlsVectors::hex;

namespace {

MLSMessage decodeMessage(const QJsonValue &value)
{
    CodecResult<MLSMessage> message = Codec::decodeFromBytes<MLSMessage>(hex(value));
    EXPECT_TRUE(message) << message.error().message;
    return message ? std::move(*message) : MLSMessage {};
}

// Some of the vectors' P-521 private keys drop a leading zero byte; RFC 9180
// serializes them at the full Nsk = 66 bytes.
SecretBytes privateKey(const QJsonValue &value, CipherSuite suite)
{
    Bytes key = hex(value);
    constexpr size_t kP521 = 66;
    if (suite == 5 && key.size() < kP521)
        key.insert(key.begin(), kP521 - key.size(), 0);
    return SecretBytes(std::move(key));
}

} // namespace

TEST(PassiveClient, WelcomeVectors)
{
    const QJsonArray cases = MlsVectors::load("passive-client-welcome");
    int joined = 0;
    int withPsks = 0;
    int withoutTreeArgument = 0;
    int epochs = 0;
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const QJsonObject c = cases[k].toObject();
        SCOPED_TRACE("case " + std::to_string(k) + " suite " + std::to_string(c["cipher_suite"].toInteger()));

        ClientConfig config = ClientConfig::in_memory();
        const CipherSuite suiteId = CipherSuite(c["cipher_suite"].toInteger());
        auto suite = config.cipher_suite_provider(suiteId);
        ASSERT_TRUE(suite);

        const MLSMessage keyPackageMessage = decodeMessage(c["key_package"]);
        const KeyPackage *keyPackage = std::get_if<KeyPackage>(&keyPackageMessage.message);
        ASSERT_TRUE(keyPackage);
        const Bytes keyPackageBytes = Codec::encodeToBytes(*keyPackage);
        auto ref = make_key_package_ref(**suite, keyPackageBytes);
        ASSERT_TRUE(ref);

        // The private keys belong to the key package's public ones.
        const SecretBytes signaturePriv = privateKey(c["signature_priv"], suiteId);
        auto signaturePub = (*suite)->signature_key_derive_public(signaturePriv);
        ASSERT_TRUE(signaturePub);
        EXPECT_EQ(*signaturePub, keyPackage->leaf_node.signature_key);

        KeyPackageData record;
        record.key_package = keyPackageBytes;
        record.init_private_key = privateKey(c["init_priv"], suiteId);
        record.leaf_private_key = privateKey(c["encryption_priv"], suiteId);
        record.expiration = keyPackage->leaf_node.lifetime ? keyPackage->leaf_node.lifetime->not_after : 0;
        ASSERT_TRUE(config.key_package_storage->insert(*ref, std::move(record)));

        const QJsonArray psks = c["external_psks"].toArray();
        for (const QJsonValue &entry : psks) {
            const QJsonObject psk = entry.toObject();
            ASSERT_TRUE(config.psk_storage->insert(hex(psk["psk_id"]), SecretBytes(hex(psk["psk"]))));
        }
        withPsks += psks.isEmpty() ? 0 : 1;

        config.signer = Signer { SigningIdentity::of(keyPackage->leaf_node), suiteId, signaturePriv };

        const MLSMessage welcome = decodeMessage(c["welcome"]);
        std::optional<Bytes> tree;
        if (!c["ratchet_tree"].isNull())
            tree = hex(c["ratchet_tree"]);
        else
            ++withoutTreeArgument;

        MlsResult<JoinedGroup> result =
            join_group(config, welcome, tree ? std::optional<ByteView>(*tree) : std::nullopt);
        if (!result) {
            ADD_FAILURE() << mls_error_name(result.error().kind) << ": " << result.error().message;
            continue;
        }
        Group group = std::move(result->group);
        EXPECT_EQ(Bytes(group.epoch_authenticator()), hex(c["initial_epoch_authenticator"]));
        EXPECT_EQ(group.own_leaf_node(), keyPackage->leaf_node);
        ++joined;

        for (const QJsonValue &epochValue : c["epochs"].toArray()) {
            const QJsonObject epoch = epochValue.toObject();
            for (const QJsonValue &proposal : epoch["proposals"].toArray()) {
                MlsResult<ReceivedMessage> received = group.process_incoming_message(decodeMessage(proposal));
                ASSERT_TRUE(received) << received.error().message;
            }
            MlsResult<ReceivedMessage> committed = group.process_incoming_message(decodeMessage(epoch["commit"]));
            ASSERT_TRUE(committed) << committed.error().message;
            EXPECT_EQ(Bytes(group.epoch_authenticator()), hex(epoch["epoch_authenticator"]));
            ++epochs;
        }
    }
    std::printf("passive-client-welcome: %d cases joined (%d with external PSKs, %d from the ratchet_tree "
                "extension), %d epochs processed\n",
                joined, withPsks, withoutTreeArgument, epochs);
    EXPECT_EQ(joined, cases.size());
    EXPECT_GT(joined, 0);
}
