// Commits of our own and of others: Add with one Welcome, Remove, empty
// commits with a path, the pending commit (its byte form across a reload,
// a second one replacing the first, another member's commit arriving
// first), and refused commits leaving the group as it was.
#include "commit_test_clients.h"

#include "mls/framing/message_protection.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit_p.h"
#include "mls/group/external_commit.h"

#include <limits>

using namespace CommitTest;

namespace {

const MLSMessage &check_public(const MLSMessage &message)
{
    EXPECT_EQ(message.wire_format(), WireFormat::mls_public_message);
    return message;
}

} // namespace

TEST(Commit, AddWelcomesEveryJoinerAndAgrees)
{
    const ClientConfig alice = make_client("alice");
    const ClientConfig bob = make_client("bob");
    const ClientConfig carol = make_client("carol");
    auto created = Group::create(alice, bytes("g"));
    ASSERT_TRUE(created);
    Group &a = *created;

    CommitBuilder builder = a.commit_builder();
    builder.add_proposal(Proposal { Add { key_package_of(bob) } }).add_proposal(Proposal { Add { key_package_of(carol) } });
    builder.set_group_info_extensions({ Extension { ExtensionType(65000), bytes("metadata secrets") } });
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    check_public(output->commit);
    EXPECT_EQ(a.epoch(), 0u) << "a detached commit leaves the group in its epoch";

    // One Welcome for both; the external GroupInfo holds external_pub alone.
    ASSERT_TRUE(output->welcome);
    EXPECT_EQ(std::get<Welcome>(output->welcome->message).secrets.size(), 2u);
    const GroupInfo &external = std::get<GroupInfo>(output->group_info.message);
    ASSERT_EQ(external.extensions.size(), 1u);
    EXPECT_EQ(external.extensions[0].extension_type, ExtensionType::external_pub);
    EXPECT_EQ(external.group_context.epoch, 1u);
    // Adds alone need no path.
    EXPECT_FALSE(std::get<Commit>(std::get<PublicMessage>(output->commit.message).content.content).path);

    auto applied = a.apply_pending_commit(output->pending);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(applied->committer, 0u);
    EXPECT_EQ(applied->effect.new_epoch.applied_proposals.size(), 2u);
    EXPECT_EQ(a.epoch(), 1u);

    auto tree = a.export_ratchet_tree();
    ASSERT_TRUE(tree);
    auto joined_bob = join_group(bob, round_trip(*output->welcome), ByteView(*tree));
    ASSERT_TRUE(joined_bob) << joined_bob.error().message;
    auto joined_carol = join_group(carol, round_trip(*output->welcome), ByteView(*tree));
    ASSERT_TRUE(joined_carol) << joined_carol.error().message;
    expect_same_epoch(a, joined_bob->group);
    expect_same_epoch(a, joined_carol->group);
    ASSERT_EQ(joined_bob->group_info_extensions.size(), 1u);
    EXPECT_EQ(joined_bob->group_info_extensions[0].extension_type, ExtensionType(65000));

    // Messages flow both ways in the new epoch.
    auto sent = joined_carol->group.encrypt_application_message(bytes("hi"));
    ASSERT_TRUE(sent);
    auto got = a.process_incoming_message(round_trip(*sent));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(plain(std::get<ApplicationReceived>(got->content).data), bytes("hi"));
}

