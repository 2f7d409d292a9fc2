#include "net/zivranetworkrequest.h"

#include "runtime/zivraruntime.h"

ZivraNetworkRequest::ZivraNetworkRequest(bool applyHeaders, bool addUserAgent)
    : m_request(buildRequest(addUserAgent))
{
    if (applyHeaders) {
        for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
            m_request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
}

ZivraNetworkRequest::~ZivraNetworkRequest() = default;

QNetworkRequest ZivraNetworkRequest::buildRequest(bool addUserAgent, const QMap<QString, QString> &headers)
{
    QNetworkRequest request;
    if (addUserAgent)
        request.setRawHeader("User-Agent", userAgent());
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    return request;
}

QByteArray ZivraNetworkRequest::userAgent()
{
    const ZivraCore::ZivraRuntime *runtime = ZivraCore::ZivraRuntime::get();
    const QString version = runtime ? runtime->m_platformVersion : QString();
    const QString platform = runtime ? runtime->m_platformName : QString();
    return QStringLiteral("ZivraDesktop/%1 %2").arg(version, platform).toUtf8();
}
