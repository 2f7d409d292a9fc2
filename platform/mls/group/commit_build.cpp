// Building a commit: the rules hook on Send, the checks of the list, the
// proposals applied, the path, the next epoch, the Welcome and the GroupInfo.
#include "mls/crypto/labeled.h"
#include "mls/framing/message_protection.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit_p.h"
#include "mls/group/key_package.h"
#include "mls/group/proposal_validation.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/keyschedule/psk.h"
#include "mls/messages/refs.h"

#include <algorithm>
#include <limits>

namespace ZivraMls {

namespace {

MlsError invalid_commit(std::string message)
{
    return MlsError::make(MlsError::Kind::InvalidCommit, std::move(message));
}

// What the rules kept of what they were given (matched one to one, in the
// given order) and what they added.
struct SendSelection
{
    std::vector<ProposalInfo> by_value;
    std::vector<ProposalInfo> by_reference;
    std::vector<ProposalInfo> rules_added;
};

MlsResult<SendSelection> select_sent(const std::vector<ProposalInfo> &given_by_value,
                                     const std::vector<ProposalInfo> &given_by_reference,
                                     const ProposalBundle &filtered, const Sender &committer)
{
    std::vector<ProposalInfo> returned = filtered.enumerate();
    std::vector<bool> used(returned.size(), false);
    SendSelection selection;

    for (const ProposalInfo &given : given_by_value) {
        for (size_t i = 0; i < returned.size(); ++i) {
            if (!used[i] && returned[i].source.is_by_value() && same_proposal(returned[i].proposal, given.proposal)) {
                used[i] = true;
                selection.by_value.push_back(given);
                break;
            }
        }
    }
    for (const ProposalInfo &given : given_by_reference) {
        bool kept = false;
        for (size_t i = 0; i < returned.size() && !kept; ++i) {
            const ProposalRef *ref = returned[i].source.reference();
            if (!used[i] && ref && *ref == *given.source.reference()) {
                used[i] = true;
                kept = true;
            }
        }
        if (kept)
            selection.by_reference.push_back(given);
    }
    for (size_t i = 0; i < returned.size(); ++i) {
        if (used[i])
            continue;
        if (!returned[i].source.is_rules_added())
            return unexpected(MlsError::make(MlsError::Kind::InvalidProposal,
                                             "the rules returned a proposal they were not given"));
        const bool duplicate = std::any_of(selection.by_value.begin(), selection.by_value.end(),
                                           [&](const ProposalInfo &p) {
                                               return same_proposal(p.proposal, returned[i].proposal);
                                           })
            || std::any_of(selection.by_reference.begin(), selection.by_reference.end(), [&](const ProposalInfo &p) {
                   return same_proposal(p.proposal, returned[i].proposal);
               });
        if (duplicate)
            continue;
        // By value on the wire: the committer sends it.
        selection.rules_added.push_back(
            ProposalInfo { std::move(returned[i].proposal), committer, ProposalSource::rules_added() });
    }
    return selection;
}

// The GroupSecrets name the commit's PSKs in its order, so that joiners
// derive the same psk_secret (RFC 9420 §8.4).
MlsResult<MLSMessage> make_welcome(const CipherSuiteProvider &suite, const GroupInfo &group_info,
                                   const EpochSecrets &secrets, const CommitDetail::AppliedProposals &applied,
                                   LeafIndex committer, const TreeKemPrivate *path_keys,
                                   const std::vector<PskWithSecret> &psks)
{
    CodecResult<Bytes> info_bytes = Codec::encodeToBytesChecked(group_info);
    if (!info_bytes)
        return unexpected(MlsError::from_codec(info_bytes.error(), "GroupInfo"));
    CryptoResult<KeyAndNonce> key = welcome_key_and_nonce(suite, secrets.welcome_secret);
    if (!key)
        return unexpected(MlsError::from_crypto(key.error(), "welcome key"));
    CryptoResult<Bytes> sealed = suite.aead_seal(key->key, key->nonce, {}, *info_bytes);
    if (!sealed)
        return unexpected(MlsError::from_crypto(sealed.error(), "sealing the GroupInfo"));

    Welcome welcome;
    welcome.cipher_suite = suite.cipher_suite();
    welcome.encrypted_group_info = std::move(*sealed);
    // One sealed GroupSecrets per joiner, side by side for a big Add.
    std::vector<std::optional<EncryptedGroupSecrets>> entries(applied.joiners.size());
    std::vector<std::optional<MlsError>> failures(applied.joiners.size());
    const auto seal_for = [&](size_t i) -> MlsResult<EncryptedGroupSecrets> {
        const KeyPackage &package = *applied.added[i];
        GroupSecrets group_secrets;
        group_secrets.joiner_secret = secrets.joiner_secret;
        for (const PskWithSecret &psk : psks)
            group_secrets.psks.push_back(psk.id);
        if (path_keys) {
            // The path secret of the lowest node above both of us, which the
            // path covers (the joiner's side of it is not empty).
            const NodeIndex meet = common_ancestor(committer, applied.joiners[i]);
            auto found = path_keys->path_secrets.find(meet.value);
            if (found != path_keys->path_secrets.end())
                group_secrets.path_secret = PathSecret { found->second };
        }
        Codec::Writer plain;
        encode(plain, group_secrets);
        if (!plain.ok())
            return unexpected(MlsError::make(MlsError::Kind::Codec, "GroupSecrets do not encode"));
        SecretBytes plaintext(plain.take());
        CryptoResult<HpkeSealed> encrypted =
            encrypt_with_label(suite, package.init_key, "Welcome", welcome.encrypted_group_info, plaintext);
        if (!encrypted)
            return unexpected(MlsError::from_crypto(encrypted.error(), "encrypting the group secrets"));
        CryptoResult<KeyPackageRef> ref = make_key_package_ref(suite, package);
        if (!ref)
            return unexpected(MlsError::from_crypto(ref.error(), "key package reference"));
        return EncryptedGroupSecrets { std::move(*ref), std::move(*encrypted) };
    };
    const std::optional<size_t> failed = first_failing_check(applied.joiners.size(), [&](size_t i) {
        MlsResult<EncryptedGroupSecrets> entry = seal_for(i);
        if (!entry) {
            failures[i] = entry.error();
            return false;
        }
        entries[i] = std::move(*entry);
        return true;
    });
    if (failed)
        return unexpected(*failures[*failed]);
    for (std::optional<EncryptedGroupSecrets> &entry : entries)
        welcome.secrets.push_back(std::move(*entry));
    return MLSMessage { ProtocolVersion::mls10, std::move(welcome) };
}

} // namespace

namespace CommitDetail {

bool AppliedProposals::removes(LeafIndex leaf) const
{
    return contains(removed, leaf);
}

MlsResult<AppliedProposals> apply_proposals(const RatchetTree &tree, const ExtensionList &extensions,
                                            const std::vector<ProposalInfo> &proposals)
{
    AppliedProposals applied { tree, extensions, {}, {}, {} };
    for (const ProposalInfo &info : proposals) {
        if (const auto *gce = std::get_if<GroupContextExtensions>(&info.proposal.content))
            applied.extensions = gce->extensions;
    }
    for (const ProposalInfo &info : proposals) {
        if (const auto *update = std::get_if<Update>(&info.proposal.content)) {
            if (TreeResult<void> r = applied.tree.update_leaf(LeafIndex(info.sender.leaf_index), update->leaf_node); !r)
                return unexpected(MlsError::from_tree(r.error(), "applying an Update"));
        }
    }
    for (const ProposalInfo &info : proposals) {
        if (const auto *remove = std::get_if<Remove>(&info.proposal.content)) {
            if (TreeResult<void> r = applied.tree.remove_leaf(LeafIndex(remove->removed)); !r)
                return unexpected(MlsError::make(MlsError::Kind::RemovingNonMember,
                                                 "applying a Remove: " + r.error().message));
            applied.removed.push_back(LeafIndex(remove->removed));
        }
    }
    for (const ProposalInfo &info : proposals) {
        if (const auto *add = std::get_if<Add>(&info.proposal.content)) {
            applied.joiners.push_back(applied.tree.add_leaf(add->key_package.leaf_node));
            applied.added.push_back(&add->key_package);
        }
    }
    return applied;
}

MlsResult<void> check_path_leaf(const ClientConfig &config, const GroupContext &context, const RatchetTree &tree,
                                const ExtensionList &new_extensions, const LeafNode &leaf, LeafIndex committer,
                                const LeafNode *predecessor, uint64_t now)
{
    if (MlsResult<void> r = check_required_capabilities(leaf.capabilities, new_extensions); !r)
        return unexpected(invalid_commit("path leaf: " + r.error().message));
    if (MlsResult<void> r = check_leaf_in_tree(leaf, tree, committer, MlsError::Kind::InvalidCommit); !r)
        return unexpected(invalid_commit("path leaf: " + r.error().message));
    if (!config.identity_provider)
        return {};
    if (predecessor) {
        MlsResult<bool> successor = config.identity_provider->valid_successor(
            SigningIdentity::of(*predecessor), SigningIdentity::of(leaf), context.extensions);
        if (!successor)
            return unexpected(successor.error());
        if (!*successor)
            return unexpected(MlsError::make(MlsError::Kind::IdentityProvider,
                                             "the path leaf's credential may not succeed the committer's"));
    }
    return config.identity_provider->validate_member(SigningIdentity::of(leaf), now,
                                                     MemberValidationContext::for_commit(context));
}

TreeKemPrivate pruned_private(const TreeKemPrivate &keys, const RatchetTree &tree)
{
    TreeKemPrivate pruned;
    pruned.leaf = keys.leaf;
    for (const auto &[node, pair] : keys.keys) {
        if (keys.key_for(tree, NodeIndex(node)))
            pruned.keys.emplace(node, pair);
    }
    for (const auto &[node, secret] : keys.path_secrets) {
        if (pruned.keys.count(node))
            pruned.path_secrets.emplace(node, secret);
    }
    return pruned;
}

MlsResult<GroupInfo> signed_group_info(const CipherSuiteProvider &suite, const GroupContext &context,
                                       ExtensionList extensions, Bytes confirmation_tag, uint32_t signer,
                                       ByteView signature_secret_key)
{
    GroupInfo info { context, std::move(extensions), std::move(confirmation_tag), signer, {} };
    CodecResult<Bytes> tbs = group_info_tbs_bytes(info);
    if (!tbs)
        return unexpected(MlsError::from_codec(tbs.error(), "GroupInfoTBS"));
    CryptoResult<Bytes> signature = sign_with_label(suite, signature_secret_key, "GroupInfoTBS", *tbs);
    if (!signature)
        return unexpected(MlsError::from_crypto(signature.error(), "signing the GroupInfo"));
    info.signature = std::move(*signature);
    return info;
}

MlsResult<void> check_epoch_can_advance(const GroupContext &context)
{
    if (context.epoch == std::numeric_limits<uint64_t>::max())
        return unexpected(invalid_commit("epoch " + std::to_string(context.epoch) + " is the last one"));
    return {};
}

MlsResult<BuiltCommit> build_commit(const GroupState &state, const ClientConfig &config,
                                    const CipherSuiteProvider &suite, CommitInputs inputs)
{
    const AsNewMember *joiner = std::get_if<AsNewMember>(&inputs.committer);
    const bool external = joiner != nullptr;
    const uint64_t now = config.now();
    const MlsRules &rules = config.mls_rules();
    const CommitOptions options = rules.commit_options();

    const LeafNode *own_leaf = external ? nullptr : state.own_leaf_node();
    if (!external && !own_leaf)
        return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "our leaf is not in the tree"));
    const Sender sender = external ? Sender::new_member_commit() : Sender::member(state.own_leaf().value);
    const CommitSource source = external
        ? CommitSource::new_member(SigningIdentity::of(joiner->leaf_template))
        : CommitSource::existing_member(state.own_leaf().value, SigningIdentity::of(*own_leaf));
    const ByteView signature_key = external ? ByteView(joiner->signature_secret_key)
                                            : ByteView(state.signature_secret_key);

