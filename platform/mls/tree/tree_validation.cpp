// The checks of a tree received from others (RFC 9420 §7.3, §7.9.2,
// §12.4.3.1).
#include "mls/tree/ratchet_tree.h"

#include "mls/crypto/labeled.h"

#include <algorithm>
#include <set>

namespace ZivraMls {

namespace {

struct IndexedKey
{
    uint32_t node;
    const Bytes *key;
};

// The first bytes of a key, one cache line's worth: keys are random-looking
// there (a curve point's x, an ML-KEM key's vector), so equal prints are
// rare unless the keys are equal.
uint64_t fingerprint(const Bytes &key)
{
    uint64_t print = 14695981039346656037ull ^ key.size();
    const size_t head = std::min<size_t>(key.size(), 24);
    for (size_t i = 0; i < head; ++i)
        print = (print ^ key[i]) * 1099511628211ull;
    return print;
}

// The lowest node whose key equals that of a lower node. Sorting small
// prints keeps the keys themselves, kilobytes each, out of the sort.
std::optional<uint32_t> first_repeat(std::vector<IndexedKey> keys)
{
    struct Entry
    {
        uint64_t print;
        uint32_t node;
        const Bytes *key;
    };
    std::vector<Entry> entries;
    entries.reserve(keys.size());
    for (const IndexedKey &k : keys)
        entries.push_back({ fingerprint(*k.key), k.node, k.key });
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.print != b.print ? a.print < b.print : a.node < b.node; });
    std::optional<uint32_t> first;
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = begin + 1;
        while (end < entries.size() && entries[end].print == entries[begin].print)
            ++end;
        // In node order within a run: the first match is the run's answer.
        bool found = false;
        for (size_t i = begin + 1; i < end && !found && (!first || entries[i].node < *first); ++i) {
            for (size_t j = begin; j < i && !found; ++j) {
                if (*entries[j].key == *entries[i].key) {
                    first = entries[i].node;
                    found = true;
                }
            }
        }
        begin = end;
    }
    return first;
}

} // namespace

TreeResult<void> RatchetTree::verify_leaf_signature(const CipherSuiteProvider &suite, LeafIndex leaf,
                                                    ByteView group_id) const
{
    const LeafNode *node = leaf_node(leaf);
    if (!node)
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "signature of a blank leaf"));
    CodecResult<Bytes> tbs = leaf_node_tbs_bytes(*node, group_id, leaf.value);
    if (!tbs)
        return unexpected(TreeError::make(TreeError::Kind::Malformed, tbs.error().message));
    CryptoResult<void> verified = verify_with_label(suite, node->signature_key, "LeafNodeTBS", *tbs, node->signature);
    if (!verified)
        return unexpected(TreeError::make(TreeError::Kind::LeafSignatureInvalid,
                                          "leaf " + std::to_string(leaf.value) + ": " + verified.error().message));
    return {};
}

TreeResult<void> RatchetTree::verify_unmerged_leaves() const
{
    for (uint32_t i = 1; i < m_nodes.size(); i += 2) {
        const NodeIndex p(i);
        const ParentNode *parent = parent_node(p);
        if (!parent)
            continue;
        const auto refuse = [&](uint32_t leaf, const char *why) {
            return unexpected(TreeError::make(TreeError::Kind::UnmergedLeavesInvalid,
                                              "unmerged leaf " + std::to_string(leaf) + " of node "
                                                  + std::to_string(i) + " " + why));
        };
        std::set<uint32_t> seen;
        for (uint32_t u : parent->unmerged_leaves) {
            if (!seen.insert(u).second)
                return refuse(u, "is listed twice");
            if (u >= m_leaf_count.value || !is_in_subtree(p, to_node(LeafIndex(u))))
                return refuse(u, "is not below it");
            if (!leaf_node(LeafIndex(u)))
                return refuse(u, "is blank");
            // Every non-blank parent between the leaf and p missed the same
            // path secret, so it lists the leaf as well.
            for (NodeIndex between : direct_path(LeafIndex(u), m_leaf_count)) {
                if (between == p)
                    break;
                const ParentNode *mid = parent_node(between);
                if (mid && std::find(mid->unmerged_leaves.begin(), mid->unmerged_leaves.end(), u)
                               == mid->unmerged_leaves.end())
                    return refuse(u, "is missing from a parent below it");
            }
        }
    }
    return {};
}

