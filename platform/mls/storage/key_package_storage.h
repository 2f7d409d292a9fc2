// The key packages this client has published and can still be added with,
// keyed by their reference (RFC 9420 §5.2, "MLS 1.0 KeyPackage Reference"),
// with the private keys needed to join a group from a Welcome.
#pragma once

#include "mls/codec/tls_codec.h"
#include "mls/storage/storage_error.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace ZivraMls {

struct KeyPackageData
{
    Bytes key_package; // the encoded KeyPackage
    SecretBytes init_private_key; // HPKE private key of its init_key
    SecretBytes leaf_private_key; // HPKE private key of its leaf node's encryption_key
    uint64_t expiration = 0; // the lifetime's not_after, seconds since the Unix epoch
};

// A stored key package with its reference, in the RFC 9420 presentation
// language: reference, key package, init private key and leaf private key
// as opaque<V>, then the expiration as a big-endian uint64. This is the form
// in which the record is kept and carried outside the store.
struct KeyPackageEntry
{
    Bytes reference;
    KeyPackageData data;
};

// Fails only for a field longer than 2^30 - 1 bytes.
Codec::CodecResult<SecretBytes> encode_key_package_entry(ByteView reference, const KeyPackageData &data);
// The whole input must be one entry.
Codec::CodecResult<KeyPackageEntry> decode_key_package_entry(ByteView encoded);

class KeyPackageStorage
{
public:
    virtual ~KeyPackageStorage() = default;

    // Replaces a record already stored under the reference.
    virtual StorageResult<void> insert(ByteView reference, KeyPackageData data) = 0;
    virtual StorageResult<std::optional<KeyPackageData>> get(ByteView reference) const = 0;
    // Absent is no error.
    virtual StorageResult<void> remove(ByteView reference) = 0;
    // Deletes every record whose expiration is before now (seconds since
    // the Unix epoch); returns how many went.
    virtual StorageResult<size_t> delete_expired(uint64_t now) = 0;
};

} // namespace ZivraMls