TEST(Commit, RemoveAndEmptyCommitCarryPathsThatOthersOpen)
{
    const ClientConfig alice = make_client("alice");
    const ClientConfig bob = make_client("bob");
    const ClientConfig carol = make_client("carol");
    std::vector<Group> groups = make_group({ alice, bob, carol });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];
    Group &b = groups[1];
    Group &c = groups[2];

    // Empty commits need the builder's (or the rules') consent.
    auto refused = b.commit_builder().build_detached();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::InvalidCommit);

    const Bytes old_key = b.own_leaf_node().encryption_key;
    CommitBuilder empty = b.commit_builder();
    empty.allow_empty(true);
    auto output = commit_and_apply(b, empty, { &a, &c });
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(std::get<Commit>(std::get<PublicMessage>(output->commit.message).content.content).path);
    expect_same_epoch(a, b);
    expect_same_epoch(a, c);
    EXPECT_NE(b.own_leaf_node().encryption_key, old_key) << "the path renews the committer's leaf";

    CommitBuilder remove = c.commit_builder();
    remove.add_proposal(Proposal { Remove { b.own_leaf_index() } });
    auto removal = remove.build_detached();
    ASSERT_TRUE(removal) << removal.error().message;
    EXPECT_TRUE(std::get<Commit>(std::get<PublicMessage>(removal->commit.message).content.content).path);
    ASSERT_TRUE(c.apply_pending_commit(removal->pending));
    auto seen_by_a = a.process_incoming_message(round_trip(removal->commit));
    ASSERT_TRUE(seen_by_a) << seen_by_a.error().message;
    const CommitReceived &received = std::get<CommitReceived>(seen_by_a->content);
    EXPECT_EQ(received.committer, c.own_leaf_index());
    EXPECT_EQ(received.effect.kind, CommitEffect::Kind::NewEpoch);
    ASSERT_EQ(received.effect.new_epoch.applied_proposals.size(), 1u);
    EXPECT_EQ(received.effect.new_epoch.applied_proposals[0].sender, Sender::member(c.own_leaf_index()));
    EXPECT_TRUE(received.effect.new_epoch.prior_tree.leaf_node(LeafIndex(1)));
    EXPECT_EQ(received.effect.new_epoch.prior_context.epoch, 2u);
    expect_same_epoch(a, c);
    EXPECT_EQ(a.roster().members().size(), 2u);

    auto seen_by_b = b.process_incoming_message(round_trip(removal->commit));
    ASSERT_TRUE(seen_by_b) << seen_by_b.error().message;
    EXPECT_EQ(std::get<CommitReceived>(seen_by_b->content).effect.kind, CommitEffect::Kind::Removed);
}

TEST(Commit, PendingCommitSurvivesARestart)
{
    const ClientConfig alice = make_client("alice");
    const ClientConfig bob = make_client("bob");
    std::vector<Group> groups = make_group({ alice, bob });
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_TRUE(groups[0].write_to_storage());

    CommitBuilder builder = groups[0].commit_builder();
    builder.add_proposal(Proposal { CustomProposal { ProposalType(kChatProposal), bytes("rekey") } });
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    auto encoded = output->pending.encode();
    ASSERT_TRUE(encoded) << encoded.error().message;

    auto reloaded = Group::load(alice, groups[0].group_id());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    auto decoded = PendingCommit::decode(*encoded, *alice.crypto);
    ASSERT_TRUE(decoded) << decoded.error().message;
    auto again = decoded->encode();
    ASSERT_TRUE(again);
    EXPECT_EQ(plain(*again), plain(*encoded));
    EXPECT_EQ(decoded->applied_proposals, output->pending.applied_proposals);

    auto applied = reloaded->apply_pending_commit(*decoded);
    ASSERT_TRUE(applied) << applied.error().message;
    ASSERT_TRUE(groups[1].process_incoming_message(round_trip(output->commit)));
    expect_same_epoch(*reloaded, groups[1]);

    // Bytes that are not a pending commit.
    Bytes broken = plain(*encoded);
    broken.resize(broken.size() / 2);
    auto failed = PendingCommit::decode(broken, *alice.crypto);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, MlsError::Kind::Serialization);
}

