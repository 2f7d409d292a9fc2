#include "tst_taskfixture.h"

#include "runtime/zivrarequestmanager.h"
#include "runtime/zivrataskmaster.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

using ZivraTest::HttpRequest;
using ZivraTest::HttpResponse;
using ZivraTest::TaskEnvironment;
using ZivraTest::TestContext;
using ZivraTest::waitUntil;

namespace {

class TaskMasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = &TaskEnvironment::get();
        ASSERT_TRUE(env->ensureLoggedIn());
        env->server().setHandler([](const HttpRequest &) { return HttpResponse { 200, "{\"ok\":true}", {} }; });
        before = env->server().requestCount();
    }

    bool run(ZivraTaskMaster &master, TestContext *context)
    {
        master.slotMakeRequest(context);
        return waitUntil([context]() { return context->completions.load() > 0; });
    }

    int sent() const { return env->server().requestCount() - before; }

    TaskEnvironment *env = nullptr;
    int before = 0;
};

TEST_F(TaskMasterTest, NothingIsSentBeforeLogin)
{
    struct Case
    {
        ZivraRequestContext::RequestType type;
    };
    const Case cases[] = { { ZivraRequestContext::ReqAccountInfoGet }, { ZivraRequestContext::ReqOrvoKelm } };
    ZivraTaskMaster master(1);
    EXPECT_EQ(master.state(), ThreadUninitialized);
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        TestContext context(c.type, env->url(QStringLiteral("/early")));
        EXPECT_FALSE(master.slotMakeRequest(&context));
        EXPECT_TRUE(log.contains(QStringLiteral("TASK MASTER: Not ready to send network requst")));
        // The refused request still ends.
        EXPECT_EQ(context.completions.load(), 1);
        EXPECT_EQ(context.m_apiCode, -100);
    }
    EXPECT_EQ(sent(), 0);
}

TEST_F(TaskMasterTest, LoginBuildsOneManagerAndSends)
{
    ZivraTest::LogCapture log;
    ZivraTaskMaster master(1);
    master.slotLogin();
    EXPECT_EQ(master.state(), ThreadLoggedIn);
    EXPECT_EQ(master.pool().size(), 1);
    EXPECT_EQ(master.requestManager()->maxRunning(), 6);
    EXPECT_TRUE(log.contains(QStringLiteral("TASK MASTER: Logged In.")));

    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/getSelfInfo.php")));
    ASSERT_TRUE(run(master, &context));
    EXPECT_TRUE(context.succeeded());
    EXPECT_EQ(context.responses.load(), 1);
    EXPECT_EQ(context.completionThread.load(), QThread::currentThread());
    EXPECT_EQ(sent(), 1);

    master.slotLogout();
    EXPECT_EQ(master.state(), ThreadLoggedOut);
    EXPECT_TRUE(master.pool().isEmpty());
}

TEST_F(TaskMasterTest, ShortBody77IsAResponseNotAnExpiry)
{
    env->server().setHandler([](const HttpRequest &) { return HttpResponse { 200, "77", {} }; });
    ZivraTaskMaster master(1);
    master.slotLogin();
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/short")));
    ASSERT_TRUE(run(master, &context));
    EXPECT_EQ(context.responses.load(), 1);
    EXPECT_EQ(context.m_replyData, QByteArray("77"));
    EXPECT_NE(context.m_errorText, QStringLiteral("Session Timeout."));
}

TEST_F(TaskMasterTest, ConflictEndsWithTheAbortCode)
{
    env->server().setHandler([](const HttpRequest &) { return HttpResponse { 409, "{}", {} }; });
    ZivraTaskMaster master(1);
    master.slotLogin();
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/conflict")));
    context.usesRetry = false;
    ASSERT_TRUE(run(master, &context));
    EXPECT_EQ(context.m_apiCode, -100);
    EXPECT_EQ(context.m_networkError, QNetworkReply::ContentConflictError);
    EXPECT_EQ(context.m_errorText, QStringLiteral("Network Error Encountered."));
}

TEST_F(TaskMasterTest, DeferredRequestLeavesForTheTaskService)
{
    ZivraTaskMaster master(1);
    master.slotLogin();
    TestContext context(ZivraRequestContext::ReqAccountInfoGet, env->url(QStringLiteral("/deferred")));
    context.m_delayMs = 200;
    EXPECT_FALSE(master.slotMakeRequest(&context));
    EXPECT_EQ(sent(), 0);
    ASSERT_TRUE(waitUntil([&context]() { return context.completions.load() > 0; }));
    ZivraTest::drainTaskThread();
    EXPECT_TRUE(context.succeeded());
    // Completed by the task service's thread, not the task master's.
    EXPECT_NE(context.completionThread.load(), QThread::currentThread());
    EXPECT_EQ(sent(), 1);
}

} // namespace
