// The secret tree of RFC 9420 §9: one epoch's encryption_secret spread
// over the leaves, and per leaf a handshake and an application ratchet
// whose generations give the AEAD key and nonce of each message.
//
// Tree secrets are derived on demand from the root down; a parent's
// secret is deleted once both children have theirs, a leaf's once its two
// ratchets exist, a ratchet secret once the next one is derived, and a
// message key once it has been handed out. Keys of generations skipped by
// an out-of-order message are kept for a while (up to a bound) so the late
// message can still be opened.
//
// The tree is a value: copy it, try to open a message with the copy, and
// keep the copy only when the message turned out valid. Every secret it
// holds is wiped when dropped.
//
//   auto tree = SecretTree::create(suite, epoch.encryption_secret, LeafCount(8));
//   auto sent = tree->next_key_and_nonce(LeafIndex(3), RatchetType::Application);
//   auto got = tree->key_and_nonce(LeafIndex(3), RatchetType::Application, generation);
//   if (!got && got.error().kind == SecretTreeError::Kind::MissingGenerationKey) ... // a duplicate
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/tree/tree_math.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZivraMls {

// Which ratchet of a leaf: handshake messages (proposals, commits) or
// application messages.
enum class RatchetType : uint8_t { Handshake, Application };

struct SecretTreeError
{
    enum class Kind {
        // The leaf is outside the tree.
        UnknownLeaf,
        // The generation's key was already used or deleted: a replayed or
        // duplicate message, or one too old to keep a key for.
        MissingGenerationKey,
        // The generation is further ahead of the ratchet than the window allows.
        GenerationTooFarAhead,
        // The ratchet has reached the last generation a uint32 can number.
        GenerationExhausted,
        // The suite failed to derive a secret.
        Crypto,
    };

    Kind kind = Kind::Crypto;
    std::string message;

    static SecretTreeError make(Kind kind, std::string message = {})
    {
        return SecretTreeError { kind, std::move(message) };
    }
};

template<typename T>
using SecretTreeResult = Expected<T, SecretTreeError>;

struct SecretTreeLimits
{
    // A receiver derives at most this many generations past a ratchet's
    // current one to reach a message's generation.
    uint32_t max_forward_distance = 1000;
    // Keys of skipped generations kept per ratchet; beyond it the oldest go.
    uint32_t max_retained_keys = 1000;
};

class SecretTree
{
public:
    // The tree of an epoch over leaf_count leaves (the ratchet tree's
    // width; rounded up to a power of two). Fails for zero or too many
    // leaves, or an encryption_secret that is not Nh bytes.
    static SecretTreeResult<SecretTree> create(const CipherSuiteProvider &suite, ByteView encryption_secret,
                                               LeafCount leaf_count, SecretTreeLimits limits = {});

    // The tree of no leaves: every key request fails with UnknownLeaf. A
    // placeholder until a real tree is assigned.
    SecretTree();
    SecretTree(const SecretTree &other);
    SecretTree &operator=(const SecretTree &other);
    SecretTree(SecretTree &&) noexcept = default;
    SecretTree &operator=(SecretTree &&) noexcept = default;
    ~SecretTree();

    LeafCount leaf_count() const { return m_leaf_count; }
    const SecretTreeLimits &limits() const { return m_limits; }

    // For receiving: the key and nonce of the given generation of leaf's
    // ratchet. The key is removed from the tree when handed out; a second
    // call for the same generation fails with MissingGenerationKey. On
    // failure the tree is unchanged.
    SecretTreeResult<KeyAndNonce> key_and_nonce(LeafIndex leaf, RatchetType type, uint32_t generation);

    // For sending: the key and nonce of the ratchet's current generation,
    // then the ratchet moves on. On failure the tree is unchanged.
    SecretTreeResult<KeyAndNonce> next_key_and_nonce(LeafIndex leaf, RatchetType type);

    // The generation the next key_and_nonce/next_key_and_nonce derives for
    // leaf's ratchet (0 for a ratchet not started yet); nullopt for an
    // unknown leaf.
    std::optional<uint32_t> current_generation(LeafIndex leaf, RatchetType type) const;

    // The whole state (remaining node secrets, ratchets, retained keys and
    // limits) in a byte form of our own, for a group's stored snapshot; and
    // back. decode refuses bytes that do not fill a consistent tree for the
    // suite (secrets of the wrong size, nodes or leaves outside the tree).
    SecretBytes encode() const;
    static SecretTreeResult<SecretTree> decode(const CipherSuiteProvider &suite, ByteView bytes);

private:
    struct Ratchet
    {
        SecretBytes secret; // the secret of generation `generation`
        uint32_t generation = 0;
        bool exhausted = false;
        std::map<uint32_t, KeyAndNonce> retained; // skipped generations
    };
    struct LeafRatchets
    {
        Ratchet handshake;
        Ratchet application;
    };

    SecretTree(std::unique_ptr<CipherSuiteProvider> suite, LeafCount leaf_count, SecretTreeLimits limits);

    // The leaf's ratchet of type (UnknownLeaf outside the tree); derives the
    // leaf's ratchets if it has none yet.
    SecretTreeResult<Ratchet *> ratchet_of(LeafIndex leaf, RatchetType type);
    SecretTreeResult<KeyAndNonce> derive_key(const Ratchet &ratchet) const;
    SecretTreeResult<void> advance(Ratchet &ratchet) const;

    std::unique_ptr<CipherSuiteProvider> m_suite;
    LeafCount m_leaf_count;
    SecretTreeLimits m_limits;
    std::map<uint32_t, SecretBytes> m_node_secrets; // by node index, not yet consumed
    std::map<uint32_t, LeafRatchets> m_leaves; // by leaf index
};

// The key and nonce that protect a PrivateMessage's sender data (§6.3.2),
// from a sample of the first Nh bytes of its ciphertext (all of it when
// shorter).
CryptoResult<KeyAndNonce> sender_data_key_and_nonce(const CipherSuiteProvider &suite, ByteView sender_data_secret,
                                                    ByteView ciphertext);

} // namespace ZivraMls