TEST(Commit, ASecondCommitReplacesTheFirst)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob") });
    ASSERT_EQ(groups.size(), 2u);
    Group &a = groups[0];
    CommitBuilder builder = a.commit_builder();
    builder.allow_empty(true);
    auto first = builder.build_detached();
    auto second = builder.build_detached();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->pending.commit_hash, second->pending.commit_hash);

    ASSERT_TRUE(a.apply_pending_commit(second->pending));
    ASSERT_TRUE(groups[1].process_incoming_message(round_trip(second->commit)));
    expect_same_epoch(a, groups[1]);

    const Bytes before = snapshot_of(a);
    auto stale = a.apply_pending_commit(first->pending);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, MlsError::Kind::PendingCommitEpochMismatch);
    EXPECT_EQ(snapshot_of(a), before);
}

TEST(Commit, AnotherMembersCommitFirstMakesThePendingOneStale)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob") });
    ASSERT_EQ(groups.size(), 2u);
    Group &a = groups[0];
    Group &b = groups[1];

    CommitBuilder ours = a.commit_builder();
    ours.allow_empty(true);
    auto pending = ours.build_detached();
    ASSERT_TRUE(pending);

    CommitBuilder theirs = b.commit_builder();
    theirs.allow_empty(true);
    ASSERT_TRUE(commit_and_apply(b, theirs, { &a }));
    expect_same_epoch(a, b);

    const Bytes before = snapshot_of(a);
    auto stale = a.apply_pending_commit(pending->pending);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, MlsError::Kind::PendingCommitEpochMismatch);
    EXPECT_EQ(snapshot_of(a), before);

    // A pending commit of another group.
    auto other = Group::create(make_client("dave"), bytes("another group"));
    ASSERT_TRUE(other);
    CommitBuilder foreign = other->commit_builder();
    foreign.allow_empty(true);
    auto foreign_pending = foreign.build_detached();
    ASSERT_TRUE(foreign_pending);
    auto wrong = a.apply_pending_commit(foreign_pending->pending);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, MlsError::Kind::WrongGroup);
    EXPECT_EQ(snapshot_of(a), before);
}

TEST(Commit, TamperedCommitsAreRefusedWithTheStateUnchanged)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob"), make_client("carol") });
    ASSERT_EQ(groups.size(), 3u);
    CommitBuilder builder = groups[0].commit_builder();
    builder.add_proposal(Proposal { Remove { 2 } });
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    const PublicMessage original = std::get<PublicMessage>(output->commit.message);

    struct Case
    {
        const char *name;
        void (*tamper)(PublicMessage &);
    };
    const Case cases[] = {
        { "membership tag", [](PublicMessage &m) { m.membership_tag->back() ^= 1; } },
        { "signature", [](PublicMessage &m) { m.auth.signature[8] ^= 1; } },
        { "confirmation tag", [](PublicMessage &m) { m.auth.confirmation_tag->back() ^= 1; } },
        { "path ciphertext", [](PublicMessage &m) {
              std::get<Commit>(m.content.content).path->nodes[0].encrypted_path_secret[0].ciphertext[0] ^= 1;
          } },
        { "proposal", [](PublicMessage &m) {
              std::get<Commit>(m.content.content).proposals[0] = ProposalOrRef { Proposal { Remove { 0 } } };
          } },
        { "epoch", [](PublicMessage &m) { m.content.epoch += 1; } },
    };
    Group &b = groups[1];
    const Bytes before = snapshot_of(b);
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PublicMessage tampered = original;
        c.tamper(tampered);
        auto refused = b.process_incoming_message(MLSMessage { ProtocolVersion::mls10, tampered });
        EXPECT_FALSE(refused);
        EXPECT_EQ(snapshot_of(b), before);
        ++ran;
    }
    EXPECT_EQ(ran, 6);

    // Our own commit comes back through apply_pending_commit, not processing.
    auto own = groups[0].process_incoming_message(round_trip(output->commit));
    EXPECT_FALSE(own);

    auto accepted = b.process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(accepted) << accepted.error().message;
    ASSERT_TRUE(groups[0].apply_pending_commit(output->pending));
    expect_same_epoch(groups[0], b);
}

