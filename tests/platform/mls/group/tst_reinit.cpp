// Groups that succeed another: a commit carrying a ReInit ends a group, its
// members move to the successor from a Welcome naming the old group's last
// resumption PSK (a member that missed the ReInit cannot); subgroups branch
// off with a branch PSK; joiners check a successor against the group it
// resumes, as their store holds it.
#include "commit_test_clients.h"

#include "mls/group/commit_p.h"
#include "mls/group/reinit.h"

#include <functional>
#include <string>
#include <vector>

using namespace CommitTest;

namespace {

// The same client (name, stores) signing for another suite.
ClientConfig on_suite(const ClientConfig &base, CipherSuite suite)
{
    ClientConfig config = base;
    auto provider = config.crypto->cipher_suite_provider(suite);
    EXPECT_TRUE(provider);
    auto keys = provider->signature_key_generate();
    EXPECT_TRUE(keys);
    config.signer = Signer { SigningIdentity { keys->public_key, base.signer->identity.credential }, suite,
                             std::move(keys->secret_key) };
    config.settings.capabilities.cipher_suites = { suite };
    return config;
}

void deliver(std::vector<Group *> receivers, const MLSMessage &message)
{
    for (Group *receiver : receivers) {
        auto got = receiver->process_incoming_message(round_trip(message));
        ASSERT_TRUE(got) << mls_error_name(got.error().kind) << ": " << got.error().message;
    }
}

void advance(Group &committer, std::vector<Group *> others)
{
    auto output = committer.commit_builder().allow_empty(true).build_detached();
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_TRUE(committer.apply_pending_commit(output->pending));
    deliver(std::move(others), output->commit);
}

Extension chat_required()
{
    return make_extension(ExtensionType::required_capabilities,
                          RequiredCapabilities { {}, { ProposalType(kChatProposal) }, {} });
}

// A successor made the way a member that skips the creator's checks would:
// group_id with these extensions under config, optionally an empty commit
// first, then the Adds and one resumption PSK (usage, old group, epoch).
struct Forgery
{
    Bytes group_id = bytes("successor");
    ExtensionList extensions;
    ResumptionPSKUsage usage = ResumptionPSKUsage::reinit;
    std::optional<uint64_t> epoch; // old's current one when not set
    bool empty_commit_first = false;
};

MlsResult<SuccessorGroup> forge(const Group &old, const ClientConfig &config, std::vector<KeyPackage> key_packages,
                                const Forgery &forgery)
{
    auto created = Group::create(config, forgery.group_id, forgery.extensions);
    if (!created)
        return unexpected(created.error());
    if (forgery.empty_commit_first) {
        auto empty = created->commit_builder().allow_empty(true).build_detached();
        if (!empty || !created->apply_pending_commit(empty->pending))
            return unexpected(MlsError::make(MlsError::Kind::InvalidCommit, "empty commit"));
    }
    CommitDetail::CommitInputs inputs;
    inputs.by_value.push_back(Proposal {
        PreSharedKey { PreSharedKeyID::resumption(forgery.usage, old.group_id(), forgery.epoch.value_or(old.epoch()),
                                                  Bytes(created->suite().kdf_extract_size(), 7)) } });
    for (KeyPackage &package : key_packages)
        inputs.by_value.push_back(Proposal { Add { std::move(package) } });
    inputs.successor_usage = forgery.usage;
    inputs.resumption_lookup = [&old](ByteView, uint64_t epoch) { return old.resumption_psk(epoch); };
    auto built = CommitDetail::build_commit(created->state(), created->config(), created->suite(), std::move(inputs));
    if (!built)
        return unexpected(built.error());
    auto group = Group::from_state(created->config(), std::move(built->next));
    if (!group)
        return unexpected(group.error());
    return SuccessorGroup { std::move(*group), std::move(built->welcome) };
}

MlsResult<JoinedGroup> join(const ClientConfig &config, const SuccessorGroup &successor)
{
    auto tree = successor.group.export_ratchet_tree();
    EXPECT_TRUE(tree);
    EXPECT_TRUE(successor.welcome);
    return join_group(config, round_trip(*successor.welcome), ByteView(*tree));
}

struct SuiteChange
{
    CipherSuite from;
    CipherSuite to;
};

class Reinit : public ::testing::TestWithParam<SuiteChange>
{
};

} // namespace

