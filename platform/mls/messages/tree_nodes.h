// Nodes of the ratchet tree as they travel (RFC 9420 §7.1, §7.6, §12.4.3.3):
// the ratchet_tree extension body, and the update path of a commit.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/key_package.h"

#include <optional>
#include <variant>

namespace ZivraMls {

struct ParentNode
{
    HPKEPublicKey encryption_key;
    Bytes parent_hash;
    std::vector<uint32_t> unmerged_leaves;
    bool operator==(const ParentNode &) const = default;
};

enum class NodeType : uint8_t {
    reserved = 0,
    leaf = 1,
    parent = 2,
};

struct Node
{
    std::variant<LeafNode, ParentNode> content;

    NodeType node_type() const { return content.index() == 0 ? NodeType::leaf : NodeType::parent; }
    const LeafNode *leaf_node() const { return std::get_if<LeafNode>(&content); }
    const ParentNode *parent_node() const { return std::get_if<ParentNode>(&content); }

    bool operator==(const Node &) const = default;
};

// The ratchet_tree extension: optional<Node> ratchet_tree<V>, in array
// order (leaves at even indices). Blank nodes are nullopt.
using RatchetTreeNodes = std::vector<std::optional<Node>>;

// HPKECiphertext { opaque kem_output<V>; opaque ciphertext<V>; } is the
// crypto layer's HpkeSealed.
using HPKECiphertext = HpkeSealed;
bool operator==(const HpkeSealed &a, const HpkeSealed &b);

struct UpdatePathNode
{
    HPKEPublicKey encryption_key;
    std::vector<HPKECiphertext> encrypted_path_secret;
    bool operator==(const UpdatePathNode &) const = default;
};

struct UpdatePath
{
    LeafNode leaf_node;
    std::vector<UpdatePathNode> nodes;
    bool operator==(const UpdatePath &) const = default;
};

void encode(Codec::Writer &out, const ParentNode &value);
void decode(Codec::Reader &in, ParentNode &value);
void encode(Codec::Writer &out, NodeType value);
void decode(Codec::Reader &in, NodeType &value);
void encode(Codec::Writer &out, const Node &value);
void decode(Codec::Reader &in, Node &value);
void encode(Codec::Writer &out, const RatchetTreeNodes &value);
void decode(Codec::Reader &in, RatchetTreeNodes &value);
void encode(Codec::Writer &out, const HPKECiphertext &value);
void decode(Codec::Reader &in, HPKECiphertext &value);
void encode(Codec::Writer &out, const UpdatePathNode &value);
void decode(Codec::Reader &in, UpdatePathNode &value);
void encode(Codec::Writer &out, const UpdatePath &value);
void decode(Codec::Reader &in, UpdatePath &value);

} // namespace ZivraMls
