#pragma once

#include "net/zivrarequestcontext.h"

#include <QString>
#include <QStringList>

// Fetches the network configuration of the signed-in client: server and
// voice/video hosts, certificates to pin, the pinning switch, the
// data-retention bot, the open-access proxy configuration and the consent
// pop-up. The facade applies the collected result when it completes.
class ZivraGetNetworkConfigContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraGetNetworkConfigContext(ZivraCore::ZivraSession *session, const QString &securityGroupId, qint64 lastModified,
                                 qint64 callerTag = 0);

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;
    bool buildJSON(QJsonObject &json) override;
    bool extractJSON(const QJsonObject &json) override;
    using ZivraRequestContext::extractJSON;

    QString securityGroupId;
    qint64 lastModified = 0;
    QStringList hosts;
    QStringList voiceVideoHosts;
    QStringList certificates;
    int proxyConfigVersion = 1;
    qint64 proxyConfigTimestamp = 0;
    QString proxyConfigV1;
    QString complianceBotKey;
    QString complianceBotName;
    QString complianceBotUname;
    bool isComplianceBotEnabled = false;

signals:
    void signalRequestCompleted(ZivraGetNetworkConfigContext *context);
};