    std::vector<ProposalInfo> given_by_value;
    for (Proposal &proposal : inputs.by_value) {
        // An id of reserved type does not even encode: say so before the
        // rules' answer is matched by encoding.
        if (const auto *psk = std::get_if<PreSharedKey>(&proposal.content);
            psk && psk->psk.psktype != PSKType::external && psk->psk.psktype != PSKType::resumption)
            return unexpected(MlsError::make(MlsError::Kind::InvalidPskUsage, "a PSK of reserved type"));
        given_by_value.push_back(ProposalInfo { std::move(proposal), sender, ProposalSource::by_value() });
    }
    std::vector<ProposalInfo> given_by_reference;
    for (const ProposalRef &ref : inputs.by_reference) {
        const CachedProposal *cached = state.proposals.find(ref);
        if (!cached)
            return unexpected(MlsError::make(MlsError::Kind::InvalidProposal, "no cached proposal for a reference"));
        given_by_reference.push_back(ProposalInfo { cached->proposal, cached->sender, ProposalSource::by_reference(ref) });
    }

    // The rules see our proposals, then the cached ones (Send); then RFC
    // 9420 §12.2 in the commit's order. A by-reference proposal either
    // refuses is left out, any other refusal fails the commit. When the
    // checks leave a reference out, the rules run again without it, so that
    // what they add follows from exactly what receivers will give them.
    std::vector<ProposalInfo> offered_by_reference = given_by_reference;
    std::vector<ProposalInfo> unused;
    std::optional<ProposalListValidator> validator;
    for (;;) {
        ProposalBundle bundle;
        for (const ProposalInfo &info : given_by_value)
            bundle.add(info);
        for (const ProposalInfo &info : offered_by_reference)
            bundle.add(info);
        MlsResult<ProposalBundle> filtered = rules.filter_proposals(
            CommitDirection::Send, source, Roster::from_tree(state.tree), state.context, std::move(bundle));
        if (!filtered)
            return unexpected(filtered.error());
        MlsResult<SendSelection> selected = select_sent(given_by_value, offered_by_reference, *filtered, sender);
        if (!selected)
            return unexpected(selected.error());

        validator.emplace(config, suite, state.context, state.tree,
                          external ? std::nullopt : std::optional<uint32_t>(state.own_leaf().value), now);
        validator->set_resumption_lookup(inputs.resumption_lookup);
        if (inputs.successor_usage)
            validator->allow_successor_usage(*inputs.successor_usage);
        validator->prepare(selected->by_value);
        validator->prepare(selected->by_reference);
        validator->prepare(selected->rules_added);
        for (const ProposalInfo &info : selected->by_value) {
            if (MlsResult<void> r = validator->accept(info); !r)
                return unexpected(r.error());
        }
        std::vector<ProposalInfo> refused;
        for (const ProposalInfo &info : selected->by_reference) {
            if (!validator->accept(info))
                refused.push_back(info);
        }
        if (!refused.empty()) {
            std::erase_if(offered_by_reference, [&](const ProposalInfo &info) {
                return std::find(refused.begin(), refused.end(), info) != refused.end();
            });
            continue;
        }
        for (const ProposalInfo &info : selected->rules_added) {
            if (MlsResult<void> r = validator->accept(info); !r)
                return unexpected(r.error());
        }
        if (MlsResult<void> r = validator->finish(); !r) {
            // A by-reference proposal the whole list cannot take is left
            // out like one refused on its own.
            const std::optional<size_t> at = validator->failed_at();
            if (!at || !validator->accepted()[*at].source.is_by_reference())
                return unexpected(r.error());
            const ProposalInfo culprit = validator->accepted()[*at];
            std::erase(offered_by_reference, culprit);
            continue;
        }
        break;
    }
    // Unused: every cached proposal not covered, in cache order.
    for (const ProposalInfo &info : given_by_reference) {
        const bool covered = std::any_of(validator->accepted().begin(), validator->accepted().end(),
                                         [&](const ProposalInfo &p) { return p.source == info.source; });
        if (!covered)
            unused.push_back(info);
    }
    const std::vector<ProposalInfo> &proposals = validator->accepted();
    if (proposals.empty() && !(inputs.allow_empty || options.allow_empty))
        return unexpected(invalid_commit("a commit without proposals is not allowed here"));
    const bool with_path = external || inputs.path_required || options.path_required || validator->path_required();

