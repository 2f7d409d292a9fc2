#include "crypto/keystorage/zivrathreadedkeystorage.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <memory>

using ZivraKeychainThreaded::Op;
using ZivraKeychainThreaded::Outcome;
using ZivraKeychainThreaded::Request;

ZivraKeychainThreaded::Request::~Request()
{
    ZivraKeyStorage::wipe(data);
    ZivraKeyStorage::wipe(result);
}

ZivraKeychainWorker::ZivraKeychainWorker(ZivraKeyStorage *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    if (m_store)
        m_store->setParent(this);
}

void ZivraKeychainWorker::process(const std::shared_ptr<Request> &request)
{
    bool ok = false;
    QByteArray result;
    ZivraKeyStorage::Error error = ZivraKeyStorage::NoError;
    QString errorString;

    if (!m_store) {
        error = ZivraKeyStorage::OtherError;
        errorString = QStringLiteral("inner keychain backend is null");
    } else {
        switch (request->op) {
        case Op::Write:
            ok = m_store->writeSecret(request->key, request->data);
            if (!ok)
                errorString = m_store->lastError();
            break;
        case Op::Read:
            result = m_store->readSecret(request->key, &error);
            if (error != ZivraKeyStorage::NoError)
                errorString = m_store->lastError();
            break;
        case Op::Delete:
            ok = m_store->deleteSecret(request->key);
            if (!ok)
                errorString = m_store->lastError();
            break;
        case Op::Contains:
            ok = m_store->containsSecret(request->key);
            break;
        }
    }

    QMutexLocker locker(&request->mutex);
    request->ok = ok;
    request->result = result;
    ZivraKeyStorage::wipe(result);
    request->error = error;
    request->errorString = errorString;
    request->done = true;
    request->cond.wakeOne();
}

ZivraThreadedKeyStorage::ZivraThreadedKeyStorage(ZivraKeyStorage *inner, int timeoutMs, QObject *parent)
    : ZivraKeyStorage(parent)
    , m_timeoutMs(timeoutMs < 1 ? DefaultTimeoutMs : timeoutMs)
    , m_available(inner ? inner->isAvailable() : false)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("ZivraKeychainWorker"));
    m_worker = new ZivraKeychainWorker(inner);
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
    qInfo() << "[KeyStorage] ZivraThreadedKeyStorage: Initialized" << "(timeout:" << m_timeoutMs
            << "ms, available:" << (m_available ? "true" : "false") << ")";
}

ZivraThreadedKeyStorage::~ZivraThreadedKeyStorage()
{
    if (m_thread) {
        m_thread->quit();
        if (m_thread->wait(QDeadlineTimer(m_shutdownWaitMs))) {
            delete m_worker;
            delete m_thread;
        } else {
            // Left alive on purpose: shutdown must not hang on a stuck keychain call.
            qWarning() << "[KeyStorage] ZivraThreadedKeyStorage: worker thread did not"
                       << "stop within" << m_shutdownWaitMs
                       << "ms (likely a hung keychain call); leaking it to avoid"
                       << "blocking shutdown.";
            // Should the call come back after all, the thread tidies up after itself.
            ZivraKeychainWorker *worker = m_worker;
            QThread *thread = m_thread;
            auto cleaned = std::make_shared<std::atomic_bool>(false);
            auto cleanup = [worker, thread, cleaned] {
                if (!cleaned->exchange(true)) {
                    delete worker;
                    thread->deleteLater();
                }
            };
            QObject::connect(thread, &QThread::finished, thread, cleanup, Qt::DirectConnection);
            if (thread->isFinished())
                cleanup();
        }
    }
    m_worker = nullptr;
    m_thread = nullptr;
}

Outcome ZivraThreadedKeyStorage::dispatchAndWait(Op op, const QString &key, const QByteArray &data)
{
    Outcome outcome;
    if (!m_worker || !m_thread || !m_thread->isRunning()) {
        outcome.error = OtherError;
        outcome.errorString = QStringLiteral("keychain worker thread not running");
        return outcome;
    }

    auto request = std::make_shared<Request>();
    request->op = op;
    request->key = key;
    request->data = data;

    ZivraKeychainWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, request] { worker->process(request); }, Qt::QueuedConnection);

    const QDeadlineTimer deadline(m_timeoutMs);
    QMutexLocker locker(&request->mutex);
    while (!request->done) {
        if (!request->cond.wait(&request->mutex, deadline) && !request->done) {
            request->abandoned = true;
            outcome.error = OtherError;
            outcome.errorString = QStringLiteral("keychain operation timed out after %1 ms").arg(m_timeoutMs);
            qWarning() << "[KeyStorage] ZivraThreadedKeyStorage: operation" << static_cast<int>(op)
                                 << "for key" << key << "TIMED OUT after" << m_timeoutMs
                                 << "ms — abandoning; any late result is discarded";
            return outcome;
        }
    }
    outcome.completed = true;
    outcome.ok = request->ok;
    outcome.data = request->result;
    outcome.error = request->error;
    outcome.errorString = request->errorString;
    return outcome;
}

bool ZivraThreadedKeyStorage::writeSecret(const QString &key, const QByteArray &data)
{
    QMutexLocker locker(&m_mutex);
    const Outcome outcome = dispatchAndWait(Op::Write, key, data);
    m_lastError = outcome.errorString;
    return outcome.completed && outcome.ok;
}

QByteArray ZivraThreadedKeyStorage::readSecret(const QString &key, Error *error)
{
    QMutexLocker locker(&m_mutex);
    const Outcome outcome = dispatchAndWait(Op::Read, key, QByteArray());
    m_lastError = outcome.errorString;
    if (error)
        *error = outcome.completed ? outcome.error : OtherError;
    return outcome.completed ? outcome.data : QByteArray();
}

bool ZivraThreadedKeyStorage::deleteSecret(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    const Outcome outcome = dispatchAndWait(Op::Delete, key, QByteArray());
    m_lastError = outcome.errorString;
    return outcome.completed && outcome.ok;
}

bool ZivraThreadedKeyStorage::containsSecret(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    const Outcome outcome = dispatchAndWait(Op::Contains, key, QByteArray());
    m_lastError = outcome.errorString;
    return outcome.completed && outcome.ok;
}

bool ZivraThreadedKeyStorage::isAvailable() const
{
    return m_available;
}
