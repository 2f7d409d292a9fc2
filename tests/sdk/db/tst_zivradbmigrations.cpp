// Upgrades of real keyed account databases written at earlier schema
// versions: the steps that run, the schema they leave (compared with a new
// file's) and the data they carry over or derive.
#include "db/zivradbadapter.h"
#include "db/zivradbevent.h"
#include "keys/zivraappcontext.h"
#include "libs/ZivraProto/messages/ConvoPrivateProperties.pb.h"
#include "runtime/zivraruntime.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <string>
#include <vector>

using ZivraCore::ZivraRuntime;
using ZivraTest::LogCapture;

namespace {

const QString kKey = ZivraTest::databaseKey('5');

class RecordingEvent : public zivraDBEvent
{
public:
    void raiseDownloadStarted(bool started) override { calls.push_back(started); }
    std::vector<bool> calls;
};

// What each step added to the version-34 schema; a fixture of version v
// lacks every addition of a later step (step 0: before numbered versions).
struct Addition
{
    int step;
    const char *table;
    const char *column;
};
const Addition kAdditions[] = {
    { 0, "Zivra_Convo", "pendingRecovery" },
    { 0, "Zivra_User", "securityLevelId" },
    { 0, "Zivra_App", "serverStatus" },
    { 0, "Zivra_Message", "retryCount" },
    { 3, "Zivra_Account", "complianceBotEnabled" },
    { 5, "Zivra_User", "federationSource" },
    { 5, "Zivra_User", "federationDomain" },
    { 6, "Zivra_User", "accountType" },
    { 7, "Zivra_User", "roomVersion" },
    { 7, "Zivra_Convo", "roomVersion" },
    { 7, "Zivra_Convo", "roomKey" },
    { 7, "Zivra_Convo", "roomGeneration" },
    { 8, "Zivra_Message", "mention" },
    { 9, "Zivra_User", "phoneNumber" },
    { 9, "Zivra_User", "countryCode" },
    { 10, "Zivra_Message", "isUnreadError" },
    { 10, "Zivra_Convo", "unreadErrors" },
    { 11, "Zivra_Message", "rrTimestamp" },
    { 11, "Zivra_Message", "rrReceived" },
    { 12, "Zivra_Account", "prevReadReceiptConfig" },
    { 14, "Zivra_Message", "isNetworkError" },
    { 15, "Zivra_Message", "isFileUploadError" },
    { 16, "Zivra_User", "flags" },
    { 17, "Zivra_Account", "mlsClientIdentity" },
    { 17, "Zivra_Account", "mlsClientSKey" },
    { 17, "Zivra_Account", "mlsUserSKey" },
    { 17, "Zivra_Account", "mlsDbKey" },
    { 18, "Zivra_Convo", "isMLS" },
    { 18, "Zivra_Account", "mlsBackupKey" },
    { 19, "Zivra_User", "isSystemUser" },
    { 22, "Zivra_Convo", "isMLSSynced" },
    { 23, "Zivra_Convo", "notificationData" },
    { 24, "Zivra_Convo", "rbacMask" },
    { 27, "Zivra_Convo", "isMLSDowngrade" },
    { 28, "Zivra_Message", "lastSendAttemptTimestamp" },
    { 29, "Zivra_Account", "ssoAccessToken" },
    { 29, "Zivra_Account", "ssoRefreshToken" },
    { 30, "Zivra_Convo", "tdfTags" },
    { 31, "Zivra_Convo", "lastTdfRefreshTime" },
    { 32, "Zivra_Account", "consentPopupUpdatedAt" },
    { 32, "Zivra_Account", "storedConsentPopupConfig" },
    { 33, "Zivra_Account", "accountType" },
    { 33, "Zivra_Account", "serverUrl" },
    { 33, "Zivra_Account", "serverId" },
    { 33, "Zivra_Account", "mlsIdentity" },
    { 33, "Zivra_Account", "mlsSecretKey" },
    { 33, "Zivra_Account", "edgeLocalConfig" },
    { 33, "Zivra_ConvoUser", "account" },
    { 33, "Zivra_RoomMaster", "account" },
    { 33, "Zivra_Message", "account" },
    { 33, "Zivra_SyncMsgEvents", "account" },
};

// Tables that a step created, and the index step 04 made.
struct Created
{
    int step;
    const char *name;
};
const Created kCreated[] = {
    { 4, "Zivra_UserAliasHash" },
    { 13, "Zivra_Message_Translation" },
    { 26, "Zivra_MlsChatMigration" },
    { 33, "Zivra_UserAccount" },
};

struct Entry
{
    QString type, name, sql;
};

// The stored statements of the database open on this thread.
std::vector<Entry> masterEntries()
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    std::vector<Entry> entries;
    QSqlQuery query(ZivraDBAdapter::getConnection());
    EXPECT_TRUE(
        query.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid")));
    while (query.next())
        entries.push_back({ query.value(0).toString(), query.value(1).toString(), query.value(2).toString() });
    return entries;
}

QVariant scalar(const QString &sql)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

bool run(const QString &sql)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    const bool ok = query.exec(sql);
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return ok;
}

