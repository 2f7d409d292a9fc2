// The parts of the messaging classes that carry real behaviour: the
// subscriber registry, the message-class table, the backup statistics and
// the in-memory conversation and message bookkeeping.

#include "ConvoBackup.pb.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/extras/zivraconvobackup.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/messages/zivramsgtype.h"
#include "messaging/messages/zivraoutbox.h"
#include "messaging/pipeline/zivramsgsubscriber.h"
#include "messaging/pipeline/zivramsgsubscribermgr.h"
#include "onboarding/zivradeeplinkhandler.h"
#include "runtime/zivranotifylist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class TakingSubscriber : public ZivraMsgSubscriber
{
public:
    explicit TakingSubscriber(bool takes)
        : m_takes(takes)
    { }
    bool processMessage(ZivraCore::ZivraSession *, ZivraCore::ZivraInbox *) override
    {
        ++offered;
        return m_takes;
    }
    int offered = 0;

private:
    bool m_takes;
};

TEST(MsgSubscriberMgr, RegistersEachSubscriberOnceAndForgetsDeletedOnes)
{
    ZivraMsgSubscriberMgr mgr;
    auto first = std::make_unique<TakingSubscriber>(false);
    auto second = std::make_unique<TakingSubscriber>(true);

    mgr.registerSubscriber(first.get());
    mgr.registerSubscriber(first.get());
    mgr.registerSubscriber(nullptr);
    mgr.registerSubscriber(second.get());
    ASSERT_EQ(mgr.count(), 2);
    EXPECT_EQ(mgr.subscribers().first(), first.get());

    second.reset();
    EXPECT_EQ(mgr.count(), 1);
    EXPECT_EQ(mgr.subscribers(), QList<ZivraMsgSubscriber *> { first.get() });
}

TEST(MsgSubscriberMgr, OffersMessagesInOrderUntilOneTakesIt)
{
    ZivraMsgSubscriberMgr mgr;
    TakingSubscriber declines(false), takes(true), never(true);
    mgr.registerSubscriber(&declines);
    mgr.registerSubscriber(&takes);
    mgr.registerSubscriber(&never);

    ZivraCore::ZivraInbox inbox(nullptr, nullptr);
    EXPECT_TRUE(mgr.offerMessage(nullptr, &inbox));
    EXPECT_EQ(declines.offered, 1);
    EXPECT_EQ(takes.offered, 1);
    EXPECT_EQ(never.offered, 0);

    ZivraMsgSubscriberMgr empty;
    EXPECT_FALSE(empty.offerMessage(nullptr, &inbox));
}

TEST(MsgSubscriberMgr, DestructionLeavesTheSubscribersAlive)
{
    TakingSubscriber subscriber(false);
    QPointer<ZivraMsgSubscriber> guard(&subscriber);
    {
        ZivraMsgSubscriberMgr mgr;
        mgr.registerSubscriber(&subscriber);
    }
    EXPECT_FALSE(guard.isNull());
    EXPECT_FALSE(subscriber.queuedRecoveryRequestsEnabled());
    subscriber.enableQueuedRecoveryRequests();
    EXPECT_TRUE(subscriber.queuedRecoveryRequestsEnabled());
}

struct ClassCase
{
    int type;
    int msgClass;
};

class MsgClassTest : public ::testing::TestWithParam<ClassCase>
{
};

TEST_P(MsgClassTest, MapsTypeToClass)
{
    EXPECT_EQ(zivraMsgGetClassFromType(static_cast<ZivraMsgType>(GetParam().type)), GetParam().msgClass)
        << "type " << GetParam().type;
}

INSTANTIATE_TEST_SUITE_P(Table, MsgClassTest,
                         ::testing::Values(ClassCase { 1000, 1 }, ClassCase { 3000, 2 }, ClassCase { 4000, 3 },
                                           ClassCase { 4007, 3 }, ClassCase { 4008, 8 }, ClassCase { 4010, 8 },
                                           ClassCase { 4011, 3 }, ClassCase { 4017, 3 }, ClassCase { 4018, 8 },
                                           ClassCase { 4500, 3 }, ClassCase { 4999, 3 }, ClassCase { 5000, 3 },
                                           ClassCase { 6000, 4 }, ClassCase { 7000, 5 }, ClassCase { 7005, 5 },
                                           ClassCase { 7006, 8 }, ClassCase { 8000, 6 }, ClassCase { 9000, 7 },
                                           ClassCase { 9100, 7 }, ClassCase { 9200, 7 }, ClassCase { -1000, 0 },
                                           ClassCase { 0, 8 }, ClassCase { 2000, 8 }),
                         [](const ::testing::TestParamInfo<ClassCase> &info) {
                             return (info.param.type < 0 ? std::string("minus") : std::string("type"))
                                 + std::to_string(info.param.type < 0 ? -info.param.type : info.param.type);
                         });

