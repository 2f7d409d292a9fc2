#include "mls/group/key_package.h"

#include "mls/crypto/labeled.h"

#include <algorithm>

namespace ZivraMls {

namespace {

MlsError invalid(std::string message)
{
    return MlsError::make(MlsError::Kind::InvalidKeyPackage, std::move(message));
}

// The leaf's own extensions are listed in its capabilities (defaults are
// implied) and its credential type is.
MlsResult<void> check_leaf_capabilities(const LeafNode &leaf)
{
    if (!contains(leaf.capabilities.credentials, leaf.credential.credential_type()))
        return unexpected(invalid("capabilities do not list the leaf's credential type "
                                  + std::to_string(uint16_t(leaf.credential.credential_type()))));
    for (const Extension &extension : leaf.extensions) {
        if (!is_default_extension(extension.extension_type)
            && !contains(leaf.capabilities.extensions, extension.extension_type))
            return unexpected(invalid("leaf extension " + std::to_string(uint16_t(extension.extension_type))
                                      + " is not in its capabilities"));
    }
    if (has_duplicates(leaf.extensions))
        return unexpected(invalid("leaf extensions repeat a type"));
    return {};
}

} // namespace

bool is_default_extension(ExtensionType type)
{
    return uint16_t(type) >= 1 && uint16_t(type) <= 5;
}

bool is_default_proposal(ProposalType type)
{
    return uint16_t(type) >= 1 && uint16_t(type) <= 7;
}

MlsResult<void> check_no_default_types(const Capabilities &capabilities)
{
    for (ExtensionType type : capabilities.extensions) {
        if (is_default_extension(type))
            return unexpected(
                invalid("capabilities list the default extension type " + std::to_string(uint16_t(type))));
    }
    for (ProposalType type : capabilities.proposals) {
        if (is_default_proposal(type))
            return unexpected(invalid("capabilities list the default proposal type " + std::to_string(uint16_t(type))));
    }
    return {};
}

MlsResult<void> check_required_capabilities(const Capabilities &capabilities, const ExtensionList &group_extensions)
{
    for (const Extension &extension : group_extensions) {
        if (!is_default_extension(extension.extension_type)
            && !contains(capabilities.extensions, extension.extension_type))
            return unexpected(invalid("capabilities lack the group's extension type "
                                      + std::to_string(uint16_t(extension.extension_type))));
    }
    const Extension *required = find_extension(group_extensions, ExtensionType::required_capabilities);
    if (!required)
        return {};
    CodecResult<RequiredCapabilities> parsed = parse_extension<RequiredCapabilities>(*required);
    if (!parsed)
        return unexpected(
            MlsError::make(MlsError::Kind::ExtensionDecoding, "required_capabilities: " + parsed.error().message));
    for (ExtensionType type : parsed->extension_types) {
        if (!is_default_extension(type) && !contains(capabilities.extensions, type))
            return unexpected(
                invalid("capabilities lack the required extension type " + std::to_string(uint16_t(type))));
    }
    for (ProposalType type : parsed->proposal_types) {
        if (!is_default_proposal(type) && !contains(capabilities.proposals, type))
            return unexpected(
                invalid("capabilities lack the required proposal type " + std::to_string(uint16_t(type))));
    }
    for (CredentialType type : parsed->credential_types) {
        if (!contains(capabilities.credentials, type))
            return unexpected(
                invalid("capabilities lack the required credential type " + std::to_string(uint16_t(type))));
    }
    return {};
}

MlsResult<void> check_leaf_in_tree(const LeafNode &leaf, const RatchetTree &tree, std::optional<LeafIndex> replaces,
                                   MlsError::Kind kind)
{
    const auto refuse = [&](std::string message) { return unexpected(MlsError::make(kind, std::move(message))); };
    if (MlsResult<void> r = check_leaf_capabilities(leaf); !r)
        return refuse(r.error().message);
    const CredentialType type = leaf.credential.credential_type();
    for (uint32_t i = 0; i < tree.leaf_count().value; ++i) {
        const LeafNode *member = tree.leaf_node(LeafIndex(i));
        if (!member || (replaces && replaces->value == i))
            continue;
        if (!contains(member->capabilities.credentials, type))
            return refuse("leaf " + std::to_string(i) + " does not support credential type "
                          + std::to_string(uint16_t(type)));
        if (!contains(leaf.capabilities.credentials, member->credential.credential_type()))
            return refuse("capabilities lack the credential type of leaf " + std::to_string(i));
    }
    return {};
}

Capabilities leaf_capabilities(const ClientConfig &config, CipherSuite suite)
{
    Capabilities capabilities = config.settings.capabilities;
    if (!contains(capabilities.versions, ProtocolVersion::mls10))
        capabilities.versions.push_back(ProtocolVersion::mls10);
    if (!contains(capabilities.cipher_suites, suite))
        capabilities.cipher_suites.push_back(suite);
    if (config.signer) {
        const CredentialType own = config.signer->identity.credential.credential_type();
        if (!contains(capabilities.credentials, own))
            capabilities.credentials.push_back(own);
    }
    return capabilities;
}

MlsResult<GeneratedKeyPackage> generate_key_package(const ClientConfig &config, std::optional<Lifetime> lifetime)
{
    MlsResult<const Signer *> signer = config.require_signer();
    if (!signer)
        return unexpected(signer.error());
    MlsResult<std::unique_ptr<CipherSuiteProvider>> provider = config.cipher_suite_provider((*signer)->cipher_suite);
    if (!provider)
        return unexpected(provider.error());
    const CipherSuiteProvider &suite = **provider;
    if (!config.key_package_storage)
        return unexpected(MlsError::make(MlsError::Kind::KeyPackageStorage, "no key-package store configured"));

    const Capabilities capabilities = leaf_capabilities(config, suite.cipher_suite());
    if (MlsResult<void> r = check_no_default_types(capabilities); !r)
        return unexpected(r.error());

    if (!lifetime) {
        const uint64_t now = config.now();
        lifetime = Lifetime { now, now + config.settings.key_package_lifetime_seconds };
    }
    if (lifetime->not_after < lifetime->not_before)
        return unexpected(invalid("lifetime ends before it begins"));

    CryptoResult<HpkeKeyPair> init = suite.kem_generate();
    if (!init)
        return unexpected(MlsError::from_crypto(init.error(), "init key"));
    CryptoResult<HpkeKeyPair> encryption = suite.kem_generate();
    if (!encryption)
        return unexpected(MlsError::from_crypto(encryption.error(), "leaf encryption key"));

    KeyPackage package;
    package.version = ProtocolVersion::mls10;
    package.cipher_suite = suite.cipher_suite();
    package.init_key = init->public_key;
    package.extensions = config.settings.key_package_extensions;

    LeafNode &leaf = package.leaf_node;
    leaf.encryption_key = encryption->public_key;
    leaf.signature_key = (*signer)->identity.signature_key;
    leaf.credential = (*signer)->identity.credential;
    leaf.capabilities = capabilities;
    leaf.leaf_node_source = LeafNodeSource::key_package;
    leaf.lifetime = *lifetime;
    leaf.extensions = config.settings.leaf_node_extensions;
    if (MlsResult<void> r = check_leaf_capabilities(leaf); !r)
        return unexpected(r.error());

    CodecResult<Bytes> leaf_tbs = leaf_node_tbs_bytes(leaf);
    if (!leaf_tbs)
        return unexpected(MlsError::from_codec(leaf_tbs.error(), "LeafNodeTBS"));
    CryptoResult<Bytes> leaf_signature =
        sign_with_label(suite, (*signer)->signature_secret_key, "LeafNodeTBS", *leaf_tbs);
    if (!leaf_signature)
        return unexpected(MlsError::from_crypto(leaf_signature.error(), "signing the leaf"));
    leaf.signature = std::move(*leaf_signature);

    CodecResult<Bytes> package_tbs = key_package_tbs_bytes(package);
    if (!package_tbs)
        return unexpected(MlsError::from_codec(package_tbs.error(), "KeyPackageTBS"));
    CryptoResult<Bytes> package_signature =
        sign_with_label(suite, (*signer)->signature_secret_key, "KeyPackageTBS", *package_tbs);
    if (!package_signature)
        return unexpected(MlsError::from_crypto(package_signature.error(), "signing the key package"));
    package.signature = std::move(*package_signature);

    CodecResult<Bytes> encoded = Codec::encodeToBytesChecked(package);
    if (!encoded)
        return unexpected(MlsError::from_codec(encoded.error(), "key package"));
    CryptoResult<KeyPackageRef> reference = make_key_package_ref(suite, *encoded);
    if (!reference)
        return unexpected(MlsError::from_crypto(reference.error(), "key package reference"));

    KeyPackageData record;
    record.key_package = *encoded;
    record.init_private_key = std::move(init->secret_key);
    record.leaf_private_key = std::move(encryption->secret_key);
    record.expiration = lifetime->not_after;
    if (StorageResult<void> stored = config.key_package_storage->insert(*reference, std::move(record)); !stored)
        return unexpected(
            MlsError::from_storage(MlsError::Kind::KeyPackageStorage, stored.error(), "storing the key package"));

    return GeneratedKeyPackage { MLSMessage { ProtocolVersion::mls10, std::move(package) }, std::move(*reference) };
}

MlsResult<void> validate_key_package(const ClientConfig &config, const CipherSuiteProvider &suite,
                                     const KeyPackage &key_package, const GroupContext *group_context, uint64_t now,
                                     bool validate_identity, const SignatureChecks *checked)
{
    const auto verify = [&](ByteView key, std::string_view label, ByteView content, ByteView signature) {
        return checked ? checked->verify(suite, key, label, content, signature)
                       : verify_with_label(suite, key, label, content, signature);
    };
    if (key_package.version != ProtocolVersion::mls10)
        return unexpected(invalid("protocol version " + std::to_string(uint16_t(key_package.version))));
    if (key_package.cipher_suite != suite.cipher_suite())
        return unexpected(invalid("cipher suite " + std::to_string(key_package.cipher_suite) + " instead of "
                                  + std::to_string(suite.cipher_suite())));
    if (group_context
        && (group_context->version != key_package.version || group_context->cipher_suite != key_package.cipher_suite))
        return unexpected(invalid("version or cipher suite differs from the group's"));

    const LeafNode &leaf = key_package.leaf_node;
    CodecResult<Bytes> package_tbs = key_package_tbs_bytes(key_package);
    if (!package_tbs)
        return unexpected(MlsError::from_codec(package_tbs.error(), "KeyPackageTBS"));
    if (CryptoResult<void> r = verify(leaf.signature_key, "KeyPackageTBS", *package_tbs, key_package.signature); !r)
        return unexpected(invalid("key package signature: " + r.error().message));

    if (leaf.leaf_node_source != LeafNodeSource::key_package || !leaf.lifetime)
        return unexpected(invalid("leaf node source is not key_package"));
    CodecResult<Bytes> leaf_tbs = leaf_node_tbs_bytes(leaf);
    if (!leaf_tbs)
        return unexpected(MlsError::from_codec(leaf_tbs.error(), "LeafNodeTBS"));
    if (CryptoResult<void> r = verify(leaf.signature_key, "LeafNodeTBS", *leaf_tbs, leaf.signature); !r)
        return unexpected(invalid("leaf signature: " + r.error().message));

    if (key_package.init_key == leaf.encryption_key)
        return unexpected(invalid("init key equals the leaf's encryption key"));
    if (CryptoResult<void> r = suite.kem_public_key_validate(key_package.init_key); !r)
        return unexpected(invalid("init key: " + r.error().message));
    if (CryptoResult<void> r = suite.kem_public_key_validate(leaf.encryption_key); !r)
        return unexpected(invalid("leaf encryption key: " + r.error().message));

    if (now < leaf.lifetime->not_before || now > leaf.lifetime->not_after)
        return unexpected(invalid("lifetime " + std::to_string(leaf.lifetime->not_before) + ".."
                                  + std::to_string(leaf.lifetime->not_after) + " does not cover "
                                  + std::to_string(now)));

    if (MlsResult<void> r = check_leaf_capabilities(leaf); !r)
        return r;
    if (has_duplicates(key_package.extensions))
        return unexpected(invalid("key package extensions repeat a type"));
    if (group_context) {
        if (MlsResult<void> r = check_required_capabilities(leaf.capabilities, group_context->extensions); !r)
            return r;
    }

    if (validate_identity && config.identity_provider) {
        const MemberValidationContext context =
            group_context ? MemberValidationContext::for_commit(*group_context) : MemberValidationContext::none();
        if (MlsResult<void> r = config.identity_provider->validate_member(SigningIdentity::of(leaf), now, context); !r)
            return r;
    }
    return {};
}

} // namespace ZivraMls
