// Tree hashes (RFC 9420 §7.8) and parent hashes (§7.9).
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_hash_cache_p.h"

#include <algorithm>

namespace ZivraMls {

namespace {

TreeError cryptoError(const CryptoError &error)
{
    return TreeError::make(TreeError::Kind::Crypto, error.message);
}

bool contains(const std::vector<uint32_t> &list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether any leaf of exclude lies under x.
bool touches(NodeIndex x, const std::vector<uint32_t> &exclude)
{
    const uint32_t first = first_leaf(x).value;
    const uint64_t end = uint64_t(first) + leaf_span(x);
    return std::any_of(exclude.begin(), exclude.end(), [&](uint32_t leaf) { return leaf >= first && leaf < end; });
}

} // namespace

TreeResult<Bytes> RatchetTree::tree_hash(const CipherSuiteProvider &suite) const
{
    if (m_nodes.empty())
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "the empty tree has no hash"));
    return hash_node(suite, root(m_leaf_count), nullptr);
}

TreeResult<Bytes> RatchetTree::tree_hash(const CipherSuiteProvider &suite, NodeIndex x) const
{
    if (!has_node(x))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "node outside the tree"));
    return hash_node(suite, x, nullptr);
}

// exclude: leaves to treat as blank and to drop from unmerged_leaves (the
// original sibling tree hash); null for the tree as it is, which is the
// only form remembered.
TreeResult<Bytes> RatchetTree::hash_node(const CipherSuiteProvider &suite, NodeIndex x,
                                         const std::vector<uint32_t> *exclude) const
{
    if (exclude && (exclude->empty() || !touches(x, *exclude)))
        exclude = nullptr;
    if (!exclude) {
        if (std::optional<Bytes> known = m_cache->lookup(suite.cipher_suite(), x))
            return std::move(*known);
    }

    Codec::Writer input;
    const Node *content = m_nodes[x.value].get();
    if (is_leaf(x)) {
        // TreeHashInput { leaf, LeafNodeHashInput { leaf_index, optional<LeafNode> } }
        const uint32_t leafIndex = to_leaf(x).value;
        const bool present = content && !(exclude && contains(*exclude, leafIndex));
        encode(input, NodeType::leaf);
        input.u32(leafIndex);
        input.optional(present, [&](Codec::Writer &out) { encode(out, *content->leaf_node()); });
    } else {
        // TreeHashInput { parent, ParentNodeHashInput { optional<ParentNode>, left_hash, right_hash } }
        TreeResult<Bytes> leftHash = hash_node(suite, *left(x), exclude);
        if (!leftHash)
            return leftHash;
        TreeResult<Bytes> rightHash = hash_node(suite, *right(x), exclude);
        if (!rightHash)
            return rightHash;
        encode(input, NodeType::parent);
        input.optional(content != nullptr, [&](Codec::Writer &out) {
            if (!exclude) {
                encode(out, *content->parent_node());
                return;
            }
            ParentNode filtered = *content->parent_node();
            std::erase_if(filtered.unmerged_leaves, [&](uint32_t leaf) { return contains(*exclude, leaf); });
            encode(out, filtered);
        });
        input.opaque(*leftHash);
        input.opaque(*rightHash);
    }
    if (!input.ok())
        return unexpected(TreeError::make(TreeError::Kind::Malformed,
                                          "node " + std::to_string(x.value) + " does not encode"));

    CryptoResult<Bytes> hash = suite.hash(input.bytes());
    if (!hash)
        return unexpected(cryptoError(hash.error()));
    if (!exclude)
        m_cache->store(suite.cipher_suite(), x, *hash);
    return std::move(*hash);
}

TreeResult<Bytes> RatchetTree::parent_hash(const CipherSuiteProvider &suite, NodeIndex p, NodeIndex sibling) const
{
    const ParentNode *parent = parent_node(p);
    if (!parent)
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "parent hash of a blank node"));
    if (!has_node(sibling))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "sibling outside the tree"));

    TreeResult<Bytes> siblingHash = hash_node(suite, sibling, &parent->unmerged_leaves);
    if (!siblingHash)
        return siblingHash;

    // ParentHashInput { encryption_key, parent_hash, original_sibling_tree_hash }
    Codec::Writer input;
    input.opaque(parent->encryption_key);
    input.opaque(parent->parent_hash);
    input.opaque(*siblingHash);
    if (!input.ok())
        return unexpected(TreeError::make(TreeError::Kind::Malformed, "parent hash input does not encode"));
    CryptoResult<Bytes> hash = suite.hash(input.bytes());
    if (!hash)
        return unexpected(cryptoError(hash.error()));
    return std::move(*hash);
}

TreeResult<Bytes> RatchetTree::set_path_parent_hashes(const CipherSuiteProvider &suite, LeafIndex leaf)
{
    if (!leaf_node(leaf))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "parent hashes above a blank leaf"));
    const FilteredPath filtered = filtered_path(leaf);
    const std::vector<NodeIndex> &path = filtered.direct_path;
    const std::vector<NodeIndex> &co = filtered.copath;

    // Top-down: each node's parent_hash covers the node above it, whose own
    // parent_hash must be settled first.
    Bytes above;
    for (size_t i = path.size(); i-- > 0;) {
        const ParentNode *current = parent_node(path[i]);
        if (!current)
            return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "blank node on the filtered direct path"));
        ParentNode parent = *current;
        parent.parent_hash = above;
        set_parent_node(path[i], std::move(parent));
        TreeResult<Bytes> next = parent_hash(suite, path[i], co[i]);
        if (!next)
            return next;
        above = std::move(*next);
    }
    return above;
}

TreeResult<void> RatchetTree::verify_parent_hashes(const CipherSuiteProvider &suite) const
{
    for (uint32_t i = 1; i < m_nodes.size(); i += 2) {
        const NodeIndex p(i);
        const ParentNode *parent = parent_node(p);
        if (!parent)
            continue;

        bool vouched = false;
        for (const auto &[child, sibling] : { std::pair { *left(p), *right(p) }, std::pair { *right(p), *left(p) } }) {
            // The nodes whose nearest non-blank ancestor is p, on this side:
            // the first non-blank node down each branch.
            std::vector<NodeIndex> below;
            const std::function<void(NodeIndex)> walk = [&](NodeIndex n) {
                if (m_nodes[n.value]) {
                    below.push_back(n);
                } else if (!is_leaf(n)) {
                    walk(*left(n));
                    walk(*right(n));
                }
            };
            walk(child);
            if (below.empty())
                continue;

            TreeResult<Bytes> expected = parent_hash(suite, p, sibling);
            if (!expected)
                return unexpected(expected.error());
            for (NodeIndex d : below) {
                const Node &n = *m_nodes[d.value];
                const Bytes *claimed = nullptr;
                if (const LeafNode *leaf = n.leaf_node()) {
                    // A leaf added after p was set carries no hash of p.
                    if (leaf->leaf_node_source == LeafNodeSource::commit
                        && !contains(parent->unmerged_leaves, to_leaf(d).value))
                        claimed = &leaf->parent_hash;
                } else {
                    claimed = &n.parent_node()->parent_hash;
                }
                if (claimed && *claimed == *expected) {
                    vouched = true;
                    break;
                }
            }
            if (vouched)
                break;
        }
        if (!vouched)
            return unexpected(TreeError::make(TreeError::Kind::ParentHashInvalid,
                                              "no child vouches for parent node " + std::to_string(i)));
    }
    return {};
}

} // namespace ZivraMls