TEST(MsgType, NamesKnownTypes)
{
    EXPECT_EQ(asString(MsgType_Text), QStringLiteral("MsgType_Text"));
    EXPECT_EQ(asString(MsgType_EditReaction), QStringLiteral("MsgType_Edit_Reaction"));
    EXPECT_EQ(asString(MsgType_KeyVerification), QStringLiteral("MsgClass_KeyVerification"));
    EXPECT_EQ(asString(static_cast<ZivraMsgType>(4009)), QStringLiteral("MsgType_Unsupported"));
}

TEST(ConvoBackupStats, CountsRoomMembersAndTwoPerOneToOne)
{
    ConvoBackup backup;
    for (int members : { 3, 5 }) {
        ConvoBackup::RoomInfo *room = backup.add_rooms();
        for (int i = 0; i < members; ++i)
            room->mutable_state()->add_activemembers()->set_idhash("member");
    }
    for (int i = 0; i < 4; ++i)
        backup.add_convos();

    unsigned int total = 99;
    std::vector<unsigned int> sizes { 42 };
    ZivraCore::ZivraConvoBackup::calculateBackupStats(backup, total, sizes);
    EXPECT_EQ(total, 16u);
    EXPECT_EQ(sizes, (std::vector<unsigned int> { 3, 5 }));

    ZivraCore::ZivraConvoBackup::calculateBackupStats(ConvoBackup(), total, sizes);
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(sizes.empty());
}

// A conversation in the class-wide list, removed again at the end.
class ConvoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        convo = std::make_unique<ZivraCore::ZivraConvo>(nullptr, QStringLiteral("G-test"));
        convo->addToConvoList(false);
    }
    void TearDown() override { ZivraCore::ZivraConvo::getConvoList()->remove(QStringLiteral("G-test")); }

    ZivraCore::ZivraInbox *inbox(const QString &id, ZivraMsgType type, qint64 time)
    {
        auto *message = new ZivraCore::ZivraInbox(nullptr, convo.get(), convo.get());
        message->setMsgID(id);
        message->setMsgType(type);
        message->setMsgTime(time);
        convo->addMessage(message, false);
        return message;
    }

    std::unique_ptr<ZivraCore::ZivraConvo> convo;
};

TEST_F(ConvoTest, FindsConversationsAndOutboxesByTheirKeys)
{
    EXPECT_EQ(ZivraCore::ZivraConvo::getConvoWithvGroupID(QStringLiteral("G-test")).data(), convo.get());
    EXPECT_TRUE(ZivraCore::ZivraConvo::getConvoWithvGroupID(QStringLiteral("G-none")).isNull());

    auto *outbox = new ZivraCore::ZivraOutbox(nullptr, convo.get(), convo.get());
    outbox->setMsgID(QStringLiteral("out-1"));
    outbox->setClientMSN(41);
    convo->addMessage(outbox, false);
    inbox(QStringLiteral("in-1"), MsgType_Text, 1);

    EXPECT_EQ(convo->getOutboxWithClientMSN(41), outbox);
    EXPECT_EQ(convo->getOutboxWithClientMSN(42), nullptr);
    EXPECT_EQ(ZivraCore::ZivraConvo::cacheMessagesCount(), 2);
}

