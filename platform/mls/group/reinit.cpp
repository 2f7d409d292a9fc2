#include "mls/group/reinit.h"

#include "mls/group/commit_p.h"
#include "mls/group/group_p.h"
#include "mls/group/join_p.h"

#include <algorithm>
#include <set>

namespace ZivraMls {

namespace {

MlsError mismatch(std::string message)
{
    return MlsError::make(MlsError::Kind::ResumptionMismatch, std::move(message));
}

// Who a member is for the application: the identity provider's identity,
// or the credential itself without one.
MlsResult<Bytes> member_identity(const ClientConfig &config, const SigningIdentity &identity,
                                 const ExtensionList &extensions)
{
    if (config.identity_provider)
        return config.identity_provider->identity(identity, extensions);
    CodecResult<Bytes> encoded = Codec::encodeToBytesChecked(identity.credential);
    if (!encoded)
        return unexpected(MlsError::from_codec(encoded.error(), "credential"));
    return std::move(*encoded);
}

MlsResult<std::set<Bytes>> tree_identities(const ClientConfig &config, const RatchetTree &tree,
                                           const ExtensionList &extensions)
{
    std::set<Bytes> identities;
    for (uint32_t i = 0; i < tree.leaf_count().value; ++i) {
        const LeafNode *leaf = tree.leaf_node(LeafIndex(i));
        if (!leaf)
            continue;
        MlsResult<Bytes> identity = member_identity(config, SigningIdentity::of(*leaf), extensions);
        if (!identity)
            return unexpected(identity.error());
        identities.insert(std::move(*identity));
    }
    return identities;
}

// Every identity of `part` is one of `whole`'s.
MlsResult<void> check_subset(const std::set<Bytes> &part, const std::set<Bytes> &whole, const std::string &what)
{
    if (!std::includes(whole.begin(), whole.end(), part.begin(), part.end()))
        return unexpected(mismatch(what));
    return {};
}

// Creates the successor with us as its one member and commits the Adds
// and the resumption PSK that links it to old.
MlsResult<SuccessorGroup> start_successor(const Group &old, ClientConfig config, Bytes group_id,
                                          ExtensionList extensions, CipherSuite suite,
                                          std::vector<KeyPackage> key_packages, ResumptionPSKUsage usage,
                                          uint64_t psk_epoch)
{
    MlsResult<const Signer *> signer = config.require_signer();
    if (!signer)
        return unexpected(signer.error());
    if ((*signer)->cipher_suite != suite)
        return unexpected(
            MlsError::make(MlsError::Kind::SignerNotFound, "no signer for cipher suite " + std::to_string(suite)));
    // We hold it (a ReInit-ended group keeps it), so a lookup cannot fail
    // later for a reason the caller does not see now.
    if (MlsResult<SecretBytes> held = old.resumption_psk(psk_epoch); !held)
        return unexpected(held.error());

    MlsResult<Group> created = Group::create(std::move(config), std::move(group_id), std::move(extensions));
    if (!created)
        return unexpected(created.error());
    CryptoResult<SecretBytes> nonce = created->suite().random_bytes(created->suite().kdf_extract_size());
    if (!nonce)
        return unexpected(MlsError::from_crypto(nonce.error(), "psk nonce"));

    CommitDetail::CommitInputs inputs;
    inputs.by_value.push_back(Proposal { PreSharedKey {
        PreSharedKeyID::resumption(usage, old.group_id(), psk_epoch, Bytes(nonce->begin(), nonce->end())) } });
    for (KeyPackage &package : key_packages)
        inputs.by_value.push_back(Proposal { Add { std::move(package) } });
    inputs.successor_usage = usage;
    inputs.resumption_lookup = [&old](ByteView id, uint64_t epoch) -> MlsResult<SecretBytes> {
        if (!std::equal(id.begin(), id.end(), old.group_id().begin(), old.group_id().end()))
            return unexpected(MlsError::make(MlsError::Kind::PskNotFound, "a resumption PSK of another group"));
        return old.resumption_psk(epoch);
    };
    MlsResult<CommitDetail::BuiltCommit> built =
        CommitDetail::build_commit(created->state(), created->config(), created->suite(), std::move(inputs));
    if (!built)
        return unexpected(built.error());
    MlsResult<Group> group = Group::from_state(created->config(), std::move(built->next));
    if (!group)
        return unexpected(group.error());
    return SuccessorGroup { std::move(*group), std::move(built->welcome) };
}

// The identities of the key packages and of config's signer, for the new
// group's context extensions.
MlsResult<std::set<Bytes>> new_identities(const ClientConfig &config, const std::vector<KeyPackage> &key_packages,
                                          const ExtensionList &extensions)
{
    std::set<Bytes> identities;
    MlsResult<const Signer *> signer = config.require_signer();
    if (!signer)
        return unexpected(signer.error());
    MlsResult<Bytes> own = member_identity(config, (*signer)->identity, extensions);
    if (!own)
        return unexpected(own.error());
    identities.insert(std::move(*own));
    for (const KeyPackage &package : key_packages) {
        MlsResult<Bytes> identity = member_identity(config, SigningIdentity::of(package.leaf_node), extensions);
        if (!identity)
            return unexpected(identity.error());
        identities.insert(std::move(*identity));
    }
    return identities;
}

} // namespace

MlsResult<SuccessorGroup> reinit_group(const Group &old, ClientConfig config, std::vector<KeyPackage> key_packages)
{
    if (old.state().removed)
        return unexpected(MlsError::make(MlsError::Kind::RemovedFromGroup, "a commit removed us from the group"));
    if (!old.state().reinit)
        return unexpected(mismatch("the group was not ended by a ReInit"));
    const ReInit &reinit = *old.state().reinit;
    if (MlsResult<void> r = config.check_protocol_version(reinit.version); !r)
        return unexpected(r.error());

    MlsResult<std::set<Bytes>> before = tree_identities(config, old.state().tree, old.context().extensions);
    if (!before)
        return unexpected(before.error());
    MlsResult<std::set<Bytes>> after = new_identities(config, key_packages, reinit.extensions);
    if (!after)
        return unexpected(after.error());
    if (MlsResult<void> r = check_subset(*before, *after, "the key packages leave out a member of the group"); !r)
        return unexpected(r.error());

    // The ReInit's epoch: the last one of the old group.
    return start_successor(old, std::move(config), reinit.group_id, reinit.extensions, reinit.cipher_suite,
                           std::move(key_packages), ResumptionPSKUsage::reinit, old.epoch());
}

MlsResult<SuccessorGroup> branch_group(const Group &old, ClientConfig config, Bytes group_id,
                                       std::vector<KeyPackage> key_packages, ExtensionList context_extensions)
{
    if (MlsResult<void> active = GroupDetail::check_active(old.state()); !active)
        return unexpected(active.error());
    MlsResult<std::set<Bytes>> members = tree_identities(config, old.state().tree, old.context().extensions);
    if (!members)
        return unexpected(members.error());
    MlsResult<std::set<Bytes>> branched = new_identities(config, key_packages, context_extensions);
    if (!branched)
        return unexpected(branched.error());
    if (MlsResult<void> r = check_subset(*branched, *members, "a member of the branch is not a member of the group");
        !r)
        return unexpected(r.error());
    return start_successor(old, std::move(config), std::move(group_id), std::move(context_extensions),
                           old.cipher_suite(), std::move(key_packages), ResumptionPSKUsage::branch, old.epoch());
}

namespace JoinDetail {

MlsResult<void> check_successor(const ClientConfig &config, const GroupContext &context, const RatchetTree &tree,
                                const std::vector<PreSharedKeyID> &psks)
{
    const auto linking = std::find_if(psks.begin(), psks.end(), [](const PreSharedKeyID &id) {
        return id.psktype == PSKType::resumption
            && (id.usage == ResumptionPSKUsage::reinit || id.usage == ResumptionPSKUsage::branch);
    });
    if (linking == psks.end())
        return {};
    const bool reinit = linking->usage == ResumptionPSKUsage::reinit;
    if (context.epoch != 1)
        return unexpected(mismatch("a successor group at epoch " + std::to_string(context.epoch) + " instead of 1"));

    // The PSK was found there already, so the group is stored.
    MlsResult<Group> old = Group::load(config, linking->psk_group_id);
    if (!old) {
        if (old.error().kind == MlsError::Kind::UnknownGroup)
            return unexpected(
                MlsError::make(MlsError::Kind::PskNotFound, "the group the successor resumes is not stored"));
        return unexpected(old.error());
    }
    const GroupContext &before = old->context();

    MlsResult<std::set<Bytes>> old_members = tree_identities(config, old->state().tree, before.extensions);
    if (!old_members)
        return unexpected(old_members.error());
    MlsResult<std::set<Bytes>> new_members = tree_identities(config, tree, context.extensions);
    if (!new_members)
        return unexpected(new_members.error());

    if (reinit) {
        // The last commit of the old group carried the ReInit this group follows.
        const std::optional<ReInit> &ended = old->state().reinit;
        if (!ended || before.epoch != linking->psk_epoch)
            return unexpected(
                mismatch("the resumed group was not ended by a ReInit in epoch " + std::to_string(linking->psk_epoch)));
        if (ended->group_id != context.group_id || ended->version != context.version
            || ended->cipher_suite != context.cipher_suite || ended->extensions != context.extensions)
            return unexpected(mismatch("the group is not the one the ReInit describes"));
        return check_subset(*old_members, *new_members, "a member of the re-initialised group is missing");
    }
    if (before.version != context.version || before.cipher_suite != context.cipher_suite)
        return unexpected(mismatch("a branch of another version or cipher suite"));
    return check_subset(*new_members, *old_members, "a member of the branch is not a member of the group");
}

} // namespace JoinDetail

} // namespace ZivraMls