TEST(Commit, ReferencedProposalsAreResolvedFromTheCache)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob"), make_client("carol") });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];
    Group &b = groups[1];
    Group &c = groups[2];

    auto proposal = b.propose_custom(CustomProposal { ProposalType(kChatProposal), bytes("by reference") });
    ASSERT_TRUE(proposal) << proposal.error().message;
    ASSERT_TRUE(a.process_incoming_message(round_trip(*proposal)));

    auto output = a.commit_builder().build_detached();
    ASSERT_TRUE(output) << output.error().message;
    const Commit &commit = std::get<Commit>(std::get<PublicMessage>(output->commit.message).content.content);
    ASSERT_EQ(commit.proposals.size(), 1u);
    EXPECT_TRUE(commit.proposals[0].reference());

    // Carol never saw the proposal: the reference does not resolve.
    const Bytes carol_before = snapshot_of(c);
    auto unknown = c.process_incoming_message(round_trip(output->commit));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, MlsError::Kind::InvalidCommit);
    EXPECT_EQ(snapshot_of(c), carol_before);

    ASSERT_TRUE(a.apply_pending_commit(output->pending));
    auto seen = b.process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    const NewEpoch &epoch = std::get<CommitReceived>(seen->content).effect.new_epoch;
    ASSERT_EQ(epoch.applied_proposals.size(), 1u);
    EXPECT_TRUE(epoch.applied_proposals[0].source.is_by_reference());
    EXPECT_EQ(epoch.applied_proposals[0].sender, Sender::member(b.own_leaf_index()));
    expect_same_epoch(a, b);
}

TEST(Commit, ExternalCommitJoinsTheGroup)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob") });
    ASSERT_EQ(groups.size(), 2u);
    const ClientConfig dave = make_client("dave");
    auto info_message = groups[0].group_info_for_external_join();
    ASSERT_TRUE(info_message) << info_message.error().message;
    const GroupInfo &info = std::get<GroupInfo>(info_message->message);
    const Extension *external_pub = find_extension(info.extensions, ExtensionType::external_pub);
    ASSERT_TRUE(external_pub);
    const Bytes pub = parse_extension<ExternalPub>(*external_pub)->external_pub;
    const CipherSuiteProvider &suite = groups[0].suite();

    // The joiner's view of the epoch: context, tree and interim hash.
    GroupState joiner;
    joiner.context = info.group_context;
    joiner.tree = groups[0].state().tree;
    auto interim = interim_transcript_hash(suite, info.group_context.confirmed_transcript_hash, info.confirmation_tag);
    ASSERT_TRUE(interim);
    joiner.interim_transcript_hash = *interim;

    auto init = CommitDetail::external_init_secret(suite, pub);
    ASSERT_TRUE(init) << init.error().message;
    LeafNode leaf;
    leaf.signature_key = dave.signer->identity.signature_key;
    leaf.credential = dave.signer->identity.credential;
    leaf.capabilities = leaf_capabilities(dave, kSuite);
    CommitDetail::CommitInputs inputs;
    inputs.committer = CommitDetail::AsNewMember { leaf, dave.signer->signature_secret_key, init->init_secret };
    inputs.by_value = { Proposal { init->proposal }, Proposal { Remove { 1 } } };
    auto built = CommitDetail::build_commit(joiner, dave, suite, inputs);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(built->committer, 1u) << "the joiner takes the leaf freed by the Remove";
    EXPECT_FALSE(std::get<PublicMessage>(built->commit.message).membership_tag);

    auto seen = groups[0].process_incoming_message(round_trip(built->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(std::get<CommitReceived>(seen->content).committer, 1u);
    auto joined = Group::from_state(dave, built->next);
    ASSERT_TRUE(joined) << joined.error().message;
    expect_same_epoch(groups[0], *joined);

    // Without its ExternalInit the commit is not an external one.
    inputs.by_value = { Proposal { Remove { 1 } } };
    auto missing = CommitDetail::build_commit(joiner, dave, suite, inputs);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, MlsError::Kind::InvalidCommit);
}

