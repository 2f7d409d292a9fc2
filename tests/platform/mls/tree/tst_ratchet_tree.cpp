// The ratchet tree against vectors/mls/tree-validation.json and
// tree-operations.json (every suite in them), the parent hashes a
// committer computes, and the refusals of a tree that is not sound.
#include "mls/crypto/openssl_suite.h"
#include "mls/tree/ratchet_tree.h"

#include "../mls_vector_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace ZivraMls;
using MlsVectors::hex;

namespace {

std::unique_ptr<CipherSuiteProvider> suiteOf(const QJsonObject &c)
{
    return openssl_cipher_suite(uint16_t(c["cipher_suite"].toInteger()));
}

// Every case of vectors/mls/tree-validation.json and tree-operations.json
// (see tests/tools/mlsvectors).
TEST(RatchetTree, ValidationVectors)
{
    MlsVectors::expect_every_case_passes("tree-validation", MlsVectorChecks::check_tree_validation);
}

TEST(RatchetTree, OperationVectors)
{
    MlsVectors::expect_every_case_passes("tree-operations", MlsVectorChecks::check_tree_operations);
}

// The last committer of each vector tree: wiping the parent hashes on its
// filtered direct path and computing them again gives back the tree, and
// the value its leaf carries.
TEST(RatchetTree, CommitterParentHashesRecomputed)
{
    const QJsonArray cases = MlsVectors::load("tree-validation");
    int ran = 0;
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const QJsonObject c = cases[k].toObject();
        SCOPED_TRACE("case " + std::to_string(k));
        const auto suite = suiteOf(c);
        ASSERT_TRUE(suite);
        TreeResult<RatchetTree> original = RatchetTree::from_bytes(hex(c["tree"]));
        ASSERT_TRUE(original);

        // A leaf added since the last commit may have put a blank node
        // into the committer's filtered direct path; those trees are left
        // to the validation test.
        bool hasUnmerged = false;
        for (uint32_t p = 1; p < original->node_count(); p += 2) {
            const ParentNode *parent = original->parent_node(NodeIndex(p));
            hasUnmerged = hasUnmerged || (parent && !parent->unmerged_leaves.empty());
        }
        if (hasUnmerged)
            continue;

        bool reproduced = false;
        for (uint32_t i = 0; i < original->leaf_count().value && !reproduced; ++i) {
            const LeafNode *leaf = original->leaf_node(LeafIndex(i));
            if (!leaf || leaf->leaf_node_source != LeafNodeSource::commit)
                continue;
            RatchetTree tree = *original;
            const std::vector<NodeIndex> path = tree.filtered_direct_path(LeafIndex(i));
            if (std::any_of(path.begin(), path.end(), [&](NodeIndex p) { return tree.is_blank(p); }))
                continue; // an earlier committer, whose path later changes blanked
            for (NodeIndex p : path) {
                ParentNode wiped = *tree.parent_node(p);
                wiped.parent_hash.clear();
                tree.set_parent_node(p, wiped);
            }
            TreeResult<Bytes> leafHash = tree.set_path_parent_hashes(*suite, LeafIndex(i));
            reproduced = leafHash && *leafHash == leaf->parent_hash && tree == *original
                && *tree.tree_hash(*suite) == *original->tree_hash(*suite);
        }
        EXPECT_TRUE(reproduced);
        ++ran;
    }
    std::printf("committer parent hashes: %d trees\n", ran);
    EXPECT_GT(ran, 0);
}