TreeResult<void> RatchetTree::verify_unique_keys() const
{
    // Pointers into the nodes, not copies: a commit runs this over the
    // whole tree, and hybrid encryption keys are over 1.5 KB each.
    std::vector<IndexedKey> encryptionKeys;
    std::vector<IndexedKey> signatureKeys;
    for (uint32_t i = 0; i < m_nodes.size(); ++i) {
        if (const HPKEPublicKey *key = encryption_key(NodeIndex(i)))
            encryptionKeys.push_back({ i, key });
        if (const LeafNode *leaf = m_nodes[i] ? m_nodes[i]->leaf_node() : nullptr)
            signatureKeys.push_back({ i, &leaf->signature_key });
    }
    // The node a loop over the nodes would stop at: the first that repeats
    // a key, its encryption key checked before its signature key.
    const std::optional<uint32_t> encryption = first_repeat(std::move(encryptionKeys));
    const std::optional<uint32_t> signature = first_repeat(std::move(signatureKeys));
    if (encryption && (!signature || *encryption <= *signature))
        return unexpected(TreeError::make(TreeError::Kind::DuplicateEncryptionKey,
                                          "node " + std::to_string(*encryption) + " repeats an encryption key"));
    if (signature)
        return unexpected(TreeError::make(TreeError::Kind::DuplicateSignatureKey,
                                          "leaf " + std::to_string(*signature / 2) + " repeats a signature key"));
    return {};
}

TreeResult<void> RatchetTree::validate(const CipherSuiteProvider &suite, ByteView group_id, ByteView expected_tree_hash,
                                       const LeafCheck &leaf_check, size_t parallel_threshold,
                                       const LeafNode *own_leaf) const
{
    if (m_nodes.empty())
        return unexpected(TreeError::make(TreeError::Kind::Malformed, "tree without nodes"));
    // Structure and keys first, then each leaf, then the hashes that bind
    // them together: every refusal names the first thing wrong.
    if (TreeResult<void> r = verify_unmerged_leaves(); !r)
        return r;
    if (TreeResult<void> r = verify_unique_keys(); !r)
        return r;
    // The signatures side by side, then the caller's checks in leaf order up
    // to the first bad signature: what one loop over both would find first.
    std::vector<LeafIndex> members;
    for (uint32_t i = 0; i < m_leaf_count.value; ++i) {
        if (leaf_node(LeafIndex(i)))
            members.push_back(LeafIndex(i));
    }
    std::vector<std::optional<TreeError>> refusals(members.size());
    std::optional<size_t> badSignature;
    const auto checkSignatures = [&] {
        badSignature = first_failing_check(
            members.size(),
            [&](size_t k) {
                if (own_leaf && *leaf_node(members[k]) == *own_leaf)
                    return true;
                TreeResult<void> r = verify_leaf_signature(suite, members[k], group_id);
                if (!r)
                    refusals[k] = std::move(r.error());
                return r.has_value();
            },
            parallel_threshold);
    };
    // When the signatures go parallel, the tree hash (thousands of hashes
    // of a big tree, needed next) is worked out meanwhile on one thread.
    std::optional<TreeResult<Bytes>> hash;
    run_side_by_side(checkSignatures, [&] { hash = tree_hash(suite); },
                     checks_in_parallel(members.size(), parallel_threshold));
    for (size_t k = 0; k < members.size(); ++k) {
        if (k == badSignature)
            return unexpected(std::move(*refusals[k]));
        if (leaf_check) {
            if (TreeResult<void> r = leaf_check(members[k], *leaf_node(members[k])); !r)
                return r;
        }
    }

    if (!*hash)
        return unexpected(hash->error());
    const Bytes &computed = **hash;
    if (computed.size() != expected_tree_hash.size()
        || !std::equal(computed.begin(), computed.end(), expected_tree_hash.begin()))
        return unexpected(TreeError::make(TreeError::Kind::TreeHashMismatch, "tree hash differs from the group's"));

    return verify_parent_hashes(suite);
}

} // namespace ZivraMls
