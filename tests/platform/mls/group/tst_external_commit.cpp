// External commits: a joiner enters from the GroupInfo and the members
// follow; the rejoin that removes one's old leaf; proposals handed to the
// joiner and covered by reference; a custom proposal by value; and the
// refusals the SDK tells apart.
#include "mls/group/external_commit.h"
#include "commit_test_clients.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZivraMls;

namespace {

constexpr CipherSuite kSuite = 1;
constexpr uint64_t kNow = 1'700'000'000;
constexpr ProposalType kCustomType = ProposalType(65013);

// Passes everything through, recording what it was shown.
class RecordingRules final : public MlsRules
{
public:
    struct Call
    {
        CommitDirection direction;
        bool newMember;
        size_t proposals;
    };
    mutable std::vector<Call> calls;

    MlsResult<ProposalBundle> filter_proposals(CommitDirection direction, const CommitSource &source, const Roster &,
                                               const GroupContext &, ProposalBundle proposals) const override
    {
        calls.push_back({ direction, std::holds_alternative<CommitSource::NewMember>(source.value), proposals.size() });
        return proposals;
    }
};

ClientConfig makeClient(const std::string &name)
{
    ClientConfig config = CommitTest::make_basic_client(name, kSuite);
    config.settings.capabilities.proposals = { kCustomType };
    return config;
}

struct Fixture
{
    ClientConfig aliceConfig = makeClient("alice");
    std::optional<Group> alice;

    Fixture()
    {
        auto created = Group::create(aliceConfig, Bytes { 'g', 'x' });
        EXPECT_TRUE(created) << created.error().message;
        alice.emplace(std::move(*created));
    }

    MLSMessage groupInfo() const
    {
        auto info = alice->group_info_for_external_join();
        EXPECT_TRUE(info) << info.error().message;
        return *info;
    }
    Bytes tree() const
    {
        auto tree = alice->export_ratchet_tree();
        EXPECT_TRUE(tree);
        return *tree;
    }
};

const CommitReceived *commitOf(const MlsResult<ReceivedMessage> &received)
{
    if (!received)
        return nullptr;
    return std::get_if<CommitReceived>(&received->content);
}

} // namespace

TEST(ExternalCommit, JoinerEntersAndTheMemberFollows)
{
    Fixture f;
    ClientConfig bobConfig = makeClient("bob");
    auto rules = std::make_shared<RecordingRules>();
    bobConfig.rules = rules;
    const Proposal custom { CustomProposal { kCustomType, { 1, 2, 3 } } };

    ExternalCommitBuilder builder(bobConfig);
    builder.with_tree(f.tree()).with_custom_proposal(custom);
    MlsResult<ExternalCommitOutput> joined = builder.build(f.groupInfo());
    ASSERT_TRUE(joined) << mls_error_name(joined.error().kind) << ": " << joined.error().message;
    Group &bob = joined->group;
    EXPECT_EQ(bob.epoch(), 1u);
    EXPECT_EQ(bob.own_leaf_index(), 1u);
    EXPECT_EQ(bob.signing_identity(), bobConfig.signer->identity);

    // The rules saw ExternalInit and the custom proposal, on Send, from a new member.
    ASSERT_EQ(rules->calls.size(), 1u);
    EXPECT_EQ(rules->calls[0].direction, CommitDirection::Send);
    EXPECT_TRUE(rules->calls[0].newMember);
    EXPECT_EQ(rules->calls[0].proposals, 2u);

    // The commit: a PublicMessage of epoch 0 from new_member_commit,
    // ExternalInit first, the custom proposal next, with a path.
    const PublicMessage *message = std::get_if<PublicMessage>(&joined->commit.message);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->content.epoch, 0u);
    EXPECT_EQ(message->content.sender, Sender::new_member_commit());
    const Commit &commit = std::get<Commit>(message->content.content);
    ASSERT_EQ(commit.proposals.size(), 2u);
    ASSERT_TRUE(commit.proposals[0].proposal());
    EXPECT_EQ(commit.proposals[0].proposal()->proposal_type(), ProposalType::external_init);
    ASSERT_TRUE(commit.proposals[1].proposal());
    EXPECT_EQ(*commit.proposals[1].proposal(), custom);
    EXPECT_TRUE(commit.path.has_value());

    MlsResult<ReceivedMessage> received = f.alice->process_incoming_message(joined->commit);
    ASSERT_TRUE(received) << received.error().message;
    const CommitReceived *seen = commitOf(received);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->committer, 1u);
    EXPECT_EQ(f.alice->epoch(), 1u);
    EXPECT_EQ(Bytes(f.alice->epoch_authenticator()), Bytes(bob.epoch_authenticator()));
    EXPECT_EQ(f.alice->context(), bob.context());
    EXPECT_EQ(f.alice->roster().members().size(), 2u);

    // They share the epoch's secrets.
    auto sent = bob.encrypt_application_message(Bytes { 'h', 'i' });
    ASSERT_TRUE(sent) << sent.error().message;
    auto opened = f.alice->process_incoming_message(*sent);
    ASSERT_TRUE(opened) << opened.error().message;
    const auto *application = std::get_if<ApplicationReceived>(&opened->content);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->sender, 1u);
    EXPECT_EQ(Bytes(application->data), (Bytes { 'h', 'i' }));
}

