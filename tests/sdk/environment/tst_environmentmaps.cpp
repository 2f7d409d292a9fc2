#include "tst_environmentfixture.h"

#include "../runtime/tst_taskfixture.h"
#include "net/zivragooglemapsapiinfo.h"
#include "net/zivraurls.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <memory>

using ZivraCore::ZivraRuntime;

namespace {

// Shaped like a deployment key, valid nowhere.
const QString kFakeKey = QStringLiteral("AIzaFAKE-KEY_000000000000000000000000000");

TEST(MapTokens, RenewalRule)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Case
    {
        const char *name;
        QString token;
        qint64 expiry;
        bool needed;
    };
    // Seconds are counted from "now" when the rule runs; a second passing in
    // between only makes a renewal more needed, so only the kept case sits
    // at a margin of more than one second.
    const Case cases[] = {
        { "empty", QString(), now + 100000, true },      { "far", "t", now + 5000, false },
        { "exactly 600 left", "t", now + 600, true },    { "past", "t", now - 10, true },
        { "invalid after failure", "invalid", 0, true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenRefreshNeeded(c.token, qint32(c.expiry)), c.needed) << c.name;
    EXPECT_FALSE(tokenRefreshNeeded("t", qint32(QDateTime::currentSecsSinceEpoch() + 603)));
}

TEST(MapTokens, RequestReadsTheAnswer)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        QString token;
        qint32 expiry;
    };
    const QByteArray good =
        QJsonDocument(QJsonObject { { "session", "tok" }, { "expiry", QString::number(now + 7200) } })
            .toJson(QJsonDocument::Compact);
    const Case cases[] = {
        { "good", 200, good, "tok", qint32(now + 7200) },
        { "numeric expiry", 200, R"({"session":"tok","expiry":5000000000})", "tok", 3600 },
        { "small expiry", 200, R"({"session":"tok","expiry":"12"})", "tok", 3600 },
        { "no session", 200, R"({"expiry":"99999999"})", "invalid", 0 },
        { "server error", 500, good, "invalid", 0 },
        { "not json", 200, "<html>", "invalid", 0 },
    };
    for (const Case &c : cases) {
        ZivraGoogleMapsApiInfo::s_consecutiveFailures = 0;
        ZivraGoogleMapsApiInfo request(kFakeKey, "terrain");
        request.m_httpStatus = c.status;
        request.m_replyData = c.body;
        request.processResponse();
        EXPECT_EQ(request.token(), c.token) << c.name;
        EXPECT_EQ(request.expiry(), c.expiry) << c.name;
        EXPECT_FALSE(request.failed()) << c.name;
        EXPECT_TRUE(request.m_skipDefaultPinning);
    }
    // The third failure in a row sets the failure flag; a success resets the count.
    ZivraGoogleMapsApiInfo::s_consecutiveFailures = 0;
    QList<bool> failed;
    for (int i = 0; i < 3; ++i) {
        ZivraGoogleMapsApiInfo request(kFakeKey, "roadmap");
        request.processAbort(true);
        failed << request.failed();
    }
    EXPECT_EQ(failed, (QList<bool> { false, false, true }));
    ZivraGoogleMapsApiInfo ok(kFakeKey, "roadmap");
    ok.m_httpStatus = 200;
    ok.m_replyData = good;
    ok.processResponse();
    EXPECT_EQ(ZivraGoogleMapsApiInfo::s_consecutiveFailures.load(), 0);
}

TEST(MapTokens, RequestCarriesKeyAndTypeToTheApiBase)
{
    ZivraGoogleMapsApiInfo request(kFakeKey, "satellite");
    std::unique_ptr<ZivraHttpRequest> http(request.makeRequest());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->m_httpReqType, ZivraHttpRequest::JsonPost);
    EXPECT_EQ(QUrlQuery(http->m_requestUrl).queryItemValue("key"), kFakeKey);
    EXPECT_TRUE(http->m_requestUrl.toString().startsWith(ZivraURLs::effectiveBaseURL()));
    EXPECT_EQ(QJsonDocument::fromJson(http->m_payload).object().value("mapType").toString(), "satellite");
}

