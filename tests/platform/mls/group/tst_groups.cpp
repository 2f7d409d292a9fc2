// Whole groups of 2, 10 and 100 members on the SDK's suite 0xFE4F: a group
// grows by one commit and Welcome, then a commit with path, a remove and an
// external join, after each of which every member agrees on the epoch;
// application messages opened out of order and from the previous epoch; and
// the refusals of tampered, misdated and replayed messages, which leave the
// receiver's state as it was.
#include "commit_test_clients.h"

#include "identity/zivra_crypto_provider.h"
#include "mls/framing/message_protection.h"
#include "mls/group/external_commit.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace ZivraMls;
using namespace CommitTest;
namespace PostQuantum = tolq_zivra_crypto::mls_crypto_provider::post_quantum;

namespace {

constexpr CipherSuite kZivraSuite = PostQuantum::kZivraCipherSuite;

std::shared_ptr<const CryptoProvider> zivra_provider()
{
    static const auto provider = std::make_shared<PostQuantum::ZivraCryptoProvider>(PostQuantum::zivra_crypto_provider());
    return provider;
}

ClientConfig zivra_client(const std::string &name)
{
    return make_suite_client(name, kZivraSuite, zivra_provider());
}

std::vector<ClientConfig> zivra_clients(size_t count, std::optional<uint32_t> retention = std::nullopt)
{
    std::vector<ClientConfig> configs;
    for (size_t i = 0; i < count; ++i) {
        configs.push_back(zivra_client("member-" + std::to_string(i)));
        if (retention)
            configs.back().settings.max_epoch_retention = *retention;
    }
    return configs;
}

std::vector<Group *> all_but(std::vector<Group> &groups, size_t skipped)
{
    std::vector<Group *> others;
    for (size_t i = 0; i < groups.size(); ++i)
        if (i != skipped)
            others.push_back(&groups[i]);
    return others;
}

Bytes exported(const Group &group)
{
    auto secret = group.export_secret("tst_groups", bytes("agreement"), 32);
    EXPECT_TRUE(secret) << secret.error().message;
    return secret ? plain(*secret) : Bytes {};
}

// Every member is in the same epoch with the same secrets and tree, the
// roster has `members` entries, and each member sits at its own leaf.
void expect_agreement(const std::vector<Group> &groups, size_t members, uint64_t epoch)
{
    ASSERT_EQ(groups.size(), members);
    const Group &first = groups.front();
    EXPECT_EQ(first.epoch(), epoch);
    EXPECT_EQ(first.cipher_suite(), kZivraSuite);
    EXPECT_EQ(first.roster().members().size(), members);
    const Bytes authenticator = plain(first.epoch_authenticator());
    const Bytes secret = exported(first);
    EXPECT_EQ(secret.size(), 32u);
    std::set<uint32_t> leaves;
    for (size_t i = 0; i < groups.size(); ++i) {
        const Group &group = groups[i];
        if (group.epoch() != epoch || plain(group.epoch_authenticator()) != authenticator || exported(group) != secret
            || !(group.context() == first.context()) || !(group.state().tree == first.state().tree)) {
            ADD_FAILURE() << "member " << i << " of " << members << " disagrees at epoch " << group.epoch();
            return;
        }
        auto me = group.member_at(group.own_leaf_index());
        ASSERT_TRUE(me) << me.error().message;
        EXPECT_EQ(me->signing_identity, group.config().signer->identity) << "member " << i;
        leaves.insert(group.own_leaf_index());
    }
    EXPECT_EQ(leaves.size(), members) << "two members on one leaf";
}

MLSMessage encrypt(Group &sender, const std::string &text)
{
    auto message = sender.encrypt_application_message(bytes(text));
    EXPECT_TRUE(message) << message.error().message;
    return message ? round_trip(*message) : MLSMessage {};
}

// The receiver opens the message as the sender's text of that epoch.
void expect_opens(Group &receiver, const MLSMessage &message, const Group &sender, const std::string &text,
                  uint64_t epoch)
{
    auto received = receiver.process_incoming_message(message);
    ASSERT_TRUE(received) << mls_error_name(received.error().kind) << ": " << received.error().message;
    const auto *application = std::get_if<ApplicationReceived>(&received->content);
    ASSERT_TRUE(application);
    EXPECT_EQ(plain(application->data), bytes(text));
    EXPECT_EQ(application->sender, sender.own_leaf_index());
    EXPECT_EQ(application->epoch, epoch);
}

struct Refusal
{
    MlsError::Kind kind;
    std::optional<FramingError::Kind> framing_kind = std::nullopt;
    std::optional<TreeError::Kind> tree_kind = std::nullopt;

