// TreeKEM: deriving path keys, and building, merging and opening update
// paths (RFC 9420 §7.4-7.6).
#include "mls/tree/treekem.h"

#include "mls/crypto/labeled.h"

#include <algorithm>

namespace ZivraMls {

namespace {

constexpr std::string_view kUpdatePathNodeLabel = "UpdatePathNode";

// The provisional context with the merged tree's hash filled in, encoded:
// what the path secrets are encrypted under.
TreeResult<Bytes> context_of_tree(const CipherSuiteProvider &suite, const RatchetTree &tree, GroupContext &context)
{
    TreeResult<Bytes> treeHash = tree.tree_hash(suite);
    if (!treeHash)
        return unexpected(treeHash.error());
    context.tree_hash = std::move(*treeHash);
    Codec::Writer contextBytes;
    encode(contextBytes, context);
    if (!contextBytes.ok())
        return unexpected(TreeError::make(TreeError::Kind::Malformed, "group context does not encode"));
    return contextBytes.take();
}

TreeError cryptoError(const CryptoError &error)
{
    return TreeError::make(TreeError::Kind::Crypto, error.message);
}

TreeError invalidPath(std::string message)
{
    return TreeError::make(TreeError::Kind::UpdatePathInvalid, std::move(message));
}

bool sameBytes(ByteView a, ByteView b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

TreeResult<HpkeKeyPair> derive_node_key_pair(const CipherSuiteProvider &suite, ByteView path_secret)
{
    CryptoResult<SecretBytes> nodeSecret = derive_secret(suite, path_secret, "node");
    if (!nodeSecret)
        return unexpected(cryptoError(nodeSecret.error()));
    CryptoResult<HpkeKeyPair> pair = suite.kem_derive(*nodeSecret);
    if (!pair)
        return unexpected(cryptoError(pair.error()));
    return std::move(*pair);
}

TreeResult<SecretBytes> next_path_secret(const CipherSuiteProvider &suite, ByteView path_secret)
{
    CryptoResult<SecretBytes> next = derive_secret(suite, path_secret, "path");
    if (!next)
        return unexpected(cryptoError(next.error()));
    return std::move(*next);
}

namespace {

// The path secrets of count nodes in a row, from first: each the "path"
// secret of the one before, and the one after the last. A derivation that
// fails stops the row there; the nodes up to it keep their secrets, as a
// node-by-node walk would have reached them.
struct PathSecretRow
{
    std::vector<SecretBytes> secrets;
    SecretBytes after;
    std::optional<TreeError> stopped;
};

PathSecretRow path_secret_row(const CipherSuiteProvider &suite, SecretBytes first, size_t count)
{
    PathSecretRow row;
    row.secrets.reserve(count);
    SecretBytes secret = std::move(first);
    for (size_t k = 0; k < count; ++k) {
        row.secrets.push_back(secret);
        TreeResult<SecretBytes> next = next_path_secret(suite, secret);
        if (!next) {
            row.stopped = next.error();
            return row;
        }
        secret = std::move(*next);
    }
    row.after = std::move(secret);
    return row;
}

// The node key pairs of secrets, side by side for a long path (a KEM key
// derivation each, independent of the others); check may refuse a pair.
// The refusal is that of the first node in order.
using PairCheck = std::function<TreeResult<void>(size_t, const HpkeKeyPair &)>;
TreeResult<std::vector<HpkeKeyPair>>
node_key_pairs(const CipherSuiteProvider &suite, const std::vector<SecretBytes> &secrets, const PairCheck &check = {})
{
    std::vector<HpkeKeyPair> pairs(secrets.size());
    std::vector<std::optional<TreeError>> failures(secrets.size());
    const std::optional<size_t> failed = first_failing_check(secrets.size(), [&](size_t k) {
        TreeResult<HpkeKeyPair> pair = derive_node_key_pair(suite, secrets[k]);
        TreeResult<void> accepted = pair && check ? check(k, *pair) : TreeResult<void>();
        if (!pair || !accepted) {
            failures[k] = !pair ? pair.error() : accepted.error();
            return false;
        }
        pairs[k] = std::move(*pair);
        return true;
    });
    if (failed)
        return unexpected(std::move(*failures[*failed]));
    return pairs;
}

} // namespace

TreeKemPrivate TreeKemPrivate::for_leaf(LeafIndex leaf, SecretBytes leaf_secret_key, Bytes leaf_public_key)
{
    TreeKemPrivate keys;
    keys.leaf = leaf;
    keys.keys[to_node(leaf).value] = HpkeKeyPair { std::move(leaf_secret_key), std::move(leaf_public_key) };
    return keys;
}

TreeResult<void> TreeKemPrivate::set_node_path_secret(const CipherSuiteProvider &suite, const RatchetTree &tree,
                                                      NodeIndex x, ByteView path_secret)
{
    const HPKEPublicKey *published = tree.encryption_key(x);
    if (!published || is_leaf(x))
        return unexpected(invalidPath("path secret for node " + std::to_string(x.value) + ", not a parent"));
    TreeResult<HpkeKeyPair> pair = derive_node_key_pair(suite, path_secret);
    if (!pair)
        return unexpected(pair.error());
    if (!sameBytes(pair->public_key, *published))
        return unexpected(invalidPath("path secret of node " + std::to_string(x.value) + " gives another key"));
    keys[x.value] = std::move(*pair);
    path_secrets[x.value] = SecretBytes(path_secret);
    return {};
}

TreeResult<void> TreeKemPrivate::set_path_secret(const CipherSuiteProvider &suite, const RatchetTree &tree,
                                                 NodeIndex x, ByteView path_secret)
{
    const std::vector<NodeIndex> path = direct_path(leaf, tree.leaf_count());
    auto at = std::find(path.begin(), path.end(), x);
    if (at == path.end())
        return unexpected(invalidPath("node " + std::to_string(x.value) + " is not above leaf "
                                      + std::to_string(leaf.value)));
    // The committer's filtered direct path above x is the non-blank part of
    // ours: it blanked the rest.
    std::vector<NodeIndex> nodes;
    for (; at != path.end(); ++at) {
        if (!tree.is_blank(*at))
            nodes.push_back(*at);
    }
    const PathSecretRow row = path_secret_row(suite, SecretBytes(path_secret), nodes.size());
    TreeResult<std::vector<HpkeKeyPair>> pairs =
        node_key_pairs(suite, row.secrets, [&](size_t k, const HpkeKeyPair &pair) -> TreeResult<void> {
            if (!sameBytes(pair.public_key, *tree.encryption_key(nodes[k])))
                return unexpected(
                    invalidPath("path secret of node " + std::to_string(nodes[k].value) + " gives another key"));
            return {};
        });
    if (!pairs)
        return unexpected(pairs.error());
    if (row.stopped)
        return unexpected(*row.stopped);
    for (size_t k = 0; k < nodes.size(); ++k) {
        keys[nodes[k].value] = std::move((*pairs)[k]);
        path_secrets[nodes[k].value] = row.secrets[k];
    }
    return {};
}

const HpkeKeyPair *TreeKemPrivate::key_for(const RatchetTree &tree, NodeIndex x) const
{
    auto found = keys.find(x.value);
    const HPKEPublicKey *published = tree.encryption_key(x);
    if (found == keys.end() || !published || !sameBytes(found->second.public_key, *published))
        return nullptr;
    return &found->second;
}

TreeResult<CreatedUpdatePath> create_update_path(const CipherSuiteProvider &suite, RatchetTree tree,
                                                 LeafIndex sender, const LeafNode &leaf_template,
                                                 ByteView signature_secret_key, GroupContext context,
                                                 const std::vector<LeafIndex> &joiners, ByteView first_path_secret)
{
    if (!tree.leaf_node(sender))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "update path from a blank leaf"));

