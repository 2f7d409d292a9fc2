// libFuzzer target over what the MLS engine does with outside input beyond
// parsing, on the fixed group of fuzz_mls_group_fixture.h. The first byte
// selects the mode (MlsGroupFuzzMode):
//   0 an MLSMessage Bob processes on a copy of his group
//   1 a Welcome (+ tree) Cat examines and joins from
//   2 a snapshot loaded as Bob's group from the store
//   3 a PendingCommit decoded and applied to a copy of Ann's group
//   4 a ratchet tree decoded and validated
//   5 a KeyPackage message validated as a member would before adding it
//   6 a GroupInfo (+ tree) Dan joins from by an external commit, which Bob
//     then processes
//   7 an epoch record decoded
//   8 a Commit or Proposal body Ann signs as her PublicMessage, which Bob
//     then processes
// No input may crash; whatever the engine accepts must still encode, and
// whatever decodes must decode again from its encoding to the same bytes.
#include "fuzz_mls_group_fixture.h"

#include "mls/framing/message_protection.h"
#include "mls/group/commit.h"
#include "mls/group/external_commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"
#include "mls/storage/in_memory_storage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

using namespace ZivraMls;
using namespace ZivraFuzz;

namespace {

// A broken invariant is a finding: stop here so libFuzzer keeps the input.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "zivra_fuzz_mls_group: %s\n", what);
        std::abort();
    }
}

// ZIVRA_FUZZ_TRACE=1 tells for each input what the engine said (run the
// fuzzer on single files to see whether the seeds still get through).
bool tracing = false;

template<typename R>
void trace(const char *step, const R &result)
{
    if (!tracing)
        return;
    if (result) {
        std::fprintf(stderr, "%s: accepted\n", step);
        return;
    }
    const char *kind = "";
    if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, MlsError>)
        kind = mls_error_name(result.error().kind);
    std::fprintf(stderr, "%s: refused: %s %s\n", step, kind, result.error().message.c_str());
}

const MlsGroupFixture &fixture()
{
    static const std::unique_ptr<MlsGroupFixture> built = build_mls_group_fixture();
    require(built != nullptr, "the fixed group could not be built");
    return *built;
}

const CipherSuiteProvider &suite()
{
    static const std::unique_ptr<CipherSuiteProvider> provider = [] {
        auto made = fixture().bob.cipher_suite_provider(kFuzzSuite);
        require(made.has_value(), "no suite");
        return std::move(*made);
    }();
    return *provider;
}

// The state's snapshot encodes, decodes and encodes again to the same bytes.
void requireStateEncodes(const GroupState &state)
{
    auto snapshot = state.encode_snapshot();
    require(snapshot.has_value(), "an accepted state does not encode");
    auto again = GroupState::decode_snapshot(*snapshot, *fixture().bob.crypto);
    require(again.has_value(), "an accepted state's snapshot does not decode");
    auto reencoded = again->encode_snapshot();
    require(reencoded.has_value() && *reencoded == *snapshot, "a snapshot does not survive a round trip");
}

std::optional<MLSMessage> decodeMessage(ByteView bytes)
{
    auto message = Codec::decodeFromBytes<MLSMessage>(bytes);
    if (!message)
        return std::nullopt;
    return std::move(*message);
}

// Bob processes the message on a copy of his group: accepted, the state
// still encodes; refused, the group is as it was.
void processOnBob(const MLSMessage &message, const char *step)
{
    Group bob = fixture().bobGroup;
    auto received = bob.process_incoming_message(message);
    trace(step, received);
    if (received) {
        requireStateEncodes(bob.state());
        return;
    }
    static const SecretBytes before = *fixture().bobGroup.state().encode_snapshot();
    auto after = bob.state().encode_snapshot();
    require(after.has_value() && *after == before, "a refused message changed the group");
}

void processMessage(ByteView input)
{
    if (const std::optional<MLSMessage> message = decodeMessage(input))
        processOnBob(*message, "message");
}

void joinFromWelcome(ByteView input)
{
    MessageAndTree parts;
    if (!split_message_and_tree(input, parts))
        return;
    const std::optional<MLSMessage> welcome = decodeMessage(parts.message);
    if (!welcome)
        return;
    const ClientConfig &cat = fixture().cat;
    auto examined = examine_welcome(cat, *welcome);
    trace("examine", examined);
    if (examined)
        trace("welcome secrets", welcome_epoch_secrets(suite(), *examined));
    auto joined = join_group(cat, *welcome, parts.tree.empty() ? std::nullopt : std::optional<ByteView>(parts.tree));
    trace("join", joined);
    if (!joined)
        return;
    require(examined.has_value(), "joined from a Welcome that does not open");
    requireStateEncodes(joined->group.state());
}

void loadSnapshot(ByteView input)
{
    ClientConfig config = fixture().bob;
    auto store = std::make_shared<InMemoryGroupStateStorage>();
    config.group_state_storage = store;
    const Bytes &groupId = fixture().bobGroup.group_id();
    if (!store->write(GroupStateWrite { groupId, SecretBytes(input), {}, {}, {} }))
        return;
    auto loaded = Group::load(config, groupId);
    trace("load", loaded);
    if (!loaded)
        return;
    requireStateEncodes(loaded->state());
}

