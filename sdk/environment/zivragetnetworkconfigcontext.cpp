#include "environment/zivragetnetworkconfigcontext.h"

#include "environment/environmentmgr.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "net/zivraurls.h"
#include "runtime/zivraruntime.h"
#include "settings/zivrasettings.h"
#include "util/zivraapicode.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>

ZivraGetNetworkConfigContext::ZivraGetNetworkConfigContext(ZivraCore::ZivraSession *session,
                                                           const QString &securityGroupId, qint64 lastModified,
                                                           qint64 callerTag)
    : ZivraRequestContext(ReqGetNetworkConfig, callerTag, session)
    , securityGroupId(securityGroupId)
    , lastModified(lastModified)
{
    m_retriesLeft = 3;
}

bool ZivraGetNetworkConfigContext::buildJSON(QJsonObject &json)
{
    json.insert(QStringLiteral("allow_empty_config"), 1);
    return true;
}

ZivraHttpRequest *ZivraGetNetworkConfigContext::makeRequest()
{
    m_elapsed.start();
    auto *http = new ZivraHttpRequest(QHttpMultiPart::FormDataType, ZivraHttpRequest::MultipartPost);
    if (!buildRequestJSON(true)) {
        qDebug().noquote() << typeName() + QStringLiteral(": Can't make request.");
        delete http;
        return nullptr;
    }
    http->m_requestUrl = QUrl(ZivraURLs::URL_GET_NETWORK_CONFIG());
    m_url = http->m_requestUrl;
    http->addStringParameters(QStringLiteral("json_secure"), QString::fromUtf8(m_jsonSecure));
    http->addStringParameters(QStringLiteral("json_id"), m_jsonId);
    assignHttpRequest(http);
    return http;
}

void ZivraGetNetworkConfigContext::processResponse()
{
    logElapsed(QStringLiteral("Response received."));
    if (m_replyData.size() > 2) {
        extractResponseJSON();
        logElapsed(QStringLiteral("Response successfully processed."));
    } else {
        // A bare API status in place of a body.
        const ZivraAPICode code = ZivraAPICode::fromByteArray(m_replyData);
        m_apiCode = code.code();
        m_status = 0;
        m_errorText = code.toString();
        qDebug().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + m_errorText;
    }
    emit signalRequestCompleted(this);
}

bool ZivraGetNetworkConfigContext::processAbort(bool noRetry)
{
    if (!retryRequest(noRetry))
        return false;
    emit signalRequestCompleted(this);
    return true;
}

namespace {

QString pinningState()
{
    const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance;
    return settings && settings->certPinningEnabled() ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED");
}

} // namespace

bool ZivraGetNetworkConfigContext::extractJSON(const QJsonObject &json)
{
    const QString name = typeName();
    if (json.contains(QLatin1String("certificatePinningEnabled"))) {
        if (const QPointer<ZivraSettings> settings = ZivraSettings::settingsInstance)
            settings->setCertPinningEnabled(json.value(QLatin1String("certificatePinningEnabled")).toBool());
        qInfo().noquote() << name + QStringLiteral("(server response): SSL certificate pinning is ") + pinningState();
    } else {
        qInfo().noquote() << name
                + QStringLiteral("(current client settings, missing from server response): SSL certificate "
                                 "pinning is ")
                + pinningState();
    }

    const QJsonValue hostList = json.value(QLatin1String("hosts"));
    if (hostList.isArray()) {
        qDebug().noquote() << name + QStringLiteral(": Total Servers = %1").arg(hostList.toArray().size());
        for (const QJsonValue &host : hostList.toArray()) {
            if (host.isString() && !host.toString().isEmpty())
                hosts.append(QStringLiteral("https://") + host.toString());
        }
    }

    const QJsonValue certList = json.value(QLatin1String("certificates"));
    if (certList.isArray()) {
        qDebug().noquote() << name + QStringLiteral(": Total Certificates = %1").arg(certList.toArray().size());
        for (const QJsonValue &cert : certList.toArray()) {
            if (cert.isString() && !cert.toString().isEmpty())
                certificates.append(cert.toString());
        }
    }

    if (json.contains(QLatin1String("complianceBot"))) {
        const QJsonObject bot = json.value(QLatin1String("complianceBot")).toObject();
        isComplianceBotEnabled = bot.value(QLatin1String("isComplianceBotEnabled")).toBool();
        if (isComplianceBotEnabled) {
            complianceBotKey = bot.value(QLatin1String("complianceBotKey")).toString();
            complianceBotName = bot.value(QLatin1String("complianceBotName")).toString();
            complianceBotUname = bot.value(QLatin1String("complianceBotUname")).toString();
        }
    }

    if (json.contains(QLatin1String("censorshipProxyConfigTimestamp"))) {
        proxyConfigTimestamp = json.value(QLatin1String("censorshipProxyConfigTimestamp")).toVariant().toLongLong();
        qDebug().noquote() << name + QStringLiteral(": Proxy Config Modify Time = %1").arg(proxyConfigTimestamp);
    }
    if (json.contains(QLatin1String("censorshipProxyConfigV1"))) {
        proxyConfigV1 = json.value(QLatin1String("censorshipProxyConfigV1")).toString();
        qInfo().noquote() << name + QStringLiteral("HOXA:: m_proxyConfigV1:: ")
                + (proxyConfigV1.isEmpty() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    proxyConfigVersion = 1;

    const QJsonValue voiceList = json.value(QLatin1String("voiceVideoHosts"));
    if (voiceList.isArray()) {
        qDebug().noquote() << name + QStringLiteral(": Total Voice/Video Servers = %1").arg(voiceList.toArray().size());
        for (const QJsonValue &host : voiceList.toArray()) {
            qDebug().noquote() << name + QStringLiteral(": adding voice/video server ") + host.toString();
            if (host.isString() && !host.toString().isEmpty())
                voiceVideoHosts.append(host.toString());
        }
    }

    const QJsonValue consent = json.value(QLatin1String("consentPopup"));
    if (consent.isObject() && m_session) {
        const ZivraCore::ZivraAccount *account = m_session->getAccount();
        if (account && account->storedConsentPopupConfig.isEmpty()) {
            if (const QSharedPointer<EnvironmentMgr> env = ZivraCore::ZivraRuntime::getEnvironmentMgr())
                env->setConsentPopupConfig(consent.toObject());
        }
    }
    return true;
}