    MlsResult<AppliedProposals> applied = apply_proposals(state.tree, state.context.extensions, proposals);
    if (!applied)
        return unexpected(applied.error());

    GroupContext provisional = state.context;
    provisional.epoch = state.context.epoch + 1;
    provisional.extensions = applied->extensions;

    LeafIndex committer = state.own_leaf();
    if (external)
        committer = applied->tree.add_leaf(joiner->leaf_template);

    RatchetTree tree;
    TreeKemPrivate private_keys;
    SecretBytes commit_secret = zero_secret(suite);
    std::optional<UpdatePath> path;
    if (with_path) {
        const LeafNode &leaf_template = external ? joiner->leaf_template : *own_leaf;
        if (MlsResult<void> r = check_path_leaf(config, state.context, applied->tree, applied->extensions,
                                                leaf_template, committer, external ? nullptr : own_leaf, now);
            !r)
            return unexpected(r.error());
        TreeResult<CreatedUpdatePath> created = create_update_path(suite, std::move(applied->tree), committer,
                                                                   leaf_template, signature_key, provisional,
                                                                   applied->joiners);
        if (!created)
            return unexpected(MlsError::from_tree(created.error(), "update path"));
        tree = std::move(created->tree);
        private_keys = std::move(created->private_keys);
        commit_secret = std::move(created->commit_secret);
        path = std::move(created->update_path);
    } else {
        tree = std::move(applied->tree);
        private_keys = pruned_private(state.tree_private, tree);
    }
    if (TreeResult<void> unique = tree.verify_unique_keys(); !unique)
        return unexpected(MlsError::from_tree(unique.error(), "tree after the commit"));
    TreeResult<Bytes> tree_hash = tree.tree_hash(suite);
    if (!tree_hash)
        return unexpected(MlsError::from_tree(tree_hash.error(), "tree hash"));
    provisional.tree_hash = std::move(*tree_hash);

