// Inside the vector-check library: reading one case's fields strictly and
// recording its checks into the report.
#pragma once

#include "vector_checks.h"

#include "mls/crypto/cipher_suite.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace MlsVectorChecks {

using Bytes = std::vector<uint8_t>;

std::string to_hex(std::span<const uint8_t> bytes);
// "field[i]"
std::string at(const std::string &field, size_t i);

// One case of a file. Field reads that fail (missing, not hex, not a
// number) record a failure and give an empty value: read the fields first,
// then stop if failed(). A case passes when finish() finds no failure.
class CaseCheck
{
public:
    CaseCheck(VectorReport &report, long long index)
        : m_report(report)
        , m_index(index)
    { }

    Bytes hex(const QJsonObject &object, const std::string &key);
    Bytes hex_value(const QJsonValue &value, const std::string &field);
    uint64_t integer(const QJsonObject &object, const std::string &key);
    uint64_t integer_value(const QJsonValue &value, const std::string &field);
    std::string text(const QJsonObject &object, const std::string &key);
    QJsonObject object(const QJsonObject &object, const std::string &key);
    QJsonArray array(const QJsonObject &object, const std::string &key);
    // The case's cipher_suite field, noted for the report.
    uint16_t cipher_suite(const QJsonObject &object);

    bool equal(const std::string &field, std::span<const uint8_t> expected, std::span<const uint8_t> actual);
    bool equal_number(const std::string &field, uint64_t expected, uint64_t actual);
    bool equal_text(const std::string &field, const std::string &expected, const std::string &actual);
    bool that(bool condition, const std::string &field, const std::string &message);
    // A result of the engine's layers (Expected): true when it holds a
    // value, else the error's message is recorded.
    template<typename R>
    bool ok(const R &result, const std::string &field)
    {
        if (result)
            return true;
        fail(field, "failed: " + result.error().message);
        return false;
    }
    void fail(const std::string &field, const std::string &message);
    void mismatch(const std::string &field, std::string expected, std::string actual);
    void skip(const std::string &reason);
    void count(const std::string &name, int n = 1) { m_counts[name] += n; }

    bool failed() const { return m_failed; }
    void finish();

private:
    void record(VectorFailure failure);

    VectorReport &m_report;
    long long m_index;
    bool m_failed = false;
    bool m_skipped = false;
    std::string m_skip_reason;
    int m_suite = -1;
    std::map<std::string, int> m_counts;
};

// The case's cipher suite, or nullptr with a failure when this build has
// none for it.
std::unique_ptr<ZivraMls::CipherSuiteProvider> suite_of(const QJsonObject &c, CaseCheck &check);

// Runs check_case(object, check) on every case, a case that is not an
// object or throws being a failure.
template<typename F>
VectorReport run_cases(const QJsonArray &cases, F &&check_case)
{
    VectorReport report;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        CaseCheck check(report, i);
        if (!cases[i].isObject()) {
            check.fail("", "not a JSON object");
        } else {
            try {
                check_case(cases[i].toObject(), check);
            } catch (const std::exception &error) {
                check.fail("", std::string("exception: ") + error.what());
            }
        }
        check.finish();
    }
    return report;
}

} // namespace MlsVectorChecks
