// One recorded group run in the passive-client vector format: a group of
// generated members, a passive client added with a Welcome, then epochs of
// Add, Update, Remove, GroupContextExtensions and PreSharedKey proposals
// (by value in the commit or by reference; Updates by reference only),
// committers chosen at random, commits with and without an update path.
// After every commit each member,
// the passive client included, must be in the committer's epoch with its
// authenticator and tree; anything else throws RunFailure.
//
//   RunOptions options { .cipher_suite = 3, .crypto = crypto, .epochs = 8 };
//   RunStats stats;
//   QJsonObject vector_case = record_run(options, stats);
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <QJsonObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace PassiveClientGenerator {

struct RunOptions
{
    uint16_t cipher_suite = 1;
    // Must serve cipher_suite.
    std::shared_ptr<const ZivraMls::CryptoProvider> crypto;
    // Members at most, the passive client included (2 to 10).
    size_t max_members = 10;
    // Commits recorded after the passive client's join.
    int epochs = 8;
    // The passive client's Welcome carries the ratchet_tree extension;
    // otherwise the case's ratchet_tree field holds the tree.
    bool tree_in_welcome = false;
    // PreSharedKey proposals, when the group layer has them.
    bool psk_proposals = true;
    uint64_t seed = 1;
};

// How often each kind of step happened ("Add by value", "commits with a
// path", ...), summed over runs.
struct RunStats
{
    std::map<std::string, int> counts;
    // Members after the commits the passive client saw, itself included:
    // the fewest and the most.
    size_t smallest_group = 0;
    size_t largest_group = 0;

    void add(const std::string &name, int n = 1) { counts[name] += n; }
    int count(const std::string &name) const;
};

// Throws RunFailure, naming the step and epoch that failed.
QJsonObject record_run(const RunOptions &options, RunStats &stats);

} // namespace PassiveClientGenerator