    // Proposals by value first, then the references, then the rules' own.
    Commit commit;
    for (const ProposalInfo &info : proposals) {
        if (info.source.is_by_value())
            commit.proposals.push_back(ProposalOrRef { info.proposal });
    }
    for (const ProposalInfo &info : proposals) {
        if (const ProposalRef *ref = info.source.reference())
            commit.proposals.push_back(ProposalOrRef { *ref });
    }
    for (const ProposalInfo &info : proposals) {
        if (info.source.is_rules_added())
            commit.proposals.push_back(ProposalOrRef { info.proposal });
    }
    commit.path = std::move(path);

    FramedContent framed { state.context.group_id, state.context.epoch, sender, inputs.authenticated_data,
                           std::move(commit) };
    // The signature comes first: the confirmed transcript hash covers it.
    FramingResult<AuthenticatedContent> content =
        sign_framed_content(suite, WireFormat::mls_public_message, std::move(framed), state.context, signature_key);
    if (!content)
        return unexpected(MlsError::from_framing(content.error(), "signing the commit"));
    FramingResult<Bytes> confirmed = confirmed_transcript_hash(suite, state.interim_transcript_hash, *content);
    if (!confirmed)
        return unexpected(MlsError::from_framing(confirmed.error(), "confirmed transcript hash"));
    GroupContext next_context = provisional;
    next_context.confirmed_transcript_hash = std::move(*confirmed);

