// TreeKEM against vectors/mls/treekem.json (every suite in it), a joiner
// left out of a path, and the refusal of spoiled paths.
#include "mls/crypto/labeled.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/tree/treekem.h"

#include "../mls_vector_checks.h"
#include "mlsvectors/treekem_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace ZivraMls;
using MlsVectors::hex;

namespace {

using LoadedCase = MlsVectorChecks::TreeKemCase;

void loadCase(const QJsonObject &c, LoadedCase &out)
{
    const std::string error = MlsVectorChecks::load_treekem_case(c, out);
    ASSERT_TRUE(error.empty()) << error;
}

// Every case of vectors/mls/treekem.json (see tests/tools/mlsvectors): each
// member opens each given update path to the given path secret and commit
// secret, the merged tree has the given hash, and a path built here for the
// same sender opens for every other member to its commit secret.
TEST(TreeKem, WorkingGroupVectors)
{
    const auto report = MlsVectors::expect_every_case_passes("treekem", MlsVectorChecks::check_treekem);
    EXPECT_GT(report.count("openings"), 0);
    EXPECT_GT(report.count("openings of our paths"), 0);
}

// A fresh member's leaf, as its key package brings it.
LeafNode freshLeaf(const CipherSuiteProvider &suite, HpkeKeyPair &encryption)
{
    encryption = *suite.kem_generate();
    const SignatureKeyPair signature = *suite.signature_key_generate();
    LeafNode leaf;
    leaf.encryption_key = encryption.public_key;
    leaf.signature_key = signature.public_key;
    leaf.credential = Credential::basic(MlsVectors::text("joiner"));
    leaf.capabilities.versions = { ProtocolVersion::mls10 };
    leaf.capabilities.cipher_suites = { CipherSuite(suite.cipher_suite()) };
    leaf.capabilities.credentials = { CredentialType::basic };
    leaf.leaf_node_source = LeafNodeSource::key_package;
    leaf.lifetime = Lifetime { 0, ~uint64_t(0) };
    leaf.signature = *sign_with_label(suite, signature.secret_key, "LeafNodeTBS", *leaf_node_tbs_bytes(leaf));
    return leaf;
}

// A commit that adds a member: the joiner gets no ciphertext, every other
// member opens the path with the joiner left out, and the joiner, given
// the path secret of the node above both it and the committer (as a
// Welcome carries it), holds the keys of the tree's upper path.
TEST(TreeKem, JoinerLeftOutOfThePathAndJoinsFromItsSecret)
{
    const QJsonArray cases = MlsVectors::load("treekem");
    ASSERT_GT(cases.size(), 5);
    LoadedCase g;
    ASSERT_NO_FATAL_FAILURE(loadCase(cases[5].toObject(), g)); // seven members, leaf 7 free
    const CipherSuiteProvider &suite = *g.suite;
    const LeafIndex sender(0);

    RatchetTree tree = *g.tree;
    HpkeKeyPair joinerKeys;
    const LeafIndex joiner = tree.add_leaf(freshLeaf(suite, joinerKeys));
    ASSERT_EQ(joiner, LeafIndex(7));

    TreeResult<CreatedUpdatePath> created =
        create_update_path(suite, tree, sender, *tree.leaf_node(sender), g.signature_keys[0], g.context, { joiner });
    ASSERT_TRUE(created) << created.error().message;
    // Every copath resolution that holds the joiner has one ciphertext
    // fewer than recipients.
    const std::vector<NodeIndex> copathNodes = created->tree.filtered_copath(sender);
    ASSERT_EQ(created->update_path.nodes.size(), copathNodes.size());
    int leftOut = 0;
    for (size_t i = 0; i < copathNodes.size(); ++i) {
        const std::vector<NodeIndex> all = created->tree.resolution(copathNodes[i]);
        const bool holdsJoiner = std::find(all.begin(), all.end(), to_node(joiner)) != all.end();
        leftOut += holdsJoiner ? 1 : 0;
        EXPECT_EQ(created->update_path.nodes[i].encrypted_path_secret.size(), all.size() - (holdsJoiner ? 1 : 0));
    }
    EXPECT_EQ(leftOut, 1);

    int opened = 0;
    for (const auto &[index, keys] : g.members) {
        if (index == sender.value)
            continue;
        TreeResult<ProcessedUpdatePath> processed =
            process_update_path(suite, tree, sender, created->update_path, keys, g.context, { joiner });
        ASSERT_TRUE(processed) << index << ": " << processed.error().message;
        EXPECT_EQ(processed->commit_secret, created->commit_secret);
        ++opened;
    }
    EXPECT_EQ(opened, 6);

    const NodeIndex above = common_ancestor(joiner, sender);
    TreeKemPrivate joined = TreeKemPrivate::for_leaf(joiner, joinerKeys.secret_key, joinerKeys.public_key);
    ASSERT_TRUE(joined.set_path_secret(suite, created->tree, above, created->private_keys.path_secrets.at(above.value)));
    EXPECT_TRUE(joined.key_for(created->tree, root(created->tree.leaf_count())));
    // A path secret that is not the node's is refused.
    TreeKemPrivate wrong = TreeKemPrivate::for_leaf(joiner, joinerKeys.secret_key, joinerKeys.public_key);
    EXPECT_EQ(wrong.set_path_secret(suite, created->tree, above, created->commit_secret).error().kind,
              TreeError::Kind::UpdatePathInvalid);
}

// One sound path from leaf 0, spoiled in one way per row, refused by leaf 1
// with its own error.
TEST(TreeKem, RefusesSpoiledPaths)
{
    const QJsonArray cases = MlsVectors::load("treekem");
    ASSERT_GT(cases.size(), 5);
    LoadedCase g;
    ASSERT_NO_FATAL_FAILURE(loadCase(cases[5].toObject(), g));
    const CipherSuiteProvider &suite = *g.suite;
    const RatchetTree &tree = *g.tree;
    const LeafIndex sender(0);
    const TreeKemPrivate &receiver = g.members.at(1);

    TreeResult<CreatedUpdatePath> sound =
        create_update_path(suite, tree, sender, *tree.leaf_node(sender), g.signature_keys[0], g.context, {});
    ASSERT_TRUE(sound) << sound.error().message;
    ASSERT_TRUE(process_update_path(suite, tree, sender, sound->update_path, receiver, g.context, {}));

    const auto resign = [&](LeafNode &leaf) {
        leaf.signature = *sign_with_label(suite, g.signature_keys[0], "LeafNodeTBS",
                                          *leaf_node_tbs_bytes(leaf, g.context.group_id, sender.value));
    };
    // The provisional context of the sound path, for ciphertexts of our own.
    GroupContext context = g.context;
    context.tree_hash = *sound->tree.tree_hash(suite);
    const Bytes contextBytes = Codec::encodeToBytes(context);

    struct Row
    {
        const char *name;
        std::function<void(UpdatePath &)> spoil;
        TreeError::Kind refusal;
    };
    const std::vector<Row> rows = {
        { "one node short", [](UpdatePath &p) { p.nodes.pop_back(); }, TreeError::Kind::UpdatePathInvalid },
        { "leaf parent hash altered",
          [&](UpdatePath &p) {
              p.leaf_node.parent_hash.front() ^= 1;
              resign(p.leaf_node);
          },
          TreeError::Kind::ParentHashInvalid },
        { "path key swapped", [&](UpdatePath &p) { std::swap(p.nodes[0].encryption_key, p.nodes[1].encryption_key); },
          TreeError::Kind::ParentHashInvalid },
        { "leaf signature altered", [](UpdatePath &p) { p.leaf_node.signature.back() ^= 1; },
          TreeError::Kind::LeafSignatureInvalid },
        { "leaf from an update, not a commit",
          [&](UpdatePath &p) {
              p.leaf_node.leaf_node_source = LeafNodeSource::update;
              p.leaf_node.parent_hash.clear();
              resign(p.leaf_node);
          },
          TreeError::Kind::UpdatePathInvalid },
        { "leaf reuses leaf 1's encryption key",
          [&](UpdatePath &p) {
              p.leaf_node.encryption_key = tree.leaf_node(LeafIndex(1))->encryption_key;
              resign(p.leaf_node);
          },
          TreeError::Kind::DuplicateEncryptionKey },
        { "ciphertext for leaf 1 altered",
          [](UpdatePath &p) { p.nodes[0].encrypted_path_secret[0].ciphertext.back() ^= 1; },
          TreeError::Kind::UpdatePathInvalid },
        { "leaf 1 sent a secret that does not give the path's key",
          [&](UpdatePath &p) {
              const Bytes other(suite.kdf_extract_size(), 0x5a);
              p.nodes[0].encrypted_path_secret[0] = *encrypt_with_label(
                  suite, tree.leaf_node(LeafIndex(1))->encryption_key, "UpdatePathNode", contextBytes, other);
          },
          TreeError::Kind::UpdatePathInvalid },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UpdatePath spoiled = sound->update_path;
        row.spoil(spoiled);
        TreeResult<ProcessedUpdatePath> processed =
            process_update_path(suite, tree, sender, spoiled, receiver, g.context, {});
        ASSERT_FALSE(processed);
        EXPECT_EQ(processed.error().kind, row.refusal) << processed.error().message;
    }
    // A member holding no key for its part of the path.
    TreeKemPrivate keyless = TreeKemPrivate::for_leaf(LeafIndex(1), SecretBytes(), Bytes());
    TreeResult<ProcessedUpdatePath> processed =
        process_update_path(suite, tree, sender, sound->update_path, keyless, g.context, {});
    ASSERT_FALSE(processed);
    EXPECT_EQ(processed.error().kind, TreeError::Kind::NoDecryptionKey);
}

} // namespace
