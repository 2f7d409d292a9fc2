// Key packages: generation (keys, lifetime, signature, reference, the
// stored record, the default-types rule) and the checks of a received one.
#include "mls/crypto/labeled.h"
#include "mls/group/key_package.h"
#include "commit_test_clients.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZivraMls;

namespace {

constexpr CipherSuite kSuite = 1;
constexpr uint64_t kNow = 1'700'000'000;

// Refuses every member, recording the context it was asked in.
class RefusingIdentityProvider final : public CommitTest::AcceptingIdentityProvider
{
public:
    MlsResult<void> validate_member(const SigningIdentity &, std::optional<uint64_t>,
                                    const MemberValidationContext &context) const override
    {
        contexts.push_back(context.value.index());
        return unexpected(MlsError::make(MlsError::Kind::IdentityProvider, "not one of ours"));
    }

    mutable std::vector<size_t> contexts;
};

ClientConfig makeConfig(const char *name)
{
    ClientConfig config = CommitTest::make_basic_client(std::string(name, 5), kSuite);
    config.settings.key_package_lifetime_seconds = 3600;
    return config;
}

// Signs leaf and package again after a test changed them, so that only the
// intended check can fail.
void resign(const CipherSuiteProvider &suite, const ClientConfig &config, KeyPackage &package)
{
    auto leafTbs = leaf_node_tbs_bytes(package.leaf_node);
    ASSERT_TRUE(leafTbs);
    auto leafSig = sign_with_label(suite, config.signer->signature_secret_key, "LeafNodeTBS", *leafTbs);
    ASSERT_TRUE(leafSig);
    package.leaf_node.signature = *leafSig;
    auto tbs = key_package_tbs_bytes(package);
    ASSERT_TRUE(tbs);
    auto sig = sign_with_label(suite, config.signer->signature_secret_key, "KeyPackageTBS", *tbs);
    ASSERT_TRUE(sig);
    package.signature = *sig;
}

} // namespace

TEST(KeyPackage, GeneratedPackageIsStoredUnderItsReferenceAndValid)
{
    const ClientConfig config = makeConfig("alice");
    auto suite = config.cipher_suite_provider(kSuite);
    ASSERT_TRUE(suite);

    MlsResult<GeneratedKeyPackage> generated = generate_key_package(config);
    ASSERT_TRUE(generated) << generated.error().message;
    EXPECT_EQ(generated->key_package.wire_format(), WireFormat::mls_key_package);
    const KeyPackage &package = std::get<KeyPackage>(generated->key_package.message);

    EXPECT_EQ(package.cipher_suite, kSuite);
    EXPECT_NE(package.init_key, package.leaf_node.encryption_key);
    EXPECT_EQ(package.leaf_node.signature_key, config.signer->identity.signature_key);
    EXPECT_EQ(package.leaf_node.credential, config.signer->identity.credential);
    ASSERT_TRUE(package.leaf_node.lifetime);
    EXPECT_EQ(package.leaf_node.lifetime->not_before, kNow);
    EXPECT_EQ(package.leaf_node.lifetime->not_after, kNow + 3600);
    // The leaf lists its own credential type, version and suite.
    EXPECT_EQ(package.leaf_node.capabilities.credentials, std::vector<CredentialType> { CredentialType::basic });
    EXPECT_EQ(package.leaf_node.capabilities.cipher_suites, std::vector<CipherSuite> { kSuite });

    auto ref = make_key_package_ref(**suite, package);
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, generated->reference);

    auto stored = config.key_package_storage->get(generated->reference);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(*stored);
    EXPECT_EQ((*stored)->key_package, Codec::encodeToBytes(package));
    EXPECT_EQ((*stored)->expiration, kNow + 3600);
    // The stored private keys open what is sealed to the package's keys.
    const Bytes plaintext { 1, 2, 3 };
    for (auto [pub, priv] : { std::pair { &package.init_key, &(*stored)->init_private_key },
                              std::pair { &package.leaf_node.encryption_key, &(*stored)->leaf_private_key } }) {
        auto sealed = (*suite)->hpke_seal(*pub, {}, plaintext);
        ASSERT_TRUE(sealed);
        auto opened = (*suite)->hpke_open(*sealed, *priv, *pub, {});
        ASSERT_TRUE(opened);
        EXPECT_EQ(Bytes(*opened), plaintext);
    }

    MlsResult<void> valid = validate_key_package(config, **suite, package, nullptr, kNow);
    EXPECT_TRUE(valid) << valid.error().message;

    // Two packages never share keys or references.
    MlsResult<GeneratedKeyPackage> second = generate_key_package(config);
    ASSERT_TRUE(second);
    EXPECT_NE(second->reference, generated->reference);
    EXPECT_NE(std::get<KeyPackage>(second->key_package.message).init_key, package.init_key);
}

