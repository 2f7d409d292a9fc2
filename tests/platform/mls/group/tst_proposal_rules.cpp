// The rules hook around commits: proposals it adds travel by value and are
// derived again by receivers; by-reference proposals it or RFC 9420 refuses
// end up unused; it runs before the identity provider; its refusal and its
// commit options. Then the RFC 9420 §12.2 checks of a commit's list.
#include "commit_test_clients.h"

#include "mls/crypto/labeled.h"

#include <functional>

using namespace CommitTest;

namespace {

using Filter = std::function<MlsResult<ProposalBundle>(CommitDirection, const CommitSource &, const GroupContext &,
                                                       ProposalBundle)>;

class TestRules final : public MlsRules
{
public:
    explicit TestRules(Filter filter, CommitOptions options = {})
        : m_filter(std::move(filter))
        , m_options(options)
    { }

    MlsResult<ProposalBundle> filter_proposals(CommitDirection direction, const CommitSource &source, const Roster &,
                                               const GroupContext &context, ProposalBundle proposals) const override
    {
        return m_filter(direction, source, context, std::move(proposals));
    }
    CommitOptions commit_options() const override { return m_options; }

private:
    Filter m_filter;
    CommitOptions m_options;
};

Sender committer_of(const CommitSource &source)
{
    if (const auto *member = std::get_if<CommitSource::ExistingMember>(&source.value))
        return Sender::member(member->leaf_index);
    return Sender::new_member_commit();
}

MlsError rejected(const std::string &text)
{
    MlsError error = MlsError::make(MlsError::Kind::RulesRejected, text);
    error.payload = text;
    return error;
}

// Like the application's rules: only chat proposals (65013) come in; a chat
// proposal "remove:N" makes the rules add a Remove of leaf N and, with it, a
// 65200 marker (unless with_marker is false: a client that derives
// something else).
Filter deriving_rules(bool with_marker)
{
    return [with_marker](CommitDirection, const CommitSource &source, const GroupContext &,
                         ProposalBundle bundle) -> MlsResult<ProposalBundle> {
        std::vector<uint32_t> removals;
        for (const ProposalInfo &info : bundle.custom_proposals()) {
            const auto &custom = std::get<CustomProposal>(info.proposal.content);
            if (custom.proposal_type != ProposalType(kChatProposal))
                return unexpected(rejected("custom proposal type " + std::to_string(uint16_t(custom.proposal_type))));
            const std::string data(custom.data.begin(), custom.data.end());
            if (data.rfind("remove:", 0) == 0)
                removals.push_back(uint32_t(std::stoul(data.substr(7))));
        }
        const Sender committer = committer_of(source);
        if (!removals.empty() && with_marker)
            bundle.add({ Proposal { CustomProposal { ProposalType(kRulesProposal), bytes("fallback") } }, committer,
                         ProposalSource::rules_added() });
        for (uint32_t leaf : removals)
            bundle.add({ Proposal { Remove { leaf } }, committer, ProposalSource::rules_added() });
        return bundle;
    };
}

Proposal chat(const std::string &data)
{
    return Proposal { CustomProposal { ProposalType(kChatProposal), bytes(data) } };
}

const Commit &commit_of(const MLSMessage &message)
{
    return std::get<Commit>(std::get<PublicMessage>(message.message).content.content);
}

// A key package of client whose init key is init_key, signed again by the
// client, so that it stays valid on its own.
KeyPackage with_init_key(const ClientConfig &client, const HPKEPublicKey &init_key)
{
    KeyPackage package = key_package_of(client);
    package.init_key = init_key;
    auto suite = client.cipher_suite_provider(package.cipher_suite);
    EXPECT_TRUE(suite);
    auto tbs = key_package_tbs_bytes(package);
    EXPECT_TRUE(tbs);
    if (!suite || !tbs)
        return package;
    auto signature = sign_with_label(**suite, client.signer->signature_secret_key, "KeyPackageTBS", *tbs);
    EXPECT_TRUE(signature);
    if (signature)
        package.signature = *signature;
    return package;
}

} // namespace

