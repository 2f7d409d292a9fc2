// Creation, wiring and release of the services and managers, and the
// accessors that hand them out.

#include "runtime/zivraruntime.h"

#include "calls/zivraaudiovideocontrolmgr.h"
#include "environment/environmentmgr.h"
#include "environment/processmetrics.h"
#include "environment/regionmgr.h"
#include "environment/zivrametricservice.h"
#include "files/zivrafiletransferservice.h"
#include "linkpreview/zivralinkpreviewmgr.h"
#include "messaging/extras/zivraeditmgr.h"
#include "messaging/extras/zivraguardmgr.h"
#include "messaging/extras/zivrakeyverificationmgr.h"
#include "messaging/extras/zivralocationmgr.h"
#include "messaging/extras/zivrareadreceiptmgr.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "messaging/messages/zivraonetoonemgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivramsgsubscriber.h"
#include "messaging/pipeline/zivramsgsubscribermgr.h"
#include "messaging/rooms/zivrasecureroommgr.h"
#include "messaging/users/zivrauserstatusrefreshmgr.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "onboarding/zivradeeplinkhandler.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivradirsearchservice.h"
#include "runtime/zivradirsearchthread.h"
#include "runtime/zivranotificationmgr.h"
#include "runtime/zivrashredderservice.h"
#include "runtime/zivrataskservice.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "switchboard/zivraswitchboardservice.h"
#include "tunnel/zivrahoxavendor.h"
#include "tunnel/zivraproxymgr.h"

#include <QDebug>
#include <QDesktopServices>

#include <initializer_list>