    CreatedUpdatePath created { std::move(tree), {}, {}, {} };
    RatchetTree &next = created.tree;
    TreeKemPrivate &own = created.private_keys;
    own.leaf = sender;
    next.blank_direct_path(sender);
    const RatchetTree::FilteredPath filteredPath = next.filtered_path(sender);
    const std::vector<NodeIndex> &path = filteredPath.direct_path;
    const std::vector<NodeIndex> &copathNodes = filteredPath.copath;

    SecretBytes secret;
    if (first_path_secret.empty()) {
        CryptoResult<SecretBytes> drawn = suite.random_bytes(suite.kdf_extract_size());
        if (!drawn)
            return unexpected(cryptoError(drawn.error()));
        secret = std::move(*drawn);
    } else {
        secret = SecretBytes(first_path_secret);
    }

    PathSecretRow row = path_secret_row(suite, std::move(secret), path.size());
    TreeResult<std::vector<HpkeKeyPair>> pairs = node_key_pairs(suite, row.secrets);
    if (!pairs)
        return unexpected(pairs.error());
    if (row.stopped)
        return unexpected(*row.stopped);
    const std::vector<SecretBytes> &secrets = row.secrets;
    for (size_t k = 0; k < path.size(); ++k) {
        next.set_parent_node(path[k], ParentNode { (*pairs)[k].public_key, {}, {} });
        own.keys[path[k].value] = std::move((*pairs)[k]);
        own.path_secrets[path[k].value] = secrets[k];
    }
    // The secret after the last node, the root's successor.
    created.commit_secret = std::move(row.after);