TEST(Commit, MembersStayInStepOverManyEpochs)
{
    // Each step: who commits (position in the member list), whom it adds,
    // which members (positions) it removes, and whether it asks for a path.
    struct Step
    {
        size_t committer;
        std::vector<std::string> adds;
        std::vector<size_t> removes;
        bool path;
    };
    const Step steps[] = {
        { 1, { "dave", "erin" }, {}, false }, // unmerged leaves above the joiners
        { 3, {}, {}, true }, // a joiner's path over them
        { 0, {}, { 2 }, false }, // a blank in the middle
        { 1, { "frank" }, {}, true }, // fills it, with a path secret in the Welcome
        { 2, {}, { 1, 3 }, false },
        { 0, { "gina", "hugo", "ines" }, { 2 }, true },
    };
    std::vector<Group> members = make_group({ make_client("alice"), make_client("bob"), make_client("carol") });
    ASSERT_EQ(members.size(), 3u);
    int epochs = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE("step " + std::to_string(epochs));
        Group &committer = members[step.committer];
        CommitBuilder builder = committer.commit_builder();
        std::vector<ClientConfig> joiners;
        for (const std::string &name : step.adds) {
            joiners.push_back(make_client(name));
            builder.add_proposal(Proposal { Add { key_package_of(joiners.back()) } });
        }
        for (size_t position : step.removes)
            builder.add_proposal(Proposal { Remove { members[position].own_leaf_index() } });
        builder.path_required(step.path).allow_empty(true);
        auto output = builder.build_detached();
        ASSERT_TRUE(output) << output.error().message;
        ASSERT_TRUE(committer.apply_pending_commit(output->pending));

        std::vector<Group> next;
        for (size_t i = 0; i < members.size(); ++i) {
            const bool removed = std::find(step.removes.begin(), step.removes.end(), i) != step.removes.end();
            if (i != step.committer) {
                auto seen = members[i].process_incoming_message(round_trip(output->commit));
                ASSERT_TRUE(seen) << seen.error().message;
                EXPECT_EQ(std::get<CommitReceived>(seen->content).effect.kind,
                          removed ? CommitEffect::Kind::Removed : CommitEffect::Kind::NewEpoch);
            }
            if (!removed)
                next.push_back(members[i]);
        }
        auto tree = next[0].export_ratchet_tree();
        ASSERT_TRUE(tree);
        for (const ClientConfig &joiner : joiners) {
            auto joined = join_group(joiner, round_trip(*output->welcome), ByteView(*tree));
            ASSERT_TRUE(joined) << joined.error().message;
            next.push_back(std::move(joined->group));
        }
        members = std::move(next);

        expect_same_epoch(members[0], members.back());
        auto sent = members.back().encrypt_application_message(bytes("step"));
        ASSERT_TRUE(sent);
        for (size_t i = 0; i + 1 < members.size(); ++i) {
            expect_same_epoch(members[0], members[i]);
            auto got = members[i].process_incoming_message(round_trip(*sent));
            ASSERT_TRUE(got) << got.error().message;
        }
        ++epochs;
    }
    EXPECT_EQ(epochs, 6);
    EXPECT_EQ(members.size(), 5u);
}