// One sound tree spoiled in one way per row; each refusal is its own.
TEST(RatchetTree, RefusesUnsoundTrees)
{
    const QJsonArray cases = MlsVectors::load("tree-validation");
    ASSERT_GT(cases.size(), 2);
    const QJsonObject c = cases[2].toObject(); // eight members, a full tree
    const auto suite = suiteOf(c);
    ASSERT_TRUE(suite);
    const Bytes groupId = hex(c["group_id"]);
    CodecResult<RatchetTreeNodes> sound = Codec::decodeFromBytes<RatchetTreeNodes>(hex(c["tree"]));
    ASSERT_TRUE(sound);
    ASSERT_GE(sound->size(), 7u);

    const auto leafAt = [](RatchetTreeNodes &nodes, size_t i) -> LeafNode & {
        return std::get<LeafNode>(nodes[i]->content);
    };
    const auto parentAt = [](RatchetTreeNodes &nodes, size_t i) -> ParentNode & {
        return std::get<ParentNode>(nodes[i]->content);
    };

    struct Row
    {
        const char *name;
        std::function<void(RatchetTreeNodes &)> spoil;
        TreeError::Kind refusal;
        bool wrongExpectedHash = false;
    };
    const std::vector<Row> rows = {
        { "parent hash of node 1 altered",
          [&](RatchetTreeNodes &n) { parentAt(n, 1).parent_hash.back() ^= 1; }, TreeError::Kind::ParentHashInvalid },
        { "leaf 2 signature altered", [&](RatchetTreeNodes &n) { leafAt(n, 4).signature.back() ^= 1; },
          TreeError::Kind::LeafSignatureInvalid },
        { "leaf 3 unmerged at node 1, outside its subtree",
          [&](RatchetTreeNodes &n) { parentAt(n, 1).unmerged_leaves.push_back(3); },
          TreeError::Kind::UnmergedLeavesInvalid },
        { "leaf 1 reuses leaf 0's encryption key",
          [&](RatchetTreeNodes &n) { leafAt(n, 2).encryption_key = leafAt(n, 0).encryption_key; },
          TreeError::Kind::DuplicateEncryptionKey },
        { "leaf 1 reuses leaf 0's signature key",
          [&](RatchetTreeNodes &n) { leafAt(n, 2).signature_key = leafAt(n, 0).signature_key; },
          TreeError::Kind::DuplicateSignatureKey },
        { "sound tree, other group's tree hash", [](RatchetTreeNodes &) {}, TreeError::Kind::TreeHashMismatch, true },
        { "parent node in a leaf's place", [&](RatchetTreeNodes &n) { n[0] = n[1]; }, TreeError::Kind::Malformed },
        { "trailing blank node", [](RatchetTreeNodes &n) { n.push_back(std::nullopt); }, TreeError::Kind::Malformed },
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RatchetTreeNodes nodes = *sound;
        row.spoil(nodes);
        TreeResult<RatchetTree> tree = RatchetTree::from_nodes(nodes);
        TreeError::Kind refusal;
        if (!tree) {
            refusal = tree.error().kind;
        } else {
            // The tampered tree's own hash, so that only the spoiled part fails.
            Bytes expectedHash = *tree->tree_hash(*suite);
            if (row.wrongExpectedHash)
                expectedHash.front() ^= 1;
            TreeResult<void> valid = tree->validate(*suite, groupId, expectedHash);
            ASSERT_FALSE(valid);
            refusal = valid.error().kind;
        }
        EXPECT_EQ(refusal, row.refusal);
    }

    // The caller's own leaf check runs on every leaf and can refuse.
    TreeResult<RatchetTree> tree = RatchetTree::from_nodes(*sound);
    ASSERT_TRUE(tree);
    int checked = 0;
    const auto refuseLeaf5 = [&](LeafIndex leaf, const LeafNode &) -> TreeResult<void> {
        ++checked;
        if (leaf == LeafIndex(5))
            return unexpected(TreeError::make(TreeError::Kind::LeafInvalid, "credential refused"));
        return {};
    };
    TreeResult<void> valid = tree->validate(*suite, groupId, *tree->tree_hash(*suite), refuseLeaf5);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().kind, TreeError::Kind::LeafInvalid);
    EXPECT_EQ(checked, 6);
}