QStringList rows(const QString &sql)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    QStringList out;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

// Every table's columns, foreign keys and indices (with their columns and
// uniqueness), in an order that does not depend on how they came to be.
std::string schema()
{
    QStringList lines;
    const QStringList tables =
        rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    for (const QString &table : tables) {
        for (const QString &row : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            lines << table + QStringLiteral(" column ") + row;
        for (const QString &row : rows(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(table)))
            lines << table + QStringLiteral(" fk ") + row;
        for (const QString &row : rows(QStringLiteral("SELECT name, \"unique\", origin FROM pragma_index_list('%1') "
                                                      "ORDER BY name")
                                           .arg(table))) {
            const QString index = row.section(QLatin1Char('|'), 0, 0);
            const QString shown = index.startsWith(QLatin1String("sqlite_autoindex")) ? QStringLiteral("auto") : index;
            lines << table + QStringLiteral(" index ") + shown + QLatin1Char('|') + row.section(QLatin1Char('|'), 1)
                    + QLatin1Char('|')
                    + rows(QStringLiteral("SELECT name FROM pragma_index_info('%1') ORDER BY seqno").arg(index))
                          .join(QLatin1Char(','));
        }
    }
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

QByteArray settings(quint64 preferences, qint64 muteExpiration)
{
    NotificationInfo info;
    info.set_preferences(preferences);
    info.set_muteexpiration(muteExpiration);
    const std::string bytes = info.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

class EndToEndDatabaseUpgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(ZivraTest::useAccountFolder(m_dir.path()));
        if (s_reference.empty()) {
            ASSERT_TRUE(initialize());
            s_reference = masterEntries();
            s_referenceSchema = schema();
            removeDatabase();
        }
    }
    void TearDown() override { ZivraDBAdapter::closeAllConnections(); }

    bool initialize(zivraDBEvent *event = nullptr)
    {
        bool lockFailed = false;
        const bool ok = ZivraDBAdapter::initializeDB(nullptr, kKey, lockFailed, event, nullptr);
        EXPECT_FALSE(lockFailed);
        return ok;
    }

    void removeDatabase()
    {
        ZivraDBAdapter::closeAllConnections();
        ASSERT_TRUE(QFile::remove(ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName())));
    }

    // The version-34 statements of a new file without what later steps
    // added, stamped `stamp`; `marker` keeps the cascade marker of version 0.
    static QStringList fixtureStatements(int version, int stamp, bool marker = true)
    {
        QStringList statements;
        for (const Entry &entry : s_reference) {
            bool later = false;
            for (const Created &created : kCreated)
                later = later || (entry.name == QLatin1String(created.name) && version < created.step);
            if (later)
                continue;
            QString sql = entry.sql;
            for (const Addition &addition : kAdditions) {
                if (entry.name == QLatin1String(addition.table) && version < addition.step)
                    sql.remove(QRegularExpression(
                        QStringLiteral(",\\s*%1 [^,)]*(\\([^)]*\\))?[^,]*").arg(QLatin1String(addition.column))));
            }
            static const QStringList rebuilt = { QStringLiteral("Zivra_Account"), QStringLiteral("Zivra_Convo"),
                                                 QStringLiteral("Zivra_ConvoUser"),
                                                 QStringLiteral("Zivra_RoomMaster") };
            if (version < 34 && rebuilt.contains(entry.name)) {
                // The constraints step 34 brought.
                sql.remove(QStringLiteral(", UNIQUE(serverId)"));
                sql.remove(QStringLiteral(", FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON DELETE CASCADE"));
                sql.replace(QStringLiteral("UNIQUE(vGroupID, account)"), QStringLiteral("UNIQUE(vGroupID)"));
                sql.replace(QStringLiteral("UNIQUE(user, convo, account)"), QStringLiteral("UNIQUE(user, convo)"));
                sql.replace(QStringLiteral("UNIQUE(master, room, account)"), QStringLiteral("UNIQUE(master, room)"));
            }
            if (version < 2 && entry.name == QLatin1String("Zivra_Error"))
                sql.remove(QStringLiteral(" ON DELETE CASCADE"));
            if (!marker) {
                sql.remove(QStringLiteral(", migrationDoneOnDeleteCascade INTEGER default 1"));
                static const QStringList legacy = { QStringLiteral("Zivra_ConvoUser"),
                                                    QStringLiteral("Zivra_RoomMaster"),
                                                    QStringLiteral("Zivra_SyncMsgEvents"),
                                                    QStringLiteral("Zivra_FileVault") };
                if (legacy.contains(entry.name))
                    sql.remove(QStringLiteral(" ON DELETE CASCADE"));
            }
            statements << sql;
        }
        if (version < 1)
            statements << QStringLiteral("CREATE TABLE Zivra_Thumbnail (_id INTEGER PRIMARY KEY, data BLOB)");
        statements << QStringLiteral("PRAGMA user_version = %1").arg(stamp);
        return statements;
    }

    // Rows in columns that every version has.
    static QStringList fixtureRows()
    {
        return {
            QStringLiteral("INSERT INTO Zivra_Account (_id, complianceBotUname) VALUES (1, X'626f74'), (2, X'')"),
            QStringLiteral("INSERT INTO Zivra_User (_id, userIDHash, account, isBlocked, userCustomName, "
                           "timeLastActive, profileRefreshTime) VALUES (1, 'u1', 1, 1, 'Ann', 111, 5), "
                           "(2, 'u2', 2, 0, 'Bob', 222, 6)"),
            QStringLiteral("INSERT INTO Zivra_Convo (_id, vGroupID, account, convoFlags) VALUES (1, 'G1', 1, 3), "
                           "(2, 'G2', NULL, 2), (3, 'S3', 1, 1)"),
            QStringLiteral("INSERT INTO Zivra_ConvoUser (user, convo, userSigningKey) VALUES (1, 1, X'01')"),
            QStringLiteral("INSERT INTO Zivra_RoomMaster (master, room) VALUES (1, 3)"),
            QStringLiteral("INSERT INTO Zivra_Error (_id, userRef, code) VALUES (1, 'u1', 7)"),
        };
    }

    QTemporaryDir m_dir;
    static std::vector<Entry> s_reference;
    static std::string s_referenceSchema;
};