TEST(ProposalRules, RulesAddedProposalsAreDerivedAgainOnReceipt)
{
    auto deriving = std::make_shared<TestRules>(deriving_rules(true));
    auto other = std::make_shared<TestRules>(deriving_rules(false));
    std::vector<Group> groups = make_group({ make_client("alice", deriving), make_client("bob", deriving),
                                             make_client("carol", deriving), make_client("dave", other) });
    ASSERT_EQ(groups.size(), 4u);
    Group &a = groups[0];

    CommitBuilder builder = a.commit_builder();
    builder.add_proposal(chat("remove:2"));
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    // Ours by value, then the rules' own by value, in the order they returned them.
    const Commit &commit = commit_of(output->commit);
    ASSERT_EQ(commit.proposals.size(), 3u);
    EXPECT_EQ(*commit.proposals[0].proposal(), chat("remove:2"));
    EXPECT_EQ(commit.proposals[1].proposal()->proposal_type(), ProposalType(kRulesProposal));
    EXPECT_EQ(*commit.proposals[2].proposal(), Proposal { Remove { 2 } });
    ASSERT_TRUE(a.apply_pending_commit(output->pending));

    // Bob's rules refuse 65200 as input: only k = 2 works. 65200 is in no
    // member's capabilities, which rules-added proposals do not need.
    auto seen = groups[1].process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    const std::vector<ProposalInfo> &applied = std::get<CommitReceived>(seen->content).effect.new_epoch.applied_proposals;
    ASSERT_EQ(applied.size(), 3u);
    EXPECT_TRUE(applied[0].source.is_by_value());
    EXPECT_TRUE(applied[1].source.is_rules_added());
    EXPECT_TRUE(applied[2].source.is_rules_added());
    for (const ProposalInfo &info : applied)
        EXPECT_EQ(info.sender, Sender::member(0));
    EXPECT_EQ(applied, output->pending.applied_proposals);
    expect_same_epoch(a, groups[1]);
    EXPECT_FALSE(groups[1].roster().member_at(2));

    // Dave's rules derive the Remove alone: no split matches.
    const Bytes before = snapshot_of(groups[3]);
    auto refused = groups[3].process_incoming_message(round_trip(output->commit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::RulesRejected) << refused.error().message;
    EXPECT_EQ(snapshot_of(groups[3]), before);
}

TEST(ProposalRules, RefusedReferencesEndUpUnused)
{
    // On Send the rules drop chat proposals marked "drop"; everything else passes.
    auto dropping = std::make_shared<TestRules>([](CommitDirection direction, const CommitSource &,
                                                   const GroupContext &, ProposalBundle bundle) {
        if (direction == CommitDirection::Send) {
            bundle.remove_if([](const ProposalInfo &info) {
                const auto *custom = std::get_if<CustomProposal>(&info.proposal.content);
                return info.source.is_by_reference() && custom && custom->data == bytes("drop");
            });
        }
        return MlsResult<ProposalBundle>(std::move(bundle));
    });
    std::vector<Group> groups = make_group({ make_client("alice", dropping), make_client("bob", dropping),
                                             make_client("carol", dropping) });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];
    Group &b = groups[1];

    std::vector<MLSMessage> proposals;
    for (auto made : { b.propose_custom({ ProposalType(kChatProposal), bytes("drop") }),
                       b.propose_custom({ ProposalType(kChatProposal), bytes("keep") }), b.propose_remove(2) }) {
        ASSERT_TRUE(made) << made.error().message;
        proposals.push_back(*made);
        ASSERT_TRUE(a.process_incoming_message(round_trip(*made)));
        ASSERT_TRUE(groups[2].process_incoming_message(round_trip(*made)));
    }

    // Alice removes carol by value: bob's Remove of her is then a duplicate
    // (RFC 9420 §12.2), left out like the one the rules dropped.
    CommitBuilder builder = a.commit_builder();
    builder.add_proposal(Proposal { Remove { 2 } });
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_EQ(output->unused_proposals.size(), 2u);
    auto drop_ref = proposal_message_ref(a.suite(), proposals[0]);
    auto remove_ref = proposal_message_ref(a.suite(), proposals[2]);
    ASSERT_TRUE(drop_ref && remove_ref);
    EXPECT_EQ(*output->unused_proposals[0].source.reference(), *drop_ref);
    EXPECT_EQ(*output->unused_proposals[1].source.reference(), *remove_ref);
    const Commit &commit = commit_of(output->commit);
    ASSERT_EQ(commit.proposals.size(), 2u);
    EXPECT_TRUE(commit.proposals[0].proposal());
    EXPECT_TRUE(commit.proposals[1].reference());

    auto applied = a.apply_pending_commit(output->pending);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(applied->effect.new_epoch.unused_proposals.size(), 2u);
    auto seen = b.process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    const NewEpoch &epoch = std::get<CommitReceived>(seen->content).effect.new_epoch;
    EXPECT_EQ(epoch.unused_proposals, applied->effect.new_epoch.unused_proposals);
    EXPECT_EQ(epoch.applied_proposals.size(), 2u);
    expect_same_epoch(a, b);
}

