#include "support/accountdatabase.h"
#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

namespace {

QByteArray fileBody(const char *guid, const char *name)
{
    MessageBody body;
    auto *meta = body.mutable_file()->mutable_filemetadata();
    if (guid)
        meta->set_guid(guid);
    if (name)
        meta->set_name(name);
    const std::string bytes = body.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray textBody()
{
    MessageBody body;
    body.mutable_text();
    const std::string bytes = body.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A new account database with the whole schema, opened as the start-up
// opens it: one account, two users with a device each, a room with both as
// members.
class DeletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::useAccountFolder(m_dir.path()));
        {
            QMutexLocker locker(&ZivraDBAdapter::m_lock);
            bool lockFailed = false;
            ASSERT_TRUE(
                ZivraDBAdapter::getConnection(QStringLiteral("00") + QString(64, QLatin1Char('5')), lockFailed)
                    .isOpen());
        }
        exec("INSERT INTO Zivra_Account (_id, serverId) VALUES (1, 'server-1')");
        exec("INSERT INTO Zivra_User (_id, userIDHash, userAliasHash, account) VALUES (1, 'u1', 'alias-1', 1), "
             "(2, 'u2', 'alias-2', 1)");
        exec("INSERT INTO Zivra_App (_id, appIDHash, user) VALUES (1, 'a1', 'u1'), (2, 'a2', 'u2'), (3, 'a3', 'u2')");
        exec("INSERT INTO Zivra_UserAccount (user, account) VALUES (1, 1), (2, 1)");
        exec("INSERT INTO Zivra_Convo (_id, vGroupID, account) VALUES (1, 'S-room', 1), (2, 'peer', 1)");
        exec("INSERT INTO Zivra_ConvoUser (user, convo, account) VALUES (1, 1, 1), (2, 1, 1), (2, 2, 1)");
        exec("INSERT INTO Zivra_RoomMaster (master, room, account) VALUES (1, 1, 1)");
        exec("INSERT INTO Zivra_SyncMsgEvents (convoID, msgID) VALUES (1, 'sync-1')");
        exec("INSERT INTO Zivra_FileVault (convo, guid) VALUES (1, 'vault-1')");
    }

    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    static void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    static int count(const QString &table, const QString &where = QString())
    {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        const QString sql = "SELECT COUNT(*) FROM " + table + (where.isEmpty() ? QString() : " WHERE " + where);
        if (!query.exec(sql) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    static QList<int> ids(const QString &table)
    {
        QList<int> result;
        QSqlQuery query(ZivraDBAdapter::getConnection());
        if (query.exec("SELECT _id FROM " + table + " ORDER BY _id"))
            while (query.next())
                result.append(query.value(0).toInt());
        return result;
    }

    struct Message
    {
        int id;
        int convo;
        int cls;
        int state;
        const char *type;
        qint64 destruct;
        int skip;
        QByteArray body;
    };

    static void insert(const Message &m)
    {
        exec("INSERT INTO Zivra_Message (_id, msgID, vGroupID, convo, class, state, type, destructTime, skipCleanup, "
             "bodyData, clientMSN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             { m.id, QString("msg-%1").arg(m.id), m.convo == 1 ? "S-room" : "peer", m.convo, m.cls, m.state,
               QString::fromLatin1(m.type), m.destruct, m.skip,
               m.body.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(m.body), 100 + m.id });
    }

    QTemporaryDir m_dir;
};

TEST_F(DeletionTest, ConvoGoesAfterItsMessagesWithEverythingThatRefersToIt)
{
    insert({ 1, 1, 1, 1, "1000", 0, 0, textBody() });
    insert({ 2, 1, 2, 4, "1000", 0, 0, textBody() });
    insert({ 3, 2, 1, 1, "1000", 0, 0, textBody() });
    exec("INSERT INTO Zivra_Error (_id, msgRef, code) VALUES (1, 1, 5)");

    EXPECT_TRUE(ZivraDBAdapter::deleteConvo(1));
    EXPECT_EQ(ids("Zivra_Convo"), QList<int> { 2 });
    EXPECT_EQ(ids("Zivra_Message"), QList<int> { 3 });
    EXPECT_EQ(count("Zivra_ConvoUser"), 1);
    EXPECT_EQ(count("Zivra_RoomMaster"), 0);
    EXPECT_EQ(count("Zivra_SyncMsgEvents"), 0);
    EXPECT_EQ(count("Zivra_FileVault"), 0);
    EXPECT_EQ(count("Zivra_Error"), 0);
}

TEST_F(DeletionTest, ConvoStaysWhenItsMessagesCannotBeDeleted)
{
    insert({ 1, 1, 1, 1, "1000", 0, 0, textBody() });
    exec("CREATE TRIGGER keep BEFORE DELETE ON Zivra_Message BEGIN SELECT RAISE(ABORT, 'kept'); END");
    ZivraTest::LogCapture log;

    EXPECT_FALSE(ZivraDBAdapter::deleteConvo(1));
    EXPECT_EQ(ids("Zivra_Convo"), (QList<int> { 1, 2 }));
    EXPECT_EQ(count("Zivra_ConvoUser", "convo = 1"), 2);
    EXPECT_EQ(log.matching("Convo message delete, Error = ").size(), 1);
    EXPECT_TRUE(log.matching("Convo delete, Error = ").isEmpty());
}

TEST_F(DeletionTest, UserGoesWithItsDevicesMemberships)
{
    exec("INSERT INTO Zivra_Error (_id, userRef, code) VALUES (1, 'u2', 5), (2, 'u1', 6)");

    EXPECT_TRUE(ZivraDBAdapter::deleteUser(2));
    EXPECT_EQ(ids("Zivra_User"), QList<int> { 1 });
    EXPECT_EQ(ids("Zivra_App"), QList<int> { 1 });
    EXPECT_EQ(count("Zivra_ConvoUser", "user = 2"), 0);
    EXPECT_EQ(count("Zivra_UserAccount", "user = 2"), 0);
    EXPECT_EQ(ids("Zivra_Error"), QList<int> { 2 });
}

TEST_F(DeletionTest, UserStillNamedBySomethingWithoutCascadeIsRefused)
{
    // A room master refers to user 1 without a delete action.
    ZivraTest::LogCapture log;
    EXPECT_FALSE(ZivraDBAdapter::deleteUser(1));
    EXPECT_EQ(ids("Zivra_User"), (QList<int> { 1, 2 }));
    EXPECT_EQ(log.matching("User delete, Error = ").size(), 1);
    // The device delete had succeeded and stays done.
    EXPECT_EQ(ids("Zivra_App"), (QList<int> { 2, 3 }));
}

TEST_F(DeletionTest, SingleRowDeletionsTouchOnlyTheirRow)
{
    EXPECT_TRUE(ZivraDBAdapter::deleteConvoUser(2, 1));
    EXPECT_EQ(count("Zivra_ConvoUser"), 2);
    EXPECT_EQ(count("Zivra_ConvoUser", "user = 2 AND convo = 2"), 1);

    EXPECT_TRUE(ZivraDBAdapter::deleteUserFromAllConvos(2));
    EXPECT_EQ(count("Zivra_ConvoUser"), 1);

    EXPECT_TRUE(ZivraDBAdapter::deleteAllUsersFromConvo(1));
    EXPECT_EQ(count("Zivra_ConvoUser"), 0);

    EXPECT_TRUE(ZivraDBAdapter::deleteApp(3));
    EXPECT_EQ(ids("Zivra_App"), (QList<int> { 1, 2 }));
}

TEST_F(DeletionTest, FailedStatementsReturnNeutralValues)
{
    ZivraDBAdapter::closeAllConnections();
    ZivraTest::LogCapture log;
    bool updated = true;
    bool ok = true;
    EXPECT_FALSE(ZivraDBAdapter::deleteMessage(1));
    EXPECT_FALSE(ZivraDBAdapter::deleteConvo(1));
    EXPECT_FALSE(ZivraDBAdapter::deleteUser(1));
    EXPECT_TRUE(ZivraDBAdapter::deleteAllUsersFromConvo(1));
    EXPECT_FALSE(ZivraDBAdapter::saveConvoUser(1, 1, "k", updated));
    EXPECT_FALSE(updated);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteDuplicateMessages(), 0);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteExpiredMessages(nullptr, 100), 0);
    EXPECT_TRUE(ZivraDBAdapter::getFileMessageGUIDs(&ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(ZivraDBAdapter::messageExists("msg-1", false), 0);
    EXPECT_TRUE(ZivraDBAdapter::dbGetUserIdHashFromAlias("alias-1").isEmpty());
    EXPECT_EQ(log.matching("deleteMessage: Could not delete specified message, Id =  1").size(), 1);
    EXPECT_EQ(log.matching("ConvoUser update, Error = ").size(), 1);
    EXPECT_TRUE(log.matching("ConvoUser create").isEmpty());
}

TEST_F(DeletionTest, SaveConvoUserInsertsThenUpdates)
{
    const auto key = [](int user, int convo) {
        QSqlQuery query(ZivraDBAdapter::getConnection());
        query.prepare("SELECT userSigningKey FROM Zivra_ConvoUser WHERE user = ? AND convo = ?");
        query.addBindValue(user);
        query.addBindValue(convo);
        return query.exec() && query.next() ? query.value(0) : QVariant(QStringLiteral("no row"));
    };
    bool updated = true;
    EXPECT_TRUE(ZivraDBAdapter::saveConvoUser(1, 2, "first", updated));
    EXPECT_FALSE(updated);
    EXPECT_EQ(key(1, 2).toByteArray(), QByteArray("first"));

    EXPECT_TRUE(ZivraDBAdapter::saveConvoUser(1, 2, "second", updated));
    EXPECT_TRUE(updated);
    EXPECT_EQ(key(1, 2).toByteArray(), QByteArray("second"));
    EXPECT_EQ(count("Zivra_ConvoUser", "user = 1 AND convo = 2"), 1);
    EXPECT_EQ(count("Zivra_ConvoUser", "user = 1 AND convo = 2 AND account = 1"), 1);

    EXPECT_TRUE(ZivraDBAdapter::saveConvoUser(1, 2, QByteArray(), updated));
    EXPECT_TRUE(updated);
    EXPECT_TRUE(key(1, 2).isNull());
    EXPECT_EQ(key(1, 2).toString(), QString());
}

TEST_F(DeletionTest, ExpiryPassDeletesFileMessagesWhateverTheirStateAndTheRestByState)
{
    const qint64 now = 5000;
    const Message rows[] = {
        { 1, 1, 1, 0, "6000", now, 0, fileBody("g1", "a") }, // file, stub state: goes in the file pass
        { 2, 1, 2, 4, "6000", now - 1, 1, fileBody("g2", "b") }, // file, skipCleanup: goes in the file pass
        { 3, 1, 7, 1, "6000", now, 0, fileBody("g3", "c") }, // file of an unknown class: left to the bulk
        { 4, 1, 1, 0, "1000", now, 0, textBody() }, // text, stub state: stays
        { 5, 1, 1, 1, "1000", now, 1, textBody() }, // text, skipCleanup: stays
        { 6, 1, 1, 1, "1000", now, 0, textBody() }, // text, expired: bulk
        { 7, 1, 2, 5, "1000", 0, 0, textBody() }, // never expires
        { 8, 1, 1, 1, "1000", now + 1, 0, textBody() }, // not yet
        { 9, 1, 1, 1, "6000", now + 1, 0, fileBody("g9", "d") }, // file, not yet
        { 10, 1, 1, 2, "1000", now, 0, textBody() }, // state 2: stays
    };
    for (const Message &m : rows)
        insert(m);
    exec("INSERT INTO Zivra_Error (_id, msgRef, code) VALUES (1, 1, 5)");

    EXPECT_EQ(ZivraDBAdapter::queryDeleteExpiredMessages(nullptr, now), 2); // rows 3 and 6
    EXPECT_EQ(ids("Zivra_Message"), (QList<int> { 4, 5, 7, 8, 9, 10 }));
    EXPECT_EQ(count("Zivra_Error"), 0);

    // Later, only the rows whose time has come go.
    EXPECT_EQ(ZivraDBAdapter::queryDeleteExpiredMessages(nullptr, now + 1), 1);
    EXPECT_EQ(ids("Zivra_Message"), (QList<int> { 4, 5, 7, 10 }));
    EXPECT_EQ(ZivraDBAdapter::queryDeleteExpiredMessages(nullptr, 1LL << 40), 0);
}

TEST_F(DeletionTest, FileGuidsSkipBodiesWithoutOne)
{
    insert({ 1, 1, 1, 1, "6000", 0, 0, fileBody("g1", "a") });
    insert({ 2, 1, 1, 1, "6000", 0, 0, QByteArray("\xff\xff\xff", 3) }); // does not parse
    insert({ 3, 1, 1, 1, "6000", 0, 0, fileBody(nullptr, "no guid") });
    insert({ 4, 1, 1, 1, "6000", 0, 0, textBody() }); // no file part
    insert({ 5, 1, 1, 1, "1000", 0, 0, fileBody("not-a-file-type", "x") });
    insert({ 6, 1, 1, 1, "6000", 0, 0, QByteArray() });
    insert({ 7, 1, 1, 1, "6000", 0, 0, fileBody("g7", "b") });

    ZivraTest::LogCapture log;
    bool ok = false;
    EXPECT_EQ(ZivraDBAdapter::getFileMessageGUIDs(&ok), (QStringList { "g1", "g7" }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.matching("getFileMessageGUIDs: skipped").size(), 1);

    exec("DELETE FROM Zivra_Message");
    EXPECT_TRUE(ZivraDBAdapter::getFileMessageGUIDs(&ok).isEmpty());
    EXPECT_TRUE(ok); // empty, yet read: nothing is referenced
}

TEST_F(DeletionTest, ErrorsOfAMessageAboutOneUser)
{
    insert({ 1, 1, 1, 1, "1000", 0, 0, textBody() });
    insert({ 2, 1, 1, 1, "1000", 0, 0, textBody() });
    exec("INSERT INTO Zivra_Error (_id, msgRef, userRef, code) VALUES (1, 1, NULL, 1), (2, 1, 'u1', 1), "
         "(3, 1, 'u2', 1), (4, 2, NULL, 1)");

    EXPECT_TRUE(ZivraDBAdapter::deleteErrorsViaIdAndUserRef(1, QString()));
    EXPECT_EQ(ids("Zivra_Error"), (QList<int> { 2, 3, 4 }));
    EXPECT_TRUE(ZivraDBAdapter::deleteErrorsViaIdAndUserRef(1, "u2"));
    EXPECT_EQ(ids("Zivra_Error"), (QList<int> { 2, 4 }));
    EXPECT_TRUE(ZivraDBAdapter::deleteError(4));
    EXPECT_EQ(ids("Zivra_Error"), QList<int> { 2 });
}

TEST_F(DeletionTest, LookupsAndMove)
{
    insert({ 1, 1, 1, 1, "1000", 0, 0, textBody() });
    insert({ 2, 1, 2, 4, "1000", 0, 0, textBody() });
    insert({ 3, 2, 1, 0, "1000", 0, 0, textBody() });

    EXPECT_EQ(ZivraDBAdapter::messageExists("msg-3", false), 3);
    EXPECT_EQ(ZivraDBAdapter::messageExists("msg-3", true), 0);
    EXPECT_EQ(ZivraDBAdapter::messageExists("msg-1", true), 1);
    EXPECT_EQ(ZivraDBAdapter::messageExists("' OR 1=1 --", false), 0);

    EXPECT_EQ(ZivraDBAdapter::dbGetUserIdHashFromAlias("alias-2"), "u2");
    EXPECT_TRUE(ZivraDBAdapter::dbGetUserIdHashFromAlias("alias-9").isEmpty());

    EXPECT_EQ(ZivraDBAdapter::lookupVGroupIdForOutboxClientMSN(103), "peer");
    EXPECT_TRUE(ZivraDBAdapter::lookupVGroupIdForOutboxClientMSN(999).isEmpty());

    ZivraDBAdapter::moveMessages(1, 2, "peer");
    EXPECT_EQ(count("Zivra_Message", "convo = 2 AND vGroupID = 'peer'"), 3);
    EXPECT_TRUE(ZivraDBAdapter::deleteMessageForConvo(2));
    EXPECT_EQ(count("Zivra_Message"), 0);
}

TEST_F(DeletionTest, LogOutCleanups)
{
    exec("INSERT INTO Zivra_Message (_id, msgID, state, type, bodyText) VALUES (1, 'a', 0, '1000', 'x'), "
         "(2, 'b', 1, '0', 'x'), (3, 'c', 1, '4013', 'x'), (4, 'd', 1, '7000', NULL), (5, 'e', 1, '7000', 'x'), "
         "(6, 'f', 1, '9100', 'x'), (7, 'g', 1, '1000', 'x'), (8, 'g', 1, '1000', 'x'), (9, NULL, 1, '1000', 'x'), "
         "(10, NULL, 1, '1000', 'x'), (11, 'h', 1, '4015', 'x')");
    EXPECT_EQ(ZivraDBAdapter::deleteInboxMessageStubs(), 1);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteDeleteInvalidMessageTypes(), 4);
    EXPECT_EQ(ZivraDBAdapter::queryDeleteDuplicateMessages(), 1);
    EXPECT_EQ(ids("Zivra_Message"), (QList<int> { 5, 7, 9, 10, 11 }));
    EXPECT_TRUE(ZivraDBAdapter::deleteAllMessages());
    EXPECT_EQ(count("Zivra_Message"), 0);
}

} // namespace
