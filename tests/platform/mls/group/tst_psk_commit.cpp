// Pre-shared keys in commits: external and resumption PSKs by value and by
// reference, mixed with Add, Update, Remove and GroupContextExtensions, in
// groups of 2 to 10 members on suites 1, 3 and 7; the refusals of bad ones,
// each with its own kind and the receiver left as it was; resumption PSKs
// kept exactly as long as past epochs; the rules hook's say; external and
// pending commits with PSKs.
#include "commit_test_clients.h"

#include "mls/framing/message_protection.h"
#include "mls/group/external_commit.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/keyschedule/psk.h"

#include <string>
#include <vector>

using namespace CommitTest;

namespace {

const Bytes kSharedId = bytes("psk:shared");

// A client of suite holding the shared external PSK (unless told not to).
ClientConfig psk_client(const std::string &name, CipherSuite suite, bool holds_shared = true)
{
    ClientConfig config = make_suite_client(name, suite, nullptr);
    if (holds_shared)
        EXPECT_TRUE(config.psk_storage->insert(kSharedId, SecretBytes(bytes("the shared pre-shared key"))));
    return config;
}

std::vector<Group> psk_group(size_t count, CipherSuite suite, uint32_t retention = 3)
{
    std::vector<ClientConfig> configs;
    for (size_t i = 0; i < count; ++i) {
        configs.push_back(psk_client("member-" + std::to_string(i), suite));
        configs.back().settings.max_epoch_retention = retention;
    }
    return make_group(configs);
}

// Every member but the sender processes the message.
void deliver(std::vector<Group> &members, size_t sender, const MLSMessage &message)
{
    for (size_t i = 0; i < members.size(); ++i) {
        if (i == sender)
            continue;
        auto got = members[i].process_incoming_message(round_trip(message));
        ASSERT_TRUE(got) << "member " << i << ": " << mls_error_name(got.error().kind) << ": " << got.error().message;
    }
}

void expect_agreement(const std::vector<Group> &members)
{
    for (size_t i = 1; i < members.size(); ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        expect_same_epoch(members[0], members[i]);
    }
}

// Builds, applies and has everyone else process a commit of members[committer].
void commit_everywhere(std::vector<Group> &members, size_t committer, CommitBuilder builder)
{
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << mls_error_name(output.error().kind) << ": " << output.error().message;
    ASSERT_TRUE(members[committer].apply_pending_commit(output->pending));
    deliver(members, committer, output->commit);
}

Proposal psk(PreSharedKeyID id)
{
    return Proposal { PreSharedKey { std::move(id) } };
}

Bytes nonce(size_t length, uint8_t fill = 0x5a)
{
    return Bytes(length, fill);
}

const PreSharedKeyID &psk_of(const Proposal &proposal)
{
    return std::get<PreSharedKey>(proposal.content).psk;
}

// committer's genuine commit with its proposals replaced, signed and
// tagged again as a member that skips its own checks would send it; the
// confirmation tag is the genuine one, so anything the checks let through
// fails there at the latest.
MLSMessage forged_commit(const Group &committer, const MLSMessage &genuine, const std::vector<Proposal> &proposals)
{
    const PublicMessage &message = std::get<PublicMessage>(genuine.message);
    FramedContent framed = message.content;
    Commit &commit = std::get<Commit>(framed.content);
    commit.proposals.clear();
    for (const Proposal &proposal : proposals)
        commit.proposals.push_back(ProposalOrRef { proposal });
    auto signed_content = sign_framed_content(committer.suite(), WireFormat::mls_public_message, framed,
                                              committer.context(), committer.state().signature_secret_key);
    EXPECT_TRUE(signed_content);
    if (!signed_content)
        return genuine;
    signed_content->auth.confirmation_tag = message.auth.confirmation_tag;
    auto forged = protect_public_message(committer.suite(), *signed_content, committer.context(),
                                         committer.state().keys.membership_key);
    EXPECT_TRUE(forged);
    return forged ? MLSMessage { ProtocolVersion::mls10, *forged } : genuine;
}

struct GroupShape
{
    CipherSuite suite;
    size_t members;
};

class PskGroups : public ::testing::TestWithParam<GroupShape>
{
};

} // namespace