TEST(ProposalRules, RulesRunAgainWithoutRefusedReferences)
{
    // The rules add a marker counting the Removes they were given.
    auto counting = std::make_shared<TestRules>([](CommitDirection, const CommitSource &source, const GroupContext &,
                                                   ProposalBundle bundle) -> MlsResult<ProposalBundle> {
        if (!bundle.custom_proposals().empty())
            return unexpected(rejected("no custom proposals as input"));
        if (!bundle.removes().empty())
            bundle.add({ Proposal { CustomProposal { ProposalType(kRulesProposal),
                                                     bytes(std::to_string(bundle.removes().size())) } },
                         committer_of(source), ProposalSource::rules_added() });
        return bundle;
    });
    std::vector<Group> groups = make_group({ make_client("alice", counting), make_client("bob", counting),
                                             make_client("carol", counting) });
    ASSERT_EQ(groups.size(), 3u);
    auto proposal = groups[1].propose_remove(2);
    ASSERT_TRUE(proposal);
    ASSERT_TRUE(groups[0].process_incoming_message(round_trip(*proposal)));

    // Bob's Remove duplicates Alice's and is left out; the marker counts one.
    CommitBuilder builder = groups[0].commit_builder();
    builder.add_proposal(Proposal { Remove { 2 } });
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->unused_proposals.size(), 1u);
    const Commit &commit = commit_of(output->commit);
    ASSERT_EQ(commit.proposals.size(), 2u);
    EXPECT_EQ(*commit.proposals[1].proposal(), (Proposal { CustomProposal { ProposalType(kRulesProposal), bytes("1") } }));

    ASSERT_TRUE(groups[0].apply_pending_commit(output->pending));
    auto seen = groups[1].process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    expect_same_epoch(groups[0], groups[1]);
}

