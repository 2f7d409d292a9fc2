// The ratchet tree of a group (RFC 9420 §7): its nodes in array order, the
// membership changes of Add, Update and Remove (§12.1), resolutions and
// filtered direct paths (§4.1.2), tree hashes (§7.8), parent hashes (§7.9)
// and the checks a joiner runs on a tree it is handed (§12.4.3.1).
//
// A value: copy it to keep the old state, change the copy. Copies share
// their nodes, which are replaced rather than changed, so a copy costs a
// pointer per node whatever the keys weigh. The tree always
// holds a full binary tree (its leaf count a power of two); its ratchet_tree
// extension form drops the trailing blank nodes.
//
// Tree hashes are remembered per node for the suite they were computed with
// and forgotten along the path of every node that changes, so hashing after
// a change costs O(log n). A const tree may be hashed from several threads.
//
//   auto tree = RatchetTree::from_nodes(decoded);
//   if (!tree) return ...;
//   auto checked = tree->validate(suite, group_id, group_info.tree_hash);
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/expected.h"
#include "mls/messages/tree_nodes.h"
#include "mls/tree/parallel_checks.h"
#include "mls/tree/tree_math.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZivraMls {

struct TreeError
{
    enum class Kind {
        Malformed, // node list of the wrong shape, or bytes that do not decode
        NoSuchLeaf, // a leaf index outside the tree, or a blank leaf
        TreeHashMismatch, // the root tree hash is not the one expected
        ParentHashInvalid, // a non-blank parent no leaf chain vouches for
        LeafSignatureInvalid, // a leaf whose LeafNodeTBS signature fails
        LeafInvalid, // a leaf the caller's check refuses
        UnmergedLeavesInvalid, // an unmerged leaf not below its parent, blank, or missing below
        DuplicateEncryptionKey, // two nodes share an HPKE public key
        DuplicateSignatureKey, // two leaves share a signature key
        Crypto, // the suite failed (hash, signature machinery)
        UpdatePathInvalid, // an update path of the wrong length, or whose keys its secrets do not give
        NoDecryptionKey, // none of the private keys held opens the path secret meant for us
    };

    Kind kind = Kind::Malformed;
    std::string message;

    static TreeError make(Kind kind, std::string message = {}) { return TreeError { kind, std::move(message) }; }
};

template<typename T>
using TreeResult = Expected<T, TreeError>;

class RatchetTree
{
public:
    // The empty tree (no leaves); add_leaf gives it its first member.
    RatchetTree();
    RatchetTree(const RatchetTree &other);
    RatchetTree(RatchetTree &&other) noexcept;
    RatchetTree &operator=(const RatchetTree &other);
    RatchetTree &operator=(RatchetTree &&other) noexcept;
    ~RatchetTree();

    // From the ratchet_tree extension's node list: leaves at even indices,
    // parents at odd ones, at least one node, the last one not blank.
    // Shape only; validate() checks the content.
    static TreeResult<RatchetTree> from_nodes(RatchetTreeNodes nodes);
    // From the encoded extension body (optional<Node> ratchet_tree<V>).
    static TreeResult<RatchetTree> from_bytes(ByteView encoded);

    // The extension form: trailing blank nodes dropped. Encoding fails on a
    // node whose fields disagree (a key_package leaf without a lifetime).
    RatchetTreeNodes to_nodes() const;
    TreeResult<Bytes> to_bytes() const;

    // Width in leaves (a power of two, or 0 for the empty tree) and nodes.
    LeafCount leaf_count() const { return m_leaf_count; }
    uint32_t node_count() const { return uint32_t(m_nodes.size()); }
    // Number of non-blank leaves.
    uint32_t member_count() const;

    bool has_node(NodeIndex x) const { return x.value < m_nodes.size(); }
    bool is_blank(NodeIndex x) const { return !has_node(x) || !m_nodes[x.value]; }
    // Null when blank or outside the tree.
    const Node *node(NodeIndex x) const;
    // Null when blank or outside the tree.
    const LeafNode *leaf_node(LeafIndex leaf) const;
    const ParentNode *parent_node(NodeIndex x) const;
    // The HPKE public key of a non-blank node; null otherwise.
    const HPKEPublicKey *encryption_key(NodeIndex x) const;

    // The first non-blank leaf for which match is true.
    std::optional<LeafIndex> find_leaf(const std::function<bool(LeafIndex, const LeafNode &)> &match) const;

    // Add (§12.1.1): into the leftmost blank leaf, or into the first leaf of
    // a tree of twice the width; the new leaf joins the unmerged_leaves of
    // every non-blank parent above it.
    LeafIndex add_leaf(LeafNode leaf);
    // Update (§12.1.2): the leaf replaced and its direct path blanked.
    TreeResult<void> update_leaf(LeafIndex leaf, LeafNode replacement);
    // Remove (§12.1.3): the leaf and its direct path blanked, then the tree
    // halved while the right half of the root holds no member.
    TreeResult<void> remove_leaf(LeafIndex leaf);

