#include "mls/storage/in_memory_storage.h"

#include <algorithm>
#include <string>

namespace ZivraMls {

bool BytesLess::operator()(ByteView a, ByteView b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

namespace {

Bytes copyOf(ByteView bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// A copy of the value stored under key, if any.
template<typename Map, typename Key>
std::optional<typename Map::mapped_type> findCopy(const Map &map, const Key &key)
{
    const auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

// Absent is no error.
template<typename Map, typename Key>
void eraseIfPresent(Map &map, const Key &key)
{
    const auto found = map.find(key);
    if (found != map.end())
        map.erase(found);
}

// Applies one write to a copy of a group's epochs, so that a conflict part
// way through leaves the stored epochs untouched.
StorageResult<void> applyEpochChanges(std::map<uint64_t, SecretBytes> &epochs, GroupStateWrite &update)
{
    for (uint64_t id : update.epoch_deletes)
        epochs.erase(id);
    for (EpochRecord &record : update.epoch_inserts) {
        if (!epochs.try_emplace(record.epoch_id, std::move(record.data)).second)
            return unexpected(StorageError::make(StorageError::Kind::Conflict,
                                                 "epoch " + std::to_string(record.epoch_id) + " is already stored"));
    }
    for (EpochRecord &record : update.epoch_updates) {
        const auto found = epochs.find(record.epoch_id);
        if (found == epochs.end())
            return unexpected(StorageError::make(StorageError::Kind::Conflict,
                                                 "epoch " + std::to_string(record.epoch_id) + " is not stored"));
        found->second = std::move(record.data);
    }
    return {};
}

} // namespace

InMemoryGroupStateStorage::InMemoryGroupStateStorage(size_t max_epoch_retention)
    : m_maxEpochRetention(max_epoch_retention)
{ }

StorageResult<std::optional<SecretBytes>> InMemoryGroupStateStorage::state(ByteView group_id) const
{
    std::lock_guard lock(m_mutex);
    const auto group = m_groups.find(group_id);
    if (group == m_groups.end())
        return std::optional<SecretBytes>();
    return std::optional<SecretBytes>(group->second.snapshot);
}

StorageResult<std::optional<SecretBytes>> InMemoryGroupStateStorage::epoch(ByteView group_id, uint64_t epoch_id) const
{
    std::lock_guard lock(m_mutex);
    const auto group = m_groups.find(group_id);
    if (group == m_groups.end())
        return std::optional<SecretBytes>();
    return findCopy(group->second.epochs, epoch_id);
}

StorageResult<std::optional<uint64_t>> InMemoryGroupStateStorage::max_epoch_id(ByteView group_id) const
{
    std::lock_guard lock(m_mutex);
    const auto group = m_groups.find(group_id);
    if (group == m_groups.end() || group->second.epochs.empty())
        return std::optional<uint64_t>();
    return std::optional<uint64_t>(group->second.epochs.rbegin()->first);
}

StorageResult<std::vector<Bytes>> InMemoryGroupStateStorage::group_ids() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Bytes> ids;
    ids.reserve(m_groups.size());
    for (const auto &entry : m_groups)
        ids.push_back(entry.first);
    return ids;
}

StorageResult<void> InMemoryGroupStateStorage::write(GroupStateWrite update)
{
    std::lock_guard lock(m_mutex);
    const auto stored = m_groups.find(update.group_id);
    std::map<uint64_t, SecretBytes> epochs;
    if (stored != m_groups.end())
        epochs = stored->second.epochs;
    if (auto applied = applyEpochChanges(epochs, update); !applied)
        return applied;
    while (epochs.size() > m_maxEpochRetention)
        epochs.erase(epochs.begin());

    Group &group = m_groups[std::move(update.group_id)];
    group.snapshot = std::move(update.snapshot);
    group.epochs = std::move(epochs);
    return {};
}

StorageResult<void> InMemoryGroupStateStorage::delete_group(ByteView group_id)
{
    std::lock_guard lock(m_mutex);
    eraseIfPresent(m_groups, group_id);
    return {};
}

StorageResult<void> InMemoryKeyPackageStorage::insert(ByteView reference, KeyPackageData data)
{
    std::lock_guard lock(m_mutex);
    m_packages.insert_or_assign(copyOf(reference), std::move(data));
    return {};
}

StorageResult<std::optional<KeyPackageData>> InMemoryKeyPackageStorage::get(ByteView reference) const
{
    std::lock_guard lock(m_mutex);
    return findCopy(m_packages, reference);
}

StorageResult<void> InMemoryKeyPackageStorage::remove(ByteView reference)
{
    std::lock_guard lock(m_mutex);
    eraseIfPresent(m_packages, reference);
    return {};
}

StorageResult<size_t> InMemoryKeyPackageStorage::delete_expired(uint64_t now)
{
    std::lock_guard lock(m_mutex);
    return size_t(std::erase_if(m_packages, [now](const auto &entry) { return entry.second.expiration < now; }));
}

StorageResult<void> InMemoryPreSharedKeyStorage::insert(ByteView psk_id, SecretBytes secret)
{
    std::lock_guard lock(m_mutex);
    m_secrets.insert_or_assign(copyOf(psk_id), std::move(secret));
    return {};
}

StorageResult<std::optional<SecretBytes>> InMemoryPreSharedKeyStorage::get(ByteView psk_id) const
{
    std::lock_guard lock(m_mutex);
    return findCopy(m_secrets, psk_id);
}

StorageResult<void> InMemoryPreSharedKeyStorage::remove(ByteView psk_id)
{
    std::lock_guard lock(m_mutex);
    eraseIfPresent(m_secrets, psk_id);
    return {};
}

StorageResult<std::optional<SecretBytes>> InMemoryKeyValueStorage::get(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    return findCopy(m_values, key);
}

StorageResult<void> InMemoryKeyValueStorage::insert(std::string_view key, ByteView value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), SecretBytes(value));
    return {};
}

StorageResult<void> InMemoryKeyValueStorage::insert_all(std::vector<KeyValueEntry> entries)
{
    // Nothing here can fail part way, so the entries go in one after another
    // under the lock; readers never see a part of them.
    std::lock_guard lock(m_mutex);
    for (KeyValueEntry &entry : entries)
        m_values.insert_or_assign(std::move(entry.key), std::move(entry.value));
    return {};
}

StorageResult<void> InMemoryKeyValueStorage::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    eraseIfPresent(m_values, key);
    return {};
}

StorageResult<std::vector<KeyValueEntry>> InMemoryKeyValueStorage::get_prefix(std::string_view prefix) const
{
    std::lock_guard lock(m_mutex);
    std::vector<KeyValueEntry> entries;
    for (auto it = m_values.lower_bound(prefix); it != m_values.end() && it->first.starts_with(prefix); ++it)
        entries.push_back(KeyValueEntry { it->first, it->second });
    return entries;
}

StorageResult<void> InMemoryKeyValueStorage::remove_prefix(std::string_view prefix)
{
    std::lock_guard lock(m_mutex);
    const auto begin = m_values.lower_bound(prefix);
    auto end = begin;
    while (end != m_values.end() && end->first.starts_with(prefix))
        ++end;
    m_values.erase(begin, end);
    return {};
}

} // namespace ZivraMls
