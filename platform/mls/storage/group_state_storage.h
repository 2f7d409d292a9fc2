// Where the engine keeps its groups: per group id, the latest snapshot of the
// group state and the records of recent epochs (the secrets needed to read
// late messages of past epochs). A write replaces the snapshot and changes
// the epoch records in one step, so a crash never leaves a snapshot without
// the epochs it refers to.
#pragma once

#include "mls/storage/storage_error.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ZivraMls {

struct EpochRecord
{
    uint64_t epoch_id = 0;
    SecretBytes data;
};

struct GroupStateWrite
{
    Bytes group_id;
    SecretBytes snapshot;
    // Applied in this order: deletes (absent ids are ignored), inserts (an id
    // already stored is a Conflict), updates (an id not stored is a Conflict).
    std::vector<uint64_t> epoch_deletes;
    std::vector<EpochRecord> epoch_inserts;
    std::vector<EpochRecord> epoch_updates;
};

class GroupStateStorage
{
public:
    virtual ~GroupStateStorage() = default;

    // At most this many epoch records are kept per group: after every write
    // the oldest (lowest epoch ids) beyond it are dropped.
    virtual size_t max_epoch_retention() const = 0;

    // The latest snapshot, or nothing for a group that is not stored.
    virtual StorageResult<std::optional<SecretBytes>> state(ByteView group_id) const = 0;
    virtual StorageResult<std::optional<SecretBytes>> epoch(ByteView group_id, uint64_t epoch_id) const = 0;
    // The highest stored epoch id of the group, or nothing without any.
    virtual StorageResult<std::optional<uint64_t>> max_epoch_id(ByteView group_id) const = 0;
    virtual StorageResult<std::vector<Bytes>> group_ids() const = 0;

    // All of it or nothing: a Conflict leaves the group as it was.
    virtual StorageResult<void> write(GroupStateWrite update) = 0;
    // The snapshot and every epoch record of the group; absent is no error.
    virtual StorageResult<void> delete_group(ByteView group_id) = 0;
};

} // namespace ZivraMls
