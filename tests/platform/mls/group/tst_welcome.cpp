// Welcome: vectors/mls/welcome.json (every suite in it, through the shared
// vector checks), then joins from Welcomes built here by a two-member
// group, with and without a path secret, and each refusal.
#include "mls/crypto/labeled.h"
#include "mls/framing/transcript.h"
#include "mls/group/commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"
#include "commit_test_clients.h"
#include "mls/tree/treekem.h"

#include "../mls_vector_checks.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZivraMls;
using MlsVectors::hex;

// Every case of vectors/mls/welcome.json (see tests/tools/mlsvectors): the
// Welcome is refused until its key package is stored, then opens with the
// init key; the GroupInfo's signature and confirmation tag are checked, and
// refused once a bit of either is flipped.
TEST(Welcome, WorkingGroupVectors)
{
    MlsVectors::expect_every_case_passes("welcome", MlsVectorChecks::check_welcome);
}

namespace {

constexpr CipherSuite kSuite = 1;
constexpr uint64_t kNow = 1'700'000'000;

ClientConfig makeClient(const char *name)
{
    return CommitTest::make_basic_client(std::string(name, 3), kSuite);
}

// Accepts everyone, remembering the validation contexts it was given.
class RecordingIdentityProvider final : public CommitTest::AcceptingIdentityProvider
{
public:
    bool refuse = false;
    bool refuseExternalSenders = false;
    mutable std::vector<uint64_t> newGroupEpochs;
    mutable int otherContexts = 0;

    MlsResult<void> validate_member(const SigningIdentity &, std::optional<uint64_t>,
                                    const MemberValidationContext &context) const override
    {
        if (const auto *created = std::get_if<MemberValidationContext::ForNewGroup>(&context.value))
            newGroupEpochs.push_back(created->context->epoch);
        else
            ++otherContexts;
        if (refuse)
            return unexpected(MlsError::make(MlsError::Kind::IdentityProvider, "refused"));
        return {};
    }
    MlsResult<void> validate_external_sender(const SigningIdentity &, std::optional<uint64_t>,
                                             const ExtensionList *) const override
    {
        if (refuseExternalSenders)
            return unexpected(MlsError::make(MlsError::Kind::IdentityProvider, "external senders not supported"));
        return {};
    }
};

struct WelcomeOptions
{
    bool pathSecret = true;
    bool treeExtension = true;
    bool badTag = false;
    bool badSignature = false;
    bool otherJoinerInTree = false;
    ExtensionList contextExtensions;
};

// A group of a committer (leaf 0) that adds the joiner (leaf 1) in a commit
// with a path, and the Welcome it sends; built from the lower layers.
struct BuiltWelcome
{
    MLSMessage welcome;
    Bytes treeBytes;
    GroupContext context;
    SecretBytes epochAuthenticator;
};

BuiltWelcome buildWelcome(const ClientConfig &committer, const KeyPackage &joiner, const WelcomeOptions &options)
{
    BuiltWelcome out;
    auto suite = committer.cipher_suite_provider(kSuite);
    EXPECT_TRUE(suite);
    const CipherSuiteProvider &cs = **suite;

    ClientConfig committerCopy = committer;
    auto committerPackage = generate_key_package(committerCopy);
    EXPECT_TRUE(committerPackage);
    const LeafNode committerLeaf = std::get<KeyPackage>(committerPackage->key_package.message).leaf_node;

    RatchetTree tree;
    tree.add_leaf(committerLeaf);
    if (options.otherJoinerInTree) {
        ClientConfig other = makeClient("eve");
        auto otherPackage = generate_key_package(other);
        EXPECT_TRUE(otherPackage);
        tree.add_leaf(std::get<KeyPackage>(otherPackage->key_package.message).leaf_node);
    } else {
        tree.add_leaf(joiner.leaf_node);
    }

    GroupContext context;
    context.cipher_suite = kSuite;
    context.group_id = { 'g', 'r', 'p' };
    context.epoch = 5;
    context.confirmed_transcript_hash = Bytes(cs.kdf_extract_size(), 0x42);
    context.extensions = options.contextExtensions;

    std::optional<SecretBytes> pathSecret;
    if (options.pathSecret) {
        auto path = create_update_path(cs, tree, LeafIndex(0), committerLeaf, committer.signer->signature_secret_key,
                                       context, { LeafIndex(1) });
        EXPECT_TRUE(path) << path.error().message;
        tree = path->tree;
        pathSecret = path->private_keys.path_secrets.at(1); // node 1: above both leaves
    }
    auto treeHash = tree.tree_hash(cs);
    EXPECT_TRUE(treeHash);
    context.tree_hash = *treeHash;
    auto treeBytes = tree.to_bytes();
    EXPECT_TRUE(treeBytes);
    out.treeBytes = *treeBytes;
    out.context = context;

    auto joinerSecret = cs.random_bytes(cs.kdf_extract_size());
    EXPECT_TRUE(joinerSecret);
    auto secrets = derive_epoch_secrets_from_joiner(cs, *joinerSecret, {}, context);
    EXPECT_TRUE(secrets);
    out.epochAuthenticator = secrets->epoch_authenticator;

    GroupInfo info;
    info.group_context = context;
    if (options.treeExtension)
        info.extensions.push_back(Extension { ExtensionType::ratchet_tree, *treeBytes });
    auto tag = confirmation_tag(cs, secrets->confirmation_key, context.confirmed_transcript_hash);
    EXPECT_TRUE(tag);
    info.confirmation_tag = *tag;
    if (options.badTag)
        info.confirmation_tag[0] ^= 1;
    info.signer = 0;
    auto tbs = group_info_tbs_bytes(info);
    EXPECT_TRUE(tbs);
    auto signature = sign_with_label(cs, committer.signer->signature_secret_key, "GroupInfoTBS", *tbs);
    EXPECT_TRUE(signature);
    info.signature = *signature;
    if (options.badSignature)
        info.signature[0] ^= 1;

    auto key = welcome_key_and_nonce(cs, secrets->welcome_secret);
    EXPECT_TRUE(key);
    Welcome welcome;
    welcome.cipher_suite = kSuite;
    auto sealedInfo = cs.aead_seal(key->key, key->nonce, {}, Codec::encodeToBytes(info));
    EXPECT_TRUE(sealedInfo);
    welcome.encrypted_group_info = *sealedInfo;

    GroupSecrets groupSecrets;
    groupSecrets.joiner_secret = *joinerSecret;
    if (pathSecret)
        groupSecrets.path_secret = PathSecret { *pathSecret };
    auto sealedSecrets = encrypt_with_label(cs, joiner.init_key, "Welcome", welcome.encrypted_group_info,
                                            Codec::encodeToBytes(groupSecrets));
    EXPECT_TRUE(sealedSecrets);
    auto ref = make_key_package_ref(cs, joiner);
    EXPECT_TRUE(ref);
    // An entry for someone else first: the joiner finds its own.
    welcome.secrets.push_back(EncryptedGroupSecrets { Bytes(ref->size(), 0xEE), *sealedSecrets });
    welcome.secrets.push_back(EncryptedGroupSecrets { *ref, *sealedSecrets });
    out.welcome = MLSMessage { ProtocolVersion::mls10, std::move(welcome) };
    return out;
}

struct Joiner
{
    ClientConfig config;
    KeyPackage package;
    KeyPackageRef ref;
};

Joiner makeJoiner(const char *name = "bob")
{
    Joiner joiner { makeClient(name), {}, {} };
    auto generated = generate_key_package(joiner.config);
    EXPECT_TRUE(generated);
    joiner.package = std::get<KeyPackage>(generated->key_package.message);
    joiner.ref = generated->reference;
    return joiner;
}

} // namespace

