#include "net/zivraurls.h"

QString ZivraURLs::m_DefaultBaseURL;
QString ZivraURLs::m_BaseURL;
QString ZivraURLs::m_DefaultDirSearchBaseURL;
QString ZivraURLs::m_DirSearchBaseURL;
QString ZivraURLs::m_GlobalLookupURL;
bool ZivraURLs::m_userOverride = false;

namespace {

// The base without its "http://" or "https://" prefix.
QString withoutScheme(const QString &base)
{
    if (base.startsWith(QLatin1String("http://")) || base.startsWith(QLatin1String("https://")))
        return base.mid(base.indexOf(QLatin1String("//")) + 2);
    return base;
}

} // namespace

void ZivraURLs::setDefaultBaseURLs(const QString &baseURL, const QString &dirSearchBaseURL)
{
    m_DefaultBaseURL = baseURL;
    m_DefaultDirSearchBaseURL = dirSearchBaseURL;
}

void ZivraURLs::setBaseURL(const QString &baseURL, bool userOverride)
{
    // A base URL given on the command line is never replaced by a later one.
    if (m_userOverride && !userOverride)
        return;
    if (userOverride)
        m_userOverride = true;
    m_BaseURL = baseURL;
}

void ZivraURLs::setGlobalLookupURL(const QString &url)
{
    m_GlobalLookupURL = url;
}

QString ZivraURLs::effectiveBaseURL()
{
    return m_BaseURL.isEmpty() ? m_DefaultBaseURL : m_BaseURL;
}

QString ZivraURLs::getHost()
{
    const QString rest = withoutScheme(effectiveBaseURL());
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        return rest.left(colon);
    const int slash = rest.indexOf(QLatin1Char('/'), 1);
    if (slash >= 0)
        return rest.left(slash);
    return rest;
}

int ZivraURLs::getPort()
{
    const QString rest = withoutScheme(effectiveBaseURL());
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return 443;
    const int slash = rest.indexOf(QLatin1Char('/'), colon + 1);
    const QString text = slash < 0 ? rest.mid(colon + 1) : rest.mid(colon + 1, slash - colon - 1);
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok ? port : 0;
}

QString ZivraURLs::URL_GOOGLE_MAPS_CREATE_SESSION()
{
    return effectiveBaseURL() + QStringLiteral("/createMapSession.php");
}

QString ZivraURLs::URL_GET_NETWORK_CONFIG()
{
    return effectiveBaseURL() + QStringLiteral("/getNetworkConfig.php");
}
