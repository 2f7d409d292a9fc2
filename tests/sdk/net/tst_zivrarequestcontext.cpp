#include "net/zivrajobcontext.h"
#include "net/zivraprofilejobcontext.h"
#include "net/zivrarequestcontext.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TypeName
{
    int type;
    const char *name;
};

void PrintTo(const TypeName &c, std::ostream *os)
{
    *os << c.type << " " << c.name;
}

class RequestTypeNames : public ::testing::TestWithParam<TypeName>
{
};

TEST_P(RequestTypeNames, NameOfType)
{
    EXPECT_EQ(ZivraRequestContext::asString(GetParam().type), QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Table, RequestTypeNames,
                         ::testing::Values(TypeName { 1, "MESSAGE SEND" }, TypeName { 4, "USER LOGIN" },
                                           TypeName { 6, "USER VALIDATION UPDATE" }, TypeName { 9, "USER PROFILE GET" },
                                           TypeName { 10, "CONVO BACKUP" }, TypeName { 23, "Unknown" },
                                           TypeName { 31, "REGISTER CHECK GET SALT" },
                                           TypeName { 44, "DATABASE SWITCHBOARD GAP FAIL" },
                                           TypeName { 65, "GET USER STATUS" }, TypeName { 67, "GET_QUICK_RESPONSES" },
                                           TypeName { 75, "ADMIN-CONSOLE GET TOKEN" }, TypeName { 89, "Unknown" },
                                           TypeName { 95, "ORVO KELM" }, TypeName { 102, "EDGE LOGIN" },
                                           TypeName { 103, "LIST USERS IN NETWORK" }, TypeName { 0, "Unknown" },
                                           TypeName { 104, "Unknown" }, TypeName { -1, "Unknown" }));

struct Bound
{
    int attempt;
    int bound;
};

void PrintTo(const Bound &c, std::ostream *os)
{
    *os << "attempt " << c.attempt << " bound " << c.bound;
}

class RetryBackoff : public ::testing::TestWithParam<Bound>
{
};

TEST_P(RetryBackoff, BoundOfAttempt)
{
    EXPECT_EQ(ZivraRequestContext::retryBackoffBound(GetParam().attempt), GetParam().bound);
}

// Every draw lies in [0, bound]; over many draws both ends of the range are
// reached closely, so the wait is spread over the whole range.
TEST_P(RetryBackoff, DrawsStayWithinBoundsAndSpreadOverTheRange)
{
    const int bound = GetParam().bound;
    int lowest = bound;
    int highest = 0;
    for (int i = 0; i < 4000; ++i) {
        const int delay = ZivraRequestContext::drawRetryBackoff(GetParam().attempt);
        ASSERT_GE(delay, 0);
        ASSERT_LE(delay, bound);
        lowest = qMin(lowest, delay);
        highest = qMax(highest, delay);
    }
    EXPECT_LE(lowest, bound / 50);
    EXPECT_GE(highest, bound - bound / 50);
}

INSTANTIATE_TEST_SUITE_P(Attempts, RetryBackoff,
                         ::testing::Values(Bound { 0, 500 }, Bound { 1, 1000 }, Bound { 2, 2000 }, Bound { 3, 4000 },
                                           Bound { 4, 8000 }, Bound { 5, 8000 }, Bound { 30, 8000 }, Bound { 31, 8000 },
                                           Bound { 63, 8000 }));

TEST(RetryBackoff, AStoredAttemptChoosesTheBound)
{
    ZivraRequestContext context(ZivraRequestContext::ReqAccountInfoGet, 0, nullptr);
    context.m_attempt = 2;
    for (int i = 0; i < 500; ++i) {
        const int delay = context.computeRetryBackoff();
        ASSERT_GE(delay, 0);
        ASSERT_LE(delay, 2000);
    }
}

// Without a logged-in task service a context never retries: it gives up with
// the abort code, whatever retries it has left.
TEST(RetryRequest, NoRetryWithoutLoggedInTaskService)
{
    struct Case
    {
        int retries;
        bool noRetry;
    };
    const Case cases[] = { { 0, false }, { 3, false }, { 3, true } };
    for (const Case &c : cases) {
        ZivraRequestContext context(ZivraRequestContext::ReqAccountInfoGet, 0, nullptr);
        context.m_retriesLeft = c.retries;
        context.m_apiCode = 0;
        EXPECT_TRUE(context.retryRequest(c.noRetry));
        EXPECT_EQ(context.m_apiCode, -100);
        EXPECT_EQ(context.m_retriesLeft, c.retries);
        EXPECT_FALSE(context.m_isRetry);
    }
}

TEST(RequestContext, ElapsedStringFormat)
{
    struct Case
    {
        long long ms;
        const char *text;
    };
    const Case cases[] = { { 0, "00:00:00.000" },
                           { 1, "00:00:00.001" },
                           { 61001, "00:01:01.001" },
                           { 3600000 + 59 * 60000 + 59 * 1000 + 999, "01:59:59.999" },
                           { 100LL * 3600000, "100:00:00.000" } };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraRequestContext::getElapsedString(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST(RequestContext, LogElapsedOfAnUnstartedTimerIsMinusOne)
{
    ZivraTest::LogCapture log;
    ZivraRequestContext context(ZivraRequestContext::ReqAccountInfoGet, 0, nullptr);
    EXPECT_EQ(context.logElapsed(QStringLiteral("done")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("ACCOUNT INFO GET: done, Elapsed Time = ")));
}

TEST(RequestContext, ConstructionQueuesFollowUpType)
{
    ZivraRequestContext plain(ZivraRequestContext::ReqMessageSend, 7, nullptr);
    EXPECT_TRUE(plain.m_followUpTypes.isEmpty());
    EXPECT_EQ(plain.m_status, 1);
    EXPECT_EQ(plain.m_apiCode, 0);
    EXPECT_EQ(plain.m_callerTag, 7);

    ZivraRequestContext staged(ZivraRequestContext::ReqUserValidationUpdate, 0, nullptr,
                               ZivraRequestContext::ReqMessageSend);
    ASSERT_EQ(staged.m_followUpTypes.size(), 1);
    EXPECT_EQ(staged.m_followUpTypes.head(), ZivraRequestContext::ReqMessageSend);
}

TEST(RequestContext, ArgumentsReadBackOrInvalid)
{
    ZivraRequestContext context(ZivraRequestContext::ReqAccountInfoGet, 0, nullptr);
    context.setArg(SvcArgVGroupId, QStringLiteral("g1"));
    EXPECT_EQ(context.getArg(SvcArgVGroupId).toString(), QStringLiteral("g1"));
    EXPECT_FALSE(context.getArg(SvcArgTtl).isValid());
}

TEST(RequestContext, ShortBodiesAreNotExpiredUnlessTheyRead77)
{
    ZivraRequestContext context(ZivraRequestContext::ReqAccountInfoGet, 0, nullptr);
    EXPECT_FALSE(context.checkApiCodeForSessionExpiration(76, 1));
    EXPECT_FALSE(context.checkApiCodeForSessionExpiration(0, 1));
    EXPECT_FALSE(context.checkHttpCodeForSessionExpiration(403, 1));
}

TEST(RequestContext, OwnPinsNeedPinningSwitchedOn)
{
    // Without a settings store pinning is off: nothing is stored and every
    // chain passes.
    ZivraRequestContext context(ZivraRequestContext::ReqServerCheck, 0, nullptr);
    context.pinRequest(QStringList { QStringLiteral("MIIB") });
    EXPECT_TRUE(context.m_pinnedCerts.isEmpty());
    EXPECT_TRUE(context.isPinned({}));
}

TEST(JobContext, NamesAndStatus)
{
    EXPECT_EQ(ZivraJobContext::asString(1), QStringLiteral("MSG DOWNLOAD JOB"));
    EXPECT_EQ(ZivraJobContext::asString(2), QStringLiteral("PROFILE DOWNLOAD JOB"));
    EXPECT_EQ(ZivraJobContext::asString(3), QStringLiteral("Unknown"));

    ZivraJobContext job(ZivraJobContext::ProfileDownloadJob);
    job.m_completed = 5;
    job.m_total = 12;
    job.m_errors = 1;
    EXPECT_EQ(job.status(), QStringLiteral("(5 of 12, errors = 1)"));
    EXPECT_TRUE(job.processAbort(false));
}

TEST(ProfileJobContext, AbortCompletesWithItself)
{
    ZivraProfileJobContext job(QList<ZivraCore::ZivraUser *> { nullptr }, false);
    EXPECT_EQ(job.m_total, 0);
    EXPECT_EQ(job.m_batchSize, 100);
    EXPECT_EQ(job.m_batchDelayMs, 1000);
    QList<ZivraProfileJobContext *> completed;
    QObject::connect(&job, &ZivraProfileJobContext::signalJobCompleted, &job,
                     [&completed](ZivraProfileJobContext *j) { completed.append(j); });
    EXPECT_TRUE(job.processAbort(true));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first(), &job);
}

TEST(ProfileJobContext, MissingArgumentIsInvalidAndLogged)
{
    ZivraTest::LogCapture log;
    ZivraProfileJobContext job(QList<ZivraCore::ZivraUser *> {}, false);
    job.m_args.insert(SvcArgRestoredContacts, true);
    EXPECT_TRUE(job.getArg(SvcArgRestoredContacts).toBool());
    EXPECT_FALSE(job.getArg(SvcArgOwnerDeletesJob).isValid());
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Argument does not exist ( id = 41 ).")));
}

} // namespace
