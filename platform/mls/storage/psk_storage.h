// External pre-shared keys (RFC 9420 §8.4) by their psk_id.
#pragma once

#include "mls/storage/storage_error.h"

#include <optional>

namespace ZivraMls {

class PreSharedKeyStorage
{
public:
    virtual ~PreSharedKeyStorage() = default;

    // Replaces a secret already stored under the id.
    virtual StorageResult<void> insert(ByteView psk_id, SecretBytes secret) = 0;
    virtual StorageResult<std::optional<SecretBytes>> get(ByteView psk_id) const = 0;
    // Absent is no error.
    virtual StorageResult<void> remove(ByteView psk_id) = 0;
};

} // namespace ZivraMls
