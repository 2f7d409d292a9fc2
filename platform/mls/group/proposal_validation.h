// The rules a commit's list of proposals must follow (RFC 9420 §12.2), for
// a member's commit and for an external one (§12.4.3.2, widened by the
// inclusions our application needs: proposals by reference the joiner was
// handed, custom proposals by value, several Removes, a GroupContextExtensions
// and Adds).
//
// Proposals are offered one at a time in the commit's order; each is
// checked on its own and against the ones accepted before it, so a sender
// can leave out a refused by-reference proposal and go on. finish() then
// checks what needs the whole list.
//
//   ProposalListValidator check(config, suite, state.context, state.tree, committer, now);
//   for (const ProposalInfo &info : proposals)
//       if (auto ok = check.accept(info); !ok) ...
//   auto done = check.finish();
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/mls_error.h"
#include "mls/group/proposal_bundle.h"
#include "mls/keyschedule/psk.h"
#include "mls/messages/messages.h"
#include "mls/tree/ratchet_tree.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace ZivraMls {

// The resumption_psk of a group's epoch (PskNotFound, ResumptionPskExpired
// when there is none to give).
using ResumptionPskLookup = std::function<MlsResult<SecretBytes>(ByteView group_id, uint64_t epoch)>;

class ProposalListValidator
{
public:
    // committer_leaf: the committing member's leaf, nullopt for an external
    // commit. context and tree are those of the epoch the commit is in; both
    // must outlive the validator.
    ProposalListValidator(const ClientConfig &config, const CipherSuiteProvider &suite, const GroupContext &context,
                          const RatchetTree &tree, std::optional<uint32_t> committer_leaf, uint64_t now);

    // Where resumption PSKs come from; without a lookup, the group-state
    // store. External PSKs come from the config's PSK store.
    void set_resumption_lookup(ResumptionPskLookup lookup) { m_resumption_lookup = std::move(lookup); }
    // The first commit of a successor group (RFC 9420 §11.2, §11.3) may
    // carry a resumption PSK of this usage.
    void allow_successor_usage(ResumptionPSKUsage usage) { m_successor_usage = usage; }

    // Verifies ahead the signatures accept() will check in these proposals
    // (each Add's key package and leaf, each member's Update leaf), in
    // parallel when there are parallel_threshold of them or more; accept()
    // then takes the results for the very same signed content. Below the
    // threshold nothing is done ahead.
    void prepare(const std::vector<ProposalInfo> &proposals, size_t parallel_threshold = kParallelCheckThreshold);

    // Checks the proposal and accepts it; on failure nothing is accepted.
    // Errors: RemovingNonMember, InvalidKeyPackage, IdentityProvider,
    // ExtensionDecoding (external senders of a GroupContextExtensions),
    // InvalidProposal (a proposal this commit may not carry); for a
    // PreSharedKey InvalidPskUsage, InvalidPskNonce, DuplicatePsk, and the
    // lookup's PskNotFound or ResumptionPskExpired (a PSK we do not hold).
    MlsResult<void> accept(const ProposalInfo &info);

    // The rules over the whole list: ReInit alone, one ExternalInit by value
    // exactly in an external commit, no Add of a client the identity
    // provider counts as a member already, the group-context extensions supported
    // by every member (the added ones included), custom proposal types
    // supported by every member processing the commit (not those it adds or
    // removes) unless the rules added them. InvalidCommit.
    MlsResult<void> finish() const;
    // After finish() failed: the position in accepted() of the proposal the
    // refusal comes from, when one does (a sender leaves a by-reference one
    // out and tries again).
    std::optional<size_t> failed_at() const { return m_failed_at; }

    // Whether the accepted proposals ask for an update path: none at all, or
    // an Update, Remove, ExternalInit, GroupContextExtensions or custom one.
    bool path_required() const;

    const std::vector<ProposalInfo> &accepted() const { return m_accepted; }
    // The accepted PreSharedKey proposals' ids with their PSKs, in the
    // commit's order: the input of the psk_secret.
    const std::vector<PskWithSecret> &psks() const { return m_psks; }

private:
    MlsResult<void> check(const ProposalInfo &info) const;
    MlsResult<void> check_add(const Add &add) const;
    MlsResult<void> check_update(const Update &update, const Sender &sender) const;
    MlsResult<void> check_remove(const Remove &remove) const;
    MlsResult<void> check_psk(const PreSharedKey &psk) const;
    MlsResult<void> check_external_senders(const ExtensionList &extensions) const;
    MlsResult<void> check_identities() const;

    const ClientConfig &m_config;
    const CipherSuiteProvider &m_suite;
    const GroupContext &m_context;
    const RatchetTree &m_tree;
    std::optional<uint32_t> m_committer;
    uint64_t m_now;

    std::vector<ProposalInfo> m_accepted;
    std::set<uint32_t> m_removed;
    std::set<uint32_t> m_updated;
    std::set<Bytes> m_new_signature_keys;
    std::set<Bytes> m_new_encryption_keys;
    std::vector<PskWithSecret> m_psks;
    ResumptionPskLookup m_resumption_lookup;
    std::optional<ResumptionPSKUsage> m_successor_usage;
    mutable std::optional<size_t> m_failed_at;
    SignatureChecks m_signatures; // verified ahead by prepare()
};

// Whether two proposals are the same by content (their encodings).
bool same_proposal(const Proposal &a, const Proposal &b);

} // namespace ZivraMls
