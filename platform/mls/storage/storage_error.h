// What the engine's stores report. A key, group or record that is not
// stored is not an error: reads return an empty optional, and deleting
// something absent succeeds.
#pragma once

#include "mls/crypto/expected.h"
#include "mls/crypto/openssl_ptr.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ZivraMls {

using Crypto::Bytes;
using Crypto::SecretBytes;
using ByteView = std::span<const uint8_t>;

struct StorageError
{
    enum class Kind {
        Backend, // the medium failed (a database statement, a file)
        Conflict, // a write that contradicts what is stored; nothing was written
        Corrupt, // stored bytes that cannot be read back
    };

    Kind kind = Kind::Backend;
    std::string message;

    static StorageError make(Kind kind, std::string message) { return StorageError { kind, std::move(message) }; }
};

template<typename T>
using StorageResult = Expected<T, StorageError>;

// Byte-string keys ordered bytewise (the shorter first on a common prefix),
// comparable with views so that lookups need no copy.
struct BytesLess
{
    using is_transparent = void;
    bool operator()(ByteView a, ByteView b) const;
};

} // namespace ZivraMls
