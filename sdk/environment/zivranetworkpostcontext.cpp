#include "environment/zivranetworkpostcontext.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>

ZivraNetworkPostContext::ZivraNetworkPostContext(const QString &url, qint64 callerTag)
    : ZivraRequestContext(ReqAnalytics, callerTag, nullptr)
    , m_postUrl(url)
{ }

QString ZivraNetworkPostContext::loggableUrl(const QString &url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

ZivraHttpRequest *ZivraNetworkPostContext::makeRequest()
{
    auto *http = new ZivraHttpRequest(QHttpMultiPart::FormDataType, ZivraHttpRequest::MultipartPost);
    http->m_requestUrl = QUrl(m_postUrl);
    m_url = http->m_requestUrl;
    assignHttpRequest(http);
    return http;
}

void ZivraNetworkPostContext::processResponse()
{
    const bool success = m_httpStatus == 200;
    if (!success) {
        m_apiCode = -3;
        m_errorText =
            QStringLiteral("Server check failed,  Host = %1, HTTP Status = %2").arg(m_postUrl).arg(m_httpStatus);
        // The query is the event payload: it stays out of the log.
        qDebug().noquote() << typeName()
                + QStringLiteral(": Server check failed,  Host = %1, HTTP Status = %2")
                      .arg(loggableUrl(m_postUrl))
                      .arg(m_httpStatus);
    }
    if (m_deleteWhenDone) {
        deleteLater();
        return;
    }
    QPointer<ZivraNetworkPostContext> guard(this);
    QTimer::singleShot(0, this, [guard]() {
        if (guard)
            emit guard->signalRequestCompleted(guard.data());
    });
}

bool ZivraNetworkPostContext::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry);
    emit signalRequestCompleted(this);
    return true;
}
