// The state of one member in one epoch of a group, as a value: copy it,
// change the copy, keep the old one when something fails. Its snapshot is
// our own versioned byte form and holds everything the member needs for
// the epoch, the signature secret key and the proposal cache included, so a
// group loads with no signer configured.
//
// PastEpoch is what is kept of an earlier epoch to open application
// messages that arrive late: its context, secret tree, sender-data secret,
// membership key and the members' signature keys; and its resumption PSK,
// which later commits and successor groups may name.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/group/mls_error.h"
#include "mls/group/proposal_bundle.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/keyschedule/secret_tree.h"
#include "mls/messages/messages.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/treekem.h"

#include <optional>
#include <vector>

namespace ZivraMls {

// The secrets of an epoch that outlive its start (encryption, joiner and
// welcome secrets are consumed by then). The exporter secret is absent once
// deleted.
struct EpochKeys
{
    SecretBytes sender_data_secret;
    std::optional<SecretBytes> exporter_secret;
    SecretBytes external_secret;
    SecretBytes confirmation_key;
    SecretBytes membership_key;
    SecretBytes resumption_psk;
    SecretBytes epoch_authenticator;
    SecretBytes init_secret; // the next epoch's input

    static EpochKeys from(const EpochSecrets &secrets);

    bool operator==(const EpochKeys &) const = default;
};

struct CachedProposal
{
    ProposalRef ref;
    Proposal proposal;
    Sender sender;

    bool operator==(const CachedProposal &) const = default;
};

// Proposals received (or sent) in this epoch, by reference, in arrival order.
class ProposalCache
{
public:
    // A proposal already cached under the same reference is kept as it is.
    void insert(CachedProposal proposal);
    const CachedProposal *find(ByteView ref) const;
    const std::vector<CachedProposal> &items() const { return m_items; }
    bool empty() const { return m_items.empty(); }
    size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }

    bool operator==(const ProposalCache &) const = default;

private:
    std::vector<CachedProposal> m_items;
};

struct PastEpoch
{
    uint64_t epoch = 0;
    GroupContext context;
    SecretTree secret_tree;
    SecretBytes sender_data_secret;
    SecretBytes membership_key;
    // Signature key of each leaf (nullopt for a blank one).
    std::vector<std::optional<Bytes>> leaf_signature_keys;
    // Empty in a record written before it was kept: such an epoch's PSK is gone.
    SecretBytes resumption_psk;

    MlsResult<SecretBytes> encode() const;
    static MlsResult<PastEpoch> decode(ByteView bytes, const CryptoProvider &crypto);
};

struct GroupState
{
    GroupContext context;
    RatchetTree tree;
    TreeKemPrivate tree_private; // its leaf is our own
    Bytes interim_transcript_hash;
    Bytes confirmation_tag;
    SecretBytes signature_secret_key;
    EpochKeys keys;
    SecretTree secret_tree;
    ProposalCache proposals;
    // The key package this member joined with; deleted from the key-package
    // store at the group's first write.
    std::optional<Bytes> pending_key_package_ref;
    // A commit removed us: context and tree are those of the epoch we left,
    // every secret is gone, and the group refuses to act.
    bool removed = false;
    // The ReInit of the commit that ended the group: it refuses to act, and
    // is kept for the resumption PSK its successor names.
    std::optional<ReInit> reinit;
    // Key pairs of the leaves our Update proposals of this epoch carry: a
    // commit covering one moves our leaf to its key.
    std::vector<HpkeKeyPair> update_keys;

    uint64_t epoch() const { return context.epoch; }
    const Bytes &group_id() const { return context.group_id; }
    LeafIndex own_leaf() const { return tree_private.leaf; }
    const LeafNode *own_leaf_node() const { return tree.leaf_node(tree_private.leaf); }

    // What is kept of this epoch once the group has moved on.
    PastEpoch to_past_epoch() const;
    // This state as a commit that removed us leaves it: removed, with its
    // keys, private tree keys, signature key, proposals and update keys dropped.
    GroupState removed_copy() const;

    // Serialization error when something does not encode.
    MlsResult<SecretBytes> encode_snapshot() const;
    // Serialization error for bytes of another version or that do not
    // decode; UnsupportedCipherSuite when crypto lacks the group's suite.
    static MlsResult<GroupState> decode_snapshot(ByteView bytes, const CryptoProvider &crypto);
};

} // namespace ZivraMls
