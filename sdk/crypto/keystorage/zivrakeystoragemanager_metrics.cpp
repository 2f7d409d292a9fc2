// The record of each operation turned into a metrics event, the error
// counter fed, and slow operations flagged with the security daemon's log.
#include "crypto/keystorage/zivrakeystoragemanager.h"

#include "crypto/keystorage/keystorageeventcontext.h"
#include "crypto/keystorage/zivrakeychainerrorcounter.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"

#include <QDebug>
#include <QMetaEnum>
#include <QProcess>

void ZivraKeyStorageManager::finalizeAndEmitMetric(int operation, const QString &key, bool selfHeal,
                                                   const OperationTiming &timing, const StorageOperationResult &record,
                                                   bool degradedNow, qint64 elapsedOverrideMs)
{
    const qint64 elapsed = elapsedOverrideMs >= 0 ? elapsedOverrideMs : timing.timer.elapsed();
    const bool longRunning = elapsed >= SlowKeychainThresholdMs;

    if (longRunning) {
        qWarning() << "[KeyStorage] LONG-RUNNING: operation" << operation << "for key" << key << "took" << elapsed
                   << "ms (threshold:" << SlowKeychainThresholdMs << "ms)";
        if (ZivraCore::ZivraRuntime::m_environmentType != ZivraCore::ZivraRuntime::ZIVRA_ENV_PRODUCTION)
            startDiagnostics(operation, key, elapsed);
    }

    KeyStorageEventContext context;
    context.operation = operation;
    context.storageKey = key;
    context.overallSuccess = record.overallSuccess;
    context.operationDurationMs = elapsed;
    context.result = record;
    context.wasSelfHeal = selfHeal;
    context.wasDegradation = degradedNow && !timing.primaryDegradedAtStart;
    context.wasRecovery = timing.primaryDegradedAtStart && !degradedNow;
    context.isKeychainDegraded = degradedNow;
    context.isLongRunning = longRunning;
    ZivraCore::ZivraClientMetricsMgr::sendKeyStorageEvent(context);

    if (m_errorCounter && record.keychain.attempted) {
        const bool keychainFailed = !record.keychain.succeeded && record.keychain.errorCode != EntryNotFound;
        if (keychainFailed || record.keychainDurationMs >= SlowKeychainThresholdMs)
            m_errorCounter->recordError();
    }
}

void ZivraKeyStorageManager::startDiagnostics(int operation, const QString &key, qint64 elapsedMs)
{
    if (m_diagnosticsProgram.isEmpty())
        return;
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, operation, key, elapsedMs](int exitCode, QProcess::ExitStatus) {
                         const QByteArray output = process->readAll();
                         if (!output.isEmpty()) {
                             qWarning().noquote() << "[KeyStorage] LONG-RUNNING secd diagnostics"
                                                  << "(op=" << operation << "key=" << key << "duration=" << elapsedMs
                                                  << "ms exitCode=" << exitCode << "):" << '\n'
                                                  << QString::fromUtf8(output);
                         } else {
                             qInfo() << "[KeyStorage] LONG-RUNNING secd diagnostics: no secd log entries in the "
                                        "last 60s";
                         }
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        qWarning() << "[KeyStorage] secd diagnostic process error:"
                   << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
        process->deleteLater();
    });
    process->start(m_diagnosticsProgram, m_diagnosticsArguments, QIODevice::ReadWrite);
}
