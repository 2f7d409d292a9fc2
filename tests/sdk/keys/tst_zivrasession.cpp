#include "keys/zivracryptointerface.h"
#include "keys/zivrasession.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <limits>
#include <memory>
#include <vector>

using ZivraCore::ZivraSession;

namespace {

// Runs `work` on `count` threads at once and waits for all of them.
template<class Work>
void onThreads(int count, Work work)
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(QThread::create([work, i] { work(i); }));
    for (auto &t : threads)
        t->start();
    for (auto &t : threads)
        ASSERT_TRUE(t->wait(QDeadlineTimer(60000)));
}

class SessionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const QString &name : ZivraSession::loggedInServices())
            ZivraSession::serviceLoggedOut(name);
        ZivraSession::setCryptoContext(nullptr);
        ZivraSession::m_activeSession.clear();
    }
};

} // namespace

TEST_F(SessionTest, ServiceListIsConsistentAcrossThreads)
{
    const QStringList names = { "TaskService", "DatabaseService", "DirectorySearchService", "ShredderService" };
    ZivraTest::LogCapture log;

    // Every thread reports every service several times: each name is
    // recorded and logged once.
    onThreads(8, [&names](int) {
        for (int round = 0; round < 50; ++round)
            for (const QString &name : names)
                ZivraSession::serviceLoggedIn(name);
    });
    EXPECT_EQ(ZivraSession::loggedInServices(), QSet<QString>(names.begin(), names.end()));
    for (const QString &name : names)
        EXPECT_EQ(log.matching("SESSION SERVICE LOGIN: " + name).size(), 1) << name.toStdString();

    onThreads(8, [&names](int) {
        for (int round = 0; round < 50; ++round)
            for (const QString &name : names)
                ZivraSession::serviceLoggedOut(name);
    });
    EXPECT_TRUE(ZivraSession::loggedInServices().isEmpty());
    for (const QString &name : names)
        EXPECT_EQ(log.matching("SESSION SERVICE LOGOUT: " + name).size(), 1) << name.toStdString();
}

TEST_F(SessionTest, LogoutOfUnknownServiceDoesNothing)
{
    ZivraTest::LogCapture log;
    ZivraSession::serviceLoggedOut("NeverLoggedIn");
    EXPECT_TRUE(log.matching("SESSION SERVICE LOGOUT").isEmpty());
    EXPECT_TRUE(ZivraSession::loggedInServices().isEmpty());
}

TEST_F(SessionTest, SessionMapFollowsSessionLifetime)
{
    EXPECT_FALSE(ZivraSession::hasActiveSessions());
    auto first = std::make_unique<ZivraSession>("alice");
    auto second = std::make_unique<ZivraSession>("bob");
    EXPECT_TRUE(ZivraSession::hasActiveSessions());
    const QList<ZivraSession *> all = ZivraSession::getAllSessions();
    EXPECT_EQ(all.size(), 2);
    EXPECT_TRUE(all.contains(first.get()));
    EXPECT_TRUE(all.contains(second.get()));

    second.reset();
    EXPECT_EQ(ZivraSession::getAllSessions(), QList<ZivraSession *> { first.get() });
    first.reset();
    EXPECT_FALSE(ZivraSession::hasActiveSessions());
}

TEST_F(SessionTest, ActiveSessionPointerClearsWhenSessionIsDeleted)
{
    auto session = std::make_unique<ZivraSession>("carol");
    session->activate();
    EXPECT_EQ(ZivraSession::m_activeSession.data(), session.get());
    session.reset();
    EXPECT_TRUE(ZivraSession::m_activeSession.isNull());
}

TEST_F(SessionTest, CloseSessionWithoutActiveSessionOnlyWarns)
{
    ZivraTest::LogCapture log;
    ZivraSession::closeSession();
    EXPECT_TRUE(
        log.contains("SESSION SERVICE: Attempting to close session that has been previously closed, ignoring."));
    EXPECT_FALSE(ZivraSession::m_closingSession);
}

TEST_F(SessionTest, CloseSessionTearsDownActiveSession)
{
    auto session = std::make_unique<ZivraSession>("dave");
    session->activate();
    auto *ctx = new ZivraCryptoInterfaceContext;
    ASSERT_TRUE(ctx->generateLocalStorageKey());
    ZivraSession::setCryptoContext(ctx);

    ZivraTest::LogCapture log;
    ZivraSession::closeSession();
    EXPECT_TRUE(ZivraSession::m_activeSession.isNull());
    EXPECT_EQ(ZivraSession::_ctx, nullptr);
    EXPECT_FALSE(ZivraSession::m_closingSession);
    EXPECT_FALSE(log.contains("previously closed"));

    // A second close finds nothing left to close.
    ZivraSession::closeSession();
    EXPECT_TRUE(log.contains("previously closed"));
}

TEST_F(SessionTest, UserNumbersRoundTripThroughTheSessionContext)
{
    auto *ctx = new ZivraCryptoInterfaceContext;
    ASSERT_TRUE(ctx->generateLocalStorageKey());
    ZivraSession::setCryptoContext(ctx);

    for (qint64 value : { qint64(3600), qint64(-1000000), qint64(0), std::numeric_limits<qint64>::max() }) {
        ZivraStatus status(1);
        const QByteArray encoded = ZivraSession::activeSessionEncodeUserNumber(value, status);
        EXPECT_EQ(status.status(), 1);
        EXPECT_FALSE(encoded.isEmpty());
        // A short decimal text like "0" turns up in random ciphertext by chance.
        if (QByteArray::number(value).size() >= 4) {
            EXPECT_FALSE(encoded.contains(QByteArray::number(value)));
        }
        ZivraStatus decodeStatus(1);
        EXPECT_EQ(ZivraSession::activeSessionDecodeUserNumber(encoded, 42, decodeStatus), value);
    }
}

TEST_F(SessionTest, EncodingKeepsAnEarlierError)
{
    auto *ctx = new ZivraCryptoInterfaceContext;
    ASSERT_TRUE(ctx->generateLocalStorageKey());
    ZivraSession::setCryptoContext(ctx);
    ZivraStatus status(-5);
    EXPECT_FALSE(ZivraSession::activeSessionEncodeUserNumber(600, status).isEmpty());
    EXPECT_EQ(status.status(), -5);
}

TEST_F(SessionTest, UserNumbersWithoutContextFail)
{
    ZivraStatus status(1);
    EXPECT_TRUE(ZivraSession::activeSessionEncodeUserNumber(600, status).isEmpty());
    EXPECT_NE(status.status(), 1);
    ZivraStatus decodeStatus(1);
    EXPECT_EQ(ZivraSession::activeSessionDecodeUserNumber(QByteArray("garbage"), 3600, decodeStatus), 3600);
}
