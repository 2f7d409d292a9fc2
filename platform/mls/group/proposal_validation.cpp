#include "mls/group/proposal_validation.h"

#include "mls/crypto/labeled.h"
#include "mls/group/key_package.h"
#include "mls/group/pre_shared_keys_p.h"

#include <algorithm>

namespace ZivraMls {

namespace {

MlsError invalid_proposal(std::string message)
{
    return MlsError::make(MlsError::Kind::InvalidProposal, std::move(message));
}

MlsError invalid_commit(std::string message)
{
    return MlsError::make(MlsError::Kind::InvalidCommit, std::move(message));
}

std::string leaf_name(uint32_t leaf)
{
    return "leaf " + std::to_string(leaf);
}

// Whether a parent node of tree holds key: a leaf bringing it in would make
// a tree that repeats a key, which joiners refuse.
bool parent_holds_key(const RatchetTree &tree, const Bytes &key)
{
    for (uint32_t x = 1; x < tree.node_count(); x += 2) {
        const HPKEPublicKey *held = tree.encryption_key(NodeIndex(x));
        if (held && *held == key)
            return true;
    }
    return false;
}

} // namespace

bool same_proposal(const Proposal &a, const Proposal &b)
{
    if (a.proposal_type() != b.proposal_type())
        return false;
    Codec::Writer first;
    encode(first, a);
    Codec::Writer second;
    encode(second, b);
    return first.ok() && second.ok() && first.bytes() == second.bytes();
}

ProposalListValidator::ProposalListValidator(const ClientConfig &config, const CipherSuiteProvider &suite,
                                             const GroupContext &context, const RatchetTree &tree,
                                             std::optional<uint32_t> committer_leaf, uint64_t now)
    : m_config(config)
    , m_suite(suite)
    , m_context(context)
    , m_tree(tree)
    , m_committer(committer_leaf)
    , m_now(now)
{ }

void ProposalListValidator::prepare(const std::vector<ProposalInfo> &proposals, size_t parallel_threshold)
{
    struct Wanted
    {
        const ProposalInfo *info;
        bool key_package; // else the leaf
    };
    std::vector<Wanted> wanted;
    for (const ProposalInfo &info : proposals) {
        if (std::holds_alternative<Add>(info.proposal.content)) {
            wanted.push_back({ &info, true });
            wanted.push_back({ &info, false });
        } else if (std::holds_alternative<Update>(info.proposal.content)
                   && info.sender.sender_type == SenderType::member) {
            wanted.push_back({ &info, false });
        }
    }
    if (!checks_in_parallel(wanted.size(), parallel_threshold))
        return;
    // The signed contents are encoded in the tasks too, as the checks
    // encode them.
    m_signatures.run(
        m_suite, wanted.size(),
        [&](size_t i) -> std::optional<SignatureChecks::Item> {
            const Wanted &w = wanted[i];
            if (const auto *add = std::get_if<Add>(&w.info->proposal.content)) {
                const KeyPackage &package = add->key_package;
                const LeafNode &leaf = package.leaf_node;
                CodecResult<Bytes> tbs = w.key_package ? key_package_tbs_bytes(package) : leaf_node_tbs_bytes(leaf);
                if (!tbs)
                    return std::nullopt;
                return SignatureChecks::Item { leaf.signature_key, w.key_package ? "KeyPackageTBS" : "LeafNodeTBS",
                                               std::move(*tbs), w.key_package ? package.signature : leaf.signature };
            }
            const LeafNode &leaf = std::get<Update>(w.info->proposal.content).leaf_node;
            CodecResult<Bytes> tbs = leaf_node_tbs_bytes(leaf, m_context.group_id, w.info->sender.leaf_index);
            if (!tbs)
                return std::nullopt;
            return SignatureChecks::Item { leaf.signature_key, "LeafNodeTBS", std::move(*tbs), leaf.signature };
        },
        parallel_threshold);
}

MlsResult<void> ProposalListValidator::accept(const ProposalInfo &info)
{
    if (MlsResult<void> valid = check(info); !valid)
        return valid;
    if (const auto *psk = std::get_if<PreSharedKey>(&info.proposal.content)) {
        // A PSK we do not hold refuses the commit (RFC 9420 §12.4.2); a
        // sender leaves such a by-reference proposal out.
        MlsResult<SecretBytes> secret = PskDetail::find_psk(m_config, psk->psk, m_resumption_lookup);
        if (!secret)
            return unexpected(secret.error());
        m_psks.push_back(PskWithSecret { psk->psk, std::move(*secret) });
    }
    if (const auto *remove = std::get_if<Remove>(&info.proposal.content))
        m_removed.insert(remove->removed);
    if (const auto *update = std::get_if<Update>(&info.proposal.content)) {
        m_updated.insert(info.sender.leaf_index);
        m_new_signature_keys.insert(update->leaf_node.signature_key);
        m_new_encryption_keys.insert(update->leaf_node.encryption_key);
    }
    if (const auto *add = std::get_if<Add>(&info.proposal.content)) {
        m_new_signature_keys.insert(add->key_package.leaf_node.signature_key);
        m_new_encryption_keys.insert(add->key_package.leaf_node.encryption_key);
        m_new_encryption_keys.insert(add->key_package.init_key);
    }
    m_accepted.push_back(info);
    return {};
}

MlsResult<void> ProposalListValidator::check(const ProposalInfo &info) const
{
    const Proposal &proposal = info.proposal;
    const bool external = !m_committer.has_value();

    // Nothing goes with a ReInit (§12.2).
    for (const ProposalInfo &earlier : m_accepted) {
        if (std::holds_alternative<ReInit>(earlier.proposal.content))
            return unexpected(invalid_proposal("a ReInit must be the only proposal of a commit"));
    }
    if (std::holds_alternative<ReInit>(proposal.content) && !m_accepted.empty())
        return unexpected(invalid_proposal("a ReInit must be the only proposal of a commit"));

    return std::visit(
        [&](const auto &body) -> MlsResult<void> {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, Add>) {
                return check_add(body);
            } else if constexpr (std::is_same_v<T, Update>) {
                if (external)
                    return unexpected(invalid_proposal("an external commit cannot carry an Update"));
                return check_update(body, info.sender);
            } else if constexpr (std::is_same_v<T, Remove>) {
                return check_remove(body);
            } else if constexpr (std::is_same_v<T, PreSharedKey>) {
                // External commits may carry PSKs too (§12.2).
                return check_psk(body);
            } else if constexpr (std::is_same_v<T, ReInit>) {
                if (external)
                    return unexpected(invalid_proposal("an external commit cannot carry a ReInit"));
                if (body.version != ProtocolVersion::mls10)
                    return unexpected(invalid_proposal("ReInit to an unknown protocol version"));
                return {};
            } else if constexpr (std::is_same_v<T, ExternalInit>) {
                if (!external)
                    return unexpected(invalid_proposal("an ExternalInit in a member's commit"));
                if (!info.source.is_by_value())
                    return unexpected(invalid_proposal("an ExternalInit must be carried by value"));
                for (const ProposalInfo &earlier : m_accepted) {
                    if (std::holds_alternative<ExternalInit>(earlier.proposal.content))
                        return unexpected(invalid_proposal("more than one ExternalInit"));
                }
                return {};
            } else if constexpr (std::is_same_v<T, GroupContextExtensions>) {
                for (const ProposalInfo &earlier : m_accepted) {
                    if (std::holds_alternative<GroupContextExtensions>(earlier.proposal.content))
                        return unexpected(invalid_proposal("more than one GroupContextExtensions"));
                }
                if (has_duplicates(body.extensions))
                    return unexpected(invalid_proposal("group context extensions repeat a type"));
                return check_external_senders(body.extensions);
            } else {
                static_assert(std::is_same_v<T, CustomProposal>);
                return {};
            }
        },
        proposal.content);
}

