// The group layer's state: creation of a one-member group, its snapshot and
// storage, application messages and standalone proposals, the exporter, the
// GroupInfo for external joins, and the small value types (proposal bundle,
// roster, basic identity provider).

#include <gtest/gtest.h>

#include "mls/crypto/labeled.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit.h"
#include "mls/group/group.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"
#include "mls/storage/in_memory_storage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <new>
#include <string>

using namespace ZivraMls;

namespace {

constexpr uint64_t kNow = 1'700'000'000;
constexpr uint64_t kLifetime = 3600;

Bytes bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

const char *kind(const MlsError &error)
{
    return mls_error_name(error.kind);
}

// A client of one suite with basic credentials, in-memory stores and a
// fixed clock.
ClientConfig make_config(CipherSuite cipher_suite, const std::string &name)
{
    ClientConfig config = ClientConfig::in_memory();
    config.clock = [] { return kNow; };
    config.settings.key_package_lifetime_seconds = kLifetime;
    config.settings.capabilities.versions = { ProtocolVersion::mls10 };
    config.settings.capabilities.cipher_suites = { cipher_suite };
    config.settings.capabilities.credentials = { CredentialType::basic };
    config.settings.capabilities.extensions = { ExtensionType(0xff00), ExtensionType(0xff01), ExtensionType(0xff05),
                                                ExtensionType(0xff09) };
    auto suite = config.crypto->cipher_suite_provider(cipher_suite);
    if (!suite)
        return config;
    auto keys = suite->signature_key_generate();
    if (!keys)
        return config;
    config.signer = Signer { SigningIdentity { keys->public_key, Credential::basic(bytes(name)) }, cipher_suite,
                             std::move(keys->secret_key) };
    return config;
}

Bytes snapshot_of(const Group &group)
{
    auto snapshot = group.state().encode_snapshot();
    return snapshot ? plain(*snapshot) : Bytes {};
}

Extension extension(uint16_t type, const std::string &data)
{
    return Extension { ExtensionType(type), bytes(data) };
}

// While scanning is on, every heap block given back is searched for a
// secret: secrets must be wiped before their memory is freed.
std::atomic<bool> g_scanning { false };
std::atomic<int> g_freed_with_secret { 0 };
Bytes g_secret;

void scan_freed(void *block)
{
    if (!block || !g_scanning.load(std::memory_order_relaxed))
        return;
    const auto *begin = static_cast<const uint8_t *>(block);
    const auto *end = begin + malloc_usable_size(block);
    if (std::search(begin, end, g_secret.begin(), g_secret.end()) != end)
        ++g_freed_with_secret;
}

class GroupStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = make_config(1, "alice");
        ASSERT_TRUE(config.signer.has_value());
        auto created = Group::create(config, bytes("group"), { extension(0xff01, "b"), extension(0xff00, "a") });
        ASSERT_TRUE(created) << created.error().message;
        group.emplace(std::move(*created));
    }

    ClientConfig config;
    std::optional<Group> group;
};

// Rules that pad nothing, to see the padding rule at work by comparison.
class NoPaddingRules final : public MlsRules
{
public:
    MlsResult<ProposalBundle> filter_proposals(CommitDirection, const CommitSource &, const Roster &,
                                               const GroupContext &, ProposalBundle proposals) const override
    {
        return proposals;
    }
    EncryptionOptions encryption_options() const override { return { PaddingPolicy::None, encrypt_control }; }
    bool encrypt_control = false;
};

} // namespace