TEST_P(Reinit, ReInitEndsTheGroupAndItsMembersMoveToTheSuccessor)
{
    const SuiteChange change = GetParam();
    std::vector<ClientConfig> configs;
    for (const char *name : { "alice", "bob", "carol", "dave" })
        configs.push_back(make_suite_client(name, change.from, nullptr));
    std::vector<Group> members = make_group(configs);
    ASSERT_EQ(members.size(), 4u);
    Group &alice = members[0];
    Group &bob = members[1];
    Group &carol = members[2];
    Group &dave = members[3];
    auto late = dave.encrypt_application_message(bytes("still in the old group"));
    ASSERT_TRUE(late);

    // Bob proposes the ReInit, Alice commits it; Dave misses the commit.
    const ReInit reinit { bytes("successor"), ProtocolVersion::mls10, change.to, { chat_required() } };
    auto proposal = bob.propose(Proposal { reinit });
    ASSERT_TRUE(proposal) << proposal.error().message;
    deliver({ &alice, &carol, &dave }, *proposal);
    auto early = reinit_group(alice, on_suite(configs[0], change.to), {});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, MlsError::Kind::ResumptionMismatch) << "the group is not ended yet";
    auto output = alice.commit_builder().build_detached();
    ASSERT_TRUE(output) << output.error().message;
    auto applied = alice.apply_pending_commit(output->pending);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(applied->effect.kind, CommitEffect::Kind::ReInit);
    for (Group *member : { &bob, &carol }) {
        auto seen = member->process_incoming_message(round_trip(output->commit));
        ASSERT_TRUE(seen) << seen.error().message;
        const CommitEffect &effect = std::get<CommitReceived>(seen->content).effect;
        EXPECT_EQ(effect.kind, CommitEffect::Kind::ReInit);
        EXPECT_EQ(effect.reinit, reinit);
    }
    // The ended group acts no more, but keeps its last resumption PSK, also
    // after a write and a load.
    const uint64_t last = alice.epoch();
    const Bytes last_psk = plain(*alice.resumption_psk(last));
    for (Group *ended : { &alice, &bob, &carol }) {
        ASSERT_TRUE(ended->write_to_storage());
        auto loaded = Group::load(ended->config(), ended->group_id());
        ASSERT_TRUE(loaded) << loaded.error().message;
        for (Group *group : { ended, &*loaded }) {
            EXPECT_EQ(group->encrypt_application_message(bytes("x")).error().kind, MlsError::Kind::GroupReinitialized);
            EXPECT_EQ(group->propose_update().error().kind, MlsError::Kind::GroupReinitialized);
            EXPECT_EQ(group->commit_builder().allow_empty(true).build_detached().error().kind,
                      MlsError::Kind::GroupReinitialized);
            EXPECT_EQ(group->group_info_for_external_join().error().kind, MlsError::Kind::GroupReinitialized);
            EXPECT_EQ(group->process_incoming_message(round_trip(*late)).error().kind,
                      MlsError::Kind::GroupReinitialized);
            auto kept = group->resumption_psk(last);
            ASSERT_TRUE(kept) << kept.error().message;
            EXPECT_EQ(plain(*kept), last_psk);
        }
    }
    ASSERT_TRUE(dave.write_to_storage());

    std::vector<ClientConfig> next;
    for (const ClientConfig &config : configs)
        next.push_back(on_suite(config, change.to));
    std::vector<KeyPackage> others = { key_package_of(next[1]), key_package_of(next[2]), key_package_of(next[3]) };

    // The creator's checks: every other member comes along, under a signer
    // of the new suite.
    auto short_one = reinit_group(alice, next[0], { others[0], others[1] });
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error().kind, MlsError::Kind::ResumptionMismatch);
    if (change.from != change.to) {
        auto old_signer = reinit_group(alice, configs[0], others);
        ASSERT_FALSE(old_signer);
        EXPECT_EQ(old_signer.error().kind, MlsError::Kind::SignerNotFound);
    }

    auto successor = reinit_group(alice, next[0], others);
    ASSERT_TRUE(successor) << mls_error_name(successor.error().kind) << ": " << successor.error().message;
    const Group &created = successor->group;
    EXPECT_EQ(created.epoch(), 1u);
    EXPECT_EQ(created.group_id(), reinit.group_id);
    EXPECT_EQ(created.cipher_suite(), change.to);
    EXPECT_EQ(created.context().extensions, reinit.extensions);

    std::vector<Group> moved { created };
    for (size_t i : { 1, 2 }) {
        auto joined = join(next[i], *successor);
        ASSERT_TRUE(joined) << mls_error_name(joined.error().kind) << ": " << joined.error().message;
        expect_same_epoch(created, joined->group);
        moved.push_back(std::move(joined->group));
    }
    // Dave's store still has the epoch before the ReInit: he lacks the PSK.
    auto missed = join(next[3], *successor);
    ASSERT_FALSE(missed);
    EXPECT_EQ(missed.error().kind, MlsError::Kind::PskNotFound) << missed.error().message;

    auto hello = moved[1].encrypt_application_message(bytes("in the successor"));
    ASSERT_TRUE(hello);
    deliver({ &moved[0], &moved[2] }, *hello);
}

