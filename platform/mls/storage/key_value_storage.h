// The application's key-value table beside the group state: named byte
// values the layers above the engine keep per client (chat records, metadata
// secrets, pending commits). The store interprets no value; values may be
// secrets and are handed out as SecretBytes.
#pragma once

#include "mls/storage/storage_error.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZivraMls {

struct KeyValueEntry
{
    std::string key;
    SecretBytes value;
};

class KeyValueStorage
{
public:
    virtual ~KeyValueStorage() = default;

    virtual StorageResult<std::optional<SecretBytes>> get(std::string_view key) const = 0;
    // Replaces a value already stored under the key.
    virtual StorageResult<void> insert(std::string_view key, ByteView value) = 0;
    // Several entries at once: all of them are written or none.
    virtual StorageResult<void> insert_all(std::vector<KeyValueEntry> entries) = 0;
    // Absent is no error.
    virtual StorageResult<void> remove(std::string_view key) = 0;

    // Keys that begin with prefix, compared byte for byte (no case folding:
    // "ChatExt#abc" must not reach the records of chat "ABC"). Key order.
    virtual StorageResult<std::vector<KeyValueEntry>> get_prefix(std::string_view prefix) const = 0;
    virtual StorageResult<void> remove_prefix(std::string_view prefix) = 0;
};

} // namespace ZivraMls