void *operator new(std::size_t size)
{
    if (void *block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept
{
    scan_freed(block);
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    scan_freed(block);
    std::free(block);
}

// Creation over several suites: one member at leaf 0, epoch 0, the context
// extensions in the given order, a leaf valid now..now+lifetime with a good
// signature, the epoch-0 transcript (tag over the empty confirmed hash).
TEST(GroupCreate, OneMemberGroupOfEpochZero)
{
    int suites = 0;
    for (CipherSuite cipher_suite : { CipherSuite(1), CipherSuite(3), CipherSuite(7) }) {
        SCOPED_TRACE("suite " + std::to_string(cipher_suite));
        ClientConfig config = make_config(cipher_suite, "alice");
        ASSERT_TRUE(config.signer.has_value());
        const ExtensionList extensions = { extension(0xff05, "first"), extension(0xff01, "second") };
        auto group = Group::create(config, bytes("g1"), extensions);
        ASSERT_TRUE(group) << group.error().message;
        const GroupState &state = group->state();
        const auto &suite = group->suite();

        EXPECT_EQ(group->epoch(), 0u);
        EXPECT_EQ(group->group_id(), bytes("g1"));
        EXPECT_EQ(group->cipher_suite(), cipher_suite);
        EXPECT_EQ(group->context().extensions, extensions);
        EXPECT_TRUE(group->context().confirmed_transcript_hash.empty());
        EXPECT_EQ(group->own_leaf_index(), 0u);
        ASSERT_EQ(group->roster().members().size(), 1u);
        EXPECT_EQ(group->signing_identity(), config.signer->identity);

        const LeafNode &leaf = group->own_leaf_node();
        ASSERT_TRUE(leaf.lifetime.has_value());
        EXPECT_EQ(leaf.lifetime->not_before, kNow);
        EXPECT_EQ(leaf.lifetime->not_after, kNow + kLifetime);
        EXPECT_EQ(leaf.capabilities, config.settings.capabilities);
        EXPECT_TRUE(state.tree.verify_leaf_signature(suite, LeafIndex(0), group->group_id()));
        EXPECT_EQ(*state.tree.tree_hash(suite), group->context().tree_hash);
        // Our leaf's private key matches its public key.
        ASSERT_NE(state.tree_private.key_for(state.tree, NodeIndex(0)), nullptr);

        EXPECT_TRUE(verify_confirmation_tag(suite, state.keys.confirmation_key, {}, state.confirmation_tag));
        EXPECT_EQ(*interim_transcript_hash(suite, {}, state.confirmation_tag), state.interim_transcript_hash);
        EXPECT_EQ(group->epoch_authenticator().size(), suite.kdf_extract_size());
        ++suites;
    }
    EXPECT_EQ(suites, 3);
}

TEST(GroupCreate, RefusalsHaveTheirKinds)
{
    ClientConfig no_signer = make_config(1, "alice");
    no_signer.signer.reset();
    EXPECT_STREQ(kind(Group::create(no_signer, bytes("g")).error()), "signer not found");

    ClientConfig unknown_suite = make_config(1, "alice");
    unknown_suite.signer->cipher_suite = 0x7777;
    auto refused = Group::create(unknown_suite, bytes("g"));
    ASSERT_FALSE(refused);
    EXPECT_STREQ(kind(refused.error()), "unsupported cipher suite");
    EXPECT_NE(refused.error().message.find("30583"), std::string::npos) << refused.error().message;

    // The basic provider refuses a custom credential for the new group.
    ClientConfig custom = make_config(1, "alice");
    custom.signer->identity.credential = Credential::custom(CredentialType(0xffff), bytes("x"));
    EXPECT_STREQ(kind(Group::create(custom, bytes("g")).error()), "identity provider");

    ClientConfig other = make_config(1, "alice");
    EXPECT_FALSE(Group::create(other, bytes("g"), { extension(0xff00, "a"), extension(0xff00, "b") }));
    // A context extension our own leaf does not support.
    EXPECT_STREQ(kind(Group::create(other, bytes("g"), { extension(0xff77, "a") }).error()), "invalid key package");
    // A leaf extension our own capabilities do not list (RFC 9420 §7.3).
    ClientConfig unlisted = make_config(1, "alice");
    unlisted.settings.leaf_node_extensions = { extension(0xff33, "x") };
    auto unlisted_refused = Group::create(unlisted, bytes("g"));
    ASSERT_FALSE(unlisted_refused);
    EXPECT_STREQ(kind(unlisted_refused.error()), "invalid key package");
}

// The snapshot is self-sufficient: decoding and re-encoding gives the same
// bytes, with the cache, the key package reference, a deleted exporter, the
// key of our Update and the ReInit that ended the group.
TEST_F(GroupStateTest, SnapshotRoundTripKeepsEverything)
{
    ASSERT_TRUE(group->propose_custom(CustomProposal { ProposalType(0xfeb0), bytes("custom") }));
    ASSERT_TRUE(group->propose_update());
    group->delete_exporter();
    GroupState state = group->state();
    state.pending_key_package_ref = bytes("kp-ref");
    state.reinit = ReInit { bytes("next"), ProtocolVersion::mls10, 1, { extension(0xff00, "a") } };
    ASSERT_EQ(state.update_keys.size(), 1u);

    auto encoded = state.encode_snapshot();
    ASSERT_TRUE(encoded);
    auto decoded = GroupState::decode_snapshot(*encoded, *config.crypto);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(plain(*decoded->encode_snapshot()), plain(*encoded));
    EXPECT_EQ(decoded->context, state.context);
    EXPECT_EQ(decoded->tree, state.tree);
    EXPECT_EQ(decoded->keys, state.keys);
    EXPECT_FALSE(decoded->keys.exporter_secret.has_value());
    EXPECT_EQ(decoded->proposals, state.proposals);
    EXPECT_EQ(decoded->proposals.size(), 2u);
    EXPECT_EQ(decoded->pending_key_package_ref, bytes("kp-ref"));
    EXPECT_EQ(plain(decoded->signature_secret_key), plain(config.signer->signature_secret_key));
    EXPECT_EQ(decoded->reinit, state.reinit);
    ASSERT_EQ(decoded->update_keys.size(), 1u);
    EXPECT_EQ(decoded->update_keys[0].public_key, state.update_keys[0].public_key);
    EXPECT_EQ(plain(decoded->update_keys[0].secret_key), plain(state.update_keys[0].secret_key));

    // A loaded group needs no signer and still exports nothing; ended by
    // its ReInit, it refuses to act.
    ClientConfig no_signer = config;
    no_signer.signer.reset();
    auto loaded = Group::from_state(no_signer, std::move(*decoded));
    ASSERT_TRUE(loaded);
    EXPECT_STREQ(kind(loaded->export_secret("label", {}, 32).error()), "exporter deleted");
    EXPECT_STREQ(kind(loaded->group_info_for_external_join().error()), "group reinitialized");

    // Format 2 lacked the ReInit and the Update keys at the end, format 1
    // also the removed flag before them; both still read.
    GroupState unmarked = state;
    unmarked.reinit.reset();
    unmarked.update_keys.clear();
    const Bytes current = plain(*unmarked.encode_snapshot());
    ASSERT_EQ(current[0], 3);
    ASSERT_EQ(Bytes(current.end() - 3, current.end()), (Bytes { 0, 0, 0 }));
    for (uint8_t format : { 2, 1 }) {
        SCOPED_TRACE(int(format));
        Bytes old_bytes(current.begin(), current.end() - (format == 2 ? 2 : 3));
        old_bytes[0] = format;
        auto old_form = GroupState::decode_snapshot(old_bytes, *config.crypto);
        ASSERT_TRUE(old_form) << old_form.error().message;
        EXPECT_FALSE(old_form->removed);
        EXPECT_EQ(plain(*old_form->encode_snapshot()), current);
    }

    // Other versions, truncations and trailing bytes are refused.
    Bytes other_version = plain(*encoded);
    other_version[0] = 4;
    EXPECT_STREQ(kind(GroupState::decode_snapshot(other_version, *config.crypto).error()), "serialization");
    const Bytes whole = plain(*encoded);
    EXPECT_STREQ(kind(GroupState::decode_snapshot(ByteView(whole).first(whole.size() - 1), *config.crypto).error()),
                 "serialization");
    Bytes longer = whole;
    longer.push_back(0);
    EXPECT_STREQ(kind(GroupState::decode_snapshot(longer, *config.crypto).error()), "serialization");
}

TEST_F(GroupStateTest, WriteThenLoadGivesTheSameGroup)
{
    EXPECT_STREQ(kind(Group::load(config, bytes("group")).error()), "unknown group");
    ASSERT_TRUE(group->write_to_storage());
    auto loaded = Group::load(config, bytes("group"));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(snapshot_of(*loaded), snapshot_of(*group));

    // Nothing of epoch 0 is a past epoch yet.
    EXPECT_FALSE(config.group_state_storage->max_epoch_id(bytes("group"))->has_value());

    // The loaded copy reads what the original sends.
    auto sent = group->encrypt_application_message(bytes("after load"));
    ASSERT_TRUE(sent);
    auto received = loaded->process_incoming_message(*sent);
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(plain(std::get<ApplicationReceived>(received->content).data), bytes("after load"));
}

// The key package a member joined with is deleted at the first write, and
// the written snapshot no longer names it.
TEST_F(GroupStateTest, FirstWriteDeletesTheKeyPackageJoinedWith)
{
    const Bytes ref = bytes("kp-ref");
    ASSERT_TRUE(config.key_package_storage->insert(ref, KeyPackageData { bytes("kp"), {}, {}, kNow + 10 }));
    GroupState state = group->state();
    state.pending_key_package_ref = ref;
    auto joined = Group::from_state(config, std::move(state));
    ASSERT_TRUE(joined);

    ASSERT_TRUE(joined->write_to_storage());
    EXPECT_FALSE(config.key_package_storage->get(ref)->has_value());
    EXPECT_FALSE(joined->state().pending_key_package_ref.has_value());
    auto loaded = Group::load(config, bytes("group"));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->state().pending_key_package_ref.has_value());
}

namespace {

// A key-package store whose removals fail while failing is set.
class FlakyKeyPackageStorage final : public KeyPackageStorage
{
public:
    explicit FlakyKeyPackageStorage(std::shared_ptr<KeyPackageStorage> inner)
        : m_inner(std::move(inner))
    { }
    StorageResult<void> insert(ByteView reference, KeyPackageData data) override
    {
        return m_inner->insert(reference, std::move(data));
    }
    StorageResult<std::optional<KeyPackageData>> get(ByteView reference) const override
    {
        return m_inner->get(reference);
    }
    StorageResult<void> remove(ByteView reference) override
    {
        if (failing)
            return unexpected(StorageError::make(StorageError::Kind::Backend, "disk full"));
        return m_inner->remove(reference);
    }
    StorageResult<size_t> delete_expired(uint64_t now) override { return m_inner->delete_expired(now); }

    bool failing = true;

private:
    std::shared_ptr<KeyPackageStorage> m_inner;
};

} // namespace

// A key package whose deletion failed is deleted at the next write: its
// private keys must not outlive the join (RFC 9420 §16), and the failed
// write leaves the group's reference to it in place.
TEST_F(GroupStateTest, FailedKeyPackageDeletionIsRetried)
{
    auto flaky = std::make_shared<FlakyKeyPackageStorage>(config.key_package_storage);
    ClientConfig flaky_config = config;
    flaky_config.key_package_storage = flaky;
    const Bytes ref = bytes("kp-ref");
    ASSERT_TRUE(flaky->insert(ref, KeyPackageData { bytes("kp"), {}, {}, kNow + 10 }));
    GroupState state = group->state();
    state.pending_key_package_ref = ref;
    auto joined = Group::from_state(flaky_config, std::move(state));
    ASSERT_TRUE(joined);

    auto failed = joined->write_to_storage();
    ASSERT_FALSE(failed);
    EXPECT_STREQ(kind(failed.error()), "key package storage");
    EXPECT_EQ(joined->state().pending_key_package_ref, ref);
    EXPECT_TRUE(flaky->get(ref)->has_value());

    flaky->failing = false;
    ASSERT_TRUE(joined->write_to_storage());
    EXPECT_FALSE(flaky->get(ref)->has_value());
    EXPECT_FALSE(joined->state().pending_key_package_ref.has_value());
}

// Encoding and decoding a snapshot copies the signature key and the epoch's
// secrets through the codec's buffers; none is freed unwiped.
TEST_F(GroupStateTest, SnapshotsLeaveNoSecretInFreedMemory)
{
    const GroupState &state = group->state();
    ASSERT_GE(state.signature_secret_key.size(), 16u);
    g_secret.assign(state.signature_secret_key.begin(), state.signature_secret_key.begin() + 16);
    g_freed_with_secret = 0;
    g_scanning = true;
    {
        auto snapshot = state.encode_snapshot();
        EXPECT_TRUE(snapshot);
        auto decoded = GroupState::decode_snapshot(*snapshot, *config.crypto);
        EXPECT_TRUE(decoded);
    }
    g_scanning = false;
    EXPECT_EQ(g_freed_with_secret.load(), 0);
    g_secret.clear();
}

// A member reads its leaf's message only through a copy of its state, but
// that runs the whole framing path: decryption, sender data, signature.
TEST_F(GroupStateTest, ApplicationMessageRoundTripAndReplay)
{
    Group receiver = *group;
    auto sent = group->encrypt_application_message(bytes("hello"), bytes("aad"));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent->wire_format(), WireFormat::mls_private_message);

    auto received = receiver.process_incoming_message(*sent);
    ASSERT_TRUE(received) << received.error().message;
    const auto &application = std::get<ApplicationReceived>(received->content);
    EXPECT_EQ(application.sender, 0u);
    EXPECT_EQ(plain(application.data), bytes("hello"));
    EXPECT_EQ(application.authenticated_data, bytes("aad"));
    EXPECT_EQ(application.epoch, 0u);

    // The replay is a duplicate, told apart by its kind; nothing changes.
    const Bytes before = snapshot_of(receiver);
    auto replay = receiver.process_incoming_message(*sent);
    ASSERT_FALSE(replay);
    EXPECT_STREQ(kind(replay.error()), "missing generation key");
    EXPECT_EQ(snapshot_of(receiver), before);

    // A later message still opens after the refusal.
    auto second = group->encrypt_application_message(bytes("again"));
    ASSERT_TRUE(second);
    auto again = receiver.process_incoming_message(*second);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(plain(std::get<ApplicationReceived>(again->content).data), bytes("again"));
}

