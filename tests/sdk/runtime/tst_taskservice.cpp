#include "environment/environmentmgr.h"
#include "tst_taskfixture.h"

#include "messaging/users/zivrauser.h"
#include "net/zivraconvobackupcontext.h"
#include "net/zivraprofilejobcontext.h"
#include "runtime/zivrarequestmanager.h"
#include "runtime/zivraruntime.h"
#include "runtime/zivrataskservice.h"
#include "runtime/zivrataskthread.h"
#include "util/zivraapicode.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <QPointer>

#include <algorithm>
#include <memory>
#include <ostream>
#include <QRegularExpression>
#include <vector>

using ZivraTest::HttpRequest;
using ZivraTest::HttpResponse;
using ZivraTest::TaskEnvironment;
using ZivraTest::TestContext;
using ZivraTest::waitUntil;

namespace {

class TaskServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = &TaskEnvironment::get();
        ASSERT_NE(env->service(), nullptr);
        ASSERT_TRUE(env->ensureLoggedIn());
        env->server().setHandler([](const HttpRequest &) { return HttpResponse { 200, "{\"ok\":true}", {} }; });
        before = env->server().requestCount();
    }

    // Submits and waits for the completion; the context stays owned here.
    bool run(TestContext *context)
    {
        if (!env->service()->makeRequest(context, false, 0))
            return false;
        const bool done = waitUntil([context]() { return context->completions.load() > 0; });
        ZivraTest::drainTaskThread();
        return done;
    }

    int sent() const { return env->server().requestCount() - before; }

    TaskEnvironment *env = nullptr;
    int before = 0;
};

TEST_F(TaskServiceTest, RequestSucceedsOverTls)
{
    env->server().setHandler([](const HttpRequest &r) {
        return HttpResponse { 200,
                              "{\"echo\":" + QByteArray::number(r.body.size()) + "}",
                              { { "x-request-id", "r-1" } } };
    });
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/getSelfInfo.php")));
    ASSERT_TRUE(run(&context));

    EXPECT_EQ(context.responses.load(), 1);
    EXPECT_EQ(context.aborts.load(), 0);
    EXPECT_TRUE(context.succeeded());
    EXPECT_EQ(context.m_httpStatus, 200);
    EXPECT_EQ(context.m_replyData, QByteArray("{\"echo\":7}"));
    // Completed on the task thread, not the caller's.
    EXPECT_NE(context.completionThread.load(), QThread::currentThread());

    ASSERT_EQ(sent(), 1);
    const HttpRequest request = env->server().requests().last();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/getSelfInfo.php"));
    EXPECT_EQ(request.body, QByteArray("{\"q\":1}"));
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("ZivraDesktop/"));
}

