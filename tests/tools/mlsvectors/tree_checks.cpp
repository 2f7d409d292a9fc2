// Tree math, the ratchet tree (validation and membership operations) and
// TreeKEM against the working group's vectors.
#include "case_check_p.h"
#include "treekem_case.h"

#include "mls/messages/proposals.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/treekem.h"

namespace MlsVectorChecks {

using namespace ZivraMls;

namespace {

std::string optional_text(std::optional<NodeIndex> x)
{
    return x ? std::to_string(x->value) : std::string("null");
}

bool load_treekem(const QJsonObject &c, TreeKemCase &out, CaseCheck &check)
{
    out.suite = suite_of(c, check);
    const Bytes tree_bytes = check.hex(c, "ratchet_tree");
    out.context.cipher_suite = CipherSuite(check.integer(c, "cipher_suite"));
    out.context.group_id = check.hex(c, "group_id");
    out.context.epoch = check.integer(c, "epoch");
    out.context.confirmed_transcript_hash = check.hex(c, "confirmed_transcript_hash");
    const QJsonArray leaves = check.array(c, "leaves_private");
    if (check.failed())
        return false;
    TreeResult<RatchetTree> tree = RatchetTree::from_bytes(tree_bytes);
    if (!check.ok(tree, "ratchet_tree"))
        return false;
    out.tree = std::move(*tree);

    for (qsizetype i = 0; i < leaves.size(); ++i) {
        const std::string field = at("leaves_private", size_t(i));
        const QJsonObject p = leaves[i].toObject();
        const uint64_t index = check.integer(p, "index");
        const Bytes encryption_priv = check.hex(p, "encryption_priv");
        const Bytes signature_priv = check.hex(p, "signature_priv");
        const QJsonArray secrets = check.array(p, "path_secrets");
        if (check.failed())
            return false;
        const LeafIndex leaf(uint32_t(std::min<uint64_t>(index, UINT32_MAX)));
        const LeafNode *node = index <= UINT32_MAX ? out.tree->leaf_node(leaf) : nullptr;
        if (!check.that(node != nullptr, field + ".index", "no such member in ratchet_tree"))
            return false;
        TreeKemPrivate keys = TreeKemPrivate::for_leaf(leaf, SecretBytes(encryption_priv), node->encryption_key);
        for (qsizetype k = 0; k < secrets.size(); ++k) {
            const std::string secret_field = field + "." + at("path_secrets", size_t(k));
            const QJsonObject s = secrets[k].toObject();
            const uint64_t x = check.integer(s, "node");
            const Bytes path_secret = check.hex(s, "path_secret");
            if (check.failed() || !check.that(x < out.tree->node_count(), secret_field + ".node", "beyond the tree"))
                return false;
            // Refused unless the secret gives the node's public key.
            if (!check.ok(keys.set_node_path_secret(*out.suite, *out.tree, NodeIndex(uint32_t(x)), path_secret),
                          secret_field))
                return false;
        }
        out.members.emplace(leaf.value, std::move(keys));
        out.signature_keys[leaf.value] = signature_priv;
    }
    return !check.failed();
}

} // namespace

std::string load_treekem_case(const QJsonObject &c, TreeKemCase &out)
{
    VectorReport report;
    CaseCheck check(report, 0);
    if (load_treekem(c, out, check))
        return {};
    check.finish();
    return report.failures.empty() ? std::string("not loaded") : report.failures.front().to_string();
}

// n_nodes, root, and every node's left and right child, parent and sibling.
VectorReport check_tree_math(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &c, CaseCheck &check) {
        const uint64_t n_leaves = check.integer(c, "n_leaves");
        const uint64_t n_nodes = check.integer(c, "n_nodes");
        const uint64_t expected_root = check.integer(c, "root");
        struct Walk
        {
            const char *field;
            std::optional<NodeIndex> (*step)(NodeIndex, LeafCount);
            QJsonArray expected;
        };
        Walk walks[] = {
            { "left", [](NodeIndex x, LeafCount) { return left(x); }, check.array(c, "left") },
            { "right", [](NodeIndex x, LeafCount) { return right(x); }, check.array(c, "right") },
            { "parent", [](NodeIndex x, LeafCount n) { return parent(x, n); }, check.array(c, "parent") },
            { "sibling", [](NodeIndex x, LeafCount n) { return sibling(x, n); }, check.array(c, "sibling") },
        };
        if (check.failed() || !check.that(n_leaves >= 1 && n_leaves <= kMaxLeafCount, "n_leaves", "outside 1 .. 2^30"))
            return;
        const LeafCount n { uint32_t(n_leaves) };
        const uint32_t width = node_width(n);
        if (!check.equal_number("n_nodes", n_nodes, width))
            return;
        check.equal_number("root", expected_root, root(n).value);
        for (const Walk &walk : walks) {
            if (!check.equal_number(std::string(walk.field) + " (entries)", uint64_t(walk.expected.size()), width))
                return;
            for (uint32_t i = 0; i < width; ++i) {
                const QJsonValue value = walk.expected[i];
                std::optional<NodeIndex> expected;
                if (!value.isNull()) {
                    const uint64_t node = check.integer_value(value, at(walk.field, i));
                    if (check.failed())
                        return;
                    expected = NodeIndex(uint32_t(std::min<uint64_t>(node, UINT32_MAX)));
                }
                check.equal_text(at(walk.field, i), optional_text(expected), optional_text(walk.step(NodeIndex(i), n)));
            }
        }
        check.count("nodes", int(width));
    });
}

