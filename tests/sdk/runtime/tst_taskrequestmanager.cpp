#include "net/zivrarequestcontext.h"
#include "runtime/zivrarequestmanager.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

// Stands in for a REST engine: runs whatever the manager lets through.
class FakeEngine : public QObject
{
    Q_OBJECT

public:
    explicit FakeEngine(int managers)
        : manager(this, managers, ZivraRequestManager::DEFAULT_REQUESTS_PER_MANAGER)
    { }

    ZivraRequestManager manager;
    QList<ZivraRequestContext *> ran;

public slots:
    bool slotMakeRequest(ZivraRequestContext *context)
    {
        if (manager.isWaitingForNetwork(context))
            return true;
        ran.append(context);
        return true;
    }
};

class CountedContext : public ZivraRequestContext
{
    Q_OBJECT

public:
    explicit CountedContext(RequestType type, RequestType followUp = ReqNone)
        : ZivraRequestContext(type, 0, nullptr, followUp)
    {
        m_managed = true;
    }

    bool processAbort(bool noRetry) override
    {
        aborted = true;
        abortNoRetry = noRetry;
        emit signalRequestCompleted(this);
        return true;
    }

    void complete() { emit signalRequestCompleted(this); }

    bool aborted = false;
    bool abortNoRetry = false;

signals:
    void signalRequestCompleted(CountedContext *context);
};

void flushQueuedCompletions()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class RequestManagerTest : public ::testing::Test
{
protected:
    CountedContext *make(ZivraRequestContext::RequestType type = ZivraRequestContext::ReqGetUserStatus,
                         ZivraRequestContext::RequestType followUp = ZivraRequestContext::ReqNone)
    {
        contexts.push_back(std::make_unique<CountedContext>(type, followUp));
        return contexts.back().get();
    }

    std::vector<std::unique_ptr<CountedContext>> contexts;
};

TEST_F(RequestManagerTest, CapIsManagersTimesSixAndLogged)
{
    ZivraTest::LogCapture log;
    FakeEngine engine(3);
    EXPECT_EQ(engine.manager.maxRunning(), 18);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "PENDING REQUESTS (cfg): ConfiguredNAM =  3 , MaxRequestsPerNAM =  6 , MaxConcurrentRequest =  18 ")));
}

TEST_F(RequestManagerTest, RequestsBeyondTheCapWaitUntilEarlierOnesComplete)
{
    ZivraTest::LogCapture log;
    FakeEngine engine(3);
    for (int i = 0; i < 18; ++i)
        engine.slotMakeRequest(make());
    ASSERT_EQ(engine.ran.size(), 18);
    EXPECT_EQ(engine.manager.running(), 18);

    CountedContext *held = make(ZivraRequestContext::ReqAccountInfoGet);
    CountedContext *held2 = make();
    engine.slotMakeRequest(held);
    engine.slotMakeRequest(held2);
    EXPECT_EQ(engine.ran.size(), 18);
    EXPECT_EQ(engine.manager.queued(), 2);
    EXPECT_TRUE(log.contains(
        QStringLiteral("PENDING REQUESTS (queued, ACCOUNT INFO GET): queued request, total 1 requests queued.")));

    // One completion frees exactly one place, on a later turn of the loop.
    contexts.front()->complete();
    EXPECT_EQ(engine.ran.size(), 18);
    flushQueuedCompletions();
    ASSERT_EQ(engine.ran.size(), 19);
    EXPECT_EQ(engine.ran.last(), held);
    EXPECT_EQ(engine.manager.queued(), 1);
    // The released request is not counted (not a bulk type): one more place.
    EXPECT_EQ(engine.manager.running(), 17);

    contexts.at(1)->complete();
    flushQueuedCompletions();
    ASSERT_EQ(engine.ran.size(), 20);
    EXPECT_EQ(engine.ran.last(), held2);
    EXPECT_EQ(engine.manager.queued(), 0);
    EXPECT_EQ(engine.manager.running(), 17);
}

TEST_F(RequestManagerTest, ThreeCompletionsInOneTurnReleaseOnlyWhatFits)
{
    FakeEngine engine(1);
    for (int i = 0; i < 6; ++i)
        engine.slotMakeRequest(make());
    for (int i = 0; i < 5; ++i)
        engine.slotMakeRequest(make());
    ASSERT_EQ(engine.manager.queued(), 5);
    for (int i = 0; i < 3; ++i)
        contexts.at(i)->complete();
    flushQueuedCompletions();
    EXPECT_EQ(engine.ran.size(), 9);
    EXPECT_EQ(engine.manager.queued(), 2);
    EXPECT_EQ(engine.manager.running(), 6);
}

