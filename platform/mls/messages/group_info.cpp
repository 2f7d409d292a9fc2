#include "mls/messages/group_info.h"

namespace ZivraMls {

namespace {

void encodeGroupInfoContent(Codec::Writer &out, const GroupInfo &value)
{
    encode(out, value.group_context);
    encode(out, value.extensions);
    out.opaque(value.confirmation_tag);
    out.u32(value.signer);
}

} // namespace

void encode(Codec::Writer &out, const GroupContext &value)
{
    encode(out, value.version);
    out.u16(value.cipher_suite);
    out.opaque(value.group_id);
    out.u64(value.epoch);
    out.opaque(value.tree_hash);
    out.opaque(value.confirmed_transcript_hash);
    encode(out, value.extensions);
}

void decode(Codec::Reader &in, GroupContext &value)
{
    decode(in, value.version);
    value.cipher_suite = in.u16();
    value.group_id = in.opaque();
    value.epoch = in.u64();
    value.tree_hash = in.opaque();
    value.confirmed_transcript_hash = in.opaque();
    decode(in, value.extensions);
}

void encode(Codec::Writer &out, const GroupInfo &value)
{
    encodeGroupInfoContent(out, value);
    out.opaque(value.signature);
}

void decode(Codec::Reader &in, GroupInfo &value)
{
    decode(in, value.group_context);
    decode(in, value.extensions);
    value.confirmation_tag = in.opaque();
    value.signer = in.u32();
    value.signature = in.opaque();
}

CodecResult<Bytes> group_info_tbs_bytes(const GroupInfo &group_info)
{
    Codec::Writer out;
    encodeGroupInfoContent(out, group_info);
    return out.takeChecked();
}

} // namespace ZivraMls
