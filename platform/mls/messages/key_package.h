// Leaf nodes and key packages (RFC 9420 §7.2, §10), with the exact bytes
// their signatures cover.
#pragma once

#include "mls/messages/extensions.h"

#include <optional>

namespace ZivraMls {

struct Capabilities
{
    std::vector<ProtocolVersion> versions;
    std::vector<CipherSuite> cipher_suites;
    std::vector<ExtensionType> extensions;
    std::vector<ProposalType> proposals;
    std::vector<CredentialType> credentials;
    bool operator==(const Capabilities &) const = default;
};

struct Lifetime
{
    uint64_t not_before = 0;
    uint64_t not_after = 0;
    bool operator==(const Lifetime &) const = default;
};

enum class LeafNodeSource : uint8_t {
    reserved = 0,
    key_package = 1,
    update = 2,
    commit = 3,
};

struct LeafNode
{
    HPKEPublicKey encryption_key;
    SignaturePublicKey signature_key;
    Credential credential;
    Capabilities capabilities;
    LeafNodeSource leaf_node_source = LeafNodeSource::key_package;
    // Present exactly when leaf_node_source is key_package.
    std::optional<Lifetime> lifetime;
    // Meaningful only when leaf_node_source is commit (empty otherwise).
    Bytes parent_hash;
    ExtensionList extensions;
    Bytes signature;

    bool operator==(const LeafNode &) const = default;
};

struct KeyPackage
{
    ProtocolVersion version = ProtocolVersion::mls10;
    CipherSuite cipher_suite = 0;
    HPKEPublicKey init_key;
    LeafNode leaf_node;
    ExtensionList extensions;
    Bytes signature;

    bool operator==(const KeyPackage &) const = default;
};

// KeyPackageRef = MakeKeyPackageRef(value) (RFC 9420 §5.2).
using KeyPackageRef = Bytes;

void encode(Codec::Writer &out, const Capabilities &value);
void decode(Codec::Reader &in, Capabilities &value);
void encode(Codec::Writer &out, const Lifetime &value);
void decode(Codec::Reader &in, Lifetime &value);
void encode(Codec::Writer &out, LeafNodeSource value);
void decode(Codec::Reader &in, LeafNodeSource &value);
void encode(Codec::Writer &out, const LeafNode &value);
void decode(Codec::Reader &in, LeafNode &value);
void encode(Codec::Writer &out, const KeyPackage &value);
void decode(Codec::Reader &in, KeyPackage &value);

// LeafNodeTBS: the leaf without its signature, followed for the update and
// commit sources by group_id and leaf_index (both required then, ignored
// for key_package).
CodecResult<Bytes> leaf_node_tbs_bytes(const LeafNode &leaf, std::optional<ByteView> group_id = std::nullopt,
                                       std::optional<uint32_t> leaf_index = std::nullopt);

// KeyPackageTBS: the key package without its signature.
CodecResult<Bytes> key_package_tbs_bytes(const KeyPackage &key_package);

} // namespace ZivraMls