// Messages of another group or epoch, tampered ones and non-group wire
// formats are refused with the receiver unchanged.
TEST_F(GroupStateTest, RefusedMessagesLeaveTheStateUnchanged)
{
    Group receiver = *group;
    auto sent = group->encrypt_application_message(bytes("payload"));
    ASSERT_TRUE(sent);
    const PrivateMessage original = std::get<PrivateMessage>(sent->message);
    auto info = group->group_info_for_external_join();
    ASSERT_TRUE(info);

    struct Case
    {
        const char *name;
        std::function<void(MLSMessage &)> change;
        const char *kind;
    };
    const std::vector<Case> cases = {
        { "future epoch", [](MLSMessage &m) { std::get<PrivateMessage>(m.message).epoch = 1; }, "wrong epoch" },
        { "other group", [](MLSMessage &m) { std::get<PrivateMessage>(m.message).group_id = bytes("other"); },
          "wrong group" },
        { "tampered ciphertext", [](MLSMessage &m) { std::get<PrivateMessage>(m.message).ciphertext.back() ^= 1; },
          "framing" },
        { "tampered authenticated data",
          [](MLSMessage &m) { std::get<PrivateMessage>(m.message).authenticated_data = bytes("x"); }, "framing" },
        { "group info", [&](MLSMessage &m) { m = *info; }, "unexpected message type" },
    };
    const Bytes before = snapshot_of(receiver);
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        MLSMessage message { ProtocolVersion::mls10, original };
        test.change(message);
        auto result = receiver.process_incoming_message(message);
        ASSERT_FALSE(result);
        EXPECT_STREQ(kind(result.error()), test.kind);
        EXPECT_EQ(snapshot_of(receiver), before);
    }
    // The untouched message still opens: none of the refusals used its key.
    EXPECT_TRUE(receiver.process_incoming_message(*sent));
    std::printf("refused messages: %zu cases\n", cases.size());
}

