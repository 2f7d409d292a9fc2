// The secret tree against vectors/mls/secret-tree.json (sender data key and
// nonce, every listed generation of every leaf's two ratchets, reached both
// as a receiver and as a sender), and its behaviour with out-of-order,
// replayed and far-ahead generations.
#include <gtest/gtest.h>

#include "../mls_vectors.h"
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

struct RatchetVector
{
    RatchetType type;
    const char *key;
    const char *nonce;
};

constexpr RatchetVector kRatchets[] = {
    { RatchetType::Handshake, "handshake_key", "handshake_nonce" },
    { RatchetType::Application, "application_key", "application_nonce" },
};

TEST(SecretTree, WorkingGroupVectors)
{
    const QJsonArray cases = MlsVectors::load("secret-tree");
    int case_count = 0;
    int generation_checks = 0;
    for (const QJsonValue &entry : cases) {
        const QJsonObject test = entry.toObject();
        const auto cipher_suite = uint16_t(test["cipher_suite"].toInt());
        SCOPED_TRACE("case " + std::to_string(case_count) + ", suite " + std::to_string(cipher_suite));
        const auto suite = openssl_cipher_suite(cipher_suite);
        ASSERT_NE(suite, nullptr);

        const QJsonObject sender_data = test["sender_data"].toObject();
        auto sender_key = sender_data_key_and_nonce(*suite, MlsVectors::hex(sender_data["sender_data_secret"]),
                                                    MlsVectors::hex(sender_data["ciphertext"]));
        ASSERT_TRUE(sender_key) << sender_key.error().message;
        EXPECT_EQ(plain(sender_key->key), MlsVectors::hex(sender_data["key"]));
        EXPECT_EQ(plain(sender_key->nonce), MlsVectors::hex(sender_data["nonce"]));

        const Bytes encryption_secret = MlsVectors::hex(test["encryption_secret"]);
        const QJsonArray leaves = test["leaves"].toArray();
        const auto leaf_count = LeafCount(uint32_t(leaves.size()));
        auto receiver = SecretTree::create(*suite, encryption_secret, leaf_count);
        auto sender = SecretTree::create(*suite, encryption_secret, leaf_count);
        ASSERT_TRUE(receiver && sender);

        for (qsizetype leaf = 0; leaf < leaves.size(); ++leaf) {
            for (const QJsonValue &generation_entry : leaves[leaf].toArray()) {
                const QJsonObject expected = generation_entry.toObject();
                const auto generation = uint32_t(expected["generation"].toInteger());
                SCOPED_TRACE("leaf " + std::to_string(leaf) + ", generation " + std::to_string(generation));
                for (const RatchetVector &ratchet : kRatchets) {
                    auto received = receiver->key_and_nonce(LeafIndex(uint32_t(leaf)), ratchet.type, generation);
                    ASSERT_TRUE(received) << kind_name(received.error().kind);
                    EXPECT_EQ(received->generation, generation);
                    EXPECT_EQ(plain(received->key), MlsVectors::hex(expected[ratchet.key]));
                    EXPECT_EQ(plain(received->nonce), MlsVectors::hex(expected[ratchet.nonce]));

                    // A sender reaches the same key by stepping through every generation.
                    std::optional<KeyAndNonce> sent;
                    while (sender->current_generation(LeafIndex(uint32_t(leaf)), ratchet.type) <= generation) {
                        auto next = sender->next_key_and_nonce(LeafIndex(uint32_t(leaf)), ratchet.type);
                        ASSERT_TRUE(next);
                        sent = std::move(*next);
                    }
                    ASSERT_TRUE(sent);
                    EXPECT_EQ(sent->generation, generation);
                    EXPECT_EQ(plain(sent->key), MlsVectors::hex(expected[ratchet.key]));
                    EXPECT_EQ(plain(sent->nonce), MlsVectors::hex(expected[ratchet.nonce]));
                    ++generation_checks;
                }
            }
        }
        ++case_count;
    }
    std::printf("secret-tree: %d cases, %d ratchet generations checked\n", case_count, generation_checks);
    EXPECT_GT(case_count, 0);
    EXPECT_EQ(case_count, cases.size());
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
