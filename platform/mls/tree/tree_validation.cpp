// The checks of a tree received from others (RFC 9420 §7.3, §7.9.2,
// §12.4.3.1).
#include "mls/tree/ratchet_tree.h"

#include "mls/crypto/labeled.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace ZivraMls {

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
    // Views into the nodes, not copies: a commit runs this over the whole
    // tree, and hybrid encryption keys are over 1.5 KB each.
    const auto view = [](const Bytes &bytes) {
        return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    };
    std::set<std::string_view> encryptionKeys;
    std::set<std::string_view> signatureKeys;
    for (uint32_t i = 0; i < m_nodes.size(); ++i) {
        const HPKEPublicKey *key = encryption_key(NodeIndex(i));
        if (!key)
            continue;
        if (!encryptionKeys.insert(view(*key)).second)
            return unexpected(TreeError::make(TreeError::Kind::DuplicateEncryptionKey,
                                              "node " + std::to_string(i) + " repeats an encryption key"));
        if (const LeafNode *leaf = m_nodes[i]->leaf_node()) {
            if (!signatureKeys.insert(view(leaf->signature_key)).second)
                return unexpected(TreeError::make(TreeError::Kind::DuplicateSignatureKey,
                                                  "leaf " + std::to_string(i / 2) + " repeats a signature key"));
        }
    }
    return {};
}

TreeResult<void> RatchetTree::validate(const CipherSuiteProvider &suite, ByteView group_id,
                                       ByteView expected_tree_hash, const LeafCheck &leaf_check,
                                       size_t parallel_threshold) const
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