INSTANTIATE_TEST_SUITE_P(Suites, Reinit,
                         ::testing::Values(SuiteChange { 1, 3 }, SuiteChange { 3, 1 }, SuiteChange { 7, 7 }),
                         [](const ::testing::TestParamInfo<SuiteChange> &info) {
                             return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

// A successor that does not match the group it names is refused by the
// joiner: each forgery below would let its creator pass off another group.
TEST(ReinitWelcome, TheJoinerChecksTheSuccessorAgainstTheGroupItResumes)
{
    const ClientConfig alice_config = make_client("alice");
    const ClientConfig bob_config = make_client("bob");
    const ClientConfig carol_config = make_client("carol");
    std::vector<Group> members = make_group({ alice_config, bob_config, carol_config });
    ASSERT_EQ(members.size(), 3u);
    Group &alice = members[0];
    advance(alice, { &members[1], &members[2] });
    const ReInit reinit { bytes("successor"), ProtocolVersion::mls10, kSuite, {} };
    auto ended = alice.commit_builder().add_proposal(Proposal { reinit }).build_detached();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(alice.apply_pending_commit(ended->pending));
    deliver({ &members[1], &members[2] }, ended->commit);
    ASSERT_TRUE(members[1].write_to_storage());

    const auto bob_and = [&](std::vector<KeyPackage> more) {
        more.insert(more.begin(), key_package_of(bob_config));
        return more;
    };
    struct Case
    {
        const char *name;
        Forgery forgery;
        bool with_carol;
    };
    const std::vector<Case> cases = {
        { "another group id", { bytes("elsewhere") }, true },
        { "other extensions", { bytes("successor"), { chat_required() } }, true },
        { "a member left out", {}, false },
        { "epoch 2", { bytes("successor"), {}, ResumptionPSKUsage::reinit, std::nullopt, true }, true },
        { "an epoch before the ReInit",
          { bytes("successor"), {}, ResumptionPSKUsage::reinit, alice.epoch() - 1 },
          true },
    };
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto forged = forge(alice, alice_config, c.with_carol ? bob_and({ key_package_of(carol_config) }) : bob_and({}),
                            c.forgery);
        ASSERT_TRUE(forged) << forged.error().message;
        auto refused = join(bob_config, *forged);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, MlsError::Kind::ResumptionMismatch) << refused.error().message;
        ++ran;
    }
    EXPECT_EQ(ran, 5);

    // Two PSKs that link the group to another: not even the committer's
    // checks let that through.
    auto created = Group::create(alice_config, bytes("successor"));
    ASSERT_TRUE(created);
    CommitDetail::CommitInputs inputs;
    for (uint8_t fill : { 1, 2 })
        inputs.by_value.push_back(Proposal {
            PreSharedKey { PreSharedKeyID::resumption(ResumptionPSKUsage::reinit, alice.group_id(), alice.epoch(),
                                                      Bytes(alice.suite().kdf_extract_size(), fill)) } });
    inputs.successor_usage = ResumptionPSKUsage::reinit;
    inputs.resumption_lookup = [&alice](ByteView, uint64_t epoch) { return alice.resumption_psk(epoch); };
    auto twice = CommitDetail::build_commit(created->state(), alice_config, created->suite(), std::move(inputs));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, MlsError::Kind::InvalidPskUsage);

    // The genuine successor is taken.
    auto genuine = reinit_group(alice, alice_config, bob_and({ key_package_of(carol_config) }));
    ASSERT_TRUE(genuine) << genuine.error().message;
    auto joined = join(bob_config, *genuine);
    ASSERT_TRUE(joined) << joined.error().message;
    expect_same_epoch(genuine->group, joined->group);
}

