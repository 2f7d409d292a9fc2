// A vector file's check (tests/tools/mlsvectors) run inside a GoogleTest:
// every case of vectors/mls/<name>.json must pass, and at least one must
// have run. Link zivra-mls-vector-checks.
#pragma once

#include "mls_vectors.h"

#include "mlsvectors/vector_checks.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace MlsVectors {

inline MlsVectorChecks::VectorReport
expect_every_case_passes(const char *name, MlsVectorChecks::VectorReport (*check)(const QJsonArray &))
{
    const QJsonArray cases = load(name);
    const MlsVectorChecks::VectorReport report = check(cases);
    std::printf("%s: %s", name, report.details().c_str());
    EXPECT_EQ(report.failed, 0) << report.details();
    EXPECT_GT(report.passed, 0) << "vectors/mls/" << name << ".json missing or empty";
    EXPECT_EQ(report.passed, cases.size()) << "not every case ran: " << report.summary();
    return report;
}

} // namespace MlsVectors