TEST(Welcome, JoinsWithPathSecretFromTheTreeExtensionOrTheGivenTree)
{
    for (bool treeExtension : { true, false }) {
        SCOPED_TRACE(treeExtension ? "tree extension" : "tree given");
        const ClientConfig committer = makeClient("ann");
        Joiner joiner = makeJoiner();
        auto provider = std::make_shared<RecordingIdentityProvider>();
        joiner.config.identity_provider = provider;
        WelcomeOptions options;
        options.treeExtension = treeExtension;
        const BuiltWelcome built = buildWelcome(committer, joiner.package, options);

        MlsResult<ExaminedWelcome> examined = examine_welcome(joiner.config, built.welcome);
        ASSERT_TRUE(examined) << examined.error().message;
        EXPECT_EQ(examined->group_info.group_context, built.context);
        EXPECT_TRUE(examined->group_secrets.path_secret.has_value());

        MlsResult<JoinedGroup> joined = treeExtension
            ? join_group(joiner.config, built.welcome)
            : join_group(joiner.config, built.welcome, ByteView(built.treeBytes));
        ASSERT_TRUE(joined) << joined.error().message;
        const Group &group = joined->group;
        EXPECT_EQ(group.context(), built.context);
        EXPECT_EQ(group.epoch(), 5u);
        EXPECT_EQ(group.own_leaf_index(), 1u);
        EXPECT_EQ(joined->signer, 0u);
        EXPECT_EQ(Bytes(group.epoch_authenticator()), Bytes(built.epochAuthenticator));
        // The path secret gave the key of the parent above both leaves.
        const HpkeKeyPair *parentKey = group.state().tree_private.key_for(group.state().tree, NodeIndex(1));
        ASSERT_TRUE(parentKey);
        // Both members were checked for the joined epoch's context.
        EXPECT_EQ(provider->newGroupEpochs, (std::vector<uint64_t> { 5, 5 }));
        EXPECT_EQ(provider->otherContexts, 0);

        // The key package goes at the first write, not before.
        auto before = joiner.config.key_package_storage->get(joiner.ref);
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->has_value());
        Group written = joined->group;
        ASSERT_TRUE(written.write_to_storage());
        auto after = joiner.config.key_package_storage->get(joiner.ref);
        ASSERT_TRUE(after);
        EXPECT_FALSE(after->has_value());
    }
}