    TreeResult<Bytes> parentHash = next.set_path_parent_hashes(suite, sender);
    if (!parentHash)
        return unexpected(parentHash.error());

    CryptoResult<HpkeKeyPair> leafPair = suite.kem_generate();
    if (!leafPair)
        return unexpected(cryptoError(leafPair.error()));
    LeafNode leaf = leaf_template;
    leaf.encryption_key = leafPair->public_key;
    leaf.leaf_node_source = LeafNodeSource::commit;
    leaf.lifetime.reset();
    leaf.parent_hash = std::move(*parentHash);
    CodecResult<Bytes> tbs = leaf_node_tbs_bytes(leaf, context.group_id, sender.value);
    if (!tbs)
        return unexpected(TreeError::make(TreeError::Kind::Malformed, tbs.error().message));
    CryptoResult<Bytes> signature = sign_with_label(suite, signature_secret_key, "LeafNodeTBS", *tbs);
    if (!signature)
        return unexpected(cryptoError(signature.error()));
    leaf.signature = std::move(*signature);
    own.keys[to_node(sender).value] = std::move(*leafPair);
    if (TreeResult<void> set = next.set_leaf_node(sender, leaf); !set)
        return unexpected(set.error());

    TreeResult<Bytes> contextBytes = context_of_tree(suite, next, context);
    if (!contextBytes)
        return unexpected(contextBytes.error());

    created.update_path.leaf_node = std::move(leaf);
    // Each path secret sealed to every node of its copath child's
    // resolution: seals that depend on no other, side by side when there
    // are many (the first commit after a big Add seals to every member).
    struct Seal
    {
        size_t level;
        NodeIndex recipient;
    };
    std::vector<Seal> seals;
    for (size_t i = 0; i < path.size(); ++i) {
        created.update_path.nodes.push_back(UpdatePathNode { *next.encryption_key(path[i]), {} });
        for (NodeIndex recipient : next.resolution(copathNodes[i], joiners))
            seals.push_back({ i, recipient });
    }
    std::vector<std::optional<HpkeSealed>> sealed(seals.size());
    std::vector<std::optional<CryptoError>> failures(seals.size());
    const std::optional<size_t> failed = first_failing_check(seals.size(), [&](size_t k) {
        CryptoResult<HpkeSealed> one = encrypt_with_label(suite, *next.encryption_key(seals[k].recipient),
                                                          kUpdatePathNodeLabel, *contextBytes, secrets[seals[k].level]);
        if (!one) {
            failures[k] = one.error();
            return false;
        }
        sealed[k] = std::move(*one);
        return true;
    });
    if (failed)
        return unexpected(cryptoError(*failures[*failed]));
    for (size_t k = 0; k < seals.size(); ++k)
        created.update_path.nodes[seals[k].level].encrypted_path_secret.push_back(std::move(*sealed[k]));
    return created;
}

TreeResult<RatchetTree> merge_update_path(const CipherSuiteProvider &suite, RatchetTree tree, LeafIndex sender,
                                          const UpdatePath &path, ByteView group_id)
{
    if (!tree.leaf_node(sender))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "update path from a blank leaf"));

    RatchetTree next = std::move(tree);
    next.blank_direct_path(sender);
    const std::vector<NodeIndex> filtered = next.filtered_direct_path(sender);
    if (path.nodes.size() != filtered.size())
        return unexpected(invalidPath("update path of " + std::to_string(path.nodes.size()) + " nodes for a path of "
                                      + std::to_string(filtered.size())));
    for (size_t i = 0; i < filtered.size(); ++i) {
        if (CryptoResult<void> valid = suite.kem_public_key_validate(path.nodes[i].encryption_key); !valid)
            return unexpected(invalidPath("unusable key in the update path: " + valid.error().message));
        next.set_parent_node(filtered[i], ParentNode { path.nodes[i].encryption_key, {}, {} });
    }
    TreeResult<Bytes> parentHash = next.set_path_parent_hashes(suite, sender);
    if (!parentHash)
        return unexpected(parentHash.error());

    const LeafNode &leaf = path.leaf_node;
    if (leaf.leaf_node_source != LeafNodeSource::commit)
        return unexpected(invalidPath("update path leaf is not of source commit"));
    if (CryptoResult<void> valid = suite.kem_public_key_validate(leaf.encryption_key); !valid)
        return unexpected(invalidPath("unusable leaf key in the update path: " + valid.error().message));
    if (leaf.parent_hash != *parentHash)
        return unexpected(TreeError::make(TreeError::Kind::ParentHashInvalid,
                                          "update path leaf does not hash the path it brings"));
    if (TreeResult<void> set = next.set_leaf_node(sender, leaf); !set)
        return unexpected(set.error());
    if (TreeResult<void> signed_ = next.verify_leaf_signature(suite, sender, group_id); !signed_)
        return unexpected(signed_.error());
    if (TreeResult<void> unique = next.verify_unique_keys(); !unique)
        return unexpected(unique.error());
    return next;
}

