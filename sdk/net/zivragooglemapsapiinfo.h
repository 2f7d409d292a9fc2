#pragma once

#include "net/zivrarequestcontext.h"

#include <atomic>

// Asks the map-tile service for a session token of one map type
// (type MAP SERVICE INFO). The API key travels as the query item "key".
class ZivraGoogleMapsApiInfo : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraGoogleMapsApiInfo(const QString &apiKey, const QString &mapType);
    ~ZivraGoogleMapsApiInfo() override;

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

    QString mapType() const { return m_mapType; }
    QString token() const { return m_token; }
    qint32 expiry() const { return m_expiry; }
    // Set once more than two requests in a row have failed.
    bool failed() const { return m_failed; }

    // Consecutive failures over all map-session requests.
    static std::atomic<int> s_consecutiveFailures;

signals:
    void signalRequestCompleted(ZivraGoogleMapsApiInfo *context);

private:
    void fail();

    QString m_apiKey;
    QString m_mapType;
    QString m_token;
    qint32 m_expiry = 0;
    bool m_failed = false;
};
