#include "net/zivragooglemapsapiinfo.h"

#include "net/zivrahttprequest.h"
#include "net/zivraurls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <limits>

std::atomic<int> ZivraGoogleMapsApiInfo::s_consecutiveFailures { 0 };

ZivraGoogleMapsApiInfo::ZivraGoogleMapsApiInfo(const QString &apiKey, const QString &mapType)
    : ZivraRequestContext(ReqMapServiceInfo, 0, nullptr)
    , m_apiKey(apiKey)
    , m_mapType(mapType)
{
    // The map-tile service is not one of the pinned servers.
    m_skipDefaultPinning = true;
}

ZivraGoogleMapsApiInfo::~ZivraGoogleMapsApiInfo()
{
    m_apiKey.fill(QChar(0));
}

ZivraHttpRequest *ZivraGoogleMapsApiInfo::makeRequest()
{
    QUrl url(ZivraURLs::URL_GOOGLE_MAPS_CREATE_SESSION());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), m_apiKey);
    url.setQuery(query);
    m_url = url;

    auto *http = new ZivraHttpRequest(QHttpMultiPart::FormDataType, ZivraHttpRequest::JsonPost);
    http->m_requestUrl = url;
    QJsonObject body;
    body.insert(QStringLiteral("mapType"), m_mapType);
    body.insert(QStringLiteral("language"), QStringLiteral("en-US"));
    body.insert(QStringLiteral("region"), QStringLiteral("US"));
    http->m_payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    m_body = http->m_payload;
    return http;
}

void ZivraGoogleMapsApiInfo::fail()
{
    m_token = QStringLiteral("invalid");
    m_expiry = 0;
    if (++s_consecutiveFailures > 2)
        m_failed = true;
}

void ZivraGoogleMapsApiInfo::processResponse()
{
    const QJsonObject json = QJsonDocument::fromJson(m_replyData).object();
    const QJsonValue session = json.value(QStringLiteral("session"));
    const QJsonValue expiry = json.value(QStringLiteral("expiry"));
    if (m_httpStatus >= 200 && m_httpStatus < 300 && session.isString() && !session.toString().isEmpty()
        && !expiry.isUndefined()) {
        bool ok = false;
        const qint64 seconds = expiry.isString() ? expiry.toString().toLongLong(&ok) : qint64(expiry.toDouble());
        if (expiry.isDouble())
            ok = true;
        qint64 value = ok ? seconds : 0;
        if (value < 3601 || value > std::numeric_limits<qint32>::max())
            value = 3600;
        m_token = session.toString();
        m_expiry = qint32(value);
        s_consecutiveFailures = 0;
    } else {
        fail();
    }
    emit signalRequestCompleted(this);
}

bool ZivraGoogleMapsApiInfo::processAbort(bool noRetry)
{
    Q_UNUSED(noRetry)
    m_apiCode = -100;
    fail();
    emit signalRequestCompleted(this);
    return true;
}
