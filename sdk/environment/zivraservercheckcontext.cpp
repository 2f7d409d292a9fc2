#include "environment/zivraservercheckcontext.h"

#include "keys/zivrasession.h"
#include "runtime/zivraruntime.h"
#include "sdk/zivraclientsdk.h"
#include "settings/zivraclientsettings.h"
#include "settings/zivrasettings.h"
#include "tunnel/zivraproxymgr.h"

#include <QDebug>

std::atomic<int> ZivraServerCheckContext::s_live = 0;

ZivraServerCheckContext::~ZivraServerCheckContext()
{
    --s_live;
}

bool ZivraServerCheckContext::probeTarget(const QString &closeLine, QString *baseUrl)
{
    baseUrl->clear();
    const int state = ZivraClientSdk::getClientState();
    if (state == ZivraClientSdk::QUIT) {
        qInfo().noquote() << closeLine;
        return false;
    }
    if (state == ZivraClientSdk::LOGOUT && !ZivraCore::ZivraSession::m_activeSession.isNull()
        && ZivraCore::ZivraSession::m_closingSession) {
        qInfo() << "SERVER CHECK: application session closing, aborting request.";
        return false;
    }
    ZivraClientSettings *clientSettings = ZivraClientSettings::instance();
    ZivraProxyMgr *proxy = ZivraCore::ZivraRuntime::getHoxaProxyMgr();
    if (clientSettings && clientSettings->isEnableHoxaProxy() && proxy && !proxy->isValid()) {
        qInfo() << "SERVER CHECK: aborted until HOXA proxy is fully configured.";
        return false;
    }
    if (ZivraSettings *store = ZivraSettings::settingsInstance.data())
        *baseUrl = store->getRegionBaseURL();
    return true;
}

int ZivraServerCheckContext::liveCount()
{
    return s_live.load();
}

ZivraServerCheckContext::ZivraServerCheckContext(const QString &host, const QList<QString> &certificates, int callerTag)
    : ZivraRequestContext(ReqServerCheck, callerTag, nullptr)
    , m_host(host)
    , m_certificates(certificates)
{
    ++s_live;
    pinRequest(QStringList(certificates));
    m_retriesLeft = 3;
}

ZivraHttpRequest *ZivraServerCheckContext::makeRequest()
{
    auto *http = new ZivraHttpRequest(QHttpMultiPart::FormDataType, ZivraHttpRequest::MultipartPost);
    if (!buildRequestJSON(false)) {
        delete http;
        return nullptr;
    }
    http->m_requestUrl = QUrl(m_host + QStringLiteral("/heartbeat.php"));
    m_url = http->m_requestUrl;
    assignHttpRequest(http);
    return http;
}

void ZivraServerCheckContext::processResponse()
{
    if (m_httpStatus == 200) {
        qDebug().noquote() << typeName() + QStringLiteral(": Server check successful, Host = ") + m_host;
    } else {
        m_apiCode = -3;
        m_errorText = QStringLiteral("Server check failed,  Host = %1, HTTP Status = %2").arg(m_host).arg(m_httpStatus);
        qDebug().noquote() << typeName() + QStringLiteral(": ") + m_errorText;
    }
    emit signalRequestCompleted(this);
}

bool ZivraServerCheckContext::processAbort(bool noRetry)
{
    if (!retryRequest(noRetry))
        return false;
    emit signalRequestCompleted(this);
    return true;
}