TEST(ExternalCommit, RejoinRemovesTheOldLeaf)
{
    Fixture f;
    const ClientConfig bobConfig = makeClient("bob");
    MlsResult<ExternalCommitOutput> first = ExternalCommitBuilder(bobConfig).with_tree(f.tree()).build(f.groupInfo());
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(f.alice->process_incoming_message(first->commit));
    Group oldBob = std::move(first->group);

    // Bob lost his state; he comes back with a new key and removes leaf 1.
    const ClientConfig bobAgain = makeClient("bob");
    MlsResult<ExternalCommitOutput> rejoined =
        ExternalCommitBuilder(bobAgain).with_tree(f.tree()).with_removal(1).build(f.groupInfo());
    ASSERT_TRUE(rejoined) << rejoined.error().message;
    const Commit &commit = std::get<Commit>(std::get<PublicMessage>(rejoined->commit.message).content.content);
    ASSERT_EQ(commit.proposals.size(), 2u);
    EXPECT_EQ(commit.proposals[1].proposal()->proposal_type(), ProposalType::remove);

    auto received = f.alice->process_incoming_message(rejoined->commit);
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(f.alice->epoch(), 2u);
    EXPECT_EQ(Bytes(f.alice->epoch_authenticator()), Bytes(rejoined->group.epoch_authenticator()));
    ASSERT_EQ(f.alice->roster().members().size(), 2u);
    for (const Member &member : f.alice->roster().members())
        EXPECT_NE(member.signing_identity.signature_key, bobConfig.signer->identity.signature_key);

    // The old state learns it was removed.
    auto removed = oldBob.process_incoming_message(rejoined->commit);
    ASSERT_TRUE(removed) << removed.error().message;
    ASSERT_TRUE(commitOf(removed));
    EXPECT_EQ(commitOf(removed)->effect.kind, CommitEffect::Kind::Removed);
}

TEST(ExternalCommit, HandedProposalsAreCoveredByReference)
{
    Fixture f;
    // Carol joins first, then Alice proposes to remove her; Bob is handed
    // that proposal and covers it.
    MlsResult<ExternalCommitOutput> carol =
        ExternalCommitBuilder(makeClient("carol")).with_tree(f.tree()).build(f.groupInfo());
    ASSERT_TRUE(carol) << carol.error().message;
    ASSERT_TRUE(f.alice->process_incoming_message(carol->commit));
    auto proposal = f.alice->propose_remove(1);
    ASSERT_TRUE(proposal) << proposal.error().message;

    MlsResult<ExternalCommitOutput> bob = ExternalCommitBuilder(makeClient("bob"))
                                              .with_tree(f.tree())
                                              .with_received_proposal(*proposal)
                                              .build(f.groupInfo());
    ASSERT_TRUE(bob) << mls_error_name(bob.error().kind) << ": " << bob.error().message;
    const Commit &commit = std::get<Commit>(std::get<PublicMessage>(bob->commit.message).content.content);
    ASSERT_EQ(commit.proposals.size(), 2u);
    EXPECT_TRUE(commit.proposals[1].reference());

    auto received = f.alice->process_incoming_message(bob->commit);
    ASSERT_TRUE(received) << mls_error_name(received.error().kind) << ": " << received.error().message;
    EXPECT_EQ(Bytes(f.alice->epoch_authenticator()), Bytes(bob->group.epoch_authenticator()));
    EXPECT_EQ(f.alice->roster().members().size(), 2u);
    EXPECT_EQ(bob->group.own_leaf_index(), 1u); // into Carol's freed leaf
}

