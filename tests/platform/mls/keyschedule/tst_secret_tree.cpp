// The secret tree against vectors/mls/secret-tree.json (sender data key and
// nonce, every listed generation of every leaf's two ratchets, reached both
// as a receiver and as a sender), and its behaviour with out-of-order,
// replayed and far-ahead generations.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/keyschedule/secret_tree.h"

#include <cstdio>
#include <optional>
#include <vector>

using namespace ZivraMls;

namespace {

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

const char *kind_name(SecretTreeError::Kind kind)
{
    switch (kind) {
    case SecretTreeError::Kind::UnknownLeaf:
        return "UnknownLeaf";
    case SecretTreeError::Kind::MissingGenerationKey:
        return "MissingGenerationKey";
    case SecretTreeError::Kind::GenerationTooFarAhead:
        return "GenerationTooFarAhead";
    case SecretTreeError::Kind::GenerationExhausted:
        return "GenerationExhausted";
    case SecretTreeError::Kind::Crypto:
        return "Crypto";
    }
    return "?";
}

// Every case (see tests/tools/mlsvectors): the sender data key and nonce,
// and every listed generation of every leaf's two ratchets, reached both as
// a receiver and as a sender.
TEST(SecretTree, WorkingGroupVectors)
{
    const auto report = MlsVectors::expect_every_case_passes("secret-tree", MlsVectorChecks::check_secret_tree);
    EXPECT_GT(report.count("ratchet generations"), 0);
}

// A tree of 8 leaves over a fixed secret, with a window of 10 ahead and 3
// retained keys, so the bounds are reached in a few steps.
class SecretTreeBehaviour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        suite = openssl_cipher_suite(1);
        ASSERT_NE(suite, nullptr);
        secret = Bytes(suite->kdf_extract_size(), 0x5a);
        auto created = SecretTree::create(*suite, secret, LeafCount(8), limits);
        ASSERT_TRUE(created);
        tree.emplace(std::move(*created));
    }

    // The key of a generation as the sender derives it, from a fresh tree.
    Bytes reference_key(LeafIndex leaf, RatchetType type, uint32_t generation) const
    {
        auto fresh = SecretTree::create(*suite, secret, LeafCount(8));
        for (;;) {
            auto next = fresh->next_key_and_nonce(leaf, type);
            if (!next)
                return {};
            if (next->generation == generation)
                return plain(next->key);
        }
    }

    std::unique_ptr<CipherSuiteProvider> suite;
    Bytes secret;
    SecretTreeLimits limits { 10, 3 };
    std::optional<SecretTree> tree;
};

struct Step
{
    uint32_t leaf;
    RatchetType type;
    uint32_t generation;
    std::optional<SecretTreeError::Kind> error; // nullopt: the key is handed out
};

struct BehaviourCase
{
    const char *name;
    std::vector<Step> steps;
};

using Kind = SecretTreeError::Kind;
constexpr auto H = RatchetType::Handshake;
constexpr auto A = RatchetType::Application;

const std::vector<BehaviourCase> kBehaviourCases = {
    { "in order", { { 0, A, 0, {} }, { 0, A, 1, {} }, { 0, A, 2, {} } } },
    { "out of order within the window",
      { { 2, A, 5, {} }, { 2, A, 3, {} }, { 2, A, 4, {} }, { 2, A, 2, {} }, { 2, A, 6, {} } } },
    { "a used generation is missing", { { 1, A, 0, {} }, { 1, A, 0, Kind::MissingGenerationKey } } },
    { "a used skipped generation is missing",
      { { 1, H, 4, {} },
        { 1, H, 2, {} },
        { 1, H, 2, Kind::MissingGenerationKey },
        { 1, H, 4, Kind::MissingGenerationKey } } },
    { "keys beyond the retained bound are gone",
      { { 3, A, 9, {} }, { 3, A, 5, Kind::MissingGenerationKey }, { 3, A, 6, {} }, { 3, A, 8, {} } } },
    { "far ahead is refused and changes nothing",
      { { 4, A, 11, Kind::GenerationTooFarAhead },
        { 4, A, 0, {} },
        { 4, A, 11, {} },
        { 4, A, 23, Kind::GenerationTooFarAhead } } },
    { "ratchets and leaves are independent",
      { { 5, A, 3, {} }, { 5, H, 0, {} }, { 6, A, 0, {} }, { 5, A, 3, Kind::MissingGenerationKey } } },
    { "unknown leaf", { { 8, A, 0, Kind::UnknownLeaf }, { 1000, H, 0, Kind::UnknownLeaf }, { 7, A, 0, {} } } },
};

