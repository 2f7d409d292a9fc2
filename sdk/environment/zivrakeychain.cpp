#include "environment/zivrakeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <algorithm>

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

QString ZivraKeychain::readPassword(const QString &service)
{
    const QString key = accountFor(service);
    if (key.isEmpty())
        return QString();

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

bool ZivraKeychain::writePassword(const QString &service, const QString &password)
{
    const QString key = accountFor(service);
    if (key.isEmpty())
        return false;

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

bool ZivraKeychain::deletePassword(const QString &service)
{
    const QString key = accountFor(service);
    if (key.isEmpty())
        return false;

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