    Refusal(MlsError::Kind kind)
        : kind(kind)
    { }
    Refusal(MlsError::Kind kind, FramingError::Kind framing)
        : kind(kind)
        , framing_kind(framing)
    { }
    Refusal(MlsError::Kind kind, TreeError::Kind tree)
        : kind(kind)
        , tree_kind(tree)
    { }
};

// The receiver refuses the message with the given error and its state,
// snapshot bytes and epoch, stays as it was.
void expect_refused(Group &receiver, const MLSMessage &message, const Refusal &refusal, const std::string &what)
{
    SCOPED_TRACE(what);
    const Bytes before = snapshot_of(receiver);
    ASSERT_FALSE(before.empty());
    const uint64_t epoch = receiver.epoch();
    auto received = receiver.process_incoming_message(message);
    ASSERT_FALSE(received) << "accepted";
    EXPECT_EQ(received.error().kind, refusal.kind)
        << mls_error_name(received.error().kind) << ": " << received.error().message;
    if (refusal.framing_kind) {
        ASSERT_TRUE(received.error().framing_kind) << received.error().message;
        EXPECT_EQ(*received.error().framing_kind, *refusal.framing_kind)
            << framing_error_name(*received.error().framing_kind) << ": " << received.error().message;
    }
    if (refusal.tree_kind) {
        ASSERT_TRUE(received.error().tree_kind) << received.error().message;
        EXPECT_EQ(int(*received.error().tree_kind), int(*refusal.tree_kind)) << received.error().message;
    }
    EXPECT_EQ(receiver.epoch(), epoch);
    EXPECT_EQ(snapshot_of(receiver), before) << "the refused message changed the state";
}

void flip(Bytes &bytes)
{
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x01;
}

// A commit with path and no proposals, built by the committer, applied by
// it and processed by the others.
void commit_with_path(std::vector<Group> &groups, size_t committer)
{
    CommitBuilder builder = groups[committer].commit_builder();
    builder.allow_empty(true).path_required(true);
    auto output = commit_and_apply(groups[committer], builder, all_but(groups, committer));
    ASSERT_TRUE(output) << output.error().message;
}

class Groups : public ::testing::TestWithParam<size_t>
{
};

} // namespace