// A subgroup branches off the group's current epoch: its members join from
// the Welcome while they keep that epoch; outsiders, a reinit link to a
// group no ReInit ended, and a PSK epoch no longer kept are refused.
TEST(Branch, SomeMembersBranchOffAndJoin)
{
    std::vector<ClientConfig> configs;
    for (const char *name : { "alice", "bob", "carol", "dave" })
        configs.push_back(make_suite_client(name, 7, nullptr));
    std::vector<Group> members = make_group(configs);
    ASSERT_EQ(members.size(), 4u);
    Group &alice = members[0];
    for (Group &member : members)
        ASSERT_TRUE(member.write_to_storage());

    const ClientConfig erin = make_suite_client("erin", 7, nullptr);
    auto with_outsider =
        branch_group(alice, configs[0], bytes("branch"), { key_package_of(configs[1]), key_package_of(erin) });
    ASSERT_FALSE(with_outsider);
    EXPECT_EQ(with_outsider.error().kind, MlsError::Kind::ResumptionMismatch);

    auto branch = branch_group(alice, configs[0], bytes("branch"),
                               { key_package_of(configs[1]), key_package_of(configs[2]) }, { chat_required() });
    ASSERT_TRUE(branch) << mls_error_name(branch.error().kind) << ": " << branch.error().message;
    EXPECT_EQ(branch->group.epoch(), 1u);
    EXPECT_EQ(branch->group.roster().members().size(), 3u);
    for (size_t i : { 1, 2 }) {
        auto joined = join(configs[i], *branch);
        ASSERT_TRUE(joined) << mls_error_name(joined.error().kind) << ": " << joined.error().message;
        expect_same_epoch(branch->group, joined->group);
    }
    // The old group goes on.
    advance(alice, { &members[1], &members[2], &members[3] });

    Forgery outsider_in;
    outsider_in.group_id = bytes("branch with an outsider");
    outsider_in.usage = ResumptionPSKUsage::branch;
    auto forged = forge(alice, configs[0], { key_package_of(configs[1]), key_package_of(erin) }, outsider_in);
    ASSERT_TRUE(forged) << forged.error().message;
    ASSERT_TRUE(members[1].write_to_storage());
    auto refused = join(configs[1], *forged);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::ResumptionMismatch) << refused.error().message;

    Forgery not_ended;
    not_ended.group_id = bytes("reinit of a live group");
    auto live =
        forge(alice, configs[0], { key_package_of(configs[1]), key_package_of(configs[2]), key_package_of(configs[3]) },
              not_ended);
    ASSERT_TRUE(live) << live.error().message;
    refused = join(configs[1], *live);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::ResumptionMismatch) << refused.error().message;

    // A branch Welcome that arrives once its epoch is no longer kept.
    auto stale = branch_group(alice, configs[0], bytes("late branch"), { key_package_of(configs[3]) });
    ASSERT_TRUE(stale) << stale.error().message;
    for (uint32_t i = 0; i <= configs[3].settings.max_epoch_retention; ++i)
        advance(alice, { &members[1], &members[2], &members[3] });
    ASSERT_TRUE(members[3].write_to_storage());
    auto expired = join(configs[3], *stale);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind, MlsError::Kind::ResumptionPskExpired) << expired.error().message;
}
