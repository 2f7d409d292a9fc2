// The message search of the client: each kind's statement run on a real
// encrypted account database and the JSON written for its rows.

#include "db/zivradbadapter.h"
#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivranotifylist.h"
#include "support/logcapture.h"
#include "support/messagefixture.h"

#include "libs/ZivraProto/messages/MessageBody.pb.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

using ZivraCore::ZivraConvo;
using ZivraCore::ZivraSession;
using ZivraCore::ZivraUser;
using ZivraTest::LogCapture;
using ZivraTest::MessageFixture;
using Kind = ZivraDBAdapter::SearchType;

namespace {

constexpr qint64 B = MessageFixture::Base;

QByteArray serialized(const MessageBody &body)
{
    const std::string bytes = body.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray fileBody(const char *mime, const char *name, const char *guid, quint64 durationMs = 0)
{
    MessageBody body;
    MessageBody::File::Metadata *meta = body.mutable_file()->mutable_filemetadata();
    meta->set_mimetype(mime);
    meta->set_name(name);
    if (guid)
        meta->set_guid(guid);
    if (durationMs)
        body.mutable_file()->mutable_audiometadata()->set_duration(durationMs);
    return serialized(body);
}

QByteArray mentionBody(const std::vector<std::pair<quint64, quint64>> &mentions)
{
    MessageBody body;
    MessageBody::Text *text = body.mutable_text();
    for (const auto &[start, end] : mentions) {
        MessageBody::Text::MentionMsg *mention = text->add_mentionlist();
        mention->set_startindex(start);
        mention->set_endindex(end);
    }
    return serialized(body);
}

class SearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_db.isValid()) << m_db.error().toStdString();
        m_session = std::make_unique<ZivraSession>(QStringLiteral("self@example.org"));
        auto *self = new ZivraUser(m_session.get(), QStringLiteral("self@example.org"));
        self->setUserIDHash(MessageFixture::selfUserID());
        self->setFirstName(QStringLiteral("Sam"));
        self->setLastName(QStringLiteral("Self"));
        ZivraUser::getUserList()->insert(MessageFixture::selfUserID(), self, false);
        m_room = addConvo(MessageFixture::roomVGroupID(), QStringLiteral("Team room"));
    }

    void TearDown() override
    {
        ZivraConvo::clearConvoList();
        ZivraUser::clearUserCache();
    }

    ZivraConvo *addConvo(const QString &vGroupID, const QString &title)
    {
        auto *convo = new ZivraConvo(m_session.get(), vGroupID);
        convo->setConvoTitle(title);
        convo->setRoomStateSynced(true);
        convo->addToConvoList(false);
        return convo;
    }

    void set(int id, const QString &column, const QVariant &value)
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(m_db.db());
        ASSERT_TRUE(query.prepare(QStringLiteral("UPDATE Zivra_Message SET %1 = ? WHERE _id = ?").arg(column)));
        query.addBindValue(value);
        query.addBindValue(id);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }

    // Builds, executes and parses one search as the client does.
    QJsonArray search(Kind kind, const QString &text, int limit = -1, int offset = 0,
                      const QString &vGroupID = QString(), const QStringList &senders = {},
                      const QString &label = QStringLiteral("message"))
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(ZivraDBAdapter::getConnection());
        EXPECT_TRUE(ZivraDBAdapter::buildSearchActionQuery(m_session.get(), query, text, kind, limit, offset, vGroupID,
                                                           senders));
        const bool executed = query.exec();
        m_lastExecuted = executed;
        QJsonArray results;
        ZivraDBAdapter::parseSearchActionQuery(results, query, kind, text, label);
        return results;
    }

    // The fixture's row id of each result, in order (0 for an unknown id).
    static std::vector<int> ids(const QJsonArray &results)
    {
        std::vector<int> out;
        for (const QJsonValue &value : results) {
            const QString msgId = value.toObject().value(QStringLiteral("msgId")).toString();
            int found = 0;
            for (const MessageFixture::Row &row : MessageFixture::rows()) {
                if (MessageFixture::msgID(row.id) == msgId)
                    found = row.id;
            }
            out.push_back(found);
        }
        return out;
    }

    MessageFixture m_db;
    std::unique_ptr<ZivraSession> m_session;
    ZivraConvo *m_room = nullptr;
    bool m_lastExecuted = false;
};

