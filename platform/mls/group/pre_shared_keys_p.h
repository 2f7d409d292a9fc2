// Where the pre-shared keys of a commit or a Welcome come from, and the
// checks of their ids (RFC 9420 §8.4, §12.1.4): external PSKs from the PSK
// store by psk_id, resumption PSKs by (group id, epoch) from a group's
// current or kept epochs. Not part of the library's interface.
//
//   if (auto valid = PskDetail::check_psk_id(id, suite.kdf_extract_size(), std::nullopt); !valid) ...
//   auto secret = PskDetail::find_psk(config, id, PskDetail::resumption_lookup_of(group));
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/mls_error.h"
#include "mls/group/proposal_validation.h"
#include "mls/messages/proposals.h"

#include <optional>

namespace ZivraMls {

class Group;

namespace PskDetail {

// Ids longer than this are never looked up (an outsider's id is bounded
// before it reaches a store); more PSKs than this in one commit or Welcome
// are refused.
constexpr size_t kMaxPskIdLength = 256;
constexpr size_t kMaxPsks = 64;

// The checks of one PreSharedKeyID on its own: a known type and usage
// (InvalidPskUsage: reserved ones, and reinit or branch unless it is the
// successor_usage of a successor group's start), a nonce of nh bytes
// (InvalidPskNonce), ids within kMaxPskIdLength (InvalidProposal).
MlsResult<void> check_psk_id(const PreSharedKeyID &id, size_t nh, std::optional<ResumptionPSKUsage> successor_usage);

// The PSK an id names: an external one from the config's PSK store, a
// resumption one through lookup (the group-state store when empty).
// PskNotFound for an external id the store lacks.
MlsResult<SecretBytes> find_psk(const ClientConfig &config, const PreSharedKeyID &id,
                                const ResumptionPskLookup &lookup);

// A resumption PSK of a group as the group-state store holds it: its
// current epoch or a kept past one (see Group::resumption_psk).
// PskNotFound when no group of that id is stored.
MlsResult<SecretBytes> stored_resumption_psk(const ClientConfig &config, ByteView group_id, uint64_t epoch);

// group's own epochs for its own id, the store for any other group. The
// lookup refers to group: use it before group moves or changes.
ResumptionPskLookup resumption_lookup_of(const Group &group);

} // namespace PskDetail

} // namespace ZivraMls
