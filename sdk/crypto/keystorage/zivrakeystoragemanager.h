#pragma once

#include "crypto/keystorage/storageoperationresult.h"
#include "crypto/keystorage/zivrakeystorage.h"

#include <QRecursiveMutex>
#include <QStringList>

#include <functional>

class ZivraKeychainErrorCounter;

// The store the session talks to: the keychain (primary) paired with the
// legacy files (secondary). Writes go to the files first, reads fall back to
// the files and heal the keychain, and a keychain that failed or was slow is
// left alone for the rest of the run. Every write, read and delete ends in
// one operation record and one metrics event.
class ZivraKeyStorageManager : public ZivraKeyStorage
{
    Q_OBJECT

public:
    // A keychain call this long or longer counts as slow.
    static constexpr qint64 SlowKeychainThresholdMs = 10000;

    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // Elapsed time of one operation or one keychain call on the manager's clock.
    class Stopwatch
    {
    public:
        explicit Stopwatch(Clock clock);
        void start();
        qint64 elapsed() const;

    private:
        Clock m_clock;
        qint64 m_startMs = 0;
    };

    struct OperationTiming
    {
        Stopwatch timer;
        bool primaryDegradedAtStart = false;
    };

    // Takes ownership of both stores. When the primary is the threaded
    // keychain store, its worker thread becomes the process's keychain thread
    // (every other keychain caller is routed there).
    ZivraKeyStorageManager(ZivraKeyStorage *primary, ZivraKeyStorage *secondary, QObject *parent = nullptr);
    ~ZivraKeyStorageManager() override;

    // Not owned; may be null.
    void setErrorCounter(ZivraKeychainErrorCounter *counter);
    bool isPrimaryDegraded() const;

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    QByteArray readSecretSecondaryOnly(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool containsSecret(const QString &key) override;
    bool isAvailable() const override;

    // Two secrets that belong together; true when each is stored on at
    // least one side.
    bool writeSecretPair(const QString &key1, const QByteArray &data1, const QString &key2, const QByteArray &data2);

    ZivraKeyStorage *primary() const { return m_primary; }
    ZivraKeyStorage *secondary() const { return m_secondary; }

    // Replaces the monotonic clock (tests simulate slow keychain calls);
    // null restores the system's.
    void setClock(Clock clock);
    // The program run for a long-running operation outside production, and
    // its arguments; an empty program turns the diagnostics off.
    void setDiagnosticsCommand(const QString &program, const QStringList &arguments);
    QString diagnosticsProgram() const { return m_diagnosticsProgram; }
    QStringList diagnosticsArguments() const { return m_diagnosticsArguments; }

signals:
    void keychainOperationStarted();
    void keychainOperationFinished();

protected:
    OperationTiming startOperation() const;
    void finalizeAndEmitMetric(int operation, const QString &key, bool selfHeal, const OperationTiming &timing,
                               const StorageOperationResult &record, bool degradedNow, qint64 elapsedOverrideMs = -1);
    // Starts the diagnostics program without waiting for it; its output is
    // logged when it ends.
    virtual void startDiagnostics(int operation, const QString &key, qint64 elapsedMs);

private:
    ZivraKeyStorage *m_primary = nullptr;
    ZivraKeyStorage *m_secondary = nullptr;
    ZivraKeychainErrorCounter *m_errorCounter = nullptr;
    bool m_primaryDegraded = false;
    mutable QRecursiveMutex m_mutex;
    Clock m_clock;
    QString m_diagnosticsProgram;
    QStringList m_diagnosticsArguments;
    bool m_routesKeychainCalls = false;
};