std::vector<Entry> EndToEndDatabaseUpgrade::s_reference;
std::string EndToEndDatabaseUpgrade::s_referenceSchema;

struct UpgradeCase
{
    int version;
    bool marker;
};

class EndToEndDatabaseUpgradeChain : public EndToEndDatabaseUpgrade, public ::testing::WithParamInterface<UpgradeCase>
{
};

} // namespace

TEST_P(EndToEndDatabaseUpgradeChain, RunsTheLaterStepsToTheSchemaOfANewFileWithTheDataCarriedOver)
{
    const UpgradeCase c = GetParam();
    QString error;
    ASSERT_TRUE(
        ZivraTest::seedAccountDatabase(kKey, fixtureStatements(c.version, c.version, c.marker) + fixtureRows(), &error))
        << error.toStdString();

    RecordingEvent event;
    LogCapture log;
    ASSERT_TRUE(initialize(&event));
    EXPECT_EQ(event.calls, std::vector<bool> { false });
    EXPECT_EQ(log.matching(QStringLiteral("Migrating DB from %1 to 34").arg(c.version)).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 34);
    EXPECT_EQ(schema(), s_referenceSchema);
    EXPECT_TRUE(rows(QStringLiteral("PRAGMA foreign_key_check")).isEmpty());

    // The rebuilds that ran, and none that failed.
    EXPECT_TRUE(log.matching(QStringLiteral("migration failed")).isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.matching(QStringLiteral("not migrated")).isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("MIGRATION: Zivra_Error Table migrated.")).size(), c.version < 2 ? 1 : 0);
    EXPECT_EQ(log.matching(QStringLiteral("already performed")).size(), c.version < 1 ? 1 : 0);
    EXPECT_EQ(log.matching(QStringLiteral("MIGRATION: ConvoUser Table migrated.")).size(), c.marker ? 0 : 1);
    for (const char *table : { "Account", "Convo", "ConvoUser", "RoomMaster" })
        EXPECT_EQ(log.matching(QStringLiteral("MIGRATION 34: %1 table migrated.").arg(QLatin1String(table))).size(), 1);

    // Rows kept by the rebuilds.
    EXPECT_EQ(rows(QStringLiteral("SELECT _id, complianceBotUname FROM Zivra_Account ORDER BY _id")),
              (QStringList { QStringLiteral("1|bot"), QStringLiteral("2|") }));
    EXPECT_EQ(rows(QStringLiteral("SELECT user, convo, account FROM Zivra_ConvoUser")), QStringList { "1|1|1" });
    EXPECT_EQ(rows(QStringLiteral("SELECT master, room, account FROM Zivra_RoomMaster")), QStringList { "1|3|1" });
    EXPECT_EQ(rows(QStringLiteral("SELECT _id, userRef, code FROM Zivra_Error")), QStringList { "1|u1|7" });

    // Derived data: each conversion applies when its step ran.
    const QString enabled = c.version < 3 ? QStringLiteral("1") : QStringLiteral("0");
    EXPECT_EQ(rows(QStringLiteral("SELECT complianceBotEnabled FROM Zivra_Account ORDER BY _id")),
              (QStringList { enabled, enabled }));
    if (c.version < 23) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT notificationData FROM Zivra_Convo WHERE _id = 1")).toByteArray(),
                  settings(1, -1));
        EXPECT_EQ(scalar(QStringLiteral("SELECT notificationData FROM Zivra_Convo WHERE _id = 3")).toByteArray(),
                  settings(1, -1));
        EXPECT_TRUE(scalar(QStringLiteral("SELECT notificationData FROM Zivra_Convo WHERE _id = 2")).isNull());
    }
    if (c.version < 33) {
        EXPECT_EQ(rows(QStringLiteral("SELECT _id, account FROM Zivra_Convo ORDER BY _id")),
                  (QStringList { "1|1", "2|1", "3|1" }));
        EXPECT_EQ(rows(QStringLiteral("SELECT user, account, isBlocked, isStarred, userCustomName, timeLastMsgRecv, "
                                      "profileRefreshTime FROM Zivra_UserAccount")),
                  QStringList { "1|1|1|0|Ann|111|5" });
    }
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, EndToEndDatabaseUpgradeChain,
                         ::testing::Values(UpgradeCase { 0, true }, UpgradeCase { 0, false }, UpgradeCase { 1, true },
                                           UpgradeCase { 2, true }, UpgradeCase { 18, true }, UpgradeCase { 19, true },
                                           UpgradeCase { 20, true }, UpgradeCase { 21, true }, UpgradeCase { 22, true },
                                           UpgradeCase { 33, true }),
                         [](const ::testing::TestParamInfo<UpgradeCase> &info) {
                             return "Version" + std::to_string(info.param.version)
                                 + (info.param.marker ? "" : "WithoutCascadeMarker");
                         });