TEST_F(TaskServiceTest, MultipartAndGetRequestsAreSent)
{
    TestContext form(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/form")),
                     ZivraHttpRequest::MultipartPost);
    ASSERT_TRUE(run(&form));
    EXPECT_TRUE(form.succeeded());
    const HttpRequest posted = env->server().requests().last();
    EXPECT_TRUE(posted.headers.value("content-type").startsWith("multipart/form-data"));
    EXPECT_TRUE(posted.body.contains("name=\"json_secure\""));
    EXPECT_TRUE(posted.body.contains("sealed"));
    EXPECT_LT(posted.body.indexOf("json_secure"), posted.body.indexOf("json_id"));

    TestContext get(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/get")), ZivraHttpRequest::Get);
    ASSERT_TRUE(run(&get));
    EXPECT_TRUE(get.succeeded());
    EXPECT_EQ(env->server().requests().last().method, QByteArray("GET"));
}

struct HttpErrorCase
{
    int status;
    bool retrying;
    int apiCode;
};

void PrintTo(const HttpErrorCase &c, std::ostream *os)
{
    *os << "HTTP " << c.status << (c.retrying ? " retrying" : "") << " -> " << c.apiCode;
}

class TaskServiceHttpErrors : public TaskServiceTest, public ::testing::WithParamInterface<HttpErrorCase>
{
};

TEST_P(TaskServiceHttpErrors, EndsWithItsApiCodeAndTableText)
{
    const int status = GetParam().status;
    env->server().setHandler([status](const HttpRequest &) {
        return HttpResponse { status, "{}", { { "x-request-id", "req-9" }, { "X-Zivra-Error-Code", "13" } } };
    });
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/fail")));
    context.usesRetry = GetParam().retrying;
    ASSERT_TRUE(run(&context));

    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(context.responses.load(), 0);
    EXPECT_EQ(context.completions.load(), 1);
    EXPECT_EQ(context.m_httpStatus, status);
    EXPECT_EQ(context.m_apiCode, GetParam().apiCode);
    EXPECT_EQ(context.m_errorText, QStringLiteral("Network Error Encountered."));
    EXPECT_NE(context.m_networkError, QNetworkReply::NoError);
    const QString text = ZivraAPICode(context.m_apiCode).toString(QString::number(context.m_apiCode));
    if (context.m_apiCode == -100)
        EXPECT_EQ(text, QStringLiteral("Request aborted due to network error, or service unavailable."));
    else
        EXPECT_TRUE(text.contains(QStringLiteral("[68]"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Statuses, TaskServiceHttpErrors,
                         ::testing::Values(HttpErrorCase { 400, true, -100 }, HttpErrorCase { 403, true, -100 },
                                           HttpErrorCase { 404, true, -100 }, HttpErrorCase { 500, true, -100 },
                                           HttpErrorCase { 503, true, -100 },
                                           // A conflict keeps 68 unless the context gives up through a retry.
                                           HttpErrorCase { 409, false, 68 }, HttpErrorCase { 409, true, -100 }));

struct ExpiryCase
{
    const char *name;
    int status;
    const char *body;
    bool expired;
};

void PrintTo(const ExpiryCase &c, std::ostream *os)
{
    *os << c.name;
}

class TaskServiceSessionExpiry : public TaskServiceTest, public ::testing::WithParamInterface<ExpiryCase>
{
};

TEST_P(TaskServiceSessionExpiry, OnlyAShortBodyReading77Expires)
{
    ZivraTest::LogCapture log;
    const ExpiryCase c = GetParam();
    env->server().setHandler([c](const HttpRequest &) { return HttpResponse { c.status, QByteArray(c.body), {} }; });
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/expiry")));
    context.m_retriesLeft = 3;
    // Expiry is reported only for a session that has one and is not suppressed.
    const QSharedPointer<EnvironmentMgr> policy = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    ASSERT_TRUE(policy);
    policy->setSessionExpiresAt(QDateTime::currentSecsSinceEpoch() + 86400);
    policy->suppressExpiry(false);
    ASSERT_TRUE(run(&context));
    policy->suppressExpiry(true);

    EXPECT_EQ(log.contains(QStringLiteral("EnvironmentMgr: Session expired:")), c.expired);
    if (c.expired) {
        EXPECT_EQ(context.m_errorText, QStringLiteral("Session Timeout."));
        EXPECT_EQ(context.m_apiCode, -100);
        EXPECT_TRUE(context.lastNoRetry.load());
        EXPECT_EQ(context.responses.load(), 0);
        // Ended without a retry although retries were left.
        EXPECT_EQ(sent(), 1);
        EXPECT_EQ(context.m_retriesLeft, 3);
    } else {
        EXPECT_NE(context.m_errorText, QStringLiteral("Session Timeout."));
    }
    EXPECT_EQ(context.completions.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Bodies, TaskServiceSessionExpiry,
                         ::testing::Values(ExpiryCase { "short77", 200, "77", true },
                                           ExpiryCase { "threeBytes", 200, "077", false },
                                           ExpiryCase { "other", 200, "76", false },
                                           ExpiryCase { "empty", 200, "", false },
                                           // HTTP 401 is no expiry for ordinary requests: a network error.
                                           ExpiryCase { "http401", 401, "77", false }),
                         [](const ::testing::TestParamInfo<ExpiryCase> &info) { return std::string(info.param.name); });

TEST_F(TaskServiceTest, Http401IsANetworkErrorForOrdinaryRequests)
{
    env->server().setHandler([](const HttpRequest &) { return HttpResponse { 401, "{}", {} }; });
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/auth")));
    ASSERT_TRUE(run(&context));
    EXPECT_EQ(context.m_errorText, QStringLiteral("Network Error Encountered."));
    EXPECT_EQ(context.m_apiCode, -100);
    EXPECT_EQ(context.m_httpStatus, 401);
}

TEST_F(TaskServiceTest, RetriesWaitWithinTheirBoundsThenGiveUp)
{
    ZivraTest::LogCapture log;
    env->server().setHandler([](const HttpRequest &) { return HttpResponse { 503, "{}", {} }; });
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/flaky")));
    context.m_retriesLeft = 3;
    ASSERT_TRUE(run(&context));

    EXPECT_EQ(sent(), 4);
    EXPECT_EQ(context.aborts.load(), 4);
    EXPECT_EQ(context.completions.load(), 1);
    EXPECT_EQ(context.m_apiCode, -100);
    EXPECT_EQ(context.m_retriesLeft, 0);
    EXPECT_EQ(context.m_attempt, 3);
    EXPECT_TRUE(context.m_isRetry);

    const QStringList lines = log.matching(QStringLiteral("ACCOUNT INFO GET: network error, retrying request in "));
    ASSERT_EQ(lines.size(), 3);
    const int bounds[] = { 500, 1000, 2000 };
    const QRegularExpression pattern(QStringLiteral("retrying request in (\\d+)ms, remaining retries = (\\d+)"));
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = pattern.match(lines.at(i));
        ASSERT_TRUE(m.hasMatch()) << lines.at(i).toStdString();
        EXPECT_GE(m.captured(1).toInt(), 0);
        EXPECT_LE(m.captured(1).toInt(), bounds[i]);
        EXPECT_EQ(m.captured(2).toInt(), 2 - i);
    }
}

TEST_F(TaskServiceTest, ARetryThatSucceedsEndsCleanly)
{
    std::atomic<int> calls { 0 };
    env->server().setHandler([&calls](const HttpRequest &) {
        return ++calls == 1 ? HttpResponse { 500, "{}", {} } : HttpResponse { 200, "{\"ok\":1}", {} };
    });
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/once")));
    context.m_retriesLeft = 2;
    ASSERT_TRUE(run(&context));
    EXPECT_EQ(sent(), 2);
    EXPECT_EQ(context.responses.load(), 1);
    EXPECT_TRUE(context.succeeded());
    EXPECT_TRUE(context.m_errorText.isEmpty());
    EXPECT_EQ(context.m_retriesLeft, 1);
}

TEST_F(TaskServiceTest, PreemptedRequestsEndWithTheirReason)
{
    struct Case
    {
        bool precondition;
        bool builds;
        const char *error;
    };
    const Case cases[] = { { false, true, "precondition refused" },
                           { true, false, "Failure to create http request." } };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/never")));
        context.precondition = c.precondition;
        context.buildsRequest = c.builds;
        ASSERT_TRUE(run(&context));
        EXPECT_EQ(context.m_errorText, QString::fromLatin1(c.error));
        EXPECT_EQ(context.m_apiCode, -100);
        EXPECT_EQ(context.m_networkError, QNetworkReply::NoError);
        EXPECT_TRUE(log.contains(QStringLiteral("TASK THREAD (ACCOUNT INFO GET): Processing premption of Task "
                                                "Request(42), ")
                                 + QString::fromLatin1(c.error)));
    }
    EXPECT_EQ(sent(), 0);
}

// A request the engine cannot send still ends, and is released when it was
// handed over to be deleted.
TEST_F(TaskServiceTest, UnsendableRequestIsCompletedAndReleased)
{
    ZivraTest::LogCapture log;
    auto *context = new TestContext(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/x")),
                                    ZivraHttpRequest::ServiceGet);
    QPointer<TestContext> guard(context);
    bool completed = false;
    QObject::connect(
        context, &TestContext::signalRequestCompleted, context, [&completed]() { completed = true; },
        Qt::DirectConnection);
    ASSERT_TRUE(env->service()->makeRequest(context, true, 0));
    ASSERT_TRUE(waitUntil([&guard]() { return guard.isNull(); }));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(log.contains(QStringLiteral("TASK THREAD: invalid  HTTP request type.")));
    EXPECT_EQ(sent(), 0);
}

TEST_F(TaskServiceTest, DeleteWhenDoneReleasesAFinishedRequest)
{
    auto *context = new TestContext(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/ok")));
    QPointer<TestContext> guard(context);
    ASSERT_TRUE(env->service()->makeRequest(context, true, 0));
    ASSERT_TRUE(waitUntil([&guard]() { return guard.isNull(); }));
    EXPECT_EQ(sent(), 1);
}

TEST_F(TaskServiceTest, DelayIsKeptOrReplaced)
{
    struct Case
    {
        int stored;
        int given;
        int expected;
    };
    const Case cases[] = { { 150, -1, 150 }, { 150, 0, 0 }, { 0, 120, 120 } };
    for (const Case &c : cases) {
        TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/delay")));
        context.m_delayMs = c.stored;
        ASSERT_TRUE(env->service()->makeRequest(&context, false, c.given));
        EXPECT_EQ(context.m_delayMs, c.expected);
        ASSERT_TRUE(waitUntil([&context]() { return context.completions.load() > 0; }));
        ZivraTest::drainTaskThread();
        EXPECT_TRUE(context.succeeded());
    }
}

TEST_F(TaskServiceTest, ContextDeletedDuringBackoffIsNeverSent)
{
    ZivraTest::LogCapture log;
    auto *context = new TestContext(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/late")));
    ASSERT_TRUE(env->service()->makeRequest(context, false, 400));
    // Once the task thread is waiting out the delay.
    ZivraTest::drainTaskThread();
    delete context;
    ASSERT_TRUE(waitUntil(
        [&log]() { return log.contains(QStringLiteral("TASK THREAD: Context was destroyed during backoff period")); }));
    EXPECT_EQ(sent(), 0);
}

TEST_F(TaskServiceTest, RedirectsCredentialsOutOfTheLog)
{
    ZivraTest::LogCapture log;
    const bool developerLogging = ZivraCore::ZivraRuntime::m_developerLogging;
    ZivraCore::ZivraRuntime::m_developerLogging = true;
    ASSERT_TRUE(ZivraCore::ZivraRuntime::developerLoggingEnabled());
    TestContext context(ZivraRequestContext::ReqTdfGetTags, env->url(QStringLiteral("/tdf")));
    context.m_tdfRequest = true;
    context.rawHeaders.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer sso-token-123"));
    context.rawHeaders.insert(QStringLiteral("X-Trace"), QStringLiteral("t-1"));
    ASSERT_TRUE(run(&context));
    ZivraCore::ZivraRuntime::m_developerLogging = developerLogging;

    EXPECT_TRUE(context.succeeded());
    // The header still reaches the server...
    EXPECT_EQ(env->server().requests().last().headers.value("authorization"), QByteArray("Bearer sso-token-123"));
    // ...but its value never reaches a log line.
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("sso-token-123")));
    EXPECT_TRUE(log.contains(QStringLiteral("TDF Request rawHeader:: Authorization : <redacted>")));
    EXPECT_TRUE(log.contains(QStringLiteral("TDF Request rawHeader:: X-Trace : t-1")));
}

struct TlsCase
{
    const char *name;
    const char *commonName;
    const char *altName;
    bool trusted;
};

void PrintTo(const TlsCase &c, std::ostream *os)
{
    *os << c.name;
}

class TaskServiceTls : public TaskServiceTest, public ::testing::WithParamInterface<TlsCase>
{
};

// Verification stays on: an untrusted (self-signed) or wrong-host peer is
// refused for a request that is not pin-checked.
TEST_P(TaskServiceTls, UnverifiedPeerIsRefused)
{
    const TlsCase c = GetParam();
    ZivraTest::HttpsServer other(
        ZivraTest::TestCertificate::generate(QString::fromLatin1(c.commonName), QString::fromLatin1(c.altName)));
    ASSERT_TRUE(other.listen());
    if (c.trusted) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(other.certificate().certificate);
        QSslConfiguration::setDefaultConfiguration(config);
        // The templates pick the configuration up when they are rebuilt.
        ASSERT_TRUE(env->service()->resetNetwork());
    }
    TestContext context(ZivraRequestContext::ReqAccountInfoGet,
                        QUrl(other.baseUrl() + QStringLiteral("/getSelfInfo.php")));
    ASSERT_TRUE(run(&context));
    EXPECT_EQ(context.responses.load(), 0);
    EXPECT_EQ(context.m_networkError, QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(context.m_apiCode, -100);
    EXPECT_EQ(other.requestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, TaskServiceTls,
                         ::testing::Values(TlsCase { "selfSigned", "127.0.0.1", "IP:127.0.0.1", false },
                                           TlsCase { "wrongHost", "other.invalid", "DNS:other.invalid", true }),
                         [](const ::testing::TestParamInfo<TlsCase> &info) { return std::string(info.param.name); });

TEST_F(TaskServiceTest, PreLoginTypes)
{
    const int preLogin[] = { 4,  13, 20, 29, 30, 31, 34, 35, 36, 39, 50, 51, 52, 53, 54, 55, 56, 57, 58,  59,
                             60, 61, 62, 63, 64, 66, 68, 70, 71, 72, 73, 76, 77, 79, 81, 82, 88, 95, 101, 102 };
    int count = 0;
    for (int type = -1; type <= 104; ++type) {
        const bool expected = std::find(std::begin(preLogin), std::end(preLogin), type) != std::end(preLogin);
        EXPECT_EQ(ZivraTaskService::isPreLoginType(type), expected) << type;
        count += ZivraTaskService::isPreLoginType(type) ? 1 : 0;
    }
    EXPECT_EQ(count, 40);
}

class TaskServiceLoggedOut : public TaskServiceTest
{
protected:
    void SetUp() override
    {
        TaskServiceTest::SetUp();
        ASSERT_TRUE(env->ensureLoggedOut());
    }
    void TearDown() override { env->ensureLoggedIn(); }
};

// A reply in flight goes with its manager at logout; its request still ends.
TEST_F(TaskServiceTest, LogoutEndsRequestsInFlight)
{
    env->server().setHandler([](const HttpRequest &) {
        HttpResponse held;
        held.hold = true;
        return held;
    });
    auto *context = new TestContext(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/slow")));
    context->m_retriesLeft = 3;
    QPointer<TestContext> guard(context);
    std::atomic<int> completed { 0 };
    QString error;
    qint32 apiCode = 0;
    QObject::connect(
        context, &TestContext::signalRequestCompleted, context,
        [&](TestContext *c) {
            error = c->m_errorText;
            apiCode = c->m_apiCode;
            ++completed;
        },
        Qt::DirectConnection);
    ASSERT_TRUE(env->service()->makeRequest(context, true, 0));
    ASSERT_TRUE(waitUntil([this]() { return env->server().heldCount() == 1; }));

    ASSERT_TRUE(env->ensureLoggedOut());
    ASSERT_TRUE(waitUntil([&guard]() { return guard.isNull(); }));
    EXPECT_EQ(completed.load(), 1);
    EXPECT_EQ(error, QStringLiteral("Request aborted due to network reset/shutdown."));
    EXPECT_EQ(apiCode, -100);
    EXPECT_EQ(sent(), 1);
    ASSERT_TRUE(env->ensureLoggedIn());
}

TEST_F(TaskServiceLoggedOut, OrdinaryRequestIsRefusedAndCompletedAtOnce)
{
    TestContext context(ZivraRequestContext::ReqMessageSend, env->url(QStringLiteral("/send")));
    context.m_retriesLeft = 3;
    EXPECT_FALSE(env->service()->makeRequest(&context, false, 0));
    // Completed before makeRequest returned, on the caller's thread.
    EXPECT_EQ(context.completions.load(), 1);
    EXPECT_EQ(context.completionThread.load(), QThread::currentThread());
    EXPECT_TRUE(context.lastNoRetry.load());
    EXPECT_EQ(context.m_apiCode, -100);
    EXPECT_EQ(context.m_errorText, QStringLiteral("Request could not be completed, task service is logged out."));
    EXPECT_EQ(sent(), 0);
}

TEST_F(TaskServiceLoggedOut, RefusedDeleteWhenDoneRequestIsDeletedWithoutCompletion)
{
    auto *context = new TestContext(ZivraRequestContext::ReqMessageSend, env->url(QStringLiteral("/send")));
    QPointer<TestContext> guard(context);
    bool completed = false;
    QObject::connect(
        context, &TestContext::signalRequestCompleted, context, [&completed]() { completed = true; },
        Qt::DirectConnection);
    EXPECT_FALSE(env->service()->makeRequest(context, true, 0));
    ASSERT_TRUE(waitUntil([&guard]() { return guard.isNull(); }));
    EXPECT_FALSE(completed);
}

TEST_F(TaskServiceLoggedOut, InternalRequestReportsTheWorkerNotTheOutcome)
{
    TestContext context(ZivraRequestContext::ReqMessageSend, env->url(QStringLiteral("/send")));
    EXPECT_TRUE(env->service()->makeInternalRequest(&context, 0));
    EXPECT_EQ(context.completions.load(), 1);
}

TEST_F(TaskServiceLoggedOut, JobsAreNeverForced)
{
    ZivraProfileJobContext job(QList<ZivraCore::ZivraUser *> {}, false);
    int completed = 0;
    QObject::connect(&job, &ZivraProfileJobContext::signalJobCompleted, &job, [&completed]() { ++completed; });
    EXPECT_FALSE(env->service()->makeRequest(&job, false, 0));
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(job.m_aborted);
    EXPECT_EQ(job.m_errorText, QStringLiteral("Job could not be completed, task service is logged out."));
}

TEST_F(TaskServiceLoggedOut, PreLoginRequestLogsTheServiceIn)
{
    ZivraTest::LogCapture log;
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/getSelfInfo.php")));
    ASSERT_TRUE(env->service()->makeRequest(&context, false, 0));
    EXPECT_TRUE(log.contains(QStringLiteral("ACCOUNT INFO GET: forcing task service login.")));
    ASSERT_TRUE(waitUntil([&context]() { return context.completions.load() > 0; }));
    ZivraTest::drainTaskThread();
    EXPECT_TRUE(context.succeeded());
    EXPECT_TRUE(env->service()->isLoggedIn());
    EXPECT_EQ(env->service()->state(), ServiceLoggedIn);
    EXPECT_EQ(sent(), 1);
}

TEST_F(TaskServiceTest, BackupSwitches)
{
    ZivraTaskService *svc = env->service();
    // Every login suspends conversation backups.
    EXPECT_TRUE(svc->worker()->m_convoBackupSuspended.load());
    EXPECT_FALSE(svc->isConvoBackupNeeded());
    EXPECT_TRUE(svc->enableContactBackUp(false));
    EXPECT_FALSE(svc->isContactBackupEnabled());
    EXPECT_TRUE(svc->enableContactBackUp(true));
    EXPECT_TRUE(svc->isContactBackupEnabled());
    EXPECT_FALSE(svc->isContactBackupNeeded(nullptr));
}

TEST_F(TaskServiceTest, SuspendedConvoBackupFinishesWithoutARequest)
{
    ASSERT_TRUE(env->service()->suspendConvoBackUp(true));
    ZivraConvoBackupContext backup(nullptr, 5);
    std::atomic<int> completed { 0 };
    QObject::connect(
        &backup, &ZivraConvoBackupContext::signalRequestCompleted, &backup, [&completed]() { ++completed; },
        Qt::DirectConnection);
    ASSERT_TRUE(env->service()->makeRequest(&backup, false, 0));
    ASSERT_TRUE(waitUntil([&completed]() { return completed.load() > 0; }));
    ZivraTest::drainTaskThread();
    EXPECT_EQ(backup.m_apiCode, 0);
    EXPECT_EQ(sent(), 0);
}

// Users are taken from the front in batches; users without an id are
// dropped and get no request; the job comes back after its re-queue delay.
TEST_F(TaskServiceTest, ProfileJobRunsInBatches)
{
    ZivraTest::LogCapture log;
    std::vector<std::unique_ptr<ZivraCore::ZivraUser>> users;
    QList<ZivraCore::ZivraUser *> list;
    int withId = 0;
    for (int i = 0; i < 25; ++i) {
        const QString id = (i % 8 == 3) ? QString() : QStringLiteral("user%1").arg(i);
        withId += id.isEmpty() ? 0 : 1;
        users.push_back(std::make_unique<ZivraCore::ZivraUser>(nullptr, id));
        list.append(users.back().get());
    }
    ZivraProfileJobContext job(list, false);
    job.m_batchSize = 10;
    job.m_batchDelayMs = 100;
    const int counterBefore = env->service()->worker()->profileRequestCounter();

    ASSERT_TRUE(env->service()->makeRequest(&job, false, 0));
    const QString line = QStringLiteral("batch requests dispatched");
    ASSERT_TRUE(waitUntil([&log, &line]() { return log.matching(line).size() >= 3; }));
    ZivraTest::settle();
    ZivraTest::drainTaskThread();

    const QStringList batches = log.matching(line);
    ASSERT_EQ(batches.size(), 3);
    for (const QString &batch : batches)
        EXPECT_TRUE(batch.contains(QStringLiteral("/25 batch requests dispatched"))) << batch.toStdString();
    EXPECT_TRUE(job.m_users.isEmpty());
    EXPECT_EQ(env->service()->worker()->profileRequestCounter() - counterBefore, withId);
}

TEST_F(TaskServiceTest, ProfileJobWithoutUsersEndsEarly)
{
    ZivraProfileJobContext job(QList<ZivraCore::ZivraUser *> {}, false);
    std::atomic<int> completed { 0 };
    QObject::connect(
        &job, &ZivraProfileJobContext::signalJobCompleted, &job, [&completed]() { ++completed; }, Qt::DirectConnection);
    ASSERT_TRUE(env->service()->makeRequest(&job, false, 0));
    ASSERT_TRUE(waitUntil([&completed]() { return completed.load() > 0; }));
    ZivraTest::drainTaskThread();
    EXPECT_TRUE(job.m_aborted);
    EXPECT_EQ(job.m_errorText, QStringLiteral("No qualifying users to refresh."));
}

int queuedInManager(ZivraTaskService *svc)
{
    int queued = -1;
    QMetaObject::invokeMethod(
        svc->worker(), [svc, &queued]() { queued = svc->worker()->requestManager()->queued(); },
        Qt::BlockingQueuedConnection);
    return queued;
}

// Three managers, six bulk requests each: the 19th and 20th wait in the
// request manager until earlier ones complete.
TEST_F(TaskServiceTest, BulkRequestsBeyondSixPerManagerWait)
{
    env->server().setHandler([](const HttpRequest &) {
        HttpResponse held;
        held.hold = true;
        return held;
    });
    std::vector<std::unique_ptr<TestContext>> contexts;
    for (int i = 0; i < 20; ++i) {
        contexts.push_back(std::make_unique<TestContext>(ZivraRequestContext::ReqGetUserStatus,
                                                         env->url(QStringLiteral("/status%1").arg(i))));
        contexts.back()->m_managed = true;
        ASSERT_TRUE(env->service()->makeRequest(contexts.back().get(), false, 0));
    }
    ASSERT_TRUE(waitUntil([this]() { return sent() == 18; }));
    ZivraTest::settle();
    EXPECT_EQ(sent(), 18);
    EXPECT_EQ(queuedInManager(env->service()), 2);

    const HttpResponse ok { 200, "{}", {} };
    env->server().releaseHeld(1, ok);
    ASSERT_TRUE(waitUntil([this]() { return queuedInManager(env->service()) == 1; }));

    ASSERT_TRUE(waitUntil([this, &ok, &contexts]() {
        env->server().releaseHeld(20, ok);
        for (const auto &c : contexts) {
            if (c->completions.load() == 0)
                return false;
        }
        return true;
    }));
    ZivraTest::drainTaskThread();
    EXPECT_EQ(sent(), 20);
    EXPECT_EQ(queuedInManager(env->service()), 0);
    for (const auto &c : contexts)
        EXPECT_TRUE(c->succeeded());
}

TEST_F(TaskServiceTest, ResetNetworkRebuildsBeforeTheNextRequest)
{
    ZivraTest::LogCapture log;
    ASSERT_TRUE(env->service()->resetNetwork());
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/after-reset")));
    ASSERT_TRUE(run(&context));
    EXPECT_TRUE(context.succeeded());
    EXPECT_TRUE(log.contains(QStringLiteral("TASK THREAD: resetting network communications.")));
    EXPECT_FALSE(env->service()->worker()->isNetworkResetRequested());
}

} // namespace
