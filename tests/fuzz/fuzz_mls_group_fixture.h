// The fixed MLS group shared by zivra_fuzz_mls_group and its seed generator.
// Every key, secret and random draw of the fixture comes from a counter
// (the crypto provider is wrapped), so both programs build the very same
// group: messages the generator makes as Ann verify, open and apply in the
// fuzzer's copy of Bob, and its Welcome opens with the fuzzer's Cat.
//
//   epoch 0  Ann creates the group (suite 1)
//   epoch 1  Ann adds Bob by a commit with a path; Bob joins from the Welcome
//            Ann proposes new (empty) group context extensions; both cache it
//   Cat has a key package in her store, Dan only a signer (external joins).
//   Every client holds the external PSK kFuzzPskId in its PSK store.
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/group.h"

#include <memory>

namespace ZivraFuzz {

struct MlsGroupFixture
{
    ZivraMls::ClientConfig ann;
    ZivraMls::ClientConfig bob;
    ZivraMls::ClientConfig cat;
    ZivraMls::ClientConfig dan;
    ZivraMls::Group annGroup;
    ZivraMls::Group bobGroup;
    ZivraMls::KeyPackage catKeyPackage;
    ZivraMls::MLSMessage catKeyPackageMessage;
};

constexpr ZivraMls::CipherSuite kFuzzSuite = 1;
inline const ZivraMls::Bytes kFuzzPskId = { 'f', 'u', 'z', 'z', '-', 'p', 's', 'k' };

// Builds the fixture from the start of the counter; null (with a message on
// stderr) when a step fails.
std::unique_ptr<MlsGroupFixture> build_mls_group_fixture();

// The input layout of the fuzzer's modes that take a message and a tree: a
// two-byte big-endian length, the message, then the tree (none when empty).
struct MessageAndTree
{
    ZivraMls::ByteView message;
    ZivraMls::ByteView tree;
};
bool split_message_and_tree(ZivraMls::ByteView input, MessageAndTree &out);
ZivraMls::Bytes join_message_and_tree(ZivraMls::ByteView message, ZivraMls::ByteView tree);

// The fuzzer's modes, the input's first byte (modulo kModeCount).
enum class MlsGroupFuzzMode : uint8_t {
    Message, // an MLSMessage Bob processes
    Welcome, // Welcome + tree: Cat examines and joins
    Snapshot, // a group snapshot loaded from the store
    PendingCommit, // decoded, then applied to Ann's group
    RatchetTree, // decoded and validated
    KeyPackage, // an MLSMessage holding a KeyPackage, validated
    ExternalJoin, // GroupInfo message + tree: Dan joins by an external commit
    EpochRecord, // a past epoch's record, decoded
    // A Commit (next byte even) or Proposal (odd) body that Ann signs and
    // tags as her PublicMessage of epoch 1, for Bob to process: the checks
    // past the signature and membership tag, for a member gone bad.
    SignedByAnn,
};
constexpr uint8_t kModeCount = 9;

} // namespace ZivraFuzz