namespace {

struct BotUpgradeCase
{
    int version;
    bool botTables; // the fixture already has the bot tables (with rows)
};

// The same upgrades with the bot API on: the end state is a new file made
// with the bot API on, which also has the six bot tables and their indices.
class EndToEndDatabaseUpgradeWithBotApi : public EndToEndDatabaseUpgrade,
                                          public ::testing::WithParamInterface<BotUpgradeCase>
{
protected:
    void SetUp() override
    {
        // The plain reference is the one made with the bot API off.
        ZivraRuntime::m_runtimeSettingMask = m_savedMask & ~quint64(ZivraRuntime::RUNTIME_BOT_API_CLIENT);
        EndToEndDatabaseUpgrade::SetUp();
        if (HasFatalFailure())
            return;
        ZivraRuntime::m_runtimeSettingMask = m_savedMask | ZivraRuntime::RUNTIME_BOT_API_CLIENT;
        if (s_botReferenceSchema.empty()) {
            ASSERT_TRUE(initialize());
            QSet<QString> plain;
            for (const Entry &entry : s_reference)
                plain.insert(entry.name);
            for (const Entry &entry : masterEntries()) {
                if (!plain.contains(entry.name))
                    s_botStatements << entry.sql;
            }
            s_botReferenceSchema = schema();
            removeDatabase();
        }
    }
    void TearDown() override
    {
        EndToEndDatabaseUpgrade::TearDown();
        ZivraRuntime::m_runtimeSettingMask = m_savedMask;
    }

    quint64 m_savedMask = ZivraRuntime::m_runtimeSettingMask;
    static QStringList s_botStatements;
    static std::string s_botReferenceSchema;
};

QStringList EndToEndDatabaseUpgradeWithBotApi::s_botStatements;
std::string EndToEndDatabaseUpgradeWithBotApi::s_botReferenceSchema;

} // namespace

