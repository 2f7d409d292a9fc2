// Processing a commit of another member or of an external joiner, and the
// external init secret of both sides.
#include "mls/crypto/labeled.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit_p.h"
#include "mls/group/group_p.h"
#include "mls/group/proposal_validation.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/keyschedule/psk.h"

#include <algorithm>

namespace ZivraMls {

namespace {

// The "MLS 1.0 external init secret" of Nh bytes both sides export from
// their HPKE context (RFC 9420 §8.3).
MlsResult<SecretBytes> export_external_init_secret(const CipherSuiteProvider &suite,
                                                   const Crypto::HpkeContext &context)
{
    constexpr std::string_view label = "MLS 1.0 external init secret";
    std::optional<SecretBytes> secret = context.exportSecret(
        ByteView(reinterpret_cast<const uint8_t *>(label.data()), label.size()), suite.kdf_extract_size());
    if (!secret)
        return unexpected(MlsError::make(MlsError::Kind::Crypto, "external init secret export failed"));
    return std::move(*secret);
}

MlsError invalid_commit(std::string message)
{
    return MlsError::make(MlsError::Kind::InvalidCommit, std::move(message));
}

// Our private keys with our leaf's replaced by the key of our Update the
// commit covers, if it covers one.
MlsResult<TreeKemPrivate> with_own_updates(const GroupState &state, const std::vector<ProposalInfo> &proposals)
{
    TreeKemPrivate keys = state.tree_private;
    for (const ProposalInfo &info : proposals) {
        const auto *update = std::get_if<Update>(&info.proposal.content);
        if (!update || info.sender != Sender::member(state.own_leaf().value))
            continue;
        const auto pair = std::find_if(state.update_keys.begin(), state.update_keys.end(), [&](const HpkeKeyPair &p) {
            return p.public_key == update->leaf_node.encryption_key;
        });
        if (pair == state.update_keys.end())
            return unexpected(invalid_commit("an Update of our leaf whose private key we do not hold"));
        keys.keys[to_node(state.own_leaf()).value] = *pair;
    }
    return keys;
}

bool same_info(const ProposalInfo &a, const ProposalInfo &b)
{
    return a.source == b.source && same_proposal(a.proposal, b.proposal);
}

// The rules' view of a received commit (RFC 9420 has no marker for the
// proposals the committer's rules added, so they are found by trying): the
// rules get the commit's proposals without the last k by-value ones, for
// k = 0, 1, ...; the first k for which they accept everything they are
// given and add exactly those k (in order, leaving out ones equal to a
// proposal already there) is taken. Returns the proposals with the last k
// marked rules-added.
MlsResult<std::vector<ProposalInfo>> rules_view(const MlsRules &rules, const CommitSource &source,
                                                const GroupState &state, std::vector<ProposalInfo> proposals,
                                                const Sender &committer)
{
    size_t trailing = 0;
    while (trailing < proposals.size() && proposals[proposals.size() - 1 - trailing].source.is_by_value())
        ++trailing;
    const Roster roster = Roster::from_tree(state.tree);

    std::optional<MlsError> first_error;
    for (size_t k = 0; k <= trailing; ++k) {
        const size_t given_count = proposals.size() - k;
        ProposalBundle bundle;
        for (size_t i = 0; i < given_count; ++i)
            bundle.add(proposals[i]);
        MlsResult<ProposalBundle> filtered =
            rules.filter_proposals(CommitDirection::Receive, source, roster, state.context, std::move(bundle));
        if (!filtered) {
            if (!first_error)
                first_error = filtered.error();
            continue;
        }

        std::vector<ProposalInfo> returned = filtered->enumerate();
        std::vector<bool> used(returned.size(), false);
        bool all_kept = true;
        for (size_t i = 0; i < given_count && all_kept; ++i) {
            bool found = false;
            for (size_t j = 0; j < returned.size() && !found; ++j) {
                if (!used[j] && !returned[j].source.is_rules_added() && same_info(returned[j], proposals[i])) {
                    used[j] = true;
                    found = true;
                }
            }
            all_kept = found;
        }
        std::vector<const Proposal *> added;
        for (size_t j = 0; j < returned.size() && all_kept; ++j) {
            if (used[j])
                continue;
            if (!returned[j].source.is_rules_added()) {
                all_kept = false;
                break;
            }
            const bool duplicate = std::any_of(proposals.begin(), proposals.begin() + ptrdiff_t(given_count),
                                               [&](const ProposalInfo &p) {
                                                   return same_proposal(p.proposal, returned[j].proposal);
                                               });
            if (!duplicate)
                added.push_back(&returned[j].proposal);
        }
        if (!all_kept) {
            if (!first_error)
                first_error = MlsError::make(MlsError::Kind::RulesRejected,
                                             "the rules leave out proposals the commit carries");
            continue;
        }
        bool matches = added.size() == k;
        for (size_t i = 0; i < k && matches; ++i)
            matches = same_proposal(*added[i], proposals[given_count + i].proposal);
        if (!matches) {
            if (!first_error)
                first_error = invalid_commit("rules-added proposals do not match");
            continue;
        }
        for (size_t i = given_count; i < proposals.size(); ++i)
            proposals[i] = ProposalInfo { std::move(proposals[i].proposal), committer, ProposalSource::rules_added() };
        return proposals;
    }
    return unexpected(*first_error);
}

} // namespace

namespace CommitDetail {

MlsResult<ExternalInitSecret> external_init_secret(const CipherSuiteProvider &suite, ByteView external_pub)
{
    CryptoResult<HpkeSenderSetup> setup = suite.hpke_setup_s(external_pub, {});
    if (!setup)
        return unexpected(MlsError::from_crypto(setup.error(), "external init"));
    MlsResult<SecretBytes> secret = export_external_init_secret(suite, setup->context);
    if (!secret)
        return unexpected(secret.error());
    return ExternalInitSecret { ExternalInit { std::move(setup->kem_output) }, std::move(*secret) };
}

MlsResult<SecretBytes> external_init_secret_from(const CipherSuiteProvider &suite, ByteView external_secret,
                                                 ByteView kem_output)
{
    CryptoResult<HpkeKeyPair> pair = external_key_pair(suite, external_secret);
    if (!pair)
        return unexpected(MlsError::from_crypto(pair.error(), "external key pair"));
    CryptoResult<Crypto::HpkeContext> context = suite.hpke_setup_r(kem_output, pair->secret_key, pair->public_key, {});
    if (!context)
        return unexpected(MlsError::make(MlsError::Kind::InvalidCommit,
                                         "ExternalInit does not open: " + context.error().message));
    return export_external_init_secret(suite, *context);
}

} // namespace CommitDetail

namespace GroupDetail {

MlsResult<ProcessedCommit> process_commit(const GroupState &state, const ClientConfig &config,
                                          const CipherSuiteProvider &suite, const AuthenticatedContent &content,
                                          const ResumptionPskLookup &lookup)
{
    using namespace CommitDetail;

    const FramedContent &framed = content.content;
    const auto *commit = std::get_if<Commit>(&framed.content);
    if (!commit)
        return unexpected(MlsError::make(MlsError::Kind::UnexpectedMessageType, "not a commit"));
    if (!content.auth.confirmation_tag)
        return unexpected(invalid_commit("commit without a confirmation tag"));
    if (framed.epoch != state.context.epoch)
        return unexpected(MlsError::make(MlsError::Kind::WrongEpoch, "commit of another epoch"));
    if (MlsResult<void> r = check_epoch_can_advance(state.context); !r)
        return unexpected(r.error());

    const bool external = framed.sender.sender_type == SenderType::new_member_commit;
    if (!external && framed.sender.sender_type != SenderType::member)
        return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "a commit from neither member nor joiner"));
    const LeafNode *committer_leaf = external ? nullptr : state.tree.leaf_node(LeafIndex(framed.sender.leaf_index));
    if (!external && !committer_leaf)
        return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "a commit from a blank leaf"));
    if (!external && framed.sender.leaf_index == state.own_leaf().value)
        return unexpected(invalid_commit("our own commit is applied from its pending form"));
    if (external && !commit->path)
        return unexpected(invalid_commit("an external commit without a path"));

    const Sender committer = external ? Sender::new_member_commit() : framed.sender;
    const CommitSource source = external
        ? CommitSource::new_member(SigningIdentity::of(commit->path->leaf_node))
        : CommitSource::existing_member(framed.sender.leaf_index, SigningIdentity::of(*committer_leaf));
    const uint64_t now = config.now();

    std::vector<ProposalInfo> resolved;
    std::vector<ProposalRef> covered;
    for (const ProposalOrRef &item : commit->proposals) {
        if (const Proposal *proposal = item.proposal()) {
            resolved.push_back(ProposalInfo { *proposal, committer, ProposalSource::by_value() });
            continue;
        }
        const ProposalRef &ref = *item.reference();
        if (std::find(covered.begin(), covered.end(), ref) != covered.end())
            return unexpected(invalid_commit("the commit references a proposal twice"));
        const CachedProposal *cached = state.proposals.find(ref);
        if (!cached)
            return unexpected(invalid_commit("the commit references a proposal we do not have"));
        resolved.push_back(ProposalInfo { cached->proposal, cached->sender, ProposalSource::by_reference(ref) });
        covered.push_back(ref);
    }

    // The rules first: the identity provider may read what they write.
    MlsResult<std::vector<ProposalInfo>> viewed =
        rules_view(config.mls_rules(), source, state, std::move(resolved), committer);
    if (!viewed)
        return unexpected(viewed.error());

    ProposalListValidator validator(config, suite, state.context, state.tree,
                                    external ? std::nullopt : std::optional<uint32_t>(framed.sender.leaf_index), now);
    validator.set_resumption_lookup(lookup);
    validator.prepare(*viewed);
    for (const ProposalInfo &info : *viewed) {
        if (MlsResult<void> r = validator.accept(info); !r)
            return unexpected(r.error());
    }
    if (MlsResult<void> r = validator.finish(); !r)
        return unexpected(r.error());
    if (validator.path_required() && !commit->path)
        return unexpected(invalid_commit("the commit needs an update path"));
    const std::vector<ProposalInfo> &proposals = validator.accepted();

    MlsResult<AppliedProposals> applied = apply_proposals(state.tree, state.context.extensions, proposals);
    if (!applied)
        return unexpected(applied.error());
    MlsResult<TreeKemPrivate> own_keys = with_own_updates(state, proposals);
    if (!own_keys)
        return unexpected(own_keys.error());

    // The next state is built from its parts below; the caller moves its own
    // tree into prior_tree once the commit is taken.
    ProcessedCommit processed;
    CommitReceived &received = processed.received;
    received.authenticated_data = framed.authenticated_data;
    NewEpoch &effect = received.effect.new_epoch;
    effect.epoch = state.context.epoch + 1;
    effect.applied_proposals = proposals;
    for (const CachedProposal &cached : state.proposals.items()) {
        if (std::find(covered.begin(), covered.end(), cached.ref) == covered.end())
            effect.unused_proposals.push_back(
                ProposalInfo { cached.proposal, cached.sender, ProposalSource::by_reference(cached.ref) });
    }
    effect.prior_context = state.context;
    received.committer = framed.sender.leaf_index;

    // Without our leaf we can neither open the path nor check the
    // confirmation tag; everything else is checked before we give up.
    const bool removed = applied->removes(state.own_leaf());

    GroupContext provisional = state.context;
    provisional.epoch = state.context.epoch + 1;
    provisional.extensions = applied->extensions;

    LeafIndex sender_leaf(framed.sender.leaf_index);
    if (external)
        sender_leaf = applied->tree.add_leaf(commit->path->leaf_node);
    received.committer = sender_leaf.value;

    RatchetTree tree;
    TreeKemPrivate private_keys;
    SecretBytes commit_secret = zero_secret(suite);
    if (commit->path) {
        if (committer_leaf && committer_leaf->encryption_key == commit->path->leaf_node.encryption_key)
            return unexpected(invalid_commit("the path keeps the committer's encryption key"));
        if (MlsResult<void> r = check_path_leaf(config, state.context, applied->tree, applied->extensions,
                                                commit->path->leaf_node, sender_leaf, committer_leaf, now);
            !r)
            return unexpected(r.error());
        if (removed) {
            TreeResult<RatchetTree> merged = merge_update_path(suite, std::move(applied->tree), sender_leaf,
                                                               *commit->path, state.context.group_id);
            if (!merged)
                return unexpected(MlsError::from_tree(merged.error(), "update path"));
            tree = std::move(*merged);
        } else {
            const TreeKemPrivate kept = pruned_private(*own_keys, applied->tree);
            TreeResult<ProcessedUpdatePath> opened = process_update_path(
                suite, std::move(applied->tree), sender_leaf, *commit->path, kept, provisional, applied->joiners);
            if (!opened)
                return unexpected(MlsError::from_tree(opened.error(), "update path"));
            tree = std::move(opened->tree);
            private_keys = std::move(opened->private_keys);
            commit_secret = std::move(opened->commit_secret);
        }
    } else {
        tree = std::move(applied->tree);
        private_keys = pruned_private(*own_keys, tree);
    }
    // As the committer checks it: a tree that repeats a key is one no joiner
    // would accept. Merging a path checked the very tree already.
    if (TreeResult<void> unique = commit->path ? TreeResult<void>() : tree.verify_unique_keys(); !unique)
        return unexpected(MlsError::from_tree(unique.error(), "tree after the commit"));
    if (removed) {
        // We cannot follow into the next epoch, and keep nothing of this one
        // that could still send or decrypt (RFC 9420 §16).
        received.effect.kind = CommitEffect::Kind::Removed;
        processed.next = state.removed_copy();
        return processed;
    }
    TreeResult<Bytes> tree_hash = tree.tree_hash(suite);
    if (!tree_hash)
        return unexpected(MlsError::from_tree(tree_hash.error(), "tree hash"));
    provisional.tree_hash = std::move(*tree_hash);

    FramingResult<Bytes> confirmed = confirmed_transcript_hash(suite, state.interim_transcript_hash, content);
    if (!confirmed)
        return unexpected(MlsError::from_framing(confirmed.error(), "confirmed transcript hash"));
    GroupContext next_context = provisional;
    next_context.confirmed_transcript_hash = std::move(*confirmed);

    SecretBytes init_secret = state.keys.init_secret;
    if (external) {
        const ExternalInit *init = nullptr;
        for (const ProposalInfo &info : proposals) {
            if (const auto *found = std::get_if<ExternalInit>(&info.proposal.content))
                init = found;
        }
        MlsResult<SecretBytes> derived = external_init_secret_from(suite, state.keys.external_secret, init->kem_output);
        if (!derived)
            return unexpected(derived.error());
        init_secret = std::move(*derived);
    }
    CryptoResult<SecretBytes> psk_secret = derive_psk_secret(suite, validator.psks());
    if (!psk_secret)
        return unexpected(MlsError::from_crypto(psk_secret.error(), "psk secret"));
    CryptoResult<EpochSecrets> secrets =
        derive_epoch_secrets(suite, init_secret, commit_secret, *psk_secret, next_context);
    if (!secrets)
        return unexpected(MlsError::from_crypto(secrets.error(), "key schedule"));
    if (FramingResult<void> tag = verify_confirmation_tag(suite, secrets->confirmation_key,
                                                          next_context.confirmed_transcript_hash,
                                                          *content.auth.confirmation_tag);
        !tag)
        return unexpected(MlsError::from_framing(tag.error(), "confirmation tag"));
    FramingResult<Bytes> interim =
        interim_transcript_hash(suite, next_context.confirmed_transcript_hash, *content.auth.confirmation_tag);
    if (!interim)
        return unexpected(MlsError::from_framing(interim.error(), "interim transcript hash"));
    SecretTreeResult<SecretTree> secret_tree = SecretTree::create(suite, secrets->encryption_secret, tree.leaf_count());
    if (!secret_tree)
        return unexpected(MlsError::from_secret_tree(secret_tree.error(), "secret tree"));

    GroupState &next = processed.next;
    next.signature_secret_key = state.signature_secret_key;
    next.pending_key_package_ref = state.pending_key_package_ref;
    next.removed = state.removed;
    next.context = std::move(next_context);
    next.tree = std::move(tree);
    private_keys.leaf = state.own_leaf();
    next.tree_private = std::move(private_keys);
    next.interim_transcript_hash = std::move(*interim);
    next.confirmation_tag = *content.auth.confirmation_tag;
    next.keys = EpochKeys::from(*secrets);
    next.secret_tree = std::move(*secret_tree);

    for (const ProposalInfo &info : proposals) {
        if (const auto *reinit = std::get_if<ReInit>(&info.proposal.content)) {
            received.effect.kind = CommitEffect::Kind::ReInit;
            received.effect.reinit = *reinit;
            next.reinit = *reinit;
        }
    }
    return processed;
}

} // namespace GroupDetail

} // namespace ZivraMls