// Grows to N members in one commit, then a commit with path by a member in
// the middle, a remove and an external join into the freed leaf, each
// processed by everyone.
TEST_P(Groups, CommitRemoveAndExternalJoinKeepEveryoneInStep)
{
    const size_t n = GetParam();
    std::vector<ClientConfig> configs = zivra_clients(n);
    std::vector<Group> groups = make_group(configs);
    ASSERT_EQ(groups.size(), n);
    expect_agreement(groups, n, 1);

    // A commit with path by a member in the middle: its leaf gets a new key.
    const size_t middle = n / 2;
    const Bytes old_key = groups[middle].own_leaf_node().encryption_key;
    ASSERT_NO_FATAL_FAILURE(commit_with_path(groups, middle));
    expect_agreement(groups, n, 2);
    EXPECT_NE(groups[middle].own_leaf_node().encryption_key, old_key);

    // The creator removes its neighbour, who learns it was removed; the
    // leaf goes blank (or the tree shrinks, for two members).
    const size_t removed = 1;
    const uint32_t removed_leaf = groups[removed].own_leaf_index();
    const SigningIdentity removed_identity = groups[removed].signing_identity();
    CommitBuilder remove = groups[0].commit_builder();
    remove.add_proposal(Proposal { Remove { removed_leaf } });
    auto removal = remove.build_detached();
    ASSERT_TRUE(removal) << removal.error().message;
    ASSERT_TRUE(groups[0].apply_pending_commit(removal->pending));
    for (size_t i = 1; i < n; ++i) {
        auto processed = groups[i].process_incoming_message(round_trip(removal->commit));
        ASSERT_TRUE(processed) << "member " << i << ": " << processed.error().message;
        const auto *commit = std::get_if<CommitReceived>(&processed->content);
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->committer, groups[0].own_leaf_index());
        EXPECT_EQ(commit->effect.kind, i == removed ? CommitEffect::Kind::Removed : CommitEffect::Kind::NewEpoch)
            << "member " << i;
    }
    groups.erase(groups.begin() + removed);
    expect_agreement(groups, n - 1, 3);
    for (const Member &member : groups[0].roster().members())
        EXPECT_NE(member.signing_identity, removed_identity);

    // A newcomer joins by external commit from a member's GroupInfo and tree.
    const Group &host = groups.back();
    auto group_info = host.group_info_for_external_join();
    ASSERT_TRUE(group_info) << group_info.error().message;
    auto tree = host.export_ratchet_tree();
    ASSERT_TRUE(tree);
    ClientConfig newcomer = zivra_client("newcomer");
    ExternalCommitBuilder join(newcomer);
    join.with_tree(*tree);
    auto joined = join.build(round_trip(*group_info));
    ASSERT_TRUE(joined) << mls_error_name(joined.error().kind) << ": " << joined.error().message;
    // The leftmost blank leaf, the removed member's (RFC 9420 §7.7).
    EXPECT_EQ(joined->group.own_leaf_index(), removed_leaf);
    for (size_t i = 0; i < groups.size(); ++i) {
        auto processed = groups[i].process_incoming_message(round_trip(joined->commit));
        ASSERT_TRUE(processed) << "member " << i << ": " << processed.error().message;
        const auto *commit = std::get_if<CommitReceived>(&processed->content);
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->committer, joined->group.own_leaf_index());
        EXPECT_EQ(commit->effect.kind, CommitEffect::Kind::NewEpoch);
    }
    groups.push_back(std::move(joined->group));
    expect_agreement(groups, n, 4);

    // The newcomer's keys work: everyone opens its message.
    Group &sender = groups.back();
    const MLSMessage hello = encrypt(sender, "hello from the newcomer");
    for (size_t i = 0; i + 1 < groups.size(); ++i)
        expect_opens(groups[i], hello, sender, "hello from the newcomer", 4);
}