// The rules' padding: Padmé rounds neighbouring lengths to the same size,
// no padding keeps them one byte apart.
TEST_F(GroupStateTest, PaddingFollowsTheRules)
{
    const auto ciphertext_size = [](const MLSMessage &message) {
        return std::get<PrivateMessage>(message.message).ciphertext.size();
    };
    ClientConfig plain_config = config;
    plain_config.rules = std::make_shared<NoPaddingRules>();
    auto state_copy = Group::from_state(plain_config, group->state());
    ASSERT_TRUE(state_copy);

    // The encoded contents are a little over 256 bytes, which Padmé rounds
    // up to multiples of 2^(8-3-1) = 16: both to the same size.
    auto a = group->encrypt_application_message(Bytes(200, 1));
    auto b = group->encrypt_application_message(Bytes(201, 1));
    auto c = state_copy->encrypt_application_message(Bytes(200, 1));
    auto d = state_copy->encrypt_application_message(Bytes(201, 1));
    ASSERT_TRUE(a && b && c && d);
    const size_t tag = 16; // AES-128-GCM
    EXPECT_EQ(ciphertext_size(*d), ciphertext_size(*c) + 1);
    EXPECT_EQ(ciphertext_size(*a), padded_length(ciphertext_size(*c) - tag, PaddingPolicy::Padme) + tag);
    EXPECT_EQ(ciphertext_size(*a), ciphertext_size(*b));
    EXPECT_EQ((ciphertext_size(*a) - tag) % 16, 0u);
    EXPECT_GT(ciphertext_size(*a), ciphertext_size(*c));
}

