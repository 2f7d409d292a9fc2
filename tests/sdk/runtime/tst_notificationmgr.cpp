// The notification manager's choice of messages and its watching of the
// conversation list and of each conversation's message list.

#include "runtime/zivranotificationmgr.h"

#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/messages/zivraoutbox.h"
#include "runtime/zivranotifylist.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <vector>

using ZivraCore::ZivraConvo;
using ZivraCore::ZivraInbox;
using ZivraCore::ZivraMessage;
using ZivraCore::ZivraOutbox;

namespace {

// Counts the manager's notifications, in the thread they arrive on.
struct Notifications
{
    explicit Notifications(ZivraNotificationMgr &mgr)
    {
        QObject::connect(&mgr, &ZivraNotificationMgr::pushNotification, &mgr, [this](ZivraInbox *inbox) {
            received.push_back(inbox);
            threads.push_back(QThread::currentThread());
        });
    }
    std::vector<ZivraInbox *> received;
    std::vector<QThread *> threads;
};

// Conversations in the class-wide list for one test; all leave it again.
class Conversations
{
public:
    ~Conversations()
    {
        for (ZivraConvo *convo : m_convos) {
            ZivraConvo::getConvoList()->remove(convo->vGroupID());
            delete convo;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ZivraConvo *add(const QString &vGroupID, bool listed = true)
    {
        auto *convo = new ZivraConvo(nullptr, vGroupID);
        m_convos.push_back(convo);
        if (listed)
            convo->addToConvoList(true);
        return convo;
    }

    void drop(ZivraConvo *convo)
    {
        // Leaving the list announces the deletion; the object stays until the
        // end of the test.
        ZivraConvo::getConvoList()->remove(convo->vGroupID());
    }

private:
    std::vector<ZivraConvo *> m_convos;
};

int s_msgId = 0;

template<class Message>
Message *makeMessage(ZivraConvo *convo, int msgClass, ZivraMsgType type, bool pending = true, bool read = false)
{
    auto *message = new Message(nullptr, convo, convo);
    message->setMsgID(QStringLiteral("m%1").arg(++s_msgId));
    message->setMsgClass(msgClass);
    message->setMsgType(type);
    message->setPendingNotification(pending);
    if (read)
        message->setIsRead();
    return message;
}

struct ChoiceCase
{
    const char *name;
    bool inbox;
    int msgClass;
    ZivraMsgType type;
    bool pending;
    bool read;
    bool notifyFlag; // the message's notification flag when it joins the list
    bool notified;
    bool notifiedLater = false; // when announced again with notice
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotificationChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(NotificationChoice, OnlyReceivedUnreadOrdinaryMessages)
{
    const ChoiceCase &c = GetParam();
    Conversations convos;
    ZivraConvo *convo = convos.add(QStringLiteral("vg-choice"));
    ZivraNotificationMgr mgr;
    Notifications seen(mgr);
    mgr.initConnections();

    ZivraMessage *message = c.inbox
        ? static_cast<ZivraMessage *>(makeMessage<ZivraInbox>(convo, c.msgClass, c.type, c.pending, c.read))
        : makeMessage<ZivraOutbox>(convo, c.msgClass, c.type, c.pending, c.read);
    message->setNotify(c.notifyFlag);
    convo->addMessage(message, true);

    ASSERT_EQ(seen.received.size(), c.notified ? 1u : 0u);
    if (c.notified)
        EXPECT_EQ(seen.received.front(), message);
    // Considered once: the flag is cleared whenever the manager saw it; a
    // message the list never announced keeps it.
    EXPECT_EQ(message->pendingNotification(), c.pending && !c.notifyFlag);

    // Announced again (now with notice): a message the manager has already
    // considered raises nothing more; one it never saw is considered now.
    message->setNotify(true);
    convo->messageList()->dataAdd(message);
    EXPECT_EQ(seen.received.size(), (c.notified || c.notifiedLater) ? 1u : 0u);
    EXPECT_FALSE(message->pendingNotification());
    mgr.closeConnections();
}

const ChoiceCase kChoiceCases[] = {
    { "text", true, 1, MsgType_Text, true, false, true, true },
    { "file", true, 4, MsgType_File_FileShare, true, false, true, true },
    { "location", true, 6, MsgType_Location, true, false, true, true },
    { "decrypt_error", true, 0, MsgType_DecryptError, true, false, true, true },
    { "key_verification", true, 2, MsgType_KeyVerification, true, false, true, true },
    { "edit_reaction_receipt", true, 7, MsgType_EditReaction, true, false, true, true },
    { "control", true, 3, MsgType_Ctrl_CreateRoom, true, false, true, false },
    { "call", true, 5, MsgType_CallStart, true, false, true, false },
    { "unclassified_text_type", true, 8, MsgType_Text, true, false, true, true },
    { "unclassified_call_7000", true, 8, MsgType_Call, true, false, true, false },
    { "unclassified_call_7005", true, 8, MsgType_CallDeclined, true, false, true, false },
    { "unclassified_control_type", true, 8, MsgType_Ctrl_DeleteMessage, true, false, true, false },
    { "unclassified_unknown_type", true, 8, ZivraMsgType(12345), true, false, true, true },
    { "stored_class_wins_over_type", true, 1, MsgType_Call, true, false, true, true },
    { "sent_message", false, 1, MsgType_Text, true, false, true, false },
    { "already_read", true, 1, MsgType_Text, true, true, true, false },
    { "no_pending_flag", true, 1, MsgType_Text, false, false, true, false },
    { "announced_without_notice", true, 1, MsgType_Text, true, false, false, false, true },
};

INSTANTIATE_TEST_SUITE_P(NotificationMgr, NotificationChoice, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

// Which conversations are watched, as the conversation list changes and as
// the manager connects and disconnects.
struct WatchCase
{
    const char *name;
    std::function<void(ZivraNotificationMgr &, Conversations &, std::vector<ZivraConvo *> &)> script;
    // Index into the conversations of the script, and whether a message
    // added there afterwards is announced.
    std::vector<std::pair<int, bool>> expected;
};

void PrintTo(const WatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotificationWatch : public ::testing::TestWithParam<WatchCase>
{
};

TEST_P(NotificationWatch, FollowsTheConversationList)
{
    const WatchCase &c = GetParam();
    Conversations convos;
    std::vector<ZivraConvo *> made;
    ZivraNotificationMgr mgr;
    Notifications seen(mgr);
    c.script(mgr, convos, made);

    for (const auto &[index, announced] : c.expected) {
        const size_t before = seen.received.size();
        ZivraConvo *convo = made.at(size_t(index));
        convo->addMessage(makeMessage<ZivraInbox>(convo, 1, MsgType_Text), true);
        EXPECT_EQ(seen.received.size() - before, announced ? 1u : 0u) << "conversation " << index;
    }
    mgr.closeConnections();
}

const WatchCase kWatchCases[] = {
    { "existing_conversation",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          m.initConnections();
      },
      { { 0, true } } },
    { "before_init_nothing",
      [](ZivraNotificationMgr &, Conversations &cs, std::vector<ZivraConvo *> &v) { v.push_back(cs.add("vg-a")); },
      { { 0, false } } },
    { "added_after_init",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          m.initConnections();
          v.push_back(cs.add("vg-new"));
      },
      { { 0, true } } },
    { "deleted_conversation",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          v.push_back(cs.add("vg-b"));
          m.initConnections();
          cs.drop(v[0]);
      },
      { { 0, false }, { 1, true } } },
    { "init_twice_one_notification",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          m.initConnections();
          m.initConnections();
      },
      { { 0, true } } },
    { "conversation_announced_twice",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          m.initConnections();
          v.push_back(cs.add("vg-a"));
          ZivraConvo::getConvoList()->dataAdd(v[0]);
      },
      { { 0, true } } },
    { "closed",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          m.initConnections();
          m.closeConnections();
          v.push_back(cs.add("vg-after-close"));
      },
      { { 0, false }, { 1, false } } },
    { "close_without_init",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          m.closeConnections();
      },
      { { 0, false } } },
    { "reopened",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          m.initConnections();
          m.closeConnections();
          m.initConnections();
      },
      { { 0, true } } },
    { "replaced_under_same_id",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          m.initConnections();
          v.push_back(cs.add("vg-same"));
          v.push_back(cs.add("vg-same"));
          m.closeConnections();
          m.initConnections();
          m.closeConnections();
      },
      { { 0, false }, { 1, false } } },
    { "slots_ignore_null",
      [](ZivraNotificationMgr &m, Conversations &cs, std::vector<ZivraConvo *> &v) {
          v.push_back(cs.add("vg-a"));
          m.initConnections();
          m.slotConvoAdded(nullptr);
          m.slotConvoDeleted(nullptr);
          m.slotHandleNotification(nullptr);
      },
      { { 0, true } } },
};

