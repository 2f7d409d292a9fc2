#include "mls/group/welcome.h"

#include "mls/crypto/labeled.h"
#include "mls/framing/transcript.h"
#include "mls/group/join_p.h"
#include "mls/group/key_package.h"
#include "mls/group/pre_shared_keys_p.h"
#include "mls/keyschedule/psk.h"
#include "mls/keyschedule/secret_tree.h"

#include <algorithm>
#include <set>

namespace ZivraMls {

namespace {

MlsError invalid_group_info(std::string message)
{
    return MlsError::make(MlsError::Kind::InvalidGroupInfo, std::move(message));
}

// The PSK secret of the GroupSecrets' PSK list (RFC 9420 §12.4.3.1): each
// id checked as a commit's would be, at most one of usage reinit or branch
// (the one that names the group this one succeeds); external PSKs from the
// PSK store, resumption ones from the group-state store's copy of their
// group.
MlsResult<SecretBytes> psk_secret_of(const ClientConfig &config, const CipherSuiteProvider &suite,
                                     const std::vector<PreSharedKeyID> &ids)
{
    if (ids.size() > PskDetail::kMaxPsks)
        return unexpected(invalid_group_info("more than " + std::to_string(PskDetail::kMaxPsks) + " PSKs"));
    std::vector<PskWithSecret> psks;
    bool successor = false;
    for (const PreSharedKeyID &id : ids) {
        std::optional<ResumptionPSKUsage> successor_usage;
        if (id.psktype == PSKType::resumption
            && (id.usage == ResumptionPSKUsage::reinit || id.usage == ResumptionPSKUsage::branch)) {
            if (successor)
                return unexpected(MlsError::make(MlsError::Kind::InvalidPskUsage,
                                                 "more than one resumption PSK of usage reinit or branch"));
            successor = true;
            successor_usage = id.usage;
        }
        if (MlsResult<void> r = PskDetail::check_psk_id(id, suite.kdf_extract_size(), successor_usage); !r)
            return unexpected(r.error());
        if (std::any_of(psks.begin(), psks.end(), [&](const PskWithSecret &earlier) { return earlier.id == id; }))
            return unexpected(MlsError::make(MlsError::Kind::DuplicatePsk, "the same PreSharedKeyID twice"));
        MlsResult<SecretBytes> psk = PskDetail::find_psk(config, id, {});
        if (!psk)
            return unexpected(psk.error());
        psks.push_back(PskWithSecret { id, std::move(*psk) });
    }
    CryptoResult<SecretBytes> secret = derive_psk_secret(suite, psks);
    if (!secret)
        return unexpected(MlsError::from_crypto(secret.error(), "PSK secret"));
    return std::move(*secret);
}

} // namespace

namespace JoinDetail {

MlsResult<RatchetTree> validated_joiner_tree(const ClientConfig &config, const CipherSuiteProvider &suite,
                                             const GroupInfo &group_info, std::optional<ByteView> tree_bytes,
                                             uint64_t now, const LeafNode *own_leaf)
{
    const GroupContext &context = group_info.group_context;
    if (has_duplicates(context.extensions))
        return unexpected(invalid_group_info("group context extensions repeat a type"));
    if (has_duplicates(group_info.extensions))
        return unexpected(invalid_group_info("GroupInfo extensions repeat a type"));

    TreeResult<RatchetTree> tree = unexpected(TreeError::make(TreeError::Kind::Malformed));
    if (tree_bytes) {
        tree = RatchetTree::from_bytes(*tree_bytes);
    } else if (const Extension *extension = find_extension(group_info.extensions, ExtensionType::ratchet_tree)) {
        tree = RatchetTree::from_bytes(extension->extension_data);
    } else {
        return unexpected(invalid_group_info("no ratchet tree given and none in the GroupInfo"));
    }
    if (!tree)
        return unexpected(MlsError::from_tree(tree.error(), "ratchet tree"));

    const LeafNode *signer = tree->leaf_node(LeafIndex(group_info.signer));
    if (!signer)
        return unexpected(
            invalid_group_info("the GroupInfo's signer " + std::to_string(group_info.signer) + " is not a member"));
    // A big tree's checks run in parallel; the GroupInfo's signature then
    // runs alongside them, and its refusal still comes first.
    const bool alongside = checks_in_parallel(tree->member_count(), kParallelCheckThreshold);
    MlsResult<void> info_signed;
    const auto verify_info = [&] {
        info_signed = verify_group_info_signature(suite, group_info, signer->signature_key);
    };
    if (!alongside) {
        verify_info();
        if (!info_signed)
            return unexpected(info_signed.error());
    }

    // Credential types in use: every member must support all of them.
    std::set<uint16_t> credential_types;
    for (uint32_t i = 0; i < tree->leaf_count().value; ++i) {
        if (const LeafNode *leaf = tree->leaf_node(LeafIndex(i)))
            credential_types.insert(uint16_t(leaf->credential.credential_type()));
    }

    const MemberValidationContext validation = MemberValidationContext::for_new_group(context);
    std::optional<MlsError> refusal;
    const RatchetTree::LeafCheck check = [&](LeafIndex index, const LeafNode &leaf) -> TreeResult<void> {
        const auto refuse = [&](MlsError error) {
            error.message = "leaf " + std::to_string(index.value) + ": " + error.message;
            refusal = error;
            return unexpected(TreeError::make(TreeError::Kind::LeafInvalid, refusal->message));
        };
        for (uint16_t type : credential_types) {
            if (!contains(leaf.capabilities.credentials, CredentialType(type)))
                return refuse(
                    invalid_group_info("does not support the credential type " + std::to_string(type) + " in use"));
        }
        for (const Extension &extension : leaf.extensions) {
            if (!is_default_extension(extension.extension_type)
                && !contains(leaf.capabilities.extensions, extension.extension_type))
                return refuse(invalid_group_info("extension " + std::to_string(uint16_t(extension.extension_type))
                                                 + " is not in its capabilities"));
        }
        if (MlsResult<void> r = check_required_capabilities(leaf.capabilities, context.extensions); !r)
            return refuse(invalid_group_info(r.error().message));
        if (config.identity_provider) {
            if (MlsResult<void> r =
                    config.identity_provider->validate_member(SigningIdentity::of(leaf), now, validation);
                !r)
                return refuse(r.error());
        }
        return {};
    };
    TreeResult<void> valid;
    const auto validate = [&] {
        valid = tree->validate(suite, context.group_id, context.tree_hash, check, kParallelCheckThreshold, own_leaf);
    };
    if (alongside)
        run_side_by_side(verify_info, validate, true);
    else
        validate();
    if (!info_signed)
        return unexpected(info_signed.error());
    if (!valid) {
        if (refusal)
            return unexpected(*refusal);
        return unexpected(MlsError::from_tree(valid.error(), "ratchet tree"));
    }

    if (const Extension *extension = find_extension(context.extensions, ExtensionType::external_senders)) {
        CodecResult<ExternalSenders> senders = parse_extension<ExternalSenders>(*extension);
        if (!senders)
            return unexpected(
                MlsError::make(MlsError::Kind::ExtensionDecoding, "external_senders: " + senders.error().message));
        if (config.identity_provider) {
            for (const ExternalSender &sender : *senders) {
                if (MlsResult<void> r = config.identity_provider->validate_external_sender(
                        SigningIdentity { sender.signature_key, sender.credential }, now, &context.extensions);
                    !r)
                    return unexpected(r.error());
            }
        }
    }
    return std::move(*tree);
}

} // namespace JoinDetail

MlsResult<ExaminedWelcome> examine_welcome(const ClientConfig &config, const MLSMessage &message)
{
    const Welcome *welcome = std::get_if<Welcome>(&message.message);
    if (!welcome)
        return unexpected(
            MlsError::make(MlsError::Kind::UnexpectedMessageType,
                           "expected a Welcome, got wire format " + std::to_string(uint16_t(message.wire_format()))));
    if (MlsResult<void> r = config.check_protocol_version(message.version); !r)
        return unexpected(r.error());
    MlsResult<std::unique_ptr<CipherSuiteProvider>> provider = config.cipher_suite_provider(welcome->cipher_suite);
    if (!provider)
        return unexpected(provider.error());
    const CipherSuiteProvider &suite = **provider;
    if (!config.key_package_storage)
        return unexpected(MlsError::make(MlsError::Kind::KeyPackageStorage, "no key-package store configured"));

    const EncryptedGroupSecrets *entry = nullptr;
    std::optional<KeyPackageData> record;
    for (const EncryptedGroupSecrets &candidate : welcome->secrets) {
        StorageResult<std::optional<KeyPackageData>> found = config.key_package_storage->get(candidate.new_member);
        if (!found)
            return unexpected(
                MlsError::from_storage(MlsError::Kind::KeyPackageStorage, found.error(), "looking up a key package"));
        if (*found) {
            entry = &candidate;
            record = std::move(**found);
            break;
        }
    }
    if (!entry)
        return unexpected(
            MlsError::make(MlsError::Kind::NoMatchingKeyPackage, "the Welcome names none of our key packages"));

    CodecResult<KeyPackage> package = Codec::decodeFromBytes<KeyPackage>(record->key_package);
    if (!package)
        return unexpected(MlsError::from_codec(package.error(), "stored key package"));
    if (package->cipher_suite != welcome->cipher_suite)
        return unexpected(MlsError::make(MlsError::Kind::UnsupportedCipherSuite,
                                         "the Welcome's suite " + std::to_string(welcome->cipher_suite)
                                             + " is not our key package's"));

    CryptoResult<SecretBytes> secrets_bytes =
        decrypt_with_label(suite, record->init_private_key, package->init_key, "Welcome", welcome->encrypted_group_info,
                           entry->encrypted_group_secrets);
    if (!secrets_bytes)
        return unexpected(MlsError::from_crypto(secrets_bytes.error(), "opening the group secrets"));
    CodecResult<GroupSecrets> secrets = Codec::decodeFromBytes<GroupSecrets>(*secrets_bytes);
    if (!secrets)
        return unexpected(MlsError::from_codec(secrets.error(), "group secrets"));

    MlsResult<SecretBytes> psk_secret = psk_secret_of(config, suite, secrets->psks);
    if (!psk_secret)
        return unexpected(psk_secret.error());

    CryptoResult<SecretBytes> welcome_secret = derive_welcome_secret(suite, secrets->joiner_secret, *psk_secret);
    if (!welcome_secret)
        return unexpected(MlsError::from_crypto(welcome_secret.error(), "welcome secret"));
    CryptoResult<KeyAndNonce> key = welcome_key_and_nonce(suite, *welcome_secret);
    if (!key)
        return unexpected(MlsError::from_crypto(key.error(), "welcome key"));
    CryptoResult<SecretBytes> info_bytes = suite.aead_open(key->key, key->nonce, {}, welcome->encrypted_group_info);
    if (!info_bytes)
        return unexpected(MlsError::from_crypto(info_bytes.error(), "opening the GroupInfo"));
    CodecResult<GroupInfo> group_info = Codec::decodeFromBytes<GroupInfo>(*info_bytes);
    if (!group_info)
        return unexpected(MlsError::from_codec(group_info.error(), "GroupInfo"));

    ExaminedWelcome examined;
    examined.group_info = std::move(*group_info);
    examined.key_package_ref = entry->new_member;
    examined.key_package = std::move(*package);
    examined.key_package_data = std::move(*record);
    examined.group_secrets = std::move(*secrets);
    examined.psk_secret = std::move(*psk_secret);
    return examined;
}

MlsResult<void> verify_group_info_signature(const CipherSuiteProvider &suite, const GroupInfo &group_info,
                                            ByteView signer_public_key)
{
    CodecResult<Bytes> tbs = group_info_tbs_bytes(group_info);
    if (!tbs)
        return unexpected(MlsError::from_codec(tbs.error(), "GroupInfoTBS"));
    if (CryptoResult<void> r = verify_with_label(suite, signer_public_key, "GroupInfoTBS", *tbs, group_info.signature);
        !r)
        return unexpected(invalid_group_info("GroupInfo signature: " + r.error().message));
    return {};
}

MlsResult<EpochSecrets> welcome_epoch_secrets(const CipherSuiteProvider &suite, const ExaminedWelcome &examined)
{
    const GroupContext &context = examined.group_info.group_context;
    CryptoResult<EpochSecrets> secrets =
        derive_epoch_secrets_from_joiner(suite, examined.group_secrets.joiner_secret, examined.psk_secret, context);
    if (!secrets)
        return unexpected(MlsError::from_crypto(secrets.error(), "epoch secrets"));
    if (FramingResult<void> r = verify_confirmation_tag(
            suite, secrets->confirmation_key, context.confirmed_transcript_hash, examined.group_info.confirmation_tag);
        !r)
        return unexpected(MlsError::make(MlsError::Kind::InvalidConfirmationTag,
                                         "the GroupInfo's confirmation tag does not match: " + r.error().message));
    return std::move(*secrets);
}

MlsResult<JoinedGroup> join_group(const ClientConfig &config, const MLSMessage &welcome,
                                  std::optional<ByteView> ratchet_tree)
{
    MlsResult<const Signer *> signer = config.require_signer();
    if (!signer)
        return unexpected(signer.error());
    MlsResult<ExaminedWelcome> examined = examine_welcome(config, welcome);
    if (!examined)
        return unexpected(examined.error());
    const GroupInfo &group_info = examined->group_info;
    const GroupContext &context = group_info.group_context;

    if (MlsResult<void> r = config.check_protocol_version(context.version); !r)
        return unexpected(r.error());
    if (context.cipher_suite != std::get<Welcome>(welcome.message).cipher_suite)
        return unexpected(invalid_group_info("the GroupInfo's suite is not the Welcome's"));
    MlsResult<std::unique_ptr<CipherSuiteProvider>> provider = config.cipher_suite_provider(context.cipher_suite);
    if (!provider)
        return unexpected(provider.error());
    const CipherSuiteProvider &suite = **provider;

    const LeafNode &own_leaf_node = examined->key_package.leaf_node;
    if ((*signer)->identity.signature_key != own_leaf_node.signature_key)
        return unexpected(MlsError::make(MlsError::Kind::SignerNotFound,
                                         "the configured signer does not hold the key package's signature key"));

    const uint64_t now = config.now();
    MlsResult<RatchetTree> tree =
        JoinDetail::validated_joiner_tree(config, suite, group_info, ratchet_tree, now, &own_leaf_node);
    if (!tree)
        return unexpected(tree.error());
    if (MlsResult<void> r = JoinDetail::check_successor(config, context, *tree, examined->group_secrets.psks); !r)
        return unexpected(r.error());

    std::optional<LeafIndex> own =
        tree->find_leaf([&](LeafIndex, const LeafNode &leaf) { return leaf == own_leaf_node; });
    if (!own)
        return unexpected(MlsError::make(MlsError::Kind::NoMatchingKeyPackage,
                                         "the group's tree does not hold our key package's leaf"));

    TreeKemPrivate tree_private =
        TreeKemPrivate::for_leaf(*own, examined->key_package_data.leaf_private_key, own_leaf_node.encryption_key);
    if (examined->group_secrets.path_secret) {
        const LeafIndex sender(group_info.signer);
        if (sender == *own)
            return unexpected(invalid_group_info("a path secret from our own leaf"));
        const NodeIndex ancestor = common_ancestor(*own, sender);
        if (TreeResult<void> r =
                tree_private.set_path_secret(suite, *tree, ancestor, examined->group_secrets.path_secret->path_secret);
            !r)
            return unexpected(MlsError::from_tree(r.error(), "path secret"));
    }

    MlsResult<EpochSecrets> secrets = welcome_epoch_secrets(suite, *examined);
    if (!secrets)
        return unexpected(secrets.error());

    FramingResult<Bytes> interim =
        interim_transcript_hash(suite, context.confirmed_transcript_hash, group_info.confirmation_tag);
    if (!interim)
        return unexpected(MlsError::from_framing(interim.error(), "interim transcript hash"));
    SecretTreeResult<SecretTree> secret_tree =
        SecretTree::create(suite, secrets->encryption_secret, tree->leaf_count());
    if (!secret_tree)
        return unexpected(MlsError::from_secret_tree(secret_tree.error(), "secret tree"));

    GroupState state;
    state.context = context;
    state.tree = std::move(*tree);
    state.tree_private = std::move(tree_private);
    state.interim_transcript_hash = std::move(*interim);
    state.confirmation_tag = group_info.confirmation_tag;
    state.signature_secret_key = (*signer)->signature_secret_key;
    state.keys = EpochKeys::from(*secrets);
    state.secret_tree = std::move(*secret_tree);
    state.pending_key_package_ref = examined->key_package_ref;

    MlsResult<Group> group = Group::from_state(config, std::move(state));
    if (!group)
        return unexpected(group.error());
    return JoinedGroup { std::move(*group), group_info.extensions, group_info.signer };
}

} // namespace ZivraMls
