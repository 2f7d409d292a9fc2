#include "runtime/zivraservicetypes.h"

void zivraRegisterServiceTypes()
{
    qRegisterMetaType<ZivraServiceState>("ZivraServiceState");
    qRegisterMetaType<ZivraThreadState>("ZivraThreadState");
}

namespace {
// Also at load time, so that a queued connection made before any service
// exists already knows the names.
const bool s_registered = (zivraRegisterServiceTypes(), true);
} // namespace