// A node index is twice a leaf index in 32 bits: a leaf index of 2^31 or
// more must not wrap around onto a member at the start of the tree.
TEST(Commit, LeafIndicesBeyondTheTreeAreNoMembers)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob") });
    ASSERT_EQ(groups.size(), 2u);
    Group &a = groups[0];
    Group &b = groups[1];
    constexpr uint32_t kWrapped = 0x80000000u; // 2 * kWrapped is node 0, alice's leaf

    EXPECT_FALSE(a.member_at(kWrapped));
    EXPECT_FALSE(a.roster().member_at(kWrapped));

    // Alice signs a proposal as the member at leaf 2^31; Bob has no such member.
    FramedContent framed { a.group_id(),
                           a.epoch(),
                           Sender::member(kWrapped),
                           {},
                           Proposal { CustomProposal { ProposalType(kChatProposal), bytes("x") } } };
    auto content = sign_framed_content(a.suite(), WireFormat::mls_public_message, framed, a.context(),
                                       a.state().signature_secret_key);
    ASSERT_TRUE(content);
    auto message = protect_public_message(a.suite(), *content, a.context(), a.state().keys.membership_key);
    ASSERT_TRUE(message);
    const Bytes before = snapshot_of(b);
    auto refused = b.process_incoming_message(round_trip(MLSMessage { ProtocolVersion::mls10, *message }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().framing_kind, FramingError::Kind::InvalidSender) << refused.error().message;
    EXPECT_EQ(snapshot_of(b), before);

    // Nor is there one to remove.
    for (uint32_t leaf : { kWrapped, kWrapped + 1, 0xffffffffu }) {
        SCOPED_TRACE(leaf);
        auto removal = a.commit_builder().add_proposal(Proposal { Remove { leaf } }).build_detached();
        ASSERT_FALSE(removal);
        EXPECT_EQ(removal.error().kind, MlsError::Kind::RemovingNonMember) << removal.error().message;
    }
}

// RFC 9420 numbers epochs in 64 bits: the last one cannot be followed, by
// our own commit, an external one, or one we receive.
TEST(Commit, TheLastEpochCannotAdvance)
{
    constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob") });
    ASSERT_EQ(groups.size(), 2u);
    std::vector<Group> last;
    for (const Group &group : groups) {
        GroupState state = group.state();
        state.context.epoch = kLast;
        auto moved = Group::from_state(group.config(), std::move(state));
        ASSERT_TRUE(moved) << moved.error().message;
        last.push_back(std::move(*moved));
    }
    Group &a = last[0];
    Group &b = last[1];

    auto own = a.commit_builder().allow_empty(true).build_detached();
    ASSERT_FALSE(own) << "a commit into epoch " << own->pending.next.epoch();
    EXPECT_EQ(own.error().kind, MlsError::Kind::InvalidCommit) << own.error().message;

    auto group_info = a.group_info_for_external_join();
    ASSERT_TRUE(group_info);
    ExternalCommitBuilder external(make_client("dave"));
    external.with_tree(*a.export_ratchet_tree());
    auto joined = external.build(round_trip(*group_info));
    ASSERT_FALSE(joined) << "an external commit into epoch " << joined->group.epoch();
    EXPECT_EQ(joined.error().kind, MlsError::Kind::InvalidCommit) << joined.error().message;

    // A commit a misbehaving member made anyway.
    CommitDetail::CommitInputs inputs;
    inputs.allow_empty = true;
    auto forged = CommitDetail::build_commit(a.state(), a.config(), a.suite(), std::move(inputs));
    ASSERT_TRUE(forged) << forged.error().message;
    const Bytes before = snapshot_of(b);
    auto received = b.process_incoming_message(round_trip(forged->commit));
    ASSERT_FALSE(received) << "processed into epoch " << b.epoch();
    EXPECT_EQ(received.error().kind, MlsError::Kind::InvalidCommit) << received.error().message;
    EXPECT_EQ(snapshot_of(b), before);
    EXPECT_EQ(b.epoch(), kLast);
}

