#include "messaging/extras/zivraguardmgr.h"

namespace ZivraCore {

ZivraGuardMgr::ZivraGuardMgr(QObject *parent)
    : QObject(parent)
{ }

ZivraGuardMgr::~ZivraGuardMgr() = default;

void ZivraGuardMgr::updateSelfSecurityLevelId(ZivraSession *session)
{
    // The guard configuration is not read yet; the level stays unknown.
    Q_UNUSED(session)
}

} // namespace ZivraCore
