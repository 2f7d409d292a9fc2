#pragma once

#include "crypto/keystorage/zivrakeystorage.h"

#include <QMutex>
#include <QWaitCondition>

#include <memory>

class QThread;

namespace ZivraKeychainThreaded {

enum class Op { Write = 0, Read = 1, Delete = 2, Contains = 3 };

// Shared by the waiting caller and the call queued to the worker, so a late
// answer after a time-out lands in memory that is still alive.
struct Request
{
    ~Request();

    Op op = Op::Read;
    QString key;
    QByteArray data;

    QMutex mutex;
    QWaitCondition cond;
    bool done = false;
    bool abandoned = false;
    bool ok = false;
    QByteArray result;
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    QString errorString;
};

struct Outcome
{
    bool completed = false;
    bool ok = false;
    QByteArray data;
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    QString errorString;
};

} // namespace ZivraKeychainThreaded

// Lives on the worker thread and runs requests against the inner store.
class ZivraKeychainWorker : public QObject
{
    Q_OBJECT

public:
    explicit ZivraKeychainWorker(ZivraKeyStorage *store, QObject *parent = nullptr);

    void process(const std::shared_ptr<ZivraKeychainThreaded::Request> &request);

private:
    ZivraKeyStorage *m_store;
};

// Runs another store on the thread "ZivraKeychainWorker"; a caller waits at
// most the time-out and then gets a failure, the late result is dropped.
class ZivraThreadedKeyStorage : public ZivraKeyStorage
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 10000;
    static constexpr int ShutdownWaitMs = 3000;

    // Takes ownership of `inner`, which moves to the worker thread.
    ZivraThreadedKeyStorage(ZivraKeyStorage *inner, int timeoutMs, QObject *parent = nullptr);
    ~ZivraThreadedKeyStorage() override;

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool containsSecret(const QString &key) override;
    bool isAvailable() const override;

    int timeoutMs() const { return m_timeoutMs; }
    QThread *workerThread() const { return m_thread; }
    // Lives on the worker thread; other keychain callers are routed to it.
    ZivraKeychainWorker *worker() const { return m_worker; }

    // How long destruction waits for the worker thread; tests shorten it.
    void setShutdownWaitMs(int ms) { m_shutdownWaitMs = ms; }

    ZivraKeychainThreaded::Outcome dispatchAndWait(ZivraKeychainThreaded::Op op, const QString &key,
                                                   const QByteArray &data);

private:
    QThread *m_thread = nullptr;
    ZivraKeychainWorker *m_worker = nullptr;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_shutdownWaitMs = ShutdownWaitMs;
    bool m_available = false;
    QMutex m_mutex;
};
