#include "messaging/users/zivraapp.h"

#include "runtime/zivranotifylist.h"

namespace ZivraCore {

ZivraNotifyList *ZivraApp::getAppCache()
{
    static ZivraNotifyList cache;
    return &cache;
}

void ZivraApp::clearAppCache()
{
    getAppCache()->reset();
}

} // namespace ZivraCore
