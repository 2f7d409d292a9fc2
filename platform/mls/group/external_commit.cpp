#include "mls/group/external_commit.h"

#include "mls/framing/message_protection.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit_p.h"
#include "mls/group/group_p.h"
#include "mls/group/join_p.h"
#include "mls/group/key_package.h"

namespace ZivraMls {

namespace {

// The proposal a joiner was handed, checked as far as a joiner can: its
// framing, group, epoch and sender's signature (no membership tag: the
// joiner lacks the epoch's membership key).
MlsResult<CachedProposal> received_proposal(const CipherSuiteProvider &suite, const GroupState &joiner_view,
                                            const MLSMessage &message)
{
    const PublicMessage *public_message = std::get_if<PublicMessage>(&message.message);
    if (!public_message || public_message->content.content_type() != ContentType::proposal)
        return unexpected(MlsError::make(MlsError::Kind::UnexpectedMessageType,
                                         "a received proposal must be a PublicMessage proposal"));
    const FramedContent &content = public_message->content;
    if (content.group_id != joiner_view.context.group_id)
        return unexpected(MlsError::make(MlsError::Kind::WrongGroup, "a received proposal of another group"));
    if (content.epoch != joiner_view.context.epoch)
        return unexpected(MlsError::make(MlsError::Kind::WrongEpoch,
                                         "a received proposal of epoch " + std::to_string(content.epoch)
                                             + " instead of " + std::to_string(joiner_view.context.epoch)));
    const SenderType type = content.sender.sender_type;
    if (type != SenderType::member && type != SenderType::external && type != SenderType::new_member_proposal)
        return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "a proposal's sender type is not allowed"));

    std::optional<Bytes> key = GroupDetail::sender_signature_key(joiner_view, content);
    if (!key)
        return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "a received proposal's sender is unknown"));
    const AuthenticatedContent authenticated { WireFormat::mls_public_message, content, public_message->auth };
    if (FramingResult<void> r = verify_framed_content(suite, authenticated, joiner_view.context, *key); !r)
        return unexpected(MlsError::from_framing(r.error(), "received proposal"));
    CryptoResult<ProposalRef> ref = make_proposal_ref(suite, authenticated);
    if (!ref)
        return unexpected(MlsError::from_crypto(ref.error(), "proposal reference"));
    return CachedProposal { std::move(*ref), std::get<Proposal>(content.content), content.sender };
}

} // namespace

ExternalCommitBuilder::ExternalCommitBuilder(ClientConfig config, std::optional<Signer> signer)
    : m_config(std::move(config))
    , m_signer(std::move(signer))
{ }

ExternalCommitBuilder &ExternalCommitBuilder::with_received_proposal(MLSMessage proposal)
{
    m_received.push_back(std::move(proposal));
    return *this;
}

ExternalCommitBuilder &ExternalCommitBuilder::with_removal(uint32_t leaf_index)
{
    m_removal = leaf_index;
    return *this;
}

ExternalCommitBuilder &ExternalCommitBuilder::with_custom_proposal(Proposal proposal)
{
    m_custom = std::move(proposal);
    return *this;
}

ExternalCommitBuilder &ExternalCommitBuilder::with_external_psk(Bytes psk_id)
{
    m_external_psks.push_back(std::move(psk_id));
    return *this;
}

ExternalCommitBuilder &ExternalCommitBuilder::with_tree(Bytes ratchet_tree)
{
    m_tree = std::move(ratchet_tree);
    return *this;
}

ExternalCommitBuilder &ExternalCommitBuilder::authenticated_data(Bytes data)
{
    m_authenticated_data = std::move(data);
    return *this;
}