// Cached proposals block application messages until a commit or a clear.
TEST_F(GroupStateTest, CachedProposalRequiresACommit)
{
    ASSERT_TRUE(group->propose_group_context_extensions({ extension(0xff09, "x") }));
    const Bytes before = snapshot_of(*group);
    auto refused = group->encrypt_application_message(bytes("blocked"));
    ASSERT_FALSE(refused);
    EXPECT_STREQ(kind(refused.error()), "commit required");
    EXPECT_EQ(snapshot_of(*group), before);

    group->clear_proposal_cache();
    EXPECT_TRUE(group->proposal_cache().empty());
    EXPECT_TRUE(group->encrypt_application_message(bytes("sent")));
}

// Our proposals are PublicMessages, cached under the reference a receiver
// computes; a copy of the group receives them into the same cache.
TEST_F(GroupStateTest, ProposalsAreCachedUnderTheirReferences)
{
    Group receiver = *group;
    std::vector<MLSMessage> sent;
    for (auto result :
         { group->propose_custom(CustomProposal { ProposalType(0xfdf5), bytes("c") }), group->propose_remove(0),
           group->propose_group_context_extensions({ extension(0xff09, "x") }) }) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->wire_format(), WireFormat::mls_public_message);
        sent.push_back(*result);
    }
    const ProposalCache &cache = group->proposal_cache();
    ASSERT_EQ(cache.size(), sent.size());
    const std::vector<ProposalType> types = { ProposalType(0xfdf5), ProposalType::remove,
                                              ProposalType::group_context_extensions };
    for (size_t i = 0; i < sent.size(); ++i) {
        auto ref = proposal_message_ref(group->suite(), sent[i]);
        ASSERT_TRUE(ref);
        EXPECT_EQ(cache.items()[i].ref, *ref);
        EXPECT_EQ(cache.items()[i].proposal.proposal_type(), types[i]);
        EXPECT_EQ(cache.items()[i].sender, Sender::member(0));

        auto received = receiver.process_incoming_message(sent[i]);
        ASSERT_TRUE(received) << received.error().message;
        const auto &proposal = std::get<ProposalReceived>(received->content);
        EXPECT_EQ(proposal.ref, *ref);
        EXPECT_EQ(proposal.info.source, ProposalSource::by_reference(*ref));
        EXPECT_EQ(proposal.info.sender, Sender::member(0));
        EXPECT_EQ(proposal.info.proposal, cache.items()[i].proposal);
    }
    EXPECT_EQ(receiver.proposal_cache(), cache);
    // The same proposal again is cached once.
    ASSERT_TRUE(receiver.process_incoming_message(sent[0]));
    EXPECT_EQ(receiver.proposal_cache().size(), sent.size());

    // A broken membership tag is refused and caches nothing.
    Group fresh = receiver;
    fresh.clear_proposal_cache();
    MLSMessage tampered = sent[1];
    std::get<PublicMessage>(tampered.message).membership_tag->front() ^= 1;
    auto refused = fresh.process_incoming_message(tampered);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().framing_kind, FramingError::Kind::BadMembershipTag);
    EXPECT_TRUE(fresh.proposal_cache().empty());

    // Removing a blank leaf, or a custom proposal of a default type.
    EXPECT_STREQ(kind(group->propose_remove(3).error()), "removing non-member");
    EXPECT_STREQ(kind(group->propose_custom(CustomProposal { ProposalType::add, {} }).error()), "invalid proposal");
    EXPECT_STREQ(kind(proposal_message_ref(group->suite(), *group->group_info_for_external_join()).error()),
                 "unexpected message type");
}

// With rules that encrypt control messages, proposals go out as
// PrivateMessages on the handshake ratchet and arrive under the same ref.
TEST_F(GroupStateTest, EncryptedProposalsWhenTheRulesSaySo)
{
    auto rules = std::make_shared<NoPaddingRules>();
    rules->encrypt_control = true;
    ClientConfig encrypting = config;
    encrypting.rules = rules;
    auto sender = Group::from_state(encrypting, group->state());
    ASSERT_TRUE(sender);
    Group receiver = *group;

    auto sent = sender->propose_remove(0);
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_EQ(sent->wire_format(), WireFormat::mls_private_message);
    EXPECT_EQ(std::get<PrivateMessage>(sent->message).content_type, ContentType::proposal);
    EXPECT_EQ(sender->state().secret_tree.current_generation(LeafIndex(0), RatchetType::Handshake), 1u);

    auto received = receiver.process_incoming_message(*sent);
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(std::get<ProposalReceived>(received->content).ref, sender->proposal_cache().items().at(0).ref);
    EXPECT_EQ(receiver.proposal_cache(), sender->proposal_cache());
    EXPECT_STREQ(kind(receiver.process_incoming_message(*sent).error()), "missing generation key");
}

