#pragma once

#include <atomic>

#include "net/zivrarequestcontext.h"

#include <QList>
#include <QString>

// Probes whether the messaging server at a base URL answers over HTTPS
// ("/heartbeat.php"). Out of session; up to three retries on network
// failure. Success: API code 0 and status 1 once it has completed.
class ZivraServerCheckContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraServerCheckContext(const QString &host, const QList<QString> &certificates, int callerTag);
    ~ZivraServerCheckContext() override;

    // Checks not yet released. Their senders fire and forget them, so this
    // is the one way to know that none is still waiting for a retry.
    static int liveCount();

    // What the connectivity monitor and the server list both check before a
    // probe: the application is not quitting or closing its session and the
    // open-access proxy, when on, is ready. False, with a log line saying
    // why (closeLine while quitting), when the probe must wait; otherwise
    // true with the server's base URL, which may still be empty.
    static bool probeTarget(const QString &closeLine, QString *baseUrl);

    QString host() const { return m_host; }
    QList<QString> certificates() const { return m_certificates; }

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

signals:
    void signalRequestCompleted(ZivraServerCheckContext *context);

private:
    static std::atomic<int> s_live;

    QString m_host;
    QList<QString> m_certificates;
};