namespace ZivraCore {

namespace {

constexpr int kTaskNetworkManagers = 3;
constexpr int kShredderSpeed = 10;

} // namespace

void ZivraRuntime::initServices()
{
    ZivraRuntime *runtime = get();
    // A second call would start a second set of threads and lose the first.
    if (runtime->m_environmentMgr || runtime->m_taskSvc) {
        qWarning().noquote() << "RUNTIME: services already created, ignoring.";
        return;
    }
    runtime->allocateServices();

    if (runtime->m_roomMgr)
        runtime->m_roomMgr->makeConnections();
    if (runtime->m_typingIndicatorMgr)
        runtime->m_typingIndicatorMgr->makeConnections();
    if (runtime->m_taskSvc)
        runtime->m_taskSvc->makeConnections();
    if (runtime->m_swbSvc && runtime->m_msgSvc)
        runtime->m_swbSvc->makeConnections();
}

void ZivraRuntime::allocateServices()
{
    m_environmentMgr = QSharedPointer<EnvironmentMgr>(new EnvironmentMgr(nullptr));
    m_swbSvc = new ZivraSwitchboardService();
    m_taskSvc = new ZivraTaskService(kTaskNetworkManagers);
    m_msgSvc = new ZivraMessageService();
    m_shredderSvc = new ZivraShredderService(kShredderSpeed);
    m_ftSvc = new ZivraFileTransferService();
    m_dsSvc = new ZivraDirSearchService();
    m_dbSvc = new ZivraDatabaseService();
    m_guardMgr = new ZivraGuardMgr(nullptr);
    m_regionMgr = new RegionMgr(nullptr);

    if (m_msgSvc) {
        const bool botClient = m_runtimeSettingMask & RUNTIME_BOT_API_CLIENT;
        const bool isolatedRegion = m_runtimeSettingMask & RUNTIME_KRU_ISOLATED_REGION;

        m_roomMgr = new ZivraSecureRoomMgr();
        m_subMgr.registerSubscriber(m_roomMgr);
        m_convoMgr = new ZivraOneToOneMgr();
        m_subMgr.registerSubscriber(m_convoMgr);
        m_keyVerifyMgr = new ZivraKeyVerificationMgr();
        m_subMgr.registerSubscriber(m_keyVerifyMgr);
        m_locationMgr = new ZivraLocationMgr();
        m_subMgr.registerSubscriber(m_locationMgr);
        if (!botClient) {
            m_typingIndicatorMgr = new ZivraTypingIndicatorMgr();
            m_subMgr.registerSubscriber(m_typingIndicatorMgr);
        }
        m_editMgr = new ZivraEditMgr();
        m_subMgr.registerSubscriber(m_editMgr);
        if (!botClient) {
            m_readReceiptMgr = new ZivraReadReceiptMgr();
            m_subMgr.registerSubscriber(m_readReceiptMgr);
            if (!isolatedRegion) {
                m_metricSvc = new ZivraMetricService();
                m_metricsMgr = new ZivraClientMetricsMgr(m_appName, m_platformName, m_platformVersion, 0);
            }
        }
        m_audioVideoCtlMgr = new ZivraAudioVideoControlMgr();
        m_subMgr.registerSubscriber(m_audioVideoCtlMgr);
        m_userStatusMgr = new ZivraUserStatusRefreshMgr();
        m_linkPreviewMgr = new ZivraLinkPreviewMgr(nullptr);
    }

    m_hoxaProxyMgr = new ZivraHoxaVendor();

    m_environmentMgr->initConnections();

    ZivraSettings *settings = ZivraSettings::settingsInstance.data();
    if (settings && settings->value(QStringLiteral("last_successful_user")).toString().isEmpty()) {
        // Nobody has signed in on this installation: no server list or
        // proxy from an earlier install may carry over.
        if (m_networkServers) {
            m_networkServers->clear();
            m_networkServers->sync();
        }
        settings->setEnableProxy(false);
    }

    if (!m_urlProtocol.isEmpty()) {
        m_deepLinkHandler = new ZivraDeepLinkHandler(m_urlProtocol, nullptr);
        QDesktopServices::setUrlHandler(m_urlProtocol, m_deepLinkHandler, "handleDeepLink");
    }

    m_processMetrics = new ProcessMetrics();
    m_notificationMgr = new ZivraNotificationMgr(nullptr);
}

void ZivraRuntime::scheduleDelete(QObject *object)
{
    if (!object)
        return;
    m_scheduledDeletes.append(QPointer<QObject>(object));
    object->deleteLater();
}

void ZivraRuntime::deleteScheduledNow()
{
    // Last in, first out: managers go before the services they lean on.
    while (!m_scheduledDeletes.isEmpty()) {
        QPointer<QObject> object = m_scheduledDeletes.takeLast();
        delete object.data();
    }
}

void ZivraRuntime::cleanupResources()
{
    if (!m_initialized) {
        m_initialized = false;
        return;
    }

    // Earlier shut-downs' objects that the event loop has already deleted.
    m_scheduledDeletes.removeAll(QPointer<QObject>());

    // No committed message is offered to a manager that is on its way out.
    for (ZivraMsgSubscriber *subscriber : std::initializer_list<ZivraMsgSubscriber *> {
             m_roomMgr, m_convoMgr, m_keyVerifyMgr, m_locationMgr, m_typingIndicatorMgr, m_editMgr, m_readReceiptMgr,
             m_audioVideoCtlMgr }) {
        if (subscriber)
            m_subMgr.unregisterSubscriber(subscriber);
    }

    const auto release = [this](auto *&member) {
        scheduleDelete(member);
        member = nullptr;
    };

    release(m_swbSvc);
    release(m_taskSvc);
    release(m_msgSvc);
    release(m_metricSvc);
    release(m_shredderSvc);
    release(m_ftSvc);
    release(m_dsSvc);
    release(m_dbSvc);
    release(m_guardMgr);
    release(m_roomMgr);
    release(m_convoMgr);
    release(m_keyVerifyMgr);
    release(m_locationMgr);
    release(m_typingIndicatorMgr);
    release(m_editMgr);
    release(m_linkPreviewMgr);
    release(m_metricsMgr);
    release(m_audioVideoCtlMgr);
    // Not left to process exit: both hold timers and connections.
    release(m_readReceiptMgr);
    release(m_userStatusMgr);

    m_environmentMgr.reset();

    release(m_hoxaProxyMgr);
    release(m_regionMgr);
    if (m_deepLinkHandler && !m_urlProtocol.isEmpty())
        QDesktopServices::unsetUrlHandler(m_urlProtocol);
    release(m_deepLinkHandler);
    release(m_notificationMgr);

    delete m_processMetrics;
    m_processMetrics = nullptr;

    m_initialized = false;
}

ZivraSecureRoomMgr *ZivraRuntime::getRoomMgr()
{
    return get()->m_roomMgr;
}

ZivraTypingIndicatorMgr *ZivraRuntime::getTypingIndicatorMgr()
{
    return get()->m_typingIndicatorMgr;
}

ZivraTaskService *ZivraRuntime::taskSvc()
{
    return get()->m_taskSvc;
}

ZivraSwitchboardService *ZivraRuntime::swbSvc()
{
    return get()->m_swbSvc;
}

ZivraMessageService *ZivraRuntime::msgSvc()
{
    return get()->m_msgSvc;
}

ZivraNetworkServers *ZivraRuntime::networkServers()
{
    return get()->m_networkServers;
}

QSharedPointer<EnvironmentMgr> ZivraRuntime::getEnvironmentMgr()
{
    return get()->m_environmentMgr;
}

ZivraDatabaseService *ZivraRuntime::dbSvc()
{
    return get()->m_dbSvc;
}

ZivraShredderService *ZivraRuntime::shredderSvc()
{
    return get()->m_shredderSvc;
}

ZivraShredderThread *ZivraRuntime::shredderSvcThread()
{
    ZivraShredderService *shredder = get()->m_shredderSvc;
    return shredder ? shredder->worker() : nullptr;
}

ZivraDirSearchService *ZivraRuntime::dsSvc()
{
    return get()->m_dsSvc;
}

ZivraFileTransferService *ZivraRuntime::ftSvc()
{
    return get()->m_ftSvc;
}

ZivraMetricService *ZivraRuntime::metricSvc()
{
    return get()->m_metricSvc;
}

ZivraGuardMgr *ZivraRuntime::guardMgr()
{
    return get()->m_guardMgr;
}

ZivraDeepLinkHandler *ZivraRuntime::deepLinkHandler()
{
    return get()->m_deepLinkHandler;
}

ZivraOneToOneMgr *ZivraRuntime::getConvoMgr()
{
    return get()->m_convoMgr;
}

ZivraAudioVideoControlMgr *ZivraRuntime::getAudioVideoCtlMgr()
{
    return get()->m_audioVideoCtlMgr;
}

ZivraKeyVerificationMgr *ZivraRuntime::getKeyVerifyMgr()
{
    return get()->m_keyVerifyMgr;
}

ZivraLocationMgr *ZivraRuntime::getLocationMgr()
{
    return get()->m_locationMgr;
}

ZivraLinkPreviewMgr *ZivraRuntime::getLinkPreviewMgr()
{
    return get()->m_linkPreviewMgr;
}

ZivraEditMgr *ZivraRuntime::getEditMgr()
{
    return get()->m_editMgr;
}

ZivraReadReceiptMgr *ZivraRuntime::getReadReceiptMgr()
{
    return get()->m_readReceiptMgr;
}

ZivraClientMetricsMgr *ZivraRuntime::getMetricsMgr()
{
    return get()->m_metricsMgr;
}

ZivraNotificationMgr *ZivraRuntime::getNotificationMgr()
{
    return get()->m_notificationMgr;
}

ZivraUserStatusRefreshMgr *ZivraRuntime::getUserStatusMgr()
{
    return get()->m_userStatusMgr;
}

RegionMgr *ZivraRuntime::getRegionMgr()
{
    return get()->m_regionMgr;
}

ZivraProxyMgr *ZivraRuntime::getHoxaProxyMgr()
{
    return get()->m_hoxaProxyMgr;
}

void ZivraRuntime::setHoxaProxyMgr(ZivraProxyMgr *proxyMgr)
{
    ZivraRuntime *runtime = get();
    if (runtime->m_hoxaProxyMgr && runtime->m_hoxaProxyMgr != proxyMgr)
        runtime->m_hoxaProxyMgr->deleteLater();
    runtime->m_hoxaProxyMgr = proxyMgr;
}

} // namespace ZivraCore
