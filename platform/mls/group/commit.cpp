#include "mls/group/commit.h"

#include "mls/group/commit_p.h"
#include "mls/group/group_p.h"
#include "mls/group/pre_shared_keys_p.h"

#include <algorithm>

namespace ZivraMls {

// PendingCommit byte form: a version byte, the next state's snapshot, the
// epoch, the interim transcript hash, the commit hash, the authenticated
// data, and the applied proposals (proposal, sender, source).
namespace {

constexpr uint8_t kPendingCommitVersion = 1;

void encode_info(Codec::Writer &out, const ProposalInfo &info)
{
    encode(out, info.proposal);
    encode(out, info.sender);
    if (info.source.is_by_value()) {
        out.u8(1);
    } else if (const ProposalRef *ref = info.source.reference()) {
        out.u8(2);
        out.opaque(*ref);
    } else {
        out.u8(3);
    }
}

void decode_info(Codec::Reader &in, ProposalInfo &info)
{
    decode(in, info.proposal);
    decode(in, info.sender);
    const uint8_t source = in.u8();
    if (in.failed())
        return;
    switch (source) {
    case 1:
        info.source = ProposalSource::by_value();
        break;
    case 2:
        info.source = ProposalSource::by_reference(in.opaque());
        break;
    case 3:
        info.source = ProposalSource::rules_added();
        break;
    default:
        in.fail("unknown proposal source " + std::to_string(source));
    }
}

MlsError serialization(std::string message)
{
    return MlsError::make(MlsError::Kind::Serialization, std::move(message));
}

} // namespace

MlsResult<SecretBytes> PendingCommit::encode() const
{
    MlsResult<SecretBytes> snapshot = next.encode_snapshot();
    if (!snapshot)
        return unexpected(snapshot.error());
    Codec::Writer out;
    out.u8(kPendingCommitVersion);
    out.opaque(*snapshot);
    out.u64(epoch);
    out.opaque(interim_transcript_hash);
    out.opaque(commit_hash);
    out.opaque(authenticated_data);
    out.vector([&](Codec::Writer &items) {
        for (const ProposalInfo &info : applied_proposals)
            encode_info(items, info);
    });
    if (!out.ok())
        return unexpected(serialization("pending commit does not encode"));
    return SecretBytes(out.take());
}

MlsResult<PendingCommit> PendingCommit::decode(ByteView bytes, const CryptoProvider &crypto)
{
    Codec::Reader in(bytes);
    const uint8_t version = in.u8();
    if (in.ok() && version != kPendingCommitVersion)
        return unexpected(serialization("pending commit of version " + std::to_string(version)));
    SecretBytes snapshot(in.opaqueView());
    PendingCommit pending;
    pending.epoch = in.u64();
    pending.interim_transcript_hash = in.opaque();
    pending.commit_hash = in.opaque();
    pending.authenticated_data = in.opaque();
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty()) {
            ProposalInfo info;
            decode_info(items, info);
            if (items.ok())
                pending.applied_proposals.push_back(std::move(info));
        }
    });
    if (!in.finish())
        return unexpected(serialization("pending commit: " + in.error().message));
    MlsResult<GroupState> next = GroupState::decode_snapshot(snapshot, crypto);
    if (!next)
        return unexpected(next.error());
    pending.next = std::move(*next);
    if (pending.next.context.epoch != pending.epoch + 1)
        return unexpected(serialization("pending commit for another epoch than its state's"));
    return pending;
}

CommitBuilder::CommitBuilder(const Group &group)
    : m_group(&group)
{ }

CommitBuilder &CommitBuilder::add_proposal(Proposal proposal)
{
    m_proposals.push_back(std::move(proposal));
    return *this;
}

CommitBuilder &CommitBuilder::authenticated_data(Bytes data)
{
    m_authenticated_data = std::move(data);
    return *this;
}

CommitBuilder &CommitBuilder::set_group_info_extensions(ExtensionList extensions)
{
    m_group_info_extensions = std::move(extensions);
    return *this;
}

CommitBuilder &CommitBuilder::path_required(bool required)
{
    m_path_required = required;
    return *this;
}

CommitBuilder &CommitBuilder::allow_empty(bool allow)
{
    m_allow_empty = allow;
    return *this;
}

