#include "mls/messages/proposals.h"

#include "mls/messages/codec_util_p.h"

namespace ZivraMls {

namespace {

template<typename T>
constexpr ProposalType typeOf();
template<> constexpr ProposalType typeOf<Add>() { return ProposalType::add; }
template<> constexpr ProposalType typeOf<Update>() { return ProposalType::update; }
template<> constexpr ProposalType typeOf<Remove>() { return ProposalType::remove; }
template<> constexpr ProposalType typeOf<PreSharedKey>() { return ProposalType::psk; }
template<> constexpr ProposalType typeOf<ReInit>() { return ProposalType::reinit; }
template<> constexpr ProposalType typeOf<ExternalInit>() { return ProposalType::external_init; }
template<> constexpr ProposalType typeOf<GroupContextExtensions>() { return ProposalType::group_context_extensions; }

} // namespace

ProposalType Proposal::proposal_type() const
{
    return std::visit(
        [](const auto &body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, CustomProposal>)
                return body.proposal_type;
            else
                return typeOf<T>();
        },
        content);
}

void encode(Codec::Writer &out, const Add &value)
{
    encode(out, value.key_package);
}

void decode(Codec::Reader &in, Add &value)
{
    decode(in, value.key_package);
}

void encode(Codec::Writer &out, const Update &value)
{
    encode(out, value.leaf_node);
}

void decode(Codec::Reader &in, Update &value)
{
    decode(in, value.leaf_node);
}

void encode(Codec::Writer &out, const Remove &value)
{
    out.u32(value.removed);
}

void decode(Codec::Reader &in, Remove &value)
{
    value.removed = in.u32();
}

void encode(Codec::Writer &out, PSKType value)
{
    out.u8(uint8_t(value));
}

void decode(Codec::Reader &in, PSKType &value)
{
    Detail::readClosedU8(in, value, uint8_t(PSKType::resumption), "PSK type");
}

void encode(Codec::Writer &out, ResumptionPSKUsage value)
{
    out.u8(uint8_t(value));
}

void decode(Codec::Reader &in, ResumptionPSKUsage &value)
{
    Detail::readClosedU8(in, value, uint8_t(ResumptionPSKUsage::branch), "resumption PSK usage");
}

void encode(Codec::Writer &out, const PreSharedKeyID &value)
{
    encode(out, value.psktype);
    switch (value.psktype) {
    case PSKType::external:
        out.opaque(value.psk_id);
        break;
    case PSKType::resumption:
        encode(out, value.usage);
        out.opaque(value.psk_group_id);
        out.u64(value.psk_epoch);
        break;
    default:
        out.fail();
        return;
    }
    out.opaque(value.psk_nonce);
}

void decode(Codec::Reader &in, PreSharedKeyID &value)
{
    value = PreSharedKeyID {};
    decode(in, value.psktype);
    if (in.failed())
        return;
    if (value.psktype == PSKType::external) {
        value.psk_id = in.opaque();
    } else {
        decode(in, value.usage);
        value.psk_group_id = in.opaque();
        value.psk_epoch = in.u64();
    }
    value.psk_nonce = in.opaque();
}

void encode(Codec::Writer &out, const PreSharedKey &value)
{
    encode(out, value.psk);
}

void decode(Codec::Reader &in, PreSharedKey &value)
{
    decode(in, value.psk);
}

void encode(Codec::Writer &out, const ReInit &value)
{
    out.opaque(value.group_id);
    encode(out, value.version);
    out.u16(value.cipher_suite);
    encode(out, value.extensions);
}

void decode(Codec::Reader &in, ReInit &value)
{
    value.group_id = in.opaque();
    decode(in, value.version);
    value.cipher_suite = in.u16();
    decode(in, value.extensions);
}

void encode(Codec::Writer &out, const ExternalInit &value)
{
    out.opaque(value.kem_output);
}

void decode(Codec::Reader &in, ExternalInit &value)
{
    value.kem_output = in.opaque();
}

void encode(Codec::Writer &out, const GroupContextExtensions &value)
{
    encode(out, value.extensions);
}

void decode(Codec::Reader &in, GroupContextExtensions &value)
{
    decode(in, value.extensions);
}

void encode(Codec::Writer &out, const Proposal &value)
{
    const ProposalType type = value.proposal_type();
    if (const auto *custom = std::get_if<CustomProposal>(&value.content)) {
        // A custom body under a known type would be read back as that type.
        if (uint16_t(type) <= uint16_t(ProposalType::group_context_extensions)) {
            out.fail();
            return;
        }
        encode(out, type);
        out.opaque(custom->data);
        return;
    }
    encode(out, type);
    std::visit(
        [&](const auto &body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (!std::is_same_v<T, CustomProposal>)
                encode(out, body);
        },
        value.content);
}

void decode(Codec::Reader &in, Proposal &value)
{
    ProposalType type {};
    decode(in, type);
    if (in.failed())
        return;
    switch (type) {
    case ProposalType::reserved:
        in.fail("reserved proposal type");
        return;
    case ProposalType::add:
        return Detail::decodeAlternative<Add>(in, value.content);
    case ProposalType::update:
        return Detail::decodeAlternative<Update>(in, value.content);
    case ProposalType::remove:
        return Detail::decodeAlternative<Remove>(in, value.content);
    case ProposalType::psk:
        return Detail::decodeAlternative<PreSharedKey>(in, value.content);
    case ProposalType::reinit:
        return Detail::decodeAlternative<ReInit>(in, value.content);
    case ProposalType::external_init:
        return Detail::decodeAlternative<ExternalInit>(in, value.content);
    case ProposalType::group_context_extensions:
        return Detail::decodeAlternative<GroupContextExtensions>(in, value.content);
    default: {
        CustomProposal custom;
        custom.proposal_type = type;
        custom.data = in.opaque();
        value.content = std::move(custom);
        return;
    }
    }
}

void encode(Codec::Writer &out, const ProposalOrRef &value)
{
    out.u8(uint8_t(value.type()));
    if (const Proposal *proposal = value.proposal())
        encode(out, *proposal);
    else
        out.opaque(*value.reference());
}

void decode(Codec::Reader &in, ProposalOrRef &value)
{
    ProposalOrRefType type {};
    Detail::readClosedU8(in, type, uint8_t(ProposalOrRefType::reference), "proposal-or-ref type");
    if (in.failed())
        return;
    if (type == ProposalOrRefType::proposal)
        Detail::decodeAlternative<Proposal>(in, value.content);
    else
        value.content = in.opaque();
}

void encode(Codec::Writer &out, const Commit &value)
{
    Codec::writeVector(out, value.proposals);
    Codec::writeOptional(out, value.path);
}

void decode(Codec::Reader &in, Commit &value)
{
    Codec::readVector(in, value.proposals);
    Codec::readOptional(in, value.path);
}

CodecResult<Bytes> psk_label_bytes(const PreSharedKeyID &id, uint16_t index, uint16_t count)
{
    Codec::Writer out;
    encode(out, id);
    out.u16(index);
    out.u16(count);
    return out.takeChecked();
}

} // namespace ZivraMls
