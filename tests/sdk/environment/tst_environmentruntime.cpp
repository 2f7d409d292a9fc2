#include "tst_environmentfixture.h"

#include "../runtime/tst_taskfixture.h"
#include "messaging/extras/zivrareadreceiptmgr.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

using ZivraCore::ZivraRuntime;

namespace {

// The policy object as the runtime builds and connects it.
class EnvironmentInRuntime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZivraTest::TaskEnvironment::get();
        m_env = ZivraRuntime::getEnvironmentMgr();
        ASSERT_TRUE(m_env);
    }
    QSharedPointer<EnvironmentMgr> m_env;
};

TEST_F(EnvironmentInRuntime, TypingConfigurationIsForwarded)
{
    ZivraCore::ZivraTypingIndicatorMgr *typing = ZivraRuntime::getTypingIndicatorMgr();
    ASSERT_TRUE(typing);
    struct Case
    {
        bool direct;
        bool rooms;
        bool allowed;
    };
    const Case cases[] = { { true, true, true }, { true, false, false }, { false, true, false } };
    for (const Case &c : cases) {
        QSignalSpy spy(m_env.data(), &EnvironmentMgr::signalTypingIndicatorAllowedRemotely);
        typing->applyConfiguration(c.direct, c.rooms);
        ASSERT_TRUE(ZivraTest::waitUntil([&] { return spy.count() == 1; }));
        EXPECT_EQ(m_env->typingIndicatorAllowedRemotely(), c.allowed) << c.direct << c.rooms;
    }
}

TEST_F(EnvironmentInRuntime, ReadReceiptConfigurationGoesThroughTheManager)
{
    ZivraCore::ZivraReadReceiptMgr *receipts = ZivraRuntime::getReadReceiptMgr();
    ASSERT_TRUE(receipts);
    const QJsonObject on = QJsonDocument::fromJson(R"({"status":1,"timestamp":10})").object();
    const QJsonObject broken = QJsonDocument::fromJson(R"({"timestamp":11})").object();

    m_env->setReadReceiptConfig(QJsonDocument::fromJson(R"({"status":0,"timestamp":9})").object());
    EXPECT_FALSE(m_env->rrInterfaceEnabled());
    QSignalSpy rr(m_env.data(), &EnvironmentMgr::onRrInterfaceEnabledChanged);
    m_env->setReadReceiptConfig(on);
    EXPECT_EQ(m_env->readReceiptConfig(), on);
    EXPECT_TRUE(m_env->rrInterfaceEnabled());
    EXPECT_EQ(rr.count(), 1);

    ZivraTest::LogCapture log;
    m_env->setReadReceiptConfig(broken);
    EXPECT_EQ(m_env->readReceiptConfig(), on);
    EXPECT_TRUE(log.contains("ReadReceipt: Unable to process configuration message."));
}

} // namespace