TEST_P(PskGroups, PsksByValueAndByReferenceKeepEveryoneInStep)
{
    const GroupShape shape = GetParam();
    std::vector<Group> members = psk_group(shape.members, shape.suite);
    ASSERT_EQ(members.size(), shape.members);
    const size_t nh = members[0].suite().kdf_extract_size();

    // By value, with Adds: the joiner holding the PSK joins; the one that
    // lacks it cannot, so the Welcome names the commit's PSK.
    const ClientConfig joiner = psk_client("joiner", shape.suite);
    const ClientConfig outsider = psk_client("outsider", shape.suite, false);
    auto external = members[0].external_psk_proposal(kSharedId);
    ASSERT_TRUE(external) << external.error().message;
    EXPECT_EQ(psk_of(*external).psk_nonce.size(), nh);
    CommitBuilder adds = members[0].commit_builder();
    adds.add_proposal(*external)
        .add_proposal(Proposal { Add { key_package_of(joiner) } })
        .add_proposal(Proposal { Add { key_package_of(outsider) } });
    auto added = adds.build_detached();
    ASSERT_TRUE(added) << added.error().message;
    ASSERT_TRUE(members[0].apply_pending_commit(added->pending));
    deliver(members, 0, added->commit);
    auto tree = members[0].export_ratchet_tree();
    ASSERT_TRUE(tree);
    auto refused = join_group(outsider, round_trip(*added->welcome), ByteView(*tree));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::PskNotFound) << refused.error().message;
    auto joined = join_group(joiner, round_trip(*added->welcome), ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message;
    const uint32_t outsider_leaf = joined->group.own_leaf_index() + 1;
    ASSERT_TRUE(members[0].member_at(outsider_leaf));
    members.push_back(std::move(joined->group));
    expect_agreement(members);
    // An epoch that the joiner holds too.
    CommitBuilder empty = members[1].commit_builder();
    empty.allow_empty(true);
    commit_everywhere(members, 1, empty);

    // By reference, mixed with an Update, a Remove and new context
    // extensions: member 1 names the previous epoch and the shared PSK, the
    // joiner updates its leaf; the committer adds a Remove, the extensions
    // and the current epoch's resumption PSK by value.
    const size_t last = members.size() - 1;
    const uint64_t previous = members[1].epoch() - 1;
    std::vector<std::pair<size_t, MLSMessage>> proposals;
    auto resumption = members[1].resumption_psk_proposal(previous);
    ASSERT_TRUE(resumption) << resumption.error().message;
    EXPECT_EQ(psk_of(*resumption).usage, ResumptionPSKUsage::application);
    EXPECT_EQ(psk_of(*resumption).psk_group_id, members[1].group_id());
    auto proposed = members[1].propose(*resumption);
    ASSERT_TRUE(proposed) << proposed.error().message;
    proposals.emplace_back(1, *proposed);
    proposed = members[1].propose(*members[1].external_psk_proposal(kSharedId));
    ASSERT_TRUE(proposed) << proposed.error().message;
    proposals.emplace_back(1, *proposed);
    proposed = members[last].propose_update();
    ASSERT_TRUE(proposed) << proposed.error().message;
    proposals.emplace_back(last, *proposed);
    for (const auto &[sender, message] : proposals)
        deliver(members, sender, message);

    CommitBuilder mixed = members[0].commit_builder();
    mixed.add_proposal(Proposal { Remove { outsider_leaf } })
        .add_proposal(Proposal { GroupContextExtensions {
            { make_extension(ExtensionType::required_capabilities,
                             RequiredCapabilities { {}, { ProposalType(kChatProposal) }, {} }) } } })
        .add_proposal(*members[0].resumption_psk_proposal(members[0].epoch()));
    auto output = mixed.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_TRUE(members[0].apply_pending_commit(output->pending));
    const Bytes old_leaf_key = members[last].own_leaf_node().encryption_key;
    auto seen = members[last].process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << mls_error_name(seen.error().kind) << ": " << seen.error().message;
    EXPECT_NE(members[last].own_leaf_node().encryption_key, old_leaf_key) << "the Update is applied";
    const NewEpoch &epoch = std::get<CommitReceived>(seen->content).effect.new_epoch;
    size_t psks_by_reference = 0;
    for (const ProposalInfo &info : epoch.applied_proposals)
        psks_by_reference += info.proposal.proposal_type() == ProposalType::psk && info.source.is_by_reference();
    EXPECT_EQ(psks_by_reference, 2u);
    EXPECT_TRUE(epoch.unused_proposals.empty());
    for (size_t i = 1; i < last; ++i) {
        auto got = members[i].process_incoming_message(round_trip(output->commit));
        ASSERT_TRUE(got) << "member " << i << ": " << got.error().message;
    }
    expect_agreement(members);

    // The updated member commits next, with the shared PSK: its new leaf key
    // opens the following paths.
    CommitBuilder next = members[last].commit_builder();
    next.add_proposal(*members[last].external_psk_proposal(kSharedId)).path_required(true);
    commit_everywhere(members, last, next);
    expect_agreement(members);
    auto sent = members[0].encrypt_application_message(bytes("after the PSKs"));
    ASSERT_TRUE(sent);
    deliver(members, 0, *sent);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PskGroups,
                         ::testing::Values(GroupShape { 1, 2 }, GroupShape { 3, 2 }, GroupShape { 7, 2 },
                                           GroupShape { 1, 5 }, GroupShape { 3, 5 }, GroupShape { 7, 5 },
                                           GroupShape { 1, 10 }, GroupShape { 3, 10 }, GroupShape { 7, 10 }),
                         [](const ::testing::TestParamInfo<GroupShape> &info) {
                             return "Suite" + std::to_string(info.param.suite) + "Members"
                                 + std::to_string(info.param.members);
                         });

