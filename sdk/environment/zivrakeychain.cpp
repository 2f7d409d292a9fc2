#include "environment/zivrakeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

namespace {

QMutex s_accountMutex;
QString s_account;

// Long enough for a running secret service, short enough not to stall
// start-up when none answers.
constexpr int ReadTimeoutMs = 3000;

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
    const QString key = account();
    if (key.isEmpty() || service.isEmpty())
        return QString();
    // The job reports through the event loop, which needs an application.
    if (!QCoreApplication::instance())
        return QString();

    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished] { finished = true; });
    job->start();
    timer.start(ReadTimeoutMs);
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        qWarning() << "KEYCHAIN: no answer for" << service << "- continuing without it.";
        if (guard) {
            QObject::disconnect(guard, nullptr, &loop, nullptr);
            // Cleans itself up whenever the keychain answers.
            guard->setAutoDelete(true);
        }
        return QString();
    }

    QString password;
    if (job->error() == QKeychain::NoError)
        password = job->textData();
    else if (job->error() != QKeychain::EntryNotFound)
        qWarning() << "KEYCHAIN: reading" << service << "failed:" << job->errorString();
    delete job;
    return password;
}