TEST(ProposalRules, RulesRunBeforeTheIdentityProvider)
{
    // The provider accepts a leaf in a commit only once the rules have
    // written the next epoch's record, as the application's do.
    struct Shared
    {
        uint64_t written = 0;
    };
    class RecordReadingProvider final : public IdentityProvider
    {
    public:
        explicit RecordReadingProvider(std::shared_ptr<Shared> shared)
            : m_shared(std::move(shared))
        { }
        MlsResult<Bytes> identity(const SigningIdentity &id, const ExtensionList &e) const override
        {
            return m_basic.identity(id, e);
        }
        MlsResult<bool> valid_successor(const SigningIdentity &p, const SigningIdentity &s,
                                        const ExtensionList &e) const override
        {
            return m_basic.valid_successor(p, s, e);
        }
        MlsResult<void> validate_member(const SigningIdentity &id, std::optional<uint64_t> t,
                                        const MemberValidationContext &context) const override
        {
            if (const auto *commit = std::get_if<MemberValidationContext::ForCommit>(&context.value)) {
                if (m_shared->written != commit->current->epoch + 1)
                    return unexpected(MlsError::make(MlsError::Kind::IdentityProvider, "no record of the next epoch"));
            }
            return m_basic.validate_member(id, t, context);
        }
        MlsResult<void> validate_external_sender(const SigningIdentity &, std::optional<uint64_t>,
                                                 const ExtensionList *) const override
        {
            return {};
        }
        std::vector<uint16_t> supported_types() const override { return m_basic.supported_types(); }

    private:
        std::shared_ptr<Shared> m_shared;
        BasicIdentityProvider m_basic;
    };

    const auto client = [](const std::string &name, bool writes) {
        auto shared = std::make_shared<Shared>();
        auto rules = std::make_shared<TestRules>(
            [shared, writes](CommitDirection, const CommitSource &, const GroupContext &context, ProposalBundle bundle) {
                if (writes)
                    shared->written = context.epoch + 1;
                return MlsResult<ProposalBundle>(std::move(bundle));
            });
        ClientConfig config = make_client(name, rules);
        config.identity_provider = std::make_shared<RecordReadingProvider>(shared);
        return config;
    };

    // Bob's key package is checked when Alice builds (Send); Bob's path leaf
    // when Alice receives his commit.
    std::vector<Group> groups = make_group({ client("alice", true), client("bob", true), client("carol", false) });
    ASSERT_EQ(groups.size(), 3u);
    CommitBuilder empty = groups[1].commit_builder();
    empty.allow_empty(true);
    auto output = empty.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_TRUE(groups[1].apply_pending_commit(output->pending));
    auto seen = groups[0].process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    expect_same_epoch(groups[0], groups[1]);

    // Carol's rules write nothing: her provider refuses the path leaf.
    auto refused = groups[2].process_incoming_message(round_trip(output->commit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::IdentityProvider);
}

TEST(ProposalRules, RefusalAndCommitOptions)
{
    // Refuses commits whose chat proposal says "veto"; commits always carry a path.
    auto vetoing = std::make_shared<TestRules>(
        [](CommitDirection, const CommitSource &, const GroupContext &, ProposalBundle bundle) -> MlsResult<ProposalBundle> {
            for (const ProposalInfo &info : bundle.custom_proposals()) {
                if (std::get<CustomProposal>(info.proposal.content).data == bytes("veto"))
                    return unexpected(rejected("vetoed"));
            }
            return bundle;
        },
        CommitOptions { true, false });
    std::vector<Group> groups = make_group({ make_client("alice", vetoing), make_client("bob", vetoing) });
    ASSERT_EQ(groups.size(), 2u);

    const Bytes before = snapshot_of(groups[0]);
    CommitBuilder vetoed = groups[0].commit_builder();
    vetoed.add_proposal(chat("veto"));
    auto refused = vetoed.build_detached();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::RulesRejected);
    ASSERT_TRUE(refused.error().payload.has_value());
    EXPECT_EQ(std::any_cast<std::string>(refused.error().payload), "vetoed");
    EXPECT_EQ(snapshot_of(groups[0]), before);

    // An Add with a path: the joiner gets its path secret in the Welcome.
    const ClientConfig carol = make_client("carol", vetoing);
    CommitBuilder add = groups[0].commit_builder();
    add.add_proposal(Proposal { Add { key_package_of(carol) } });
    auto output = commit_and_apply(groups[0], add, { &groups[1] });
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(commit_of(output->commit).path);
    auto tree = groups[0].export_ratchet_tree();
    ASSERT_TRUE(tree);
    auto joined = join_group(carol, round_trip(*output->welcome), ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message;
    expect_same_epoch(groups[0], joined->group);
    expect_same_epoch(groups[0], groups[1]);
}

TEST(ProposalRules, CommitListChecks)
{
    const ClientConfig alice = make_client("alice");
    const ClientConfig bob = make_client("bob");
    std::vector<Group> groups = make_group({ alice, bob, make_client("carol") });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];

    KeyPackage tampered = key_package_of(make_client("dave"));
    tampered.signature[10] ^= 1;
    ClientConfig expired_client = make_client("erin");
    auto expired = generate_key_package(expired_client, Lifetime { kNow - 7200, kNow - 3600 });
    ASSERT_TRUE(expired);
    ClientConfig other_suite = make_client("frank");
    other_suite.signer->cipher_suite = 1;
    other_suite.signer->signature_secret_key = other_suite.crypto->cipher_suite_provider(1)->signature_key_generate()->secret_key;
    other_suite.signer->identity.signature_key =
        *other_suite.crypto->cipher_suite_provider(1)->signature_key_derive_public(other_suite.signer->signature_secret_key);
    const KeyPackage twice = key_package_of(make_client("gina"));

    // Init keys that are already some leaf's encryption key or another
    // Add's init key: HPKE keys are never shared between the Welcome and
    // the tree, nor between two joiners. Each package passes the checks of
    // a key package alone, so only the comparison can refuse it.
    const KeyPackage ivy = key_package_of(make_client("ivy"));
    const HPKEPublicKey &bob_key = a.state().tree.leaf_node(LeafIndex(1))->encryption_key;
    const KeyPackage init_is_bobs_key = with_init_key(make_client("hank"), bob_key);
    const KeyPackage init_is_ivys_leaf_key = with_init_key(make_client("jack"), ivy.leaf_node.encryption_key);
    const KeyPackage init_is_ivys_init_key = with_init_key(make_client("kate"), ivy.init_key);
    for (const KeyPackage *package : { &init_is_bobs_key, &init_is_ivys_leaf_key, &init_is_ivys_init_key }) {
        auto valid = validate_key_package(alice, a.suite(), *package, &a.context(), kNow);
        ASSERT_TRUE(valid) << valid.error().message;
    }

    const Proposal unsupported_gce { GroupContextExtensions { { Extension { ExtensionType(0xff42), bytes("x") } } } };
    const Proposal empty_gce { GroupContextExtensions {} };
    struct Case
    {
        const char *name;
        std::vector<Proposal> proposals;
        MlsError::Kind expected;
    };
    const std::vector<Case> cases = {
        { "remove of a blank leaf", { Proposal { Remove { 7 } } }, MlsError::Kind::RemovingNonMember },
        { "two removes of one leaf", { Proposal { Remove { 1 } }, Proposal { Remove { 1 } } },
          MlsError::Kind::InvalidProposal },
        { "committer removes itself", { Proposal { Remove { 0 } } }, MlsError::Kind::InvalidProposal },
        { "two group context extensions", { empty_gce, empty_gce }, MlsError::Kind::InvalidProposal },
        { "extension members lack", { unsupported_gce }, MlsError::Kind::InvalidCommit },
        { "custom type members lack", { Proposal { CustomProposal { ProposalType(0xff77), {} } } },
          MlsError::Kind::InvalidCommit },
        { "external init", { Proposal { ExternalInit { bytes("kem") } } }, MlsError::Kind::InvalidProposal },
        { "reinit with others", { Proposal { Remove { 1 } }, Proposal { ReInit { bytes("g2"), ProtocolVersion::mls10, kSuite, {} } } },
          MlsError::Kind::InvalidProposal },
        { "bad key package signature", { Proposal { Add { tampered } } }, MlsError::Kind::InvalidKeyPackage },
        { "expired key package", { Proposal { Add { std::get<KeyPackage>(expired->key_package.message) } } },
          MlsError::Kind::InvalidKeyPackage },
        { "key package of another suite", { Proposal { Add { key_package_of(other_suite) } } },
          MlsError::Kind::InvalidKeyPackage },
        { "the same key package twice", { Proposal { Add { twice } }, Proposal { Add { twice } } },
          MlsError::Kind::InvalidKeyPackage },
        { "a member's signature key again", { Proposal { Add { key_package_of(bob) } } },
          MlsError::Kind::InvalidKeyPackage },
        { "a member's identity again", { Proposal { Add { key_package_of(make_client("bob")) } } },
          MlsError::Kind::InvalidCommit },
        { "an init key that is a member's encryption key", { Proposal { Add { init_is_bobs_key } } },
          MlsError::Kind::InvalidKeyPackage },
        { "an init key that is another Add's leaf key",
          { Proposal { Add { ivy } }, Proposal { Add { init_is_ivys_leaf_key } } }, MlsError::Kind::InvalidKeyPackage },
        { "an init key that is another Add's init key",
          { Proposal { Add { ivy } }, Proposal { Add { init_is_ivys_init_key } } }, MlsError::Kind::InvalidKeyPackage },
    };
    const Bytes before = snapshot_of(a);
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommitBuilder builder = a.commit_builder();
        for (const Proposal &proposal : c.proposals)
            builder.add_proposal(proposal);
        // One accepted row must not hide the rows after it.
        auto result = builder.build_detached();
        EXPECT_FALSE(result);
        if (!result)
            EXPECT_EQ(result.error().kind, c.expected) << result.error().message;
        ++ran;
    }
    EXPECT_EQ(ran, 17);
    EXPECT_EQ(snapshot_of(a), before);

    // The same identity may come back when the commit removes its old leaf.
    CommitBuilder replace = a.commit_builder();
    replace.add_proposal(Proposal { Add { key_package_of(make_client("carol")) } }).add_proposal(Proposal { Remove { 2 } });
    auto replaced = commit_and_apply(a, replace, { &groups[1] });
    ASSERT_TRUE(replaced) << replaced.error().message;
    expect_same_epoch(a, groups[1]);

    // A ReInit alone is a valid commit; receivers see its effect.
    CommitBuilder reinit = a.commit_builder();
    reinit.add_proposal(Proposal { ReInit { bytes("g2"), ProtocolVersion::mls10, kSuite, {} } });
    auto output = commit_and_apply(a, reinit, {});
    ASSERT_TRUE(output) << output.error().message;
    auto seen = groups[1].process_incoming_message(round_trip(output->commit));
    ASSERT_TRUE(seen) << seen.error().message;
    const CommitEffect &effect = std::get<CommitReceived>(seen->content).effect;
    EXPECT_EQ(effect.kind, CommitEffect::Kind::ReInit);
    ASSERT_TRUE(effect.reinit);
    EXPECT_EQ(effect.reinit->group_id, bytes("g2"));
}