// Adds fill the leftmost hole first and widen a full tree; removals shrink
// it back once its right half is empty; a blank leaf cannot be updated
// or removed.
TEST(RatchetTree, MembershipEditsKeepTheShape)
{
    const QJsonArray cases = MlsVectors::load("tree-validation");
    ASSERT_GT(cases.size(), 1);
    TreeResult<RatchetTree> four = RatchetTree::from_bytes(hex(cases[1].toObject()["tree"]));
    ASSERT_TRUE(four);
    ASSERT_EQ(four->leaf_count(), LeafCount(4));
    const LeafNode member = *four->leaf_node(LeafIndex(3));

    RatchetTree tree = *four;
    ASSERT_TRUE(tree.remove_leaf(LeafIndex(1)));
    EXPECT_EQ(tree.leaf_count(), LeafCount(4));
    EXPECT_TRUE(tree.is_blank(NodeIndex(1)));
    EXPECT_TRUE(tree.is_blank(NodeIndex(3)));
    EXPECT_EQ(tree.add_leaf(member), LeafIndex(1));
    EXPECT_EQ(tree.add_leaf(member), LeafIndex(4));
    EXPECT_EQ(tree.leaf_count(), LeafCount(8));

    ASSERT_TRUE(tree.remove_leaf(LeafIndex(4)));
    EXPECT_EQ(tree.leaf_count(), LeafCount(4));
    ASSERT_TRUE(tree.remove_leaf(LeafIndex(3)));
    ASSERT_TRUE(tree.remove_leaf(LeafIndex(2)));
    EXPECT_EQ(tree.leaf_count(), LeafCount(2));
    EXPECT_EQ(tree.member_count(), 2u);

    EXPECT_EQ(tree.remove_leaf(LeafIndex(3)).error().kind, TreeError::Kind::NoSuchLeaf);
    EXPECT_EQ(tree.update_leaf(LeafIndex(7), member).error().kind, TreeError::Kind::NoSuchLeaf);
    // The copy taken before is untouched.
    EXPECT_EQ(four->leaf_count(), LeafCount(4));
    EXPECT_EQ(four->member_count(), 4u);
}

// Copies share their nodes until one changes: an Add that lists itself in
// the unmerged leaves of a parent, or a new parent hash, shows in the copy
// changed and nowhere else.
TEST(RatchetTree, EditsOfACopyLeaveTheOriginal)
{
    const QJsonArray cases = MlsVectors::load("tree-validation");
    ASSERT_GT(cases.size(), 1);
    const auto suite = suiteOf(cases[1].toObject());
    ASSERT_TRUE(suite);
    TreeResult<RatchetTree> four = RatchetTree::from_bytes(hex(cases[1].toObject()["tree"]));
    ASSERT_TRUE(four);
    const LeafNode member = *four->leaf_node(LeafIndex(3));

    RatchetTree wide = *four;
    EXPECT_EQ(wide.add_leaf(member), LeafIndex(4));
    const ParentNode root { four->leaf_node(LeafIndex(0))->encryption_key, Bytes(32, 7), {} };
    wide.set_parent_node(NodeIndex(7), root);
    const Bytes wideBytes = *wide.to_bytes();
    const Bytes wideHash = *wide.tree_hash(*suite);

    RatchetTree copy = wide;
    EXPECT_EQ(copy.add_leaf(member), LeafIndex(5));
    ASSERT_TRUE(copy.parent_node(NodeIndex(7)));
    EXPECT_EQ(copy.parent_node(NodeIndex(7))->unmerged_leaves, std::vector<uint32_t> { 5 });
    EXPECT_TRUE(wide.parent_node(NodeIndex(7))->unmerged_leaves.empty());
    // Leaf 5's filtered direct path: node 9, then the root (leaves 6 and 7
    // are blank).
    copy.set_parent_node(NodeIndex(9), ParentNode { four->leaf_node(LeafIndex(1))->encryption_key, {}, {} });
    ASSERT_TRUE(copy.set_path_parent_hashes(*suite, LeafIndex(5)));
    EXPECT_NE(copy.parent_node(NodeIndex(7))->parent_hash, root.parent_hash);
    EXPECT_FALSE(copy == wide);

    EXPECT_EQ(*wide.to_bytes(), wideBytes);
    EXPECT_EQ(*wide.tree_hash(*suite), wideHash);
    EXPECT_EQ(wide.parent_node(NodeIndex(7))->parent_hash, root.parent_hash);
    // Encoded from the shared nodes or from a copy of them, the same bytes.
    EXPECT_EQ(Codec::encodeToBytes(copy.to_nodes()), *copy.to_bytes());
}

