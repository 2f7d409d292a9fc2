// TreeKEM (RFC 9420 §7.4-7.6): path secrets, the node key pairs they give,
// and the UpdatePath of a commit, built by the committer and opened by the
// other members.
//
// Each call takes the tree as it stands after the commit's proposals and
// returns the tree after the path is merged, leaving the input untouched.
// The GroupContext passed is the provisional one of the commit; its
// tree_hash is filled in here from the merged tree before it is used as the
// context of the path secrets' encryption.
//
//   auto sent = create_update_path(suite, tree, me, my_leaf, signature_key, context, joiners);
//   auto opened = process_update_path(suite, tree, sender, path, my_keys, context, joiners);
#pragma once

#include "mls/messages/group_info.h"
#include "mls/tree/ratchet_tree.h"

#include <map>

namespace ZivraMls {

// The private keys one member holds for the tree: its leaf's and those of
// the parents it has learnt a path secret for, with those path secrets
// (the committer hands them to joiners in a Welcome).
struct TreeKemPrivate
{
    LeafIndex leaf;
    std::map<uint32_t, HpkeKeyPair> keys; // by node index
    std::map<uint32_t, SecretBytes> path_secrets; // by node index

    // A member whose only key is its leaf's (a joiner, or one just added).
    static TreeKemPrivate for_leaf(LeafIndex leaf, SecretBytes leaf_secret_key, Bytes leaf_public_key);

    // Takes path_secret as the one of node x (a non-blank parent above
    // this leaf), derives its key pair, and goes on up the non-blank nodes
    // of the leaf's direct path; every derived public key must be the
    // tree's (§7.4, joining with the Welcome's path secret).
    TreeResult<void> set_path_secret(const CipherSuiteProvider &suite, const RatchetTree &tree, NodeIndex x,
                                     ByteView path_secret);
    // As above for node x alone, without going further up.
    TreeResult<void> set_node_path_secret(const CipherSuiteProvider &suite, const RatchetTree &tree, NodeIndex x,
                                          ByteView path_secret);

    // The key pair held for node x, only while it matches the tree's key.
    const HpkeKeyPair *key_for(const RatchetTree &tree, NodeIndex x) const;
};

// node_secret = DeriveSecret(path_secret, "node"); the pair from it.
TreeResult<HpkeKeyPair> derive_node_key_pair(const CipherSuiteProvider &suite, ByteView path_secret);
// DeriveSecret(path_secret, "path"): the next node's path secret.
TreeResult<SecretBytes> next_path_secret(const CipherSuiteProvider &suite, ByteView path_secret);

struct CreatedUpdatePath
{
    RatchetTree tree;
    UpdatePath update_path;
    TreeKemPrivate private_keys; // the committer's, for the new tree
    SecretBytes commit_secret;
};

// The committer's side (§7.5, §7.6): blanks its direct path, draws a fresh
// leaf key and a fresh path secret for the first node of its filtered
// direct path, derives the rest, sets the parent hashes, signs its new leaf
// (leaf_template with the new key, source commit and parent hash), and
// encrypts each path secret to the resolution of the matching copath
// child, joiners left out. first_path_secret fixes the random path secret
// (tests); empty draws it. The tree is taken by value: a caller done with
// its tree moves it in and saves a copy of every node.
TreeResult<CreatedUpdatePath> create_update_path(const CipherSuiteProvider &suite, RatchetTree tree,
                                                 LeafIndex sender, const LeafNode &leaf_template,
                                                 ByteView signature_secret_key, GroupContext context,
                                                 const std::vector<LeafIndex> &joiners,
                                                 ByteView first_path_secret = {});

// Merges a received path without decrypting: the path is as long as the
// sender's filtered direct path, its leaf is of source commit with the
// parent hash the new keys give, its signature holds, and its keys are new
// to the tree. The tree is taken by value, as above.
TreeResult<RatchetTree> merge_update_path(const CipherSuiteProvider &suite, RatchetTree tree,
                                          LeafIndex sender, const UpdatePath &path, ByteView group_id);

struct ProcessedUpdatePath
{
    RatchetTree tree;
    TreeKemPrivate private_keys; // the receiver's, for the new tree
    NodeIndex decrypted_node; // where the path meets the receiver
    SecretBytes path_secret; // the secret decrypted for that node
    SecretBytes commit_secret;
};

// A member's side: merges the path, then opens the path secret of the
// lowest node above both sender and receiver with a key the receiver holds,
// and derives the rest of the path from it, checking every public key. The
// tree is taken by value, as above.
TreeResult<ProcessedUpdatePath> process_update_path(const CipherSuiteProvider &suite, RatchetTree tree,
                                                    LeafIndex sender, const UpdatePath &path,
                                                    const TreeKemPrivate &receiver, GroupContext context,
                                                    const std::vector<LeafIndex> &joiners);

} // namespace ZivraMls
