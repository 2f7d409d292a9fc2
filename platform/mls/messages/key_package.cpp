#include "mls/messages/key_package.h"

#include "mls/messages/codec_util_p.h"

namespace ZivraMls {

void encode(Codec::Writer &out, const Capabilities &value)
{
    Codec::writeVector(out, value.versions);
    Detail::writeU16Vector(out, value.cipher_suites);
    Codec::writeVector(out, value.extensions);
    Codec::writeVector(out, value.proposals);
    Codec::writeVector(out, value.credentials);
}

void decode(Codec::Reader &in, Capabilities &value)
{
    Codec::readVector(in, value.versions);
    Detail::readU16Vector(in, value.cipher_suites);
    Codec::readVector(in, value.extensions);
    Codec::readVector(in, value.proposals);
    Codec::readVector(in, value.credentials);
}

void encode(Codec::Writer &out, const Lifetime &value)
{
    out.u64(value.not_before);
    out.u64(value.not_after);
}

void decode(Codec::Reader &in, Lifetime &value)
{
    value.not_before = in.u64();
    value.not_after = in.u64();
}

void encode(Codec::Writer &out, LeafNodeSource value)
{
    out.u8(uint8_t(value));
}

void decode(Codec::Reader &in, LeafNodeSource &value)
{
    Detail::readClosedU8(in, value, uint8_t(LeafNodeSource::commit), "leaf node source");
}

namespace {

// Everything of a LeafNode but its signature: the start of LeafNodeTBS.
void encodeLeafNodeContent(Codec::Writer &out, const LeafNode &value)
{
    out.opaque(value.encryption_key);
    out.opaque(value.signature_key);
    encode(out, value.credential);
    encode(out, value.capabilities);
    encode(out, value.leaf_node_source);
    // A field the source does not carry would be silently dropped.
    const bool keyPackage = value.leaf_node_source == LeafNodeSource::key_package;
    const bool commit = value.leaf_node_source == LeafNodeSource::commit;
    if (value.leaf_node_source == LeafNodeSource::reserved || keyPackage != value.lifetime.has_value()
        || (!commit && !value.parent_hash.empty())) {
        out.fail();
        return;
    }
    if (keyPackage)
        encode(out, *value.lifetime);
    else if (commit)
        out.opaque(value.parent_hash);
    encode(out, value.extensions);
}

void encodeKeyPackageContent(Codec::Writer &out, const KeyPackage &value)
{
    encode(out, value.version);
    out.u16(value.cipher_suite);
    out.opaque(value.init_key);
    encode(out, value.leaf_node);
    encode(out, value.extensions);
}

} // namespace

void encode(Codec::Writer &out, const LeafNode &value)
{
    encodeLeafNodeContent(out, value);
    out.opaque(value.signature);
}

void decode(Codec::Reader &in, LeafNode &value)
{
    value.encryption_key = in.opaque();
    value.signature_key = in.opaque();
    decode(in, value.credential);
    decode(in, value.capabilities);
    decode(in, value.leaf_node_source);
    value.lifetime.reset();
    value.parent_hash.clear();
    if (in.failed())
        return;
    switch (value.leaf_node_source) {
    case LeafNodeSource::key_package: {
        Lifetime lifetime;
        decode(in, lifetime);
        value.lifetime = lifetime;
        break;
    }
    case LeafNodeSource::commit:
        value.parent_hash = in.opaque();
        break;
    default:
        break;
    }
    decode(in, value.extensions);
    value.signature = in.opaque();
}

void encode(Codec::Writer &out, const KeyPackage &value)
{
    encodeKeyPackageContent(out, value);
    out.opaque(value.signature);
}

void decode(Codec::Reader &in, KeyPackage &value)
{
    decode(in, value.version);
    value.cipher_suite = in.u16();
    value.init_key = in.opaque();
    decode(in, value.leaf_node);
    decode(in, value.extensions);
    value.signature = in.opaque();
}

CodecResult<Bytes> leaf_node_tbs_bytes(const LeafNode &leaf, std::optional<ByteView> group_id,
                                       std::optional<uint32_t> leaf_index)
{
    Codec::Writer out;
    encodeLeafNodeContent(out, leaf);
    if (leaf.leaf_node_source == LeafNodeSource::update || leaf.leaf_node_source == LeafNodeSource::commit) {
        if (!group_id || !leaf_index)
            return unexpected(CodecError { "LeafNodeTBS of an update or commit leaf needs group_id and leaf_index" });
        out.opaque(*group_id);
        out.u32(*leaf_index);
    }
    return out.takeChecked();
}

CodecResult<Bytes> key_package_tbs_bytes(const KeyPackage &key_package)
{
    Codec::Writer out;
    encodeKeyPackageContent(out, key_package);
    return out.takeChecked();
}

} // namespace ZivraMls