MlsResult<void> ProposalListValidator::check_add(const Add &add) const
{
    const KeyPackage &package = add.key_package;
    // The hook has run by now: the provider may read what it wrote for the
    // next epoch.
    if (MlsResult<void> valid =
            validate_key_package(m_config, m_suite, package, &m_context, m_now, true, &m_signatures);
        !valid)
        return valid;
    const LeafNode &leaf = package.leaf_node;

    const CredentialType type = leaf.credential.credential_type();
    for (uint32_t i = 0; i < m_tree.leaf_count().value; ++i) {
        const LeafNode *member = m_tree.leaf_node(LeafIndex(i));
        if (!member || m_removed.count(i))
            continue;
        if (!contains(member->capabilities.credentials, type))
            return unexpected(MlsError::make(MlsError::Kind::InvalidKeyPackage,
                                             leaf_name(i) + " does not support credential type "
                                                 + std::to_string(uint16_t(type))));
        if (!contains(leaf.capabilities.credentials, member->credential.credential_type()))
            return unexpected(MlsError::make(MlsError::Kind::InvalidKeyPackage,
                                             "the new member does not support the credential type of "
                                                 + leaf_name(i)));
        if (member->signature_key == leaf.signature_key)
            return unexpected(MlsError::make(MlsError::Kind::InvalidKeyPackage,
                                             "signature key already used by " + leaf_name(i)));
        if (member->encryption_key == leaf.encryption_key || member->encryption_key == package.init_key)
            return unexpected(MlsError::make(MlsError::Kind::InvalidKeyPackage,
                                             "encryption key already used by " + leaf_name(i)));
    }
    if (parent_holds_key(m_tree, leaf.encryption_key))
        return unexpected(
            MlsError::make(MlsError::Kind::InvalidKeyPackage, "encryption key already used by a parent node"));
    if (m_new_signature_keys.count(leaf.signature_key))
        return unexpected(MlsError::make(MlsError::Kind::InvalidKeyPackage,
                                         "signature key of another proposal in the commit"));
    if (m_new_encryption_keys.count(leaf.encryption_key) || m_new_encryption_keys.count(package.init_key))
        return unexpected(MlsError::make(MlsError::Kind::InvalidKeyPackage,
                                         "encryption key of another proposal in the commit"));
    return {};
}