TEST_F(SearchTest, MessagesListEveryReadTextNewestFirstWithTheirKeys)
{
    const QJsonArray results = search(ZivraDBAdapter::SearchMessages, QString());
    EXPECT_EQ(ids(results), (std::vector<int> { 8, 12, 2, 1 }));

    const QJsonObject own = results.at(0).toObject();
    EXPECT_EQ(own.value("type").toString(), "message");
    EXPECT_EQ(own.value("convoName").toString(), "Team room");
    EXPECT_EQ(own.value("vgroupId").toString(), MessageFixture::roomVGroupID());
    EXPECT_FALSE(own.value("starred").toBool(true));
    EXPECT_EQ(own.value("timestamp").toInteger(), B + 60);
    EXPECT_EQ(own.value("messageBody").toString(), "body of message 8");
    EXPECT_EQ(own.value("senderUserId").toString(), MessageFixture::selfUserID());
    EXPECT_EQ(own.value("senderDisplayName").toString(), "Sam Self");
    EXPECT_FALSE(own.contains("mentions") || own.contains("fileType") || own.contains("isRoom"));

    // The one-to-one conversation is not loaded; the peer user is unknown.
    const QJsonObject inPeerConvo = results.at(1).toObject();
    EXPECT_FALSE(inPeerConvo.contains("convoName") || inPeerConvo.contains("vgroupId"));
    EXPECT_EQ(inPeerConvo.value("messageBody").toString(), "body of message 12");
    const QJsonObject fromPeer = results.at(3).toObject();
    EXPECT_EQ(fromPeer.value("senderUserId").toString(), MessageFixture::peerUserID());
    EXPECT_FALSE(fromPeer.contains("senderDisplayName"));
    EXPECT_EQ(fromPeer.value("convoName").toString(), "Team room");
}

TEST_F(SearchTest, TimestampKeepsSecondsPast2038)
{
    const qint64 late = qint64(1) << 33;
    set(1, QStringLiteral("timestamp"), late);
    const QJsonArray results =
        search(ZivraDBAdapter::SearchMessages, QStringLiteral("message 1"), -1, 0, MessageFixture::roomVGroupID());
    ASSERT_EQ(ids(results), (std::vector<int> { 1 }));
    EXPECT_EQ(results.at(0).toObject().value("timestamp").toInteger(), late);
}

TEST_F(SearchTest, SendersConversationLimitAndOffsetNarrowTheList)
{
    const QString self = MessageFixture::selfUserID();
    const QString peer = MessageFixture::peerUserID();
    const QString room = MessageFixture::roomVGroupID();
    struct Case
    {
        Kind kind;
        int limit;
        int offset;
        QString vGroupID;
        QStringList senders;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { ZivraDBAdapter::SearchMessages, -1, 0, {}, { peer }, { 1 } },
        { ZivraDBAdapter::SearchMessages, -1, 0, {}, { self }, { 8, 12, 2 } },
        { ZivraDBAdapter::SearchMessages, -1, 0, {}, { peer, self }, { 8, 12, 2, 1 } },
        { ZivraDBAdapter::SearchMessages, -1, 0, room, {}, { 8, 2, 1 } },
        { ZivraDBAdapter::SearchMessages, -1, 0, room, { self }, { 8, 2 } },
        { ZivraDBAdapter::SearchMessages, 2, 0, {}, {}, { 8, 12 } },
        { ZivraDBAdapter::SearchMessages, 2, 1, {}, {}, { 12, 2 } },
        { ZivraDBAdapter::SearchMessages, -1, 3, {}, {}, { 1 } },
        { ZivraDBAdapter::SearchMessages, 0, 0, {}, {}, {} },
        // Recent starred takes no offset, text or senders.
        { ZivraDBAdapter::RecentStarred, 2, 5, {}, { peer }, { 12, 2 } },
    };
    for (int id : { 1, 2, 12 })
        set(id, QStringLiteral("isMsgStarred"), 1);
    for (const Case &c : cases) {
        const QJsonArray results = search(c.kind, QString(), c.limit, c.offset, c.vGroupID, c.senders);
        EXPECT_EQ(ids(results), c.expected) << "kind " << int(c.kind) << " limit " << c.limit << " offset " << c.offset;
    }
}

TEST_F(SearchTest, TypedTextMatchesLiterally)
{
    struct Case
    {
        QString first;
        QString second;
        QString text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "100% sure", "1000 sure", "0%", { 1 } },
        { "100% sure", "1000 sure", "%", { 1 } },
        { "file_name", "file-name", "e_n", { 1 } },
        { "file_name", "file-name", "_", { 1 } },
        { "C:\\dir", "C:dir", "\\d", { 1 } },
        { "C:\\\\", "C:\\x", "\\\\", { 1 } },
        { "it's \"quoted\"", "its quoted", "'s \"quo", { 1 } },
        { "x'); DROP TABLE Zivra_Message; --", "x", "'); DROP TABLE Zivra_Message; --", { 1 } },
        { "SELECT * FROM Zivra_User", "select", "* FROM", { 1 } },
        { "Mixed Case", "other", "mIXED case", { 1 } },
        { "plain", "plain too", "", { 2, 1 } },
    };
    for (const Case &c : cases) {
        set(1, QStringLiteral("bodyText"), c.first);
        set(2, QStringLiteral("bodyText"), c.second);
        const QJsonArray results = search(ZivraDBAdapter::SearchMessages, c.text, -1, 0, MessageFixture::roomVGroupID(),
                                          { MessageFixture::peerUserID(), MessageFixture::selfUserID() });
        EXPECT_TRUE(m_lastExecuted);
        std::vector<int> found = ids(results);
        std::erase(found, 8);
        EXPECT_EQ(found, c.expected) << c.text.toStdString();
    }
    // The table is still there and whole.
    EXPECT_EQ(search(ZivraDBAdapter::SearchMessages, QString()).size(), 4);
}

