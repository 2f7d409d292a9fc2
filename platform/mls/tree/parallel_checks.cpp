#include "mls/tree/parallel_checks.h"

#include "mls/crypto/labeled.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <atomic>

namespace ZivraMls {

std::optional<size_t> first_failing_check(size_t count, const std::function<bool(size_t)> &check, size_t threshold)
{
    if (!checks_in_parallel(count, threshold)) {
        for (size_t i = 0; i < count; ++i) {
            if (!check(i))
                return i;
        }
        return std::nullopt;
    }

    // The lowest failure seen so far: checks above it cannot change the
    // answer, checks below it can and always run.
    std::atomic<size_t> first { count };
    // One check per task: each costs far more than a task, and a joiner's
    // wait ends with the last one.
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, count, 1),
        [&](const tbb::blocked_range<size_t> &range) {
            for (size_t i = range.begin(); i != range.end(); ++i) {
                if (i > first.load(std::memory_order_relaxed))
                    return;
                if (check(i))
                    continue;
                size_t seen = first.load(std::memory_order_relaxed);
                while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) { }
                return;
            }
        },
        tbb::simple_partitioner());
    const size_t found = first.load();
    return found < count ? std::optional<size_t>(found) : std::nullopt;
}

void run_side_by_side(const std::function<void()> &first, const std::function<void()> &second, bool parallel)
{
    if (!parallel) {
        first();
        second();
        return;
    }
    tbb::parallel_invoke(first, second);
}

bool SignatureChecks::ByBytes::operator()(ByteView a, ByteView b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void SignatureChecks::run(const CipherSuiteProvider &suite, size_t count,
                          const std::function<std::optional<Item>(size_t)> &item, size_t threshold)
{
    std::vector<std::optional<Done>> done(count);
    first_failing_check(
        count,
        [&](size_t i) {
            std::optional<Item> made = item(i);
            if (made) {
                CryptoResult<void> result =
                    verify_with_label(suite, made->public_key, made->label, made->content, made->signature);
                done[i] = Done { suite.cipher_suite(), std::move(*made), std::move(result) };
            }
            // Every result is wanted, failed or not.
            return true;
        },
        threshold);
    for (std::optional<Done> &d : done) {
        if (!d)
            continue;
        Bytes signature = d->item.signature;
        m_done.emplace(std::move(signature), std::move(*d));
    }
}

const CryptoResult<void> *SignatureChecks::find(const CipherSuiteProvider &suite, ByteView public_key,
                                                std::string_view label, ByteView content, ByteView signature) const
{
    const auto same = [](ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
    const auto [begin, end] = m_done.equal_range(signature);
    for (auto it = begin; it != end; ++it) {
        const Done &done = it->second;
        if (done.cipher_suite == suite.cipher_suite() && done.item.label == label
            && same(done.item.public_key, public_key) && same(done.item.content, content))
            return &done.result;
    }
    return nullptr;
}

CryptoResult<void> SignatureChecks::verify(const CipherSuiteProvider &suite, ByteView public_key,
                                           std::string_view label, ByteView content, ByteView signature) const
{
    if (const CryptoResult<void> *known = find(suite, public_key, label, content, signature))
        return *known;
    return verify_with_label(suite, public_key, label, content, signature);
}

} // namespace ZivraMls