// One sender, several messages opened in reverse order by everyone; after a
// commit a message of the previous epoch still opens, once; two commits on
// it is beyond the kept epoch and refused.
TEST_P(Groups, ApplicationMessagesOutOfOrderAndLate)
{
    const size_t n = GetParam();
    // One past epoch kept, so the second commit drops the first epoch.
    std::vector<ClientConfig> configs = zivra_clients(n, 1u);
    std::vector<Group> groups = make_group(configs);
    ASSERT_EQ(groups.size(), n);
    const size_t sender = n - 1;

    std::vector<std::pair<std::string, MLSMessage>> sent;
    for (int i = 0; i < 4; ++i) {
        const std::string text = "message " + std::to_string(i);
        sent.emplace_back(text, encrypt(groups[sender], text));
    }
    for (size_t r = 0; r + 1 < n; ++r)
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            expect_opens(groups[r], it->second, groups[sender], it->first, 1);

    // Sent in epoch 1, delivered after the commit to epoch 2.
    const MLSMessage late = encrypt(groups[sender], "late");
    const MLSMessage too_late = encrypt(groups[sender], "too late");
    ASSERT_NO_FATAL_FAILURE(commit_with_path(groups, 0));
    expect_agreement(groups, n, 2);
    PrivateMessage garbled = std::get<PrivateMessage>(late.message);
    flip(garbled.ciphertext);
    for (size_t r = 0; r + 1 < n; ++r) {
        // An altered copy does not use up the late message's key.
        auto refused = groups[r].process_incoming_message(MLSMessage { late.version, garbled });
        ASSERT_FALSE(refused) << "member " << r << " opened an altered late message";
        EXPECT_EQ(refused.error().framing_kind, FramingError::Kind::DecryptionFailed) << refused.error().message;
        expect_opens(groups[r], late, groups[sender], "late", 1);
        auto again = groups[r].process_incoming_message(late);
        ASSERT_FALSE(again) << "member " << r << " opened the late message twice";
        EXPECT_EQ(again.error().kind, MlsError::Kind::MissingGenerationKey) << again.error().message;
    }
    // The new epoch's messages are unaffected.
    const MLSMessage current = encrypt(groups[sender], "current");
    for (size_t r = 0; r + 1 < n; ++r)
        expect_opens(groups[r], current, groups[sender], "current", 2);

    // Epoch 1 is two commits back now: no longer kept.
    ASSERT_NO_FATAL_FAILURE(commit_with_path(groups, sender));
    expect_agreement(groups, n, 3);
    for (size_t r = 0; r + 1 < n; ++r)
        expect_refused(groups[r], too_late, { MlsError::Kind::WrongEpoch }, "member " + std::to_string(r));
}

// Application messages altered on the way, misdated or replayed are refused
// with their own error and do not cost the receiver the genuine message.
TEST_P(Groups, RefusedApplicationMessagesLeaveTheReceiverAsItWas)
{
    const size_t n = GetParam();
    std::vector<ClientConfig> configs = zivra_clients(n);
    std::vector<Group> groups = make_group(configs);
    ASSERT_EQ(groups.size(), n);
    Group &sender = groups[n - 1];
    Group &receiver = groups[(n - 1) / 2];

    const MLSMessage genuine = encrypt(sender, "genuine");
    const auto &message = std::get<PrivateMessage>(genuine.message);

    struct Case
    {
        const char *name;
        std::function<void(PrivateMessage &)> tamper;
        Refusal refusal;
    };
    const std::vector<Case> cases {
        { "ciphertext byte", [](PrivateMessage &m) { flip(m.ciphertext); },
          { MlsError::Kind::Framing, FramingError::Kind::DecryptionFailed } },
        { "sender data byte", [](PrivateMessage &m) { flip(m.encrypted_sender_data); },
          { MlsError::Kind::Framing, FramingError::Kind::DecryptionFailed } },
        { "authenticated data", [](PrivateMessage &m) { m.authenticated_data.push_back(0x2a); },
          { MlsError::Kind::Framing, FramingError::Kind::DecryptionFailed } },
        { "future epoch", [](PrivateMessage &m) { m.epoch += 1; }, { MlsError::Kind::WrongEpoch } },
        { "other group", [](PrivateMessage &m) { m.group_id.push_back('x'); }, { MlsError::Kind::WrongGroup } },
    };
    for (const Case &c : cases) {
        PrivateMessage tampered = message;
        c.tamper(tampered);
        expect_refused(receiver, round_trip(MLSMessage { genuine.version, tampered }), c.refusal, c.name);
    }

    // None of that used up the message's key; opening it does (the snapshot
    // shows it), and a replay finds it gone.
    const Bytes unopened = snapshot_of(receiver);
    expect_opens(receiver, genuine, sender, "genuine", 1);
    EXPECT_NE(snapshot_of(receiver), unopened);
    expect_refused(receiver, genuine, { MlsError::Kind::MissingGenerationKey }, "replay");
    expect_opens(receiver, encrypt(sender, "next"), sender, "next", 1);
}

