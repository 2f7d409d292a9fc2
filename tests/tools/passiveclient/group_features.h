// PreSharedKey proposals and our own Updates through the group layer. The
// generator uses them only where the layer has them, so it also builds
// (without them) on a group layer that lacks them.
#pragma once

#include "mls/group/group.h"

#include <cstdint>

namespace PassiveClientGenerator {

template<typename G>
concept HasPskProposals = requires(const G &group, ZivraMls::Bytes psk_id, uint64_t epoch)
{
    group.external_psk_proposal(psk_id);
    group.resumption_psk_proposal(epoch);
};

inline constexpr bool kGroupHasPskProposals = HasPskProposals<ZivraMls::Group>;

// An Update needs the group layer to keep its leaf's private key until a
// commit covers it, which propose_update does.
template<typename G>
concept HasProposeUpdate = requires(G &group)
{
    group.propose_update();
};

inline constexpr bool kGroupHasProposeUpdate = HasProposeUpdate<ZivraMls::Group>;

template<typename G = ZivraMls::Group>
ZivraMls::MlsResult<ZivraMls::MLSMessage> propose_update(G &group)
{
    if constexpr (HasProposeUpdate<G>)
        return group.propose_update();
    else
        return ZivraMls::unexpected(ZivraMls::MlsError::make(ZivraMls::MlsError::Kind::InvalidProposal,
                                                             "the group layer cannot propose an Update"));
}

template<typename G = ZivraMls::Group>
ZivraMls::MlsResult<ZivraMls::Proposal> external_psk_proposal(const G &group, ZivraMls::Bytes psk_id)
{
    if constexpr (HasPskProposals<G>)
        return group.external_psk_proposal(std::move(psk_id));
    else
        return ZivraMls::unexpected(ZivraMls::MlsError::make(ZivraMls::MlsError::Kind::InvalidProposal,
                                                             "the group layer has no PSK proposals"));
}

template<typename G = ZivraMls::Group>
ZivraMls::MlsResult<ZivraMls::Proposal> resumption_psk_proposal(const G &group, uint64_t epoch)
{
    if constexpr (HasPskProposals<G>)
        return group.resumption_psk_proposal(epoch);
    else
        return ZivraMls::unexpected(ZivraMls::MlsError::make(ZivraMls::MlsError::Kind::InvalidProposal,
                                                             "the group layer has no PSK proposals"));
}

} // namespace PassiveClientGenerator
