#include "net/zivramanager.h"
#include "net/zivranetworkbase.h"
#include "net/zivraorvocredentialrequests.h"
#include "net/zivraservicestrings.h"
#include "net/zivraurls.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct HostPort
{
    const char *base;
    const char *host;
    int port;
};

void PrintTo(const HostPort &c, std::ostream *os)
{
    *os << c.base;
}

class UrlHostPort : public ::testing::TestWithParam<HostPort>
{
protected:
    void TearDown() override { ZivraURLs::setDefaultBaseURLs(QString(), QString()); }
};

TEST_P(UrlHostPort, HostAndPortOfTheDefaultBase)
{
    ZivraURLs::setDefaultBaseURLs(QString::fromLatin1(GetParam().base), QString());
    EXPECT_EQ(ZivraURLs::getHost(), QString::fromLatin1(GetParam().host));
    EXPECT_EQ(ZivraURLs::getPort(), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Bases, UrlHostPort,
                         ::testing::Values(HostPort { "https://api.example.com:8443/117/src", "api.example.com", 8443 },
                                           HostPort { "https://api.example.com/117/src", "api.example.com", 443 },
                                           HostPort { "http://api.example.com/117/src", "api.example.com", 443 },
                                           HostPort { "https://127.0.0.1:4321", "127.0.0.1", 4321 },
                                           HostPort { "api.example.com:abc/x", "api.example.com", 0 },
                                           HostPort { "api.example.com/117/src", "api.example.com", 443 }));

TEST(Urls, CommandLineBaseIsNotReplacedLater)
{
    ZivraURLs::setDefaultBaseURLs(QStringLiteral("https://default.example.com"), QString());
    EXPECT_EQ(ZivraURLs::effectiveBaseURL(), QStringLiteral("https://default.example.com"));
    ZivraURLs::setBaseURL(QStringLiteral("https://region.example.com"), false);
    EXPECT_EQ(ZivraURLs::effectiveBaseURL(), QStringLiteral("https://region.example.com"));
    ZivraURLs::setBaseURL(QStringLiteral("https://cmdline.example.com"), true);
    ZivraURLs::setBaseURL(QStringLiteral("https://other.example.com"), false);
    EXPECT_EQ(ZivraURLs::effectiveBaseURL(), QStringLiteral("https://cmdline.example.com"));
    ZivraURLs::setBaseURL(QString(), true);
    ZivraURLs::setDefaultBaseURLs(QString(), QString());
}

TEST(StateStrings, ServiceAndThreadStates)
{
    struct Case
    {
        int state;
        const char *service;
        const char *thread;
    };
    const Case cases[] = { { 0, "Uninitialized", "Uninitialized" },
                           { 1, "Started", "Logged In" },
                           { 2, "Logged In", "Logged Out" },
                           { 3, "Unknown", "Unknown" },
                           { 4, "Logged Out", "Unknown" },
                           { 5, "Shutdown", "Unknown" },
                           { 6, "Unknown", "Unknown" },
                           { -1, "Unknown", "Unknown" } };
    for (const Case &c : cases) {
        EXPECT_EQ(serviceStateString(ZivraServiceState(c.state)), QString::fromLatin1(c.service)) << c.state;
        EXPECT_EQ(threadStateString(ZivraThreadState(c.state)), QString::fromLatin1(c.thread)) << c.state;
    }
}

TEST(NetworkBase, CredentialHeadersAreRedacted)
{
    struct Case
    {
        const char *name;
        bool sensitive;
    };
    const Case cases[] = { { "Authorization", true },   { "authorization", true }, { "Proxy-Authorization", true },
                           { "Cookie", true },          { "X-Api-Key", true },     { "x-amz-security-token", true },
                           { "X-Client-Secret", true }, { "Content-Type", false }, { "x-request-id", false },
                           { "User-Agent", false } };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(ZivraNetworkBase::isSensitiveHeader(name), c.sensitive) << c.name;
        EXPECT_EQ(ZivraNetworkBase::loggableHeaderValue(name, QStringLiteral("v4lue")),
                  c.sensitive ? QStringLiteral("<redacted>") : QStringLiteral("v4lue"))
            << c.name;
    }
}

TEST(Manager, StatusOfTheHolder)
{
    ZivraManager manager;
    EXPECT_FALSE(manager.isErrorState());
    EXPECT_EQ(manager.getStatus()->status(), 1);
    manager.setStatus(ZivraStatus(-7));
    EXPECT_TRUE(manager.isErrorState());
    EXPECT_EQ(manager.getStatus()->status(), -7);
}

TEST(OrvoCredentials, ClearForgetsTheCredential)
{
    ZivraOrvoCredentialRequests::setCredential(QStringLiteral("AKID"), QByteArray("s3cret"), 1000);
    EXPECT_TRUE(ZivraOrvoCredentialRequests::hasCredential());
    ZivraOrvoCredentialRequests::clearCredential();
    EXPECT_FALSE(ZivraOrvoCredentialRequests::hasCredential());
}

} // namespace
