// The internal hooks between group.cpp and the commit sources; not part of
// the library's interface.
#pragma once

#include "mls/group/group.h"
#include "mls/group/proposal_validation.h"

namespace ZivraMls::GroupDetail {

struct ProcessedCommit
{
    GroupState next; // the state of the new epoch (proposal cache empty)
    // Its new_epoch.prior_tree is left empty: the caller moves the tree of
    // the epoch left into it once it takes the commit.
    CommitReceived received;
};

// Processes a commit of another member (or an external joiner) whose
// framing group.cpp has already checked: group, epoch, membership tag and
// signature (for new_member_commit under the key of the path's leaf). The
// content's wire format says how it arrived; resumption PSKs the commit
// names come through lookup. Implemented in commit_process.cpp.
MlsResult<ProcessedCommit> process_commit(const GroupState &state, const ClientConfig &config,
                                          const CipherSuiteProvider &suite, const AuthenticatedContent &commit,
                                          const ResumptionPskLookup &lookup);

// RemovedFromGroup once a commit removed us.
MlsResult<void> check_active(const GroupState &state);

// The signature key of a content's sender in state: member leaf, external
// sender of the context's external_senders, the KeyPackage of a
// new_member_proposal Add, the path leaf of a new_member_commit.
std::optional<Bytes> sender_signature_key(const GroupState &state, const FramedContent &content);

} // namespace ZivraMls::GroupDetail