TreeResult<ProcessedUpdatePath> process_update_path(const CipherSuiteProvider &suite, RatchetTree tree,
                                                    LeafIndex sender, const UpdatePath &path,
                                                    const TreeKemPrivate &receiver, GroupContext context,
                                                    const std::vector<LeafIndex> &joiners)
{
    if (receiver.leaf == sender)
        return unexpected(TreeError::make(TreeError::Kind::NoDecryptionKey, "one's own update path"));
    TreeResult<RatchetTree> merged = merge_update_path(suite, std::move(tree), sender, path, context.group_id);
    if (!merged)
        return unexpected(merged.error());

    TreeResult<Bytes> contextBytes = context_of_tree(suite, *merged, context);
    if (!contextBytes)
        return unexpected(contextBytes.error());

    const RatchetTree::FilteredPath filteredPath = merged->filtered_path(sender);
    const std::vector<NodeIndex> &filtered = filteredPath.direct_path;
    const std::vector<NodeIndex> &copathNodes = filteredPath.copath;
    const NodeIndex own = to_node(receiver.leaf);
    size_t meet = 0;
    while (meet < copathNodes.size() && !is_in_subtree(copathNodes[meet], own))
        ++meet;
    if (meet == copathNodes.size())
        return unexpected(TreeError::make(TreeError::Kind::NoDecryptionKey, "receiver is not below the path"));

    const std::vector<NodeIndex> recipients = merged->resolution(copathNodes[meet], joiners);
    const std::vector<HPKECiphertext> &sealed = path.nodes[meet].encrypted_path_secret;
    if (sealed.size() != recipients.size())
        return unexpected(invalidPath("node " + std::to_string(filtered[meet].value) + " has "
                                      + std::to_string(sealed.size()) + " ciphertexts for "
                                      + std::to_string(recipients.size()) + " recipients"));
    std::optional<SecretBytes> opened;
    for (size_t j = 0; j < recipients.size() && !opened; ++j) {
        const HpkeKeyPair *pair = receiver.key_for(*merged, recipients[j]);
        if (!pair)
            continue;
        CryptoResult<SecretBytes> secret = decrypt_with_label(suite, pair->secret_key, pair->public_key,
                                                              kUpdatePathNodeLabel, *contextBytes, sealed[j]);
        if (!secret) {
            // A ciphertext that does not open is the committer's fault, not
            // the suite's: tell the two apart for the caller.
            switch (secret.error().kind) {
            case CryptoError::Kind::Aead:
            case CryptoError::Kind::Codec:
            case CryptoError::Kind::Kem:
            case CryptoError::Kind::DiffieHellman:
                return unexpected(invalidPath("the path secret encrypted to us does not open: "
                                              + secret.error().message));
            default:
                return unexpected(cryptoError(secret.error()));
            }
        }
        opened = std::move(*secret);
    }
    if (!opened)
        return unexpected(TreeError::make(TreeError::Kind::NoDecryptionKey,
                                          "no key held for the resolution of node "
                                              + std::to_string(copathNodes[meet].value)));

    ProcessedUpdatePath processed { std::move(*merged), receiver, filtered[meet], *opened, {} };
    // Keys for the sender's old direct path are stale now.
    for (NodeIndex x : direct_path(sender, processed.tree.leaf_count())) {
        processed.private_keys.keys.erase(x.value);
        processed.private_keys.path_secrets.erase(x.value);
    }
    PathSecretRow row = path_secret_row(suite, std::move(*opened), filtered.size() - meet);
    TreeResult<std::vector<HpkeKeyPair>> pairs =
        node_key_pairs(suite, row.secrets, [&](size_t k, const HpkeKeyPair &pair) -> TreeResult<void> {
            if (!sameBytes(pair.public_key, path.nodes[meet + k].encryption_key))
                return unexpected(invalidPath("path secret of node " + std::to_string(filtered[meet + k].value)
                                              + " gives another key than the path's"));
            return {};
        });
    if (!pairs)
        return unexpected(pairs.error());
    if (row.stopped)
        return unexpected(*row.stopped);
    for (size_t k = 0; k < row.secrets.size(); ++k) {
        processed.private_keys.keys[filtered[meet + k].value] = std::move((*pairs)[k]);
        processed.private_keys.path_secrets[filtered[meet + k].value] = row.secrets[k];
    }
    processed.commit_secret = std::move(row.after);
    return processed;
}

} // namespace ZivraMls