TEST(ProposalRules, ReceiversCheckTheListThemselves)
{
    // Bob's clock runs ahead: by the time he sees the commit, the key
    // package Alice added has expired.
    auto bob_now = std::make_shared<uint64_t>(kNow);
    ClientConfig bob = make_client("bob");
    bob.clock = [bob_now] { return *bob_now; };
    std::vector<Group> groups = make_group({ make_client("alice"), bob });
    ASSERT_EQ(groups.size(), 2u);

    CommitBuilder builder = groups[0].commit_builder();
    builder.add_proposal(Proposal { Add { key_package_of(make_client("carol")) } });
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;

    *bob_now = kNow + 7200;
    const Bytes before = snapshot_of(groups[1]);
    auto refused = groups[1].process_incoming_message(round_trip(output->commit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::InvalidKeyPackage) << refused.error().message;
    EXPECT_EQ(snapshot_of(groups[1]), before);

    *bob_now = kNow;
    ASSERT_TRUE(groups[1].process_incoming_message(round_trip(output->commit)));
    ASSERT_TRUE(groups[0].apply_pending_commit(output->pending));
    expect_same_epoch(groups[0], groups[1]);
}

namespace {

// Takes every credential; the identity is the credential's bytes.
class AnyCredentialProvider final : public AcceptingIdentityProvider
{
public:
    MlsResult<Bytes> identity(const SigningIdentity &identity, const ExtensionList &) const override
    {
        return Codec::encodeToBytes(identity.credential);
    }
    std::vector<uint16_t> supported_types() const override { return {}; }
};

} // namespace

// An Update's leaf passes the checks of any leaf (RFC 9420 §7.3): its own
// extensions are in its capabilities, and its credential type is one every
// member supports. The committer leaves a refused one out as unused.
TEST(ProposalRules, UpdateLeavesAreCheckedLikeAnyLeaf)
{
    ClientConfig alice = make_client("alice");
    ClientConfig bob = make_client("bob");
    alice.identity_provider = bob.identity_provider = std::make_shared<AnyCredentialProvider>();
    std::vector<Group> groups = make_group({ alice, bob });
    ASSERT_EQ(groups.size(), 2u);
    Group &a = groups[0];
    Group &b = groups[1];

    const auto update_with = [&](const std::function<void(LeafNode &)> &change) {
        LeafNode leaf = b.own_leaf_node();
        auto keys = b.suite().kem_generate();
        EXPECT_TRUE(keys);
        leaf.encryption_key = keys->public_key;
        leaf.leaf_node_source = LeafNodeSource::update;
        leaf.lifetime.reset();
        change(leaf);
        auto tbs = leaf_node_tbs_bytes(leaf, b.group_id(), b.own_leaf_index());
        EXPECT_TRUE(tbs);
        auto signature = sign_with_label(b.suite(), b.state().signature_secret_key, "LeafNodeTBS", *tbs);
        EXPECT_TRUE(signature);
        leaf.signature = *signature;
        return Proposal { Update { std::move(leaf) } };
    };
    struct Case
    {
        const char *name;
        std::function<void(LeafNode &)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        { "a fresh key only", [](LeafNode &) {}, true },
        { "an extension its capabilities lack",
          [](LeafNode &leaf) {
              leaf.extensions.push_back(Extension { ExtensionType(0xff33), bytes("x") });
          },
          false },
        { "a credential type alice does not support",
          [](LeafNode &leaf) {
              leaf.credential = Credential::custom(CredentialType(0xff10), bytes("bob"));
              leaf.capabilities.credentials.push_back(CredentialType(0xff10));
          },
          false },
    };
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto proposal = b.propose(update_with(c.change));
        ASSERT_TRUE(proposal) << proposal.error().message;
        ASSERT_TRUE(a.process_incoming_message(round_trip(*proposal)));
        auto output = a.commit_builder().allow_empty(true).build_detached();
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->unused_proposals.size(), c.accepted ? 0u : 1u);
        EXPECT_EQ(output->pending.applied_proposals.size(), c.accepted ? 1u : 0u);
        a.clear_proposal_cache();
        b.clear_proposal_cache();
        ++ran;
    }
    EXPECT_EQ(ran, 3);
}