    const ByteView init_secret = external ? ByteView(joiner->init_secret) : ByteView(state.keys.init_secret);
    CryptoResult<SecretBytes> psk_secret = derive_psk_secret(suite, validator->psks());
    if (!psk_secret)
        return unexpected(MlsError::from_crypto(psk_secret.error(), "psk secret"));
    CryptoResult<EpochSecrets> secrets =
        derive_epoch_secrets(suite, init_secret, commit_secret, *psk_secret, next_context);
    if (!secrets)
        return unexpected(MlsError::from_crypto(secrets.error(), "key schedule"));
    FramingResult<Bytes> tag =
        confirmation_tag(suite, secrets->confirmation_key, next_context.confirmed_transcript_hash);
    if (!tag)
        return unexpected(MlsError::from_framing(tag.error(), "confirmation tag"));
    content->auth.confirmation_tag = *tag;
    FramingResult<Bytes> interim = interim_transcript_hash(suite, next_context.confirmed_transcript_hash, *tag);
    if (!interim)
        return unexpected(MlsError::from_framing(interim.error(), "interim transcript hash"));
    FramingResult<PublicMessage> message =
        protect_public_message(suite, *content, state.context, state.keys.membership_key);
    if (!message)
        return unexpected(MlsError::from_framing(message.error(), "protecting the commit"));

