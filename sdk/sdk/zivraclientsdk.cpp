#include "sdk/zivraclientsdk.h"

#include "environment/zivralogger.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdkprivate.h"
#include "settings/zivrasettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

using ZivraCore::ZivraRuntime;

ZivraClientSdk::ZivraClientSdk(QObject *parent)
    : QObject(parent)
    , m_d(std::make_unique<ZivraClientSdkPrivate>())
{
    ZivraRuntime::setElapsedTimeStartup(true);
    ZivraRuntime::setElapsedTimeBoot(true);

    // From here until application start-up every record is kept in memory.
    ZivraLogger::checkArgs();
    ZivraLogger::setProduction(ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_PRODUCTION);
    ZivraLogger::m_loggingLevel = 1;
    ZivraLogger::m_loggingEnabled = true;
    qInstallMessageHandler(&ZivraLogger::messageHandler);
    if (ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_ALPHA
        || ZivraRuntime::m_environmentType == ZivraRuntime::ZIVRA_ENV_BETA)
        ZivraLogger::logSystemInfo();
}

ZivraClientSdk::~ZivraClientSdk()
{
    ZivraLogger::shutdown();
}

void ZivraClientSdk::init(quint64 runtimeSettingMask)
{
    ZivraRuntime::m_runtimeSettingMask = runtimeSettingMask;
}

void ZivraClientSdk::setClientInfo(const QString &platformName, const QString &version, const QString &rawBuild)
{
    ZivraRuntime *runtime = ZivraRuntime::get();
    if (!runtime)
        return;
    runtime->m_platformName = platformName;
    runtime->m_platformVersion = version + QLatin1Char('-') + rawBuild;
}

void ZivraClientSdk::startup()
{
    ZivraSettings *settings = ZivraSettings::settingsInstance.data();
    if (ZivraLogger::m_loggingEnabledForce.load() || (settings && settings->loggingEnabled())) {
        ZivraLogger::start();
        ZivraLogger::m_extendedLogging = settings && settings->loggingExtendedEnabled();
    } else {
        ZivraLogger::discardBuffered();
    }
    m_d->slotAppStartup();
    ZivraRuntime::setElapsedTimeToWindowLaunch();
    if (ZivraCore::ZivraClientMetricsMgr *metrics = ZivraRuntime::getMetricsMgr())
        metrics->sendLaunchTtiEvent(int(ZivraRuntime::m_timeToWindowLaunch));
    if (ZivraRuntime::isTunnelInProgress())
        qInfo() << "SDK: open-access tunnel in progress at start-up.";
}

ZivraServerModel *ZivraClientSdk::getServerModel()
{
    ZivraClientSdkPrivate *d = ZivraClientSdkPrivate::m_instance.data();
    return d ? d->serverModel() : nullptr;
}

ZivraNetworkMonitor *ZivraClientSdk::getNetworkMonitor()
{
    ZivraClientSdkPrivate *d = ZivraClientSdkPrivate::m_instance.data();
    return d ? d->networkMonitor() : nullptr;
}

ZivraDashboardData *ZivraClientSdk::getDashboard()
{
    ZivraClientSdkPrivate *d = ZivraClientSdkPrivate::m_instance.data();
    return d ? d->dashboard() : nullptr;
}

int ZivraClientSdk::getClientState()
{
    ZivraClientSdkPrivate *d = ZivraClientSdkPrivate::m_instance.data();
    return d ? d->clientState() : 0;
}

int ZivraClientSdk::waitEvent(ZivraClientSDKAbstractUI *ui)
{
    m_d->attachUI(ui);
    QTimer::singleShot(0, this, &ZivraClientSdk::startup);
    return QCoreApplication::exec();
}
