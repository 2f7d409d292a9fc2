// Forwarding calls: each finds its service in the singleton and calls it,
// with a neutral result while the runtime is not initialised or the
// service is missing.

#include "runtime/zivraruntime.h"

#include "environment/zivrametricservice.h"
#include "files/zivrafiletransferservice.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/rooms/zivrasecureroommgr.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivradirsearchservice.h"
#include "runtime/zivradirsearchthread.h"
#include "runtime/zivrashredderservice.h"
#include "runtime/zivrashredderthread.h"
#include "runtime/zivrataskservice.h"
#include "switchboard/zivraswitchboardservice.h"

namespace ZivraCore {

namespace {

template<class Service, class Result, class Call>
Result forward(Service *(*accessor)(), Result neutral, Call call)
{
    if (!ZivraRuntime::m_initialized)
        return neutral;
    Service *service = accessor();
    if (!service)
        return neutral;
    return call(service);
}

} // namespace

// Task service.

bool ZivraRuntime::taskSvcLogin()
{
    return forward(&ZivraRuntime::taskSvc, false, [](ZivraTaskService *s) { return s->login(); });
}

bool ZivraRuntime::taskSvcLogout()
{
    return forward(&ZivraRuntime::taskSvc, false, [](ZivraTaskService *s) { return s->logout(); });
}

bool ZivraRuntime::taskSvcIsLoggedIn()
{
    return forward(&ZivraRuntime::taskSvc, false, [](ZivraTaskService *s) { return s->isLoggedIn(); });
}

bool ZivraRuntime::taskSvcResetNetwork()
{
    return forward(&ZivraRuntime::taskSvc, false, [](ZivraTaskService *s) { return s->resetNetwork(); });
}

bool ZivraRuntime::taskSvcMakeRequest(ZivraRequestContext *context, bool deleteWhenDone, int delay)
{
    return forward(&ZivraRuntime::taskSvc, false,
                   [&](ZivraTaskService *s) { return s->makeRequest(context, deleteWhenDone, delay); });
}

bool ZivraRuntime::taskSvcMakeRequest(ZivraJobContext *job, bool deleteWhenDone, int delay)
{
    return forward(&ZivraRuntime::taskSvc, false,
                   [&](ZivraTaskService *s) { return s->makeRequest(job, deleteWhenDone, delay); });
}

bool ZivraRuntime::taskSvcSuspendConvoBackup(bool suspend)
{
    return forward(&ZivraRuntime::taskSvc, false, [&](ZivraTaskService *s) { return s->suspendConvoBackUp(suspend); });
}

bool ZivraRuntime::taskSvcSuspendContactBackup(bool suspend)
{
    return forward(&ZivraRuntime::taskSvc, false,
                   [&](ZivraTaskService *s) { return s->suspendContactBackUp(suspend); });
}

bool ZivraRuntime::taskSvcEnableConvoBackup(bool enable)
{
    return forward(&ZivraRuntime::taskSvc, false, [&](ZivraTaskService *s) { return s->enableConvoBackUp(enable); });
}

bool ZivraRuntime::taskSvcEnableContactBackup(bool enable)
{
    return forward(&ZivraRuntime::taskSvc, false, [&](ZivraTaskService *s) { return s->enableContactBackUp(enable); });
}

bool ZivraRuntime::taskSvcIsConvoBackupEnabled()
{
    return forward(&ZivraRuntime::taskSvc, false, [](ZivraTaskService *s) { return s->isConvoBackupEnabled(); });
}

bool ZivraRuntime::taskSvcIsContactBackupEnabled()
{
    return forward(&ZivraRuntime::taskSvc, false, [](ZivraTaskService *s) { return s->isContactBackupEnabled(); });
}

// Message service.

bool ZivraRuntime::msgSvcLogin(ZivraSession *session)
{
    return forward(&ZivraRuntime::msgSvc, false, [&](ZivraMessageService *s) { return s->login(session, false); });
}

bool ZivraRuntime::msgSvcLogout(ZivraSession *session, ZivraStatusReason reason)
{
    return forward(&ZivraRuntime::msgSvc, false, [&](ZivraMessageService *s) {
        // Recovery requests wait in a queue from here on.
        if (ZivraSecureRoomMgr *rooms = getRoomMgr())
            rooms->enableQueuedRecoveryRequests();
        return s->logout(session, reason, false);
    });
}

bool ZivraRuntime::msgSvcIsLoggedIn()
{
    return forward(&ZivraRuntime::msgSvc, false, [](ZivraMessageService *s) { return s->isLoggedIn(); });
}

bool ZivraRuntime::msgSvcIsClientSynced()
{
    return forward(&ZivraRuntime::msgSvc, false, [](ZivraMessageService *s) { return s->isClientSynced(); });
}

bool ZivraRuntime::msgSvcResetNetwork()
{
    return forward(&ZivraRuntime::msgSvc, false, [](ZivraMessageService *s) { return s->resetNetwork(); });
}

bool ZivraRuntime::msgSvcScheduleDownload(ZivraSession *session, const QList<ZivraInbox *> &inboxes,
                                          ZivraApplicationState state)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->scheduleDownload(session, inboxes, state) > 0; });
}

