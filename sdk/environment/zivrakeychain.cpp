#include "environment/zivrakeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <memory>

namespace {

QMutex s_accountMutex;
QString s_account;

// Long enough for a running secret service, short enough not to stall
// start-up when none answers.
constexpr int JobTimeoutMs = 3000;

void wipe(QString &text)
{
    if (!text.isEmpty())
        std::fill(text.data(), text.data() + text.size(), QChar(0));
    text.clear();
}

QMutex s_contextMutex;
QPointer<QObject> s_context;

// Room for one job that is already running on the keychain thread plus this
// call's own job.
constexpr int RoutedWaitMs = 2 * JobTimeoutMs + 1000;

// A password copy that travels to the keychain thread and is wiped after.
struct SecretText
{
    QString text;
    ~SecretText() { wipe(text); }
};

template<typename T>
struct RoutedCall
{
    QMutex mutex;
    QWaitCondition cond;
    bool done = false;
    T result {};
};

// Runs `call` on the keychain thread when one is installed and this is not
// it; `failed` when it does not answer in time. `call` holds only copies:
// after a time-out it still runs, into state nobody reads.
template<typename T, typename Call>
T onKeychainThread(const QString &service, Call call, T failed)
{
    QPointer<QObject> context;
    {
        QMutexLocker locker(&s_contextMutex);
        context = s_context;
    }
    if (!context || context->thread() == QThread::currentThread())
        return call();
    if (!context->thread()->isRunning()) {
        qWarning() << "KEYCHAIN: the keychain thread is not running -" << service << "skipped.";
        return failed;
    }
    auto state = std::make_shared<RoutedCall<T>>();
    QMetaObject::invokeMethod(
        context.data(),
        [state, call]() mutable {
            T result = call();
            QMutexLocker locker(&state->mutex);
            state->result = std::move(result);
            state->done = true;
            state->cond.wakeOne();
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(RoutedWaitMs);
    QMutexLocker locker(&state->mutex);
    while (!state->done) {
        if (!state->cond.wait(&state->mutex, deadline) && !state->done) {
            qWarning() << "KEYCHAIN: the keychain thread did not answer for" << service << "- continuing without it.";
            return failed;
        }
    }
    T result = std::move(state->result);
    return result;
}

// Runs the job to its end or the time-out. Returns false on time-out, after
// which the job deletes itself whenever the keychain answers.
bool runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QPointer<QKeychain::Job> guard(job);
    job->start();
    timer.start(JobTimeoutMs);
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished && guard) {
        QObject::disconnect(guard, nullptr, &loop, nullptr);
        guard->setAutoDelete(true);
    }
    return finished;
}

// The account, or empty when the call cannot be made.
QString accountFor(const QString &service)
{
    const QString key = ZivraKeychain::account();
    // The jobs report through the event loop, which needs an application.
    if (key.isEmpty() || service.isEmpty() || !QCoreApplication::instance())
        return QString();
    return key;
}

} // namespace

void ZivraKeychain::setAccount(const QString &account)
{
    QMutexLocker locker(&s_accountMutex);
    s_account = account;
}

QString ZivraKeychain::account()
{
    QMutexLocker locker(&s_accountMutex);
    return s_account;
}

void ZivraKeychain::setKeychainThreadContext(QObject *context)
{
    QMutexLocker locker(&s_contextMutex);
    s_context = context;
}

void ZivraKeychain::clearKeychainThreadContext(QObject *expected)
{
    QMutexLocker locker(&s_contextMutex);
    if (s_context == expected)
        s_context = nullptr;
}

QObject *ZivraKeychain::keychainThreadContext()
{
    QMutexLocker locker(&s_contextMutex);
    return s_context.data();
}

namespace {

QString readPasswordHere(const QString &service, const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    if (!runJob(job)) {
        qWarning() << "KEYCHAIN: no answer for" << service << "- continuing without it.";
        return QString();
    }
    QString password;
    if (job->error() == QKeychain::NoError)
        password = QString::fromUtf8(job->binaryData());
    else if (job->error() != QKeychain::EntryNotFound)
        qWarning() << "KEYCHAIN: reading" << service << "failed:" << job->errorString();
    delete job;
    return password;
}

bool writePasswordHere(const QString &service, const QString &key, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    QByteArray data = password.toUtf8();
    job->setBinaryData(data);
    std::fill(data.begin(), data.end(), '\0');
    if (!runJob(job)) {
        qWarning() << "KEYCHAIN: no answer for" << service << "- password not stored.";
        return false;
    }
    const bool stored = job->error() == QKeychain::NoError;
    if (!stored)
        qWarning() << "KEYCHAIN: storing" << service << "failed:" << job->errorString();
    delete job;
    return stored;
}

bool deletePasswordHere(const QString &service, const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    if (!runJob(job)) {
        qWarning() << "KEYCHAIN: no answer for" << service << "- password not deleted.";
        return false;
    }
    const bool deleted = job->error() == QKeychain::NoError;
    delete job;
    return deleted;
}

} // namespace

QString ZivraKeychain::readPassword(const QString &service)
{
    const QString key = accountFor(service);
    if (key.isEmpty())
        return QString();
    return onKeychainThread<QString>(
        service, [service, key] { return readPasswordHere(service, key); }, QString());
}

bool ZivraKeychain::writePassword(const QString &service, const QString &password)
{
    const QString key = accountFor(service);
    if (key.isEmpty())
        return false;
    auto secret = std::make_shared<SecretText>();
    secret->text = password;
    return onKeychainThread<bool>(
        service, [service, key, secret] { return writePasswordHere(service, key, secret->text); }, false);
}

bool ZivraKeychain::deletePassword(const QString &service)
{
    const QString key = accountFor(service);
    if (key.isEmpty())
        return false;
    return onKeychainThread<bool>(
        service, [service, key] { return deletePasswordHere(service, key); }, false);
}

void keychainSetAccount(const QString &account)
{
    ZivraKeychain::setAccount(account);
}

bool keychainSavePassword(const char *password, const char *service)
{
    if (!password || !service)
        return false;
    QString text = QString::fromUtf8(password);
    const bool stored = ZivraKeychain::writePassword(QString::fromUtf8(service), text);
    wipe(text);
    return stored;
}

QString keychainGetPassword(const char *service)
{
    return service ? ZivraKeychain::readPassword(QString::fromUtf8(service)) : QString();
}

bool keychainDeletePassword(const char *service)
{
    return service ? ZivraKeychain::deletePassword(QString::fromUtf8(service)) : false;
}
