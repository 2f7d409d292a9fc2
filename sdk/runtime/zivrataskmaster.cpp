#include "runtime/zivrataskmaster.h"

#include "environment/environmentmgr.h"
#include "environment/zivranam.h"
#include "keys/zivraregistercheckcontext.h"
#include "keys/zivraregistercheckgetsaltcontext.h"
#include "net/zivrarequestcontext.h"
#include "net/zivraservicestrings.h"
#include "onboarding/zivralogincontext.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivrarestengine_p.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivraserviceframe.h"
#include "settings/zivrasettings.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QPointer>

namespace {

const char kEngineName[] = "TASK MASTER";

} // namespace

ZivraTaskMaster::ZivraTaskMaster(int networkManagers)
    : QObject(nullptr)
    , m_requestManager(std::make_unique<ZivraRequestManager>(this, networkManagers,
                                                             ZivraRequestManager::DEFAULT_REQUESTS_PER_MANAGER))
    , m_standardTemplate(true, true)
    , m_bodyTemplate(true, true)
    , m_systemTrustTemplate(true, true)
    , m_ownPinTemplate(true, true)
{
    qRegisterMetaType<ZivraRequestContext *>("ZivraRequestContext*");
}

ZivraTaskMaster::~ZivraTaskMaster()
{
    clearNetwork();
    qInfo("TASK MASTER: Worker Destroyed.");
}

ZivraThreadState ZivraTaskMaster::state() const
{
    QReadLocker locker(&m_lock);
    return m_state;
}

bool ZivraTaskMaster::isNetworkResetRequested() const
{
    QReadLocker locker(&m_lock);
    return m_resetNetwork;
}

void ZivraTaskMaster::slotLogin()
{
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn)
        return;
    resetNetwork();
    m_state = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("TASK MASTER: ", m_state);
}

void ZivraTaskMaster::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_state != ThreadLoggedIn)
        return;
    clearNetwork();
    m_state = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("TASK MASTER: ", m_state);
}

void ZivraTaskMaster::initNetwork()
{
    const int managers = m_requestManager->networkManagers();
    for (int i = 0; i < managers; ++i)
        ZivraRest::addManager(this, m_pool);
}

void ZivraTaskMaster::clearRequests()
{
    ZivraRest::rebuildTemplates({ &m_standardTemplate, &m_bodyTemplate, &m_systemTrustTemplate, &m_ownPinTemplate });
}

void ZivraTaskMaster::clearNetwork()
{
    m_requestManager->reset();
    clearRequests();
    ZivraRest::releaseManagers(this, m_pool, [this](ZivraRequestContext *context, const QString &message) {
        processRequestAbort(context, message, nullptr);
    });
}

void ZivraTaskMaster::resetNetwork()
{
    clearNetwork();
    initNetwork();
    if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr()) {
        env->pinRequest(QStringLiteral("TaskMaster"), m_standardTemplate.m_request, false);
        env->pinRequest(QStringLiteral("TaskMaster"), m_bodyTemplate.m_request, false);
        env->pinRequest(QStringLiteral("TaskMaster"), m_systemTrustTemplate.m_request, true);
        env->pinRequest(QStringLiteral("TaskMaster"), m_ownPinTemplate.m_request, true);
    }
}

bool ZivraTaskMaster::slotMakeRequest(ZivraRequestContext *context)
{
    QReadLocker locker(&m_lock);

    if (!context)
        return postNetworkRequest(nullptr);

    if (const std::optional<bool> taken = ZivraRest::takeEarlySteps(context, kEngineName, this, m_requestManager.get(),
                                                                    m_resetNetwork, [this]() { resetNetwork(); }))
        return *taken;

    return ZivraRest::postByKind(this, context);
}

bool ZivraTaskMaster::postNetworkRequest(ZivraRequestContext *context)
{
    const ZivraRest::PostSteps steps {
        kEngineName,
        this,
        [this](ZivraRequestContext *c) { return sendNetwork(c); },
        [this](ZivraRequestContext *c, const QString &message) { processRequestPreemption(c, message); },
        [this](ZivraRequestContext *c, const QString &message) { processRequestAbort(c, message, nullptr); },
        &ZivraRest::checkHandshake,
        false,
    };
    return ZivraRest::postRequest(context, steps);
}