MlsResult<CommitOutput> CommitBuilder::build_detached() const
{
    const GroupState &state = m_group->state();
    if (MlsResult<void> r = GroupDetail::check_active(state); !r)
        return unexpected(r.error());
    if (MlsResult<void> r = CommitDetail::check_epoch_can_advance(state.context); !r)
        return unexpected(r.error());
    CommitDetail::CommitInputs inputs;
    inputs.by_value = m_proposals;
    for (const CachedProposal &cached : state.proposals.items())
        inputs.by_reference.push_back(cached.ref);
    inputs.authenticated_data = m_authenticated_data;
    inputs.group_info_extensions = m_group_info_extensions;
    inputs.path_required = m_path_required;
    inputs.allow_empty = m_allow_empty;
    inputs.resumption_lookup = PskDetail::resumption_lookup_of(*m_group);

    MlsResult<CommitDetail::BuiltCommit> built =
        CommitDetail::build_commit(state, m_group->config(), m_group->suite(), std::move(inputs));
    if (!built)
        return unexpected(built.error());
    CodecResult<Bytes> encoded = Codec::encodeToBytesChecked(built->commit);
    if (!encoded)
        return unexpected(MlsError::from_codec(encoded.error(), "commit message"));
    CryptoResult<Bytes> hash = m_group->suite().hash(*encoded);
    if (!hash)
        return unexpected(MlsError::from_crypto(hash.error(), "commit hash"));

    PendingCommit pending { std::move(built->next),
                            state.context.epoch,
                            state.interim_transcript_hash,
                            std::move(*hash),
                            m_authenticated_data,
                            std::move(built->applied_proposals) };
    return CommitOutput { std::move(built->commit), std::move(built->welcome), std::move(built->group_info),
                          std::move(built->unused_proposals), std::move(pending) };
}

CommitBuilder Group::commit_builder()
{
    return CommitBuilder(*this);
}

MlsResult<CommitReceived> Group::apply_pending_commit(const PendingCommit &pending)
{
    if (pending.next.context.group_id != m_state.context.group_id)
        return unexpected(MlsError::make(MlsError::Kind::WrongGroup, "pending commit of another group"));
    if (MlsResult<void> r = GroupDetail::check_active(m_state); !r)
        return unexpected(r.error());
    if (MlsResult<void> r = CommitDetail::check_epoch_can_advance(m_state.context); !r)
        return unexpected(r.error());
    if (pending.epoch != m_state.context.epoch || pending.next.context.epoch != m_state.context.epoch + 1)
        return unexpected(MlsError::make(MlsError::Kind::PendingCommitEpochMismatch,
                                         "pending commit of epoch " + std::to_string(pending.epoch)
                                             + ", the group is at " + std::to_string(m_state.context.epoch)));
    if (pending.interim_transcript_hash != m_state.interim_transcript_hash)
        return unexpected(MlsError::make(MlsError::Kind::PendingCommitEpochMismatch,
                                         "pending commit built on another history of this epoch"));

    CommitReceived received;
    received.committer = pending.next.own_leaf().value;
    received.authenticated_data = pending.authenticated_data;
    NewEpoch &effect = received.effect.new_epoch;
    effect.epoch = pending.next.context.epoch;
    effect.applied_proposals = pending.applied_proposals;
    for (const CachedProposal &cached : m_state.proposals.items()) {
        const bool covered = std::any_of(pending.applied_proposals.begin(), pending.applied_proposals.end(),
                                         [&](const ProposalInfo &info) {
                                             const ProposalRef *ref = info.source.reference();
                                             return ref && *ref == cached.ref;
                                         });
        if (!covered)
            effect.unused_proposals.push_back(
                ProposalInfo { cached.proposal, cached.sender, ProposalSource::by_reference(cached.ref) });
    }
    effect.prior_context = m_state.context;
    for (const ProposalInfo &info : pending.applied_proposals) {
        if (const auto *reinit = std::get_if<ReInit>(&info.proposal.content)) {
            received.effect.kind = CommitEffect::Kind::ReInit;
            received.effect.reinit = *reinit;
        }
    }

    GroupState next = pending.next;
    // The key package joined with may have been dropped by a write since.
    next.pending_key_package_ref = m_state.pending_key_package_ref;
    effect.prior_tree = advance_to(std::move(next));
    return received;
}

} // namespace ZivraMls
