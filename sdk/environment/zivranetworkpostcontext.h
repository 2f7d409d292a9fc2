#pragma once

#include "net/zivrarequestcontext.h"

#include <QString>

// One POST to a complete URL whose query carries the payload (the
// analytics events); reports only whether the server answered 200. Never
// retried.
class ZivraNetworkPostContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    ZivraNetworkPostContext(const QString &url, qint64 callerTag);

    QString url() const { return m_postUrl; }

    ZivraHttpRequest *makeRequest() override;
    void processResponse() override;
    bool processAbort(bool noRetry) override;

    // The URL as it may be logged: without its query, which carries the
    // event data.
    static QString loggableUrl(const QString &url);

signals:
    void signalRequestCompleted(ZivraNetworkPostContext *context);

private:
    QString m_postUrl;
};
