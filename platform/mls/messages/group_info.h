// The group context and GroupInfo (RFC 9420 §8.1, §12.4.3).
#pragma once

#include "mls/messages/extensions.h"

namespace ZivraMls {

struct GroupContext
{
    ProtocolVersion version = ProtocolVersion::mls10;
    CipherSuite cipher_suite = 0;
    Bytes group_id;
    uint64_t epoch = 0;
    Bytes tree_hash;
    Bytes confirmed_transcript_hash;
    ExtensionList extensions;
    bool operator==(const GroupContext &) const = default;
};

struct GroupInfo
{
    GroupContext group_context;
    ExtensionList extensions;
    Bytes confirmation_tag;
    uint32_t signer = 0;
    Bytes signature;
    bool operator==(const GroupInfo &) const = default;
};

void encode(Codec::Writer &out, const GroupContext &value);
void decode(Codec::Reader &in, GroupContext &value);
void encode(Codec::Writer &out, const GroupInfo &value);
void decode(Codec::Reader &in, GroupInfo &value);

// GroupInfoTBS: the GroupInfo without its signature.
CodecResult<Bytes> group_info_tbs_bytes(const GroupInfo &group_info);

} // namespace ZivraMls
