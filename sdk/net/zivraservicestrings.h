#pragma once

#include "runtime/zivraservicetypes.h"

#include <QString>

// Printable, translatable names of the service and worker states, as the
// state log lines show them.
QString serviceStateString(ZivraServiceState state);
QString threadStateString(ZivraThreadState state);