bool ZivraRuntime::msgSvcScheduleCommitDeviceSync(ZivraApplicationState state, ZivraDeviceSyncList reports)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->scheduleCommitDeviceSync(state, reports); });
}

bool ZivraRuntime::msgSvcScheduleCommit(ZivraSession *session, ZivraApplicationState state, ZivraInbox *inbox,
                                        ZivraUserValidateUpdate *validate)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->scheduleCommit(session, state, inbox, validate); });
}

bool ZivraRuntime::mlsSvcScheduleCommit(ZivraSession *session, ZivraApplicationState state,
                                        const ZivraSwitchboardMetadata &metadata, const QByteArray &data)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->scheduleCommit(session, state, metadata, data); });
}

bool ZivraRuntime::mlsSvcUpdateChatNotifications(ZivraConvo *convo, bool enable)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->updateChatNotifications(convo, enable); });
}

bool ZivraRuntime::msgSvcMakeRequest(ZivraRequestContext *context, bool flag)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->makeRequestLegacy(context, flag); });
}

bool ZivraRuntime::msgSvcCommitSendConfirm(ZivraApplicationState state, ZivraSendContext *context, ZivraOutbox *outbox)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->commitSendConfirm(state, context, outbox); });
}

bool ZivraRuntime::msgSvcCacheMessages(ZivraConvo *convo, int count)
{
    return forward(&ZivraRuntime::msgSvc, false,
                   [&](ZivraMessageService *s) { return s->cacheMessages(convo, count); });
}

ZivraApplicationState ZivraRuntime::msgSvcSyncState()
{
    return forward(&ZivraRuntime::msgSvc, AppStateNotAvailable, [](ZivraMessageService *s) { return s->syncState(); });
}

QString ZivraRuntime::msgSvcSyncReport()
{
    return forward(&ZivraRuntime::msgSvc, QString(), [](ZivraMessageService *s) { return s->syncReport(); });
}

ZivraMessageResendMgr *ZivraRuntime::getMsgResendMgr()
{
    return forward(&ZivraRuntime::msgSvc, static_cast<ZivraMessageResendMgr *>(nullptr),
                   [](ZivraMessageService *s) { return s->msgResendMgr(); });
}

// Switchboard service.

bool ZivraRuntime::swbSvcLogin(ZivraSession *session, const QString &arg1, const QString &arg2, const QString &arg3,
                               const QString &arg4, bool flag)
{
    return forward(&ZivraRuntime::swbSvc, false,
                   [&](ZivraSwitchboardService *s) { return s->login(session, arg1, arg2, arg3, arg4, flag); });
}

bool ZivraRuntime::swbSvcLogout(int reason)
{
    // The typing side pauses whatever state the runtime is in; a runtime
    // that was never built has no manager to ask.
    if (ZivraRuntime *runtime = existing()) {
        if (runtime->m_typingIndicatorMgr)
            emit runtime->m_typingIndicatorMgr->sigPauseTypingIndicatorEvents();
    }
    return forward(&ZivraRuntime::swbSvc, false, [&](ZivraSwitchboardService *s) { return s->logout(reason); });
}

bool ZivraRuntime::swbSvcReportDeviceSync(ZivraSession *session, const QString &text, long long first, long long second,
                                          int count, QString text2, long value, QString text3)
{
    return forward(&ZivraRuntime::swbSvc, false, [&](ZivraSwitchboardService *s) {
        return s->reportDeviceSync(session, text, first, second, count, text2, value, text3);
    });
}

