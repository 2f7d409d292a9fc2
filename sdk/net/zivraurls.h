#pragma once

#include <QString>

// The base addresses of the messaging servers' REST API.
class ZivraURLs
{
public:
    ZivraURLs() = delete;

    static QString m_DefaultBaseURL;
    static QString m_BaseURL;
    static QString m_DefaultDirSearchBaseURL;
    static QString m_DirSearchBaseURL;
    static QString m_GlobalLookupURL;

    // Both become the defaults the endpoint URLs are built from.
    static void setDefaultBaseURLs(const QString &baseURL, const QString &dirSearchBaseURL);
    // userOverride: the base URL came from the command line; once one did,
    // later calls without the flag change nothing.
    static void setBaseURL(const QString &baseURL, bool userOverride);
    static void setGlobalLookupURL(const QString &url);

    // The map-service session request, built from the API base URL.
    static QString URL_GOOGLE_MAPS_CREATE_SESSION();

    // m_BaseURL, or m_DefaultBaseURL while it is empty.
    static QString effectiveBaseURL();
    static QString getHost();
    // 443 when the base names no port; 0 when its port is not a number.
    static int getPort();

    // Request URLs built from the current API base URL.
    static QString URL_GET_NETWORK_CONFIG();

private:
    static bool m_userOverride;
};