// Each bad PSK has its own kind, for the committer's own checks and for a
// receiver of a commit that skipped them; the receiver stays as it was.
TEST(PskCommit, BadPsksAreRefusedWithTheirKinds)
{
    std::vector<Group> members = psk_group(3, kSuite);
    ASSERT_EQ(members.size(), 3u);
    for (int i = 0; i < 4; ++i) {
        CommitBuilder empty = members[0].commit_builder();
        empty.allow_empty(true);
        commit_everywhere(members, 0, empty);
    }
    Group &a = members[0];
    Group &b = members[1];
    const uint64_t now = a.epoch();
    ASSERT_EQ(now, 5u);
    const size_t nh = a.suite().kdf_extract_size();
    const Bytes group_id = a.group_id();

    PreSharedKeyID reserved_type = PreSharedKeyID::external(kSharedId, nonce(nh));
    reserved_type.psktype = PSKType::reserved;
    const PreSharedKeyID shared = PreSharedKeyID::external(kSharedId, nonce(nh));
    struct Case
    {
        const char *name;
        std::vector<PreSharedKeyID> psks;
        MlsError::Kind expected;
        // How a receiver gets it: through the wire form, as sent, or not at
        // all (a reserved type does not encode).
        enum { Wire, AsSent, Never } delivery = Wire;
    };
    const std::vector<Case> cases = {
        { "unknown external id",
          { PreSharedKeyID::external(bytes("psk:unknown"), nonce(nh)) },
          MlsError::Kind::PskNotFound },
        { "short nonce", { PreSharedKeyID::external(kSharedId, nonce(nh - 1)) }, MlsError::Kind::InvalidPskNonce },
        { "long nonce", { PreSharedKeyID::external(kSharedId, nonce(nh + 1)) }, MlsError::Kind::InvalidPskNonce },
        { "no nonce", { PreSharedKeyID::external(kSharedId, {}) }, MlsError::Kind::InvalidPskNonce },
        { "the same id twice", { shared, shared }, MlsError::Kind::DuplicatePsk },
        { "an epoch no longer kept",
          { PreSharedKeyID::resumption(ResumptionPSKUsage::application, group_id, now - 4, nonce(nh)) },
          MlsError::Kind::ResumptionPskExpired },
        { "an epoch still to come",
          { PreSharedKeyID::resumption(ResumptionPSKUsage::application, group_id, now + 1, nonce(nh)) },
          MlsError::Kind::PskNotFound },
        { "a group we do not hold",
          { PreSharedKeyID::resumption(ResumptionPSKUsage::application, bytes("elsewhere"), 0, nonce(nh)) },
          MlsError::Kind::PskNotFound },
        { "usage reinit",
          { PreSharedKeyID::resumption(ResumptionPSKUsage::reinit, group_id, now, nonce(nh)) },
          MlsError::Kind::InvalidPskUsage },
        { "usage branch",
          { PreSharedKeyID::resumption(ResumptionPSKUsage::branch, group_id, now, nonce(nh)) },
          MlsError::Kind::InvalidPskUsage },
        { "reserved usage",
          { PreSharedKeyID::resumption(ResumptionPSKUsage::reserved, group_id, now, nonce(nh)) },
          MlsError::Kind::InvalidPskUsage,
          Case::AsSent },
        { "reserved type", { reserved_type }, MlsError::Kind::InvalidPskUsage, Case::Never },
        { "an id beyond the bound",
          { PreSharedKeyID::external(Bytes(257, 'x'), nonce(nh)) },
          MlsError::Kind::InvalidProposal },
    };

    CommitBuilder genuine_builder = a.commit_builder();
    genuine_builder.add_proposal(psk(shared));
    auto genuine = genuine_builder.build_detached();
    ASSERT_TRUE(genuine) << genuine.error().message;

    const Bytes committer_before = snapshot_of(a);
    const Bytes receiver_before = snapshot_of(b);
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Proposal> proposals;
        for (const PreSharedKeyID &id : c.psks)
            proposals.push_back(psk(id));

        CommitBuilder builder = a.commit_builder();
        for (const Proposal &proposal : proposals)
            builder.add_proposal(proposal);
        auto built = builder.build_detached();
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().kind, c.expected) << built.error().message;
        EXPECT_EQ(snapshot_of(a), committer_before);

        if (c.delivery != Case::Never) {
            const MLSMessage forged = forged_commit(a, genuine->commit, proposals);
            auto received = b.process_incoming_message(c.delivery == Case::Wire ? round_trip(forged) : forged);
            ASSERT_FALSE(received);
            EXPECT_EQ(received.error().kind, c.expected) << received.error().message;
            EXPECT_EQ(snapshot_of(b), receiver_before);
        }
        ++ran;
    }
    EXPECT_EQ(ran, 13);

    // The genuine commit passes.
    ASSERT_TRUE(a.apply_pending_commit(genuine->pending));
    ASSERT_TRUE(b.process_incoming_message(round_trip(genuine->commit)));
    expect_same_epoch(a, b);
}

