#pragma once

#include <QMap>
#include <QNetworkRequest>
#include <QString>

// A prepared QNetworkRequest carrying the client's User-Agent; the REST
// engines keep four of them as templates for the requests they send.
class ZivraNetworkRequest
{
public:
    // applyHeaders: every entry of m_headers becomes a raw header.
    // addUserAgent: User-Agent "ZivraDesktop/<version> <platform>".
    explicit ZivraNetworkRequest(bool applyHeaders = true, bool addUserAgent = true);
    virtual ~ZivraNetworkRequest();

    // A fresh request prepared as the constructor does.
    static QNetworkRequest buildRequest(bool addUserAgent, const QMap<QString, QString> &headers = {});
    static QByteArray userAgent();

    QNetworkRequest m_request;
    QMap<QString, QString> m_headers;
};
