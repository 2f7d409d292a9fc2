// Remembered tree hashes of a RatchetTree, one per node, valid for one
// cipher suite. Guarded by a mutex so that a const tree can be hashed from
// several threads; a copy takes the entries, not the lock.
#pragma once

#include "mls/tree/ratchet_tree.h"

#include <mutex>

namespace ZivraMls {

struct RatchetTree::HashCache
{
    HashCache() = default;
    HashCache(const HashCache &other)
    {
        std::lock_guard lock(other.mutex);
        suite = other.suite;
        hashes = other.hashes;
    }
    HashCache &operator=(const HashCache &) = delete;

    void reset(size_t size)
    {
        std::lock_guard lock(mutex);
        hashes.assign(size, std::nullopt);
    }
    void resize(size_t size)
    {
        std::lock_guard lock(mutex);
        hashes.resize(size);
    }
    void forget(NodeIndex x)
    {
        std::lock_guard lock(mutex);
        if (x.value < hashes.size())
            hashes[x.value].reset();
    }
    std::optional<Bytes> lookup(uint16_t cipher_suite, NodeIndex x)
    {
        std::lock_guard lock(mutex);
        if (cipher_suite != suite || x.value >= hashes.size())
            return std::nullopt;
        return hashes[x.value];
    }
    void store(uint16_t cipher_suite, NodeIndex x, const Bytes &hash)
    {
        std::lock_guard lock(mutex);
        if (cipher_suite != suite) {
            for (std::optional<Bytes> &h : hashes)
                h.reset();
            suite = cipher_suite;
        }
        if (x.value < hashes.size())
            hashes[x.value] = hash;
    }

    mutable std::mutex mutex;
    uint16_t suite = 0;
    std::vector<std::optional<Bytes>> hashes;
};

} // namespace ZivraMls
