#include "crypto/keystorage/zivrakeystoragemanager.h"

#include "crypto/keystorage/keystorageeventcontext.h"
#include "crypto/keystorage/zivrathreadedkeystorage.h"
#include "environment/zivrakeychain.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QMutexLocker>

namespace {

qint64 systemMonotonicMs()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

const char *errorName(int code)
{
    const char *name = QMetaEnum::fromType<ZivraKeyStorage::Error>().valueToKey(code);
    return name ? name : "UnknownError";
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

ZivraKeyStorageManager::Stopwatch::Stopwatch(Clock clock)
    : m_clock(std::move(clock))
{ }

void ZivraKeyStorageManager::Stopwatch::start()
{
    m_startMs = m_clock();
}

qint64 ZivraKeyStorageManager::Stopwatch::elapsed() const
{
    return m_clock() - m_startMs;
}

ZivraKeyStorageManager::ZivraKeyStorageManager(ZivraKeyStorage *primary, ZivraKeyStorage *secondary, QObject *parent)
    : ZivraKeyStorage(parent)
    , m_primary(primary)
    , m_secondary(secondary)
    , m_clock(&systemMonotonicMs)
{
    if (m_primary)
        m_primary->setParent(this);
    if (m_secondary)
        m_secondary->setParent(this);

#ifdef Q_OS_MACOS
    m_diagnosticsProgram = QStringLiteral("log");
    m_diagnosticsArguments = { QStringLiteral("show"),
                               QStringLiteral("--last"),
                               QStringLiteral("60s"),
                               QStringLiteral("--predicate"),
                               QStringLiteral("process == \"secd\" OR process == \"securityd\""),
                               QStringLiteral("--style"),
                               QStringLiteral("compact") };
#else
    // The secret service here is gnome-keyring; the journal holds its lines.
    m_diagnosticsProgram = QStringLiteral("journalctl");
    m_diagnosticsArguments = { QStringLiteral("--no-pager"),
                               QStringLiteral("--quiet"),
                               QStringLiteral("--since"),
                               QStringLiteral("-60s"),
                               QStringLiteral("--output"),
                               QStringLiteral("short"),
                               QStringLiteral("_COMM=gnome-keyring-d") };
#endif

    // QtKeychain serves one thread only: the legacy store's keychain item and
    // every other keychain caller must use the threaded store's worker.
    if (auto *threaded = qobject_cast<ZivraThreadedKeyStorage *>(m_primary)) {
        if (threaded->worker()) {
            ZivraKeychain::setKeychainThreadContext(threaded->worker());
            m_routesKeychainCalls = true;
        }
    }

    qInfo() << "[KeyStorage] ZivraKeyStorageManager: Initialized with dual backends"
            << "(primary available:" << boolText(m_primary && m_primary->isAvailable())
            << ", secondary available:" << boolText(m_secondary && m_secondary->isAvailable()) << ")";
}

ZivraKeyStorageManager::~ZivraKeyStorageManager()
{
    if (m_routesKeychainCalls) {
        if (auto *threaded = qobject_cast<ZivraThreadedKeyStorage *>(m_primary))
            ZivraKeychain::clearKeychainThreadContext(threaded->worker());
    }
}

void ZivraKeyStorageManager::setErrorCounter(ZivraKeychainErrorCounter *counter)
{
    QMutexLocker locker(&m_mutex);
    m_errorCounter = counter;
}

bool ZivraKeyStorageManager::isPrimaryDegraded() const
{
    QMutexLocker locker(&m_mutex);
    return m_primaryDegraded;
}

void ZivraKeyStorageManager::setClock(Clock clock)
{
    QMutexLocker locker(&m_mutex);
    m_clock = clock ? std::move(clock) : Clock(&systemMonotonicMs);
}

void ZivraKeyStorageManager::setDiagnosticsCommand(const QString &program, const QStringList &arguments)
{
    QMutexLocker locker(&m_mutex);
    m_diagnosticsProgram = program;
    m_diagnosticsArguments = arguments;
}

ZivraKeyStorageManager::OperationTiming ZivraKeyStorageManager::startOperation() const
{
    OperationTiming timing { Stopwatch(m_clock), m_primaryDegraded };
    timing.timer.start();
    return timing;
}

namespace {

// One keychain call between the two signals, timed alone.
template<typename Call>
auto timedPrimaryCall(ZivraKeyStorageManager *manager, const ZivraKeyStorageManager::Clock &clock, qint64 *elapsedMs,
                      Call call)
{
    emit manager->keychainOperationStarted();
    ZivraKeyStorageManager::Stopwatch watch(clock);
    watch.start();
    auto result = call();
    *elapsedMs = watch.elapsed();
    emit manager->keychainOperationFinished();
    return result;
}

} // namespace

bool ZivraKeyStorageManager::writeSecret(const QString &key, const QByteArray &data)
{
    QMutexLocker locker(&m_mutex);
    const OperationTiming timing = startOperation();
    StorageOperationResult record;

    record.legacy.attempted = true;
    record.legacy.succeeded = m_secondary && m_secondary->writeSecret(key, data);
    if (!record.legacy.succeeded) {
        record.legacy.errorCode = OtherError;
        record.legacy.errorString = m_secondary ? m_secondary->lastError() : QStringLiteral("no secondary store");
        qCritical() << "[KeyStorage] writeSecret: Secondary write FAILED for key:" << key
                    << "- error:" << record.legacy.errorString;
    }

    bool degradedNow = false;
    if (timing.primaryDegradedAtStart || !m_primary) {
        qInfo() << "[KeyStorage] writeSecret: Skipping primary (degraded), write to secondary only for key:" << key;
        degradedNow = true;
    } else {
        record.keychain.attempted = true;
        qint64 ms = 0;
        record.keychain.succeeded =
            timedPrimaryCall(this, m_clock, &ms, [&] { return m_primary->writeSecret(key, data); });
        record.keychainDurationMs = ms;
        if (!record.keychain.succeeded) {
            record.keychain.errorCode = OtherError;
            record.keychain.errorString = m_primary->lastError();
            qWarning() << "[KeyStorage] writeSecret: PRIMARY DEGRADED — keychain write failed for key:" << key
                       << ". Continuing with secondary backend.";
            degradedNow = true;
        } else if (ms >= SlowKeychainThresholdMs) {
            qWarning() << "[KeyStorage] writeSecret: PRIMARY DEGRADED — keychain write for key:" << key << "took" << ms
                       << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            degradedNow = true;
        }
    }

    const bool result = record.keychain.succeeded || record.legacy.succeeded;
    record.overallSuccess = result;
    m_primaryDegraded = degradedNow;
    finalizeAndEmitMetric(KeyStorageEventContext::Write, key, false, timing, record, degradedNow);
    return result;
}

bool ZivraKeyStorageManager::writeSecretPair(const QString &key1, const QByteArray &data1, const QString &key2,
                                             const QByteArray &data2)
{
    QMutexLocker locker(&m_mutex);
    const bool degradedAtStart = m_primaryDegraded;

    struct Item
    {
        const QString &key;
        const QByteArray &data;
        StorageOperationResult record;
        qint64 totalMs = 0;
        bool degradedAtStart = false;
        bool degradedNow = false;
    };
    Item items[2] = { { key1, data1, {}, 0, degradedAtStart, degradedAtStart },
                      { key2, data2, {}, 0, degradedAtStart, degradedAtStart } };

    for (Item &item : items) {
        Stopwatch watch(m_clock);
        watch.start();
        item.record.legacy.attempted = true;
        item.record.legacy.succeeded = m_secondary && m_secondary->writeSecret(item.key, item.data);
        item.totalMs += watch.elapsed();
        if (!item.record.legacy.succeeded) {
            item.record.legacy.errorCode = OtherError;
            item.record.legacy.errorString =
                m_secondary ? m_secondary->lastError() : QStringLiteral("no secondary store");
            qCritical() << "[KeyStorage] writeSecretPair: Secondary write FAILED for key:" << item.key
                        << "- error:" << item.record.legacy.errorString;
        }
    }

    bool skip = degradedAtStart || !m_primary;
    for (Item &item : items) {
        if (skip) {
            item.degradedAtStart = true;
            item.degradedNow = true;
            qInfo() << "[KeyStorage] writeSecretPair: Skipping primary (degraded), secondary only for key:" << item.key;
            continue;
        }
        item.record.keychain.attempted = true;
        item.degradedAtStart = false;
        qint64 ms = 0;
        item.record.keychain.succeeded =
            timedPrimaryCall(this, m_clock, &ms, [&] { return m_primary->writeSecret(item.key, item.data); });
        item.totalMs += ms;
        item.record.keychainDurationMs = ms;
        if (!item.record.keychain.succeeded) {
            item.record.keychain.errorCode = OtherError;
            item.record.keychain.errorString = m_primary->lastError();
            qWarning() << "[KeyStorage] writeSecretPair: PRIMARY DEGRADED — keychain write failed for key:" << item.key
                       << ". Continuing with secondary backend.";
            skip = true;
        } else if (ms >= SlowKeychainThresholdMs) {
            qWarning() << "[KeyStorage] writeSecretPair: PRIMARY DEGRADED — keychain write for key:" << item.key
                       << "took" << ms << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            skip = true;
        }
        item.degradedNow = skip;
    }

    bool allStored = true;
    for (Item &item : items) {
        item.record.overallSuccess = item.record.legacy.succeeded || item.record.keychain.succeeded;
        allStored = allStored && item.record.overallSuccess;
    }
    m_primaryDegraded = skip;

    for (const Item &item : items) {
        OperationTiming timing { Stopwatch(m_clock), item.degradedAtStart };
        timing.timer.start();
        finalizeAndEmitMetric(KeyStorageEventContext::Write, item.key, false, timing, item.record, item.degradedNow,
                              item.totalMs);
    }
    return allStored;
}

QByteArray ZivraKeyStorageManager::readSecret(const QString &key, Error *error)
{
    QMutexLocker locker(&m_mutex);
    const OperationTiming timing = startOperation();
    StorageOperationResult record;
    bool degradedNow = timing.primaryDegradedAtStart;

    if (!timing.primaryDegradedAtStart && m_primary) {
        record.keychain.attempted = true;
        Error primaryError = OtherError;
        qint64 ms = 0;
        QByteArray data =
            timedPrimaryCall(this, m_clock, &ms, [&] { return m_primary->readSecret(key, &primaryError); });
        record.keychainDurationMs = ms;
        if (ms >= SlowKeychainThresholdMs) {
            qWarning() << "[KeyStorage] readSecret: PRIMARY DEGRADED — keychain read for key:" << key << "took" << ms
                       << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            degradedNow = true;
        } else {
            degradedNow = false;
        }

        if (primaryError == NoError && !data.isEmpty()) {
            record.keychain.succeeded = true;
            record.servedFrom = StorageOperationResult::ServedFromKeychain;
            record.overallSuccess = true;
            // Older clients and the keychain-less fallback read the files.
            if (m_secondary && !m_secondary->containsSecret(key) && !m_secondary->writeSecret(key, data))
                qWarning() << "[KeyStorage] readSecret: Mirror write to secondary FAILED for key:" << key
                           << "- error:" << m_secondary->lastError();
            if (error)
                *error = NoError;
            m_primaryDegraded = degradedNow;
            finalizeAndEmitMetric(KeyStorageEventContext::Read, key, false, timing, record, degradedNow);
            return data;
        }

        record.keychain.errorCode = primaryError;
        record.keychain.errorString = m_primary->lastError();
        wipe(data);
        if (primaryError != NoError && primaryError != EntryNotFound) {
            qWarning() << "[KeyStorage] readSecret: PRIMARY DEGRADED — keychain read failed for key:" << key
                       << "error:" << errorName(primaryError) << ". Falling back to secondary.";
            degradedNow = true;
        }
    }

    record.legacy.attempted = true;
    Error secondaryError = OtherError;
    QByteArray data = m_secondary ? m_secondary->readSecret(key, &secondaryError) : QByteArray();
    if (secondaryError == NoError && !data.isEmpty()) {
        record.legacy.succeeded = true;
        record.servedFrom = StorageOperationResult::ServedFromLegacy;
        record.overallSuccess = true;
        qInfo() << "[KeyStorage] readSecret: Served key" << key << "from secondary (" << data.size() << "bytes)";

        bool healed = false;
        if (!degradedNow && m_primary) {
            if (m_primary->writeSecret(key, data)) {
                qInfo() << "[KeyStorage] readSecret: Self-healed — wrote key" << key << "back to primary";
                healed = true;
            } else {
                qWarning() << "[KeyStorage] readSecret: Self-heal write failed for key:" << key
                           << "— marking primary as degraded";
            }
        }
        if (error)
            *error = NoError;
        m_primaryDegraded = !healed;
        finalizeAndEmitMetric(KeyStorageEventContext::Read, key, healed, timing, record, !healed);
        return data;
    }

    wipe(data);
    record.legacy.errorCode = secondaryError;
    record.legacy.errorString = m_secondary ? m_secondary->lastError() : QStringLiteral("no secondary store");
    record.overallSuccess = false;
    qCritical() << "[KeyStorage] readSecret: BOTH backends failed for key:" << key
                << "primary error:" << record.keychain.errorString << "secondary error:" << record.legacy.errorString;
    if (error)
        *error = secondaryError == NoError ? EntryNotFound : secondaryError;
    m_primaryDegraded = degradedNow;
    finalizeAndEmitMetric(KeyStorageEventContext::Read, key, false, timing, record, degradedNow);
    return QByteArray();
}

QByteArray ZivraKeyStorageManager::readSecretSecondaryOnly(const QString &key, Error *error)
{
    QMutexLocker locker(&m_mutex);
    Error secondaryError = OtherError;
    QByteArray data = m_secondary ? m_secondary->readSecret(key, &secondaryError) : QByteArray();
    if (secondaryError == NoError && !data.isEmpty())
        qInfo() << "[KeyStorage] readSecretSecondaryOnly: Served key" << key << "from secondary/legacy (" << data.size()
                << "bytes)";
    else
        qInfo() << "[KeyStorage] readSecretSecondaryOnly: key" << key
                << "not present in secondary (err=" << errorName(secondaryError) << ")";
    if (error)
        *error = secondaryError;
    return data;
}

bool ZivraKeyStorageManager::deleteSecret(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    const OperationTiming timing = startOperation();
    StorageOperationResult record;

    record.legacy.attempted = true;
    record.legacy.succeeded = m_secondary && m_secondary->deleteSecret(key);
    if (!record.legacy.succeeded) {
        record.legacy.errorCode = OtherError;
        record.legacy.errorString = m_secondary ? m_secondary->lastError() : QStringLiteral("no secondary store");
    }

    bool degradedNow = false;
    if (timing.primaryDegradedAtStart || !m_primary) {
        qInfo() << "[KeyStorage] deleteSecret: Skipping primary (degraded) for key:" << key;
        degradedNow = true;
    } else {
        record.keychain.attempted = true;
        qint64 ms = 0;
        record.keychain.succeeded = timedPrimaryCall(this, m_clock, &ms, [&] { return m_primary->deleteSecret(key); });
        record.keychainDurationMs = ms;
        if (!record.keychain.succeeded) {
            record.keychain.errorCode = OtherError;
            record.keychain.errorString = m_primary->lastError();
            qWarning() << "[KeyStorage] deleteSecret: Primary delete failed for key:" << key
                       << "(may be expected if primary is degraded)";
        }
        if (ms >= SlowKeychainThresholdMs) {
            qWarning() << "[KeyStorage] deleteSecret: PRIMARY DEGRADED — keychain delete for key:" << key << "took"
                       << ms << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            degradedNow = true;
        }
    }

    const bool result = record.keychain.succeeded || record.legacy.succeeded;
    record.overallSuccess = result;
    m_primaryDegraded = degradedNow;
    finalizeAndEmitMetric(KeyStorageEventContext::Delete, key, false, timing, record, degradedNow);
    return result;
}

bool ZivraKeyStorageManager::containsSecret(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    if (!m_primaryDegraded && m_primary && m_primary->containsSecret(key))
        return true;
    return m_secondary && m_secondary->containsSecret(key);
}

bool ZivraKeyStorageManager::isAvailable() const
{
    return (m_primary && m_primary->isAvailable()) || (m_secondary && m_secondary->isAvailable());
}
