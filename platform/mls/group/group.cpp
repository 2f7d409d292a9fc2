#include "mls/group/group.h"

#include "mls/crypto/labeled.h"
#include "mls/framing/message_protection.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit_p.h"
#include "mls/group/group_p.h"
#include "mls/group/key_package.h"
#include "mls/group/pre_shared_keys_p.h"
#include "mls/messages/refs.h"

#include <algorithm>

namespace ZivraMls {

namespace {

// The content of a PublicMessage or PrivateMessage, for the epoch and group
// checks that come before anything else.
MlsResult<void> check_group(const Bytes &expected, ByteView group_id)
{
    if (!std::equal(expected.begin(), expected.end(), group_id.begin(), group_id.end()))
        return unexpected(MlsError::make(MlsError::Kind::WrongGroup, "message of another group"));
    return {};
}

} // namespace

namespace GroupDetail {

MlsResult<void> check_active(const GroupState &state)
{
    if (state.removed)
        return unexpected(MlsError::make(MlsError::Kind::RemovedFromGroup, "a commit removed us from the group"));
    // RFC 9420 §12.4.2: after a ReInit only the successor group may be used.
    if (state.reinit)
        return unexpected(
            MlsError::make(MlsError::Kind::GroupReinitialized, "a ReInit ended the group; its successor takes over"));
    return {};
}

std::optional<Bytes> sender_signature_key(const GroupState &state, const FramedContent &content)
{
    switch (content.sender.sender_type) {
    case SenderType::member:
        if (const LeafNode *leaf = state.tree.leaf_node(LeafIndex(content.sender.leaf_index)))
            return leaf->signature_key;
        return std::nullopt;
    case SenderType::external: {
        const Extension *extension = find_extension(state.context.extensions, ExtensionType::external_senders);
        if (!extension)
            return std::nullopt;
        auto senders = parse_extension<ExternalSenders>(*extension);
        if (!senders || content.sender.sender_index >= senders->size())
            return std::nullopt;
        return (*senders)[content.sender.sender_index].signature_key;
    }
    case SenderType::new_member_proposal:
        if (const auto *proposal = std::get_if<Proposal>(&content.content)) {
            if (const auto *add = std::get_if<Add>(&proposal->content))
                return add->key_package.leaf_node.signature_key;
        }
        return std::nullopt;
    case SenderType::new_member_commit:
        if (const auto *commit = std::get_if<Commit>(&content.content)) {
            if (commit->path)
                return commit->path->leaf_node.signature_key;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace GroupDetail

Group::Group(ClientConfig config, std::unique_ptr<CipherSuiteProvider> suite, GroupState state)
    : m_config(std::move(config))
    , m_suite(std::move(suite))
    , m_state(std::move(state))
{ }

Group::Group(const Group &other)
    : m_config(other.m_config)
    , m_suite(other.m_suite->clone())
    , m_state(other.m_state)
    , m_past_epochs(other.m_past_epochs)
    , m_unwritten_epochs(other.m_unwritten_epochs)
    , m_changed_epochs(other.m_changed_epochs)
{ }

Group &Group::operator=(const Group &other)
{
    if (this != &other) {
        Group copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Group::Group(Group &&) noexcept = default;
Group &Group::operator=(Group &&) noexcept = default;
Group::~Group() = default;

MlsResult<Group> Group::create(ClientConfig config, Bytes group_id, ExtensionList context_extensions,
                               std::optional<uint64_t> leaf_lifetime_seconds)
{
    auto signer = config.require_signer();
    if (!signer)
        return unexpected(signer.error());
    if (auto version = config.check_protocol_version(ProtocolVersion::mls10); !version)
        return unexpected(version.error());
    auto suite_result = config.cipher_suite_provider((*signer)->cipher_suite);
    if (!suite_result)
        return unexpected(suite_result.error());
    std::unique_ptr<CipherSuiteProvider> suite = std::move(*suite_result);
    if (has_duplicates(context_extensions))
        return unexpected(MlsError::make(MlsError::Kind::InvalidCommit, "duplicate group context extensions"));

    auto leaf_keys = suite->kem_generate();
    if (!leaf_keys)
        return unexpected(MlsError::from_crypto(leaf_keys.error(), "leaf key"));

    const uint64_t now = config.now();
    LeafNode leaf;
    leaf.encryption_key = leaf_keys->public_key;
    leaf.signature_key = (*signer)->identity.signature_key;
    leaf.credential = (*signer)->identity.credential;
    // Completed like a key package's leaf (own version, suite and credential type).
    leaf.capabilities = leaf_capabilities(config, suite->cipher_suite());
    // The one member must support what the group context uses.
    if (auto supported = check_required_capabilities(leaf.capabilities, context_extensions); !supported)
        return unexpected(supported.error());
    leaf.leaf_node_source = LeafNodeSource::key_package;
    leaf.lifetime =
        Lifetime { now, now + leaf_lifetime_seconds.value_or(config.settings.key_package_lifetime_seconds) };
    leaf.extensions = config.settings.leaf_node_extensions;
    // Its own extensions listed in its capabilities (RFC 9420 §7.3).
    if (auto listed = check_leaf_in_tree(leaf, RatchetTree(), std::nullopt, MlsError::Kind::InvalidKeyPackage); !listed)
        return unexpected(listed.error());
    auto tbs = leaf_node_tbs_bytes(leaf);
    if (!tbs)
        return unexpected(MlsError::from_codec(tbs.error(), "leaf node"));
    auto signature = sign_with_label(*suite, (*signer)->signature_secret_key, "LeafNodeTBS", *tbs);
    if (!signature)
        return unexpected(MlsError::from_crypto(signature.error(), "leaf signature"));
    leaf.signature = std::move(*signature);

    GroupState state;
    state.tree.add_leaf(leaf);
    state.tree_private = TreeKemPrivate::for_leaf(LeafIndex(0), leaf_keys->secret_key, leaf_keys->public_key);
    state.signature_secret_key = (*signer)->signature_secret_key;

    auto tree_hash = state.tree.tree_hash(*suite);
    if (!tree_hash)
        return unexpected(MlsError::from_tree(tree_hash.error(), "tree hash"));
    state.context.version = ProtocolVersion::mls10;
    state.context.cipher_suite = suite->cipher_suite();
    state.context.group_id = std::move(group_id);
    state.context.epoch = 0;
    state.context.tree_hash = std::move(*tree_hash);
    state.context.extensions = std::move(context_extensions);

    if (config.identity_provider) {
        auto valid = config.identity_provider->validate_member(SigningIdentity::of(leaf), now,
                                                               MemberValidationContext::for_new_group(state.context));
        if (!valid)
            return unexpected(valid.error());
    }

    // Epoch 0 (RFC 9420 §8): a random init secret, no commit secret, no PSKs.
    auto init_secret = suite->random_bytes(suite->kdf_extract_size());
    if (!init_secret)
        return unexpected(MlsError::from_crypto(init_secret.error(), "init secret"));
    const SecretBytes zero = zero_secret(*suite);
    auto secrets = derive_epoch_secrets(*suite, *init_secret, zero, {}, state.context);
    if (!secrets)
        return unexpected(MlsError::from_crypto(secrets.error(), "epoch secrets"));
    auto tag = confirmation_tag(*suite, secrets->confirmation_key, state.context.confirmed_transcript_hash);
    if (!tag)
        return unexpected(MlsError::from_framing(tag.error(), "confirmation tag"));
    auto interim = interim_transcript_hash(*suite, state.context.confirmed_transcript_hash, *tag);
    if (!interim)
        return unexpected(MlsError::from_framing(interim.error(), "interim transcript hash"));
    auto secret_tree = SecretTree::create(*suite, secrets->encryption_secret, state.tree.leaf_count());
    if (!secret_tree)
        return unexpected(MlsError::from_secret_tree(secret_tree.error(), "secret tree"));

    state.confirmation_tag = std::move(*tag);
    state.interim_transcript_hash = std::move(*interim);
    state.keys = EpochKeys::from(*secrets);
    state.secret_tree = std::move(*secret_tree);
    return Group(std::move(config), std::move(suite), std::move(state));
}

MlsResult<Group> Group::from_state(ClientConfig config, GroupState state)
{
    auto suite = config.cipher_suite_provider(state.context.cipher_suite);
    if (!suite)
        return unexpected(suite.error());
    if (!state.own_leaf_node())
        return unexpected(MlsError::make(MlsError::Kind::Tree, "own leaf is not in the tree"));
    return Group(std::move(config), std::move(*suite), std::move(state));
}

MlsResult<Group> Group::load(ClientConfig config, ByteView group_id)
{
    if (!config.group_state_storage)
        return unexpected(MlsError::make(MlsError::Kind::GroupStateStorage, "no group-state store configured"));
    if (!config.crypto)
        return unexpected(MlsError::make(MlsError::Kind::UnsupportedCipherSuite, "no crypto provider configured"));
    auto stored = config.group_state_storage->state(group_id);
    if (!stored)
        return unexpected(
            MlsError::from_storage(MlsError::Kind::GroupStateStorage, stored.error(), "reading the group"));
    if (!stored->has_value())
        return unexpected(MlsError::make(MlsError::Kind::UnknownGroup, "the group is not stored"));
    auto state = GroupState::decode_snapshot(**stored, *config.crypto);
    if (!state)
        return unexpected(state.error());
    if (!std::equal(state->context.group_id.begin(), state->context.group_id.end(), group_id.begin(), group_id.end()))
        return unexpected(MlsError::make(MlsError::Kind::Serialization, "stored snapshot of another group"));
    return from_state(std::move(config), std::move(*state));
}

MlsResult<void> Group::write_to_storage()
{
    if (!m_config.group_state_storage)
        return unexpected(MlsError::make(MlsError::Kind::GroupStateStorage, "no group-state store configured"));

    // The snapshot no longer names the key package; it goes once the group
    // is safely written.
    GroupState written = m_state;
    const std::optional<Bytes> key_package_ref = std::move(written.pending_key_package_ref);
    written.pending_key_package_ref.reset();
    auto snapshot = written.encode_snapshot();
    if (!snapshot)
        return unexpected(snapshot.error());

    GroupStateWrite update;
    update.group_id = group_id();
    update.snapshot = std::move(*snapshot);
    for (uint64_t epoch : m_unwritten_epochs) {
        auto found = m_past_epochs.find(epoch);
        if (found == m_past_epochs.end())
            continue;
        auto record = found->second.encode();
        if (!record)
            return unexpected(record.error());
        // A record of the same id left by an earlier life of the group (a
        // rejoin) is replaced rather than a conflict.
        update.epoch_deletes.push_back(epoch);
        update.epoch_inserts.push_back(EpochRecord { epoch, std::move(*record) });
    }
    for (uint64_t epoch : m_changed_epochs) {
        auto found = m_past_epochs.find(epoch);
        if (found == m_past_epochs.end()
            || std::find(m_unwritten_epochs.begin(), m_unwritten_epochs.end(), epoch) != m_unwritten_epochs.end())
            continue;
        auto stored = m_config.group_state_storage->epoch(group_id(), epoch);
        if (!stored)
            return unexpected(
                MlsError::from_storage(MlsError::Kind::GroupStateStorage, stored.error(), "reading an epoch"));
        if (!stored->has_value())
            continue; // dropped by the store's retention meanwhile
        auto record = found->second.encode();
        if (!record)
            return unexpected(record.error());
        update.epoch_updates.push_back(EpochRecord { epoch, std::move(*record) });
    }

    if (auto done = m_config.group_state_storage->write(std::move(update)); !done)
        return unexpected(MlsError::from_storage(MlsError::Kind::GroupStateStorage, done.error(), "writing the group"));
    m_unwritten_epochs.clear();
    m_changed_epochs.clear();

    // Kept until the deletion succeeds, so that the next write tries again.
    if (key_package_ref && m_config.key_package_storage) {
        if (auto removed = m_config.key_package_storage->remove(*key_package_ref); !removed)
            return unexpected(MlsError::from_storage(MlsError::Kind::KeyPackageStorage, removed.error(),
                                                     "deleting the key package joined with"));
    }
    m_state.pending_key_package_ref.reset();
    return {};
}

RatchetTree Group::advance_to(GroupState next)
{
    const uint32_t retention = m_config.settings.max_epoch_retention;
    if (retention > 0) {
        const uint64_t epoch = m_state.context.epoch;
        m_past_epochs.insert_or_assign(epoch, m_state.to_past_epoch());
        m_unwritten_epochs.push_back(epoch);
    }
    RatchetTree prior_tree = std::move(m_state.tree);
    m_state = std::move(next);
    while (m_past_epochs.size() > retention) {
        const uint64_t dropped = m_past_epochs.begin()->first;
        m_past_epochs.erase(m_past_epochs.begin());
        std::erase(m_unwritten_epochs, dropped);
        std::erase(m_changed_epochs, dropped);
    }
    return prior_tree;
}

MlsResult<PastEpoch *> Group::past_epoch(uint64_t epoch)
{
    const uint64_t current = m_state.context.epoch;
    const uint32_t retention = m_config.settings.max_epoch_retention;
    const auto wrong_epoch = [&] {
        return unexpected(MlsError::make(MlsError::Kind::WrongEpoch,
                                         "message of epoch " + std::to_string(epoch) + ", group at epoch "
                                             + std::to_string(current)));
    };
    if (epoch >= current || current - epoch > retention)
        return wrong_epoch();
    if (auto found = m_past_epochs.find(epoch); found != m_past_epochs.end())
        return &found->second;
    if (!m_config.group_state_storage || !m_config.crypto)
        return wrong_epoch();
    auto stored = m_config.group_state_storage->epoch(group_id(), epoch);
    if (!stored)
        return unexpected(
            MlsError::from_storage(MlsError::Kind::GroupStateStorage, stored.error(), "reading a past epoch"));
    if (!stored->has_value())
        return wrong_epoch();
    auto past = PastEpoch::decode(**stored, *m_config.crypto);
    if (!past)
        return unexpected(past.error());
    if (past->epoch != epoch || past->context.group_id != group_id())
        return unexpected(MlsError::make(MlsError::Kind::Serialization, "stored epoch record of another epoch"));
    return &m_past_epochs.insert_or_assign(epoch, std::move(*past)).first->second;
}

Roster Group::roster() const
{
    return Roster::from_tree(m_state.tree);
}

MlsResult<Member> Group::member_at(uint32_t leaf_index) const
{
    const LeafNode *leaf = m_state.tree.leaf_node(LeafIndex(leaf_index));
    if (!leaf)
        return unexpected(
            MlsError::make(MlsError::Kind::UnknownSender, "no member at leaf " + std::to_string(leaf_index)));
    return Member::of(LeafIndex(leaf_index), *leaf);
}

const LeafNode &Group::own_leaf_node() const
{
    // Every way to make a Group checks that the own leaf is there.
    return *m_state.own_leaf_node();
}

SigningIdentity Group::signing_identity() const
{
    return SigningIdentity::of(own_leaf_node());
}

MlsResult<SecretBytes> Group::export_secret(ByteView label, ByteView context, size_t length) const
{
    if (!m_state.keys.exporter_secret)
        return unexpected(MlsError::make(MlsError::Kind::ExporterDeleted, "Exporter deleted"));
    auto secret = mls_exporter(*m_suite, *m_state.keys.exporter_secret, label, context, length);
    if (!secret)
        return unexpected(MlsError::from_crypto(secret.error(), "exporter"));
    return std::move(*secret);
}

MlsResult<SecretBytes> Group::export_secret(std::string_view label, ByteView context, size_t length) const
{
    const auto *begin = reinterpret_cast<const uint8_t *>(label.data());
    return export_secret(ByteView(begin, label.size()), context, length);
}

void Group::delete_exporter()
{
    m_state.keys.exporter_secret.reset();
}

MlsResult<Bytes> Group::export_ratchet_tree() const
{
    auto bytes = m_state.tree.to_bytes();
    if (!bytes)
        return unexpected(MlsError::from_tree(bytes.error(), "ratchet tree"));
    return std::move(*bytes);
}

MlsResult<MLSMessage> Group::group_info_for_external_join() const
{
    if (auto active = GroupDetail::check_active(m_state); !active)
        return unexpected(active.error());
    auto external = external_key_pair(*m_suite, m_state.keys.external_secret);
    if (!external)
        return unexpected(MlsError::from_crypto(external.error(), "external key pair"));

    auto info = CommitDetail::signed_group_info(
        *m_suite, m_state.context,
        ExtensionList { make_extension(ExtensionType::external_pub, ExternalPub { external->public_key }) },
        m_state.confirmation_tag, m_state.own_leaf().value, m_state.signature_secret_key);
    if (!info)
        return unexpected(info.error());
    return MLSMessage { ProtocolVersion::mls10, std::move(*info) };
}

MlsResult<MLSMessage> Group::encrypt_application_message(ByteView data, ByteView authenticated_data)
{
    if (auto active = GroupDetail::check_active(m_state); !active)
        return unexpected(active.error());
    // Members must not send application data between a proposal and the
    // commit that covers it (RFC 9420 §12.2).
    if (!m_state.proposals.empty())
        return unexpected(
            MlsError::make(MlsError::Kind::CommitRequired, "proposals are pending; a commit is required first"));

    FramedContent content;
    content.group_id = group_id();
    content.epoch = epoch();
    content.sender = Sender::member(own_leaf_index());
    content.authenticated_data.assign(authenticated_data.begin(), authenticated_data.end());
    content.content = ApplicationData(data.begin(), data.end());
    auto signed_content = sign_framed_content(*m_suite, WireFormat::mls_private_message, std::move(content),
                                              m_state.context, m_state.signature_secret_key);
    if (!signed_content)
        return unexpected(MlsError::from_framing(signed_content.error(), "signing the message"));

    SecretTree tree = m_state.secret_tree;
    auto message = protect_private_message(*m_suite, *signed_content, tree, m_state.keys.sender_data_secret,
                                           m_config.mls_rules().encryption_options().padding);
    if (!message)
        return unexpected(MlsError::from_framing(message.error(), "encrypting the message"));
    m_state.secret_tree = std::move(tree);
    return MLSMessage { ProtocolVersion::mls10, std::move(*message) };
}

MlsResult<MLSMessage> Group::propose(Proposal proposal, ByteView authenticated_data)
{
    if (auto active = GroupDetail::check_active(m_state); !active)
        return unexpected(active.error());
    const EncryptionOptions options = m_config.mls_rules().encryption_options();
    const WireFormat wire_format =
        options.encrypt_control_messages ? WireFormat::mls_private_message : WireFormat::mls_public_message;

    FramedContent content;
    content.group_id = group_id();
    content.epoch = epoch();
    content.sender = Sender::member(own_leaf_index());
    content.authenticated_data.assign(authenticated_data.begin(), authenticated_data.end());
    content.content = proposal;
    auto signed_content =
        sign_framed_content(*m_suite, wire_format, std::move(content), m_state.context, m_state.signature_secret_key);
    if (!signed_content)
        return unexpected(MlsError::from_framing(signed_content.error(), "signing the proposal"));
    auto ref = make_proposal_ref(*m_suite, *signed_content);
    if (!ref)
        return unexpected(MlsError::from_crypto(ref.error(), "proposal reference"));

    MLSMessage message;
    SecretTree tree = m_state.secret_tree;
    if (options.encrypt_control_messages) {
        auto sealed =
            protect_private_message(*m_suite, *signed_content, tree, m_state.keys.sender_data_secret, options.padding);
        if (!sealed)
            return unexpected(MlsError::from_framing(sealed.error(), "encrypting the proposal"));
        message.message = std::move(*sealed);
    } else {
        auto framed = protect_public_message(*m_suite, *signed_content, m_state.context, m_state.keys.membership_key);
        if (!framed)
            return unexpected(MlsError::from_framing(framed.error(), "framing the proposal"));
        message.message = std::move(*framed);
    }
    m_state.secret_tree = std::move(tree);
    m_state.proposals.insert(CachedProposal { std::move(*ref), std::move(proposal), Sender::member(own_leaf_index()) });
    return message;
}

MlsResult<MLSMessage> Group::propose_add(KeyPackage key_package, ByteView authenticated_data)
{
    return propose(Proposal { Add { std::move(key_package) } }, authenticated_data);
}

MlsResult<MLSMessage> Group::propose_remove(uint32_t leaf_index, ByteView authenticated_data)
{
    if (auto active = GroupDetail::check_active(m_state); !active)
        return unexpected(active.error());
    if (!m_state.tree.leaf_node(LeafIndex(leaf_index)))
        return unexpected(MlsError::make(MlsError::Kind::RemovingNonMember,
                                         "leaf " + std::to_string(leaf_index) + " is not a member"));
    return propose(Proposal { Remove { leaf_index } }, authenticated_data);
}

MlsResult<MLSMessage> Group::propose_custom(CustomProposal proposal, ByteView authenticated_data)
{
    if (uint16_t(proposal.proposal_type) <= uint16_t(ProposalType::group_context_extensions))
        return unexpected(
            MlsError::make(MlsError::Kind::InvalidProposal, "custom proposal of a type RFC 9420 defines"));
    return propose(Proposal { std::move(proposal) }, authenticated_data);
}

MlsResult<MLSMessage> Group::propose_group_context_extensions(ExtensionList extensions, ByteView authenticated_data)
{
    if (has_duplicates(extensions))
        return unexpected(MlsError::make(MlsError::Kind::InvalidProposal, "duplicate extensions"));
    return propose(Proposal { GroupContextExtensions { std::move(extensions) } }, authenticated_data);
}

MlsResult<MLSMessage> Group::propose_update(ByteView authenticated_data)
{
    if (auto active = GroupDetail::check_active(m_state); !active)
        return unexpected(active.error());
    auto keys = m_suite->kem_generate();
    if (!keys)
        return unexpected(MlsError::from_crypto(keys.error(), "leaf key"));
    // The leaf as it is, with the new key; an Update's leaf has no lifetime
    // and is signed for this group and leaf (RFC 9420 §7.3).
    LeafNode leaf = own_leaf_node();
    leaf.encryption_key = keys->public_key;
    leaf.leaf_node_source = LeafNodeSource::update;
    leaf.lifetime.reset();
    leaf.parent_hash.clear();
    auto tbs = leaf_node_tbs_bytes(leaf, group_id(), own_leaf_index());
    if (!tbs)
        return unexpected(MlsError::from_codec(tbs.error(), "leaf node"));
    auto signature = sign_with_label(*m_suite, m_state.signature_secret_key, "LeafNodeTBS", *tbs);
    if (!signature)
        return unexpected(MlsError::from_crypto(signature.error(), "leaf signature"));
    leaf.signature = std::move(*signature);
    auto message = propose(Proposal { Update { std::move(leaf) } }, authenticated_data);
    if (message)
        m_state.update_keys.push_back(std::move(*keys));
    return message;
}

MlsResult<Proposal> Group::external_psk_proposal(Bytes psk_id) const
{
    PreSharedKeyID id = PreSharedKeyID::external(std::move(psk_id), {});
    if (id.psk_id.size() > PskDetail::kMaxPskIdLength)
        return unexpected(MlsError::make(MlsError::Kind::InvalidProposal,
                                         "a psk_id of " + std::to_string(id.psk_id.size()) + " bytes"));
    // We must hold it to commit it.
    if (auto held = PskDetail::find_psk(m_config, id, {}); !held)
        return unexpected(held.error());
    auto nonce = m_suite->random_bytes(m_suite->kdf_extract_size());
    if (!nonce)
        return unexpected(MlsError::from_crypto(nonce.error(), "psk nonce"));
    id.psk_nonce.assign(nonce->begin(), nonce->end());
    return Proposal { PreSharedKey { std::move(id) } };
}

MlsResult<Proposal> Group::resumption_psk_proposal(uint64_t epoch) const
{
    if (auto held = resumption_psk(epoch); !held)
        return unexpected(held.error());
    auto nonce = m_suite->random_bytes(m_suite->kdf_extract_size());
    if (!nonce)
        return unexpected(MlsError::from_crypto(nonce.error(), "psk nonce"));
    return Proposal { PreSharedKey { PreSharedKeyID::resumption(ResumptionPSKUsage::application, group_id(), epoch,
                                                                Bytes(nonce->begin(), nonce->end())) } };
}

MlsResult<SecretBytes> Group::resumption_psk(uint64_t epoch) const
{
    const uint64_t current = m_state.context.epoch;
    const std::string which = "the resumption PSK of epoch " + std::to_string(epoch);
    if (m_state.removed)
        return unexpected(MlsError::make(MlsError::Kind::PskNotFound, which + ": a commit removed us from the group"));
    if (epoch == current)
        return m_state.keys.resumption_psk;
    if (epoch > current)
        return unexpected(
            MlsError::make(MlsError::Kind::PskNotFound, which + ": the group is at epoch " + std::to_string(current)));
    const auto expired = [&] {
        return unexpected(MlsError::make(MlsError::Kind::ResumptionPskExpired,
                                         which + " is not kept (dropped, or from before we joined)"));
    };
    // Kept exactly as long as the epoch is for late messages.
    if (current - epoch > m_config.settings.max_epoch_retention)
        return expired();
    if (auto found = m_past_epochs.find(epoch); found != m_past_epochs.end()) {
        if (found->second.resumption_psk.empty())
            return expired();
        return found->second.resumption_psk;
    }
    if (!m_config.group_state_storage || !m_config.crypto)
        return expired();
    auto stored = m_config.group_state_storage->epoch(group_id(), epoch);
    if (!stored)
        return unexpected(
            MlsError::from_storage(MlsError::Kind::GroupStateStorage, stored.error(), "reading a past epoch"));
    if (!stored->has_value())
        return expired();
    auto past = PastEpoch::decode(**stored, *m_config.crypto);
    if (!past)
        return unexpected(past.error());
    if (past->epoch != epoch || past->context.group_id != group_id())
        return unexpected(MlsError::make(MlsError::Kind::Serialization, "stored epoch record of another epoch"));
    if (past->resumption_psk.empty())
        return expired();
    return std::move(past->resumption_psk);
}

MlsResult<ReceivedMessage> Group::process_incoming_message(const MLSMessage &message)
{
    if (auto active = GroupDetail::check_active(m_state); !active)
        return unexpected(active.error());
    if (message.version != ProtocolVersion::mls10)
        return unexpected(MlsError::make(MlsError::Kind::UnsupportedProtocolVersion,
                                         "unsupported protocol version " + std::to_string(uint16_t(message.version))));
    if (const auto *public_message = std::get_if<PublicMessage>(&message.message))
        return process_public_message(*public_message);
    if (const auto *private_message = std::get_if<PrivateMessage>(&message.message))
        return process_private_message(*private_message);
    return unexpected(
        MlsError::make(MlsError::Kind::UnexpectedMessageType,
                       "wire format " + std::to_string(uint16_t(message.wire_format())) + " is not a group message"));
}

MlsResult<ReceivedMessage> Group::process_public_message(const PublicMessage &message)
{
    if (auto same = check_group(group_id(), message.content.group_id); !same)
        return unexpected(same.error());
    if (message.content.epoch != epoch())
        return unexpected(MlsError::make(MlsError::Kind::WrongEpoch,
                                         "message of epoch " + std::to_string(message.content.epoch)
                                             + ", group at epoch " + std::to_string(epoch())));
    const GroupState &state = m_state;
    auto content = unprotect_public_message(
        *m_suite, message, m_state.context, m_state.keys.membership_key,
        [&state](const FramedContent &framed) { return GroupDetail::sender_signature_key(state, framed); });
    if (!content)
        return unexpected(MlsError::from_framing(content.error(), "public message"));
    return process_authenticated(*content);
}

MlsResult<ReceivedMessage> Group::process_private_message(const PrivateMessage &message)
{
    if (auto same = check_group(group_id(), message.group_id); !same)
        return unexpected(same.error());

    if (message.epoch == epoch()) {
        SecretTree tree = m_state.secret_tree;
        const GroupState &state = m_state;
        auto content = unprotect_private_message(
            *m_suite, message, m_state.context, tree, m_state.keys.sender_data_secret,
            [&state](const FramedContent &framed) { return GroupDetail::sender_signature_key(state, framed); });
        if (!content)
            return unexpected(MlsError::from_framing(content.error(), "private message"));
        if (content->content.content_type() == ContentType::commit) {
            // The epoch ends with the commit; its used key goes with it.
            return process_authenticated(*content);
        }
        auto received = process_authenticated(*content);
        if (received)
            m_state.secret_tree = std::move(tree);
        return received;
    }

    // Late application messages of a kept past epoch; handshake messages
    // only ever count in the current epoch.
    if (message.content_type != ContentType::application || message.epoch > epoch())
        return unexpected(MlsError::make(MlsError::Kind::WrongEpoch,
                                         "message of epoch " + std::to_string(message.epoch) + ", group at epoch "
                                             + std::to_string(epoch())));
    auto past = past_epoch(message.epoch);
    if (!past)
        return unexpected(past.error());
    PastEpoch &kept = **past;
    SecretTree tree = kept.secret_tree;
    auto content = unprotect_private_message(*m_suite, message, kept.context, tree, kept.sender_data_secret,
                                             [&kept](const FramedContent &framed) -> std::optional<Bytes> {
                                                 if (framed.sender.sender_type != SenderType::member
                                                     || framed.sender.leaf_index >= kept.leaf_signature_keys.size())
                                                     return std::nullopt;
                                                 return kept.leaf_signature_keys[framed.sender.leaf_index];
                                             });
    if (!content)
        return unexpected(MlsError::from_framing(content.error(), "private message of a past epoch"));
    const auto *data = std::get_if<ApplicationData>(&content->content.content);
    if (!data)
        return unexpected(MlsError::make(MlsError::Kind::UnexpectedMessageType, "not an application message"));
    kept.secret_tree = std::move(tree);
    if (std::find(m_changed_epochs.begin(), m_changed_epochs.end(), kept.epoch) == m_changed_epochs.end())
        m_changed_epochs.push_back(kept.epoch);
    return ReceivedMessage { ApplicationReceived { content->content.sender.leaf_index, SecretBytes(Bytes(*data)),
                                                   content->content.authenticated_data, kept.epoch } };
}

MlsResult<ReceivedMessage> Group::process_authenticated(const AuthenticatedContent &content)
{
    const FramedContent &framed = content.content;
    if (const auto *data = std::get_if<ApplicationData>(&framed.content)) {
        return ReceivedMessage { ApplicationReceived { framed.sender.leaf_index, SecretBytes(Bytes(*data)),
                                                       framed.authenticated_data, framed.epoch } };
    }

    if (const auto *proposal = std::get_if<Proposal>(&framed.content)) {
        // A joiner by proposal may only ask to be added (RFC 9420 §12.1.8 and §6).
        if (framed.sender.sender_type == SenderType::new_member_proposal
            && proposal->proposal_type() != ProposalType::add)
            return unexpected(MlsError::make(MlsError::Kind::InvalidProposal, "a new member may only propose Add"));
        if (framed.sender.sender_type == SenderType::external) {
            const ProposalType type = proposal->proposal_type();
            if (type == ProposalType::update || type == ProposalType::external_init)
                return unexpected(
                    MlsError::make(MlsError::Kind::InvalidProposal, "an external sender may not send this proposal"));
            if (m_config.identity_provider) {
                const Extension *extension =
                    find_extension(m_state.context.extensions, ExtensionType::external_senders);
                auto senders = extension ? parse_extension<ExternalSenders>(*extension)
                                         : CodecResult<ExternalSenders>(ExternalSenders {});
                if (!senders)
                    return unexpected(MlsError::make(MlsError::Kind::ExtensionDecoding, senders.error().message));
                if (framed.sender.sender_index >= senders->size())
                    return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "unknown external sender"));
                const ExternalSender &sender = (*senders)[framed.sender.sender_index];
                auto valid = m_config.identity_provider->validate_external_sender(
                    SigningIdentity { sender.signature_key, sender.credential }, m_config.now(),
                    &m_state.context.extensions);
                if (!valid)
                    return unexpected(valid.error());
            }
        }
        auto ref = make_proposal_ref(*m_suite, content);
        if (!ref)
            return unexpected(MlsError::from_crypto(ref.error(), "proposal reference"));
        m_state.proposals.insert(CachedProposal { *ref, *proposal, framed.sender });
        ProposalReceived received;
        received.info = ProposalInfo { *proposal, framed.sender, ProposalSource::by_reference(*ref) };
        received.ref = std::move(*ref);
        return ReceivedMessage { std::move(received) };
    }

    auto processed =
        GroupDetail::process_commit(m_state, m_config, *m_suite, content, PskDetail::resumption_lookup_of(*this));
    if (!processed)
        return unexpected(processed.error());
    CommitReceived received = std::move(processed->received);
    if (received.effect.kind == CommitEffect::Kind::Removed) {
        // No epoch of ours follows; the kept ones go with our secrets.
        received.effect.new_epoch.prior_tree = std::move(m_state.tree);
        m_state = std::move(processed->next);
        m_past_epochs.clear();
        m_unwritten_epochs.clear();
        m_changed_epochs.clear();
    } else {
        received.effect.new_epoch.prior_tree = advance_to(std::move(processed->next));
    }
    return ReceivedMessage { std::move(received) };
}

MlsResult<ProposalRef> proposal_message_ref(const CipherSuiteProvider &suite, const MLSMessage &message)
{
    const auto *public_message = std::get_if<PublicMessage>(&message.message);
    if (!public_message || !std::holds_alternative<Proposal>(public_message->content.content))
        return unexpected(MlsError::make(MlsError::Kind::UnexpectedMessageType, "not a proposal in a PublicMessage"));
    AuthenticatedContent content;
    content.wire_format = WireFormat::mls_public_message;
    content.content = public_message->content;
    content.auth = public_message->auth;
    auto ref = make_proposal_ref(suite, content);
    if (!ref)
        return unexpected(MlsError::from_crypto(ref.error(), "proposal reference"));
    return std::move(*ref);
}

} // namespace ZivraMls