TEST_F(GroupStateTest, ExporterAndItsDeletion)
{
    auto first = group->export_secret("label", bytes("context"), 32);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(plain(*group->export_secret("label", bytes("context"), 32)), plain(*first));
    EXPECT_NE(plain(*group->export_secret("other", bytes("context"), 32)), plain(*first));
    EXPECT_NE(plain(*group->export_secret("label", bytes("other"), 32)), plain(*first));
    // By hand from the exporter secret.
    auto expected = mls_exporter(group->suite(), *group->state().keys.exporter_secret, "label", bytes("context"), 32);
    EXPECT_EQ(plain(*expected), plain(*first));

    Group copy = *group;
    group->delete_exporter();
    EXPECT_STREQ(kind(group->export_secret("label", bytes("context"), 32).error()), "exporter deleted");
    EXPECT_TRUE(copy.export_secret("label", bytes("context"), 32));

    ASSERT_TRUE(group->write_to_storage());
    auto loaded = Group::load(config, bytes("group"));
    ASSERT_TRUE(loaded);
    EXPECT_STREQ(kind(loaded->export_secret("label", bytes("context"), 32).error()), "exporter deleted");
}

// external_pub only, the epoch's external key, signed by our leaf.
TEST_F(GroupStateTest, GroupInfoForExternalJoinVerifies)
{
    auto message = group->group_info_for_external_join();
    ASSERT_TRUE(message) << message.error().message;
    ASSERT_EQ(message->wire_format(), WireFormat::mls_group_info);
    const GroupInfo &info = std::get<GroupInfo>(message->message);
    EXPECT_EQ(info.group_context, group->context());
    EXPECT_EQ(info.confirmation_tag, group->state().confirmation_tag);
    EXPECT_EQ(info.signer, group->own_leaf_index());
    ASSERT_EQ(info.extensions.size(), 1u);
    ASSERT_EQ(info.extensions[0].extension_type, ExtensionType::external_pub);
    auto external_pub = parse_extension<ExternalPub>(info.extensions[0]);
    ASSERT_TRUE(external_pub);
    auto expected = external_key_pair(group->suite(), group->state().keys.external_secret);
    ASSERT_TRUE(expected);
    EXPECT_EQ(external_pub->external_pub, expected->public_key);

    auto tbs = group_info_tbs_bytes(info);
    ASSERT_TRUE(tbs);
    EXPECT_TRUE(
        verify_with_label(group->suite(), group->own_leaf_node().signature_key, "GroupInfoTBS", *tbs, info.signature));
    GroupInfo forged = info;
    forged.group_context.epoch = 5;
    EXPECT_FALSE(verify_with_label(group->suite(), group->own_leaf_node().signature_key, "GroupInfoTBS",
                                   *group_info_tbs_bytes(forged), info.signature));
}

TEST_F(GroupStateTest, RatchetTreeAndRoster)
{
    auto exported = group->export_ratchet_tree();
    ASSERT_TRUE(exported);
    auto tree = RatchetTree::from_bytes(*exported);
    ASSERT_TRUE(tree);
    EXPECT_EQ(*tree, group->state().tree);

    auto member = group->member_at(0);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->signing_identity, config.signer->identity);
    EXPECT_EQ(group->roster().members().front(), *member);
    EXPECT_STREQ(kind(group->member_at(1).error()), "unknown sender");
    EXPECT_STREQ(kind(group->roster().member_at(7).error()), "unknown sender");
}

// A late application message of a past epoch opens from the epoch record
// in the store, once; the consumed key stays consumed after a write and a
// reload; epochs beyond the retention are refused. The later epoch is
// built by hand here (same secrets, next epoch number): commits are tested
// elsewhere.
TEST_F(GroupStateTest, LateMessagesOfAPastEpochFromTheStore)
{
    const GroupState epoch0 = group->state();
    auto late = group->encrypt_application_message(bytes("late"));
    ASSERT_TRUE(late);
    auto later = group->encrypt_application_message(bytes("later"));
    ASSERT_TRUE(later);

    GroupState epoch1 = epoch0;
    epoch1.context.epoch = 1;
    GroupStateWrite update;
    update.group_id = bytes("group");
    update.snapshot = *epoch1.encode_snapshot();
    update.epoch_inserts.push_back(EpochRecord { 0, *epoch0.to_past_epoch().encode() });
    ASSERT_TRUE(config.group_state_storage->write(std::move(update)));

    auto loaded = Group::load(config, bytes("group"));
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_EQ(loaded->epoch(), 1u);
    auto received = loaded->process_incoming_message(*late);
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(plain(std::get<ApplicationReceived>(received->content).data), bytes("late"));
    EXPECT_EQ(std::get<ApplicationReceived>(received->content).epoch, 0u);
    EXPECT_STREQ(kind(loaded->process_incoming_message(*late).error()), "missing generation key");

    // The record's use survives a write and a reload.
    ASSERT_TRUE(loaded->write_to_storage());
    auto reloaded = Group::load(config, bytes("group"));
    ASSERT_TRUE(reloaded);
    EXPECT_STREQ(kind(reloaded->process_incoming_message(*late).error()), "missing generation key");
    EXPECT_TRUE(reloaded->process_incoming_message(*later));

    // Handshake messages of a past epoch and epochs beyond the retention
    // are refused.
    auto proposal = Group(*group).propose_remove(0);
    ASSERT_TRUE(proposal);
    EXPECT_STREQ(kind(reloaded->process_incoming_message(*proposal).error()), "wrong epoch");
    ClientConfig short_memory = config;
    short_memory.settings.max_epoch_retention = 0;
    auto forgetful = Group::load(short_memory, bytes("group"));
    ASSERT_TRUE(forgetful);
    auto another = group->encrypt_application_message(bytes("another"));
    ASSERT_TRUE(another);
    EXPECT_STREQ(kind(forgetful->process_incoming_message(*another).error()), "wrong epoch");
    EXPECT_TRUE(reloaded->process_incoming_message(*another));
}