MlsResult<ExternalCommitOutput> ExternalCommitBuilder::build(const MLSMessage &message) const
{
    const Signer *signer = m_signer ? &*m_signer : nullptr;
    if (!signer) {
        MlsResult<const Signer *> configured = m_config.require_signer();
        if (!configured)
            return unexpected(configured.error());
        signer = *configured;
    }

    if (MlsResult<void> r = m_config.check_protocol_version(message.version); !r)
        return unexpected(r.error());
    const GroupInfo *group_info = std::get_if<GroupInfo>(&message.message);
    if (!group_info)
        return unexpected(
            MlsError::make(MlsError::Kind::UnexpectedMessageType,
                           "expected a GroupInfo, got wire format " + std::to_string(uint16_t(message.wire_format()))));
    const GroupContext &context = group_info->group_context;
    if (MlsResult<void> r = m_config.check_protocol_version(context.version); !r)
        return unexpected(r.error());
    if (MlsResult<void> r = CommitDetail::check_epoch_can_advance(context); !r)
        return unexpected(r.error());
    MlsResult<std::unique_ptr<CipherSuiteProvider>> provider = m_config.cipher_suite_provider(context.cipher_suite);
    if (!provider)
        return unexpected(provider.error());
    const CipherSuiteProvider &suite = **provider;
    if (signer->cipher_suite != context.cipher_suite)
        return unexpected(MlsError::make(MlsError::Kind::SignerNotFound,
                                         "no signer for cipher suite " + std::to_string(context.cipher_suite)));

    const Extension *external_pub_extension = find_extension(group_info->extensions, ExtensionType::external_pub);
    if (!external_pub_extension)
        return unexpected(
            MlsError::make(MlsError::Kind::MissingExternalPubExtension, "the GroupInfo has no external_pub extension"));
    CodecResult<ExternalPub> external_pub = parse_extension<ExternalPub>(*external_pub_extension);
    if (!external_pub)
        return unexpected(
            MlsError::make(MlsError::Kind::ExtensionDecoding, "external_pub: " + external_pub.error().message));

    const uint64_t now = m_config.now();
    std::optional<ByteView> tree_bytes;
    if (m_tree)
        tree_bytes = ByteView(*m_tree);
    MlsResult<RatchetTree> tree = JoinDetail::validated_joiner_tree(m_config, suite, *group_info, tree_bytes, now);
    if (!tree)
        return unexpected(tree.error());

    if (m_removal && !tree->leaf_node(LeafIndex(*m_removal)))
        return unexpected(MlsError::make(MlsError::Kind::RemovingNonMember,
                                         "leaf " + std::to_string(*m_removal) + " is not a member"));

    FramingResult<Bytes> interim =
        interim_transcript_hash(suite, context.confirmed_transcript_hash, group_info->confirmation_tag);
    if (!interim)
        return unexpected(MlsError::from_framing(interim.error(), "interim transcript hash"));

    // The joiner's view of the epoch: public state only.
    GroupState view;
    view.context = context;
    view.tree = std::move(*tree);
    view.interim_transcript_hash = std::move(*interim);
    view.confirmation_tag = group_info->confirmation_tag;
    view.signature_secret_key = signer->signature_secret_key;

    std::vector<ProposalRef> by_reference;
    for (const MLSMessage &received : m_received) {
        MlsResult<CachedProposal> cached = received_proposal(suite, view, received);
        if (!cached)
            return unexpected(cached.error());
        by_reference.push_back(cached->ref);
        view.proposals.insert(std::move(*cached));
    }

    MlsResult<CommitDetail::ExternalInitSecret> init =
        CommitDetail::external_init_secret(suite, external_pub->external_pub);
    if (!init)
        return unexpected(init.error());

    LeafNode leaf_template;
    leaf_template.signature_key = signer->identity.signature_key;
    leaf_template.credential = signer->identity.credential;
    leaf_template.capabilities = leaf_capabilities(m_config, context.cipher_suite);
    leaf_template.leaf_node_source = LeafNodeSource::commit;
    leaf_template.extensions = m_config.settings.leaf_node_extensions;

    CommitDetail::CommitInputs inputs;
    inputs.committer = CommitDetail::AsNewMember { std::move(leaf_template), signer->signature_secret_key,
                                                   std::move(init->init_secret) };
    inputs.by_value.push_back(Proposal { std::move(init->proposal) });
    if (m_custom)
        inputs.by_value.push_back(*m_custom);
    for (const Bytes &psk_id : m_external_psks) {
        CryptoResult<SecretBytes> nonce = suite.random_bytes(suite.kdf_extract_size());
        if (!nonce)
            return unexpected(MlsError::from_crypto(nonce.error(), "psk nonce"));
        inputs.by_value.push_back(
            Proposal { PreSharedKey { PreSharedKeyID::external(psk_id, Bytes(nonce->begin(), nonce->end())) } });
    }
    if (m_removal)
        inputs.by_value.push_back(Proposal { Remove { *m_removal } });
    inputs.by_reference = std::move(by_reference);
    inputs.authenticated_data = m_authenticated_data;
    inputs.path_required = true;

    MlsResult<CommitDetail::BuiltCommit> built = CommitDetail::build_commit(view, m_config, suite, std::move(inputs));
    if (!built)
        return unexpected(built.error());
    MlsResult<Group> group = Group::from_state(m_config, std::move(built->next));
    if (!group)
        return unexpected(group.error());
    return ExternalCommitOutput { std::move(*group), std::move(built->commit) };
}

} // namespace ZivraMls