MlsResult<void> ProposalListValidator::check_update(const Update &update, const Sender &sender) const
{
    if (sender.sender_type != SenderType::member)
        return unexpected(invalid_proposal("an Update not sent by a member"));
    const uint32_t index = sender.leaf_index;
    if (m_committer && *m_committer == index)
        return unexpected(invalid_proposal("the committer's own Update"));
    const LeafNode *current = m_tree.leaf_node(LeafIndex(index));
    if (!current)
        return unexpected(invalid_proposal("an Update from a blank " + leaf_name(index)));
    if (m_updated.count(index))
        return unexpected(invalid_proposal("two Updates of " + leaf_name(index)));
    if (m_removed.count(index))
        return unexpected(invalid_proposal("an Update and a Remove of " + leaf_name(index)));

    const LeafNode &leaf = update.leaf_node;
    if (leaf.leaf_node_source != LeafNodeSource::update)
        return unexpected(invalid_proposal("an Update whose leaf is not of source update"));
    CodecResult<Bytes> tbs = leaf_node_tbs_bytes(leaf, m_context.group_id, index);
    if (!tbs)
        return unexpected(MlsError::from_codec(tbs.error(), "LeafNodeTBS"));
    if (CryptoResult<void> r = m_signatures.verify(m_suite, leaf.signature_key, "LeafNodeTBS", *tbs, leaf.signature);
        !r)
        return unexpected(invalid_proposal("Update leaf signature: " + r.error().message));
    if (CryptoResult<void> r = m_suite.kem_public_key_validate(leaf.encryption_key); !r)
        return unexpected(invalid_proposal("Update leaf key: " + r.error().message));
    if (MlsResult<void> r = check_required_capabilities(leaf.capabilities, m_context.extensions); !r)
        return r;
    if (MlsResult<void> r = check_leaf_in_tree(leaf, m_tree, LeafIndex(index), MlsError::Kind::InvalidProposal); !r)
        return unexpected(invalid_proposal("Update leaf: " + r.error().message));

    for (uint32_t i = 0; i < m_tree.leaf_count().value; ++i) {
        const LeafNode *member = m_tree.leaf_node(LeafIndex(i));
        if (!member)
            continue;
        if (member->encryption_key == leaf.encryption_key)
            return unexpected(invalid_proposal("Update leaf reuses an encryption key of the tree"));
        if (i != index && member->signature_key == leaf.signature_key)
            return unexpected(invalid_proposal("Update leaf reuses the signature key of " + leaf_name(i)));
    }
    if (parent_holds_key(m_tree, leaf.encryption_key))
        return unexpected(invalid_proposal("Update leaf reuses the encryption key of a parent node"));
    if (m_new_signature_keys.count(leaf.signature_key) || m_new_encryption_keys.count(leaf.encryption_key))
        return unexpected(invalid_proposal("Update leaf reuses a key of another proposal"));

    if (m_config.identity_provider) {
        MlsResult<bool> successor = m_config.identity_provider->valid_successor(
            SigningIdentity::of(*current), SigningIdentity::of(leaf), m_context.extensions);
        if (!successor)
            return unexpected(successor.error());
        if (!*successor)
            return unexpected(MlsError::make(MlsError::Kind::IdentityProvider,
                                             "the Update's credential may not succeed the leaf's"));
        if (MlsResult<void> r = m_config.identity_provider->validate_member(
                SigningIdentity::of(leaf), m_now, MemberValidationContext::for_commit(m_context));
            !r)
            return r;
    }
    return {};
}