    // Low-level edits for merging an update path: blank the parents above
    // a leaf, set one parent, replace one leaf's node.
    void blank_direct_path(LeafIndex leaf);
    void set_parent_node(NodeIndex x, ParentNode parent);
    TreeResult<void> set_leaf_node(LeafIndex leaf, LeafNode node);

    // Resolution (§4.1.1) in node indices, left to right, with the leaves
    // of exclude left out (the joiners of a commit, §7.6).
    std::vector<NodeIndex> resolution(NodeIndex x, const std::vector<LeafIndex> &exclude = {}) const;
    // The direct path of leaf without the nodes whose copath child has an
    // empty resolution, and the matching copath children (same length).
    struct FilteredPath
    {
        std::vector<NodeIndex> direct_path;
        std::vector<NodeIndex> copath;
    };
    FilteredPath filtered_path(LeafIndex leaf) const;
    std::vector<NodeIndex> filtered_direct_path(LeafIndex leaf) const;
    std::vector<NodeIndex> filtered_copath(LeafIndex leaf) const;

    // Tree hash (§7.8) of the root, and of any node.
    TreeResult<Bytes> tree_hash(const CipherSuiteProvider &suite) const;
    TreeResult<Bytes> tree_hash(const CipherSuiteProvider &suite, NodeIndex x) const;

    // Hash(ParentHashInput) of parent p as seen from its child on the
    // other side of sibling: the original sibling tree hash is that of
    // sibling with p's unmerged leaves taken out (§7.9).
    TreeResult<Bytes> parent_hash(const CipherSuiteProvider &suite, NodeIndex p, NodeIndex sibling) const;
    // Fills the parent_hash of every node on leaf's filtered direct path
    // (root first, the root's empty) from their current keys, and returns
    // the value for the leaf node itself (§7.9, building a commit).
    TreeResult<Bytes> set_path_parent_hashes(const CipherSuiteProvider &suite, LeafIndex leaf);
    // Whether every non-blank parent is vouched for by the parent_hash of
    // the first non-blank node below it on one side (§7.9.2).
    TreeResult<void> verify_parent_hashes(const CipherSuiteProvider &suite) const;

    // The leaf's signature over LeafNodeTBS; group_id and the leaf's index
    // enter it for the update and commit sources.
    TreeResult<void> verify_leaf_signature(const CipherSuiteProvider &suite, LeafIndex leaf, ByteView group_id) const;
    // Every unmerged leaf of a parent is a non-blank leaf below it, and
    // every non-blank parent between them lists it too.
    TreeResult<void> verify_unmerged_leaves() const;
    // No two non-blank nodes share an encryption key, no two leaves a
    // signature key.
    TreeResult<void> verify_unique_keys() const;

    // Further per-leaf checks of the caller (credential, capabilities,
    // lifetime against the group's context), run by validate().
    using LeafCheck = std::function<TreeResult<void>(LeafIndex, const LeafNode &)>;

    // The checks of a tree received in a Welcome (§12.4.3.1): the root tree
    // hash equals expected_tree_hash, parent hashes are valid, unmerged
    // leaves are consistent, keys are unique, and every leaf's signature
    // holds (and leaf_check, when given, accepts it). The signatures are
    // checked in parallel from parallel_threshold leaves on (see
    // parallel_checks.h); leaf_check runs on the calling thread, in leaf
    // order. Either way the refusal is the first one in leaf order.
    // own_leaf: a leaf the caller signed itself (a joiner's key-package
    // leaf); a leaf equal to it byte for byte carries that very signature,
    // which is not verified again.
    TreeResult<void> validate(const CipherSuiteProvider &suite, ByteView group_id, ByteView expected_tree_hash,
                              const LeafCheck &leaf_check = {}, size_t parallel_threshold = kParallelCheckThreshold,
                              const LeafNode *own_leaf = nullptr) const;

    // Same nodes (hash caches aside).
    bool operator==(const RatchetTree &other) const;

private:
    struct HashCache;

    // Nodes up to the last non-blank one.
    size_t extension_size() const;
    void resize_leaves(LeafCount count);
    void changed(NodeIndex x);
    TreeResult<Bytes> hash_node(const CipherSuiteProvider &suite, NodeIndex x,
                                const std::vector<uint32_t> *exclude) const;

    LeafCount m_leaf_count;
    // Null for a blank node. Never changed once shared: an edit puts a new
    // node in place.
    std::vector<std::shared_ptr<const Node>> m_nodes;
    std::unique_ptr<HashCache> m_cache;
};

} // namespace ZivraMls