// A member the commit removes keeps nothing it could send or decrypt with
// (RFC 9420 §16: the group's later secrets must not depend on what it
// holds) and refuses to act in the group, also after a write and a reload.
TEST(Commit, RemovedMemberKeepsNoSecretsAndActsNoMore)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob"), make_client("carol") });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];
    Group &b = groups[1];
    auto removal = a.commit_builder().add_proposal(Proposal { Remove { b.own_leaf_index() } }).build_detached();
    ASSERT_TRUE(removal) << removal.error().message;
    auto seen = b.process_incoming_message(round_trip(removal->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    ASSERT_EQ(std::get<CommitReceived>(seen->content).effect.kind, CommitEffect::Kind::Removed);
    ASSERT_TRUE(a.apply_pending_commit(removal->pending));

    for (const Group *group : { &b }) {
        const GroupState &state = group->state();
        EXPECT_TRUE(state.removed);
        EXPECT_TRUE(state.keys.init_secret.empty());
        EXPECT_TRUE(state.keys.sender_data_secret.empty());
        EXPECT_TRUE(state.keys.external_secret.empty());
        EXPECT_FALSE(state.keys.exporter_secret);
        EXPECT_TRUE(state.signature_secret_key.empty());
        EXPECT_TRUE(state.tree_private.keys.empty());
        EXPECT_TRUE(state.tree_private.path_secrets.empty());
    }
    EXPECT_TRUE(b.roster().member_at(b.own_leaf_index())) << "the roster of the epoch left stays readable";

    ASSERT_TRUE(b.write_to_storage());
    auto reloaded = Group::load(b.config(), b.group_id());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    for (Group *group : { &b, &*reloaded }) {
        EXPECT_EQ(group->encrypt_application_message(bytes("still here?")).error().kind,
                  MlsError::Kind::RemovedFromGroup);
        EXPECT_EQ(group->propose_remove(0).error().kind, MlsError::Kind::RemovedFromGroup);
        EXPECT_EQ(group->commit_builder().allow_empty(true).build_detached().error().kind,
                  MlsError::Kind::RemovedFromGroup);
        EXPECT_EQ(group->group_info_for_external_join().error().kind, MlsError::Kind::RemovedFromGroup);
        EXPECT_EQ(group->export_secret("label", {}, 32).error().kind, MlsError::Kind::ExporterDeleted);
        auto next = a.encrypt_application_message(bytes("after"));
        ASSERT_TRUE(next);
        EXPECT_EQ(group->process_incoming_message(round_trip(*next)).error().kind, MlsError::Kind::RemovedFromGroup);
    }
}

// A member the commit removes cannot open its path or check its
// confirmation tag, but checks the rest (the path's leaf signature and
// parent hashes) before it gives up its secrets: a member signing a
// malformed commit does not get it to leave alone.
TEST(Commit, RemovedMemberChecksThePathFirst)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob"), make_client("carol") });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];
    Group &b = groups[1];
    CommitDetail::CommitInputs inputs;
    inputs.by_value.push_back(Proposal { Remove { b.own_leaf_index() } });
    auto built = CommitDetail::build_commit(a.state(), a.config(), a.suite(), std::move(inputs));
    ASSERT_TRUE(built) << built.error().message;

    // Alice signs (and tags) the commit again after breaking its leaf's signature.
    FramedContent framed = built->content.content;
    std::get<Commit>(framed.content).path->leaf_node.signature[4] ^= 1;
    auto resigned = sign_framed_content(a.suite(), WireFormat::mls_public_message, framed, a.context(),
                                        a.state().signature_secret_key);
    ASSERT_TRUE(resigned);
    resigned->auth.confirmation_tag = built->content.auth.confirmation_tag;
    auto message = protect_public_message(a.suite(), *resigned, a.context(), a.state().keys.membership_key);
    ASSERT_TRUE(message);
    const MLSMessage forged = round_trip(MLSMessage { ProtocolVersion::mls10, *message });

    for (Group *member : { &b, &groups[2] }) {
        const Bytes before = snapshot_of(*member);
        auto refused = member->process_incoming_message(forged);
        ASSERT_FALSE(refused) << "member " << member->own_leaf_index() << " took it";
        EXPECT_EQ(refused.error().kind, MlsError::Kind::Tree) << refused.error().message;
        EXPECT_EQ(snapshot_of(*member), before);
    }
    // The genuine commit still removes bob.
    auto genuine = b.process_incoming_message(round_trip(built->commit));
    ASSERT_TRUE(genuine) << genuine.error().message;
    EXPECT_EQ(std::get<CommitReceived>(genuine->content).effect.kind, CommitEffect::Kind::Removed);
}
