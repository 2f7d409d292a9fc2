#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"
#include "support/logcapture.h"
#include "support/tempdatabase.h"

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

struct Statement
{
    const char *name;
    const char *sql;
};

// The statements a new database must hold, as the schema fixes them.
const Statement kTables[] = {
    { "Zivra_Account",
      "CREATE TABLE Zivra_Account (_id INTEGER PRIMARY KEY, userName BLOB, appID BLOB, nextLoginTime "
      "BIGINT, failedLoginCount INTEGER, afEnable INTEGER, afSpeed INTEGER, needsBackup INTEGER, "
      "isNewUser INTEGER, connectPopup INTEGER, wasSynced INTEGER, devTest BLOB, wsSeed BLOB, "
      "defaultTTL BLOB, sessionTimeout BLOB, vibrateEnabled INTEGER, highE INTEGER, lastAPID INTEGER, "
      "gcmID TEXT, lastScanTime INTEGER, lastMsgId INTEGER DEFAULT 0, nextClientMSN INTEGER DEFAULT "
      "1, nextExpectedClientMSN INTEGER DEFAULT 1, sortMode INTEGER, migrationDoneV3 INTEGER default "
      "1, migrationDoneOnDeleteCascade INTEGER default 1, dbMigrationVersion INTEGER default 1, "
      "lastLogoutTime TEXT, ePrivateKey BLOB, ePrivateKeyMig INTEGER DEFAULT 1, userSigningKey BLOB, "
      "bVersion INTEGER DEFAULT 0, bootTime BIGINT DEFAULT 0, lastEnterpriseDirectoryUpdate BIGINT "
      "DEFAULT 0, networkId TEXT, networkName TEXT, networkAdminEmail TEXT, networkImage BLOB, "
      "networkVersion INTEGER DEFAULT 0, verifyInfo BLOB, envJson BLOB, refreshKey BLOB, rootKeys "
      "BLOB, complianceBotName BLOB, complianceBotUname BLOB, complianceBotKey BLOB, "
      "complianceBotEnabled INTEGER DEFAULT 0, prevReadReceiptConfig STRING, mlsClientIdentity BLOB, "
      "mlsClientSKey BLOB, mlsUserSKey BLOB, mlsDbKey BLOB, mlsBackupKey BLOB, ssoAccessToken TEXT, "
      "ssoRefreshToken TEXT, consentPopupUpdatedAt BIGINT DEFAULT 0, storedConsentPopupConfig TEXT, "
      "accountType INTEGER NOT NULL DEFAULT 1, serverUrl TEXT, serverId TEXT, mlsIdentity BLOB, "
      "mlsSecretKey BLOB, edgeLocalConfig BLOB, UNIQUE(serverId));" },
    { "Zivra_Convo",
      "CREATE TABLE Zivra_Convo (_id INTEGER PRIMARY KEY, vGroupID TEXT, unreadMessages INTEGER, "
      "lastUser INTEGER, lastTimestamp INTEGER, account INTEGER DEFAULT 1, needsInfo INTEGER, "
      "vGroupTagSec BLOB, isSticky INTEGER, isHidden INTEGER, isConvoStarred INTEGER, destructTime "
      "INTEGER, shouldDisplayInConvoList INTEGER, convoType INTEGER, masterOfRoom INTEGER, "
      "roomPurpose VARCHAR(150), createdBy INTEGER, createdDate VARCHAR(35), guiVerificationState "
      "INTEGER, keyVerLastMsgType INTEGER, bor INTEGER DEFAULT -1,lastSortingTimestamp INTEGER "
      "DEFAULT 0, lastInboxTimestamp INTEGER DEFAULT 0, lastReadTimestamp INTEGER DEFAULT 0, "
      "lastViewTimestamp INTEGER DEFAULT 0, lastRecoverTimestamp INTEGER DEFAULT 0, convoFlags "
      "INTEGER DEFAULT 0, pendingRecovery INTEGER DEFAULT 0,roomVersion INTEGER DEFAULT 1, roomKey "
      "BLOB, roomGeneration INTEGER DEFAULT 0, unreadErrors INTEGER DEFAULT 0, isMLS INTEGER DEFAULT "
      "0, isMLSSynced INTEGER DEFAULT 0, notificationData BLOB, rbacMask INTEGER DEFAULT 0, "
      "isMLSDowngrade INTEGER DEFAULT 0, tdfTags BLOB, lastTdfRefreshTime INTEGER DEFAULT 0, FOREIGN "
      "KEY(lastUser) REFERENCES Zivra_User(_id), FOREIGN KEY(account) REFERENCES Zivra_Account(_id) "
      "ON DELETE CASCADE, UNIQUE(vGroupID, account) );" },
    { "Zivra_Message",
      "CREATE TABLE Zivra_Message (_id INTEGER PRIMARY KEY, state INTEGER DEFAULT 0, msgID text, "
      "vGroupID TEXT, class INTEGER, readTimestamp INTEGER DEFAULT 0, timestamp INTEGER, usec INTEGER "
      "DEFAULT 0, type TEXT, convo INTEGER, destructTime INTEGER, appSender INTEGER, userSender "
      "INTEGER, senderAppID TEXT, senderUserID TEXT, bodyKey BLOB, bodyText STRING, bodyData BLOB, "
      "tMsgID STRING, ttl INTEGER, needsSync INTEGER DEFAULT 0, isRead INTEGER DEFAULT 0, bor INTEGER "
      "DEFAULT -1, isMsgStarred INTEGER DEFAULT 0, msgFileName TEXT DEFAULT NULL, skipCleanup INTEGER "
      "DEFAULT 0, clientMSN INTEGER DEFAULT 0, isHidden INTEGER DEFAULT 0, retryCount INTEGER DEFAULT "
      "0, mention INTEGER DEFAULT 0, isUnreadError INTEGER DEFAULT 0, rrTimestamp INTEGER DEFAULT 0, "
      "rrReceived INTEGER DEFAULT 0, isNetworkError INTEGER DEFAULT 0, isFileUploadError INTEGER "
      "DEFAULT 0, lastSendAttemptTimestamp INTEGER DEFAULT 0, account INTEGER DEFAULT 1, FOREIGN "
      "KEY(convo) REFERENCES Zivra_Convo(_id), FOREIGN KEY(appSender) REFERENCES Zivra_App(_id), "
      "FOREIGN KEY(userSender) REFERENCES Zivra_User(_id));" },
    { "Zivra_App",
      "CREATE TABLE Zivra_App (_id INTEGER PRIMARY KEY, appIDHash TEXT UNIQUE, appIDSec BLOB, pubKey "
      "BLOB, user TEXT, pubKey2 BLOB, verified INTEGER, ecSigningKeySig BLOB, needsSync INTEGER, "
      "serverStatus INTEGER DEFAULT 0, FOREIGN KEY(user) REFERENCES Zivra_User(userIDHash));" },
    { "Zivra_User",
      "CREATE TABLE Zivra_User (_id INTEGER PRIMARY KEY, userIDHash TEXT UNIQUE, userIDSec BLOB, "
      "userAliasHash TEXT, userAlias BLOB, userNameSec BLOB, uspsSec BLOB, userImageSec BLOB, "
      "isInactive INTEGER, isNoDevices INTEGER DEFAULT 0, isNotFederated INTEGER DEFAULT 0, "
      "isSuspended INTEGER DEFAULT 0, account INTEGER, isNew INTEGER, isStarred INTEGER DEFAULT 0, "
      "isBlocked INTEGER DEFAULT 0, timeFound INTEGER DEFAULT 0, timeLastActive INTEGER DEFAULT 0, "
      "sendToVerifiedAppsOnly INTEGER, advancedIdentityVerification INTEGER, Verified INTEGER, "
      "useSecureMedia INTEGER, userSigningKey BLOB, profileTimeStamp INTEGER, networkFlag INTEGER, "
      "networkId TEXT, firstName VARCHAR(36), middleName VARCHAR(36), lastName VARCHAR(36), "
      "userCustomName TEXT, isBot INTEGER DEFAULT 0, isActiveBot INTEGER DEFAULT 0, "
      "profileRefreshTime INTEGER DEFAULT 0, locationShareAppID STRING, locationShareMsgID STRING, "
      "locationShareEditTime INTEGER DEFAULT 0, locationShareExpiration INTEGER DEFAULT 0, "
      "locationShareLatitude DOUBLE DEFAULT 0, locationShareLongitude DOUBLE DEFAULT 0, "
      "securityLevelId INTEGER DEFAULT 0, federationSource VARCHAR(24) DEFAULT NULL, federationDomain "
      "VARCHAR(256) DEFAULT NULL, accountType INTEGER DEFAULT 0, roomVersion INTEGER DEFAULT 1, "
      "phoneNumber VARCHAR(14) DEFAULT NULL, countryCode VARCHAR(3) DEFAULT NULL, flags INTEGER "
      "DEFAULT 0, isSystemUser INTEGER DEFAULT 0, FOREIGN KEY(account) REFERENCES Zivra_account(_id));" },
    { "Zivra_ConvoUser",
      "CREATE TABLE Zivra_ConvoUser (user INTEGER, convo INTEGER, userSigningKey BLOB, account "
      "INTEGER DEFAULT 1, FOREIGN KEY(user) REFERENCES Zivra_User(_id) ON DELETE CASCADE, FOREIGN "
      "KEY(convo) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE, FOREIGN KEY(account) REFERENCES "
      "Zivra_Account(_id) ON DELETE CASCADE, UNIQUE(user, convo, account) );" },
    { "Zivra_RoomMaster",
      "CREATE TABLE Zivra_RoomMaster (master INTEGER, room INTEGER, account INTEGER DEFAULT 1, "
      "FOREIGN KEY(master) REFERENCES Zivra_User(_id), FOREIGN KEY(room) REFERENCES Zivra_Convo(_id) "
      "ON DELETE CASCADE, FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON DELETE CASCADE, "
      "UNIQUE(master, room, account) );" },
    { "Zivra_SyncMsgEvents",
      "CREATE TABLE Zivra_SyncMsgEvents (convoID INTEGER, msgID TEXT, msgKey BLOB, senderUserIDHash "
      "TEXT, senderAppIDHash TEXT, msgType TEXT, ctlMsgType TEXT, timestamp INTEGER, idStateKey BLOB, "
      "account INTEGER DEFAULT 1, FOREIGN KEY(convoID) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE, "
      "UNIQUE(convoID, msgID) );" },
    { "Zivra_FileVault",
      "CREATE TABLE Zivra_FileVault (convo INTEGER, guid TEXT, domain TEXT, key BLOB, version "
      "INTEGER, fileHash TEXT, timestamp INTEGER, fileData BLOB, FOREIGN KEY(convo) REFERENCES "
      "Zivra_Convo(_id) ON DELETE CASCADE );" },
    { "Zivra_KeyPair",
      "CREATE TABLE Zivra_KeyPair (dnd INTEGER, expireTime INTEGER, identifier INTEGER, privateKey "
      "BLOB, publicKey BLOB, timestamp INTEGER, threshold INTEGER);" },
    { "Zivra_Error",
      "CREATE TABLE Zivra_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, code INTEGER, "
      "stringSec BLOB, FOREIGN KEY(msgRef) REFERENCES Zivra_Message(_id) ON DELETE CASCADE, FOREIGN "
      "KEY(userRef) REFERENCES Zivra_User(userIDHash) ON DELETE CASCADE)" },
    { "Zivra_Tombstone", "CREATE TABLE Zivra_Tombstone (vgroupId VARCHAR(100) UNIQUE, timestamp INTEGER);" },
    { "Zivra_Files",
      "CREATE TABLE Zivra_Files (fileName TEXT UNIQUE, state INTEGER, destructTime INTEGER DEFAULT 0);" },
    { "Zivra_Message_Translation",
      "CREATE TABLE Zivra_Message_Translation (cid INTEGER PRIMARY KEY, sourceLanguage VARCHAR(5), "
      "targetLanguage VARCHAR(5), translatedText TEXT, version INTEGER, errorID INTEGER DEFAULT 0, "
      "errorText TEXT, FOREIGN KEY(cid) REFERENCES Zivra_Message(_id) ON DELETE CASCADE);" },
    { "Zivra_MlsChatMigration",
      "CREATE TABLE Zivra_MlsChatMigration (chatIdOrig TEXT PRIMARY KEY, chatIdNew TEXT, migrateTime "
      "INTEGER);" },
    { "Zivra_UserAccount",
      "CREATE TABLE Zivra_UserAccount (_id INTEGER PRIMARY KEY, user INTEGER, account INTEGER, "
      "isBlocked INTEGER DEFAULT 0, isStarred INTEGER DEFAULT 0, userCustomName TEXT, timeLastMsgRecv "
      "INTEGER DEFAULT 0, profileRefreshTime INTEGER DEFAULT 0, FOREIGN KEY(user) REFERENCES "
      "Zivra_User(_id) ON DELETE CASCADE, FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON "
      "DELETE CASCADE, UNIQUE(user, account) );" },
};

