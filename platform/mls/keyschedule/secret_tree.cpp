#include "mls/keyschedule/secret_tree.h"

#include "mls/codec/tls_codec.h"
#include "mls/crypto/labeled.h"

#include <algorithm>
#include <limits>

namespace ZivraMls {

namespace {

SecretTreeError crypto_error(const CryptoError &error)
{
    return SecretTreeError::make(SecretTreeError::Kind::Crypto, error.message);
}

} // namespace

SecretTree::SecretTree(std::unique_ptr<CipherSuiteProvider> suite, LeafCount leaf_count, SecretTreeLimits limits)
    : m_suite(std::move(suite))
    , m_leaf_count(leaf_count)
    , m_limits(limits)
{ }

SecretTree::SecretTree() = default;

SecretTree::SecretTree(const SecretTree &other)
    : m_suite(other.m_suite ? other.m_suite->clone() : nullptr)
    , m_leaf_count(other.m_leaf_count)
    , m_limits(other.m_limits)
    , m_node_secrets(other.m_node_secrets)
    , m_leaves(other.m_leaves)
{ }

SecretTree &SecretTree::operator=(const SecretTree &other)
{
    if (this != &other) {
        SecretTree copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The members are SecretBytes, which wipe themselves.
SecretTree::~SecretTree() = default;

SecretTreeResult<SecretTree> SecretTree::create(const CipherSuiteProvider &suite, ByteView encryption_secret,
                                                LeafCount leaf_count, SecretTreeLimits limits)
{
    if (leaf_count.value == 0 || leaf_count.value > kMaxLeafCount)
        return unexpected(SecretTreeError::make(SecretTreeError::Kind::UnknownLeaf, "leaf count out of range"));
    if (encryption_secret.size() != suite.kdf_extract_size())
        return unexpected(
            SecretTreeError::make(SecretTreeError::Kind::Crypto, "encryption secret is not of the hash's size"));

    SecretTree tree(suite.clone(), full_leaf_count(leaf_count.value), limits);
    tree.m_node_secrets.emplace(root(tree.m_leaf_count).value, SecretBytes(encryption_secret));
    return tree;
}

SecretTreeResult<SecretTree::Ratchet *> SecretTree::ratchet_of(LeafIndex leaf, RatchetType type)
{
    if (leaf.value >= m_leaf_count.value)
        return unexpected(SecretTreeError::make(SecretTreeError::Kind::UnknownLeaf,
                                                "leaf " + std::to_string(leaf.value) + " is outside the tree"));
    const auto of_type = [type](LeafRatchets &ratchets) {
        return type == RatchetType::Handshake ? &ratchets.handshake : &ratchets.application;
    };
    if (auto found = m_leaves.find(leaf.value); found != m_leaves.end())
        return of_type(found->second);

    const NodeIndex target = to_node(leaf);
    const size_t nh = m_suite->kdf_extract_size();

    // The lowest node on the way from the root to the leaf that still has
    // its secret; each leaf's ratchets are made once, so one always does.
    NodeIndex node = root(m_leaf_count);
    while (!m_node_secrets.contains(node.value)) {
        if (node == target)
            return unexpected(
                SecretTreeError::make(SecretTreeError::Kind::MissingGenerationKey, "the leaf's secret is gone"));
        node = is_in_subtree(*left(node), target) ? *left(node) : *right(node);
    }

    // Down to the leaf: derive both children, then drop the parent.
    while (node != target) {
        const NodeIndex l = *left(node), r = *right(node);
        const SecretBytes &secret = m_node_secrets.at(node.value);
        auto left_secret = expand_with_label(*m_suite, secret, "tree", Bytes { 'l', 'e', 'f', 't' }, nh);
        if (!left_secret)
            return unexpected(crypto_error(left_secret.error()));
        auto right_secret = expand_with_label(*m_suite, secret, "tree", Bytes { 'r', 'i', 'g', 'h', 't' }, nh);
        if (!right_secret)
            return unexpected(crypto_error(right_secret.error()));
        m_node_secrets[l.value] = std::move(*left_secret);
        m_node_secrets[r.value] = std::move(*right_secret);
        m_node_secrets.erase(node.value);
        node = is_in_subtree(l, target) ? l : r;
    }

    const SecretBytes &leaf_secret = m_node_secrets.at(target.value);
    auto handshake = expand_with_label(*m_suite, leaf_secret, "handshake", {}, nh);
    if (!handshake)
        return unexpected(crypto_error(handshake.error()));
    auto application = expand_with_label(*m_suite, leaf_secret, "application", {}, nh);
    if (!application)
        return unexpected(crypto_error(application.error()));

    LeafRatchets ratchets;
    ratchets.handshake.secret = std::move(*handshake);
    ratchets.application.secret = std::move(*application);
    m_node_secrets.erase(target.value);
    return of_type(m_leaves.emplace(leaf.value, std::move(ratchets)).first->second);
}

SecretTreeResult<KeyAndNonce> SecretTree::derive_key(const Ratchet &ratchet) const
{
    auto key = derive_tree_secret(*m_suite, ratchet.secret, "key", ratchet.generation, m_suite->aead_key_size());
    if (!key)
        return unexpected(crypto_error(key.error()));
    auto nonce = derive_tree_secret(*m_suite, ratchet.secret, "nonce", ratchet.generation, m_suite->aead_nonce_size());
    if (!nonce)
        return unexpected(crypto_error(nonce.error()));
    return KeyAndNonce { std::move(*key), std::move(*nonce), ratchet.generation };
}

SecretTreeResult<void> SecretTree::advance(Ratchet &ratchet) const
{
    if (ratchet.generation == std::numeric_limits<uint32_t>::max()) {
        // No further generation can be numbered; the last secret is useless.
        ratchet.secret.wipe();
        ratchet.exhausted = true;
        return {};
    }
    auto next = derive_tree_secret(*m_suite, ratchet.secret, "secret", ratchet.generation, m_suite->kdf_extract_size());
    if (!next)
        return unexpected(crypto_error(next.error()));
    ratchet.secret = std::move(*next);
    ++ratchet.generation;
    return {};
}

SecretTreeResult<KeyAndNonce> SecretTree::key_and_nonce(LeafIndex leaf, RatchetType type, uint32_t generation)
{
    auto located = ratchet_of(leaf, type);
    if (!located)
        return unexpected(located.error());
    Ratchet &ratchet = **located;

    if (ratchet.exhausted || generation < ratchet.generation) {
        auto found = ratchet.retained.find(generation);
        if (found == ratchet.retained.end())
            return unexpected(SecretTreeError::make(SecretTreeError::Kind::MissingGenerationKey,
                                                    "no key for generation " + std::to_string(generation)));
        KeyAndNonce key = std::move(found->second);
        ratchet.retained.erase(found);
        return key;
    }

    if (generation - ratchet.generation > m_limits.max_forward_distance)
        return unexpected(SecretTreeError::make(SecretTreeError::Kind::GenerationTooFarAhead,
                                                "generation " + std::to_string(generation) + " is "
                                                    + std::to_string(generation - ratchet.generation)
                                                    + " ahead of the ratchet"));

    // Derive on a copy of the ratchet's position so that a failure part of
    // the way leaves the ratchet as it was.
    Ratchet next;
    next.secret = ratchet.secret;
    next.generation = ratchet.generation;
    std::vector<KeyAndNonce> skipped;
    while (next.generation < generation) {
        auto key = derive_key(next);
        if (!key)
            return unexpected(key.error());
        // Only the newest max_retained_keys can stay; older ones are not kept at all.
        if (generation - next.generation <= m_limits.max_retained_keys)
            skipped.push_back(std::move(*key));
        if (auto moved = advance(next); !moved)
            return unexpected(moved.error());
    }
    auto key = derive_key(next);
    if (!key)
        return unexpected(key.error());
    if (auto moved = advance(next); !moved)
        return unexpected(moved.error());

    ratchet.secret = std::move(next.secret);
    ratchet.generation = next.generation;
    ratchet.exhausted = next.exhausted;
    for (KeyAndNonce &kept : skipped) {
        const uint32_t kept_generation = kept.generation;
        ratchet.retained.insert_or_assign(kept_generation, std::move(kept));
    }
    while (ratchet.retained.size() > m_limits.max_retained_keys)
        ratchet.retained.erase(ratchet.retained.begin());
    return key;
}

SecretTreeResult<KeyAndNonce> SecretTree::next_key_and_nonce(LeafIndex leaf, RatchetType type)
{
    auto located = ratchet_of(leaf, type);
    if (!located)
        return unexpected(located.error());
    Ratchet &ratchet = **located;
    if (ratchet.exhausted)
        return unexpected(
            SecretTreeError::make(SecretTreeError::Kind::GenerationExhausted, "the ratchet has no generation left"));

    auto key = derive_key(ratchet);
    if (!key)
        return unexpected(key.error());
    // advance leaves the ratchet as it was when it fails.
    if (auto moved = advance(ratchet); !moved)
        return unexpected(moved.error());
    return key;
}

std::optional<uint32_t> SecretTree::current_generation(LeafIndex leaf, RatchetType type) const
{
    if (leaf.value >= m_leaf_count.value)
        return std::nullopt;
    auto found = m_leaves.find(leaf.value);
    if (found == m_leaves.end())
        return 0;
    const Ratchet &ratchet = type == RatchetType::Handshake ? found->second.handshake : found->second.application;
    return ratchet.generation;
}

namespace {

constexpr uint8_t kSecretTreeFormat = 1;

void write_ratchet(Codec::Writer &out, const SecretBytes &secret, uint32_t generation, bool exhausted,
                   const std::map<uint32_t, KeyAndNonce> &retained)
{
    out.opaque(secret);
    out.u32(generation);
    out.u8(exhausted ? 1 : 0);
    out.vector([&](Codec::Writer &items) {
        for (const auto &[kept_generation, key] : retained) {
            items.u32(kept_generation);
            items.opaque(key.key);
            items.opaque(key.nonce);
        }
    });
}

} // namespace

SecretBytes SecretTree::encode() const
{
    Codec::Writer out;
    out.u8(kSecretTreeFormat);
    out.u32(m_leaf_count.value);
    out.u32(m_limits.max_forward_distance);
    out.u32(m_limits.max_retained_keys);
    out.vector([&](Codec::Writer &items) {
        for (const auto &[node, secret] : m_node_secrets) {
            items.u32(node);
            items.opaque(secret);
        }
    });
    out.vector([&](Codec::Writer &items) {
        for (const auto &[leaf, ratchets] : m_leaves) {
            items.u32(leaf);
            for (const Ratchet *ratchet : { &ratchets.handshake, &ratchets.application })
                write_ratchet(items, ratchet->secret, ratchet->generation, ratchet->exhausted, ratchet->retained);
        }
    });
    return SecretBytes(out.take());
}

SecretTreeResult<SecretTree> SecretTree::decode(const CipherSuiteProvider &suite, ByteView bytes)
{
    const auto malformed = [](std::string what) {
        return unexpected(SecretTreeError::make(SecretTreeError::Kind::Crypto, "secret tree bytes: " + what));
    };
    const size_t nh = suite.kdf_extract_size();
    Codec::Reader in(bytes);
    if (in.u8() != kSecretTreeFormat && in.ok())
        return malformed("unknown format");
    const uint32_t leaf_count = in.u32();
    SecretTreeLimits limits;
    limits.max_forward_distance = in.u32();
    limits.max_retained_keys = in.u32();
    if (in.failed())
        return malformed(in.error().message);
    if (leaf_count == 0 || leaf_count > kMaxLeafCount || full_leaf_count(leaf_count).value != leaf_count)
        return malformed("leaf count out of range");

    SecretTree tree(suite.clone(), LeafCount(leaf_count), limits);
    const uint32_t node_width = 2 * leaf_count - 1;
    bool consistent = true;
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty()) {
            const uint32_t node = items.u32();
            SecretBytes secret(items.opaque());
            if (items.ok() && (node >= node_width || secret.size() != nh || tree.m_node_secrets.contains(node)))
                consistent = false;
            tree.m_node_secrets[node] = std::move(secret);
        }
    });
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty()) {
            const uint32_t leaf = items.u32();
            LeafRatchets ratchets;
            for (Ratchet *ratchet : { &ratchets.handshake, &ratchets.application }) {
                ratchet->secret = SecretBytes(items.opaque());
                ratchet->generation = items.u32();
                const uint8_t exhausted = items.u8();
                if (items.ok() && (exhausted > 1 || (!exhausted && ratchet->secret.size() != nh)))
                    consistent = false;
                ratchet->exhausted = exhausted == 1;
                items.vector([&](Codec::Reader &keys) {
                    while (keys.ok() && !keys.empty()) {
                        const uint32_t generation = keys.u32();
                        KeyAndNonce key { SecretBytes(keys.opaque()), SecretBytes(keys.opaque()), generation };
                        if (keys.ok()
                            && (key.key.size() != suite.aead_key_size() || key.nonce.size() != suite.aead_nonce_size()))
                            consistent = false;
                        ratchet->retained.insert_or_assign(generation, std::move(key));
                    }
                });
            }
            if (items.ok() && (leaf >= leaf_count || tree.m_leaves.contains(leaf)))
                consistent = false;
            tree.m_leaves.emplace(leaf, std::move(ratchets));
        }
    });
    if (!in.finish())
        return malformed(in.error().message);
    if (!consistent)
        return malformed("inconsistent contents");
    return tree;
}

CryptoResult<KeyAndNonce> sender_data_key_and_nonce(const CipherSuiteProvider &suite, ByteView sender_data_secret,
                                                    ByteView ciphertext)
{
    const ByteView sample = ciphertext.first(std::min(ciphertext.size(), suite.kdf_extract_size()));
    auto key = expand_with_label(suite, sender_data_secret, "key", sample, suite.aead_key_size());
    if (!key)
        return unexpected(key.error());
    auto nonce = expand_with_label(suite, sender_data_secret, "nonce", sample, suite.aead_nonce_size());
    if (!nonce)
        return unexpected(nonce.error());
    return KeyAndNonce { std::move(*key), std::move(*nonce), 0 };
}

} // namespace ZivraMls