TEST(ExternalCommit, Refusals)
{
    Fixture f;
    const MLSMessage info = f.groupInfo();
    MLSMessage withoutExternalPub = info;
    std::get<GroupInfo>(withoutExternalPub.message).extensions.clear();
    auto keyPackage = MLSMessage { ProtocolVersion::mls10, KeyPackage {} };

    auto proposal = f.alice->propose_custom(CustomProposal { kCustomType, { 9 } });
    ASSERT_TRUE(proposal);
    MLSMessage badlySigned = *proposal;
    std::get<PublicMessage>(badlySigned.message).auth.signature.back() ^= 1;
    MLSMessage otherEpoch = *proposal;
    std::get<PublicMessage>(otherEpoch.message).content.epoch = 7;

    struct Case
    {
        const char *name;
        std::function<void(ExternalCommitBuilder &)> setup;
        const MLSMessage *message;
        MlsError::Kind kind;
    };
    const auto none = [](ExternalCommitBuilder &) {};
    const Case cases[] = {
        { "removing a non-member", [](ExternalCommitBuilder &b) { b.with_removal(5); }, &info,
          MlsError::Kind::RemovingNonMember },
        // 2 * 2^31 wraps to node 0 in 32 bits: still no member there.
        { "removing leaf 2^31", [](ExternalCommitBuilder &b) { b.with_removal(0x80000000u); }, &info,
          MlsError::Kind::RemovingNonMember },
        { "not a GroupInfo", none, &keyPackage, MlsError::Kind::UnexpectedMessageType },
        { "no external_pub", none, &withoutExternalPub, MlsError::Kind::MissingExternalPubExtension },
        { "no tree", [](ExternalCommitBuilder &b) { b.with_tree({}); }, &info, MlsError::Kind::Tree },
        { "handed proposal badly signed", [&](ExternalCommitBuilder &b) { b.with_received_proposal(badlySigned); },
          &info, MlsError::Kind::Framing },
        { "handed proposal of another epoch", [&](ExternalCommitBuilder &b) { b.with_received_proposal(otherEpoch); },
          &info, MlsError::Kind::WrongEpoch },
        { "handed something else", [&](ExternalCommitBuilder &b) { b.with_received_proposal(info); }, &info,
          MlsError::Kind::UnexpectedMessageType },
    };
    int refused = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExternalCommitBuilder builder(makeClient("bob"));
        builder.with_tree(f.tree());
        c.setup(builder);
        MlsResult<ExternalCommitOutput> result = builder.build(*c.message);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        ++refused;
    }
    EXPECT_EQ(refused, 8);

    // Without a signer, and with a GroupInfo of a version we do not speak.
    ClientConfig noSigner = makeClient("bob");
    noSigner.signer.reset();
    auto unsigned_ = ExternalCommitBuilder(noSigner).with_tree(f.tree()).build(info);
    ASSERT_FALSE(unsigned_);
    EXPECT_EQ(unsigned_.error().kind, MlsError::Kind::SignerNotFound);
    MLSMessage future = info;
    std::get<GroupInfo>(future.message).group_context.version = ProtocolVersion(2);
    auto versioned = ExternalCommitBuilder(makeClient("bob")).with_tree(f.tree()).build(future);
    ASSERT_FALSE(versioned);
    EXPECT_EQ(versioned.error().kind, MlsError::Kind::UnsupportedProtocolVersion);
}
