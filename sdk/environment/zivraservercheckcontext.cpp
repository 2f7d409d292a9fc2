#include "environment/zivraservercheckcontext.h"

#include <QDebug>

std::atomic<int> ZivraServerCheckContext::s_live = 0;

ZivraServerCheckContext::~ZivraServerCheckContext()
{
    --s_live;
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