TEST_P(EndToEndDatabaseUpgradeWithBotApi, EndsWithTheSchemaOfANewBotFileWithTheRowsKept)
{
    const BotUpgradeCase c = GetParam();
    // Six tables and three indices beyond the plain schema.
    ASSERT_EQ(s_botStatements.size(), 9) << s_botStatements.join('\n').toStdString();

    // Files from before the bot API lack the compliance-bot key columns.
    QStringList statements = fixtureStatements(c.version, c.version);
    qsizetype account = 0;
    while (account < statements.size() && !statements[account].startsWith(QLatin1String("CREATE TABLE Zivra_Account ")))
        ++account;
    ASSERT_LT(account, statements.size());
    for (const char *column : { "complianceBotName", "complianceBotKey" }) {
        const QString definition = QStringLiteral(", %1 BLOB").arg(QLatin1String(column));
        ASSERT_TRUE(statements[account].contains(definition)) << column;
        statements[account].remove(definition);
    }
    if (c.botTables)
        statements << s_botStatements
                   << QStringLiteral("INSERT INTO ZivraIO_KeyValues (kvkey, kvvalue) VALUES ('k', 'v')")
                   << QStringLiteral("INSERT INTO ZivraIO_MessageQueue (id, timestamp, type, json, has_attachment) "
                                     "VALUES (4, 9, 1, '{}', 1)")
                   << QStringLiteral("INSERT INTO ZivraIO_Adapter (id, message_id, filename, realfilename) VALUES "
                                     "(5, 4, 'f', 'r')")
                   << QStringLiteral("INSERT INTO ZivraIO_NetworkRooms (id, network, vGroupID) VALUES (6, 'n', 'G1')");
    QString error;
    ASSERT_TRUE(ZivraTest::seedAccountDatabase(kKey, statements + fixtureRows(), &error)) << error.toStdString();

    RecordingEvent event;
    LogCapture log;
    ASSERT_TRUE(initialize(&event));
    // Creating the bot tables raises true twice: for the key-value table and
    // for the first message table.
    EXPECT_EQ(event.calls, c.botTables ? std::vector<bool> { false } : (std::vector<bool> { true, true, false }));
    EXPECT_TRUE(log.matching(QStringLiteral("upgrade incomplete")).isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 34);
    EXPECT_EQ(schema(), s_botReferenceSchema);
    EXPECT_TRUE(rows(QStringLiteral("PRAGMA foreign_key_check")).isEmpty());

    EXPECT_EQ(rows(QStringLiteral("SELECT _id, complianceBotUname, complianceBotName, complianceBotKey FROM "
                                  "Zivra_Account ORDER BY _id")),
              (QStringList { QStringLiteral("1|bot|NULL|NULL"), QStringLiteral("2||NULL|NULL") }));
    EXPECT_EQ(rows(QStringLiteral("SELECT user, convo, account FROM Zivra_ConvoUser")), QStringList { "1|1|1" });
    if (c.botTables) {
        EXPECT_EQ(rows(QStringLiteral("SELECT kvkey, kvvalue FROM ZivraIO_KeyValues")), QStringList { "k|v" });
        EXPECT_EQ(rows(QStringLiteral("SELECT id, timestamp, type, json, has_attachment FROM ZivraIO_MessageQueue")),
                  QStringList { "4|9|1|{}|1" });
        EXPECT_EQ(rows(QStringLiteral("SELECT id, message_id, filename, realfilename FROM ZivraIO_Adapter")),
                  QStringList { "5|4|f|r" });
        EXPECT_EQ(rows(QStringLiteral("SELECT id, network, security_group, vGroupID FROM ZivraIO_NetworkRooms")),
                  QStringList { "6|n|NULL|G1" });
    } else {
        for (const char *table : { "ZivraIO_KeyValues", "ZivraIO_MessageQueue", "ZivraIO_Adapter",
                                   "ZivraIO_NetworkRooms", "ZivraIO_MessageStatus", "ZivraIO_MessageIDTable" })
            EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), QStringList { "0" });
    }
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, EndToEndDatabaseUpgradeWithBotApi,
                         ::testing::Values(BotUpgradeCase { 0, false }, BotUpgradeCase { 0, true },
                                           BotUpgradeCase { 22, true }, BotUpgradeCase { 33, true }),
                         [](const ::testing::TestParamInfo<BotUpgradeCase> &info) {
                             return "Version" + std::to_string(info.param.version)
                                 + (info.param.botTables ? "WithBotTables" : "WithoutBotTables");
                         });

