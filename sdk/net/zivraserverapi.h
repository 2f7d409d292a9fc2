#pragma once

#include <QStringList>

// Out-of-session request wrapping: the servers' registration keys.
class ZivraServerAPI
{
public:
    ZivraServerAPI() = delete;

    // Replaces the PEM public keys; an empty list clears them. Ignored
    // unless the client is an enterprise one or the isolated-region bit is set.
    static void setServerRegKeys(const QStringList &keys);
    static QStringList serverRegKeys();
};

namespace ZivraCore {
// Reachable under the core's namespace as well.
using ::ZivraServerAPI;
} // namespace ZivraCore