INSTANTIATE_TEST_SUITE_P(NotificationMgr, NotificationWatch, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase> &info) { return std::string(info.param.name); });

// Messages committed on another thread reach the manager queued and are
// announced on the manager's thread.
TEST(NotificationMgr, MessagesFromAWorkerThread)
{
    Conversations convos;
    ZivraConvo *convo = convos.add(QStringLiteral("vg-thread"));
    ZivraNotificationMgr mgr;
    Notifications seen(mgr);
    mgr.initConnections();

    constexpr int kMessages = 20;
    std::vector<ZivraInbox *> messages;
    for (int i = 0; i < kMessages; ++i)
        messages.push_back(makeMessage<ZivraInbox>(convo, i % 2 ? 1 : 5, MsgType_Text));

    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (ZivraInbox *message : messages)
            convo->messageList()->insert(message->msgID(), message, true);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_TRUE(seen.received.empty()) << "delivered through the event loop";

    // Every delivery was posted before the worker ended.
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.received.size(), size_t(kMessages / 2));
    for (QThread *thread : seen.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    for (size_t i = 0; i < seen.received.size(); ++i)
        EXPECT_EQ(seen.received[i], messages[2 * i + 1]);
    for (ZivraInbox *message : messages)
        EXPECT_FALSE(message->pendingNotification());
    mgr.closeConnections();
}

} // namespace
