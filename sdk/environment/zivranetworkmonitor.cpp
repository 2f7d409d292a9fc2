#include "environment/zivranetworkmonitor.h"

#include "environment/zivraservercheckcontext.h"
#include "keys/zivrasession.h"
#include "net/zivranetworkbase.h"
#include "onboarding/zivradashboarddata.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdk.h"
#include "sdk/zivraclientsdkabstractui.h"
#include "sdk/zivraclientsdkprivate.h"
#include "settings/zivraclientsettings.h"
#include "settings/zivrasettings.h"
#include "tunnel/zivraproxymgr.h"

#include <QDebug>
#include <QNetworkReply>

using ZivraCore::ZivraRuntime;

ZivraNetworkMonitor::ZivraNetworkMonitor(ZivraClientSdkPrivate *sdk, ZivraClientSDKAbstractUI *ui)
    : QObject(sdk)
    , m_sdk(sdk)
    , m_ui(ui)
    , m_timer(this)
{ }

ZivraNetworkMonitor::~ZivraNetworkMonitor() = default;

void ZivraNetworkMonitor::initTmr()
{
    m_timer.setInterval(1000);
    m_tickCount = 0;
    connect(&m_timer, &QTimer::timeout, this, &ZivraNetworkMonitor::onTick, Qt::UniqueConnection);
}

void ZivraNetworkMonitor::startChecking()
{
    if (m_timer.isActive())
        return;
    m_tickCount = 0;
    m_timer.start();
    networkConnectionCheck();
}

void ZivraNetworkMonitor::onTick()
{
    if (m_tickCount >= MAX_TICKS) {
        m_timer.stop();
        return;
    }
    ++m_tickCount;
    networkConnectionCheck();
}

void ZivraNetworkMonitor::networkConnectionCheck()
{
    if (!m_sdk || !m_ui)
        return;

    QString baseUrl;
    if (!ZivraServerCheckContext::probeTarget(QStringLiteral("SERVER CHECK: application close."), &baseUrl)
        || baseUrl.isEmpty())
        return;

    auto *context = new ZivraServerCheckContext(baseUrl, QList<QString>(), 0);
    connect(context, &ZivraServerCheckContext::signalRequestCompleted, this, &ZivraNetworkMonitor::onResult);
    // Released on completion even when the monitor is gone by then.
    connect(context, &ZivraServerCheckContext::signalRequestCompleted, context, &QObject::deleteLater);
    if (!ZivraRuntime::taskSvcMakeRequest(context, false, 0))
        context->deleteLater();
}

void ZivraNetworkMonitor::onResult(ZivraServerCheckContext *context)
{
    ZivraDashboardData *dashboard = m_sdk ? m_sdk->dashboard() : nullptr;
    if (context->succeeded()) {
        if (dashboard)
            dashboard->setIsServerConnected(true, ZivraDashboardData::BannerSourceServerCheck);
        m_timer.stop();
    } else if (context->m_networkError == QNetworkReply::ProxyAuthenticationRequiredError) {
        qDebug() << "SERVER CHECK: Failure, Proxy Authentication Required Error!";
        if (m_ui) {
            const ZivraNetworkBase::ProxyCredentials credentials = ZivraNetworkBase::proxyCredentials();
            m_ui->showGetProxySettingsMessageBox(credentials.user, credentials.password);
        }
        // The server was not reached: the banner stays until new
        // credentials from the prompt start a fresh burst that gets through.
        if (dashboard)
            dashboard->setIsServerConnected(false, ZivraDashboardData::BannerSourceServerCheck);
        m_timer.stop();
    } else if (dashboard) {
        dashboard->setIsServerConnected(false, ZivraDashboardData::BannerSourceProbeFailure);
    }
    context->deleteLater();
}