TEST_F(RequestManagerTest, WhoIsCountedQueuedOrPassedThrough)
{
    struct Case
    {
        ZivraRequestContext::RequestType type;
        bool managed;
        bool retry;
        int running;
    };
    const Case cases[] = {
        { ZivraRequestContext::ReqUserValidationUpdate, true, false, 1 },
        { ZivraRequestContext::ReqUserProfileGet, true, false, 1 },
        { ZivraRequestContext::ReqGetUserStatus, true, false, 1 },
        { ZivraRequestContext::ReqMessageSend, true, false, 0 },
        { ZivraRequestContext::ReqGetUserStatus, false, false, 0 },
        { ZivraRequestContext::ReqGetUserStatus, true, true, 0 },
    };
    for (const Case &c : cases) {
        FakeEngine engine(1);
        CountedContext *context = make(c.type);
        context->m_managed = c.managed;
        context->m_isRetry = c.retry;
        EXPECT_FALSE(engine.manager.isWaitingForNetwork(context));
        EXPECT_EQ(engine.manager.running(), c.running) << c.type << c.managed << c.retry;
    }
}

TEST_F(RequestManagerTest, RetriedRequestIsNeverQueuedEvenAtTheCap)
{
    FakeEngine engine(1);
    for (int i = 0; i < 6; ++i)
        engine.slotMakeRequest(make());
    CountedContext *retry = make();
    retry->m_isRetry = true;
    EXPECT_FALSE(engine.manager.isWaitingForNetwork(retry));
    EXPECT_EQ(engine.manager.queued(), 0);
}

TEST_F(RequestManagerTest, ResetAbortsHeldRequestsButHandsSendsBack)
{
    FakeEngine engine(1);
    for (int i = 0; i < 6; ++i)
        engine.slotMakeRequest(make());
    CountedContext *send = make(ZivraRequestContext::ReqUserValidationUpdate, ZivraRequestContext::ReqMessageSend);
    CountedContext *validation = make(ZivraRequestContext::ReqUserValidationUpdate);
    CountedContext *status = make();
    engine.slotMakeRequest(send);
    engine.slotMakeRequest(validation);
    engine.slotMakeRequest(status);
    ASSERT_EQ(engine.manager.queued(), 3);

    engine.manager.reset();
    EXPECT_EQ(engine.manager.queued(), 0);
    EXPECT_EQ(engine.manager.running(), 0);

    EXPECT_EQ(send->m_requestType, ZivraRequestContext::ReqMessageSend);
    EXPECT_FALSE(send->aborted);

    for (CountedContext *aborted : { validation, status }) {
        EXPECT_TRUE(aborted->aborted);
        EXPECT_TRUE(aborted->abortNoRetry);
        EXPECT_EQ(aborted->m_apiCode, -100);
        EXPECT_EQ(aborted->m_errorText, QStringLiteral("Request aborted due to network reset/shutdown."));
    }
}

// A request admitted before a reset that completes after it must not take
// the count below zero (which would let more than the cap run).
TEST_F(RequestManagerTest, RunningCountNeverGoesBelowZero)
{
    FakeEngine engine(1);
    engine.slotMakeRequest(make());
    engine.slotMakeRequest(make());
    engine.manager.reset();
    contexts.at(0)->complete();
    contexts.at(1)->complete();
    flushQueuedCompletions();
    EXPECT_EQ(engine.manager.running(), 0);

    for (int i = 0; i < 7; ++i)
        engine.slotMakeRequest(make());
    EXPECT_EQ(engine.manager.running(), 6);
    EXPECT_EQ(engine.manager.queued(), 1);
}

TEST_F(RequestManagerTest, HeldRequestDeletedMeanwhileIsSkipped)
{
    FakeEngine engine(1);
    for (int i = 0; i < 6; ++i)
        engine.slotMakeRequest(make());
    CountedContext *gone = make();
    CountedContext *next = make();
    engine.slotMakeRequest(gone);
    engine.slotMakeRequest(next);
    contexts.at(6).reset();
    contexts.at(0)->complete();
    flushQueuedCompletions();
    ASSERT_EQ(engine.ran.size(), 7);
    EXPECT_EQ(engine.ran.last(), next);
}

} // namespace

#include "tst_taskrequestmanager.moc"
