#include "net/zivraserverapi.h"

#include "runtime/zivraruntime.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_keysLock;
QStringList s_keys;
} // namespace

void ZivraServerAPI::setServerRegKeys(const QStringList &keys)
{
    using ZivraCore::ZivraRuntime;
    const bool enterprise = ZivraRuntime::m_clientType == ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
    const bool isolated = (ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION) != 0;
    if (!enterprise && !isolated)
        return;
    QMutexLocker locker(&s_keysLock);
    s_keys = keys;
}

QStringList ZivraServerAPI::serverRegKeys()
{
    QMutexLocker locker(&s_keysLock);
    return s_keys;
}
