// Checks run side by side give the answer of the plain loop: the first
// failing check, every check below it run once; a tree's validation names
// the same bad leaf whether its signatures run in parallel or in order.
#include "mls/crypto/labeled.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/tree/parallel_checks.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/treekem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace ZivraMls;

namespace {

constexpr size_t kLoop = std::numeric_limits<size_t>::max();
constexpr uint16_t kSuite = 7; // ECDSA P-384: the signatures the product checks

TEST(ParallelChecks, FirstFailureAsTheLoopFindsIt)
{
    struct Row
    {
        const char *name;
        size_t count;
        std::set<size_t> failing;
    };
    std::set<size_t> all;
    for (size_t i = 0; i < 100; ++i)
        all.insert(i);
    const std::vector<Row> rows = {
        { "none fails", 100, {} },
        { "the first fails", 100, { 0 } },
        { "the last fails", 100, { 99 } },
        { "several fail", 100, { 63, 7, 64, 99 } },
        { "every one fails", 100, all },
        { "below the threshold", 5, { 3, 4 } },
        { "no checks", 0, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<size_t> expected =
            row.failing.empty() ? std::nullopt : std::optional<size_t>(*row.failing.begin());
        for (size_t threshold : { kLoop, size_t(1), kParallelCheckThreshold }) {
            SCOPED_TRACE("threshold " + std::to_string(threshold));
            std::vector<std::atomic<int>> calls(row.count);
            const std::optional<size_t> found = first_failing_check(
                row.count,
                [&](size_t i) {
                    calls[i].fetch_add(1);
                    return row.failing.count(i) == 0;
                },
                threshold);
            EXPECT_EQ(found, expected);
            const size_t mustRun = expected ? *expected + 1 : row.count;
            for (size_t i = 0; i < row.count; ++i) {
                if (i < mustRun) {
                    EXPECT_EQ(calls[i].load(), 1) << "check " << i;
                } else {
                    EXPECT_LE(calls[i].load(), 1) << "check " << i;
                }
            }
        }
    }
}

// Signatures verified ahead are taken for the very same check only.
TEST(ParallelChecks, SignaturesVerifiedAheadServeOnlyTheSameCheck)
{
    const auto suite = openssl_cipher_suite(kSuite);
    ASSERT_TRUE(suite);
    struct Signed
    {
        Bytes key;
        Bytes content;
        Bytes signature;
    };
    std::vector<Signed> signedItems;
    for (int i = 0; i < 12; ++i) {
        auto keys = suite->signature_key_generate();
        ASSERT_TRUE(keys);
        Bytes content(40, uint8_t(i));
        auto signature = sign_with_label(*suite, keys->secret_key, "LeafNodeTBS", content);
        ASSERT_TRUE(signature);
        if (i % 5 == 2)
            signature->back() ^= 1; // a few bad ones among them
        signedItems.push_back({ keys->public_key, content, *signature });
    }

    SignatureChecks ahead;
    ahead.run(
        *suite, signedItems.size(),
        [&](size_t i) -> std::optional<SignatureChecks::Item> {
            if (i == 3)
                return std::nullopt; // nothing to check for this one
            const Signed &s = signedItems[i];
            return SignatureChecks::Item { s.key, "LeafNodeTBS", s.content, s.signature };
        },
        1);
    EXPECT_EQ(ahead.size(), signedItems.size() - 1);

    for (size_t i = 0; i < signedItems.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const Signed &s = signedItems[i];
        const CryptoResult<void> direct = verify_with_label(*suite, s.key, "LeafNodeTBS", s.content, s.signature);
        EXPECT_EQ(direct.has_value(), i % 5 != 2);
        const CryptoResult<void> *kept = ahead.find(*suite, s.key, "LeafNodeTBS", s.content, s.signature);
        ASSERT_EQ(kept != nullptr, i != 3);
        if (kept) {
            EXPECT_EQ(kept->has_value(), direct.has_value());
            if (!direct) {
                EXPECT_EQ(kept->error().message, direct.error().message);
            }
        }
        EXPECT_EQ(ahead.verify(*suite, s.key, "LeafNodeTBS", s.content, s.signature).has_value(), direct.has_value());

        // Another label, content or key is another check, verified anew.
        Bytes otherContent = s.content;
        otherContent.push_back(0);
        EXPECT_EQ(ahead.find(*suite, s.key, "KeyPackageTBS", s.content, s.signature), nullptr);
        EXPECT_EQ(ahead.find(*suite, s.key, "LeafNodeTBS", otherContent, s.signature), nullptr);
        EXPECT_EQ(
            ahead.find(*suite, signedItems[(i + 1) % signedItems.size()].key, "LeafNodeTBS", s.content, s.signature),
            nullptr);
        EXPECT_FALSE(ahead.verify(*suite, s.key, "LeafNodeTBS", otherContent, s.signature));
    }
}

// A tree of 64 leaves (two of them blank), each leaf with its own keys and
// a valid signature.
RatchetTree signed_tree(const CipherSuiteProvider &suite, std::vector<SecretBytes> &signature_keys)
{
    RatchetTree tree;
    for (uint32_t i = 0; i < 64; ++i) {
        auto encryption = suite.kem_generate();
        auto signing = suite.signature_key_generate();
        EXPECT_TRUE(encryption && signing);
        LeafNode leaf;
        leaf.encryption_key = encryption->public_key;
        leaf.signature_key = signing->public_key;
        const std::string name = "leaf-" + std::to_string(i);
        leaf.credential = Credential::basic(Bytes(name.begin(), name.end()));
        leaf.capabilities.versions = { ProtocolVersion::mls10 };
        leaf.capabilities.cipher_suites = { suite.cipher_suite() };
        leaf.capabilities.credentials = { CredentialType::basic };
        leaf.leaf_node_source = LeafNodeSource::key_package;
        leaf.lifetime = Lifetime { 0, std::numeric_limits<uint64_t>::max() };
        auto tbs = leaf_node_tbs_bytes(leaf);
        EXPECT_TRUE(tbs);
        auto signature = sign_with_label(suite, signing->secret_key, "LeafNodeTBS", *tbs);
        EXPECT_TRUE(signature);
        leaf.signature = *signature;
        tree.add_leaf(std::move(leaf));
        signature_keys.push_back(std::move(signing->secret_key));
    }
    for (uint32_t blank : { 10u, 33u })
        EXPECT_TRUE(tree.remove_leaf(LeafIndex(blank)));
    return tree;
}

TEST(ParallelChecks, TreeValidationNamesTheFirstBadLeaf)
{
    const auto suite = openssl_cipher_suite(kSuite);
    ASSERT_TRUE(suite);
    std::vector<SecretBytes> signatureKeys;
    const RatchetTree sound = signed_tree(*suite, signatureKeys);
    ASSERT_EQ(sound.member_count(), 62u);
    const Bytes groupId { 1, 2, 3 };

    struct Row
    {
        const char *name;
        std::vector<uint32_t> badSignatures;
        std::vector<uint32_t> refusedByCaller;
        std::optional<uint32_t> firstBad; // the leaf the refusal names
        TreeError::Kind kind = TreeError::Kind::LeafSignatureInvalid;
    };
    const std::vector<Row> rows = {
        { "no bad leaf", {}, {}, std::nullopt },
        { "the first leaf bad", { 0 }, {}, 0 },
        { "the last leaf bad", { 63 }, {}, 63 },
        { "several bad, the first after a blank leaf", { 40, 11, 50, 63 }, {}, 11 },
        { "the caller refuses a leaf before a bad signature", { 30 }, { 20 }, 20, TreeError::Kind::LeafInvalid },
        { "a bad signature before a leaf the caller refuses", { 20, 45 }, { 30 }, 20 },
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RatchetTree tree = sound;
        for (uint32_t bad : row.badSignatures) {
            LeafNode leaf = *tree.leaf_node(LeafIndex(bad));
            leaf.signature.back() ^= 1;
            ASSERT_TRUE(tree.set_leaf_node(LeafIndex(bad), leaf));
        }
        // The tampered tree's own hash: only the leaves can fail.
        const Bytes treeHash = *tree.tree_hash(*suite);

        struct Outcome
        {
            TreeResult<void> result;
            std::vector<uint32_t> checkedByCaller;
        };
        const auto validate = [&](size_t threshold) {
            Outcome outcome;
            const RatchetTree::LeafCheck check = [&](LeafIndex leaf, const LeafNode &) -> TreeResult<void> {
                outcome.checkedByCaller.push_back(leaf.value);
                if (std::count(row.refusedByCaller.begin(), row.refusedByCaller.end(), leaf.value))
                    return unexpected(TreeError::make(TreeError::Kind::LeafInvalid,
                                                      "leaf " + std::to_string(leaf.value) + " refused"));
                return {};
            };
            outcome.result = tree.validate(*suite, groupId, treeHash, check, threshold);
            return outcome;
        };

        const Outcome inOrder = validate(kLoop);
        for (size_t threshold : { size_t(1), kParallelCheckThreshold }) {
            SCOPED_TRACE("threshold " + std::to_string(threshold));
            const Outcome parallel = validate(threshold);
            ASSERT_EQ(parallel.result.has_value(), inOrder.result.has_value());
            if (!inOrder.result) {
                EXPECT_EQ(parallel.result.error().kind, inOrder.result.error().kind);
                EXPECT_EQ(parallel.result.error().message, inOrder.result.error().message);
            }
            EXPECT_EQ(parallel.checkedByCaller, inOrder.checkedByCaller);
        }

        if (!row.firstBad) {
            EXPECT_TRUE(inOrder.result) << inOrder.result.error().message;
            EXPECT_EQ(inOrder.checkedByCaller.size(), 62u);
            continue;
        }
        ASSERT_FALSE(inOrder.result);
        EXPECT_EQ(inOrder.result.error().kind, row.kind);
        const std::string &message = inOrder.result.error().message;
        const std::string leafName = "leaf " + std::to_string(*row.firstBad);
        EXPECT_TRUE(message.rfind(leafName + ":", 0) == 0 || message == leafName + " refused") << message;
        // The caller saw every member up to the refused leaf, that one
        // only when it refused it itself.
        std::vector<uint32_t> seen;
        for (uint32_t i = 0; i < *row.firstBad + (row.kind == TreeError::Kind::LeafInvalid ? 1 : 0); ++i) {
            if (tree.leaf_node(LeafIndex(i)))
                seen.push_back(i);
        }
        EXPECT_EQ(inOrder.checkedByCaller, seen);
    }
}

// The suite of a test, counting its signature verifications.
class CountingVerifies final : public CipherSuiteProvider
{
public:
    explicit CountingVerifies(std::unique_ptr<CipherSuiteProvider> inner)
        : m_inner(std::move(inner))
    { }
    mutable std::atomic<int> verifies { 0 };

    std::unique_ptr<CipherSuiteProvider> clone() const override { return m_inner->clone(); }
    uint16_t cipher_suite() const override { return m_inner->cipher_suite(); }
    size_t kdf_extract_size() const override { return m_inner->kdf_extract_size(); }
    size_t aead_key_size() const override { return m_inner->aead_key_size(); }
    size_t aead_nonce_size() const override { return m_inner->aead_nonce_size(); }
    CryptoResult<Bytes> hash(ByteView d) const override { return m_inner->hash(d); }
    CryptoResult<SecretBytes> mac(ByteView k, ByteView d) const override { return m_inner->mac(k, d); }
    CryptoResult<SecretBytes> kdf_extract(ByteView s, ByteView i) const override { return m_inner->kdf_extract(s, i); }
    CryptoResult<SecretBytes> kdf_expand(ByteView p, ByteView i, size_t l) const override
    {
        return m_inner->kdf_expand(p, i, l);
    }
    CryptoResult<Bytes> aead_seal(ByteView k, ByteView n, ByteView a, ByteView p) const override
    {
        return m_inner->aead_seal(k, n, a, p);
    }
    CryptoResult<SecretBytes> aead_open(ByteView k, ByteView n, ByteView a, ByteView c) const override
    {
        return m_inner->aead_open(k, n, a, c);
    }
    CryptoResult<SecretBytes> random_bytes(size_t l) const override { return m_inner->random_bytes(l); }
    CryptoResult<HpkeKeyPair> kem_generate() const override { return m_inner->kem_generate(); }
    CryptoResult<HpkeKeyPair> kem_derive(ByteView i) const override { return m_inner->kem_derive(i); }
    CryptoResult<void> kem_public_key_validate(ByteView p) const override
    {
        return m_inner->kem_public_key_validate(p);
    }
    CryptoResult<HpkeSealed> hpke_seal(ByteView p, ByteView i, ByteView t) const override
    {
        return m_inner->hpke_seal(p, i, t);
    }
    CryptoResult<SecretBytes> hpke_open(const HpkeSealed &s, ByteView k, ByteView p, ByteView i) const override
    {
        return m_inner->hpke_open(s, k, p, i);
    }
    CryptoResult<HpkeSenderSetup> hpke_setup_s(ByteView p, ByteView i) const override
    {
        return m_inner->hpke_setup_s(p, i);
    }
    CryptoResult<Crypto::HpkeContext> hpke_setup_r(ByteView o, ByteView k, ByteView p, ByteView i) const override
    {
        return m_inner->hpke_setup_r(o, k, p, i);
    }
    CryptoResult<SignatureKeyPair> signature_key_generate() const override { return m_inner->signature_key_generate(); }
    CryptoResult<Bytes> signature_key_derive_public(ByteView k) const override
    {
        return m_inner->signature_key_derive_public(k);
    }
    CryptoResult<Bytes> sign(ByteView k, ByteView d) const override { return m_inner->sign(k, d); }
    CryptoResult<void> verify(ByteView p, ByteView s, ByteView d) const override
    {
        verifies.fetch_add(1);
        return m_inner->verify(p, s, d);
    }

private:
    std::unique_ptr<CipherSuiteProvider> m_inner;
};

// A joiner's own leaf, found in the tree byte for byte as it signed it, is
// not verified again; changed in any way, it is verified and refused.
TEST(ParallelChecks, TheJoinersOwnLeafIsNotVerifiedAgain)
{
    CountingVerifies suite(openssl_cipher_suite(kSuite));
    std::vector<SecretBytes> signatureKeys;
    const RatchetTree sound = signed_tree(suite, signatureKeys);
    const Bytes groupId { 4, 5, 6 };
    const Bytes treeHash = *sound.tree_hash(suite);
    const LeafNode own = *sound.leaf_node(LeafIndex(20));

    for (size_t threshold : { kLoop, size_t(1) }) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        suite.verifies = 0;
        EXPECT_TRUE(sound.validate(suite, groupId, treeHash, {}, threshold, &own));
        EXPECT_EQ(suite.verifies.load(), int(sound.member_count()) - 1);
        suite.verifies = 0;
        EXPECT_TRUE(sound.validate(suite, groupId, treeHash, {}, threshold));
        EXPECT_EQ(suite.verifies.load(), int(sound.member_count()));

        RatchetTree tampered = sound;
        LeafNode changed = own;
        changed.signature.back() ^= 1;
        ASSERT_TRUE(tampered.set_leaf_node(LeafIndex(20), changed));
        TreeResult<void> refused = tampered.validate(suite, groupId, *tampered.tree_hash(suite), {}, threshold, &own);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, TreeError::Kind::LeafSignatureInvalid);
        EXPECT_EQ(refused.error().message.rfind("leaf 20:", 0), 0u) << refused.error().message;
    }
}