// A PSK the committer lacks, proposed by reference, is left out; one the
// committer holds and a receiver lacks refuses the commit there.
TEST(PskCommit, HoldingsDecide)
{
    std::vector<Group> members = psk_group(3, kSuite);
    ASSERT_EQ(members.size(), 3u);
    Group &a = members[0];
    Group &b = members[1];
    Group &c = members[2];
    const Bytes own_id = bytes("psk:alice-and-bob");
    for (Group *holder : { &a, &b })
        ASSERT_TRUE(holder->config().psk_storage->insert(own_id, SecretBytes(bytes("known to two"))));

    auto unheld = c.external_psk_proposal(own_id);
    ASSERT_FALSE(unheld);
    EXPECT_EQ(unheld.error().kind, MlsError::Kind::PskNotFound);

    // Bob proposes it; Carol commits without it.
    auto proposal = b.propose(*b.external_psk_proposal(own_id));
    ASSERT_TRUE(proposal);
    deliver(members, 1, *proposal);
    CommitBuilder without = c.commit_builder();
    without.allow_empty(true);
    auto left_out = without.build_detached();
    ASSERT_TRUE(left_out) << left_out.error().message;
    ASSERT_EQ(left_out->unused_proposals.size(), 1u);
    EXPECT_EQ(left_out->unused_proposals[0].proposal.proposal_type(), ProposalType::psk);
    EXPECT_TRUE(std::get<Commit>(std::get<PublicMessage>(left_out->commit.message).content.content).proposals.empty());
    ASSERT_TRUE(c.apply_pending_commit(left_out->pending));
    deliver(members, 2, left_out->commit);
    expect_agreement(members);

    CommitBuilder builder = a.commit_builder();
    builder.add_proposal(*a.external_psk_proposal(own_id));
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    const Bytes before = snapshot_of(c);
    auto refused = c.process_incoming_message(round_trip(output->commit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::PskNotFound) << refused.error().message;
    EXPECT_EQ(snapshot_of(c), before);
    ASSERT_TRUE(a.apply_pending_commit(output->pending));
    ASSERT_TRUE(b.process_incoming_message(round_trip(output->commit)));
    expect_same_epoch(a, b);
}

// Resumption PSKs of past epochs live exactly as long as the epochs kept for
// late messages, in memory and in the store's epoch records, and go with them.
TEST(PskCommit, ResumptionPsksAreKeptAsLongAsPastEpochs)
{
    constexpr uint32_t kRetention = 2;
    std::vector<Group> members = psk_group(2, 3, kRetention);
    ASSERT_EQ(members.size(), 2u);
    for (int i = 0; i < 4; ++i) {
        CommitBuilder empty = members[i % 2].commit_builder();
        empty.allow_empty(true);
        commit_everywhere(members, i % 2, empty);
    }
    Group &a = members[0];
    Group &b = members[1];
    ASSERT_EQ(a.epoch(), 5u);
    ASSERT_TRUE(b.write_to_storage());
    auto loaded = Group::load(b.config(), b.group_id());
    ASSERT_TRUE(loaded) << loaded.error().message;

    for (const Group *group : { &b, &*loaded }) {
        SCOPED_TRACE(group == &b ? "in memory" : "loaded from the store");
        for (uint64_t epoch = 0; epoch <= 6; ++epoch) {
            SCOPED_TRACE("epoch " + std::to_string(epoch));
            auto theirs = group->resumption_psk(epoch);
            if (epoch > 5) {
                ASSERT_FALSE(theirs);
                EXPECT_EQ(theirs.error().kind, MlsError::Kind::PskNotFound);
            } else if (epoch < 5 - kRetention) {
                ASSERT_FALSE(theirs);
                EXPECT_EQ(theirs.error().kind, MlsError::Kind::ResumptionPskExpired);
            } else {
                ASSERT_TRUE(theirs) << theirs.error().message;
                auto ours = a.resumption_psk(epoch);
                ASSERT_TRUE(ours) << ours.error().message;
                EXPECT_EQ(plain(*theirs), plain(*ours));
                EXPECT_EQ(theirs->size(), a.suite().kdf_extract_size());
            }
        }
    }
    // One more epoch drops the oldest kept one.
    CommitBuilder empty = a.commit_builder();
    empty.allow_empty(true);
    commit_everywhere(members, 0, empty);
    auto dropped = b.resumption_psk(5 - kRetention);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind, MlsError::Kind::ResumptionPskExpired);
    auto proposal = b.resumption_psk_proposal(5 - kRetention);
    ASSERT_FALSE(proposal);
    EXPECT_EQ(proposal.error().kind, MlsError::Kind::ResumptionPskExpired);
    EXPECT_TRUE(b.resumption_psk_proposal(6 - kRetention));
}