const Statement kBotTables[] = {
    { "ZivraIO_KeyValues", "CREATE TABLE ZivraIO_KeyValues (kvkey TEXT UNIQUE, kvvalue TEXT);" },
    { "ZivraIO_MessageQueue",
      "CREATE TABLE ZivraIO_MessageQueue(id int primary key, timestamp int NOT NULL, type int, json "
      "text NOT NULL, has_attachment int )" },
    { "ZivraIO_Adapter",
      "CREATE TABLE ZivraIO_Adapter (id int primary key, message_id int NOT NULL, filename text NOT "
      "NULL, realfilename text NOT NULL, FOREIGN KEY (message_id) REFERENCES ZivraIO_MessageQueue(id) "
      "ON DELETE CASCADE)" },
    { "ZivraIO_NetworkRooms",
      "CREATE TABLE ZivraIO_NetworkRooms (id int primary key, network text NOT NULL, security_group "
      "text, vGroupID text NOT NULL)" },
    { "ZivraIO_MessageStatus",
      "CREATE TABLE ZivraIO_MessageStatus (id int primary key, message_custom_id text NOT NULL, user "
      "text NOT NULL, status integer, status_message text, sent_datetime BIGINT, read_datetime "
      "BIGINT, ack_datetime BIGINT, meta text, msgID text)" },
    { "ZivraIO_MessageIDTable",
      "CREATE TABLE ZivraIO_MessageIDTable (id int primary key, message_id TEXT NOT NULL UNIQUE, "
      "sender TEXT NOT NULL, target TEXT, when_sent TEXT, message TEXT, status INTEGER DEFAULT 0)" },
};

