#pragma once

#include <QString>

// Edition-wide values of the client configuration.
struct ClientConfigurationInfo
{
    // The URL scheme of the current edition and environment; set when the
    // network defaults are initialised, empty before.
    static QString DefaultURLProtocol;
};