namespace {

// Like the application's: no PSK proposal goes in a commit. Sent ones by
// reference are left out, by value refused; received ones refused.
class NoPskRules final : public MlsRules
{
public:
    MlsResult<ProposalBundle> filter_proposals(CommitDirection direction, const CommitSource &, const Roster &,
                                               const GroupContext &, ProposalBundle proposals) const override
    {
        const auto refuse = [] { return unexpected(MlsError::make(MlsError::Kind::RulesRejected, "no PSKs here")); };
        if (direction == CommitDirection::Receive) {
            if (!proposals.psks().empty())
                return refuse();
            return proposals;
        }
        const auto dropped = proposals.remove_if(
            [](const ProposalInfo &info) { return info.proposal.proposal_type() == ProposalType::psk; });
        for (const ProposalInfo &info : dropped) {
            if (!info.source.is_by_reference())
                return refuse();
        }
        return proposals;
    }
};

} // namespace

// The engine takes PSKs, but the rules hook keeps its say over them.
TEST(PskCommit, RulesThatRefusePsksStillRefuseThem)
{
    ClientConfig alice = psk_client("alice", kSuite);
    ClientConfig bob = psk_client("bob", kSuite);
    bob.rules = std::make_shared<NoPskRules>();
    std::vector<Group> members = make_group({ alice, bob });
    ASSERT_EQ(members.size(), 2u);
    Group &a = members[0];
    Group &b = members[1];

    // Bob's own commits: by value refused, by reference left out.
    CommitBuilder by_value = b.commit_builder();
    by_value.add_proposal(*b.external_psk_proposal(kSharedId));
    auto refused = by_value.build_detached();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::RulesRejected);

    auto proposal = a.propose(*a.external_psk_proposal(kSharedId));
    ASSERT_TRUE(proposal);
    ASSERT_TRUE(b.process_incoming_message(round_trip(*proposal)));
    CommitBuilder by_reference = b.commit_builder();
    by_reference.allow_empty(true);
    auto left_out = by_reference.build_detached();
    ASSERT_TRUE(left_out) << left_out.error().message;
    EXPECT_EQ(left_out->unused_proposals.size(), 1u);

    // Alice's commit with the PSK is refused by Bob's rules.
    auto output = a.commit_builder().build_detached();
    ASSERT_TRUE(output) << output.error().message;
    const Bytes before = snapshot_of(b);
    auto received = b.process_incoming_message(round_trip(output->commit));
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error().kind, MlsError::Kind::RulesRejected);
    EXPECT_EQ(snapshot_of(b), before);
}