const Statement kIndices[] = {
    { "Zivra_KeyPair_ident_Index", "CREATE INDEX Zivra_KeyPair_ident_Index ON Zivra_KeyPair (identifier)" },
    { "Zivra_Convo_lastTimestamp", "CREATE INDEX Zivra_Convo_lastTimestamp ON Zivra_Convo (lastTimestamp)" },
    { "Zivra_Message_msgID_Index", "CREATE INDEX Zivra_Message_msgID_Index ON Zivra_Message (msgID)" },
    { "Zivra_Message_vGroupID_Index", "CREATE INDEX Zivra_Message_vGroupID_Index ON Zivra_Message (vGroupID)" },
    { "Zivra_Message_convo_Index", "CREATE INDEX Zivra_Message_convo_Index ON Zivra_Message (convo)" },
    { "Zivra_Message_time_Index", "CREATE INDEX Zivra_Message_time_Index  ON Zivra_Message (timestamp, usec)" },
    { "Zivra_Message_unread_Index",
      "CREATE INDEX Zivra_Message_unread_Index ON Zivra_Message (convo, class, timestamp, usec)" },
    { "Zivra_Message_msgFileName_Index",
      "CREATE INDEX Zivra_Message_msgFileName_Index ON Zivra_Message (msgFileName)" },
    { "Zivra_App_user_Index", "CREATE INDEX Zivra_App_user_Index ON Zivra_App (user)" },
    { "Zivra_ConvoUser_convo_user_Index",
      "CREATE INDEX Zivra_ConvoUser_convo_user_Index ON Zivra_ConvoUser (convo, user)" },
    { "Zivra_UserAliasHash", "CREATE INDEX Zivra_UserAliasHash ON Zivra_User (userAliasHash)" },
};

const Statement kBotIndices[] = {
    { "messages_time_index", "CREATE INDEX messages_time_index ON ZivraIO_MessageQueue (timestamp)" },
    { "message_status_index", "CREATE INDEX message_status_index ON ZivraIO_MessageStatus (message_custom_id, user)" },
    { "message_id_table_index", "CREATE INDEX message_id_table_index ON ZivraIO_MessageIDTable (message_id)" },
};

using Entries = std::vector<std::pair<QString, QString>>;

// SQLite keeps a statement's text without its closing semicolon.
QString stored(const char *sql)
{
    QString text = QString::fromUtf8(sql);
    if (text.endsWith(u';'))
        text.chop(1);
    return text;
}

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
    ZivraDBAdapter::closeAllConnections();
    ZivraAppContext::initialize(dir.path());
    ZivraDBAdapter::m_encryptedDB = true;
    ASSERT_TRUE(ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite")));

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
