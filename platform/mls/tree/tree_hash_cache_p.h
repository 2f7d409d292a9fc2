// Remembered tree hashes of a RatchetTree, one per node, valid for one
// cipher suite. Guarded by a mutex so that a const tree can be hashed from
// several threads; a copy takes the entries, not the lock. The entries sit
// in one flat buffer, so that copying a tree does not allocate per node.
#pragma once

#include "mls/tree/ratchet_tree.h"

#include <algorithm>
#include <mutex>

namespace ZivraMls {

struct RatchetTree::HashCache
{
    // Room per node: the longest hash of the MLS suites (SHA-512). A longer
    // one is not remembered.
    static constexpr size_t kRoom = 64;

    HashCache() = default;
    HashCache(const HashCache &other)
    {
        std::lock_guard lock(other.mutex);
        suite = other.suite;
        sizes = other.sizes;
        bytes = other.bytes;
    }
    HashCache &operator=(const HashCache &) = delete;

    void reset(size_t size)
    {
        std::lock_guard lock(mutex);
        sizes.assign(size, 0);
        bytes.assign(size * kRoom, 0);
    }
    void resize(size_t size)
    {
        std::lock_guard lock(mutex);
        sizes.resize(size, 0);
        bytes.resize(size * kRoom, 0);
    }
    void forget(NodeIndex x)
    {
        std::lock_guard lock(mutex);
        if (x.value < sizes.size())
            sizes[x.value] = 0;
    }
    std::optional<Bytes> lookup(uint16_t cipher_suite, NodeIndex x)
    {
        std::lock_guard lock(mutex);
        if (cipher_suite != suite || x.value >= sizes.size() || sizes[x.value] == 0)
            return std::nullopt;
        const auto at = bytes.begin() + ptrdiff_t(x.value * kRoom);
        return Bytes(at, at + sizes[x.value]);
    }
    void store(uint16_t cipher_suite, NodeIndex x, const Bytes &hash)
    {
        std::lock_guard lock(mutex);
        if (cipher_suite != suite) {
            std::fill(sizes.begin(), sizes.end(), uint8_t(0));
            suite = cipher_suite;
        }
        if (x.value >= sizes.size() || hash.empty() || hash.size() > kRoom)
            return;
        std::copy(hash.begin(), hash.end(), bytes.begin() + ptrdiff_t(x.value * kRoom));
        sizes[x.value] = uint8_t(hash.size());
    }

    mutable std::mutex mutex;
    uint16_t suite = 0;
    std::vector<uint8_t> sizes; // per node; 0: not known
    std::vector<uint8_t> bytes; // kRoom per node
};

} // namespace ZivraMls
