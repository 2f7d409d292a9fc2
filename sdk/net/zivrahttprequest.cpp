#include "net/zivrahttprequest.h"

#include <QHttpPart>
#include <QNetworkRequest>

ZivraHttpRequest::ZivraHttpRequest(QHttpMultiPart::ContentType contentType, ReqType reqType)
    : QHttpMultiPart(contentType)
    , m_httpReqType(reqType)
{ }

ZivraHttpRequest::~ZivraHttpRequest() = default;

void ZivraHttpRequest::addStringParameters(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    append(part);
}

void ZivraHttpRequest::addByteArrayData(const QString &name, const QByteArray &data)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"null\"").arg(name));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    part.setRawHeader("Content-Transfer-Encoding", "binary");
    part.setBody(data);
    append(part);
}

void ZivraHttpRequest::addBody(const QByteArray &data)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    part.setBody(data);
    append(part);
}
