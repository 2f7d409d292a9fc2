// One group as this client sees it: its state in the current epoch, the
// client configuration it runs with, and the past epochs kept for late
// messages. Every operation either succeeds and moves the group on, or
// fails and leaves it exactly as it was; nothing is written to storage
// until write_to_storage().
//
//   auto group = Group::create(config, group_id, context_extensions);
//   auto sent = group->encrypt_application_message(data, {});
//   auto got = other.process_incoming_message(*sent);
//   group->write_to_storage();
//
// Commits are built with commit_builder() (the result is a PendingCommit
// applied later with apply_pending_commit); key packages, Welcome joins and
// external commits are free functions of their own headers.
//
// Once a received commit removed us, the group keeps the context and tree
// of the epoch it left but no secret, and whatever would send, receive or
// commit fails with RemovedFromGroup. Once a commit with a ReInit ended it,
// the same fails with GroupReinitialized, and the group is kept for the
// resumption PSK its successor names (reinit.h).
//
// Pre-shared keys: external ones are registered in the config's PSK store
// under their psk_id; every epoch's resumption PSK is kept as long as the
// epoch is kept for late messages (ClientSettings::max_epoch_retention).
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/group/client_config.h"
#include "mls/group/group_state.h"
#include "mls/group/mls_error.h"
#include "mls/group/mls_rules.h"
#include "mls/group/proposal_bundle.h"

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace ZivraMls {

class CommitBuilder; // commit.h
struct PendingCommit; // commit.h

struct ApplicationReceived
{
    uint32_t sender = 0; // leaf index
    SecretBytes data;
    Bytes authenticated_data;
    uint64_t epoch = 0; // may be a past epoch
};

struct ProposalReceived
{
    ProposalInfo info; // source ByReference(ref)
    ProposalRef ref;
};

// What a commit did to the group.
struct NewEpoch
{
    uint64_t epoch = 0; // the new one
    // The proposals the commit applied, in the commit's order.
    std::vector<ProposalInfo> applied_proposals;
    // Cached proposals the commit left out; the cache is cleared anyway.
    std::vector<ProposalInfo> unused_proposals;
    // The epoch before the commit, for looking up removed members and senders.
    GroupContext prior_context;
    RatchetTree prior_tree;
};

struct CommitEffect
{
    enum class Kind {
        NewEpoch, // we are a member of the new epoch
        Removed, // the commit removed us; the group is no longer usable
        ReInit, // the commit carried a ReInit; only the re-initialisation may follow
    };

    Kind kind = Kind::NewEpoch;
    NewEpoch new_epoch; // filled for every kind
    std::optional<ReInit> reinit; // for ReInit
};

struct CommitReceived
{
    // Leaf index of the committer; for an external commit its new leaf.
    uint32_t committer = 0;
    Bytes authenticated_data;
    CommitEffect effect;
};

struct ReceivedMessage
{
    std::variant<ApplicationReceived, ProposalReceived, CommitReceived> content;
};

class Group
{
public:
    Group(const Group &other);
    Group &operator=(const Group &other);
    Group(Group &&) noexcept;
    Group &operator=(Group &&) noexcept;
    ~Group();

    // A group of one member (RFC 9420 §11): our leaf with the signer's
    // identity, the configured capabilities and leaf extensions, and a
    // lifetime from now for leaf_lifetime_seconds (the settings' key-package
    // lifetime when not given); the identity provider validates it for the
    // new group; epoch 0 from a random init secret. Context extensions are
    // kept in the given order.
    static MlsResult<Group> create(ClientConfig config, Bytes group_id, ExtensionList context_extensions = {},
                                   std::optional<uint64_t> leaf_lifetime_seconds = std::nullopt);
    // The group as last written; UnknownGroup when the store has none.
    static MlsResult<Group> load(ClientConfig config, ByteView group_id);
    // A group around a state built elsewhere (a Welcome join, an external commit).
    static MlsResult<Group> from_state(ClientConfig config, GroupState state);

    // Writes the snapshot and the records of the epochs passed since the
    // last write; drops the key package joined with at the first write.
    MlsResult<void> write_to_storage();

    const Bytes &group_id() const { return m_state.context.group_id; }
    uint64_t epoch() const { return m_state.context.epoch; }
    CipherSuite cipher_suite() const { return m_state.context.cipher_suite; }
    const GroupContext &context() const { return m_state.context; }
    Roster roster() const;
    MlsResult<Member> member_at(uint32_t leaf_index) const;
    uint32_t own_leaf_index() const { return m_state.own_leaf().value; }
    const LeafNode &own_leaf_node() const;
    SigningIdentity signing_identity() const;
    const SecretBytes &epoch_authenticator() const { return m_state.keys.epoch_authenticator; }

    // MLS-Exporter of the current epoch; ExporterDeleted once deleted.
    MlsResult<SecretBytes> export_secret(ByteView label, ByteView context, size_t length) const;
    MlsResult<SecretBytes> export_secret(std::string_view label, ByteView context, size_t length) const;
    // Forgets the current epoch's exporter secret (forward secrecy).
    void delete_exporter();

    // The ratchet_tree extension's body for the current tree.
    MlsResult<Bytes> export_ratchet_tree() const;
    // The current epoch's GroupInfo with external_pub only, signed by our
    // leaf, as an MLSMessage.
    MlsResult<MLSMessage> group_info_for_external_join() const;

    // A PrivateMessage. CommitRequired while proposals are cached.
    MlsResult<MLSMessage> encrypt_application_message(ByteView data, ByteView authenticated_data = {});

    // A proposal of ours as a PublicMessage (a PrivateMessage when the rules
    // encrypt control messages), cached for the next commit.
    MlsResult<MLSMessage> propose(Proposal proposal, ByteView authenticated_data = {});
    MlsResult<MLSMessage> propose_add(KeyPackage key_package, ByteView authenticated_data = {});
    MlsResult<MLSMessage> propose_remove(uint32_t leaf_index, ByteView authenticated_data = {});
    MlsResult<MLSMessage> propose_custom(CustomProposal proposal, ByteView authenticated_data = {});
    MlsResult<MLSMessage> propose_group_context_extensions(ExtensionList extensions, ByteView authenticated_data = {});
    // An Update of our leaf with a fresh encryption key; its private key is
    // kept (in the snapshot too) until the epoch ends, for the commit that
    // covers it.
    MlsResult<MLSMessage> propose_update(ByteView authenticated_data = {});
    const ProposalCache &proposal_cache() const { return m_state.proposals; }
    void clear_proposal_cache() { m_state.proposals.clear(); }

    // Application messages (current epoch, or a kept past one), standalone
    // proposals (cached) and commits (the group moves to the next epoch).
    // Welcome, GroupInfo and KeyPackage are UnexpectedMessageType.
    MlsResult<ReceivedMessage> process_incoming_message(const MLSMessage &message);

    // PreSharedKey proposals with a fresh random nonce of Nh bytes, to carry
    // by value (CommitBuilder::add_proposal) or by reference (propose). An
    // external PSK must be in the PSK store (PskNotFound); a resumption one
    // (usage application, this group) must be kept, as resumption_psk says.
    MlsResult<Proposal> external_psk_proposal(Bytes psk_id) const;
    MlsResult<Proposal> resumption_psk_proposal(uint64_t epoch) const;
    // The resumption PSK of one of this group's epochs: the current one, a
    // past one kept in memory or in the store's epoch records.
    // ResumptionPskExpired for an epoch no longer kept, PskNotFound for one
    // still to come or once a commit removed us.
    MlsResult<SecretBytes> resumption_psk(uint64_t epoch) const;

    // Commits of our own: built detached, applied later.
    CommitBuilder commit_builder();
    MlsResult<CommitReceived> apply_pending_commit(const PendingCommit &pending);

    const GroupState &state() const { return m_state; }
    const ClientConfig &config() const { return m_config; }
    const CipherSuiteProvider &suite() const { return *m_suite; }

private:
    Group(ClientConfig config, std::unique_ptr<CipherSuiteProvider> suite, GroupState state);

    // Moves to next, keeping the current epoch as a past one; returns the
    // tree of the epoch left.
    RatchetTree advance_to(GroupState next);
    // The past epoch kept for epoch, loaded from the store when needed.
    MlsResult<PastEpoch *> past_epoch(uint64_t epoch);

    MlsResult<ReceivedMessage> process_public_message(const PublicMessage &message);
    MlsResult<ReceivedMessage> process_private_message(const PrivateMessage &message);
    MlsResult<ReceivedMessage> process_authenticated(const AuthenticatedContent &content);

    ClientConfig m_config;
    std::unique_ptr<CipherSuiteProvider> m_suite;
    GroupState m_state;
    // Past epochs in memory, at most max_epoch_retention of them.
    std::map<uint64_t, PastEpoch> m_past_epochs;
    // Epoch records not written yet.
    std::vector<uint64_t> m_unwritten_epochs;
    // Past epochs whose secret tree changed since the last write.
    std::vector<uint64_t> m_changed_epochs;
};

// The reference of a proposal carried by a PublicMessage, as a receiver
// computes it; needs no group.
MlsResult<ProposalRef> proposal_message_ref(const CipherSuiteProvider &suite, const MLSMessage &message);

} // namespace ZivraMls