// The external senders the new context would list, as a joiner checks them.
MlsResult<void> ProposalListValidator::check_external_senders(const ExtensionList &extensions) const
{
    const Extension *extension = find_extension(extensions, ExtensionType::external_senders);
    if (!extension)
        return {};
    CodecResult<ExternalSenders> senders = parse_extension<ExternalSenders>(*extension);
    if (!senders)
        return unexpected(
            MlsError::make(MlsError::Kind::ExtensionDecoding, "external_senders: " + senders.error().message));
    if (!m_config.identity_provider)
        return {};
    for (const ExternalSender &sender : *senders) {
        if (MlsResult<void> r = m_config.identity_provider->validate_external_sender(
                SigningIdentity { sender.signature_key, sender.credential }, m_now, &extensions);
            !r)
            return r;
    }
    return {};
}

MlsResult<void> ProposalListValidator::check_remove(const Remove &remove) const
{
    if (!m_tree.leaf_node(LeafIndex(remove.removed)))
        return unexpected(MlsError::make(MlsError::Kind::RemovingNonMember,
                                         "removing " + leaf_name(remove.removed) + ", which is not a member"));
    if (m_committer && *m_committer == remove.removed)
        return unexpected(invalid_proposal("the committer removes itself"));
    if (m_removed.count(remove.removed))
        return unexpected(invalid_proposal("two Removes of " + leaf_name(remove.removed)));
    if (m_updated.count(remove.removed))
        return unexpected(invalid_proposal("an Update and a Remove of " + leaf_name(remove.removed)));
    return {};
}

MlsResult<void> ProposalListValidator::check_psk(const PreSharedKey &psk) const
{
    if (MlsResult<void> r = PskDetail::check_psk_id(psk.psk, m_suite.kdf_extract_size(), m_successor_usage); !r)
        return r;
    // The same id twice, nonce and all (§12.2): with a fresh nonce the
    // same key may come in again.
    for (const PskWithSecret &earlier : m_psks) {
        if (earlier.id == psk.psk)
            return unexpected(MlsError::make(MlsError::Kind::DuplicatePsk, "the same PreSharedKeyID twice"));
    }
    if (m_psks.size() >= PskDetail::kMaxPsks)
        return unexpected(invalid_commit("more than " + std::to_string(PskDetail::kMaxPsks) + " PSKs"));
    if (psk.psk.psktype == PSKType::resumption
        && (psk.psk.usage == ResumptionPSKUsage::reinit || psk.psk.usage == ResumptionPSKUsage::branch)) {
        for (const PskWithSecret &earlier : m_psks) {
            if (earlier.id.psktype == PSKType::resumption && earlier.id.usage != ResumptionPSKUsage::application)
                return unexpected(MlsError::make(MlsError::Kind::InvalidPskUsage,
                                                 "more than one resumption PSK of usage reinit or branch"));
        }
    }
    return {};
}

