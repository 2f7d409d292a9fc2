#include "mls/messages/common.h"

namespace ZivraMls {

void encode(Codec::Writer &out, ProtocolVersion value)
{
    out.u16(uint16_t(value));
}

void decode(Codec::Reader &in, ProtocolVersion &value)
{
    value = ProtocolVersion(in.u16());
}

void encode(Codec::Writer &out, ProposalType value)
{
    out.u16(uint16_t(value));
}

void decode(Codec::Reader &in, ProposalType &value)
{
    value = ProposalType(in.u16());
}

} // namespace ZivraMls