// A path of eight nodes in a tree of 256 members: its key pairs are
// derived and its secrets sealed side by side; every member opens it to
// the same commit secret, and a joiner handed a tree whose keys differ
// from its path secrets at two nodes is refused for the lower one.
TEST(ParallelChecks, LongPathsDeriveAndSealSideBySide)
{
    const auto suite = openssl_cipher_suite(1); // X25519 and Ed25519: 256 members are quick to make
    ASSERT_TRUE(suite);
    RatchetTree tree;
    std::vector<HpkeKeyPair> leafKeys;
    std::vector<SecretBytes> signatureKeys;
    for (uint32_t i = 0; i < 256; ++i) {
        auto encryption = suite->kem_generate();
        auto signing = suite->signature_key_generate();
        ASSERT_TRUE(encryption && signing);
        LeafNode leaf;
        leaf.encryption_key = encryption->public_key;
        leaf.signature_key = signing->public_key;
        const std::string name = "member-" + std::to_string(i);
        leaf.credential = Credential::basic(Bytes(name.begin(), name.end()));
        leaf.capabilities.versions = { ProtocolVersion::mls10 };
        leaf.capabilities.cipher_suites = { suite->cipher_suite() };
        leaf.capabilities.credentials = { CredentialType::basic };
        leaf.leaf_node_source = LeafNodeSource::key_package;
        leaf.lifetime = Lifetime { 0, std::numeric_limits<uint64_t>::max() };
        leaf.signature = *sign_with_label(*suite, signing->secret_key, "LeafNodeTBS", *leaf_node_tbs_bytes(leaf));
        tree.add_leaf(std::move(leaf));
        leafKeys.push_back(std::move(*encryption));
        signatureKeys.push_back(std::move(signing->secret_key));
    }
    GroupContext context;
    context.cipher_suite = suite->cipher_suite();
    context.group_id = Bytes { 9, 9, 9 };
    context.epoch = 1;

    const LeafIndex sender(0);
    TreeResult<CreatedUpdatePath> created =
        create_update_path(*suite, tree, sender, *tree.leaf_node(sender), signatureKeys[0], context, {});
    ASSERT_TRUE(created) << created.error().message;
    const std::vector<NodeIndex> path = created->tree.filtered_direct_path(sender);
    ASSERT_EQ(path.size(), 8u);
    size_t seals = 0;
    for (const UpdatePathNode &node : created->update_path.nodes)
        seals += node.encrypted_path_secret.size();
    EXPECT_EQ(seals, 255u);

    for (uint32_t member : { 1u, 2u, 100u, 255u }) {
        SCOPED_TRACE("member " + std::to_string(member));
        const TreeKemPrivate keys =
            TreeKemPrivate::for_leaf(LeafIndex(member), leafKeys[member].secret_key, leafKeys[member].public_key);
        TreeResult<ProcessedUpdatePath> processed =
            process_update_path(*suite, tree, sender, created->update_path, keys, context, {});
        ASSERT_TRUE(processed) << processed.error().message;
        EXPECT_EQ(processed->commit_secret, created->commit_secret);
        EXPECT_TRUE(processed->private_keys.key_for(processed->tree, path.back()));
    }

    // Leaf 1 joins with the secret of node 1, the lowest node above it and
    // the sender: all eight nodes of the path are derived from it.
    RatchetTree spoiled = created->tree;
    for (size_t level : { size_t(6), size_t(3) }) {
        ParentNode parent = *spoiled.parent_node(path[level]);
        parent.encryption_key = leafKeys[200 + level].public_key;
        spoiled.set_parent_node(path[level], parent);
    }
    const SecretBytes &secret = created->private_keys.path_secrets.at(path.front().value);
    TreeKemPrivate joiner = TreeKemPrivate::for_leaf(LeafIndex(1), leafKeys[1].secret_key, leafKeys[1].public_key);
    TreeResult<void> refused = joiner.set_path_secret(*suite, spoiled, path.front(), secret);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TreeError::Kind::UpdatePathInvalid);
    EXPECT_EQ(refused.error().message, "path secret of node " + std::to_string(path[3].value) + " gives another key");
    TreeKemPrivate sound = TreeKemPrivate::for_leaf(LeafIndex(1), leafKeys[1].secret_key, leafKeys[1].public_key);
    ASSERT_TRUE(sound.set_path_secret(*suite, created->tree, path.front(), secret));
    for (NodeIndex x : path)
        EXPECT_TRUE(sound.key_for(created->tree, x)) << "node " << x.value;
}

} // namespace
