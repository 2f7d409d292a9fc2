#include "crypto/keystorage/zivraqtkeychainkeystorage.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMutexLocker>

#include <memory>

namespace {

const char NoEventLoopText[] = "no application event loop for keychain jobs";

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const
    {
        if (job)
            job->deleteLater();
    }
};
template<typename T>
using JobPtr = std::unique_ptr<T, JobDeleter>;

template<typename T>
JobPtr<T> makeJob(const QString &service, const QString &key)
{
    JobPtr<T> job(new T(service));
    job->setKey(key);
    // Secrets must never land in a plain-text settings file.
    job->setInsecureFallback(false);
    return job;
}

} // namespace

ZivraQtKeychainKeyStorage::ZivraQtKeychainKeyStorage(const QString &service, QObject *parent)
    : ZivraKeyStorage(parent)
    , m_service(service)
{
    qInfo() << "[KeyStorage] ZivraQtKeychainKeyStorage: Initialized with service:" << m_service;
}

ZivraKeyStorage::Error ZivraQtKeychainKeyStorage::mapError(int keychainError)
{
    switch (keychainError) {
    case QKeychain::NoError:
        return NoError;
    case QKeychain::EntryNotFound:
        return EntryNotFound;
    case QKeychain::AccessDeniedByUser:
        return AccessDeniedByUser;
    case QKeychain::AccessDenied:
        return AccessDenied;
    case QKeychain::NoBackendAvailable:
        return NoBackendAvailable;
    default: // CouldNotDeleteEntry and anything newer
        return OtherError;
    }
}

bool ZivraQtKeychainKeyStorage::execJobSync(QKeychain::Job *job)
{
    QEventLoop loop;
    job->setAutoDelete(false);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    job->start();
    // The job may already have finished inside start().
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // This QtKeychain has no JobExecutor::detachJob: its executor releases its
    // queue on the job's finished signal, which has been emitted here, so no
    // queued job waits on this one.
    QObject::disconnect(job, nullptr, &loop, nullptr);
    return job->error() == QKeychain::NoError;
}

bool ZivraQtKeychainKeyStorage::writeSecret(const QString &key, const QByteArray &data)
{
    QMutexLocker locker(&m_mutex);
    if (!QCoreApplication::instance()) {
        m_lastError = QString::fromLatin1(NoEventLoopText);
        qCritical() << "[KeyStorage] ZivraQtKeychainKeyStorage::writeSecret: FAILED for key" << key
                    << "- error:" << m_lastError;
        return false;
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(data);
    const bool ok = execJobSync(job.get());
    // Drop the job's copy of the secret before it waits for deletion.
    job->setBinaryData(QByteArray());
    if (ok) {
        m_lastError.clear();
        qInfo() << "[KeyStorage] ZivraQtKeychainKeyStorage::writeSecret: OK for key" << key << "("
                << data.size() << "bytes)";
    } else {
        m_lastError = job->errorString();
        qCritical() << "[KeyStorage] ZivraQtKeychainKeyStorage::writeSecret: FAILED for key" << key
                    << "- error:" << m_lastError;
    }
    return ok;
}

QByteArray ZivraQtKeychainKeyStorage::readSecret(const QString &key, Error *error)
{
    QMutexLocker locker(&m_mutex);
    if (!QCoreApplication::instance()) {
        m_lastError = QString::fromLatin1(NoEventLoopText);
        if (error)
            *error = OtherError;
        qCritical() << "[KeyStorage] ZivraQtKeychainKeyStorage::readSecret: FAILED for key" << key
                    << "- error:" << m_lastError;
        return QByteArray();
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    if (execJobSync(job.get())) {
        QByteArray result = job->binaryData();
        if (error)
            *error = NoError;
        m_lastError.clear();
        qInfo() << "[KeyStorage] ZivraQtKeychainKeyStorage::readSecret: OK for key" << key << "("
                << result.size() << "bytes)";
        return result;
    }
    if (error)
        *error = mapError(job->error());
    m_lastError = job->errorString();
    if (job->error() != QKeychain::EntryNotFound)
        qCritical() << "[KeyStorage] ZivraQtKeychainKeyStorage::readSecret: FAILED for key" << key
                    << "- error:" << m_lastError;
    return QByteArray();
}

bool ZivraQtKeychainKeyStorage::deleteSecret(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    bool done = false;
    if (!QCoreApplication::instance()) {
        m_lastError = QString::fromLatin1(NoEventLoopText);
    } else {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
        done = execJobSync(job.get()) || job->error() == QKeychain::EntryNotFound;
        if (done)
            m_lastError.clear();
        else
            m_lastError = job->errorString();
    }
    if (done)
        qInfo() << "[KeyStorage] ZivraQtKeychainKeyStorage::deleteSecret: OK for key" << key;
    else
        qCritical() << "[KeyStorage] ZivraQtKeychainKeyStorage::deleteSecret: FAILED for key" << key
                    << "- error:" << m_lastError;
    return done;
}

bool ZivraQtKeychainKeyStorage::containsSecret(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    Error error = OtherError;
    QByteArray data = readSecret(key, &error);
    const bool present = error == NoError && !data.isEmpty();
    wipe(data);
    return present;
}

bool ZivraQtKeychainKeyStorage::isAvailable() const
{
    // This QtKeychain offers no availability query; the Secret Service needs
    // a session bus and the jobs need an application event loop.
    return QCoreApplication::instance() && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}