// Custom proposal types need support only from the members who process the
// commit: not from those it adds or removes (RFC 9420 §12.2).
TEST(ProposalRules, CustomTypesNeedSupportFromProcessingMembersOnly)
{
    ClientConfig carol = make_client("carol");
    carol.settings.capabilities.proposals.clear();
    ClientConfig dave = make_client("dave");
    dave.settings.capabilities.proposals.clear();
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob"), dave });
    ASSERT_EQ(groups.size(), 3u);
    Group &a = groups[0];

    // Dave, who lacks the type, is removed by the same commit; carol is added.
    CommitBuilder builder = a.commit_builder();
    builder.add_proposal(chat("hello"))
        .add_proposal(Proposal { Add { key_package_of(carol) } })
        .add_proposal(Proposal { Remove { groups[2].own_leaf_index() } });
    auto output = commit_and_apply(a, builder, { &groups[1] });
    ASSERT_TRUE(output) << output.error().message;
    expect_same_epoch(a, groups[1]);
    auto tree = a.export_ratchet_tree();
    ASSERT_TRUE(tree);
    auto joined = join_group(carol, round_trip(*output->welcome), ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message;
    expect_same_epoch(a, joined->group);

    // Now carol processes commits: the type needs her support again.
    auto refused = a.commit_builder().add_proposal(chat("again")).build_detached();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MlsError::Kind::InvalidCommit) << refused.error().message;
}

