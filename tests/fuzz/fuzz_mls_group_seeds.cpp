// Writes the seed corpus of zivra_fuzz_mls_group into the folder given as
// argument: real messages of the fixed group (application message,
// proposals, commits, an external commit), the Welcome and the GroupInfo
// with their trees, snapshots, pending commits, a key package and an epoch
// record, each behind the selector byte of its mode; with pre-shared keys,
// Ann's PSK proposals and commits, commits carrying them for her to sign,
// and Welcomes whose group secrets list them. Then it builds the group a
// second time and checks that the messages apply there as they will in the
// fuzzer: a fixture that does not come out the same would leave the fuzzer
// with seeds that fail at the first signature.
#include "fuzz_mls_group_fixture.h"
#include "fuzz_seed_writer.h"

#include "mls/crypto/labeled.h"
#include "mls/group/commit.h"
#include "mls/group/external_commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/keyschedule/psk.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace ZivraMls;
using namespace ZivraFuzz;

namespace {

struct Seed
{
    std::string name;
    MlsGroupFuzzMode mode;
    Bytes bytes;
};

bool failed(const char *step, const MlsError &error)
{
    std::fprintf(stderr, "zivra_fuzz_mls_group_seeds: %s: %s: %s\n", step, mls_error_name(error.kind),
                 error.message.c_str());
    return false;
}

bool writeSeed(const std::string &folder, const Seed &seed)
{
    return writeSeedFile(folder, seed.name, uint8_t(seed.mode), seed.bytes.data(), seed.bytes.size());
}

Bytes encoded(const MLSMessage &message)
{
    return Codec::encodeToBytes(message);
}

// Cat's Welcome with psks listed in her group secrets, sealed anew to her
// init key. With sealGroupInfo the GroupInfo is sealed again under the
// welcome secret those PSKs give (every one must be in her PSK store), so
// that it opens; her join then ends at the confirmation tag, which Ann's
// epoch, made without them, cannot match.
MlsResult<MLSMessage> welcomeListingPsks(const MlsGroupFixture &f, const MLSMessage &message,
                                         std::vector<PreSharedKeyID> psks, bool sealGroupInfo)
{
    auto examined = examine_welcome(f.cat, message);
    if (!examined)
        return unexpected(examined.error());
    const CipherSuiteProvider &suite = f.annGroup.suite();
    Welcome welcome = std::get<Welcome>(message.message);
    GroupSecrets secrets = examined->group_secrets;
    secrets.psks = std::move(psks);
    if (sealGroupInfo) {
        std::vector<PskWithSecret> withSecrets;
        for (const PreSharedKeyID &id : secrets.psks) {
            auto stored = f.cat.psk_storage->get(id.psk_id);
            if (!stored || !*stored)
                return unexpected(MlsError::make(MlsError::Kind::Storage, "a PSK Cat does not hold"));
            withSecrets.push_back({ id, std::move(**stored) });
        }
        auto pskSecret = derive_psk_secret(suite, withSecrets);
        if (!pskSecret)
            return unexpected(MlsError::from_crypto(pskSecret.error(), "psk_secret"));
        auto welcomeSecret = derive_welcome_secret(suite, secrets.joiner_secret, *pskSecret);
        if (!welcomeSecret)
            return unexpected(MlsError::from_crypto(welcomeSecret.error(), "welcome secret"));
        auto key = welcome_key_and_nonce(suite, *welcomeSecret);
        if (!key)
            return unexpected(MlsError::from_crypto(key.error(), "welcome key"));
        auto sealed = suite.aead_seal(key->key, key->nonce, {}, Codec::encodeToBytes(examined->group_info));
        if (!sealed)
            return unexpected(MlsError::from_crypto(sealed.error(), "sealing the GroupInfo"));
        welcome.encrypted_group_info = std::move(*sealed);
    }
    auto sealedSecrets = encrypt_with_label(suite, examined->key_package.init_key, "Welcome",
                                            welcome.encrypted_group_info, Codec::encodeToBytes(secrets));
    if (!sealedSecrets)
        return unexpected(MlsError::from_crypto(sealedSecrets.error(), "sealing the group secrets"));
    for (EncryptedGroupSecrets &entry : welcome.secrets) {
        if (entry.new_member == examined->key_package_ref)
            entry.encrypted_group_secrets = *sealedSecrets;
    }
    return MLSMessage { ProtocolVersion::mls10, std::move(welcome) };
}

// A Commit (kind 0) or Proposal (1) body for the SignedByAnn mode.
template<typename T>
Bytes signedBody(uint8_t kind, const T &body)
{
    Bytes bytes = { kind };
    const Bytes encodedBody = Codec::encodeToBytes(body);
    bytes.insert(bytes.end(), encodedBody.begin(), encodedBody.end());
    return bytes;
}

// The seeds, made from the fixture's group in epoch 1.
bool makeSeeds(const MlsGroupFixture &f, std::vector<Seed> &seeds)
{
    const Group &ann = f.annGroup;

    // Messages sent without the cached proposal.
    Group quiet = ann;
    quiet.clear_proposal_cache();
    auto application = quiet.encrypt_application_message(Bytes { 'h', 'i' }, Bytes { 'a', 'a', 'd' });
    if (!application)
        return failed("application message", application.error());
    seeds.push_back({ "message-application", MlsGroupFuzzMode::Message, encoded(*application) });
    auto update = quiet.commit_builder().path_required(true).allow_empty(true).build_detached();
    if (!update)
        return failed("update commit", update.error());
    seeds.push_back({ "message-commit-update", MlsGroupFuzzMode::Message, encoded(update->commit) });
    auto removal = quiet.commit_builder().add_proposal(Proposal { Remove { 1 } }).build_detached();
    if (!removal)
        return failed("removing commit", removal.error());
    seeds.push_back({ "message-commit-remove", MlsGroupFuzzMode::Message, encoded(removal->commit) });

    Group proposer = ann;
    auto proposal = proposer.propose_add(f.catKeyPackage, Bytes { 'p' });
    if (!proposal)
        return failed("add proposal", proposal.error());
    seeds.push_back({ "message-proposal-add", MlsGroupFuzzMode::Message, encoded(*proposal) });

    // Cat by value and the cached extensions proposal by reference.
    Group committer = ann;
    auto adding = committer.commit_builder().add_proposal(Proposal { Add { f.catKeyPackage } }).build_detached();
    if (!adding || !adding->welcome)
        return failed("adding commit",
                      adding ? MlsError::make(MlsError::Kind::InvalidCommit, "no Welcome") : adding.error());
    seeds.push_back({ "message-commit-add", MlsGroupFuzzMode::Message, encoded(adding->commit) });
    seeds.push_back({ "message-key-package", MlsGroupFuzzMode::Message, encoded(f.catKeyPackageMessage) });
    Group added = ann;
    if (auto applied = added.apply_pending_commit(adding->pending); !applied)
        return failed("applying the adding commit", applied.error());
    auto addedTree = added.export_ratchet_tree();
    if (!addedTree)
        return failed("tree after the add", addedTree.error());
    seeds.push_back({ "welcome-with-tree", MlsGroupFuzzMode::Welcome,
                      join_message_and_tree(encoded(*adding->welcome), *addedTree) });
    seeds.push_back(
        { "welcome-without-tree", MlsGroupFuzzMode::Welcome, join_message_and_tree(encoded(*adding->welcome), {}) });
    seeds.push_back({ "tree-three-members", MlsGroupFuzzMode::RatchetTree, *addedTree });

    // Pre-shared keys: Ann's proposals of the fixture's external PSK and of
    // this epoch's resumption PSK, and Cat's Welcome listing PSKs, one she
    // holds or ones she cannot have.
    auto nonce = ann.suite().random_bytes(ann.suite().kdf_extract_size());
    if (!nonce)
        return failed("PSK nonce", MlsError::from_crypto(nonce.error(), "random"));
    const Bytes pskNonce(nonce->begin(), nonce->end());
    const PreSharedKeyID externalPsk = PreSharedKeyID::external(kFuzzPskId, pskNonce);
    const PreSharedKeyID resumptionPsk =
        PreSharedKeyID::resumption(ResumptionPSKUsage::application, ann.group_id(), ann.epoch(), pskNonce);
    const PreSharedKeyID unknownPsk = PreSharedKeyID::external(Bytes { 'n', 'o', 'n', 'e' }, pskNonce);
    for (const auto &[name, id] : { std::pair { "message-proposal-psk-external", externalPsk },
                                    std::pair { "message-proposal-psk-resumption", resumptionPsk } }) {
        Group pskProposer = ann;
        auto made = pskProposer.propose(Proposal { PreSharedKey { id } });
        if (!made)
            return failed(name, made.error());
        seeds.push_back({ name, MlsGroupFuzzMode::Message, encoded(*made) });
    }
    auto heldPsk = welcomeListingPsks(f, *adding->welcome, { externalPsk }, true);
    if (!heldPsk)
        return failed("Welcome listing a held PSK", heldPsk.error());
    seeds.push_back(
        { "welcome-psk-with-tree", MlsGroupFuzzMode::Welcome, join_message_and_tree(encoded(*heldPsk), *addedTree) });
    auto missingPsks = welcomeListingPsks(f, *adding->welcome, { unknownPsk, resumptionPsk }, false);
    if (!missingPsks)
        return failed("Welcome listing missing PSKs", missingPsks.error());
    seeds.push_back({ "welcome-psk-missing-with-tree", MlsGroupFuzzMode::Welcome,
                      join_message_and_tree(encoded(*missingPsks), *addedTree) });
    // Commits with PSKs by value, for Ann to sign: one each, both, and with
    // Cat's Add.
    const Proposal externalProposal { PreSharedKey { externalPsk } };
    const Proposal resumptionProposal { PreSharedKey { resumptionPsk } };
    const std::pair<const char *, std::vector<ProposalOrRef>> pskCommits[] = {
        { "signed-commit-psk-external", { { externalProposal } } },
        { "signed-commit-psk-resumption", { { resumptionProposal } } },
        { "signed-commit-psk-both", { { externalProposal }, { resumptionProposal } } },
        { "signed-commit-psk-add", { { Proposal { Add { f.catKeyPackage } } }, { externalProposal } } },
    };
    for (const auto &[name, proposals] : pskCommits)
        seeds.push_back({ name, MlsGroupFuzzMode::SignedByAnn, signedBody(0, Commit { proposals, std::nullopt }) });

    // Real commits with PSKs, as a member makes them: both PSKs for Bob
    // (without the cached proposal), and the external one with Cat's Add
    // (with it), whose Welcome Cat joins from.
    std::optional<PendingCommit> pskPending;
    for (const bool withAdd : { false, true }) {
        Group pskCommitter = withAdd ? ann : quiet;
        const char *name = withAdd ? "message-commit-psk-add" : "message-commit-psk";
        CommitBuilder builder = pskCommitter.commit_builder();
        auto external = pskCommitter.external_psk_proposal(kFuzzPskId);
        if (!external)
            return failed(name, external.error());
        builder.add_proposal(std::move(*external));
        if (withAdd) {
            builder.add_proposal(Proposal { Add { f.catKeyPackage } });
        } else {
            auto resumption = pskCommitter.resumption_psk_proposal(ann.epoch());
            if (!resumption)
                return failed(name, resumption.error());
            builder.add_proposal(std::move(*resumption));
        }
        auto built = builder.build_detached();
        if (!built)
            return failed(name, built.error());
        seeds.push_back({ name, MlsGroupFuzzMode::Message, encoded(built->commit) });
        if (!withAdd) {
            pskPending = built->pending;
            continue;
        }
        if (!built->welcome)
            return failed(name, MlsError::make(MlsError::Kind::InvalidCommit, "no Welcome"));
        if (auto applied = pskCommitter.apply_pending_commit(built->pending); !applied)
            return failed(name, applied.error());
        auto pskTree = pskCommitter.export_ratchet_tree();
        if (!pskTree)
            return failed(name, pskTree.error());
        seeds.push_back({ "welcome-psk-commit-with-tree", MlsGroupFuzzMode::Welcome,
                          join_message_and_tree(encoded(*built->welcome), *pskTree) });
    }

    for (const auto &[name, pending] :
         { std::pair { "pending-add", &adding->pending }, std::pair { "pending-update", &update->pending },
           std::pair { "pending-psk", &*pskPending } }) {
        auto bytes = pending->encode();
        if (!bytes)
            return failed(name, bytes.error());
        seeds.push_back({ name, MlsGroupFuzzMode::PendingCommit, Bytes(bytes->begin(), bytes->end()) });
    }

    for (const auto &[name, group] :
         { std::pair { "snapshot-bob", &f.bobGroup }, std::pair { "snapshot-ann", &ann } }) {
        auto bytes = group->state().encode_snapshot();
        if (!bytes)
            return failed(name, bytes.error());
        seeds.push_back({ name, MlsGroupFuzzMode::Snapshot, Bytes(bytes->begin(), bytes->end()) });
    }
    auto record = f.bobGroup.state().to_past_epoch().encode();
    if (!record)
        return failed("epoch record", record.error());
    seeds.push_back({ "epoch-record", MlsGroupFuzzMode::EpochRecord, Bytes(record->begin(), record->end()) });

    auto tree = ann.export_ratchet_tree();
    if (!tree)
        return failed("tree", tree.error());
    seeds.push_back({ "tree-two-members", MlsGroupFuzzMode::RatchetTree, *tree });
    seeds.push_back({ "key-package", MlsGroupFuzzMode::KeyPackage, encoded(f.catKeyPackageMessage) });

    auto groupInfo = ann.group_info_for_external_join();
    if (!groupInfo)
        return failed("GroupInfo", groupInfo.error());
    seeds.push_back(
        { "external-with-tree", MlsGroupFuzzMode::ExternalJoin, join_message_and_tree(encoded(*groupInfo), *tree) });
    auto external = ExternalCommitBuilder(f.dan).with_tree(*tree).build(*groupInfo);
    if (!external)
        return failed("external commit", external.error());
    seeds.push_back({ "message-commit-external", MlsGroupFuzzMode::Message, encoded(external->commit) });

    // The bodies of the commits and the proposal, for Ann to sign again.
    std::vector<Seed> bodies;
    for (const Seed &seed : seeds) {
        if (seed.mode != MlsGroupFuzzMode::Message)
            continue;
        auto message = Codec::decodeFromBytes<MLSMessage>(seed.bytes);
        const PublicMessage *plain = message ? std::get_if<PublicMessage>(&message->message) : nullptr;
        if (!plain || plain->content.sender != Sender::member(0))
            continue;
        if (const Commit *commit = std::get_if<Commit>(&plain->content.content))
            bodies.push_back({ "signed-" + seed.name, MlsGroupFuzzMode::SignedByAnn, signedBody(0, *commit) });
        else if (const Proposal *proposal = std::get_if<Proposal>(&plain->content.content))
            bodies.push_back({ "signed-" + seed.name, MlsGroupFuzzMode::SignedByAnn, signedBody(1, *proposal) });
    }
    if (bodies.size() != 8) {
        std::fprintf(stderr, "zivra_fuzz_mls_group_seeds: %zu bodies of Ann's messages, not 8\n", bodies.size());
        return false;
    }
    seeds.insert(seeds.end(), bodies.begin(), bodies.end());
    return true;
}

std::optional<MLSMessage> messageBeforeTree(ByteView input, MessageAndTree &parts)
{
    if (!split_message_and_tree(input, parts))
        return std::nullopt;
    auto message = Codec::decodeFromBytes<MLSMessage>(parts.message);
    if (!message)
        return std::nullopt;
    return std::move(*message);
}

// On a second build of the fixture: every message seed but the key package
// is accepted by Bob, Cat joins from the Welcomes of real commits and opens
// the one listing the PSK she holds, Ann applies the pending commits and
// Dan's external join from the GroupInfo is accepted by Bob.
bool seedsApply(const std::vector<Seed> &seeds)
{
    const std::unique_ptr<MlsGroupFixture> again = build_mls_group_fixture();
    if (!again)
        return false;
    for (const Seed &seed : seeds) {
        bool ok = true;
        MlsError error = MlsError::make(MlsError::Kind::Codec, "does not decode");
        auto note = [&](const auto &result) {
            if (!result) {
                ok = false;
                error = result.error();
            }
        };
        if (seed.mode == MlsGroupFuzzMode::Message && seed.name != "message-key-package") {
            auto message = Codec::decodeFromBytes<MLSMessage>(seed.bytes);
            ok = message.has_value();
            if (ok) {
                Group bob = again->bobGroup;
                note(bob.process_incoming_message(*message));
            }
        } else if (seed.mode == MlsGroupFuzzMode::Welcome
                   && (seed.name == "welcome-with-tree" || seed.name == "welcome-psk-commit-with-tree")) {
            MessageAndTree parts;
            const std::optional<MLSMessage> message = messageBeforeTree(seed.bytes, parts);
            ok = message.has_value();
            if (ok)
                note(join_group(again->cat, *message, parts.tree));
        } else if (seed.mode == MlsGroupFuzzMode::Welcome && seed.name == "welcome-psk-with-tree") {
            // Opens with the PSK Cat holds; only the confirmation tag is off.
            MessageAndTree parts;
            const std::optional<MLSMessage> message = messageBeforeTree(seed.bytes, parts);
            ok = message.has_value();
            if (ok)
                note(examine_welcome(again->cat, *message));
        } else if (seed.mode == MlsGroupFuzzMode::PendingCommit) {
            auto pending = PendingCommit::decode(seed.bytes, *again->ann.crypto);
            note(pending);
            if (ok) {
                Group ann = again->annGroup;
                note(ann.apply_pending_commit(*pending));
            }
        } else if (seed.mode == MlsGroupFuzzMode::ExternalJoin) {
            MessageAndTree parts;
            const std::optional<MLSMessage> message = messageBeforeTree(seed.bytes, parts);
            ok = message.has_value();
            if (ok) {
                auto external = ExternalCommitBuilder(again->dan)
                                    .with_tree(Bytes(parts.tree.begin(), parts.tree.end()))
                                    .build(*message);
                note(external);
                if (ok) {
                    Group bob = again->bobGroup;
                    note(bob.process_incoming_message(external->commit));
                }
            }
        } else {
            continue;
        }
        if (!ok)
            return failed(("seed " + seed.name + " on the second build").c_str(), error);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return seedGeneratorMain(argc, argv, "zivra_fuzz_mls_group_seeds", [](const std::string &folder) {
        const std::unique_ptr<MlsGroupFixture> fixture = build_mls_group_fixture();
        std::vector<Seed> seeds;
        if (!fixture || !makeSeeds(*fixture, seeds) || !seedsApply(seeds))
            return false;
        for (const Seed &seed : seeds) {
            if (!writeSeed(folder, seed)) {
                std::fprintf(stderr, "zivra_fuzz_mls_group_seeds: cannot write %s/%s\n", folder.c_str(),
                             seed.name.c_str());
                return false;
            }
        }
        return true;
    });
}
