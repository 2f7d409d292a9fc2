// In-memory stores: for tests, and for short-lived clients whose state need
// not survive the process. Each is safe to use from several threads at once
// (one mutex per store); secrets are wiped when they leave the store.
#pragma once

#include "mls/storage/group_state_storage.h"
#include "mls/storage/key_package_storage.h"
#include "mls/storage/key_value_storage.h"
#include "mls/storage/psk_storage.h"

#include <map>
#include <mutex>

namespace ZivraMls {

class InMemoryGroupStateStorage final : public GroupStateStorage
{
public:
    // Three past epochs are enough to read messages that arrive late.
    static constexpr size_t kDefaultMaxEpochRetention = 3;

    explicit InMemoryGroupStateStorage(size_t max_epoch_retention = kDefaultMaxEpochRetention);

    size_t max_epoch_retention() const override { return m_maxEpochRetention; }
    StorageResult<std::optional<SecretBytes>> state(ByteView group_id) const override;
    StorageResult<std::optional<SecretBytes>> epoch(ByteView group_id, uint64_t epoch_id) const override;
    StorageResult<std::optional<uint64_t>> max_epoch_id(ByteView group_id) const override;
    StorageResult<std::vector<Bytes>> group_ids() const override;
    StorageResult<void> write(GroupStateWrite update) override;
    StorageResult<void> delete_group(ByteView group_id) override;

private:
    struct Group
    {
        SecretBytes snapshot;
        std::map<uint64_t, SecretBytes> epochs;
    };

    const size_t m_maxEpochRetention;
    mutable std::mutex m_mutex;
    std::map<Bytes, Group, BytesLess> m_groups;
};

class InMemoryKeyPackageStorage final : public KeyPackageStorage
{
public:
    StorageResult<void> insert(ByteView reference, KeyPackageData data) override;
    StorageResult<std::optional<KeyPackageData>> get(ByteView reference) const override;
    StorageResult<void> remove(ByteView reference) override;
    StorageResult<size_t> delete_expired(uint64_t now) override;

private:
    mutable std::mutex m_mutex;
    std::map<Bytes, KeyPackageData, BytesLess> m_packages;
};

class InMemoryPreSharedKeyStorage final : public PreSharedKeyStorage
{
public:
    StorageResult<void> insert(ByteView psk_id, SecretBytes secret) override;
    StorageResult<std::optional<SecretBytes>> get(ByteView psk_id) const override;
    StorageResult<void> remove(ByteView psk_id) override;

private:
    mutable std::mutex m_mutex;
    std::map<Bytes, SecretBytes, BytesLess> m_secrets;
};

class InMemoryKeyValueStorage final : public KeyValueStorage
{
public:
    StorageResult<std::optional<SecretBytes>> get(std::string_view key) const override;
    StorageResult<void> insert(std::string_view key, ByteView value) override;
    StorageResult<void> insert_all(std::vector<KeyValueEntry> entries) override;
    StorageResult<void> remove(std::string_view key) override;
    StorageResult<std::vector<KeyValueEntry>> get_prefix(std::string_view prefix) const override;
    StorageResult<void> remove_prefix(std::string_view prefix) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, SecretBytes, std::less<>> m_values;
};

} // namespace ZivraMls
