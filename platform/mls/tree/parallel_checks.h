// Independent checks run side by side on the oneTBB pool. A joiner checks
// a signature per leaf and a big Add two per key package, each costly
// elliptic-curve work that depends on no other; the answer must still be
// the one a loop gives: the first failure in check order.
//
//   std::vector<std::optional<TreeError>> errors(n);
//   auto bad = first_failing_check(n, [&](size_t i) { ...; return ok; });
//   if (bad) return unexpected(*errors[*bad]);
//
//   SignatureChecks ahead;
//   ahead.run(suite, n, [&](size_t i) { return SignatureChecks::Item { key, "LeafNodeTBS", tbs, sig }; });
//   CryptoResult<void> r = ahead.verify(suite, key, "LeafNodeTBS", tbs, signature);
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZivraMls {

// Fewer checks than this run on the calling thread: handing them out costs
// more than it saves.
inline constexpr size_t kParallelCheckThreshold = 8;

// Whether count checks go to the pool rather than a loop.
inline bool checks_in_parallel(size_t count, size_t threshold)
{
    return count >= 2 && count >= threshold;
}

// Runs check(i) for i in [0, count) and returns the lowest i for which it
// returned false, or nullopt when every check passed. From threshold checks
// on they run in parallel: once check k failed, checks above k may be left
// out, every check below k runs. check is called from several threads at
// once and must be safe for that. SIZE_MAX as threshold keeps the loop.
std::optional<size_t> first_failing_check(size_t count, const std::function<bool(size_t)> &check,
                                          size_t threshold = kParallelCheckThreshold);

// Runs first and second, side by side on the pool when parallel, else one
// after the other on the calling thread. Both must be safe to run at once.
void run_side_by_side(const std::function<void()> &first, const std::function<void()> &second, bool parallel);

// Labeled signatures (VerifyWithLabel) checked ahead of the sequential
// checks that need them, side by side, then looked up when those checks
// reach them. A result is only taken for the very same suite, key, label,
// content and signature; anything else is verified on the spot.
class SignatureChecks
{
public:
    struct Item
    {
        Bytes public_key;
        std::string label;
        Bytes content;
        Bytes signature;
    };

    // Verifies item(i) for i in [0, count) (nullopt: nothing to check),
    // in parallel from threshold items on, and keeps the results with
    // those of earlier runs. item is called from several threads at once.
    void run(const CipherSuiteProvider &suite, size_t count, const std::function<std::optional<Item>(size_t)> &item,
             size_t threshold = kParallelCheckThreshold);

    // The result kept for this check, or null.
    const CryptoResult<void> *find(const CipherSuiteProvider &suite, ByteView public_key, std::string_view label,
                                   ByteView content, ByteView signature) const;
    // The kept result, or else verify_with_label now.
    CryptoResult<void> verify(const CipherSuiteProvider &suite, ByteView public_key, std::string_view label,
                              ByteView content, ByteView signature) const;

    size_t size() const { return m_done.size(); }

private:
    struct Done
    {
        uint16_t cipher_suite;
        Item item;
        CryptoResult<void> result;
    };
    struct ByBytes
    {
        using is_transparent = void;
        bool operator()(ByteView a, ByteView b) const;
    };
    // By signature: signatures of different inputs differ, so a lookup
    // compares the rest of one entry, rarely more.
    std::multimap<Bytes, Done, ByBytes> m_done;
};

} // namespace ZivraMls
