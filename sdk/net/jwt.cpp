#include "net/jwt.h"

#include <QDebug>

#include <atomic>

namespace {
std::atomic<int> s_checks { 0 };
} // namespace

bool JWT::checkAndUploadAttestation(const QString &botUname, const QString &botKey, EnvironmentMgr *env)
{
    Q_UNUSED(botUname)
    Q_UNUSED(botKey)
    Q_UNUSED(env)
    ++s_checks;
    // The attestation requests are not part of the request layer yet: the
    // check is counted and reported as not done.
    qWarning() << "JWT: attestation upload not available.";
    return false;
}

int JWT::attestationChecks()
{
    return s_checks.load();
}