TEST_F(ConvoTest, ReadSyncMarksReadableMessagesUpToTheLastReadTime)
{
    ZivraCore::ZivraInbox *early = inbox(QStringLiteral("a"), MsgType_Text, 100);
    ZivraCore::ZivraInbox *control = inbox(QStringLiteral("b"), MsgType_Ctrl_ModifyRoomParams, 150);
    ZivraCore::ZivraInbox *atMark = inbox(QStringLiteral("c"), MsgType_File_FileShare, 200);
    ZivraCore::ZivraInbox *late = inbox(QStringLiteral("d"), MsgType_Text, 300);
    atMark->setSenderIdHash(QStringLiteral("sender-c"));
    atMark->setTtl(60);
    EXPECT_EQ(convo->unreadCount(), 3);

    convo->setLastReadMsgTime(200);
    convo->deviceSyncMarkMessages(true);

    EXPECT_TRUE(early->isRead());
    EXPECT_TRUE(atMark->isRead());
    EXPECT_FALSE(control->isRead());
    EXPECT_FALSE(late->isRead());
    EXPECT_EQ(convo->lastReadSenderUserIDHash(), QStringLiteral("sender-c"));
    EXPECT_EQ(convo->lastReadTtl(), 60);
    EXPECT_TRUE(convo->containsUnread());
    EXPECT_EQ(ZivraCore::ZivraConvo::getTotalUnreadMessageCount(), 1);
}

TEST_F(ConvoTest, DeletionRecordsWhyAndLeavesTheList)
{
    ZivraCore::ZivraInbox *message = inbox(QStringLiteral("m"), MsgType_Text, 1);
    convo->dodelete(ZivraCore::ZivraConvo::DeleteLocalCleanup, true);

    EXPECT_TRUE(convo->isDeleted());
    EXPECT_TRUE(message->isDeleted());
    EXPECT_EQ(convo->deleteContext(), ZivraCore::ZivraConvo::DeleteLocalCleanup);
    EXPECT_TRUE(convo->deleteIsLocal());
    EXPECT_EQ(convo->messageList()->get(QStringLiteral("m")), nullptr);
    EXPECT_TRUE(ZivraCore::ZivraConvo::getConvoWithvGroupID(QStringLiteral("G-test")).isNull());
}

struct UploadErrorCase
{
    const char *name;
    bool all;
    int remaining;
};

class UploadErrorTest : public ::testing::TestWithParam<UploadErrorCase>
{
};

TEST_P(UploadErrorTest, ClearsOneGeneralErrorOrAll)
{
    ZivraCore::ZivraOutbox message(nullptr, nullptr);
    message.addGeneralUploadError(QStringLiteral("first"), QStringLiteral("d1"));
    message.addGeneralUploadError(QStringLiteral("second"), QStringLiteral("d2"));
    message.clearGeneralUploadError(GetParam().all);
    ASSERT_EQ(message.uploadErrors().size(), GetParam().remaining);
    if (GetParam().remaining == 1) {
        EXPECT_EQ(message.uploadErrors().first().text, QStringLiteral("second"));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UploadErrorTest,
                         ::testing::Values(UploadErrorCase { "First", false, 1 }, UploadErrorCase { "All", true, 0 }),
                         [](const ::testing::TestParamInfo<UploadErrorCase> &info) { return info.param.name; });

TEST(TypingIndicatorMgr, PauseSignalPausesOnceWired)
{
    ZivraCore::ZivraTypingIndicatorMgr mgr;
    emit mgr.sigPauseTypingIndicatorEvents();
    EXPECT_FALSE(mgr.eventsPaused());
    mgr.makeConnections();
    mgr.makeConnections();
    emit mgr.sigPauseTypingIndicatorEvents();
    EXPECT_TRUE(mgr.eventsPaused());
}

struct LinkCase
{
    const char *name;
    const char *url;
    bool activates;
};

class DeepLinkTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(DeepLinkTest, RepublishesOnlyLinksOfItsScheme)
{
    ZivraDeepLinkHandler handler(QStringLiteral("zivra"));
    QList<QUrl> seen;
    QObject::connect(&handler, &ZivraDeepLinkHandler::activate, [&](const QUrl &url) { seen.append(url); });
    handler.handleDeepLink(QUrl(QString::fromLatin1(GetParam().url)));
    EXPECT_EQ(seen.size(), GetParam().activates ? 1 : 0) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Links, DeepLinkTest,
                         ::testing::Values(LinkCase { "OwnScheme", "zivra://open?room=1", true },
                                           LinkCase { "OwnSchemeUpperCase", "ZIVRA://x", true },
                                           LinkCase { "OtherScheme", "https://zivra.example.test", false },
                                           LinkCase { "FileScheme", "file:///etc/passwd", false },
                                           LinkCase { "Empty", "", false }),
                         [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

} // namespace
