#include "environment/zivralogger.h"

#include "runtime/zivraruntime.h"

#include <QDebug>

std::atomic<bool> ZivraLogger::m_extendedLogging { false };
std::atomic<bool> ZivraLogger::m_isProduction { false };
std::atomic<bool> ZivraLogger::m_loggingEmulateProduction { false };
std::atomic<bool> ZivraLogger::m_loggingEnabledForce { false };

void ZivraLogger::checkArgs()
{
    if (ZivraCore::ZivraRuntime::m_forceLogging) {
        qInfo() << "LOGGING SUBSYSTEM: forcing logging enabled from command line.";
        m_loggingEnabledForce = true;
    }
}

bool ZivraLogger::redacting()
{
    return m_isProduction.load() || m_loggingEmulateProduction.load();
}

QString ZivraLogger::redacted(const QString &value)
{
    return redacting() ? QStringLiteral("<redacted>") : value;
}
