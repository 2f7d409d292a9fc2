#include "sdk/zivraclientsdkprivate.h"

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "libs/ZivraProto/messages/DeviceBackup.pb.h"
#include "onboarding/zivradevicesyncflow.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivradatabaseloadcontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>

using ZivraCore::ZivraRuntime;

ZivraClientSdkPrivate::ZivraClientSdkPrivate() = default;

ZivraClientSdkPrivate::~ZivraClientSdkPrivate() = default;

bool ZivraClientSdkPrivate::appLogin(const QString &userName, const QString &password, const QString &code,
                                     int clientVersion)
{
    const QString name = ZivraDBAdapter::getDBName();
    const QString path = QDir::isAbsolutePath(name) ? name : ZivraAppContext::getFilePath(name);
    if (!QFile::exists(path))
        return false;
    auto *context = new ZivraLoginContext(m_session.data(), userName, password, code, clientVersion);
    connect(context, &ZivraLoginContext::signalRequestCompleted, this, &ZivraClientSdkPrivate::slotLoginDone,
            Qt::DirectConnection);
    m_lastAttemptedUser = userName;
    return m_taskMaster.slotMakeRequest(context);
}

void ZivraClientSdkPrivate::appResetAccount(bool flag)
{
    Q_UNUSED(flag)
    if (ZivraDatabaseService *db = ZivraRuntime::dbSvc())
        db->dbResetLocalApp();
}

void ZivraClientSdkPrivate::slotAppStartup()
{
    ZivraRuntime::setElapsedTimeBoot(false);
    m_taskMaster.slotLogin();
    ZivraRuntime::setElapsedTimeInit(true);
    if (ZivraSettings *settings = ZivraSettings::settingsInstance.data()) {
        ZivraAppContext context;
        settings->load(&context);
    }
    ZivraRuntime::setElapsedTimeInit(false);
    ZivraRuntime::setElapsedTimePreLogin(true);
}

void ZivraClientSdkPrivate::slotLoginDone(ZivraLoginContext *context)
{
    if (context && context->succeeded()) {
        ZivraRuntime::dbSvcLogin();
        ZivraRuntime::dsSvcLogin();
        ZivraRuntime::ftSvcLogin(0);
    }
    if (context)
        context->deleteLater();
}

void ZivraClientSdkPrivate::databaseLoad()
{
    ZivraRuntime::setElapsedTimePostLogin(false);
    const DeviceBackup *backup = m_deviceSyncFlow ? m_deviceSyncFlow->getDeviceBackup() : nullptr;
    ZivraDatabaseBackupStats *stats = m_deviceSyncFlow ? &m_deviceSyncFlow->restoreStats() : &m_restoreStats;

    if (!backup && m_onDemandCaching) {
        ZivraDatabaseLoadContext context(m_session.data(), nullptr, stats, true, ZivraRuntime::m_dbDump, 0);
        context.processTaskExecution();
        databaseLoadPostProcessing();
        return;
    }

    auto *context =
        new ZivraDatabaseLoadContext(m_session.data(), backup, stats, m_onDemandCaching, ZivraRuntime::m_dbDump, 0);
    connect(context, &ZivraDatabaseLoadContext::signalRequestCompleted, this,
            &ZivraClientSdkPrivate::slotDatabaseLoaded);
    if (!ZivraRuntime::dbSvcMakeRequest(context, false))
        context->deleteLater();
}

void ZivraClientSdkPrivate::slotDatabaseLoaded(ZivraDatabaseLoadContext *context)
{
    const bool ok = context->succeeded() || !context->m_deviceBackup;
    if (ok) {
        databaseLoadPostProcessing();
    } else {
        appResetAccount(true);
        emit signalDeviceRestoreFailed(QStringLiteral("DEVICE RESTORE FAILED"),
                                       QStringLiteral("DEVICE_RESTORE_FAILED_SYNCHRONIZATION_FAILURE"));
    }
    context->deleteLater();
}

void ZivraClientSdkPrivate::databaseLoadPostProcessing()
{
    ZivraRuntime::setElapsedTimePostDbLoad(true);
}

void ZivraClientSdkPrivate::completeLogin()
{
    ZivraRuntime::setElapsedTimePostDbLoad(false);
    ZivraRuntime::setElapsedTimeSwitchboardSync(true);
}

void ZivraClientSdkPrivate::completePostLogin()
{
    ZivraRuntime::setElapsedTimeSwitchboardSync(false);
    ZivraRuntime::setElapsedTimeStartup(false);
}