QNetworkRequest ZivraTaskMaster::getNetworkRequest(ZivraRequestContext *context, bool body)
{
    if (!context->m_pinnedCerts.isEmpty()) {
        QNetworkRequest request = m_ownPinTemplate.m_request;
        request.setSslConfiguration(context->sslConfig(request.sslConfiguration()));
        return request;
    }
    if (context->m_skipDefaultPinning)
        return m_systemTrustTemplate.m_request;
    return body ? m_bodyTemplate.m_request : m_standardTemplate.m_request;
}

QNetworkReply *ZivraTaskMaster::sendNetwork(ZivraRequestContext *context)
{
    static int flipFlag = 0;

    if (ZivraCore::ZivraRuntime::m_clientType == ZivraCore::ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE
        && ZivraRest::blockedOutsideHoxa(context, true))
        return nullptr;

    if (m_state != ThreadLoggedIn) {
        qInfo("TASK MASTER: Not ready to send network requst");
        return nullptr;
    }
    if (m_pool.isEmpty()) {
        qInfo("TASK MASTER: Unable to send network requst");
        return nullptr;
    }

    ZivraNAM *nam = ZivraRest::nextManager(m_pool, flipFlag, context);
    return ZivraRest::sendPlain(nam, context, kEngineName, "TASK MASTER: invalid HTTP request type.",
                                [this, context](bool body) { return getNetworkRequest(context, body); });
}

void ZivraTaskMaster::postNetworkRequestLU(ZivraLoginContext *context)
{
    ZivraRest::postLogin(context, [this](ZivraRequestContext *c) { return postNetworkRequest(c); });
}

void ZivraTaskMaster::postNetworkRequestRC(ZivraRegisterCheckGetSaltContext *context)
{
    ZivraRest::postRegisterCheck(context, [this](ZivraRequestContext *c) { return postNetworkRequest(c); });
}

void ZivraTaskMaster::postNetworkRequestRU(ZivraRegisterCheckContext *context)
{
    ZivraRest::postRegisterUser(context, [this](ZivraRequestContext *c) { return postNetworkRequest(c); });
}

void ZivraTaskMaster::slotTaskResponse(QNetworkReply *reply)
{
    // The sign-in engine never reads a short body as an expired session, so
    // no request of it ends without a retry here.
    const ZivraRest::ReplySteps steps {
        kEngineName,
        [this]() { return state() == ThreadLoggedIn; },
        [this](ZivraRequestContext *c, const QString &message, QNetworkReply *r, bool) {
            processRequestAbort(c, message, r);
        },
        [this](ZivraRequestContext *c) { processResponse(c); },
        [this](bool status) { emit signalNetworkStatus(status); },
        false,
    };
    ZivraRest::handleReply(reply, steps);
}

void ZivraTaskMaster::processResponse(ZivraRequestContext *context)
{
    ZivraRest::processResponse(context, kEngineName);
}

void ZivraTaskMaster::processRequestAbort(ZivraRequestContext *context, const QString &message, QNetworkReply *reply)
{
    // The sign-in engine keeps the plain failure code for a content conflict.
    const ZivraRest::AbortSteps steps {
        kEngineName,
        "TASK MASTER: Invalid request context passed to abort handler.",
        -100,
        [this](QNetworkReply::NetworkError error, QNetworkReply *, const QPointer<ZivraRequestContext> &) {
            if (error == QNetworkReply::UnknownNetworkError) {
                QWriteLocker locker(&m_lock);
                m_resetNetwork = true;
            }
        },
    };
    ZivraRest::abortRequest(context, message, reply, false, steps);
}

void ZivraTaskMaster::processRequestPreemption(ZivraRequestContext *context, const QString &message)
{
    ZivraRest::logPreemption(context, message, kEngineName);
    processRequestAbort(context, message, nullptr);
}

void ZivraTaskMaster::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    ZivraRest::overlookPinnedSslErrors(reply, errors);
}
