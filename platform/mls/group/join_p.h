// What a Welcome join and an external commit share: checking a group they
// are handed (its GroupInfo and tree) as a joiner. Not part of the
// library's interface.
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/mls_error.h"
#include "mls/messages/messages.h"
#include "mls/tree/ratchet_tree.h"

#include <optional>

namespace ZivraMls::JoinDetail {

// The tree from tree_bytes, or else from the GroupInfo's ratchet_tree
// extension (InvalidGroupInfo without either), then: the GroupInfo's
// signature by its signer's leaf, the tree's checks against the GroupInfo's
// tree hash, every leaf's capabilities against the group (its credential
// type, its extensions, the group's required capabilities and context
// extensions, the credential types in use), the identity provider on every
// member (ForNewGroup with the GroupInfo's context, at now) and on every
// external sender of the context. Leaf lifetimes are not checked: members
// outlive the key packages they joined with. own_leaf: the leaf of our key
// package, for a Welcome; found unchanged in the tree, its signature (ours)
// is not verified again.
MlsResult<RatchetTree> validated_joiner_tree(const ClientConfig &config, const CipherSuiteProvider &suite,
                                             const GroupInfo &group_info, std::optional<ByteView> tree_bytes,
                                             uint64_t now, const LeafNode *own_leaf = nullptr);

// RFC 9420 §12.4.3.1 for a Welcome whose PSKs include one of usage reinit
// or branch: the new group is at epoch 1 and matches the group the PSK
// names, as the group-state store holds it (ResumptionMismatch otherwise).
// Reinit: that group was ended by a ReInit in the PSK's epoch, whose id,
// version, suite and extensions the new context has, and each of its
// members is in the new tree. Branch: same version and suite, and each new
// member was a member there. Members are compared by the identity
// provider's identity (by credential without one). Nothing to check
// without such a PSK. Implemented in reinit.cpp.
MlsResult<void> check_successor(const ClientConfig &config, const GroupContext &context, const RatchetTree &tree,
                                const std::vector<PreSharedKeyID> &psks);

} // namespace ZivraMls::JoinDetail
