#include "mls/group/pre_shared_keys_p.h"

#include "mls/group/group.h"

#include <algorithm>

namespace ZivraMls::PskDetail {

namespace {

MlsError psk_error(MlsError::Kind kind, std::string message)
{
    return MlsError::make(kind, std::move(message));
}

} // namespace

MlsResult<void> check_psk_id(const PreSharedKeyID &id, size_t nh, std::optional<ResumptionPSKUsage> successor_usage)
{
    switch (id.psktype) {
    case PSKType::external:
        if (id.psk_id.size() > kMaxPskIdLength)
            return unexpected(psk_error(MlsError::Kind::InvalidProposal,
                                        "a psk_id of " + std::to_string(id.psk_id.size()) + " bytes"));
        break;
    case PSKType::resumption:
        if (id.psk_group_id.size() > kMaxPskIdLength)
            return unexpected(psk_error(MlsError::Kind::InvalidProposal,
                                        "a psk_group_id of " + std::to_string(id.psk_group_id.size()) + " bytes"));
        switch (id.usage) {
        case ResumptionPSKUsage::application:
            break;
        case ResumptionPSKUsage::reinit:
        case ResumptionPSKUsage::branch:
            // Only the first commit of the group a ReInit or a branch
            // starts may carry one (RFC 9420 §11.2, §11.3).
            if (successor_usage != id.usage)
                return unexpected(psk_error(MlsError::Kind::InvalidPskUsage,
                                            std::string("a resumption PSK of usage ")
                                                + (id.usage == ResumptionPSKUsage::reinit ? "reinit" : "branch")
                                                + " outside the start of a successor group"));
            break;
        default:
            return unexpected(psk_error(MlsError::Kind::InvalidPskUsage, "a resumption PSK of reserved usage"));
        }
        break;
    default:
        return unexpected(psk_error(MlsError::Kind::InvalidPskUsage, "a PSK of reserved type"));
    }
    if (id.psk_nonce.size() != nh)
        return unexpected(psk_error(MlsError::Kind::InvalidPskNonce,
                                    "a psk_nonce of " + std::to_string(id.psk_nonce.size()) + " bytes instead of "
                                        + std::to_string(nh)));
    return {};
}

MlsResult<SecretBytes> find_psk(const ClientConfig &config, const PreSharedKeyID &id, const ResumptionPskLookup &lookup)
{
    if (id.psktype == PSKType::resumption) {
        if (lookup)
            return lookup(id.psk_group_id, id.psk_epoch);
        return stored_resumption_psk(config, id.psk_group_id, id.psk_epoch);
    }
    if (id.psktype != PSKType::external)
        return unexpected(psk_error(MlsError::Kind::InvalidPskUsage, "a PSK of reserved type"));
    if (!config.psk_storage)
        return unexpected(psk_error(MlsError::Kind::PskNotFound, "an external PSK is named and no PSK store is set"));
    StorageResult<std::optional<SecretBytes>> stored = config.psk_storage->get(id.psk_id);
    if (!stored)
        return unexpected(MlsError::from_storage(MlsError::Kind::Storage, stored.error(), "reading a PSK"));
    if (!*stored)
        return unexpected(psk_error(MlsError::Kind::PskNotFound, "an external PSK that is not in the PSK store"));
    return std::move(**stored);
}

MlsResult<SecretBytes> stored_resumption_psk(const ClientConfig &config, ByteView group_id, uint64_t epoch)
{
    if (!config.group_state_storage)
        return unexpected(
            psk_error(MlsError::Kind::PskNotFound, "a resumption PSK of another group and no group-state store"));
    MlsResult<Group> group = Group::load(config, group_id);
    if (!group) {
        if (group.error().kind == MlsError::Kind::UnknownGroup)
            return unexpected(psk_error(MlsError::Kind::PskNotFound, "a resumption PSK of a group we do not hold"));
        return unexpected(group.error());
    }
    return group->resumption_psk(epoch);
}

ResumptionPskLookup resumption_lookup_of(const Group &group)
{
    return [&group](ByteView group_id, uint64_t epoch) -> MlsResult<SecretBytes> {
        const Bytes &own = group.group_id();
        if (std::equal(own.begin(), own.end(), group_id.begin(), group_id.end()))
            return group.resumption_psk(epoch);
        return stored_resumption_psk(group.config(), group_id, epoch);
    };
}

} // namespace ZivraMls::PskDetail