TEST(Welcome, JoinsWithoutPathSecret)
{
    const ClientConfig committer = makeClient("ann");
    Joiner joiner = makeJoiner();
    WelcomeOptions options;
    options.pathSecret = false;
    const BuiltWelcome built = buildWelcome(committer, joiner.package, options);
    MlsResult<JoinedGroup> joined = join_group(joiner.config, built.welcome);
    ASSERT_TRUE(joined) << joined.error().message;
    EXPECT_EQ(Bytes(joined->group.epoch_authenticator()), Bytes(built.epochAuthenticator));
    EXPECT_EQ(joined->group.state().tree_private.keys.size(), 1u); // the leaf's key only
}

TEST(Welcome, Refusals)
{
    struct Case
    {
        const char *name;
        WelcomeOptions options;
        std::function<void(Joiner &, MLSMessage &)> change;
        MlsError::Kind kind;
    };
    const auto noChange = [](Joiner &, MLSMessage &) {};
    const Case cases[] = {
        { "no tree at all", { .treeExtension = false }, noChange, MlsError::Kind::InvalidGroupInfo },
        { "confirmation tag", { .badTag = true }, noChange, MlsError::Kind::InvalidConfirmationTag },
        { "GroupInfo signature", { .badSignature = true }, noChange, MlsError::Kind::InvalidGroupInfo },
        { "our leaf is not in the tree",
          { .otherJoinerInTree = true },
          noChange,
          MlsError::Kind::NoMatchingKeyPackage },
        { "key package not stored",
          {},
          [](Joiner &j, MLSMessage &) { ASSERT_TRUE(j.config.key_package_storage->remove(j.ref)); },
          MlsError::Kind::NoMatchingKeyPackage },
        { "no signer", {}, [](Joiner &j, MLSMessage &) { j.config.signer.reset(); }, MlsError::Kind::SignerNotFound },
        { "another signer",
          {},
          [](Joiner &j, MLSMessage &) { j.config.signer = makeClient("bob").signer; },
          MlsError::Kind::SignerNotFound },
        { "identity provider refuses",
          {},
          [](Joiner &j, MLSMessage &) {
              auto provider = std::make_shared<RecordingIdentityProvider>();
              provider->refuse = true;
              j.config.identity_provider = provider;
          },
          MlsError::Kind::IdentityProvider },
        { "identity provider refuses the external sender",
          { .contextExtensions = { make_extension(
                ExtensionType::external_senders,
                ExternalSenders { ExternalSender { Bytes(32, 7), Credential::basic({ 's' }) } }) } },
          [](Joiner &j, MLSMessage &) {
              auto provider = std::make_shared<RecordingIdentityProvider>();
              provider->refuseExternalSenders = true;
              j.config.identity_provider = provider;
          },
          MlsError::Kind::IdentityProvider },
        { "members lack a required extension",
          { .contextExtensions = { make_extension(ExtensionType::required_capabilities,
                                                  RequiredCapabilities { { ExtensionType(65001) }, {}, {} }) } },
          noChange,
          MlsError::Kind::InvalidGroupInfo },
        { "not a Welcome",
          {},
          [](Joiner &j, MLSMessage &m) {
              m = MLSMessage { ProtocolVersion::mls10, j.package };
          },
          MlsError::Kind::UnexpectedMessageType },
        { "suite not served",
          {},
          [](Joiner &, MLSMessage &m) { std::get<Welcome>(m.message).cipher_suite = 0x7777; },
          MlsError::Kind::UnsupportedCipherSuite },
        { "GroupInfo does not open",
          {},
          [](Joiner &, MLSMessage &m) { std::get<Welcome>(m.message).encrypted_group_info.back() ^= 1; },
          MlsError::Kind::Crypto },
    };
    int refused = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClientConfig committer = makeClient("ann");
        Joiner joiner = makeJoiner();
        BuiltWelcome built = buildWelcome(committer, joiner.package, c.options);
        c.change(joiner, built.welcome);
        MlsResult<JoinedGroup> joined = join_group(joiner.config, built.welcome);
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.error().kind, c.kind) << joined.error().message;
        ++refused;
    }
    EXPECT_EQ(refused, 13);
}

