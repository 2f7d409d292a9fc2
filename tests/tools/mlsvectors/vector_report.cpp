// The report, the strict field reads of one case, and telling a file's
// kind from its first case.
#include "case_check_p.h"

#include "mls/crypto/openssl_suite.h"

#include <QByteArray>
#include <QJsonArray>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace MlsVectorChecks {

namespace {

// Long values are cut in the messages to their start and end; the length
// says how long they were.
constexpr size_t kFullHexDigits = 160;
constexpr size_t kHeadHexDigits = 96;
constexpr size_t kTailHexDigits = 32;

std::string shown(std::string hex)
{
    if (hex.size() <= kFullHexDigits)
        return hex;
    return hex.substr(0, kHeadHexDigits) + "..." + hex.substr(hex.size() - kTailHexDigits) + " ("
        + std::to_string(hex.size() / 2) + " bytes)";
}

} // namespace

std::string to_hex(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::string at(const std::string &field, size_t i)
{
    return field + "[" + std::to_string(i) + "]";
}

std::unique_ptr<ZivraMls::CipherSuiteProvider> suite_of(const QJsonObject &c, CaseCheck &check)
{
    const uint16_t number = check.cipher_suite(c);
    if (check.failed())
        return nullptr;
    auto suite = ZivraMls::openssl_cipher_suite(number);
    if (!suite)
        check.fail("cipher_suite", "suite " + std::to_string(number) + " not available");
    return suite;
}

std::string VectorFailure::to_string() const
{
    std::string out = "case " + std::to_string(case_index);
    if (!field.empty())
        out += ", " + field;
    if (!message.empty())
        out += ": " + message;
    if (!expected.empty() || !actual.empty())
        out += ": expected " + (expected.empty() ? std::string("(empty)") : expected) + ", got "
            + (actual.empty() ? std::string("(empty)") : actual);
    return out;
}

int VectorReport::count(const std::string &name) const
{
    const auto found = counts.find(name);
    return found == counts.end() ? 0 : found->second;
}

std::string VectorReport::summary() const
{
    std::string out = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (skipped > 0) {
        out += ", " + std::to_string(skipped) + " skipped";
        if (!skip_reason.empty())
            out += " (" + skip_reason + ")";
    }
    return out;
}

std::string VectorReport::details() const
{
    std::string out = summary() + "\n";
    if (!cipher_suites.empty()) {
        out += "  cipher suites:";
        for (uint16_t suite : cipher_suites)
            out += " " + std::to_string(suite);
        out += "\n";
    }
    for (const auto &[name, n] : counts)
        out += "  " + name + ": " + std::to_string(n) + "\n";
    for (const VectorFailure &failure : failures)
        out += "  FAILED " + failure.to_string() + "\n";
    if (failed > 0 && size_t(failed) > failures.size())
        out += "  (first failures only)\n";
    return out;
}

// --- CaseCheck ---------------------------------------------------------------

Bytes CaseCheck::hex_value(const QJsonValue &value, const std::string &field)
{
    if (!value.isString()) {
        fail(field, value.isUndefined() ? "missing" : "not a hex string");
        return {};
    }
    const QByteArray text = value.toString().toLatin1();
    bool valid = text.size() % 2 == 0;
    for (char ch : text)
        valid = valid && std::isxdigit(static_cast<unsigned char>(ch));
    if (!valid) {
        fail(field, "not a hex string");
        return {};
    }
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

Bytes CaseCheck::hex(const QJsonObject &object, const std::string &key)
{
    return hex_value(object.value(QString::fromStdString(key)), key);
}

uint64_t CaseCheck::integer_value(const QJsonValue &value, const std::string &field)
{
    const double number = value.toDouble(-1);
    // Exact in a double up to 2^53; JSON numbers beyond are not exact anyway.
    if (!value.isDouble() || number < 0 || number > 9007199254740992.0 || std::floor(number) != number) {
        fail(field, value.isUndefined() ? "missing" : "not a non-negative integer");
        return 0;
    }
    return uint64_t(number);
}

uint64_t CaseCheck::integer(const QJsonObject &object, const std::string &key)
{
    return integer_value(object.value(QString::fromStdString(key)), key);
}

std::string CaseCheck::text(const QJsonObject &object, const std::string &key)
{
    const QJsonValue value = object.value(QString::fromStdString(key));
    if (!value.isString()) {
        fail(key, value.isUndefined() ? "missing" : "not a string");
        return {};
    }
    return value.toString().toStdString();
}

QJsonObject CaseCheck::object(const QJsonObject &object, const std::string &key)
{
    const QJsonValue value = object.value(QString::fromStdString(key));
    if (!value.isObject())
        fail(key, value.isUndefined() ? "missing" : "not an object");
    return value.toObject();
}

QJsonArray CaseCheck::array(const QJsonObject &object, const std::string &key)
{
    const QJsonValue value = object.value(QString::fromStdString(key));
    if (!value.isArray())
        fail(key, value.isUndefined() ? "missing" : "not an array");
    return value.toArray();
}

uint16_t CaseCheck::cipher_suite(const QJsonObject &object)
{
    const uint64_t suite = integer(object, "cipher_suite");
    if (suite > 0xffff) {
        fail("cipher_suite", "beyond 16 bits");
        return 0;
    }
    m_suite = int(suite);
    return uint16_t(suite);
}

bool CaseCheck::equal(const std::string &field, std::span<const uint8_t> expected, std::span<const uint8_t> actual)
{
    if (std::equal(expected.begin(), expected.end(), actual.begin(), actual.end()))
        return true;
    mismatch(field, to_hex(expected), to_hex(actual));
    return false;
}

bool CaseCheck::equal_number(const std::string &field, uint64_t expected, uint64_t actual)
{
    if (expected == actual)
        return true;
    mismatch(field, std::to_string(expected), std::to_string(actual));
    return false;
}

bool CaseCheck::equal_text(const std::string &field, const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return true;
    mismatch(field, expected, actual);
    return false;
}

bool CaseCheck::that(bool condition, const std::string &field, const std::string &message)
{
    if (!condition)
        fail(field, message);
    return condition;
}

void CaseCheck::fail(const std::string &field, const std::string &message)
{
    record(VectorFailure { m_index, field, {}, {}, message });
}

void CaseCheck::mismatch(const std::string &field, std::string expected, std::string actual)
{
    record(VectorFailure { m_index, field, shown(std::move(expected)), shown(std::move(actual)), {} });
}

void CaseCheck::skip(const std::string &reason)
{
    m_skipped = true;
    if (m_skip_reason.empty())
        m_skip_reason = reason;
}

void CaseCheck::record(VectorFailure failure)
{
    m_failed = true;
    if (m_report.failures.size() < VectorReport::kMaxFailures)
        m_report.failures.push_back(std::move(failure));
}

void CaseCheck::finish()
{
    if (m_failed) {
        ++m_report.failed;
        return;
    }
    if (m_skipped) {
        ++m_report.skipped;
        if (m_report.skip_reason.empty())
            m_report.skip_reason = m_skip_reason;
        return;
    }
    ++m_report.passed;
    if (m_suite >= 0)
        m_report.cipher_suites.insert(uint16_t(m_suite));
    for (const auto &[name, n] : m_counts)
        m_report.counts[name] += n;
}

// --- Kinds ---------------------------------------------------------------------

namespace {

struct KindFields
{
    VectorKind kind;
    const char *name;
    std::vector<const char *> fields;
};

// The fields of each kind's cases, as the working group's format lists them.
const std::vector<KindFields> &kind_table()
{
    static const std::vector<KindFields> table = {
        { VectorKind::TreeMath, "tree-math", { "n_leaves", "n_nodes", "root", "left", "right", "parent", "sibling" } },
        { VectorKind::CryptoBasics,
          "crypto-basics",
          { "cipher_suite", "ref_hash", "expand_with_label", "derive_secret", "derive_tree_secret", "sign_with_label",
            "encrypt_with_label" } },
        { VectorKind::SecretTree, "secret-tree", { "cipher_suite", "sender_data", "encryption_secret", "leaves" } },
        { VectorKind::MessageProtection,
          "message-protection",
          { "cipher_suite", "group_id", "epoch", "tree_hash", "confirmed_transcript_hash", "signature_priv",
            "signature_pub", "encryption_secret", "sender_data_secret", "membership_key", "proposal", "proposal_pub",
            "proposal_priv", "commit", "commit_pub", "commit_priv", "application", "application_priv" } },
        { VectorKind::KeySchedule, "key-schedule", { "cipher_suite", "group_id", "initial_init_secret", "epochs" } },
        { VectorKind::PskSecret, "psk_secret", { "cipher_suite", "psks", "psk_secret" } },
        { VectorKind::TranscriptHashes,
          "transcript-hashes",
          { "cipher_suite", "confirmation_key", "authenticated_content", "interim_transcript_hash_before",
            "confirmed_transcript_hash_after", "interim_transcript_hash_after" } },
        { VectorKind::Welcome, "welcome", { "cipher_suite", "init_priv", "signer_pub", "key_package", "welcome" } },
        { VectorKind::TreeOperations,
          "tree-operations",
          { "cipher_suite", "tree_before", "proposal", "proposal_sender", "tree_hash_before", "tree_after",
            "tree_hash_after" } },
        { VectorKind::TreeValidation,
          "tree-validation",
          { "cipher_suite", "tree", "group_id", "resolutions", "tree_hashes" } },
        { VectorKind::TreeKem,
          "treekem",
          { "cipher_suite", "group_id", "epoch", "confirmed_transcript_hash", "ratchet_tree", "leaves_private",
            "update_paths" } },
        { VectorKind::Messages,
          "messages",
          { "mls_welcome", "mls_group_info", "mls_key_package", "ratchet_tree", "group_secrets", "add_proposal",
            "update_proposal", "remove_proposal", "pre_shared_key_proposal", "re_init_proposal",
            "external_init_proposal", "group_context_extensions_proposal", "commit", "public_message_application",
            "public_message_proposal", "public_message_commit", "private_message" } },
        { VectorKind::Deserialization, "deserialization", { "vlbytes_header", "length" } },
        { VectorKind::PassiveClientWelcome,
          "passive-client-welcome",
          { "cipher_suite", "external_psks", "key_package", "signature_priv", "encryption_priv", "init_priv", "welcome",
            "ratchet_tree", "initial_epoch_authenticator", "epochs" } },
    };
    return table;
}

} // namespace

const char *kind_name(VectorKind kind)
{
    for (const KindFields &entry : kind_table()) {
        if (entry.kind == kind)
            return entry.name;
    }
    return "unknown";
}

const std::vector<VectorKind> &all_kinds()
{
    static const std::vector<VectorKind> kinds = [] {
        std::vector<VectorKind> out;
        for (const KindFields &entry : kind_table())
            out.push_back(entry.kind);
        return out;
    }();
    return kinds;
}

VectorKind detect_kind(const QJsonArray &cases)
{
    if (cases.isEmpty() || !cases.first().isObject())
        return VectorKind::Unknown;
    const QJsonObject first = cases.first().toObject();
    VectorKind best = VectorKind::Unknown;
    size_t bestSize = 0;
    bool tie = false;
    for (const KindFields &entry : kind_table()) {
        bool all = true;
        for (const char *field : entry.fields)
            all = all && first.contains(QLatin1String(field));
        if (!all)
            continue;
        if (entry.fields.size() > bestSize) {
            best = entry.kind;
            bestSize = entry.fields.size();
            tie = false;
        } else if (entry.fields.size() == bestSize) {
            tie = true;
        }
    }
    return tie ? VectorKind::Unknown : best;
}

VectorReport check(VectorKind kind, const QJsonArray &cases)
{
    switch (kind) {
    case VectorKind::TreeMath:
        return check_tree_math(cases);
    case VectorKind::CryptoBasics:
        return check_crypto_basics(cases);
    case VectorKind::SecretTree:
        return check_secret_tree(cases);
    case VectorKind::MessageProtection:
        return check_message_protection(cases);
    case VectorKind::KeySchedule:
        return check_key_schedule(cases);
    case VectorKind::PskSecret:
        return check_psk_secret(cases);
    case VectorKind::TranscriptHashes:
        return check_transcript_hashes(cases);
    case VectorKind::Welcome:
        return check_welcome(cases);
    case VectorKind::TreeOperations:
        return check_tree_operations(cases);
    case VectorKind::TreeValidation:
        return check_tree_validation(cases);
    case VectorKind::TreeKem:
        return check_treekem(cases);
    case VectorKind::Messages:
        return check_messages(cases);
    case VectorKind::Deserialization:
        return check_deserialization(cases);
    case VectorKind::PassiveClientWelcome:
        return check_passive_client_welcome(cases);
    case VectorKind::Unknown:
        break;
    }
    return {};
}

} // namespace MlsVectorChecks