TEST_F(SearchTest, FileKindsDescribeTheFile)
{
    set(9, QStringLiteral("msgFileName"), QStringLiteral("report.pdf"));
    set(9, QStringLiteral("bodyData"), fileBody("application/pdf", "re\u202Eport.pdf", "guid-9"));
    set(2, QStringLiteral("msgFileName"), QStringLiteral("memo.m4a"));
    set(2, QStringLiteral("bodyData"), fileBody("audio/mp4", "memo.m4a", "guid-2", 5000));
    set(1, QStringLiteral("msgFileName"), QStringLiteral("data.bin"));
    set(1, QStringLiteral("bodyData"), fileBody("application/x-unknown", "data.bin", nullptr));
    // A file in the body but no file name in the row: no file keys.
    set(12, QStringLiteral("bodyData"), fileBody("application/pdf", "hidden.pdf", "guid-12"));

    const QJsonArray files = search(ZivraDBAdapter::SearchFiles, QString(), -1, 0, {}, {}, "file");
    ASSERT_EQ(files.size(), 3);
    const QJsonObject pdf = files.at(0).toObject();
    EXPECT_EQ(pdf.value("type").toString(), "file");
    EXPECT_EQ(pdf.value("fileType").toString(), "PDF");
    EXPECT_EQ(pdf.value("fileName").toString(), "report.pdf");
    EXPECT_EQ(pdf.value("fileUUID").toString(), "guid-9");
    EXPECT_EQ(pdf.value("msgId").toString(), QString());
    const QJsonObject memo = files.at(1).toObject();
    EXPECT_EQ(memo.value("fileType").toString(), "Voice Memo");
    EXPECT_EQ(memo.value("fileName").toString(), "0:05");
    EXPECT_EQ(memo.value("fileUUID").toString(), "guid-2");
    const QJsonObject unknown = files.at(2).toObject();
    EXPECT_EQ(unknown.value("fileType").toString(), "FILE");
    EXPECT_FALSE(unknown.contains("fileUUID"));

    set(2, QStringLiteral("bodyData"), fileBody("audio/mp4", "memo.m4a", "guid-2", 75000));
    EXPECT_EQ(search(ZivraDBAdapter::SearchFiles, "memo").at(0).toObject().value("fileName").toString(), "1:15");

    // Only the signed-in user's files, whatever the senders.
    EXPECT_EQ(search(ZivraDBAdapter::RecentFiles, ".", -1, 4, {}, { MessageFixture::peerUserID() }).size(), 2);
    EXPECT_EQ(search(ZivraDBAdapter::SearchFiles, ".", -1, 0, {}, { MessageFixture::peerUserID() }).size(), 1);

    set(9, QStringLiteral("isMsgStarred"), 1);
    const QJsonArray starred = search(ZivraDBAdapter::StarredFiles, "port");
    ASSERT_EQ(starred.size(), 1);
    EXPECT_TRUE(starred.at(0).toObject().value("starred").toBool());
    EXPECT_TRUE(search(ZivraDBAdapter::StarredFiles, "memo").isEmpty());
}

TEST_F(SearchTest, StarredMessagesTakeTextAndLocations)
{
    set(1, QStringLiteral("isMsgStarred"), 1);
    set(2, QStringLiteral("isMsgStarred"), 1);
    set(2, QStringLiteral("type"), QStringLiteral("8000"));
    set(9, QStringLiteral("isMsgStarred"), 1);
    set(9, QStringLiteral("bodyText"), QStringLiteral("body of the file"));
    EXPECT_EQ(ids(search(ZivraDBAdapter::StarredMessages, "body")), (std::vector<int> { 2, 1 }));
    EXPECT_EQ(ids(search(ZivraDBAdapter::StarredMessages, "body", 1, 1)), (std::vector<int> { 1 }));
    EXPECT_EQ(ids(search(ZivraDBAdapter::RecentStarred, "nothing like it")), (std::vector<int> { 9, 2, 1 }));
    // Text messages only, even when others match.
    EXPECT_EQ(ids(search(ZivraDBAdapter::SearchMessages, "message 2")), (std::vector<int> {}));
}

