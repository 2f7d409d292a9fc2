// Proposals and commits (RFC 9420 §12.1, §12.4, §8.4).
#pragma once

#include "mls/messages/tree_nodes.h"

#include <optional>
#include <variant>

namespace ZivraMls {

struct Add
{
    KeyPackage key_package;
    bool operator==(const Add &) const = default;
};

struct Update
{
    LeafNode leaf_node;
    bool operator==(const Update &) const = default;
};

struct Remove
{
    uint32_t removed = 0;
    bool operator==(const Remove &) const = default;
};

enum class PSKType : uint8_t {
    reserved = 0,
    external = 1,
    resumption = 2,
};

enum class ResumptionPSKUsage : uint8_t {
    reserved = 0,
    application = 1,
    reinit = 2,
    branch = 3,
};

struct PreSharedKeyID
{
    PSKType psktype = PSKType::external;
    // external
    Bytes psk_id;
    // resumption
    ResumptionPSKUsage usage = ResumptionPSKUsage::reserved;
    Bytes psk_group_id;
    uint64_t psk_epoch = 0;

    Bytes psk_nonce;

    static PreSharedKeyID external(Bytes psk_id, Bytes psk_nonce)
    {
        PreSharedKeyID id;
        id.psktype = PSKType::external;
        id.psk_id = std::move(psk_id);
        id.psk_nonce = std::move(psk_nonce);
        return id;
    }
    static PreSharedKeyID resumption(ResumptionPSKUsage usage, Bytes psk_group_id, uint64_t psk_epoch,
                                     Bytes psk_nonce)
    {
        PreSharedKeyID id;
        id.psktype = PSKType::resumption;
        id.usage = usage;
        id.psk_group_id = std::move(psk_group_id);
        id.psk_epoch = psk_epoch;
        id.psk_nonce = std::move(psk_nonce);
        return id;
    }

    bool operator==(const PreSharedKeyID &) const = default;
};

struct PreSharedKey
{
    PreSharedKeyID psk;
    bool operator==(const PreSharedKey &) const = default;
};

struct ReInit
{
    Bytes group_id;
    ProtocolVersion version = ProtocolVersion::mls10;
    CipherSuite cipher_suite = 0;
    ExtensionList extensions;
    bool operator==(const ReInit &) const = default;
};

struct ExternalInit
{
    Bytes kem_output;
    bool operator==(const ExternalInit &) const = default;
};

struct GroupContextExtensions
{
    ExtensionList extensions;
    bool operator==(const GroupContextExtensions &) const = default;
};

// Any proposal type other than the RFC's seven: the type, then an
// opaque<V> body kept as bytes.
struct CustomProposal
{
    ProposalType proposal_type = ProposalType::reserved;
    Bytes data;
    bool operator==(const CustomProposal &) const = default;
};

struct Proposal
{
    std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions, CustomProposal>
        content;

    ProposalType proposal_type() const;

    bool operator==(const Proposal &) const = default;
};

// ProposalRef = MakeProposalRef(AuthenticatedContent) (RFC 9420 §5.2).
using ProposalRef = Bytes;

enum class ProposalOrRefType : uint8_t {
    reserved = 0,
    proposal = 1,
    reference = 2,
};

struct ProposalOrRef
{
    std::variant<Proposal, ProposalRef> content;

    ProposalOrRefType type() const
    {
        return content.index() == 0 ? ProposalOrRefType::proposal : ProposalOrRefType::reference;
    }
    const Proposal *proposal() const { return std::get_if<Proposal>(&content); }
    const ProposalRef *reference() const { return std::get_if<ProposalRef>(&content); }

    bool operator==(const ProposalOrRef &) const = default;
};

struct Commit
{
    std::vector<ProposalOrRef> proposals;
    std::optional<UpdatePath> path;
    bool operator==(const Commit &) const = default;
};

void encode(Codec::Writer &out, const Add &value);
void decode(Codec::Reader &in, Add &value);
void encode(Codec::Writer &out, const Update &value);
void decode(Codec::Reader &in, Update &value);
void encode(Codec::Writer &out, const Remove &value);
void decode(Codec::Reader &in, Remove &value);
void encode(Codec::Writer &out, PSKType value);
void decode(Codec::Reader &in, PSKType &value);
void encode(Codec::Writer &out, ResumptionPSKUsage value);
void decode(Codec::Reader &in, ResumptionPSKUsage &value);
void encode(Codec::Writer &out, const PreSharedKeyID &value);
void decode(Codec::Reader &in, PreSharedKeyID &value);
void encode(Codec::Writer &out, const PreSharedKey &value);
void decode(Codec::Reader &in, PreSharedKey &value);
void encode(Codec::Writer &out, const ReInit &value);
void decode(Codec::Reader &in, ReInit &value);
void encode(Codec::Writer &out, const ExternalInit &value);
void decode(Codec::Reader &in, ExternalInit &value);
void encode(Codec::Writer &out, const GroupContextExtensions &value);
void decode(Codec::Reader &in, GroupContextExtensions &value);
// A CustomProposal whose type is one of the RFC's seven or reserved does
// not encode; decoding refuses the reserved type 0.
void encode(Codec::Writer &out, const Proposal &value);
void decode(Codec::Reader &in, Proposal &value);
void encode(Codec::Writer &out, const ProposalOrRef &value);
void decode(Codec::Reader &in, ProposalOrRef &value);
void encode(Codec::Writer &out, const Commit &value);
void decode(Codec::Reader &in, Commit &value);

// PSKLabel { PreSharedKeyID id; uint16 index; uint16 count; } of the PSK
// secret's derivation (RFC 9420 §8.4).
CodecResult<Bytes> psk_label_bytes(const PreSharedKeyID &id, uint16_t index, uint16_t count);

} // namespace ZivraMls