bool ZivraRuntime::swbSvcEnablePresence(ZivraSession *session, SBPresenceStatus status)
{
    return forward(&ZivraRuntime::swbSvc, false,
                   [&](ZivraSwitchboardService *s) { return s->enablePresence(session, status); });
}

bool ZivraRuntime::swbSvcIsLoggedIn()
{
    return forward(&ZivraRuntime::swbSvc, false, [](ZivraSwitchboardService *s) { return s->isLoggedIn(); });
}

QString ZivraRuntime::swbSvcSessionHost()
{
    return forward(&ZivraRuntime::swbSvc, QString(), [](ZivraSwitchboardService *s) { return s->sessionHost(); });
}

qint64 ZivraRuntime::swbSvcLoginTime()
{
    return forward(&ZivraRuntime::swbSvc, qint64(0), [](ZivraSwitchboardService *s) { return s->sessionLoginTime(); });
}

qint64 ZivraRuntime::swbSvcTotalMsgCount()
{
    return forward(&ZivraRuntime::swbSvc, qint64(0), [](ZivraSwitchboardService *s) { return s->totalMsgCount(); });
}

qint64 ZivraRuntime::swbSvcLastRecvClientMSN()
{
    return forward(&ZivraRuntime::swbSvc, qint64(0), [](ZivraSwitchboardService *s) { return s->lastRecvClientMSN(); });
}

qint64 ZivraRuntime::swbSvcErrorsMSN()
{
    return forward(&ZivraRuntime::swbSvc, qint64(0), [](ZivraSwitchboardService *s) { return s->errorsMSN(); });
}

qint64 ZivraRuntime::swbSvcErrorsDATA()
{
    return forward(&ZivraRuntime::swbSvc, qint64(0), [](ZivraSwitchboardService *s) { return s->errorsDATA(); });
}

ZivraApplicationState ZivraRuntime::swbSvcSyncState()
{
    return forward(&ZivraRuntime::swbSvc, AppStateNotAvailable,
                   [](ZivraSwitchboardService *s) { return s->syncState(); });
}

QString ZivraRuntime::swbSvcSyncReport()
{
    return forward(&ZivraRuntime::swbSvc, QString(), [](ZivraSwitchboardService *s) { return s->syncReport(); });
}

bool ZivraRuntime::swbSvcSyncDownloadLimit(long long limit)
{
    return forward(&ZivraRuntime::swbSvc, false,
                   [&](ZivraSwitchboardService *s) { return s->setSyncDownloadLimit(limit); });
}

bool ZivraRuntime::swbSvcSyncDownloadResume(ZivraSession *session)
{
    return forward(&ZivraRuntime::swbSvc, false,
                   [&](ZivraSwitchboardService *s) { return s->setSyncDownloadResume(session); });
}

bool ZivraRuntime::swbTriggerNetworkConnectivityDetect()
{
    return forward(&ZivraRuntime::swbSvc, false,
                   [](ZivraSwitchboardService *s) { return s->triggerNetworkConnectivityDetect(); });
}

// Shredder: the calls reach the shredder's thread object.

bool ZivraRuntime::shredderSvcStart()
{
    return forward(&ZivraRuntime::shredderSvcThread, false,
                   [](ZivraShredderThread *t) { return t->startShredderService(); });
}

bool ZivraRuntime::shredderSvcStop()
{
    return forward(&ZivraRuntime::shredderSvcThread, false,
                   [](ZivraShredderThread *t) { return t->stopShredderService(false); });
}

bool ZivraRuntime::shredderSvcSpeed(int speed)
{
    return forward(&ZivraRuntime::shredderSvcThread, false, [&](ZivraShredderThread *t) {
        t->setNewSpeed(speed);
        return true;
    });
}

bool ZivraRuntime::startSuperShredder()
{
    return forward(&ZivraRuntime::shredderSvcThread, false, [](ZivraShredderThread *t) {
        t->doSuperShred();
        return true;
    });
}

bool ZivraRuntime::cancelSuperShredder()
{
    return forward(&ZivraRuntime::shredderSvcThread, false, [](ZivraShredderThread *t) {
        t->cancelSuperShred();
        return true;
    });
}

// File transfer.

bool ZivraRuntime::ftSvcLogin(int proxyService)
{
    return forward(&ZivraRuntime::ftSvc, false, [&](ZivraFileTransferService *s) { return s->login(proxyService); });
}

