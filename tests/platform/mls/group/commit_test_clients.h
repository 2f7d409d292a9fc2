// Clients and groups for the group tests: basic credentials, in-memory
// stores, a fixed clock (suite 7 unless a test asks for another); a group
// grows by commits and Welcomes of its first member.
#pragma once

#include "mls/group/commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace CommitTest {

using namespace ZivraMls;

constexpr CipherSuite kSuite = 7;
constexpr uint64_t kNow = 1'700'000'000;
constexpr uint16_t kChatProposal = 65013;
constexpr uint16_t kRulesProposal = 65200;

inline Bytes bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

// The group tests' own identity providers start from this one: it takes
// every member, successor and external sender, gives every holder the same
// empty identity and understands basic credentials. A test overrides the
// calls it checks.
class AcceptingIdentityProvider : public IdentityProvider
{
public:
    MlsResult<Bytes> identity(const SigningIdentity &, const ExtensionList &) const override { return Bytes {}; }
    MlsResult<bool> valid_successor(const SigningIdentity &, const SigningIdentity &,
                                    const ExtensionList &) const override
    {
        return true;
    }
    MlsResult<void> validate_member(const SigningIdentity &, std::optional<uint64_t>,
                                    const MemberValidationContext &) const override
    {
        return {};
    }
    MlsResult<void> validate_external_sender(const SigningIdentity &, std::optional<uint64_t>,
                                             const ExtensionList *) const override
    {
        return {};
    }
    std::vector<uint16_t> supported_types() const override { return { 1 }; }
};

// An in-memory client of cipher_suite at the clock kNow, signing with a
// fresh key under a basic credential for name; crypto null: the OpenSSL
// suites. Its capabilities are left to the caller.
inline ClientConfig make_basic_client(const std::string &name, CipherSuite cipher_suite,
                                      std::shared_ptr<const CryptoProvider> crypto = nullptr)
{
    ClientConfig config = ClientConfig::in_memory();
    if (crypto)
        config.crypto = std::move(crypto);
    config.clock = [] { return kNow; };
    auto suite = config.crypto->cipher_suite_provider(cipher_suite);
    EXPECT_TRUE(suite) << "suite " << cipher_suite << " not served";
    if (!suite)
        return config;
    auto keys = suite->signature_key_generate();
    EXPECT_TRUE(keys);
    if (!keys)
        return config;
    config.signer = Signer { SigningIdentity { keys->public_key, Credential::basic(bytes(name)) }, cipher_suite,
                             std::move(keys->secret_key) };
    return config;
}

// A client of any suite its crypto provider serves (null: the OpenSSL
// suites), with the capabilities of the commit tests.
inline ClientConfig make_suite_client(const std::string &name, CipherSuite cipher_suite,
                                      std::shared_ptr<const CryptoProvider> crypto,
                                      std::shared_ptr<MlsRules> rules = nullptr)
{
    ClientConfig config = make_basic_client(name, cipher_suite, std::move(crypto));
    if (rules)
        config.rules = std::move(rules);
    config.settings.key_package_lifetime_seconds = 3600;
    config.settings.capabilities.versions = { ProtocolVersion::mls10 };
    config.settings.capabilities.cipher_suites = { cipher_suite };
    config.settings.capabilities.credentials = { CredentialType::basic };
    config.settings.capabilities.proposals = { ProposalType(kChatProposal) };
    return config;
}

inline ClientConfig make_client(const std::string &name, std::shared_ptr<MlsRules> rules = nullptr)
{
    return make_suite_client(name, kSuite, nullptr, std::move(rules));
}

inline KeyPackage key_package_of(const ClientConfig &config)
{
    auto generated = generate_key_package(config);
    EXPECT_TRUE(generated) << generated.error().message;
    return std::get<KeyPackage>(generated->key_package.message);
}

// Through the wire form, as a receiver gets it.
inline MLSMessage round_trip(const MLSMessage &message)
{
    auto decoded = Codec::decodeFromBytes<MLSMessage>(Codec::encodeToBytes(message));
    EXPECT_TRUE(decoded);
    return decoded ? *decoded : message;
}

inline Bytes snapshot_of(const Group &group)
{
    auto snapshot = group.state().encode_snapshot();
    return snapshot ? plain(*snapshot) : Bytes {};
}

// Same epoch, same secrets, same tree.
inline void expect_same_epoch(const Group &a, const Group &b)
{
    EXPECT_EQ(a.epoch(), b.epoch());
    EXPECT_EQ(plain(a.epoch_authenticator()), plain(b.epoch_authenticator()));
    EXPECT_EQ(a.context(), b.context());
    EXPECT_TRUE(a.state().tree == b.state().tree);
}

// Builds and applies a commit of `committer`; everyone else in `others`
// processes it.
inline MlsResult<CommitOutput> commit_and_apply(Group &committer, CommitBuilder builder, std::vector<Group *> others)
{
    auto output = builder.build_detached();
    if (!output)
        return output;
    auto applied = committer.apply_pending_commit(output->pending);
    EXPECT_TRUE(applied) << applied.error().message;
    for (Group *other : others) {
        auto processed = other->process_incoming_message(round_trip(output->commit));
        EXPECT_TRUE(processed) << processed.error().message;
    }
    return output;
}

// The first config's client creates the group and adds the others in one
// commit; they join from its Welcome with the exported tree.
inline std::vector<Group> make_group(const std::vector<ClientConfig> &configs)
{
    std::vector<Group> groups;
    auto created = Group::create(configs[0], bytes("commit-group"));
    EXPECT_TRUE(created) << created.error().message;
    groups.push_back(std::move(*created));
    if (configs.size() == 1)
        return groups;
    CommitBuilder builder = groups[0].commit_builder();
    for (size_t i = 1; i < configs.size(); ++i)
        builder.add_proposal(Proposal { Add { key_package_of(configs[i]) } });
    auto output = commit_and_apply(groups[0], builder, {});
    EXPECT_TRUE(output) << output.error().message;
    auto tree = groups[0].export_ratchet_tree();
    EXPECT_TRUE(tree);
    for (size_t i = 1; i < configs.size(); ++i) {
        auto joined = join_group(configs[i], round_trip(*output->welcome), ByteView(*tree));
        EXPECT_TRUE(joined) << joined.error().message;
        groups.push_back(std::move(joined->group));
    }
    return groups;
}

} // namespace CommitTest