// An Update whose encryption key is a parent node's key, off the
// committer's path, would leave a tree that repeats a key (one a joiner
// refuses): the committer leaves it out as unused rather than fail, and
// the commit goes through.
TEST(ProposalRules, UpdateRepeatingAParentKeyIsLeftOut)
{
    std::vector<Group> groups =
        make_group({ make_client("alice"), make_client("bob"), make_client("carol"), make_client("dave") });
    ASSERT_EQ(groups.size(), 4u);
    Group &a = groups[0];
    Group &b = groups[1];
    // Carol's path gives node 5 (above leaves 2 and 3) a key; Alice's path
    // (nodes 1 and 3) does not touch it.
    ASSERT_TRUE(commit_and_apply(groups[2], groups[2].commit_builder().allow_empty(true), { &a, &b, &groups[3] }));
    const HPKEPublicKey *parent_key = a.state().tree.encryption_key(NodeIndex(5));
    ASSERT_TRUE(parent_key);

    LeafNode leaf = b.own_leaf_node();
    leaf.encryption_key = *parent_key;
    leaf.leaf_node_source = LeafNodeSource::update;
    leaf.lifetime.reset();
    auto tbs = leaf_node_tbs_bytes(leaf, b.group_id(), b.own_leaf_index());
    ASSERT_TRUE(tbs);
    auto signature = sign_with_label(b.suite(), b.state().signature_secret_key, "LeafNodeTBS", *tbs);
    ASSERT_TRUE(signature);
    leaf.signature = *signature;
    auto proposal = b.propose(Proposal { Update { std::move(leaf) } });
    ASSERT_TRUE(proposal) << proposal.error().message;
    ASSERT_TRUE(a.process_incoming_message(round_trip(*proposal)));

    auto output = a.commit_builder().allow_empty(true).build_detached();
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->unused_proposals.size(), 1u);
    EXPECT_TRUE(output->pending.applied_proposals.empty());
}