bool ZivraRuntime::ftSvcLogin(const QString &arg1, const QString &arg2, const QString &arg3, const QString &arg4,
                              const QString &arg5, int value)
{
    return forward(&ZivraRuntime::ftSvc, false,
                   [&](ZivraFileTransferService *s) { return s->login(arg1, arg2, arg3, arg4, arg5, value); });
}

bool ZivraRuntime::ftSvcLogout()
{
    return forward(&ZivraRuntime::ftSvc, false, [](ZivraFileTransferService *s) { return s->logout(); });
}

bool ZivraRuntime::ftScheduleUpload(ZivraSession *session, ZivraConvo *convo, const QString &path,
                                    const FileInfo &fileInfo, unsigned int tag)
{
    return forward(&ZivraRuntime::ftSvc, false,
                   [&](ZivraFileTransferService *s) { return s->scheduleUpload(session, convo, path, fileInfo, tag); });
}

bool ZivraRuntime::ftScheduleUploadByteArray(ZivraSession *session, const QByteArray &data, const QString &name,
                                             const QByteArray &key, unsigned int tag, QString text)
{
    return forward(&ZivraRuntime::ftSvc, false, [&](ZivraFileTransferService *s) {
        return s->scheduleUploadByteArray(session, data, name, key, tag, text);
    });
}

bool ZivraRuntime::ftScheduleDownloadByteArray(ZivraSession *session, const QString &id, const QString &name,
                                               const QByteArray &key, unsigned int tag)
{
    return forward(&ZivraRuntime::ftSvc, false, [&](ZivraFileTransferService *s) {
        return s->scheduleDownloadByteArray(session, id, name, key, tag);
    });
}

bool ZivraRuntime::ftScheduleDownload(ZivraSession *session, const QString &id, const QString &path,
                                      const QByteArray &key, const QString &name, bool flag1, bool flag2,
                                      const QString &text)
{
    return forward(&ZivraRuntime::ftSvc, false, [&](ZivraFileTransferService *s) {
        return s->scheduleDownload(session, id, path, key, name, flag1, flag2, text);
    });
}

bool ZivraRuntime::ftCommand(ZivraFileTransferService::FileTransferCommand command, const QString &transferId)
{
    return forward(&ZivraRuntime::ftSvc, false,
                   [&](ZivraFileTransferService *s) { return s->command(command, transferId); });
}

QString ZivraRuntime::ftKelmUrl()
{
    return forward(&ZivraRuntime::ftSvc, QString(), [](ZivraFileTransferService *s) { return s->kelmUrl(); });
}

// Directory search, metrics, database.

bool ZivraRuntime::dsSvcLogin()
{
    return forward(&ZivraRuntime::dsSvc, false, [](ZivraDirSearchService *s) { return s->login(); });
}

bool ZivraRuntime::dsSvcLogout()
{
    return forward(&ZivraRuntime::dsSvc, false, [](ZivraDirSearchService *s) { return s->logout(); });
}

bool ZivraRuntime::dsCommand(ZivraSession *session, ZivraDirSearchService::DirSearchCommand command,
                             const QString &text)
{
    return forward(&ZivraRuntime::dsSvc, false,
                   [&](ZivraDirSearchService *s) { return s->command(session, command, text); });
}

bool ZivraRuntime::metricSvcLogin()
{
    return forward(&ZivraRuntime::metricSvc, false, [](ZivraMetricService *s) { return s->login(); });
}

bool ZivraRuntime::metricSvcLogout()
{
    return forward(&ZivraRuntime::metricSvc, false, [](ZivraMetricService *s) { return s->logout(); });
}

bool ZivraRuntime::dbSvcLogin()
{
    return forward(&ZivraRuntime::dbSvc, false, [](ZivraDatabaseService *s) { return s->login(); });
}

bool ZivraRuntime::dbSvcLogout()
{
    return forward(&ZivraRuntime::dbSvc, false, [](ZivraDatabaseService *s) { return s->logout(); });
}

bool ZivraRuntime::dbSvcMakeRequest(ZivraRequestContext *context, bool deleteWhenDone)
{
    return forward(&ZivraRuntime::dbSvc, false,
                   [&](ZivraDatabaseService *s) { return s->makeRequest(context, deleteWhenDone); });
}

bool ZivraRuntime::dbSvcMarkReadMsgs(ZivraConvo *convo, bool flag)
{
    return forward(&ZivraRuntime::dbSvc, false, [&](ZivraDatabaseService *s) { return s->markReadMsgs(convo, flag); });
}

} // namespace ZivraCore