TEST(KeyPackage, GivenLifetimeIsUsed)
{
    const ClientConfig config = makeConfig("alice");
    MlsResult<GeneratedKeyPackage> generated = generate_key_package(config, Lifetime { kNow - 300, kNow + 900 });
    ASSERT_TRUE(generated);
    const KeyPackage &package = std::get<KeyPackage>(generated->key_package.message);
    EXPECT_EQ(*package.leaf_node.lifetime, (Lifetime { kNow - 300, kNow + 900 }));
    auto stored = config.key_package_storage->get(generated->reference);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->expiration, kNow + 900);

    EXPECT_FALSE(generate_key_package(config, Lifetime { kNow, kNow - 1 }));
}

TEST(KeyPackage, GenerationRefusals)
{
    struct Case
    {
        const char *name;
        std::function<void(ClientConfig &)> change;
        MlsError::Kind kind;
    };
    const Case cases[] = {
        { "no signer", [](ClientConfig &c) { c.signer.reset(); }, MlsError::Kind::SignerNotFound },
        { "default extension type listed",
          [](ClientConfig &c) {
              c.settings.capabilities.extensions = { ExtensionType(65001), ExtensionType::external_pub };
          },
          MlsError::Kind::InvalidKeyPackage },
        { "default proposal type listed",
          [](ClientConfig &c) { c.settings.capabilities.proposals = { ProposalType::remove }; },
          MlsError::Kind::InvalidKeyPackage },
        { "leaf extension not in capabilities",
          [](ClientConfig &c) {
              c.settings.leaf_node_extensions = { Extension { ExtensionType(65002), { 1 } } };
          },
          MlsError::Kind::InvalidKeyPackage },
        { "suite not served", [](ClientConfig &c) { c.signer->cipher_suite = 0x7777; },
          MlsError::Kind::UnsupportedCipherSuite },
    };
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClientConfig config = makeConfig("alice");
        c.change(config);
        MlsResult<GeneratedKeyPackage> generated = generate_key_package(config);
        ASSERT_FALSE(generated);
        EXPECT_EQ(generated.error().kind, c.kind) << generated.error().message;
        ++ran;
    }
    EXPECT_EQ(ran, 5);

    // Custom types are fine, and a listed leaf extension is carried.
    ClientConfig config = makeConfig("alice");
    config.settings.capabilities.extensions = { ExtensionType(65001), ExtensionType(65000) };
    config.settings.capabilities.proposals = { ProposalType(65013) };
    config.settings.leaf_node_extensions = { Extension { ExtensionType(65000), { 7 } } };
    MlsResult<GeneratedKeyPackage> generated = generate_key_package(config);
    ASSERT_TRUE(generated) << generated.error().message;
    EXPECT_EQ(std::get<KeyPackage>(generated->key_package.message).leaf_node.extensions,
              config.settings.leaf_node_extensions);
}