// The tree round-trips; each node's tree hash and resolution; the tree is
// valid as a joiner checks it (parent hashes, leaf signatures, unmerged
// leaves, unique keys, root hash).
VectorReport check_tree_validation(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &c, CaseCheck &check) {
        const auto suite = suite_of(c, check);
        const Bytes encoded = check.hex(c, "tree");
        const Bytes group_id = check.hex(c, "group_id");
        const QJsonArray hashes = check.array(c, "tree_hashes");
        const QJsonArray resolutions = check.array(c, "resolutions");
        if (check.failed())
            return;
        TreeResult<RatchetTree> tree = RatchetTree::from_bytes(encoded);
        if (!check.ok(tree, "tree"))
            return;
        TreeResult<Bytes> reencoded = tree->to_bytes();
        if (check.ok(reencoded, "tree (encoding)"))
            check.equal("tree (re-encoded)", encoded, *reencoded);

        if (!check.equal_number("tree_hashes (entries)", uint64_t(hashes.size()), tree->node_count())
            || !check.equal_number("resolutions (entries)", uint64_t(resolutions.size()), tree->node_count()))
            return;
        for (uint32_t i = 0; i < tree->node_count(); ++i) {
            const Bytes expected_hash = check.hex_value(hashes[i], at("tree_hashes", i));
            TreeResult<Bytes> hash = tree->tree_hash(*suite, NodeIndex(i));
            if (check.ok(hash, at("tree_hashes", i)))
                check.equal(at("tree_hashes", i), expected_hash, *hash);

            std::string expected_resolution;
            for (const QJsonValue &n : resolutions[i].toArray())
                expected_resolution += std::to_string(check.integer_value(n, at("resolutions", i))) + " ";
            std::string actual_resolution;
            for (NodeIndex n : tree->resolution(NodeIndex(i)))
                actual_resolution += std::to_string(n.value) + " ";
            check.that(resolutions[i].isArray(), at("resolutions", i), "not an array");
            check.equal_text(at("resolutions", i), expected_resolution, actual_resolution);
        }
        if (check.failed())
            return;
        const Bytes root_hash = check.hex_value(hashes[root(tree->leaf_count()).value], "tree_hashes (root)");
        check.ok(tree->validate(*suite, group_id, root_hash), "tree (validation)");
        check.count("nodes", int(tree->node_count()));
    });
}

// The proposal applied to tree_before by proposal_sender gives tree_after,
// and both trees have their given hashes.
VectorReport check_tree_operations(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &c, CaseCheck &check) {
        const auto suite = suite_of(c, check);
        const Bytes before = check.hex(c, "tree_before");
        const Bytes hash_before = check.hex(c, "tree_hash_before");
        const Bytes proposal_bytes = check.hex(c, "proposal");
        const uint64_t sender_index = check.integer(c, "proposal_sender");
        const Bytes after = check.hex(c, "tree_after");
        const Bytes hash_after = check.hex(c, "tree_hash_after");
        if (check.failed())
            return;
        TreeResult<RatchetTree> tree = RatchetTree::from_bytes(before);
        if (!check.ok(tree, "tree_before"))
            return;
        TreeResult<Bytes> hash = tree->tree_hash(*suite);
        if (check.ok(hash, "tree_hash_before"))
            check.equal("tree_hash_before", hash_before, *hash);

        CodecResult<Proposal> proposal = Codec::decodeFromBytes<Proposal>(proposal_bytes);
        if (!check.ok(proposal, "proposal"))
            return;
        const LeafIndex sender(uint32_t(std::min<uint64_t>(sender_index, UINT32_MAX)));
        if (const Add *add = std::get_if<Add>(&proposal->content)) {
            tree->add_leaf(add->key_package.leaf_node);
            check.count("add");
        } else if (const Update *update = std::get_if<Update>(&proposal->content)) {
            if (!check.ok(tree->update_leaf(sender, update->leaf_node), "proposal (update)"))
                return;
            check.count("update");
        } else if (const Remove *remove = std::get_if<Remove>(&proposal->content)) {
            if (!check.ok(tree->remove_leaf(LeafIndex(remove->removed)), "proposal (remove)"))
                return;
            check.count("remove");
        } else {
            check.fail("proposal", "neither add, update nor remove");
            return;
        }
        TreeResult<Bytes> encoded = tree->to_bytes();
        if (check.ok(encoded, "tree_after"))
            check.equal("tree_after", after, *encoded);
        hash = tree->tree_hash(*suite);
        if (check.ok(hash, "tree_hash_after"))
            check.equal("tree_hash_after", hash_after, *hash);
    });
}

