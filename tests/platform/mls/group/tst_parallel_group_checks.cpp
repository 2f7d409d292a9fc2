// A big Add and a joiner's tree check many signatures side by side; the
// refusal must be the one the checks in order give: same kind, same
// message, naming the first bad key package or leaf. Each row is run in
// order explicitly (a validator without signatures verified ahead, a tree
// validated with the loop) and compared with what the group operations
// report.
#include "commit_test_clients.h"

#include "mls/crypto/labeled.h"
#include "mls/framing/message_protection.h"
#include "mls/group/external_commit.h"
#include "mls/group/proposal_validation.h"

#include <limits>

using namespace CommitTest;

namespace {

constexpr size_t kAdded = 64;
constexpr size_t kLoop = std::numeric_limits<size_t>::max();

enum class Spoil {
    PackageSignature, // the KeyPackageTBS signature
    LeafSignature, // the leaf's, with the key package signed again over it
};

struct BadPackage
{
    size_t index;
    Spoil how;
};

struct Row
{
    const char *name;
    std::vector<BadPackage> bad;
    std::optional<size_t> firstBad;
    const char *message = ""; // how the refusal begins
};

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        { "no bad key package", {}, std::nullopt },
        { "the first bad", { { 0, Spoil::PackageSignature } }, 0, "key package signature" },
        { "the last bad", { { kAdded - 1, Spoil::LeafSignature } }, kAdded - 1, "leaf signature" },
        { "several bad",
          { { 40, Spoil::LeafSignature }, { 12, Spoil::PackageSignature }, { 50, Spoil::PackageSignature } },
          12,
          "key package signature" },
        { "several bad, a leaf first",
          { { 33, Spoil::PackageSignature }, { 9, Spoil::LeafSignature }, { 10, Spoil::LeafSignature } },
          9,
          "leaf signature" },
    };
    return table;
}

struct Members
{
    std::vector<ClientConfig> configs;
    std::vector<KeyPackage> packages;
};

const Members &joiners()
{
    static const Members members = [] {
        Members m;
        for (size_t i = 0; i < kAdded; ++i) {
            m.configs.push_back(make_client("joiner-" + std::to_string(i)));
            m.packages.push_back(key_package_of(m.configs.back()));
        }
        return m;
    }();
    return members;
}

std::vector<KeyPackage> spoiled_packages(const Row &row, const CipherSuiteProvider &suite)
{
    std::vector<KeyPackage> packages = joiners().packages;
    for (const BadPackage &bad : row.bad) {
        KeyPackage &package = packages[bad.index];
        if (bad.how == Spoil::PackageSignature) {
            package.signature.back() ^= 1;
            continue;
        }
        package.leaf_node.signature.back() ^= 1;
        auto tbs = key_package_tbs_bytes(package);
        EXPECT_TRUE(tbs);
        auto signature =
            sign_with_label(suite, joiners().configs[bad.index].signer->signature_secret_key, "KeyPackageTBS", *tbs);
        EXPECT_TRUE(signature);
        package.signature = *signature;
    }
    return packages;
}

std::vector<ProposalInfo> adds_of(const std::vector<KeyPackage> &packages, uint32_t committer)
{
    std::vector<ProposalInfo> proposals;
    for (const KeyPackage &package : packages)
        proposals.push_back(
            ProposalInfo { Proposal { Add { package } }, Sender::member(committer), ProposalSource::by_value() });
    return proposals;
}

// What accept() refuses first, and where.
struct Refusal
{
    size_t at;
    MlsError error;
};

std::optional<Refusal> first_refusal(const Group &group, uint32_t committer, const std::vector<ProposalInfo> &proposals,
                                     std::optional<size_t> prepare_threshold)
{
    ProposalListValidator validator(group.config(), group.suite(), group.state().context, group.state().tree, committer,
                                    kNow);
    if (prepare_threshold)
        validator.prepare(proposals, *prepare_threshold);
    for (size_t i = 0; i < proposals.size(); ++i) {
        if (MlsResult<void> r = validator.accept(proposals[i]); !r)
            return Refusal { i, r.error() };
    }
    return std::nullopt;
}

void expect_same_error(const MlsError &actual, const MlsError &expected)
{
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.message, expected.message);
}