    // The Welcome's GroupInfo carries the application's extensions, never a
    // ratchet tree; joiners get the tree another way.
    ExtensionList welcome_extensions;
    for (Extension &extension : inputs.group_info_extensions) {
        if (extension.extension_type != ExtensionType::ratchet_tree)
            welcome_extensions.push_back(std::move(extension));
    }
    std::optional<MLSMessage> welcome;
    if (!applied->joiners.empty()) {
        MlsResult<GroupInfo> info = signed_group_info(suite, next_context, std::move(welcome_extensions), *tag,
                                                      committer.value, signature_key);
        if (!info)
            return unexpected(info.error());
        MlsResult<MLSMessage> made = make_welcome(suite, *info, *secrets, *applied, committer,
                                                  with_path ? &private_keys : nullptr, validator->psks());
        if (!made)
            return unexpected(made.error());
        welcome = std::move(*made);
    }

    // The GroupInfo for external joins travels in the clear: external_pub only.
    CryptoResult<HpkeKeyPair> external_keys = external_key_pair(suite, secrets->external_secret);
    if (!external_keys)
        return unexpected(MlsError::from_crypto(external_keys.error(), "external key pair"));
    MlsResult<GroupInfo> external_info = signed_group_info(
        suite, next_context,
        ExtensionList { make_extension(ExtensionType::external_pub, ExternalPub { external_keys->public_key }) }, *tag,
        committer.value, signature_key);
    if (!external_info)
        return unexpected(external_info.error());

    SecretTreeResult<SecretTree> secret_tree = SecretTree::create(suite, secrets->encryption_secret, tree.leaf_count());
    if (!secret_tree)
        return unexpected(MlsError::from_secret_tree(secret_tree.error(), "secret tree"));

    // Built from its parts: of state only the keys and marks below are kept.
    GroupState next;
    next.signature_secret_key = state.signature_secret_key;
    next.pending_key_package_ref = state.pending_key_package_ref;
    next.removed = state.removed;
    next.context = std::move(next_context);
    next.tree = std::move(tree);
    private_keys.leaf = committer;
    next.tree_private = std::move(private_keys);
    next.interim_transcript_hash = std::move(*interim);
    next.confirmation_tag = *tag;
    if (external) {
        next.signature_secret_key = joiner->signature_secret_key;
        next.pending_key_package_ref.reset();
    }
    next.keys = EpochKeys::from(*secrets);
    next.secret_tree = std::move(*secret_tree);
    for (const ProposalInfo &info : proposals) {
        if (const auto *reinit = std::get_if<ReInit>(&info.proposal.content))
            next.reinit = *reinit;
    }

    BuiltCommit built { MLSMessage { ProtocolVersion::mls10, std::move(*message) },
                        std::move(*content),
                        std::move(next),
                        std::move(welcome),
                        MLSMessage { ProtocolVersion::mls10, std::move(*external_info) },
                        proposals,
                        std::move(unused),
                        committer.value };
    return built;
}

} // namespace CommitDetail

} // namespace ZivraMls
