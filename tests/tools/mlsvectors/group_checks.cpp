// The checks that need the group layer: joining from a Welcome and
// following a group as a passive client. Not built yet: every case is
// reported as skipped, so the runner shows these files without failing.
// The group layer's own tests check these files meanwhile
// (tests/platform/mls/group/tst_welcome.cpp, tst_passive_client.cpp).
#include "case_check_p.h"

namespace MlsVectorChecks {

namespace {

VectorReport skip_every_case(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &, CaseCheck &check) { check.skip("not built yet"); });
}

} // namespace

VectorReport check_welcome(const QJsonArray &cases)
{
    return skip_every_case(cases);
}

VectorReport check_passive_client_welcome(const QJsonArray &cases)
{
    return skip_every_case(cases);
}

} // namespace MlsVectorChecks