// The committer's commit with its proposals changed and signed again, the
// confirmation tag kept: a receiver's proposal checks run before the tag's.
MLSMessage tampered_commit(const Group &committer, const MLSMessage &sent, const std::vector<KeyPackage> &packages)
{
    const auto &message = std::get<PublicMessage>(sent.message);
    FramedContent content = message.content;
    Commit &commit = std::get<Commit>(content.content);
    size_t next = 0;
    for (ProposalOrRef &item : commit.proposals) {
        if (const Proposal *proposal = item.proposal(); proposal && std::holds_alternative<Add>(proposal->content))
            item = ProposalOrRef { Proposal { Add { packages.at(next++) } } };
    }
    const GroupState &state = committer.state();
    auto resigned = sign_framed_content(committer.suite(), WireFormat::mls_public_message, std::move(content),
                                        state.context, state.signature_secret_key);
    EXPECT_TRUE(resigned);
    resigned->auth.confirmation_tag = message.auth.confirmation_tag;
    auto protected_ = protect_public_message(committer.suite(), *resigned, state.context, state.keys.membership_key);
    EXPECT_TRUE(protected_);
    return MLSMessage { ProtocolVersion::mls10, std::move(*protected_) };
}

// A big Add, built by one member and processed by another: the refusal is
// the one of the checks in order, whether the signatures were verified
// ahead in parallel or not.
TEST(ParallelGroupChecks, BigAddRefusesTheFirstBadKeyPackage)
{
    std::vector<Group> group = make_group({ make_client("creator"), make_client("receiver") });
    ASSERT_EQ(group.size(), 2u);
    Group &creator = group[0];
    Group &receiver = group[1];
    const CipherSuiteProvider &suite = creator.suite();

    // A sound commit of all the Adds, to tamper with for the receiver.
    CommitBuilder soundBuilder = creator.commit_builder();
    for (const KeyPackage &package : joiners().packages)
        soundBuilder.add_proposal(Proposal { Add { package } });
    auto sound = soundBuilder.build_detached();
    ASSERT_TRUE(sound) << sound.error().message;

    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<KeyPackage> packages = spoiled_packages(row, suite);

        // The committer's view: in order, ahead in parallel, ahead by the
        // default threshold.
        const std::vector<ProposalInfo> proposals = adds_of(packages, 0);
        const std::optional<Refusal> inOrder = first_refusal(creator, 0, proposals, std::nullopt);
        ASSERT_EQ(inOrder.has_value(), row.firstBad.has_value());
        if (inOrder) {
            EXPECT_EQ(inOrder->at, *row.firstBad);
            EXPECT_EQ(inOrder->error.kind, MlsError::Kind::InvalidKeyPackage);
            EXPECT_EQ(inOrder->error.message.rfind(row.message, 0), 0u) << inOrder->error.message;
        }
        for (size_t threshold : { size_t(1), kParallelCheckThreshold }) {
            const std::optional<Refusal> ahead = first_refusal(creator, 0, proposals, threshold);
            ASSERT_EQ(ahead.has_value(), inOrder.has_value());
            if (ahead) {
                EXPECT_EQ(ahead->at, inOrder->at);
                expect_same_error(ahead->error, inOrder->error);
            }
        }

        // Building.
        CommitBuilder builder = creator.commit_builder();
        for (const KeyPackage &package : packages)
            builder.add_proposal(Proposal { Add { package } });
        auto built = builder.build_detached();
        ASSERT_EQ(built.has_value(), !inOrder.has_value());
        if (inOrder)
            expect_same_error(built.error(), inOrder->error);

        // Processing: the receiver's checks in order, against what it reports.
        const std::optional<Refusal> receiverInOrder = first_refusal(receiver, 0, adds_of(packages, 0), std::nullopt);
        ASSERT_EQ(receiverInOrder.has_value(), inOrder.has_value());
        Group receiving = receiver;
        if (!receiverInOrder) {
            auto processed = receiving.process_incoming_message(round_trip(sound->commit));
            EXPECT_TRUE(processed) << processed.error().message;
            Group applied = creator;
            ASSERT_TRUE(applied.apply_pending_commit(sound->pending));
            expect_same_epoch(receiving, applied);
            continue;
        }
        // Signed again with a new signature, the commit no longer matches
        // its confirmation tag; the proposals are checked before the tag.
        auto processed =
            receiving.process_incoming_message(round_trip(tampered_commit(creator, sound->commit, packages)));
        ASSERT_FALSE(processed);
        expect_same_error(processed.error(), receiverInOrder->error);
    }
}