MlsResult<void> ProposalListValidator::finish() const
{
    m_failed_at.reset();
    const bool external = !m_committer.has_value();
    size_t external_inits = 0;
    const ExtensionList *new_extensions = nullptr;
    std::optional<size_t> gce_at;
    // Custom types needing support, with where each first appears.
    std::vector<std::pair<ProposalType, size_t>> custom_types;
    for (size_t i = 0; i < m_accepted.size(); ++i) {
        const ProposalInfo &info = m_accepted[i];
        if (std::holds_alternative<ExternalInit>(info.proposal.content))
            ++external_inits;
        if (const auto *gce = std::get_if<GroupContextExtensions>(&info.proposal.content)) {
            new_extensions = &gce->extensions;
            gce_at = i;
        }
        if (const auto *custom = std::get_if<CustomProposal>(&info.proposal.content)) {
            // Every member derives the rules' own proposals again, so only
            // the others need support.
            const ProposalType type = custom->proposal_type;
            if (!info.source.is_rules_added() && !is_default_proposal(type)
                && std::none_of(custom_types.begin(), custom_types.end(),
                                [&](const auto &known) { return known.first == type; }))
                custom_types.emplace_back(type, i);
        }
    }
    if (external && external_inits != 1)
        return unexpected(invalid_commit("an external commit needs exactly one ExternalInit"));

    // The members after the commit: those staying, and those added. Only
    // the staying ones process the commit, so only they need to support its
    // custom proposal types (§12.2); the context extensions concern all.
    struct After
    {
        std::string name;
        const Capabilities *capabilities;
        std::optional<size_t> added_by; // the Add that brings the member in
        std::optional<size_t> updated_by; // the Update that brings these capabilities
    };
    std::vector<After> members;
    for (uint32_t i = 0; i < m_tree.leaf_count().value; ++i) {
        const LeafNode *member = m_tree.leaf_node(LeafIndex(i));
        if (member && !m_removed.count(i))
            members.push_back({ leaf_name(i), &member->capabilities, std::nullopt, std::nullopt });
    }
    for (size_t i = 0; i < m_accepted.size(); ++i) {
        const ProposalInfo &info = m_accepted[i];
        if (const auto *add = std::get_if<Add>(&info.proposal.content))
            members.push_back({ "an added member", &add->key_package.leaf_node.capabilities, i, std::nullopt });
        if (const auto *update = std::get_if<Update>(&info.proposal.content))
            members.push_back(
                { leaf_name(info.sender.leaf_index) + " (updated)", &update->leaf_node.capabilities, std::nullopt, i });
    }

    if (MlsResult<void> r = check_identities(); !r)
        return r;

    for (const After &member : members) {
        if (new_extensions) {
            if (MlsResult<void> r = check_required_capabilities(*member.capabilities, *new_extensions); !r) {
                // The newcomer's key package, or else the extensions.
                m_failed_at = member.added_by ? member.added_by : member.updated_by ? member.updated_by : gce_at;
                return unexpected(
                    invalid_commit("group context extensions: " + member.name + ": " + r.error().message));
            }
        }
        if (member.added_by)
            continue;
        for (const auto &[type, at] : custom_types) {
            if (!contains(member.capabilities->proposals, type)) {
                m_failed_at = member.updated_by ? member.updated_by : at;
                return unexpected(
                    invalid_commit(member.name + " does not support proposal type " + std::to_string(uint16_t(type))));
            }
        }
    }
    return {};
}

// No Add of a client the application already counts as a member (unless
// the commit removes it) or adds twice (RFC 9420 §12.2). Checked over the
// whole list: a rules-added Remove may follow the Add it makes room for.
MlsResult<void> ProposalListValidator::check_identities() const
{
    const bool adds = std::any_of(m_accepted.begin(), m_accepted.end(), [](const ProposalInfo &info) {
        return std::holds_alternative<Add>(info.proposal.content);
    });
    if (!adds || !m_config.identity_provider)
        return {};
    const IdentityProvider &provider = *m_config.identity_provider;
    std::set<Bytes> identities;
    for (uint32_t i = 0; i < m_tree.leaf_count().value; ++i) {
        const LeafNode *member = m_tree.leaf_node(LeafIndex(i));
        if (!member || m_removed.count(i))
            continue;
        MlsResult<Bytes> identity = provider.identity(SigningIdentity::of(*member), m_context.extensions);
        if (!identity)
            return unexpected(identity.error());
        identities.insert(std::move(*identity));
    }
    for (size_t i = 0; i < m_accepted.size(); ++i) {
        const auto *add = std::get_if<Add>(&m_accepted[i].proposal.content);
        if (!add)
            continue;
        MlsResult<Bytes> identity =
            provider.identity(SigningIdentity::of(add->key_package.leaf_node), m_context.extensions);
        if (!identity) {
            m_failed_at = i;
            return unexpected(identity.error());
        }
        if (!identities.insert(std::move(*identity)).second) {
            m_failed_at = i;
            return unexpected(invalid_commit("an Add of a client that is already a member or added twice"));
        }
    }
    return {};
}

bool ProposalListValidator::path_required() const
{
    if (m_accepted.empty())
        return true;
    for (const ProposalInfo &info : m_accepted) {
        switch (info.proposal.proposal_type()) {
        case ProposalType::add:
        case ProposalType::psk:
        case ProposalType::reinit:
            break;
        default:
            // Update, Remove, ExternalInit, GroupContextExtensions (§12.4),
            // and custom types, whose effect we cannot judge.
            return true;
        }
    }
    return false;
}

} // namespace ZivraMls