// RFC 9420 §12.2 lets an external commit carry PSKs: members holding them
// follow, others refuse; a joiner lacking one cannot build the commit.
TEST(PskCommit, ExternalCommitsCarryPsks)
{
    ClientConfig carol_config = psk_client("carol", kSuite, false);
    std::vector<Group> members = make_group({ psk_client("alice", kSuite), psk_client("bob", kSuite), carol_config });
    ASSERT_EQ(members.size(), 3u);
    auto group_info = members[0].group_info_for_external_join();
    ASSERT_TRUE(group_info);
    auto tree = members[0].export_ratchet_tree();
    ASSERT_TRUE(tree);

    ExternalCommitBuilder lacking(psk_client("erin", kSuite, false));
    lacking.with_tree(*tree).with_external_psk(kSharedId);
    auto refused = lacking.build(round_trip(*group_info));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::PskNotFound);

    ExternalCommitBuilder builder(psk_client("dave", kSuite));
    builder.with_tree(*tree).with_external_psk(kSharedId);
    auto joined = builder.build(round_trip(*group_info));
    ASSERT_TRUE(joined) << joined.error().message;
    const Commit &commit = std::get<Commit>(std::get<PublicMessage>(joined->commit.message).content.content);
    ASSERT_EQ(commit.proposals.size(), 2u);
    EXPECT_EQ(commit.proposals[1].proposal()->proposal_type(), ProposalType::psk);

    const Bytes before = snapshot_of(members[2]);
    auto carol_refuses = members[2].process_incoming_message(round_trip(joined->commit));
    ASSERT_FALSE(carol_refuses);
    EXPECT_EQ(carol_refuses.error().kind, MlsError::Kind::PskNotFound);
    EXPECT_EQ(snapshot_of(members[2]), before);
    for (size_t i = 0; i < 2; ++i) {
        auto seen = members[i].process_incoming_message(round_trip(joined->commit));
        ASSERT_TRUE(seen) << seen.error().message;
        expect_same_epoch(members[i], joined->group);
    }
}

// The pending commit holds the next epoch's keys across a restart, and
// those keys are the key schedule's with the PSKs' psk_secret in the
// commit's order (a commit of PSKs alone has no path: a zero commit secret).
TEST(PskCommit, PsksEnterTheKeyScheduleOfThePendingCommit)
{
    std::vector<Group> members = psk_group(2, 7);
    ASSERT_EQ(members.size(), 2u);
    Group &a = members[0];
    ASSERT_TRUE(a.write_to_storage());
    const Proposal external = *a.external_psk_proposal(kSharedId);
    const Proposal resumption = *a.resumption_psk_proposal(a.epoch());
    CommitBuilder builder = a.commit_builder();
    builder.add_proposal(external).add_proposal(resumption);
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_FALSE(std::get<Commit>(std::get<PublicMessage>(output->commit.message).content.content).path);
    auto encoded = output->pending.encode();
    ASSERT_TRUE(encoded) << encoded.error().message;

    auto reloaded = Group::load(a.config(), a.group_id());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    auto decoded = PendingCommit::decode(*encoded, *a.config().crypto);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_TRUE(reloaded->apply_pending_commit(*decoded));
    ASSERT_TRUE(members[1].process_incoming_message(round_trip(output->commit)));
    expect_same_epoch(*reloaded, members[1]);

    const CipherSuiteProvider &suite = a.suite();
    const PskWithSecret in_order[] = {
        { psk_of(external), SecretBytes(bytes("the shared pre-shared key")) },
        { psk_of(resumption), *a.resumption_psk(a.epoch()) },
    };
    auto psk_secret = derive_psk_secret(suite, in_order);
    ASSERT_TRUE(psk_secret);
    const SecretBytes zero = zero_secret(suite);
    auto expected = derive_epoch_secrets(suite, a.state().keys.init_secret, zero, *psk_secret, reloaded->context());
    ASSERT_TRUE(expected);
    EXPECT_EQ(plain(expected->epoch_authenticator), plain(reloaded->epoch_authenticator()));
    auto without = derive_epoch_secrets(suite, a.state().keys.init_secret, zero, zero, reloaded->context());
    ASSERT_TRUE(without);
    EXPECT_NE(plain(without->epoch_authenticator), plain(reloaded->epoch_authenticator()));
    const PskWithSecret swapped[] = { in_order[1], in_order[0] };
    auto other_order = derive_psk_secret(suite, swapped);
    ASSERT_TRUE(other_order);
    EXPECT_NE(plain(*other_order), plain(*psk_secret));
}
