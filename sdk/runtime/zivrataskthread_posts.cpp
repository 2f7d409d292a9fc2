// Backups, login and registration posts, and profile jobs of the task thread.

#include "runtime/zivrataskthread.h"

#include "environment/zivranam.h"
#include "keys/zivraaccount.h"
#include "keys/zivraregistercheckcontext.h"
#include "keys/zivraregistercheckgetsaltcontext.h"
#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/users/zivracontactbackupcontext.h"
#include "messaging/users/zivrauser.h"
#include "messaging/users/zivrauserprofilegetcontext.h"
#include "messaging/users/zivrauservalidateupdate.h"
#include "net/zivraconvobackupcontext.h"
#include "net/zivraprofilejobcontext.h"
#include "net/zivraurls.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivrarestengine_p.h"
#include "runtime/zivrataskservice.h"

#include <QDebug>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// A profile job ended early is released like a finished one, unless its
// owner deletes it itself.
void finishJobEarly(ZivraProfileJobContext *job, const QString &error)
{
    job->m_aborted = true;
    job->m_errorText = error;
    emit job->signalJobCompleted(job);
    if (job->m_deleteWhenDone && !job->m_args.contains(SvcArgOwnerDeletesJob))
        job->deleteLater();
}

} // namespace

void ZivraTaskThread::postNetworkRequestConvoBackup(ZivraConvoBackupContext *context)
{
    if (!context)
        return;

    const bool due =
        ZivraCore::ZivraConvo::convoListNeedsBackup() && !m_convoBackupSuspended.load() && m_convoBackupEnabled.load();
    if (!due) {
        if (context->m_deleteWhenDone)
            context->deleteLater();
        else
            emit context->signalRequestCompleted(context);
        return;
    }

    const QList<ZivraCore::ZivraUser *> users = ZivraCore::ZivraConvo::activeSessionGetConvoUsersWithoutKeys();
    if (!users.isEmpty()) {
        auto *validation = new ZivraUserValidateUpdate(context->m_session, users, false, false, 0);
        validation->setArg(SvcArgConvoBackupContext, QVariant::fromValue(static_cast<QObject *>(context)));
        // The backup may go before its validation ends.
        connect(context, &QObject::destroyed, validation,
                [validation]() { validation->m_args.remove(SvcArgConvoBackupContext); });
        connect(validation, &ZivraUserValidateUpdate::signalRequestCompleted, this,
                &ZivraTaskThread::slotConvoBackupValidation);
        emit signalConvoBackupValidation(validation);
        return;
    }

    context->m_elapsed.start();
    postNetworkRequest(context);
}

void ZivraTaskThread::slotConvoBackupValidation(ZivraUserValidateUpdate *validation)
{
    if (!validation)
        return;

    auto *backup =
        qobject_cast<ZivraConvoBackupContext *>(validation->getArg(SvcArgConvoBackupContext).value<QObject *>());
    const qint32 apiCode = validation->m_apiCode;
    const QString errorText = validation->m_errorText;
    validation->deleteLater();

    if (apiCode != 0) {
        qWarning().noquote() << QStringLiteral("TASK THREAD: convoBackupValidation error:") + errorText;
        // The backup still ends, with the validation's failure.
        if (backup) {
            backup->m_apiCode = apiCode;
            backup->m_errorText = errorText;
            processRequestAbort(backup, errorText, nullptr, true);
        }
        return;
    }

    if (!backup)
        return;
    backup->m_elapsed.start();
    postNetworkRequest(backup);
}

void ZivraTaskThread::postNetworkRequestContactBackup(ZivraContactBackupContext *context)
{
    if (!context)
        return;

    const ZivraCore::ZivraAccount *account = context->m_session ? context->m_session->getAccount() : nullptr;
    const bool due =
        account && account->getNeedsBackup() && !m_contactBackupSuspended.load() && m_contactBackupEnabled.load();
    if (!due) {
        if (context->m_deleteWhenDone)
            context->deleteLater();
        else
            emit context->signalRequestCompleted(context);
        return;
    }

    context->m_elapsed.start();
    postNetworkRequest(context);
}

void ZivraTaskThread::postNetworkRequestLU(ZivraLoginContext *context)
{
    ZivraRest::postLogin(context, [this](ZivraRequestContext *c) { return postNetworkRequest(c); });
}

void ZivraTaskThread::postNetworkRequestRC(ZivraRegisterCheckGetSaltContext *context)
{
    ZivraRest::postRegisterCheck(context, [this](ZivraRequestContext *c) { return postNetworkRequest(c); });
}

void ZivraTaskThread::postNetworkRequestRU(ZivraRegisterCheckContext *context)
{
    ZivraRest::postRegisterUser(context, [this](ZivraRequestContext *c) { return postNetworkRequest(c); });
}

void ZivraTaskThread::slotMakeJob(ZivraJobContext *job)
{
    if (!job)
        return;

    if (job->m_delayMs > 0) {
        const int delay = job->m_delayMs;
        QPointer<ZivraJobContext> guard(job);
        QTimer::singleShot(delay, delay >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, this, [guard]() {
            if (guard)
                guard->slotProcessDeferredTask();
        });
        return;
    }

    if (job->m_jobType == ZivraJobContext::ProfileDownloadJob)
        postNetworkJob(qobject_cast<ZivraProfileJobContext *>(job));
}

void ZivraTaskThread::postNetworkJob(ZivraProfileJobContext *job)
{
    if (!job)
        return;

    if (m_pool.isEmpty()) {
        qInfo("TASK THREAD: Unable to process profile job, network managers are empty (logged out).");
        finishJobEarly(job, QStringLiteral("Task thread logged out."));
        return;
    }

    for (ZivraNAM *nam : std::as_const(m_pool))
        nam->connectToHostEncrypted(ZivraURLs::getHost(), quint16(ZivraURLs::getPort()),
                                    QSslConfiguration::defaultConfiguration());

    if (job->m_users.isEmpty()) {
        qInfo("USER PROFILE JOBS JOB: No qualifying users to refresh, request competed.");
        finishJobEarly(job, QStringLiteral("No qualifying users to refresh."));
        return;
    }

    const int take = qMin(qMax(job->m_batchSize, 1), int(job->m_users.size()));
    int dispatched = 0;
    for (int i = 0; i < take; ++i) {
        ZivraCore::ZivraUser *user = job->m_users.takeFirst();
        if (!user || user->getUserID().isEmpty())
            continue;
        auto *request = new ZivraUserProfileGetContext(user->getSession(), user, ++m_profileRequestCounter);
        request->m_deleteWhenDone = true;
        request->m_profileJob = job;
        if (slotMakeRequest(request))
            ++dispatched;
    }

    qInfo().noquote()
        << QStringLiteral("USER PROFILE JOB: %1/%2 batch requests dispatched").arg(dispatched).arg(job->m_total);

    if (!job->m_users.isEmpty())
        m_service->makeRequest(job, job->m_deleteWhenDone, job->m_batchDelayMs);
}