// A joiner handed a tree with bad leaf signatures, by Welcome or for an
// external commit, is refused for the first bad leaf, as the tree's checks
// in order find it.
TEST(ParallelGroupChecks, JoinerRefusesTheFirstBadLeaf)
{
    auto created = Group::create(make_client("creator"), bytes("join-group"));
    ASSERT_TRUE(created) << created.error().message;
    Group creator = std::move(*created);
    CommitBuilder builder = creator.commit_builder();
    for (const KeyPackage &package : joiners().packages)
        builder.add_proposal(Proposal { Add { package } });
    auto added = commit_and_apply(creator, builder, {});
    ASSERT_TRUE(added) << added.error().message;
    const MLSMessage welcome = round_trip(*added->welcome);
    auto exported = creator.export_ratchet_tree();
    ASSERT_TRUE(exported);
    auto groupInfo = creator.group_info_for_external_join();
    ASSERT_TRUE(groupInfo) << groupInfo.error().message;
    const CipherSuiteProvider &suite = creator.suite();
    const GroupContext &context = creator.state().context;
    ASSERT_EQ(creator.state().tree.member_count(), kAdded + 1);

    struct TreeRow
    {
        const char *name;
        std::vector<uint32_t> badLeaves;
    };
    const std::vector<TreeRow> treeRows = {
        { "no bad leaf", {} },
        { "the first leaf bad", { 0 } },
        { "the last leaf bad", { uint32_t(kAdded) } },
        { "several bad", { 41, 7, 8, uint32_t(kAdded) } },
    };
    for (const TreeRow &row : treeRows) {
        SCOPED_TRACE(row.name);
        auto nodes = Codec::decodeFromBytes<RatchetTreeNodes>(*exported);
        ASSERT_TRUE(nodes);
        for (uint32_t leaf : row.badLeaves)
            std::get<LeafNode>((*nodes)[2 * leaf]->content).signature.back() ^= 1;
        const Bytes treeBytes = Codec::encodeToBytes(*nodes);

        auto tree = RatchetTree::from_bytes(treeBytes);
        ASSERT_TRUE(tree);
        const TreeResult<void> inOrder = tree->validate(suite, context.group_id, context.tree_hash, {}, kLoop);
        ASSERT_EQ(inOrder.has_value(), row.badLeaves.empty());
        std::optional<MlsError> expected;
        if (!inOrder) {
            expected = MlsError::from_tree(inOrder.error(), "ratchet tree");
            const uint32_t first = *std::min_element(row.badLeaves.begin(), row.badLeaves.end());
            EXPECT_EQ(inOrder.error().kind, TreeError::Kind::LeafSignatureInvalid);
            EXPECT_EQ(inOrder.error().message.rfind("leaf " + std::to_string(first) + ":", 0), 0u)
                << inOrder.error().message;
        }

        // The last joiner, by Welcome.
        auto joined = join_group(joiners().configs.back(), welcome, ByteView(treeBytes));
        ASSERT_EQ(joined.has_value(), !expected.has_value());
        if (expected)
            expect_same_error(joined.error(), *expected);

        // A newcomer, by external commit.
        auto external = ExternalCommitBuilder(make_client("newcomer-" + std::string(row.name)))
                            .with_tree(treeBytes)
                            .build(*groupInfo);
        ASSERT_EQ(external.has_value(), !expected.has_value());
        if (expected)
            expect_same_error(external.error(), *expected);
    }

    // The GroupInfo's signature, checked alongside the leaves, still comes
    // first when it is bad too.
    MLSMessage badInfo = *groupInfo;
    GroupInfo &info = std::get<GroupInfo>(badInfo.message);
    info.signature.back() ^= 1;
    auto nodes = Codec::decodeFromBytes<RatchetTreeNodes>(*exported);
    ASSERT_TRUE(nodes);
    for (uint32_t leaf : { 3u, 9u })
        std::get<LeafNode>((*nodes)[2 * leaf]->content).signature.back() ^= 1;
    const MlsResult<void> infoInOrder =
        verify_group_info_signature(suite, info, creator.state().tree.leaf_node(LeafIndex(info.signer))->signature_key);
    ASSERT_FALSE(infoInOrder);
    auto external =
        ExternalCommitBuilder(make_client("newcomer-bad-info")).with_tree(Codec::encodeToBytes(*nodes)).build(badInfo);
    ASSERT_FALSE(external);
    expect_same_error(external.error(), infoInOrder.error());
}

} // namespace