// Commits altered on the way, forged by an insider, misdated or replayed are
// refused and leave the receiver in its epoch; the genuine commit then
// applies. An external commit with a broken signature likewise.
TEST_P(Groups, RefusedCommitsLeaveTheReceiverAsItWas)
{
    const size_t n = GetParam();
    std::vector<ClientConfig> configs = zivra_clients(n);
    std::vector<Group> groups = make_group(configs);
    ASSERT_EQ(groups.size(), n);
    const size_t committer = n / 2;
    Group &receiver = groups[0];
    ASSERT_NE(committer, 0u);

    CommitBuilder builder = groups[committer].commit_builder();
    builder.allow_empty(true).path_required(true);
    auto output = builder.build_detached();
    ASSERT_TRUE(output) << output.error().message;
    const MLSMessage genuine = round_trip(output->commit);
    const auto &message = std::get<PublicMessage>(genuine.message);
    ASSERT_TRUE(message.membership_tag);

    // Tampering done by a member holds the membership key and re-tags what it changed.
    const auto retag = [&receiver](PublicMessage &m) {
        AuthenticatedContent content { WireFormat::mls_public_message, m.content, m.auth };
        auto tag = membership_tag(receiver.suite(), content, receiver.context(), receiver.state().keys.membership_key);
        ASSERT_TRUE(tag);
        m.membership_tag = *tag;
    };
    // The committer itself may send garbage under its own signature.
    const Group &signer = groups[committer];
    const auto resign = [&](PublicMessage &m) {
        auto resigned = sign_framed_content(signer.suite(), WireFormat::mls_public_message, m.content,
                                            signer.context(), signer.config().signer->signature_secret_key);
        ASSERT_TRUE(resigned);
        m.auth.signature = resigned->auth.signature;
        retag(m);
    };
    const auto path_of = [](PublicMessage &m) -> UpdatePath & { return *std::get<Commit>(m.content.content).path; };
    ASSERT_TRUE(std::get<Commit>(message.content.content).path);

    struct Case
    {
        const char *name;
        std::function<void(PublicMessage &)> tamper;
        Refusal refusal;
    };
    const std::vector<Case> cases {
        { "membership tag byte", [](PublicMessage &m) { flip(*m.membership_tag); },
          { MlsError::Kind::Framing, FramingError::Kind::BadMembershipTag } },
        { "path key byte", [&](PublicMessage &m) { flip(path_of(m).leaf_node.encryption_key); },
          { MlsError::Kind::Framing, FramingError::Kind::BadMembershipTag } },
        { "path key byte, re-tagged",
          [&](PublicMessage &m) {
              flip(path_of(m).leaf_node.encryption_key);
              retag(m);
          },
          { MlsError::Kind::Framing, FramingError::Kind::BadSignature } },
        { "path secret byte, re-tagged",
          [&](PublicMessage &m) {
              flip(path_of(m).nodes.front().encrypted_path_secret.front().ciphertext);
              retag(m);
          },
          { MlsError::Kind::Framing, FramingError::Kind::BadSignature } },
        { "confirmation tag byte, re-tagged",
          [&](PublicMessage &m) {
              flip(*m.auth.confirmation_tag);
              retag(m);
          },
          { MlsError::Kind::InvalidConfirmationTag } },
        { "every path secret garbled, re-signed by the committer",
          [&](PublicMessage &m) {
              for (UpdatePathNode &node : path_of(m).nodes)
                  for (HPKECiphertext &sealed : node.encrypted_path_secret)
                      flip(sealed.ciphertext);
              resign(m);
          },
          { MlsError::Kind::Tree, TreeError::Kind::UpdatePathInvalid } },
        { "path key outside the leaf's parent hash, re-signed by the committer",
          [&](PublicMessage &m) {
              flip(path_of(m).nodes.front().encryption_key);
              resign(m);
          },
          { MlsError::Kind::Tree, TreeError::Kind::ParentHashInvalid } },
        { "next epoch", [](PublicMessage &m) { m.content.epoch += 1; }, { MlsError::Kind::WrongEpoch } },
    };
    for (const Case &c : cases) {
        PublicMessage tampered = message;
        c.tamper(tampered);
        expect_refused(receiver, round_trip(MLSMessage { genuine.version, tampered }), c.refusal, c.name);
    }

    // The genuine commit applies everywhere; once applied it is of a past epoch.
    ASSERT_TRUE(groups[committer].apply_pending_commit(output->pending));
    for (Group *other : all_but(groups, committer)) {
        auto processed = other->process_incoming_message(genuine);
        ASSERT_TRUE(processed) << processed.error().message;
    }
    expect_agreement(groups, n, 2);
    expect_refused(receiver, genuine, { MlsError::Kind::WrongEpoch }, "replayed commit");

    // An external commit whose signature is broken; the genuine one then applies.
    auto group_info = receiver.group_info_for_external_join();
    ASSERT_TRUE(group_info) << group_info.error().message;
    auto tree = receiver.export_ratchet_tree();
    ASSERT_TRUE(tree);
    ExternalCommitBuilder join(zivra_client("newcomer"));
    join.with_tree(*tree);
    auto joined = join.build(round_trip(*group_info));
    ASSERT_TRUE(joined) << mls_error_name(joined.error().kind) << ": " << joined.error().message;
    PublicMessage forged = std::get<PublicMessage>(joined->commit.message);
    flip(forged.auth.signature);
    expect_refused(receiver, round_trip(MLSMessage { joined->commit.version, forged }),
                   { MlsError::Kind::Framing, FramingError::Kind::BadSignature }, "external commit signature");
    auto processed = receiver.process_incoming_message(round_trip(joined->commit));
    ASSERT_TRUE(processed) << processed.error().message;
    EXPECT_EQ(receiver.epoch(), 3u);
    EXPECT_EQ(plain(receiver.epoch_authenticator()), plain(joined->group.epoch_authenticator()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Groups, ::testing::Values(size_t(2), size_t(10), size_t(100)),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return "Members" + std::to_string(info.param);
                         });

// Pre-shared keys on the SDK's suite: an external and a resumption PSK by
// value, a resumption PSK by reference and an Update in one commit; every
// member agrees, and the updated member's new leaf key works.
TEST(GroupPsks, ExternalAndResumptionPsksKeepEveryoneInStep)
{
    const Bytes psk_id = bytes("psk:zivra");
    std::vector<ClientConfig> configs = zivra_clients(3);
    for (ClientConfig &config : configs)
        ASSERT_TRUE(config.psk_storage->insert(psk_id, SecretBytes(bytes("a pre-shared key of the group"))));
    std::vector<Group> groups = make_group(configs);
    expect_agreement(groups, 3, 1);

    const auto deliver = [&](size_t sender, const MLSMessage &message) {
        for (Group *receiver : all_but(groups, sender))
            ASSERT_TRUE(receiver->process_incoming_message(round_trip(message)));
    };
    auto update = groups[2].propose_update();
    ASSERT_TRUE(update) << update.error().message;
    deliver(2, *update);
    auto resumption = groups[1].resumption_psk_proposal(1);
    ASSERT_TRUE(resumption) << resumption.error().message;
    auto by_reference = groups[1].propose(*resumption);
    ASSERT_TRUE(by_reference) << by_reference.error().message;
    deliver(1, *by_reference);

    CommitBuilder builder = groups[0].commit_builder();
    builder.add_proposal(*groups[0].external_psk_proposal(psk_id)).add_proposal(*groups[0].resumption_psk_proposal(1));
    auto output = commit_and_apply(groups[0], builder, all_but(groups, 0));
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->pending.applied_proposals.size(), 4u);
    expect_agreement(groups, 3, 2);
    const MLSMessage hello = encrypt(groups[2], "after the PSKs");
    for (size_t i = 0; i < 2; ++i)
        expect_opens(groups[i], hello, groups[2], "after the PSKs", 2);
}