TEST_F(SecretTreeBehaviour, Table)
{
    int steps = 0;
    for (const BehaviourCase &test : kBehaviourCases) {
        SCOPED_TRACE(test.name);
        auto created = SecretTree::create(*suite, secret, LeafCount(8), limits);
        ASSERT_TRUE(created);
        SecretTree &local = *created;
        for (const Step &step : test.steps) {
            SCOPED_TRACE("leaf " + std::to_string(step.leaf) + ", generation " + std::to_string(step.generation));
            auto result = local.key_and_nonce(LeafIndex(step.leaf), step.type, step.generation);
            if (step.error) {
                ASSERT_FALSE(result);
                EXPECT_EQ(kind_name(result.error().kind), kind_name(*step.error));
            } else {
                ASSERT_TRUE(result) << kind_name(result.error().kind);
                EXPECT_EQ(result->generation, step.generation);
                EXPECT_EQ(plain(result->key), reference_key(LeafIndex(step.leaf), step.type, step.generation));
            }
            ++steps;
        }
    }
    std::printf("secret tree behaviour: %zu cases, %d steps\n", kBehaviourCases.size(), steps);
}

TEST_F(SecretTreeBehaviour, CopyIsIndependent)
{
    SecretTree copy = *tree;
    auto from_copy = copy.key_and_nonce(LeafIndex(2), A, 4);
    ASSERT_TRUE(from_copy);
    EXPECT_FALSE(copy.key_and_nonce(LeafIndex(2), A, 4));

    // The original has not moved: the same key is still there, and so is
    // every skipped generation.
    auto from_original = tree->key_and_nonce(LeafIndex(2), A, 4);
    ASSERT_TRUE(from_original);
    EXPECT_EQ(plain(from_original->key), plain(from_copy->key));
    EXPECT_EQ(plain(from_original->nonce), plain(from_copy->nonce));
    EXPECT_EQ(tree->current_generation(LeafIndex(2), A), 5u);

    // Assignment copies too.
    SecretTree assigned = copy;
    assigned = *tree;
    EXPECT_TRUE(assigned.key_and_nonce(LeafIndex(2), A, 3));
    EXPECT_TRUE(tree->key_and_nonce(LeafIndex(2), A, 3));
}

TEST_F(SecretTreeBehaviour, SenderAndReceiverAgree)
{
    SecretTree receiver = *tree;
    for (uint32_t generation = 0; generation < 3; ++generation) {
        auto sent = tree->next_key_and_nonce(LeafIndex(7), H);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->generation, generation);
        auto received = receiver.key_and_nonce(LeafIndex(7), H, generation);
        ASSERT_TRUE(received);
        EXPECT_EQ(plain(received->key), plain(sent->key));
        EXPECT_EQ(plain(received->nonce), plain(sent->nonce));
    }
    EXPECT_FALSE(tree->next_key_and_nonce(LeafIndex(8), H));
}

// The byte form keeps everything: consumed keys stay consumed, retained
// skipped keys and ratchet positions come back, and the limits too.
TEST_F(SecretTreeBehaviour, EncodeDecodeKeepsTheState)
{
    ASSERT_TRUE(tree->key_and_nonce(LeafIndex(2), A, 4)); // retains 1..3 (bound 3), consumes 4
    ASSERT_TRUE(tree->next_key_and_nonce(LeafIndex(5), H));

    auto decoded = SecretTree::decode(*suite, tree->encode());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->limits().max_retained_keys, 3u);
    EXPECT_EQ(decoded->current_generation(LeafIndex(2), A), 5u);
    EXPECT_EQ(decoded->current_generation(LeafIndex(5), H), 1u);
    EXPECT_EQ(kind_name(decoded->key_and_nonce(LeafIndex(2), A, 4).error().kind),
              kind_name(Kind::MissingGenerationKey));
    EXPECT_EQ(kind_name(decoded->key_and_nonce(LeafIndex(2), A, 0).error().kind),
              kind_name(Kind::MissingGenerationKey));
    auto retained = decoded->key_and_nonce(LeafIndex(2), A, 2);
    ASSERT_TRUE(retained);
    EXPECT_EQ(plain(retained->key), reference_key(LeafIndex(2), A, 2));
    auto untouched = decoded->key_and_nonce(LeafIndex(6), A, 0);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(plain(untouched->key), reference_key(LeafIndex(6), A, 0));

    // Truncated, trailing or for a suite of another hash size: refused.
    const SecretBytes bytes = tree->encode();
    EXPECT_FALSE(SecretTree::decode(*suite, ByteView(bytes).first(bytes.size() - 1)));
    Bytes longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    EXPECT_FALSE(SecretTree::decode(*suite, longer));
    const auto other = openssl_cipher_suite(7);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(SecretTree::decode(*other, bytes));

    // The placeholder tree has no leaves.
    SecretTree empty;
    EXPECT_EQ(kind_name(empty.key_and_nonce(LeafIndex(0), A, 0).error().kind), kind_name(Kind::UnknownLeaf));
}

TEST(SecretTreeCreate, RefusesBadInput)
{
    const auto suite = openssl_cipher_suite(1);
    ASSERT_NE(suite, nullptr);
    const Bytes secret(suite->kdf_extract_size(), 1);
    EXPECT_FALSE(SecretTree::create(*suite, secret, LeafCount(0)));
    EXPECT_FALSE(SecretTree::create(*suite, Bytes(secret.size() - 1, 1), LeafCount(4)));
    // A width that is not a power of two is that of the full tree around it.
    auto odd = SecretTree::create(*suite, secret, LeafCount(5));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->leaf_count().value, 8u);
}

} // namespace