TEST_F(SearchTest, MentionsAreListedLastFirst)
{
    set(1, QStringLiteral("bodyData"), mentionBody({ { 0, 5 }, { 10, 15 } }));
    set(2, QStringLiteral("bodyData"), mentionBody({ { 1, 2 }, { quint64(1) << 40, (quint64(1) << 40) + 3 } }));
    const QJsonArray results = search(ZivraDBAdapter::SearchMessages, QString(), -1, 0, MessageFixture::roomVGroupID());
    ASSERT_EQ(ids(results), (std::vector<int> { 8, 2, 1 }));
    const QJsonArray first = results.at(2).toObject().value("mentions").toArray();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(0).toObject().value("start").toInt(), 10);
    EXPECT_EQ(first.at(0).toObject().value("end").toInt(), 15);
    EXPECT_EQ(first.at(1).toObject().value("start").toInt(), 0);
    EXPECT_EQ(first.at(1).toObject().value("end").toInt(), 5);
    // A position past 32 bits is dropped rather than wrapped.
    const QJsonArray second = results.at(1).toObject().value("mentions").toArray();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.at(0).toObject().value("start").toInt(), 1);
}

TEST_F(SearchTest, BadBodyLeavesOutItsKeysAndSaysSo)
{
    set(1, QStringLiteral("msgFileName"), QStringLiteral("x.pdf"));
    set(1, QStringLiteral("bodyData"), QByteArray("\xff\xff\xff\xff\x0f garbage", 14));
    LogCapture log;
    const QJsonArray results = search(ZivraDBAdapter::SearchFiles, "x.pdf");
    ASSERT_EQ(results.size(), 1);
    const QJsonObject object = results.at(0).toObject();
    EXPECT_FALSE(object.contains("fileType") || object.contains("fileName") || object.contains("mentions"));
    EXPECT_EQ(object.value("senderUserId").toString(), MessageFixture::peerUserID());
    EXPECT_EQ(log.matching("unable to parse message body").size(), 1);
}

TEST_F(SearchTest, RecentConvosListLoadedSyncedConvosOnce)
{
    const QJsonArray roomOnly =
        search(ZivraDBAdapter::RecentConvos, "ignored", -1, 3, MessageFixture::peerVGroupID(), {}, "convo");
    ASSERT_EQ(roomOnly.size(), 1);
    const QJsonObject room = roomOnly.at(0).toObject();
    EXPECT_EQ(room.keys(), (QStringList { "convoName", "isRoom", "type", "vgroupId" }));
    EXPECT_TRUE(room.value("isRoom").toBool());
    EXPECT_EQ(room.value("type").toString(), "convo");

    addConvo(MessageFixture::peerVGroupID(), QStringLiteral("Pat Peer"));
    const QJsonArray both = search(ZivraDBAdapter::RecentConvos, QString(), -1, 0, {}, {}, "convo");
    ASSERT_EQ(both.size(), 2);
    QStringList names;
    for (const QJsonValue &value : both) {
        const QJsonObject object = value.toObject();
        names << object.value("convoName").toString();
        EXPECT_EQ(object.value("isRoom").toBool(), object.value("vgroupId").toString().startsWith('S'));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList { "Pat Peer", "Team room" }));

    // A classic room whose state is not synced counts as missing.
    m_room->setRoomStateSynced(false);
    EXPECT_EQ(search(ZivraDBAdapter::RecentConvos, QString()).size(), 1);
    const QJsonArray messages = search(ZivraDBAdapter::SearchMessages, "message 8");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages.at(0).toObject().contains("convoName"));
}

TEST_F(SearchTest, UnknownKindsAndMissingSelfUserPrepareNothing)
{
    for (int kind : { 0, 8 }) {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT 1")));
        EXPECT_TRUE(ZivraDBAdapter::buildSearchActionQuery(m_session.get(), query, QString(), Kind(kind), 10, 0,
                                                           QString(), {}));
        EXPECT_FALSE(query.isActive());
        EXPECT_TRUE(query.lastQuery().isEmpty());
        EXPECT_FALSE(query.exec());
        QJsonArray results;
        ZivraDBAdapter::parseSearchActionQuery(results, query, Kind(kind), QString(), "x");
        EXPECT_TRUE(results.isEmpty());
    }

    ZivraUser::clearUserCache();
    for (Kind kind : { ZivraDBAdapter::RecentConvos, ZivraDBAdapter::RecentFiles }) {
        EXPECT_TRUE(search(kind, QString()).isEmpty());
        EXPECT_FALSE(m_lastExecuted);
    }
    // The other kinds do not need the self user.
    EXPECT_EQ(search(ZivraDBAdapter::SearchMessages, QString()).size(), 4);
}

} // namespace