TEST_F(EndToEndDatabaseUpgrade, CurrentNewerAndNegativeVersionsAreLeftAlone)
{
    for (int stamp : { 34, 35, -1 }) {
        QString error;
        ASSERT_TRUE(ZivraTest::seedAccountDatabase(kKey, fixtureStatements(34, stamp) + fixtureRows(), &error))
            << error.toStdString();
        RecordingEvent event;
        LogCapture log;
        ASSERT_TRUE(initialize(&event));
        EXPECT_TRUE(event.calls.empty()) << stamp;
        EXPECT_TRUE(log.matching(QStringLiteral("Migrating DB")).isEmpty()) << stamp;
        EXPECT_EQ(scalar(QStringLiteral("PRAGMA user_version")).toInt(), stamp);
        EXPECT_EQ(schema(), s_referenceSchema) << stamp;
        EXPECT_TRUE(scalar(QStringLiteral("SELECT notificationData FROM Zivra_Convo WHERE _id = 1")).isNull());
        removeDatabase();
    }
}

TEST_F(EndToEndDatabaseUpgrade, ComplianceSwitchDefaultsFromTheStoredBotNames)
{
    struct Case
    {
        const char *accounts;
        int expected;
    };
    const Case cases[] = {
        { "(1, X'626f74'), (2, NULL)", 1 },
        { "(1, X''), (2, NULL)", 0 },
        { nullptr, 0 },
    };
    for (const Case &c : cases) {
        QStringList statements = fixtureStatements(2, 34);
        if (c.accounts)
            statements << QStringLiteral("INSERT INTO Zivra_Account (_id, complianceBotUname) VALUES %1")
                              .arg(QLatin1String(c.accounts));
        ASSERT_TRUE(ZivraTest::seedAccountDatabase(kKey, statements));
        ASSERT_TRUE(initialize());
        QSqlDatabase db = ZivraDBAdapter::getConnection();
        {
            LogCapture log;
            ZivraDBAdapter::migration03(db);
            EXPECT_TRUE(log.matching(QStringLiteral("Critical")).isEmpty()) << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(scalar(QStringLiteral("SELECT dflt_value FROM pragma_table_info('Zivra_Account') WHERE name = "
                                        "'complianceBotEnabled'"))
                      .toInt(),
                  c.expected);
        // Present now: a second run adds nothing and logs nothing.
        LogCapture again;
        ZivraDBAdapter::migration03(db);
        EXPECT_TRUE(again.matching(QStringLiteral("Critical")).isEmpty());
        removeDatabase();
    }
}

TEST_F(EndToEndDatabaseUpgrade, SettingsCorrectionRewritesOnlyReadableUnsynchronisedSettings)
{
    const QByteArray garbage = QByteArray::fromHex("ffffffffffffffffffffff");
    QStringList statements = fixtureStatements(24, 34);
    statements << QStringLiteral("INSERT INTO Zivra_Account (_id) VALUES (1)")
               << QStringLiteral("INSERT INTO Zivra_Convo (_id, vGroupID, convoFlags, notificationData) VALUES "
                                 "(1, 'G1', 0, X'%1'), (2, 'G2', 1, X'%2'), (3, 'G3', 0, X'%3'), (4, 'G4', 3, NULL), "
                                 "(5, 'G5', 2, NULL), (6, 'G6', 1, X'%4')")
                      .arg(QString::fromLatin1(settings(1, -1).toHex()), QString::fromLatin1(settings(8, 0).toHex()),
                           QString::fromLatin1(garbage.toHex()), QString::fromLatin1(settings(0, 0).toHex()));
    QString error;
    ASSERT_TRUE(ZivraTest::seedAccountDatabase(kKey, statements, &error)) << error.toStdString();
    ASSERT_TRUE(initialize());
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    LogCapture log;
    ZivraDBAdapter::migration25(db);

    auto stored = [](int id) {
        return scalar(QStringLiteral("SELECT notificationData FROM Zivra_Convo WHERE _id = %1").arg(id));
    };
    EXPECT_EQ(stored(1).toByteArray(), settings(0, 0)); // muted without the flag: unmuted
    EXPECT_EQ(stored(2).toByteArray(), settings(8, 0)); // synchronised: kept
    EXPECT_EQ(stored(3).toByteArray(), garbage); // unreadable: kept, and said so
    EXPECT_EQ(stored(4).toByteArray(), settings(1, -1)); // flag without settings: muted
    EXPECT_TRUE(stored(5).isNull());
    EXPECT_EQ(stored(6).toByteArray(), settings(1, -1)); // flag set: muted without end
    // Both fields are written, also when 0.
    EXPECT_EQ(settings(0, 0), QByteArray::fromHex("08001000"));
    EXPECT_EQ(log.matching(QStringLiteral("migration25: unreadable notification settings kept for \"G3\"")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("migration25: 3 convos adjusted from migration23")).size(), 1)
        << log.lines().join('\n').toStdString();
}

TEST_F(EndToEndDatabaseUpgrade, AccountRebuildCopiesOnlyTheColumnsTheOldTableHas)
{
    // An account table without a column of the new definition keeps its rows.
    QStringList statements = fixtureStatements(33, 34);
    statements << QStringLiteral("ALTER TABLE Zivra_Account DROP COLUMN complianceBotKey")
               << QStringLiteral("INSERT INTO Zivra_Account (_id, serverId, userName) VALUES (1, 'a', X'41'), (2, 'b', "
                                 "X'42')");
    QString error;
    ASSERT_TRUE(ZivraTest::seedAccountDatabase(kKey, statements, &error)) << error.toStdString();
    ASSERT_TRUE(initialize());
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    LogCapture log;
    ZivraDBAdapter::migration34(db);
    EXPECT_EQ(log.matching(QStringLiteral("MIGRATION 34: Account table migrated.")).size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT _id, serverId, userName, complianceBotKey FROM Zivra_Account ORDER BY _id")),
              (QStringList { "1|a|A|NULL", "2|b|B|NULL" }));
    EXPECT_EQ(schema(), s_referenceSchema);
}

TEST_F(EndToEndDatabaseUpgrade, FailedConvoRebuildSkipsItsIndexAndTheOthersStillRun)
{
    // Two conversations of one account with the same identifier break the
    // new UNIQUE(vGroupID, account): the Convo rebuild must fail whole.
    QStringList statements = fixtureStatements(33, 34);
    statements.replaceInStrings(QStringLiteral("UNIQUE(vGroupID)"), QStringLiteral("UNIQUE(_id)"));
    statements << QStringLiteral("INSERT INTO Zivra_Account (_id) VALUES (1)")
               << QStringLiteral("INSERT INTO Zivra_Convo (_id, vGroupID, account) VALUES (1, 'G1', 1), (2, 'G1', 1)")
               << QStringLiteral("INSERT INTO Zivra_User (_id, userIDHash) VALUES (1, 'u1')")
               << QStringLiteral("INSERT INTO Zivra_ConvoUser (user, convo) VALUES (1, 1)");
    QString error;
    ASSERT_TRUE(ZivraTest::seedAccountDatabase(kKey, statements, &error)) << error.toStdString();
    ASSERT_TRUE(initialize());
    run(QStringLiteral("DROP INDEX IF EXISTS Zivra_Convo_lastTimestamp"));
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    LogCapture log;
    ZivraDBAdapter::migration34(db);
    EXPECT_EQ(log.matching(QStringLiteral("MIGRATION 34: Convo table migration failed.")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("MIGRATION 34: ConvoUser table migrated.")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("MIGRATION 34: RoomMaster table migrated.")).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Zivra_Convo")).toInt(), 2);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Zivra_Convo_lastTimestamp'")).toInt(),
        0);
}