// A tree that repeats keys is refused for the first node, in node order,
// whose key an earlier node holds; at one node its encryption key is looked
// at before its signature key.
TEST(RatchetTree, RepeatedKeysNameTheFirstRepeatingNode)
{
    const QJsonArray cases = MlsVectors::load("tree-validation");
    ASSERT_GT(cases.size(), 2);
    CodecResult<RatchetTreeNodes> sound = Codec::decodeFromBytes<RatchetTreeNodes>(hex(cases[2].toObject()["tree"]));
    ASSERT_TRUE(sound);
    ASSERT_GE(sound->size(), 15u);
    ASSERT_TRUE((*sound)[1].has_value());

    const auto leafAt = [](RatchetTreeNodes &nodes, size_t i) -> LeafNode & {
        return std::get<LeafNode>(nodes[i]->content);
    };
    const auto parentAt = [](RatchetTreeNodes &nodes, size_t i) -> ParentNode & {
        return std::get<ParentNode>(nodes[i]->content);
    };
    struct Row
    {
        const char *name;
        std::function<void(RatchetTreeNodes &)> spoil;
        TreeError::Kind kind;
        std::string message;
    };
    const std::vector<Row> rows = {
        { "a signature key repeated before an encryption key",
          [&](RatchetTreeNodes &n) {
              leafAt(n, 6).encryption_key = leafAt(n, 2).encryption_key;
              leafAt(n, 4).signature_key = leafAt(n, 0).signature_key;
          },
          TreeError::Kind::DuplicateSignatureKey, "leaf 2 repeats a signature key" },
        { "both keys repeated at one leaf",
          [&](RatchetTreeNodes &n) {
              leafAt(n, 4).encryption_key = leafAt(n, 0).encryption_key;
              leafAt(n, 4).signature_key = leafAt(n, 0).signature_key;
          },
          TreeError::Kind::DuplicateEncryptionKey, "node 4 repeats an encryption key" },
        { "a parent holding the key of the leaf before it",
          [&](RatchetTreeNodes &n) { parentAt(n, 1).encryption_key = leafAt(n, 0).encryption_key; },
          TreeError::Kind::DuplicateEncryptionKey, "node 1 repeats an encryption key" },
        { "a leaf holding the key of the parent before it",
          [&](RatchetTreeNodes &n) { leafAt(n, 2).encryption_key = parentAt(n, 1).encryption_key; },
          TreeError::Kind::DuplicateEncryptionKey, "node 2 repeats an encryption key" },
        { "one key three times, the later pair first in the tree",
          [&](RatchetTreeNodes &n) {
              leafAt(n, 14).encryption_key = leafAt(n, 10).encryption_key;
              leafAt(n, 2).encryption_key = leafAt(n, 10).encryption_key;
          },
          TreeError::Kind::DuplicateEncryptionKey, "node 10 repeats an encryption key" },
        { "two repeated signature keys",
          [&](RatchetTreeNodes &n) {
              leafAt(n, 12).signature_key = leafAt(n, 8).signature_key;
              leafAt(n, 14).signature_key = leafAt(n, 2).signature_key;
          },
          TreeError::Kind::DuplicateSignatureKey, "leaf 6 repeats a signature key" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RatchetTreeNodes nodes = *sound;
        row.spoil(nodes);
        TreeResult<RatchetTree> tree = RatchetTree::from_nodes(nodes);
        ASSERT_TRUE(tree);
        TreeResult<void> unique = tree->verify_unique_keys();
        ASSERT_FALSE(unique);
        EXPECT_EQ(unique.error().kind, row.kind);
        EXPECT_EQ(unique.error().message, row.message);
    }
    TreeResult<RatchetTree> tree = RatchetTree::from_nodes(*sound);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->verify_unique_keys());
}

} // namespace