// For each update path: it merges into the tree with the given hash; every
// other member holding keys opens it to the given path secret and commit
// secret, to the merged tree; and a path built here for the same sender
// opens for every other member to its commit secret and tree.
VectorReport check_treekem(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &c, CaseCheck &check) {
        TreeKemCase g;
        const QJsonArray update_paths = check.array(c, "update_paths");
        if (!load_treekem(c, g, check))
            return;
        const CipherSuiteProvider &suite = *g.suite;
        const RatchetTree &tree = *g.tree;

        for (qsizetype k = 0; k < update_paths.size(); ++k) {
            const std::string field = at("update_paths", size_t(k));
            const QJsonObject u = update_paths[k].toObject();
            const uint64_t sender_index = check.integer(u, "sender");
            const Bytes path_bytes = check.hex(u, "update_path");
            const QJsonArray secrets = check.array(u, "path_secrets");
            const Bytes commit_secret = check.hex(u, "commit_secret");
            const Bytes hash_after = check.hex(u, "tree_hash_after");
            if (check.failed())
                return;
            const LeafIndex sender(uint32_t(std::min<uint64_t>(sender_index, UINT32_MAX)));
            CodecResult<UpdatePath> path = Codec::decodeFromBytes<UpdatePath>(path_bytes);
            if (!check.ok(path, field + ".update_path"))
                return;

            TreeResult<RatchetTree> merged = merge_update_path(suite, tree, sender, *path, g.context.group_id);
            if (!check.ok(merged, field + " (merge)"))
                return;
            TreeResult<Bytes> merged_hash = merged->tree_hash(suite);
            if (check.ok(merged_hash, field + ".tree_hash_after"))
                check.equal(field + ".tree_hash_after", hash_after, *merged_hash);

            for (const auto &[index, keys] : g.members) {
                if (index == sender.value)
                    continue;
                const std::string receiver = field + " receiver " + std::to_string(index);
                const Bytes expected_secret = check.hex_value(secrets[index], receiver + " path_secrets");
                TreeResult<ProcessedUpdatePath> processed =
                    process_update_path(suite, tree, sender, *path, keys, g.context, {});
                if (!check.ok(processed, receiver))
                    return;
                check.equal(receiver + " path_secret", expected_secret, processed->path_secret);
                check.equal(receiver + " commit_secret", commit_secret, processed->commit_secret);
                check.that(processed->tree == *merged, receiver + " tree", "differs from the merged tree");
                check.count("openings");
            }

            // A path of our own from the same sender.
            const auto signature_key = g.signature_keys.find(sender.value);
            if (!check.that(signature_key != g.signature_keys.end() && tree.leaf_node(sender), field + ".sender",
                            "no private keys for the sender"))
                return;
            TreeResult<CreatedUpdatePath> created =
                create_update_path(suite, tree, sender, *tree.leaf_node(sender), signature_key->second, g.context, {});
            if (!check.ok(created, field + " (our path)"))
                return;
            check.ok(created->tree.verify_parent_hashes(suite), field + " (our path's parent hashes)");
            for (const auto &[index, keys] : g.members) {
                if (index == sender.value)
                    continue;
                const std::string receiver = field + " receiver of our path " + std::to_string(index);
                TreeResult<ProcessedUpdatePath> processed =
                    process_update_path(suite, tree, sender, created->update_path, keys, g.context, {});
                if (!check.ok(processed, receiver))
                    return;
                check.equal(receiver + " commit_secret", created->commit_secret, processed->commit_secret);
                check.that(processed->tree == created->tree, receiver + " tree", "differs from our tree");
                check.count("openings of our paths");
            }
            check.count("update paths");
        }
    });
}

} // namespace MlsVectorChecks