// Two real members: Alice creates, adds Bob, and moves the group on by
// empty commits. Bob reads late application messages of the epochs he
// keeps (in memory, then from his store after a restart), refuses those
// beyond the retention, and his first write drops his key package.
TEST(TwoMembers, LateMessagesAcrossCommitsAndRestarts)
{
    ClientConfig alice_config = make_config(1, "alice");
    ClientConfig bob_config = make_config(1, "bob");
    ASSERT_TRUE(alice_config.signer && bob_config.signer);
    auto alice = Group::create(alice_config, bytes("pair"));
    ASSERT_TRUE(alice) << alice.error().message;

    auto key_package = generate_key_package(bob_config);
    ASSERT_TRUE(key_package) << key_package.error().message;
    auto added = alice->commit_builder()
                     .add_proposal(Proposal { Add { std::get<KeyPackage>(key_package->key_package.message) } })
                     .build_detached();
    ASSERT_TRUE(added) << added.error().message;
    ASSERT_TRUE(added->welcome.has_value());
    ASSERT_TRUE(alice->apply_pending_commit(added->pending));
    auto tree = alice->export_ratchet_tree();
    ASSERT_TRUE(tree);
    auto joined = join_group(bob_config, *added->welcome, ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message;
    Group bob = std::move(joined->group);
    ASSERT_EQ(bob.epoch(), 1u);
    EXPECT_EQ(bob.roster().members().size(), 2u);

    // Alice writes a message per epoch 1..4 that Bob reads only later, and
    // moves on by an empty commit with a path.
    std::map<uint64_t, MLSMessage> withheld;
    for (uint64_t epoch = 1; epoch <= 4; ++epoch) {
        auto message = alice->encrypt_application_message(bytes("epoch " + std::to_string(epoch)));
        ASSERT_TRUE(message) << message.error().message;
        withheld.emplace(epoch, *message);
        auto commit = alice->commit_builder().allow_empty(true).path_required(true).build_detached();
        ASSERT_TRUE(commit) << commit.error().message;
        ASSERT_TRUE(alice->apply_pending_commit(commit->pending));
        auto processed = bob.process_incoming_message(commit->commit);
        ASSERT_TRUE(processed) << processed.error().message;
        const auto &effect = std::get<CommitReceived>(processed->content).effect;
        EXPECT_EQ(effect.kind, CommitEffect::Kind::NewEpoch);
        EXPECT_EQ(effect.new_epoch.epoch, epoch + 1);
        EXPECT_EQ(effect.new_epoch.prior_context.epoch, epoch);
    }
    ASSERT_EQ(bob.epoch(), 5u);
    EXPECT_EQ(bob.epoch_authenticator(), alice->epoch_authenticator());

    // Epoch 4 from memory, once; epoch 1 is beyond the three kept.
    auto late = bob.process_incoming_message(withheld.at(4));
    ASSERT_TRUE(late) << late.error().message;
    EXPECT_EQ(plain(std::get<ApplicationReceived>(late->content).data), bytes("epoch 4"));
    EXPECT_EQ(std::get<ApplicationReceived>(late->content).epoch, 4u);
    EXPECT_EQ(std::get<ApplicationReceived>(late->content).sender, 0u);
    EXPECT_STREQ(kind(bob.process_incoming_message(withheld.at(4)).error()), "missing generation key");
    EXPECT_STREQ(kind(bob.process_incoming_message(withheld.at(1)).error()), "wrong epoch");

    // The first write stores epochs 2..4 and drops the key package.
    EXPECT_TRUE(bob_config.key_package_storage->get(key_package->reference)->has_value());
    ASSERT_TRUE(bob.write_to_storage());
    EXPECT_FALSE(bob_config.key_package_storage->get(key_package->reference)->has_value());
    EXPECT_EQ(*bob_config.group_state_storage->max_epoch_id(bytes("pair")), std::optional<uint64_t>(4));
    EXPECT_FALSE(bob_config.group_state_storage->epoch(bytes("pair"), 1)->has_value());

    // After a restart: epoch 3 opens from the store, epoch 4's key stays used.
    auto restarted = Group::load(bob_config, bytes("pair"));
    ASSERT_TRUE(restarted) << restarted.error().message;
    EXPECT_EQ(snapshot_of(*restarted), snapshot_of(bob));
    auto from_store = restarted->process_incoming_message(withheld.at(3));
    ASSERT_TRUE(from_store) << from_store.error().message;
    EXPECT_EQ(plain(std::get<ApplicationReceived>(from_store->content).data), bytes("epoch 3"));
    EXPECT_STREQ(kind(restarted->process_incoming_message(withheld.at(4)).error()), "missing generation key");

    // And the current epoch works both ways.
    auto to_alice = restarted->encrypt_application_message(bytes("hi alice"));
    ASSERT_TRUE(to_alice);
    auto at_alice = alice->process_incoming_message(*to_alice);
    ASSERT_TRUE(at_alice) << at_alice.error().message;
    EXPECT_EQ(std::get<ApplicationReceived>(at_alice->content).sender, 1u);
    EXPECT_EQ(plain(std::get<ApplicationReceived>(at_alice->content).data), bytes("hi alice"));
}

// A proposal received from the other member blocks application messages
// until a commit covers it.
TEST(TwoMembers, ReceivedProposalRequiresACommit)
{
    ClientConfig alice_config = make_config(1, "alice");
    ClientConfig bob_config = make_config(1, "bob");
    auto alice = Group::create(alice_config, bytes("pair"));
    ASSERT_TRUE(alice);
    auto key_package = generate_key_package(bob_config);
    ASSERT_TRUE(key_package);
    auto added = alice->commit_builder()
                     .add_proposal(Proposal { Add { std::get<KeyPackage>(key_package->key_package.message) } })
                     .build_detached();
    ASSERT_TRUE(added) << added.error().message;
    ASSERT_TRUE(alice->apply_pending_commit(added->pending));
    auto tree = alice->export_ratchet_tree();
    ASSERT_TRUE(tree);
    auto joined = join_group(bob_config, *added->welcome, ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message;
    Group &bob = joined->group;

    auto proposal = bob.propose_group_context_extensions({ extension(0xff09, "x") });
    ASSERT_TRUE(proposal) << proposal.error().message;
    auto received = alice->process_incoming_message(*proposal);
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(std::get<ProposalReceived>(received->content).info.sender, Sender::member(1));
    EXPECT_STREQ(kind(alice->encrypt_application_message(bytes("blocked")).error()), "commit required");

    auto commit = alice->commit_builder().build_detached();
    ASSERT_TRUE(commit) << commit.error().message;
    ASSERT_TRUE(alice->apply_pending_commit(commit->pending));
    auto processed = bob.process_incoming_message(commit->commit);
    ASSERT_TRUE(processed) << processed.error().message;
    EXPECT_EQ(bob.context().extensions, (ExtensionList { extension(0xff09, "x") }));
    EXPECT_TRUE(bob.proposal_cache().empty());
    auto sent = alice->encrypt_application_message(bytes("after the commit"));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(bob.process_incoming_message(*sent));
}

// Enumeration is by kind in the fixed order, then by insertion.
TEST(ProposalBundle, EnumeratesInTheFixedOrder)
{
    const auto info = [](Proposal proposal, uint32_t sender) {
        return ProposalInfo { std::move(proposal), Sender::member(sender), ProposalSource::by_value() };
    };
    ProposalBundle bundle;
    bundle.add(info(Proposal { GroupContextExtensions {} }, 0));
    bundle.add(info(Proposal { Remove { 2 } }, 1));
    bundle.add(info(Proposal { Add {} }, 2));
    bundle.add(info(Proposal { Remove { 1 } }, 3));
    bundle.add(info(Proposal { ReInit {} }, 4));
    bundle.add(info(Proposal { Update {} }, 5));
    bundle.add(info(Proposal { PreSharedKey {} }, 6));
    bundle.add(info(Proposal { ExternalInit {} }, 7));
    bundle.add(info(Proposal { CustomProposal { ProposalType(0xfdf5), {} } }, 8));
    bundle.add(info(Proposal { CustomProposal { ProposalType(0xfeb0), {} } }, 9));

    std::vector<uint32_t> order;
    for (const ProposalInfo &item : bundle.enumerate())
        order.push_back(item.sender.leaf_index);
    EXPECT_EQ(order, (std::vector<uint32_t> { 8, 9, 7, 6, 5, 2, 1, 3, 4, 0 }));
    EXPECT_EQ(bundle.size(), 10u);
    EXPECT_EQ(bundle.removes().size(), 2u);

    auto removed = bundle.remove_if([](const ProposalInfo &item) { return item.sender.leaf_index % 2 == 1; });
    std::vector<uint32_t> removed_order;
    for (const ProposalInfo &item : removed)
        removed_order.push_back(item.sender.leaf_index);
    EXPECT_EQ(removed_order, (std::vector<uint32_t> { 9, 7, 5, 1, 3 }));
    EXPECT_EQ(bundle.size(), 5u);
    EXPECT_TRUE(bundle.removes().empty());
}

TEST(BasicIdentityProvider, BasicCredentialsOnly)
{
    BasicIdentityProvider provider;
    const SigningIdentity alice { bytes("key1"), Credential::basic(bytes("alice")) };
    const SigningIdentity alice2 { bytes("key2"), Credential::basic(bytes("alice")) };
    const SigningIdentity bob { bytes("key3"), Credential::basic(bytes("bob")) };
    const SigningIdentity custom { bytes("key4"), Credential::custom(CredentialType(0xffff), bytes("c")) };

    EXPECT_EQ(*provider.identity(alice, {}), bytes("alice"));
    EXPECT_TRUE(*provider.valid_successor(alice, alice2, {}));
    EXPECT_FALSE(*provider.valid_successor(alice, bob, {}));
    EXPECT_TRUE(provider.validate_member(alice, kNow, MemberValidationContext::none()));
    EXPECT_STREQ(kind(provider.validate_member(custom, kNow, MemberValidationContext::none()).error()),
                 "identity provider");
    EXPECT_FALSE(provider.identity(custom, {}));
    EXPECT_FALSE(provider.valid_successor(alice, custom, {}));
    EXPECT_TRUE(provider.validate_external_sender(bob, std::nullopt, nullptr));
    EXPECT_EQ(provider.supported_types(), (std::vector<uint16_t> { 1 }));
}
