#include "runtime/zivradatabasethread.h"

#include "db/zivradbadapter.h"
#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "files/zivrafiletransferservice.h"
#include "keys/zivraappcontext.h"
#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"
#include "util/zivrautil.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace {

const char kStatePrefix[] = "DATABASE THREAD: ";
const char kLoggedOutText[] = "Request could not be completed, database service is logged out.";
constexpr quint64 kAttachmentSweepMs = 600000;
constexpr long long kCacheInterval = 300;

QString loggedName(const QString &name)
{
    if (ZivraLogger::m_isProduction.load() || ZivraLogger::m_loggingEmulateProduction.load())
        return QStringLiteral("<redacted>");
    return name;
}

} // namespace

ZivraDatabaseThread::ZivraDatabaseThread(QThread *thread, ZivraDatabaseService *service)
    : QObject(nullptr)
    , m_service(service)
{
    qRegisterMetaType<ZivraCore::ZivraConvo *>("ZivraCore::ZivraConvo*");
    qRegisterMetaType<ZivraRequestContext *>("ZivraRequestContext*");

    ZivraServiceFrame::adoptWorker(this, thread);
    ZivraServiceFrame::connectLogin(service, this);
    connect(service, &ZivraDatabaseService::signalMarkReadMsgs, this, &ZivraDatabaseThread::slotMarkReadMsgs,
            Qt::QueuedConnection);
    connect(service, &ZivraDatabaseService::signalDbCorruptionDetected, this,
            &ZivraDatabaseThread::slotDbCorruptionDetected, Qt::QueuedConnection);
    connect(service, &ZivraDatabaseService::signalMakeRequest, this, &ZivraDatabaseThread::slotMakeRequest,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraDatabaseThread::~ZivraDatabaseThread()
{
    qInfo("DATABASE THREAD: Worker Destroyed.");
}

ZivraThreadState ZivraDatabaseThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

void ZivraDatabaseThread::setThreadState(ZivraThreadState state)
{
    m_threadState = state;
    ZivraServiceFrame::logThreadState(kStatePrefix, state);
    m_service->databaseThreadState(state);
}

void ZivraDatabaseThread::slotLogin()
{
    QWriteLocker locker(&m_lock);
    if (m_threadState == ThreadLoggedIn)
        return;
    setThreadState(ThreadLoggedIn);
}

void ZivraDatabaseThread::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_threadState != ThreadLoggedIn)
        return;

    if (const int count = ZivraDBAdapter::queryDeleteDeleteInvalidMessageTypes(); count > 0)
        qInfo("DATABASE THREAD: deleted %d invalid message types.", count);
    if (const int count = ZivraDBAdapter::queryDeleteDuplicateMessages(); count > 0)
        qInfo("DATABASE THREAD: deleted %d duplicate messages.", count);
    if (const int count = ZivraDBAdapter::deleteInboxMessageStubs(); count > 0)
        qInfo("DATABASE THREAD: deleted %d undownloaded messages.", count);

    setThreadState(ThreadLoggedOut);
}

void ZivraDatabaseThread::slotMarkReadMsgs(ZivraCore::ZivraConvo *convo, bool isLocal)
{
    if (!convo || threadState() != ThreadLoggedIn)
        return;

    convo->deviceSyncMarkMessages(isLocal);
    if (isLocal) {
        ZivraCore::ZivraRuntime::swbSvcReportDeviceSync(
            convo->getSession(), convo->vGroupID(), convo->readTime(), convo->lastReadMsgTime(),
            ZivraCore::ZivraConvo::getTotalUnreadMessageCount(), convo->lastReadSenderUserIDHash(),
            convo->lastReadTtl(), QStringLiteral("READ-SYNC UPDATE"));
    }
    if (convo->isMarkedAsUnread() && !convo->containsUnread())
        convo->setIsMarkedAsUnread(false);
}

bool ZivraDatabaseThread::slotDbCorruptionDetected()
{
    qCritical("DATABASE CORRUPTION DETECTED: triggering integrity check.");
    ZivraDBAdapter::integrityCheck();
    qCritical("DATABASE CORRUPTION DETECTED: notifying application.");
    emit m_service->signalDbCorruptionNotify();
    return true;
}

void ZivraDatabaseThread::slotProcessExpirations(long currentTime)
{
    if (threadState() != ThreadLoggedIn)
        return;

    cleanupAttachments();
    const QList<ZivraCore::ZivraSession *> sessions = ZivraCore::ZivraSession::getAllSessions();
    for (ZivraCore::ZivraSession *session : sessions)
        ZivraCore::ZivraConvo::cacheMaintenance(session, currentTime, kCacheInterval);
}

void ZivraDatabaseThread::slotMakeRequest(ZivraRequestContext *context)
{
    if (!context)
        return;

    // A context queued while logged in but delivered after a logout, or one
    // that has no local work, still has to reach its completion: the
    // submitter is waiting for it.
    const bool loggedIn = threadState() == ThreadLoggedIn;
    if (loggedIn && context->m_taskExecution) {
        context->processTaskExecution();
    } else {
        const QString text = loggedIn ? QStringLiteral("Request could not be completed, not a local request.")
                                      : QString::fromLatin1(kLoggedOutText);
        qCritical("%s", qPrintable(context->typeName() + QStringLiteral(": ") + text));
        context->m_apiCode = -100;
        context->m_errorText = text;
        context->processAbort(true);
    }

    if (context->m_deleteWhenDone)
        context->deleteLater();
}

void ZivraDatabaseThread::cleanupAttachments()
{
    // Without an initialised runtime there is no policy to allow a sweep.
    if (!ZivraCore::ZivraRuntime::m_initialized)
        return;
    const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    if (!env || !env->enableCleanAttachments())
        return;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Unsigned on purpose: a clock set back in time allows a sweep at once.
    if (static_cast<quint64>(now - m_lastAttachmentCleanup) < kAttachmentSweepMs)
        return;
    m_lastAttachmentCleanup = now;

    qInfo("Checking for unused message attachments:");

    QDir *dir = ZivraAppContext::getAttachmentsDir();
    if (!dir)
        return;
    QStringList names;
    const QStringList entries =
        dir->entryList(QStringList { QStringLiteral("*") }, QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : entries) {
        if (!name.endsWith(QStringLiteral("_tmp")))
            names.append(name);
    }
    if (names.isEmpty())
        return;

    qInfo("There are %lld attachment files", static_cast<long long>(names.size()));
    bool readable = false;
    const QStringList referenced = ZivraDBAdapter::getFileMessageGUIDs(&readable);
    // Unread references would make every attachment look unused.
    if (!readable) {
        qWarning("Attachment clean-up skipped: the stored file messages could not be read.");
        return;
    }
    for (const QString &name : std::as_const(names)) {
        if (referenced.contains(name))
            continue;
        ZivraCore::ZivraRuntime::ftCommand(ZivraFileTransferService::CommandRemoveContent, name);
        // Attachments are decrypted user data: overwritten before removal.
        if (ZivraUtil::deleteFile(dir->absoluteFilePath(name)))
            qInfo("%s",
                  qPrintable(QStringLiteral("Removed attachment with which has no associated message: ")
                             + loggedName(name)));
        else
            qWarning("%s",
                     qPrintable(QStringLiteral("Failed to remove attachment with which has no associated message: ")
                                + loggedName(name)));
    }
}