void applyPendingCommit(ByteView input)
{
    auto pending = PendingCommit::decode(input, *fixture().ann.crypto);
    if (!pending)
        return;
    auto encoded = pending->encode();
    require(encoded.has_value(), "a decoded pending commit does not encode");
    auto again = PendingCommit::decode(*encoded, *fixture().ann.crypto);
    require(again.has_value(), "an encoded pending commit does not decode");
    auto reencoded = again->encode();
    require(reencoded.has_value() && *reencoded == *encoded, "a pending commit does not survive a round trip");

    Group ann = fixture().annGroup;
    auto applied = ann.apply_pending_commit(*pending);
    trace("apply", applied);
    if (applied)
        requireStateEncodes(ann.state());
}

void validateTree(ByteView input)
{
    auto tree = RatchetTree::from_bytes(input);
    if (!tree)
        return;
    auto bytes = tree->to_bytes();
    require(bytes.has_value() && *bytes == Bytes(input.begin(), input.end()), "a tree does not encode to its bytes");
    // Against its own hash, so that the checks past the root hash run.
    auto hash = tree->tree_hash(suite());
    if (!hash)
        return;
    trace("tree", tree->validate(suite(), fixture().bobGroup.group_id(), *hash));
}

void validateKeyPackage(ByteView input)
{
    const std::optional<MLSMessage> message = decodeMessage(input);
    if (!message)
        return;
    const KeyPackage *package = std::get_if<KeyPackage>(&message->message);
    if (!package)
        return;
    const MlsGroupFixture &f = fixture();
    trace("key package", validate_key_package(f.bob, suite(), *package, &f.bobGroup.context(), f.bob.now()));
    (void)validate_key_package(f.bob, suite(), *package, nullptr, f.bob.now());
}

void joinExternally(ByteView input)
{
    MessageAndTree parts;
    if (!split_message_and_tree(input, parts))
        return;
    const std::optional<MLSMessage> groupInfo = decodeMessage(parts.message);
    if (!groupInfo)
        return;
    ExternalCommitBuilder builder(fixture().dan);
    if (!parts.tree.empty())
        builder.with_tree(Bytes(parts.tree.begin(), parts.tree.end()));
    auto joined = builder.build(*groupInfo);
    trace("external join", joined);
    if (!joined)
        return;
    requireStateEncodes(joined->group.state());
    processOnBob(joined->commit, "external commit");
}

void decodeEpochRecord(ByteView input)
{
    auto record = PastEpoch::decode(input, *fixture().bob.crypto);
    if (!record)
        return;
    auto encoded = record->encode();
    require(encoded.has_value(), "a decoded epoch record does not encode");
    auto again = PastEpoch::decode(*encoded, *fixture().bob.crypto);
    require(again.has_value(), "an encoded epoch record does not decode");
}

void processSignedByAnn(ByteView input)
{
    if (input.empty())
        return;
    const MlsGroupFixture &f = fixture();
    const GroupState &ann = f.annGroup.state();
    FramedContent content { ann.context.group_id, ann.context.epoch, Sender::member(0), {}, ApplicationData {} };
    const ByteView body = input.subspan(1);
    if (input[0] % 2 == 0) {
        auto commit = Codec::decodeFromBytes<Commit>(body);
        if (!commit)
            return;
        content.content = std::move(*commit);
    } else {
        auto proposal = Codec::decodeFromBytes<Proposal>(body);
        if (!proposal)
            return;
        content.content = std::move(*proposal);
    }
    auto signedContent = sign_framed_content(suite(), WireFormat::mls_public_message, std::move(content), ann.context,
                                             ann.signature_secret_key);
    if (!signedContent)
        return;
    // Ann cannot know the tag Bob's new epoch gives; Bob checks it last.
    if (signedContent->content.content_type() == ContentType::commit)
        signedContent->auth.confirmation_tag = Bytes(suite().kdf_extract_size(), 0);
    auto message = protect_public_message(suite(), *signedContent, ann.context, ann.keys.membership_key);
    if (!message)
        return;
    processOnBob(MLSMessage { ProtocolVersion::mls10, std::move(*message) }, "signed by Ann");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *trace = std::getenv("ZIVRA_FUZZ_TRACE");
    tracing = trace && *trace && *trace != '0';
    (void)fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const ByteView input(data + 1, size - 1);
    switch (MlsGroupFuzzMode(data[0] % kModeCount)) {
    case MlsGroupFuzzMode::Message:
        processMessage(input);
        break;
    case MlsGroupFuzzMode::Welcome:
        joinFromWelcome(input);
        break;
    case MlsGroupFuzzMode::Snapshot:
        loadSnapshot(input);
        break;
    case MlsGroupFuzzMode::PendingCommit:
        applyPendingCommit(input);
        break;
    case MlsGroupFuzzMode::RatchetTree:
        validateTree(input);
        break;
    case MlsGroupFuzzMode::KeyPackage:
        validateKeyPackage(input);
        break;
    case MlsGroupFuzzMode::ExternalJoin:
        joinExternally(input);
        break;
    case MlsGroupFuzzMode::EpochRecord:
        decodeEpochRecord(input);
        break;
    case MlsGroupFuzzMode::SignedByAnn:
        processSignedByAnn(input);
        break;
    }
    return 0;
}