// Whole-list checks refuse what a by-reference proposal brings in (an Add
// of a client already in the group, context extensions some member lacks,
// a custom type some member lacks): that proposal is left out as unused
// and the commit goes on. Anyone who can send a proposal could otherwise
// block every commit of the epoch.
TEST(ProposalRules, ListRefusalsOfReferencesLeaveThemOut)
{
    ClientConfig dave = make_client("dave");
    dave.settings.capabilities.proposals.clear();
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob"), make_client("carol"), dave });
    ASSERT_EQ(groups.size(), 4u);
    Group &a = groups[0];
    Group &b = groups[1];

    struct Case
    {
        const char *name;
        Proposal proposal;
    };
    const std::vector<Case> cases = {
        { "an Add of carol, a member already", Proposal { Add { key_package_of(make_client("carol")) } } },
        { "an extension nobody supports",
          Proposal { GroupContextExtensions { { Extension { ExtensionType(0xff42), bytes("x") } } } } },
        { "a custom type dave lacks", chat("hello") },
    };
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto proposal = b.propose(c.proposal);
        ASSERT_TRUE(proposal) << proposal.error().message;
        ASSERT_TRUE(a.process_incoming_message(round_trip(*proposal)));
        auto output = a.commit_builder().allow_empty(true).build_detached();
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->unused_proposals.size(), 1u);
        EXPECT_TRUE(output->pending.applied_proposals.empty());
        a.clear_proposal_cache();
        b.clear_proposal_cache();
        ++ran;
    }
    EXPECT_EQ(ran, 3);
}

// External senders a GroupContextExtensions brings in are checked as a
// joiner checks them (RFC 9420 §12.1.7, §12.1.8): the extension decodes and
// the identity provider accepts each sender.
TEST(ProposalRules, NewExternalSendersAreChecked)
{
    std::vector<Group> groups = make_group({ make_client("alice"), make_client("bob") });
    ASSERT_EQ(groups.size(), 2u);
    Group &a = groups[0];
    const auto gce = [](Extension extension) {
        return Proposal { GroupContextExtensions { { std::move(extension) } } };
    };
    const Bytes server_key = make_client("server").signer->identity.signature_key;

    struct Case
    {
        const char *name;
        Proposal proposal;
        std::optional<MlsError::Kind> refusal;
    };
    const std::vector<Case> cases = {
        { "a sender of a credential the provider takes",
          gce(make_extension(ExtensionType::external_senders,
                             ExternalSenders { { server_key, Credential::basic(bytes("server")) } })),
          std::nullopt },
        { "bytes that are no list of senders", gce(Extension { ExtensionType::external_senders, bytes("\xff\xff") }),
          MlsError::Kind::ExtensionDecoding },
        { "a sender of a credential the provider refuses",
          gce(make_extension(
              ExtensionType::external_senders,
              ExternalSenders { { server_key, Credential::custom(CredentialType(0xff10), bytes("s")) } })),
          MlsError::Kind::IdentityProvider },
    };
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto output = a.commit_builder().add_proposal(c.proposal).build_detached();
        if (c.refusal) {
            ASSERT_FALSE(output);
            EXPECT_EQ(output.error().kind, *c.refusal) << output.error().message;
        } else {
            EXPECT_TRUE(output) << output.error().message;
        }
        ++ran;
    }
    EXPECT_EQ(ran, 3);
}
