// The commit machinery behind CommitBuilder and the external commit: one
// function that builds a commit over a group state, for a member or for a
// joiner committing externally. Not part of the library's interface.
//
//   CommitDetail::CommitInputs inputs;
//   inputs.committer = CommitDetail::AsNewMember { leaf, signature_key, init->init_secret };
//   inputs.by_value = { Proposal { init->proposal }, ... };
//   auto built = CommitDetail::build_commit(joiner_state, config, suite, std::move(inputs));
//   auto group = Group::from_state(config, std::move(built->next));
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/group_state.h"
#include "mls/group/mls_error.h"
#include "mls/group/proposal_bundle.h"
#include "mls/group/proposal_validation.h"
#include "mls/messages/messages.h"

#include <optional>
#include <variant>
#include <vector>

namespace ZivraMls::CommitDetail {

// A member commits: its leaf is state.own_leaf(), its leaf node the template
// of the path's leaf, state.signature_secret_key signs.
struct AsMember
{ };

// A joiner commits externally (RFC 9420 §12.4.3.2). The state it builds on
// is the joiner's view of epoch E: context, tree, interim transcript hash
// and the proposal cache are read; keys, secret tree and tree_private are
// not (the joiner has none of them).
struct AsNewMember
{
    // The new leaf before the path completes it: signature key, credential,
    // capabilities and extensions are kept; encryption key, source (commit),
    // parent hash and signature are set by the path.
    LeafNode leaf_template;
    SecretBytes signature_secret_key;
    // The init secret the ExternalInit's kem_output stands for (§8.3); the
    // ExternalInit proposal itself is one of the by-value proposals.
    SecretBytes init_secret;
};

struct CommitInputs
{
    std::variant<AsMember, AsNewMember> committer = AsMember {};
    // Carried by value, in this order, sender the committer. A proposal the
    // rules or RFC 9420 §12.2 refuse fails the build.
    std::vector<Proposal> by_value;
    // Cached proposals (state.proposals) covered by reference, in this
    // order; an unknown reference fails the build. One the rules or the
    // RFC's checks refuse is left out and reported unused.
    std::vector<ProposalRef> by_reference;
    Bytes authenticated_data;
    // Only for the Welcome's GroupInfo; the external GroupInfo carries
    // external_pub alone.
    ExtensionList group_info_extensions;
    // Ored with the rules' commit options. An external commit always has a path.
    bool path_required = false;
    bool allow_empty = false;
    // Where the resumption PSKs of PreSharedKey proposals come from; empty:
    // the group-state store.
    ResumptionPskLookup resumption_lookup;
    // Only for the first commit of a successor group (reinit.h): the usage
    // of the one resumption PSK that links it to the group it resumes.
    std::optional<ResumptionPSKUsage> successor_usage;
};

struct BuiltCommit
{
    MLSMessage commit; // a PublicMessage of epoch E
    AuthenticatedContent content; // its signed content with the confirmation tag
    GroupState next; // epoch E + 1, our leaf at its index there; proposal cache empty
    std::optional<MLSMessage> welcome; // one for every joiner, none without Adds
    MLSMessage group_info; // of E + 1, external_pub only, for external joins
    // What the commit covers, in its order (rules-added ones with source
    // RulesAdded), and the cached proposals it leaves out (by reference).
    std::vector<ProposalInfo> applied_proposals;
    std::vector<ProposalInfo> unused_proposals;
    uint32_t committer = 0; // our leaf index in E + 1
};

// Refuses a commit out of the last epoch a uint64 can number (InvalidCommit):
// the next one would wrap around to 0. build_commit leaves this check to its
// callers.
MlsResult<void> check_epoch_can_advance(const GroupContext &context);

// Runs the rules hook (Send), checks the proposals (RFC 9420 §12.2 and the
// external-commit rules), applies them in RFC order, adds the path when
// required, and derives the next epoch. state is not changed.
MlsResult<BuiltCommit> build_commit(const GroupState &state, const ClientConfig &config,
                                    const CipherSuiteProvider &suite, CommitInputs inputs);

struct ExternalInitSecret
{
    ExternalInit proposal; // its kem_output
    SecretBytes init_secret;
};

// The joiner's side of §8.3: an HPKE context set up to external_pub, and the
// exported "MLS 1.0 external init secret" of Nh bytes.
MlsResult<ExternalInitSecret> external_init_secret(const CipherSuiteProvider &suite, ByteView external_pub);

// The members' side: the same secret from the kem_output and the epoch's
// external_secret.
MlsResult<SecretBytes> external_init_secret_from(const CipherSuiteProvider &suite, ByteView external_secret,
                                                 ByteView kem_output);

// Shared by building (commit_build.cpp) and processing (commit_process.cpp).

// The tree and context extensions after a commit's proposals, applied in
// RFC 9420 order (§12.3: GroupContextExtensions, Update, Remove, Add),
// with the leaves the Adds took, matching added.
struct AppliedProposals
{
    RatchetTree tree;
    ExtensionList extensions;
    std::vector<LeafIndex> joiners;
    std::vector<const KeyPackage *> added; // point into the proposals given
    std::vector<LeafIndex> removed;

    bool removes(LeafIndex leaf) const;
};
MlsResult<AppliedProposals> apply_proposals(const RatchetTree &tree, const ExtensionList &extensions,
                                            const std::vector<ProposalInfo> &proposals);

// The checks of a commit's path leaf beyond its signature and parent hash:
// capabilities for the group (with the new context extensions), its
// own extensions listed, credential types supported both ways with every
// other leaf of tree (the tree after the proposals), and the identity provider (ForCommit, at now; and the old
// leaf's successor for a member).
// committer is the path leaf's index in tree (for a joiner, the leaf its
// template took).
MlsResult<void> check_path_leaf(const ClientConfig &config, const GroupContext &context, const RatchetTree &tree,
                                const ExtensionList &new_extensions, const LeafNode &leaf, LeafIndex committer,
                                const LeafNode *predecessor, uint64_t now);

// The private keys still good for tree: keys of blanked or replaced nodes dropped.
TreeKemPrivate pruned_private(const TreeKemPrivate &keys, const RatchetTree &tree);

// A signed GroupInfo.
MlsResult<GroupInfo> signed_group_info(const CipherSuiteProvider &suite, const GroupContext &context,
                                       ExtensionList extensions, Bytes confirmation_tag, uint32_t signer,
                                       ByteView signature_secret_key);

} // namespace ZivraMls::CommitDetail
