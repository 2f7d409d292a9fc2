#include "support/accountdatabase.h"
#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"
#include "support/logcapture.h"
#include "support/tempdatabase.h"

#include "schemastatements.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <utility>
#include <vector>

using ZivraCore::ZivraRuntime;
using ZivraTest::LogCapture;
using ZivraTest::TempDatabase;

namespace {

using ZivraTest::kBotIndices;
using ZivraTest::kBotTables;
using ZivraTest::kIndices;
using ZivraTest::kTables;
using ZivraTest::Statement;
using ZivraTest::stored;

using Entries = std::vector<std::pair<QString, QString>>;

template<size_t N>
void append(Entries &entries, const Statement (&statements)[N])
{
    for (const Statement &s : statements)
        entries.emplace_back(QString::fromUtf8(s.name), stored(s.sql));
}

// Sets the runtime mask for one test and puts the old one back.
class MaskGuard
{
public:
    explicit MaskGuard(quint64 mask)
        : m_saved(ZivraRuntime::m_runtimeSettingMask)
    {
        ZivraRuntime::m_runtimeSettingMask = mask;
    }
    ~MaskGuard() { ZivraRuntime::m_runtimeSettingMask = m_saved; }

private:
    quint64 m_saved;
};

class SchemaTest : public ::testing::Test
{
protected:
    // A new keyed file given the schema, then foreign keys on, as a new
    // connection is set up.
    void create(bool botApi)
    {
        MaskGuard mask(botApi ? ZivraRuntime::RUNTIME_BOT_API_CLIENT : 0);
        QSqlDatabase db = m_file.db();
        ZivraDBAdapter::createDatabase(db);
        m_botApi = botApi;
        foreignKeys(true);
    }

