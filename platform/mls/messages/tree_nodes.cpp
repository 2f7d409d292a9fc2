#include "mls/messages/tree_nodes.h"

#include "mls/messages/codec_util_p.h"

namespace ZivraMls {

bool operator==(const HpkeSealed &a, const HpkeSealed &b)
{
    return a.kem_output == b.kem_output && a.ciphertext == b.ciphertext;
}

void encode(Codec::Writer &out, const ParentNode &value)
{
    out.opaque(value.encryption_key);
    out.opaque(value.parent_hash);
    Detail::writeU32Vector(out, value.unmerged_leaves);
}

void decode(Codec::Reader &in, ParentNode &value)
{
    value.encryption_key = in.opaque();
    value.parent_hash = in.opaque();
    Detail::readU32Vector(in, value.unmerged_leaves);
}

void encode(Codec::Writer &out, NodeType value)
{
    out.u8(uint8_t(value));
}

void decode(Codec::Reader &in, NodeType &value)
{
    Detail::readClosedU8(in, value, uint8_t(NodeType::parent), "node type");
}

void encode(Codec::Writer &out, const Node &value)
{
    encode(out, value.node_type());
    if (const LeafNode *leaf = value.leaf_node())
        encode(out, *leaf);
    else
        encode(out, *value.parent_node());
}

void decode(Codec::Reader &in, Node &value)
{
    NodeType type {};
    decode(in, type);
    if (in.failed())
        return;
    if (type == NodeType::leaf)
        Detail::decodeAlternative<LeafNode>(in, value.content);
    else
        Detail::decodeAlternative<ParentNode>(in, value.content);
}

void encode(Codec::Writer &out, const RatchetTreeNodes &value)
{
    out.vector([&](Codec::Writer &inner) {
        for (const std::optional<Node> &node : value)
            Codec::writeOptional(inner, node);
    });
}

// Beyond the wire format, the array's shape is checked here (RFC 9420
// §12.4.3.3): leaves at even indices, parents at odd ones, and no trailing
// blank node.
void decode(Codec::Reader &in, RatchetTreeNodes &value)
{
    value.clear();
    in.vector([&](Codec::Reader &inner) {
        while (inner.ok() && !inner.empty()) {
            std::optional<Node> node;
            Codec::readOptional(inner, node);
            if (inner.failed())
                return;
            const bool evenIndex = value.size() % 2 == 0;
            if (node && (node->node_type() == NodeType::leaf) != evenIndex) {
                inner.fail("ratchet tree node of the wrong kind for its index");
                return;
            }
            value.push_back(std::move(node));
        }
    });
    if (in.failed())
        return;
    if (value.empty() || !value.back())
        in.fail("ratchet tree empty or ending in a blank node");
}

void encode(Codec::Writer &out, const HPKECiphertext &value)
{
    out.opaque(value.kem_output);
    out.opaque(value.ciphertext);
}

void decode(Codec::Reader &in, HPKECiphertext &value)
{
    value.kem_output = in.opaque();
    value.ciphertext = in.opaque();
}

void encode(Codec::Writer &out, const UpdatePathNode &value)
{
    out.opaque(value.encryption_key);
    Codec::writeVector(out, value.encrypted_path_secret);
}

void decode(Codec::Reader &in, UpdatePathNode &value)
{
    value.encryption_key = in.opaque();
    Codec::readVector(in, value.encrypted_path_secret);
}

void encode(Codec::Writer &out, const UpdatePath &value)
{
    encode(out, value.leaf_node);
    Codec::writeVector(out, value.nodes);
}

void decode(Codec::Reader &in, UpdatePath &value)
{
    decode(in, value.leaf_node);
    Codec::readVector(in, value.nodes);
}

} // namespace ZivraMls
