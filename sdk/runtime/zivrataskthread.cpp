// Construction, login and logout, and the network pool of the task thread.

#include "runtime/zivrataskthread.h"

#include "environment/environmentmgr.h"
#include "environment/zivranam.h"
#include "messaging/users/zivrauser.h"
#include "messaging/users/zivrauservalidateupdate.h"
#include "net/zivrajobcontext.h"
#include "net/zivraorvocredentialrequests.h"
#include "net/zivrarequestcontext.h"
#include "net/zivraservicestrings.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivrarestengine_p.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"
#include "runtime/zivrataskservice.h"

#include <QDebug>
#include <QImage>
#include <QThread>

ZivraTaskThread::ZivraTaskThread(QThread *thread, ZivraTaskService *service)
    : QObject(nullptr)
    , m_service(service)
    , m_requestManager(std::make_unique<ZivraRequestManager>(this, service->networkManagers(),
                                                             ZivraRequestManager::DEFAULT_REQUESTS_PER_MANAGER))
    , m_standardTemplate(true, true)
    , m_bodyTemplate(true, true)
    , m_systemTrustTemplate(true, false)
    , m_ownPinTemplate(true, true)
{
    initNetwork();

    qRegisterMetaType<QList<ZivraCore::ZivraUser *>>("QList<ZivraCore::ZivraUser*>");
    qRegisterMetaType<QImage>("QImage");
    qRegisterMetaType<ZivraRequestContext *>("ZivraRequestContext*");
    qRegisterMetaType<ZivraJobContext *>("ZivraJobContext*");

    ZivraServiceFrame::adoptWorker(this, thread);
    ZivraServiceFrame::connectLogin(service, this);
    connect(service, &ZivraTaskService::signalMakeRequest, this, &ZivraTaskThread::slotMakeRequest,
            Qt::QueuedConnection);
    connect(service, &ZivraTaskService::signalMakeJob, this, &ZivraTaskThread::slotMakeJob, Qt::QueuedConnection);
    connect(this, &ZivraTaskThread::signalConvoBackupValidation, this, &ZivraTaskThread::slotMakeRequest,
            Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraTaskThread::~ZivraTaskThread()
{
    clearNetwork();
    qInfo("TASK THREAD: Worker Destroyed.");
}

ZivraThreadState ZivraTaskThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_state;
}

void ZivraTaskThread::requestNetworkReset()
{
    QWriteLocker locker(&m_lock);
    m_resetNetwork = true;
}

bool ZivraTaskThread::isNetworkResetRequested() const
{
    QReadLocker locker(&m_lock);
    return m_resetNetwork;
}

void ZivraTaskThread::slotLogin()
{
    QWriteLocker locker(&m_lock);
    m_convoBackupSuspended.store(true);
    if (m_state == ThreadLoggedIn)
        return;
    resetNetwork();
    m_state = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("TASK THREAD: ", m_state);
    m_service->taskThreadState(m_state);
}

void ZivraTaskThread::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_state != ThreadLoggedIn)
        return;
    clearNetwork();
    m_profileRequestCounter = 0;
    m_state = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("TASK THREAD: ", m_state);
    m_service->taskThreadState(m_state);
    ZivraOrvoCredentialRequests::clearCredential();
}

void ZivraTaskThread::initNetwork()
{
    const int managers = m_requestManager->networkManagers();
    for (int i = 0; i < managers; ++i) {
        ZivraNAM *nam = ZivraRest::addManager(this, m_pool);
        connect(nam, &ZivraNAM::signalProxyAuthenticationFailed, m_service, &ZivraTaskService::slotNeedProxySettings);
    }
}

void ZivraTaskThread::clearRequests()
{
    ZivraRest::rebuildTemplates({ &m_standardTemplate, &m_bodyTemplate, &m_systemTrustTemplate, &m_ownPinTemplate });
}

void ZivraTaskThread::clearNetwork()
{
    m_requestManager->reset();
    clearRequests();
    ZivraRest::releaseManagers(this, m_pool, [this](ZivraRequestContext *context, const QString &message) {
        processRequestAbort(context, message, nullptr, true);
    });
}

void ZivraTaskThread::resetNetwork()
{
    clearNetwork();
    initNetwork();
    if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr()) {
        env->pinRequest(QStringLiteral("TaskSvc"), m_standardTemplate.m_request, false);
        env->pinRequest(QStringLiteral("TaskSvc"), m_bodyTemplate.m_request, false);
        env->pinRequest(QStringLiteral("TaskSvc"), m_systemTrustTemplate.m_request, true);
        env->pinRequest(QStringLiteral("TaskSvc"), m_ownPinTemplate.m_request, true);
    }
}