    void foreignKeys(bool on)
    {
        TempDatabase::exec(m_file.db(), on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    }

    Entries master(const char *type) const
    {
        Entries entries;
        QSqlQuery query(m_file.db());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = '%1' AND sql IS NOT "
                                              "NULL ORDER BY rowid")
                                   .arg(QLatin1String(type))))
            << query.lastError().text().toStdString();
        while (query.next())
            entries.emplace_back(query.value(0).toString(), query.value(1).toString());
        return entries;
    }

    bool run(const QString &sql) const
    {
        QSqlQuery query(m_file.db());
        return query.exec(sql);
    }

    void exec(const QString &sql) const { TempDatabase::exec(m_file.db(), sql); }

    int count(const QString &table) const
    {
        QSqlQuery query(m_file.db());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    int scalar(const QString &sql) const
    {
        QSqlQuery query(m_file.db());
        if (!query.exec(sql) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    // One user, device, conversation with a member and a moderator, a
    // message with an error and a translation, a sync event and a file-vault
    // row: every ordinary reference used once.
    void fill() const
    {
        exec("INSERT INTO Zivra_Account (_id, serverId) VALUES (1, 'server-1')");
        exec("INSERT INTO Zivra_User (_id, userIDHash, account) VALUES (1, 'u1', 1), (2, 'u2', 1)");
        exec("INSERT INTO Zivra_App (_id, appIDHash, user) VALUES (1, 'a1', 'u1')");
        exec("INSERT INTO Zivra_UserAccount (user, account) VALUES (1, 1), (2, 1)");
        exec("INSERT INTO Zivra_Convo (_id, vGroupID, lastUser, account) VALUES (1, 'S-room', 1, 1)");
        exec("INSERT INTO Zivra_ConvoUser (user, convo, account) VALUES (1, 1, 1), (2, 1, 1)");
        exec("INSERT INTO Zivra_RoomMaster (master, room, account) VALUES (1, 1, 1)");
        exec("INSERT INTO Zivra_SyncMsgEvents (convoID, msgID) VALUES (1, 'sync-1')");
        exec("INSERT INTO Zivra_FileVault (convo, guid) VALUES (1, 'vault-1')");
        exec("INSERT INTO Zivra_Message (_id, msgID, convo, appSender, userSender) VALUES (1, 'm1', 1, 1, 1)");
        exec("INSERT INTO Zivra_Error (_id, msgRef, userRef, code) VALUES (1, 1, 'u1', 5), (2, NULL, 'u2', 6)");
        exec("INSERT INTO Zivra_Message_Translation (cid, translatedText) VALUES (1, 'hola')");
    }

    TempDatabase m_file { QStringLiteral("schema test key") };
    bool m_botApi = false;
};

class SchemaEditionTest : public SchemaTest, public ::testing::WithParamInterface<bool>
{
};

} // namespace

TEST_P(SchemaEditionTest, NewFileHoldsTheQuotedTablesAndIndicesAtVersion34)
{
    const bool botApi = GetParam();
    LogCapture log;
    create(botApi);

    Entries tables;
    append(tables, kTables);
    if (botApi)
        append(tables, kBotTables);
    Entries indices;
    append(indices, kIndices);
    if (botApi)
        append(indices, kBotIndices);

    EXPECT_EQ(master("table"), tables);
    EXPECT_EQ(master("index"), indices);
    EXPECT_EQ(scalar("PRAGMA user_version"), 34);
    EXPECT_EQ(ZivraDBAdapter::DATABASE_VERSION, 34);
    // Every statement of a new file succeeds, so nothing is logged.
    EXPECT_TRUE(log.matching("DATABASE QUERY").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_P(SchemaEditionTest, IndicesIssuedAgainChangeNothingAndStaySilent)
{
    const bool botApi = GetParam();
    create(botApi);
    const Entries before = master("index");

    LogCapture log;
    {
        MaskGuard mask(botApi ? ZivraRuntime::RUNTIME_BOT_API_CLIENT : 0);
        QSqlDatabase db = m_file.db();
        ZivraDBAdapter::createIndices(db);
    }
    EXPECT_EQ(master("index"), before);
    EXPECT_TRUE(log.matching("DATABASE QUERY").isEmpty()) << log.lines().join('\n').toStdString();
    // The silence ends with the call: the next failure is logged again.
    QSqlDatabase db = m_file.db();
    ZivraDBAdapter::runQuery(QStringLiteral("SELECT nothing FROM Zivra_Files"), db).finish();
    EXPECT_EQ(log.matching("DATABASE QUERY").size(), 1);
}

TEST_P(SchemaEditionTest, FilledDatabasePassesTheForeignKeyCheck)
{
    create(GetParam());
    fill();
    if (m_botApi) {
        exec("INSERT INTO ZivraIO_KeyValues (kvkey, kvvalue) VALUES ('k', 'v')");
        exec("INSERT INTO ZivraIO_MessageQueue (id, timestamp, type, json) VALUES (1, 10, 1, '{}')");
        exec("INSERT INTO ZivraIO_Adapter (id, message_id, filename, realfilename) VALUES (1, 1, 'f', 'r')");
        exec("INSERT INTO ZivraIO_NetworkRooms (id, network, vGroupID) VALUES (1, 'net', 'S-room')");
        exec("INSERT INTO ZivraIO_MessageStatus (id, message_custom_id, user) VALUES (1, 'c1', 'u1')");
        exec("INSERT INTO ZivraIO_MessageIDTable (id, message_id, sender) VALUES (1, 'm1', 'u1')");
    }

    QSqlQuery check(m_file.db());
    ASSERT_TRUE(check.exec("PRAGMA foreign_key_check")) << check.lastError().text().toStdString();
    EXPECT_FALSE(check.next()) << check.value(0).toString().toStdString();
    check.finish();

    // A conversation can go once its messages have gone, whatever the edition.
    exec("DELETE FROM Zivra_Message");
    EXPECT_TRUE(run("DELETE FROM Zivra_Convo WHERE _id = 1"));
    EXPECT_EQ(count("Zivra_Convo"), 0);
}

INSTANTIATE_TEST_SUITE_P(Editions, SchemaEditionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "BotApi" : "Desktop"; });

TEST_F(SchemaTest, ReferencesAreEnforced)
{
    create(true);
    fill();

    struct Case
    {
        const char *what;
        const char *sql;
        bool accepted;
    };
    const Case refused[] = {
        { "message of a missing conversation", "INSERT INTO Zivra_Message (convo) VALUES (99)", false },
        { "device of a missing user", "INSERT INTO Zivra_App (appIDHash, user) VALUES ('a9', 'nobody')", false },
        { "error of a missing message", "INSERT INTO Zivra_Error (msgRef) VALUES (99)", false },
        { "conversation that still has messages", "DELETE FROM Zivra_Convo WHERE _id = 1", false },
        { "user who sent a message", "DELETE FROM Zivra_User WHERE _id = 1", false },
        { "attachment of a missing queued message",
          "INSERT INTO ZivraIO_Adapter (id, message_id, filename, realfilename) VALUES (9, 99, 'f', 'r')", false },
        { "room of any conversation name",
          "INSERT INTO ZivraIO_NetworkRooms (id, network, vGroupID) VALUES (9, 'n', 'x')", true },
    };
    for (const Case &c : refused)
        EXPECT_EQ(run(QString::fromUtf8(c.sql)), c.accepted) << c.what;
}

TEST_F(SchemaTest, DeletionsCascadeAlongTheirReferences)
{
    create(false);
    fill();

    // A message takes its errors and its translation along.
    exec("DELETE FROM Zivra_Message WHERE _id = 1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Zivra_Error WHERE msgRef IS NOT NULL"), 0);
    EXPECT_EQ(count("Zivra_Message_Translation"), 0);

    // A conversation without messages takes members, moderators, sync
    // events and file-vault rows along.
    exec("DELETE FROM Zivra_Convo WHERE _id = 1");
    for (const char *table : { "Zivra_ConvoUser", "Zivra_RoomMaster", "Zivra_SyncMsgEvents", "Zivra_FileVault" })
        EXPECT_EQ(count(table), 0) << table;

    // A user no longer referred to by refused keys takes its user-account
    // rows and errors along.
    exec("DELETE FROM Zivra_User WHERE _id = 2");
    EXPECT_EQ(count("Zivra_Error"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Zivra_UserAccount WHERE user = 2"), 0);

    // The account cascades to what is left of it.
    exec("DELETE FROM Zivra_App");
    exec("DELETE FROM Zivra_User");
    exec("DELETE FROM Zivra_Account");
    EXPECT_EQ(count("Zivra_UserAccount"), 0);
}

TEST_F(SchemaTest, BotAttachmentsGoWithTheirQueuedMessage)
{
    create(true);
    exec("INSERT INTO ZivraIO_MessageQueue (id, timestamp, json) VALUES (1, 10, '{}'), (2, 11, '{}')");
    exec("INSERT INTO ZivraIO_Adapter (id, message_id, filename, realfilename) VALUES (1, 1, 'a', 'a'), "
         "(2, 2, 'b', 'b')");
    exec("DELETE FROM ZivraIO_MessageQueue WHERE id = 1");
    EXPECT_EQ(scalar("SELECT message_id FROM ZivraIO_Adapter"), 2);
    EXPECT_EQ(count("ZivraIO_Adapter"), 1);
}

TEST_F(SchemaTest, OrphanRowsAreRemovedAtStart)
{
    create(false);
    fill();
    foreignKeys(false);
    exec("INSERT INTO Zivra_Message (_id, convo) VALUES (7, 99)");
    exec("INSERT INTO Zivra_Error (_id, msgRef) VALUES (8, 98)");
    foreignKeys(true);

    LogCapture log;
    QSqlDatabase db = m_file.db();
    ZivraDBAdapter::foreignKeyCheck(db, false);

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Zivra_Message WHERE _id = 7"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Zivra_Error WHERE _id = 8"), 0);
    // Rows whose references hold are kept.
    EXPECT_EQ(count("Zivra_Message"), 1);
    EXPECT_EQ(count("Zivra_Error"), 2);

    EXPECT_TRUE(log.contains("performing check to remove orphan table records. (PRODUCTION MODE)"));
    const QStringList deleted = log.matching("Deleted Orphan (");
    ASSERT_EQ(deleted.size(), 2) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(deleted.filter("\"Zivra_Message\" : 7 ) Parent =  \"Zivra_Convo\"").size() == 1)
        << deleted.join('\n').toStdString();
    EXPECT_TRUE(deleted.filter("\"Zivra_Error\" : 8 ) Parent =  \"Zivra_Message\"").size() == 1)
        << deleted.join('\n').toStdString();
    EXPECT_EQ(log.matching("Total Orphans Found =  2").size(), 1);
    EXPECT_TRUE(log.contains("Validation succeeded. No further issues found, all good!"));
    EXPECT_TRUE(log.matching("Detected Orphan").isEmpty());
}

TEST_F(SchemaTest, TestModeOnlyReportsOrphans)
{
    create(false);
    fill();
    foreignKeys(false);
    exec("INSERT INTO Zivra_Message (_id, convo) VALUES (7, 99)");
    foreignKeys(true);

    LogCapture log;
    QSqlDatabase db = m_file.db();
    ZivraDBAdapter::foreignKeyCheck(db, true);

    EXPECT_EQ(count("Zivra_Message"), 2);
    EXPECT_TRUE(log.contains("(TEST MODE)"));
    EXPECT_EQ(log.matching("Detected Orphan (").size(), 1);
    EXPECT_TRUE(log.matching("Deleted Orphan").isEmpty());
    EXPECT_EQ(log.matching("Total Orphans Found =  1").size(), 1);
    EXPECT_TRUE(log.matching("Validation").isEmpty());
}

TEST_F(SchemaTest, CleanDatabaseReportsNoOrphansAndSkipsValidation)
{
    create(false);
    fill();

    LogCapture log;
    QSqlDatabase db = m_file.db();
    ZivraDBAdapter::foreignKeyCheck(db, false);

    EXPECT_EQ(log.matching("Total Orphans Found =  0").size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.matching("Validation").isEmpty());
    EXPECT_EQ(count("Zivra_Message"), 1);
}

TEST_F(SchemaTest, OrphanThatCannotGoIsReportedForTheNextStart)
{
    create(false);
    fill();
    // A conversation whose last user is missing, still holding a message:
    // its deletion is refused, so the validation still finds it.
    foreignKeys(false);
    exec("UPDATE Zivra_Convo SET lastUser = 99 WHERE _id = 1");
    foreignKeys(true);

    LogCapture log;
    QSqlDatabase db = m_file.db();
    ZivraDBAdapter::foreignKeyCheck(db, false);

    EXPECT_EQ(count("Zivra_Convo"), 1);
    EXPECT_TRUE(log.contains("Validation failed, issues still persist. Check will be re-run on app re-start."))
        << log.lines().join('\n').toStdString();
}

// Through the adapter itself: the start-up's primary connection on a new
// file gets the schema, enforces its references, and the start-up's orphan
// check and index pass leave a new file as it was.
TEST(EndToEndDatabaseSchema, PrimaryConnectionCreatesTheSchemaOnANewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MaskGuard mask(0);
    ASSERT_TRUE(ZivraTest::useAccountFolder(dir.path()));

    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    bool lockFailed = true;
    QSqlDatabase db = ZivraDBAdapter::getConnection(QStringLiteral("00") + QString(64, u'a'), lockFailed);
    ASSERT_TRUE(db.isValid() && db.isOpen());
    EXPECT_FALSE(lockFailed);

    LogCapture log;
    ZivraDBAdapter::foreignKeyCheck(db, false);
    ZivraDBAdapter::createIndices(db);
    EXPECT_EQ(log.matching("Total Orphans Found =  0").size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.matching("DATABASE QUERY").isEmpty()) << log.lines().join('\n').toStdString();

    Entries tables, indices, gotTables, gotIndices;
    append(tables, kTables);
    append(indices, kIndices);
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"));
    while (query.next())
        (query.value(0).toString() == u"table" ? gotTables : gotIndices)
            .emplace_back(query.value(1).toString(), query.value(2).toString());
    EXPECT_EQ(gotTables, tables);
    EXPECT_EQ(gotIndices, indices);

    ASSERT_TRUE(query.exec("PRAGMA user_version") && query.next());
    EXPECT_EQ(query.value(0).toInt(), 34);
    EXPECT_FALSE(query.exec("INSERT INTO Zivra_Message (convo) VALUES (99)"));
    query.finish();
    locker.unlock();
    ZivraDBAdapter::closeAllConnections();
}