TEST(Welcome, ExpiredLeafLifetimesDoNotStopAJoin)
{
    // Members stay after the key packages they joined with expire; only a
    // key package being added is held to its lifetime.
    const ClientConfig committer = makeClient("ann");
    Joiner joiner = makeJoiner();
    const BuiltWelcome built = buildWelcome(committer, joiner.package, {});
    joiner.config.clock = [] { return kNow + 100 * 365 * 86400ull; };
    MlsResult<JoinedGroup> joined = join_group(joiner.config, built.welcome);
    ASSERT_TRUE(joined) << joined.error().message;
    EXPECT_EQ(Bytes(joined->group.epoch_authenticator()), Bytes(built.epochAuthenticator));
}

TEST(Welcome, PreSharedKeysComeFromTheStore)
{
    // The vectors' Welcomes with external PSKs run in tst_passive_client;
    // here only the refusal when the PSK is missing.
    const QJsonArray cases = MlsVectors::load("passive-client-welcome");
    int ran = 0;
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const QJsonObject c = cases[k].toObject();
        if (c["external_psks"].toArray().isEmpty() || c["cipher_suite"].toInteger() != 1)
            continue;
        ClientConfig config = ClientConfig::in_memory();
        auto suite = config.cipher_suite_provider(1);
        ASSERT_TRUE(suite);
        auto packageMessage = Codec::decodeFromBytes<MLSMessage>(hex(c["key_package"]));
        ASSERT_TRUE(packageMessage);
        const KeyPackage &package = std::get<KeyPackage>(packageMessage->message);
        auto ref = make_key_package_ref(**suite, package);
        ASSERT_TRUE(ref);
        KeyPackageData record;
        record.key_package = Codec::encodeToBytes(package);
        record.init_private_key = SecretBytes(hex(c["init_priv"]));
        ASSERT_TRUE(config.key_package_storage->insert(*ref, record));
        auto welcome = Codec::decodeFromBytes<MLSMessage>(hex(c["welcome"]));
        ASSERT_TRUE(welcome);

        MlsResult<ExaminedWelcome> missing = examine_welcome(config, *welcome);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind, MlsError::Kind::PskNotFound);

        for (const QJsonValue &entry : c["external_psks"].toArray())
            ASSERT_TRUE(
                config.psk_storage->insert(hex(entry.toObject()["psk_id"]), SecretBytes(hex(entry.toObject()["psk"]))));
        MlsResult<ExaminedWelcome> examined = examine_welcome(config, *welcome);
        ASSERT_TRUE(examined) << examined.error().message;
        EXPECT_FALSE(examined->group_secrets.psks.empty());
        EXPECT_TRUE(welcome_epoch_secrets(**suite, *examined));
        ++ran;
    }
    EXPECT_GT(ran, 0);
}

TEST(Welcome, JoinsFromAMembersCommitAndFollowsTheNextOne)
{
    ClientConfig annConfig = makeClient("ann");
    auto created = Group::create(annConfig, Bytes { 'g', '1' });
    ASSERT_TRUE(created) << created.error().message;
    Group ann = std::move(*created);

    Joiner bob = makeJoiner();
    Joiner cat = makeJoiner("cat");
    auto output = ann.commit_builder()
                      .add_proposal(Proposal { Add { bob.package } })
                      .add_proposal(Proposal { Add { cat.package } })
                      .build_detached();
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_TRUE(output->welcome);
    ASSERT_TRUE(ann.apply_pending_commit(output->pending));
    auto tree = ann.export_ratchet_tree();
    ASSERT_TRUE(tree);

    // One Welcome for both; each finds its own secrets.
    std::vector<Group> joined;
    for (Joiner *j : { &bob, &cat }) {
        MlsResult<JoinedGroup> result = join_group(j->config, *output->welcome, ByteView(*tree));
        ASSERT_TRUE(result) << mls_error_name(result.error().kind) << ": " << result.error().message;
        EXPECT_EQ(result->group.context(), ann.context());
        EXPECT_EQ(Bytes(result->group.epoch_authenticator()), Bytes(ann.epoch_authenticator()));
        joined.push_back(std::move(result->group));
    }

    // Bob commits with a path; Ann and Cat follow him.
    auto next = joined[0].commit_builder().path_required(true).allow_empty(true).build_detached();
    ASSERT_TRUE(next) << next.error().message;
    ASSERT_TRUE(joined[0].apply_pending_commit(next->pending));
    for (Group *member : { &ann, &joined[1] }) {
        auto received = member->process_incoming_message(next->commit);
        ASSERT_TRUE(received) << received.error().message;
        EXPECT_EQ(Bytes(member->epoch_authenticator()), Bytes(joined[0].epoch_authenticator()));
    }
}
