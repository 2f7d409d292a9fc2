#include "sdk/zivraclientsdk.h"

#include "metrics/zivraclientmetricsmgr.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdkprivate.h"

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
}

ZivraClientSdk::~ZivraClientSdk() = default;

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
    m_d->slotAppStartup();
    ZivraRuntime::setElapsedTimeToWindowLaunch();
    if (ZivraCore::ZivraClientMetricsMgr *metrics = ZivraRuntime::getMetricsMgr())
        metrics->sendLaunchTtiEvent(int(ZivraRuntime::m_timeToWindowLaunch));
    if (ZivraRuntime::isTunnelInProgress())
        qInfo() << "SDK: open-access tunnel in progress at start-up.";
}

int ZivraClientSdk::waitEvent(ZivraClientSDKAbstractUI *ui)
{
    Q_UNUSED(ui)
    QTimer::singleShot(0, this, &ZivraClientSdk::startup);
    return QCoreApplication::exec();
}
