// Dispatch of a request and the building and sending of its HTTP request.

#include "runtime/zivrataskthread.h"

#include "environment/environmentmgr.h"
#include "environment/zivranam.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/users/zivracontactbackupcontext.h"
#include "net/zivraconvobackupcontext.h"
#include "net/zivrahttprequest.h"
#include "net/zivranetworkbase.h"
#include "net/zivrarequestcontext.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivrarestengine_p.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"

#include <QDebug>
#include <QPointer>
#include <QSslConfiguration>

namespace {

const char kEngineName[] = "TASK THREAD";

QSslConfiguration systemTrustConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslConfiguration::systemCaCertificates());
    return config;
}

void setRawHeaders(QNetworkRequest &request, const QMap<QString, QString> &headers, const char *logPrefix)
{
    const bool log = ZivraCore::ZivraRuntime::developerLoggingEnabled();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        // Credentials (the bearer token among them) never reach the log.
        if (log)
            qDebug().noquote() << QString::fromLatin1(logPrefix) + it.key() + QStringLiteral(" : ")
                    + ZivraNetworkBase::loggableHeaderValue(it.key(), it.value());
    }
}

} // namespace

bool ZivraTaskThread::slotMakeRequest(ZivraRequestContext *context)
{
    QReadLocker locker(&m_lock);

    if (!context)
        return postNetworkRequest(nullptr);

    if (const std::optional<bool> taken = ZivraRest::takeEarlySteps(context, kEngineName, this, m_requestManager.get(),
                                                                    m_resetNetwork, [this]() { resetNetwork(); }))
        return *taken;

    switch (context->m_requestType) {
    case ZivraRequestContext::ReqConvoBackup:
        postNetworkRequestConvoBackup(qobject_cast<ZivraConvoBackupContext *>(context));
        return true;
    case ZivraRequestContext::ReqContactBackup:
        postNetworkRequestContactBackup(qobject_cast<ZivraContactBackupContext *>(context));
        return true;
    default:
        return ZivraRest::postByKind(this, context);
    }
}

bool ZivraTaskThread::postNetworkRequest(ZivraRequestContext *context)
{
    // A request that could not be sent ends without a retry.
    const ZivraRest::PostSteps steps {
        kEngineName,
        this,
        [this](ZivraRequestContext *c) { return sendNetwork(c); },
        [this](ZivraRequestContext *c, const QString &message) { processRequestPreemption(c, message); },
        [this](ZivraRequestContext *c, const QString &message) { processRequestAbort(c, message, nullptr, true); },
        &ZivraRest::checkHandshake,
        true,
    };
    return ZivraRest::postRequest(context, steps);
}

QNetworkRequest ZivraTaskThread::getNetworkRequest(ZivraRequestContext *context, bool body)
{
    if (!context->m_pinnedCerts.isEmpty()) {
        QNetworkRequest request = m_ownPinTemplate.m_request;
        request.setSslConfiguration(context->sslConfig(request.sslConfiguration()));
        return request;
    }
    if (context->m_skipDefaultPinning) {
        const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
        if (env && env->hasPinned())
            m_systemTrustTemplate.m_request.setSslConfiguration(systemTrustConfiguration());
        return m_systemTrustTemplate.m_request;
    }
    return body ? m_bodyTemplate.m_request : m_standardTemplate.m_request;
}

QNetworkReply *ZivraTaskThread::sendNetwork(ZivraRequestContext *context)
{
    static int flipFlag = 0;
    const int type = context->m_requestType;

    if (ZivraRest::blockedOutsideHoxa(context, false))
        return nullptr;

    if (type == ZivraRequestContext::ReqOrvoKelm && m_pool.isEmpty()) {
        clearNetwork();
        initNetwork();
    }

    if (m_state != ThreadLoggedIn && type != ZivraRequestContext::ReqOrvoKelm) {
        qInfo("TASK THREAD: Not logged in. Not ready to send network request");
        return nullptr;
    }

    if (m_pool.isEmpty()) {
        qInfo("TASK THREAD: Unable to send network request because NM are empty");
        return nullptr;
    }

    ZivraNAM *nam = ZivraRest::nextManager(m_pool, flipFlag, context);
    ZivraHttpRequest *http = context->m_httpRequest;

    if (context->m_tdfRequest) {
        if (!http) {
            qCritical("TASK THREAD: invalid TDF HTTP request.");
            return nullptr;
        }
        QNetworkRequest request = getNetworkRequest(context, false);
        request.setOriginatingObject(context);
        request.setUrl(http->m_requestUrl);
        if (context->m_isRetry && context->m_session) {
            const ZivraCore::ZivraAccount *account = context->m_session->getAccount();
            if (account && !account->getSsoAccessToken().isEmpty())
                http->m_rawHeaders.insert(QStringLiteral("Authorization"),
                                          QStringLiteral("Bearer ") + account->getSsoAccessToken());
        }
        setRawHeaders(request, http->m_rawHeaders, "TDF Request rawHeader:: ");
        switch (http->m_httpReqType) {
        case ZivraHttpRequest::MultipartPost:
            return nam->post(request, http);
        case ZivraHttpRequest::JsonPost:
            return nam->post(request, http->m_payload);
        case ZivraHttpRequest::Get:
            return nam->get(request);
        default:
            qCritical("TASK THREAD: invalid HTTP request type.");
            return nullptr;
        }
    }

    if (context->m_serviceRequest) {
        QNetworkRequest request(context->m_url);
        const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
        if (env && env->hasPinned())
            request.setSslConfiguration(systemTrustConfiguration());
        request.setOriginatingObject(context);
        if (http)
            setRawHeaders(request, http->m_rawHeaders, "OrvoService rawHeader:: ");
        switch (http ? int(http->m_httpReqType) : -1) {
        case ZivraHttpRequest::ServicePost:
            return nam->post(request, context->m_body);
        case ZivraHttpRequest::ServiceGet:
            return nam->get(request);
        case ZivraHttpRequest::ServicePut:
            return nam->put(request, context->m_body);
        default:
            qCritical("TASK THREAD: invalid  HTTP request type for OrvoServiceRequest.");
            return nullptr;
        }
    }

    return ZivraRest::sendPlain(nam, context, kEngineName, "TASK THREAD: invalid  HTTP request type.",
                                [this, context](bool body) { return getNetworkRequest(context, body); });
}