TEST(KeyPackage, ValidationRefusals)
{
    const ClientConfig config = makeConfig("alice");
    auto suite = config.cipher_suite_provider(kSuite);
    ASSERT_TRUE(suite);
    MlsResult<GeneratedKeyPackage> generated = generate_key_package(config);
    ASSERT_TRUE(generated);
    const KeyPackage original = std::get<KeyPackage>(generated->key_package.message);

    GroupContext requiring;
    requiring.cipher_suite = kSuite;
    requiring.group_id = { 9 };
    requiring.extensions = { make_extension(ExtensionType::required_capabilities,
                                            RequiredCapabilities { { ExtensionType(65001) }, {}, {} }) };

    struct Case
    {
        const char *name;
        std::function<void(KeyPackage &)> change;
        bool resign;
        uint64_t now;
        const GroupContext *context;
    };
    const Case cases[] = {
        { "package signature", [](KeyPackage &p) { p.signature[3] ^= 1; }, false, kNow, nullptr },
        { "leaf signature", [](KeyPackage &p) { p.leaf_node.signature[3] ^= 1; }, false, kNow, nullptr },
        { "other content under the old signature",
          [](KeyPackage &p) {
              p.extensions = { Extension { ExtensionType(65000), {} } };
          },
          false, kNow, nullptr },
        { "init key equals encryption key", [](KeyPackage &p) { p.init_key = p.leaf_node.encryption_key; }, true, kNow,
          nullptr },
        { "init key not a key", [](KeyPackage &p) { p.init_key = Bytes(5, 1); }, true, kNow, nullptr },
        { "before not_before", [](KeyPackage &) {}, false, kNow - 1, nullptr },
        { "after not_after", [](KeyPackage &) {}, false, kNow + 3601, nullptr },
        { "wrong suite", [](KeyPackage &p) { p.cipher_suite = 3; }, true, kNow, nullptr },
        { "wrong version", [](KeyPackage &p) { p.version = ProtocolVersion(2); }, true, kNow, nullptr },
        { "credential type not listed",
          [](KeyPackage &p) { p.leaf_node.capabilities.credentials = { CredentialType::x509 }; }, true, kNow, nullptr },
        { "required extension not supported", [](KeyPackage &) {}, false, kNow, &requiring },
    };
    int refused = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyPackage package = original;
        c.change(package);
        if (c.resign)
            resign(**suite, config, package);
        MlsResult<void> result = validate_key_package(config, **suite, package, c.context, c.now);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, MlsError::Kind::InvalidKeyPackage) << result.error().message;
        ++refused;
    }
    EXPECT_EQ(refused, 11);

    // Listing the required extension makes the package acceptable to that group.
    KeyPackage supporting = original;
    supporting.leaf_node.capabilities.extensions = { ExtensionType(65001) };
    resign(**suite, config, supporting);
    MlsResult<void> accepted = validate_key_package(config, **suite, supporting, &requiring, kNow);
    EXPECT_TRUE(accepted) << accepted.error().message;
}

TEST(KeyPackage, IdentityProviderDecidesLast)
{
    ClientConfig config = makeConfig("alice");
    auto suite = config.cipher_suite_provider(kSuite);
    ASSERT_TRUE(suite);
    MlsResult<GeneratedKeyPackage> generated = generate_key_package(config);
    ASSERT_TRUE(generated);
    const KeyPackage &package = std::get<KeyPackage>(generated->key_package.message);

    auto provider = std::make_shared<RefusingIdentityProvider>();
    config.identity_provider = provider;
    GroupContext context;
    context.cipher_suite = kSuite;

    MlsResult<void> alone = validate_key_package(config, **suite, package, nullptr, kNow);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().kind, MlsError::Kind::IdentityProvider);
    MlsResult<void> inGroup = validate_key_package(config, **suite, package, &context, kNow);
    ASSERT_FALSE(inGroup);
    EXPECT_EQ(inGroup.error().kind, MlsError::Kind::IdentityProvider);
    // None without a group, ForCommit in one.
    EXPECT_EQ(provider->contexts, (std::vector<size_t> { 0, 1 }));

    // The caller may leave the identity check for later (after the rules).
    EXPECT_TRUE(validate_key_package(config, **suite, package, &context, kNow, false));
}
