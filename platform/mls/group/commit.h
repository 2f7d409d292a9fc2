// Commits of our own (RFC 9420 §12.4), built detached: build_detached()
// returns the commit to send and a PendingCommit, and the group stays in
// its epoch until the caller applies the pending commit (after the service
// accepted the commit). Another member's commit may be processed meanwhile;
// the pending commit then no longer applies.
//
//   auto builder = group.commit_builder();
//   builder.add_proposal(Proposal { CustomProposal { ProposalType(65013), data } });
//   auto output = builder.build_detached();
//   send(output->commit, output->welcome, output->group_info);
//   auto secrets = output->pending.encode();    // kept across a restart
//   group.apply_pending_commit(output->pending);
#pragma once

#include "mls/group/group.h"

#include <optional>
#include <vector>

namespace ZivraMls {

// Our commit, built but not applied: the state of the next epoch and what
// applying it needs to check that the group is still where the commit was
// built.
struct PendingCommit
{
    GroupState next;
    uint64_t epoch = 0; // the epoch the commit was built in
    Bytes interim_transcript_hash; // of that epoch
    Bytes commit_hash; // Hash of the encoded commit message
    Bytes authenticated_data; // the commit's
    std::vector<ProposalInfo> applied_proposals;

    // Secret bytes (they hold the next epoch's keys); Serialization on failure.
    MlsResult<SecretBytes> encode() const;
    static MlsResult<PendingCommit> decode(ByteView bytes, const CryptoProvider &crypto);
};

struct CommitOutput
{
    MLSMessage commit; // PublicMessage
    std::optional<MLSMessage> welcome; // one for all joiners
    MLSMessage group_info; // of the next epoch, external_pub only
    // Cached proposals the commit does not cover (their source ByReference).
    std::vector<ProposalInfo> unused_proposals;
    PendingCommit pending;
};

// Refers to the group it came from: build before that group moves or changes.
class CommitBuilder
{
public:
    explicit CommitBuilder(const Group &group);

    // Carried by value, in the order added; a refused one fails the build.
    CommitBuilder &add_proposal(Proposal proposal);
    CommitBuilder &authenticated_data(Bytes data);
    // For the Welcome's GroupInfo only.
    CommitBuilder &set_group_info_extensions(ExtensionList extensions);
    CommitBuilder &path_required(bool required);
    CommitBuilder &allow_empty(bool allow);

    // The builder's proposals, then every cached proposal by reference,
    // through the rules (Send). The group is not changed.
    MlsResult<CommitOutput> build_detached() const;

private:
    const Group *m_group;
    std::vector<Proposal> m_proposals;
    Bytes m_authenticated_data;
    ExtensionList m_group_info_extensions;
    bool m_path_required = false;
    bool m_allow_empty = false;
};

} // namespace ZivraMls
