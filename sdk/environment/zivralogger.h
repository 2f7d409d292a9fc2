#pragma once

#include <QString>

#include <atomic>

// Process-wide logging switches.
class ZivraLogger
{
public:
    static std::atomic<bool> m_extendedLogging;
    static std::atomic<bool> m_isProduction;
    static std::atomic<bool> m_loggingEmulateProduction;
    static std::atomic<bool> m_loggingEnabledForce;

    static void checkArgs();

    // True while file and user names must not reach log lines.
    static bool redacting();
    // `value`, or "<redacted>" while redacting.
    static QString redacted(const QString &value);
};
