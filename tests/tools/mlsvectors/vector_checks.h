// Checks of the MLS working group's vector files, one function per kind of
// file, shared by the GoogleTest programs and the mls_vector_runner tool.
// Each function runs every case of the file's JSON array and tells how many
// passed, failed or were skipped, with the first failures spelt out.
//
//   const VectorKind kind = detect_kind(cases);
//   const VectorReport report = check(kind, cases);
//   std::printf("%s: %s\n", kind_name(kind), report.summary().c_str());
#pragma once

#include <QJsonArray>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace MlsVectorChecks {

// One failed check: the case (its index in the file's array), the field
// or step, and what was expected against what came out (hex for bytes).
struct VectorFailure
{
    long long case_index = -1;
    std::string field;
    std::string expected; // empty when the check is not a comparison
    std::string actual;
    std::string message; // why, when not a plain mismatch

    std::string to_string() const;
};

struct VectorReport
{
    // Failures kept in full; later ones are only counted.
    static constexpr size_t kMaxFailures = 10;

    int passed = 0;
    int failed = 0;
    int skipped = 0;
    std::vector<VectorFailure> failures;
    std::string skip_reason; // the first skipped case's reason
    // The cipher suites of the cases that passed.
    std::set<uint16_t> cipher_suites;
    // Sub-checks of the passed cases, by name ("epochs", "update paths", ...).
    std::map<std::string, int> counts;

    int total() const { return passed + failed + skipped; }
    int count(const std::string &name) const;
    // "N passed, M failed" (plus ", K skipped (reason)" when some were).
    std::string summary() const;
    // The summary, the sub-check counts and the kept failures, one a line.
    std::string details() const;
};

enum class VectorKind {
    Unknown,
    TreeMath,
    CryptoBasics,
    SecretTree,
    MessageProtection,
    KeySchedule,
    PskSecret,
    TranscriptHashes,
    Welcome,
    TreeOperations,
    TreeValidation,
    TreeKem,
    Messages,
    Deserialization,
    PassiveClientWelcome,
};

// The kind's name as the working group's file is named ("tree-math",
// "psk_secret", ...); "unknown" for Unknown.
const char *kind_name(VectorKind kind);
// Every kind but Unknown.
const std::vector<VectorKind> &all_kinds();

// The kind from the keys of the first case: the kind whose fields are all
// there (the most specific when several fit). Unknown for an empty array,
// a first entry that is not an object, or fields no kind has.
VectorKind detect_kind(const QJsonArray &cases);

// Runs the kind's check; Unknown gives an empty report.
VectorReport check(VectorKind kind, const QJsonArray &cases);

VectorReport check_tree_math(const QJsonArray &cases);
VectorReport check_crypto_basics(const QJsonArray &cases);
VectorReport check_secret_tree(const QJsonArray &cases);
VectorReport check_message_protection(const QJsonArray &cases);
VectorReport check_key_schedule(const QJsonArray &cases);
VectorReport check_psk_secret(const QJsonArray &cases);
VectorReport check_transcript_hashes(const QJsonArray &cases);
VectorReport check_tree_operations(const QJsonArray &cases);
VectorReport check_tree_validation(const QJsonArray &cases);
VectorReport check_treekem(const QJsonArray &cases);
VectorReport check_messages(const QJsonArray &cases);
VectorReport check_deserialization(const QJsonArray &cases);

// Opening a Welcome (welcome.json) and joining then following a group as a
// passive client (passive-client-welcome.json) run on the group layer
// (platform/mls/group); group_checks.cpp is the only file of this library
// that uses it.
VectorReport check_welcome(const QJsonArray &cases);
VectorReport check_passive_client_welcome(const QJsonArray &cases);

// What mls_vector_runner does with its arguments: for each file its kind
// and report, written to out. The exit code is non-zero when a case failed,
// a file could not be read, or its kind is unknown; skipped cases do not
// fail it.
int run_vector_files(const std::vector<std::string> &paths, std::string &out);

} // namespace MlsVectorChecks