TEST(MapTokens, CompletionFillsOnlyItsSlotAndThreeFailuresDropTheKey)
{
    EnvironmentMgr mgr;
    mgr.setGoogleMapsApiKey(kFakeKey); // location is off: no request
    auto answer = [](const QString &type, int status, const QByteArray &body) {
        auto *request = new ZivraGoogleMapsApiInfo(kFakeKey, type);
        request->m_httpStatus = status;
        request->m_replyData = body;
        request->processResponse();
        return request;
    };
    ZivraGoogleMapsApiInfo::s_consecutiveFailures = 0;
    mgr.slotMapsRequestCompleted(answer("hybrid", 200, R"({"session":"h-tok","expiry":"4000000000"})"));
    EXPECT_EQ(mgr.hybridSessionToken(), "h-tok");
    EXPECT_TRUE(mgr.roadmapSessionToken().isEmpty());
    EXPECT_TRUE(mgr.satelliteSessionToken().isEmpty());
    EXPECT_TRUE(mgr.terrainSessionToken().isEmpty());
    mgr.slotMapsRequestCompleted(answer("unknown", 200, R"({"session":"x","expiry":"4000000000"})"));
    EXPECT_EQ(mgr.hybridSessionToken(), "h-tok");

    for (int i = 0; i < 2; ++i) {
        mgr.slotMapsRequestCompleted(answer("roadmap", 500, QByteArray()));
        EXPECT_EQ(mgr.googleMapsApiKey(), kFakeKey);
    }
    mgr.slotMapsRequestCompleted(answer("terrain", 500, QByteArray()));
    EXPECT_TRUE(mgr.googleMapsApiKey().isEmpty());
    EXPECT_EQ(mgr.roadmapSessionToken(), "invalid");
    EXPECT_EQ(mgr.terrainSessionToken(), "invalid");
    EXPECT_EQ(mgr.hybridSessionToken(), "h-tok");
    ZivraGoogleMapsApiInfo::s_consecutiveFailures = 0;
}

// The whole road through the task service, against the loopback server.
TEST(MapTokens, RenewalAgainstLoopbackServer)
{
    ZivraTest::TaskEnvironment &env = ZivraTest::TaskEnvironment::get();
    ASSERT_TRUE(env.ensureLoggedIn());
    // A policy object of its own, with empty token slots, using the
    // runtime's task service; creating it installs the TLS defaults again,
    // so the test server is trusted once more on top of them.
    const auto mgr = std::make_unique<EnvironmentMgr>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(env.server().certificate().certificate);
    QSslConfiguration::setDefaultConfiguration(config);
    ZivraGoogleMapsApiInfo::s_consecutiveFailures = 0;

    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 7200;
    env.server().setHandler([expiry](const ZivraTest::HttpRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString type = body.value("mapType").toString();
        return ZivraTest::HttpResponse { 200,
                                         QJsonDocument(QJsonObject { { "session", "tok-" + type },
                                                                     { "expiry", QString::number(expiry) } })
                                             .toJson(QJsonDocument::Compact),
                                         {} };
    });
    const int before = env.server().requestCount();

    mgr->setLocationEnabled(false);
    mgr->setGoogleMapsApiKey(kFakeKey);
    ZivraTest::settle();
    EXPECT_EQ(env.server().requestCount(), before);

    mgr->setLocationEnabled(true);
    mgr->setGoogleMapsApiKey(kFakeKey);
    ASSERT_TRUE(ZivraTest::waitUntil([&] {
        return !mgr->hybridSessionToken().isEmpty() && !mgr->roadmapSessionToken().isEmpty()
            && !mgr->satelliteSessionToken().isEmpty() && !mgr->terrainSessionToken().isEmpty();
    }));
    EXPECT_EQ(mgr->roadmapSessionToken(), "tok-roadmap");
    EXPECT_EQ(mgr->satelliteSessionToken(), "tok-satellite");
    EXPECT_EQ(mgr->terrainSessionToken(), "tok-terrain");
    EXPECT_EQ(mgr->hybridSessionToken(), "tok-hybrid");
    EXPECT_EQ(mgr->sessionTokens().hybridExpiry, qint32(expiry));

    const QList<ZivraTest::HttpRequest> requests = env.server().requests().mid(before);
    ASSERT_EQ(requests.size(), 4);
    for (const ZivraTest::HttpRequest &request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.path.contains("key=" + kFakeKey.toUtf8())) << request.path.constData();
    }

    // Tokens far from expiry are kept.
    mgr->refreshGoogleMapsSessionTokens();
    ZivraTest::settle();
    EXPECT_EQ(env.server().requestCount(), before + 4);
    mgr->setLocationEnabled(false);
}

} // namespace
