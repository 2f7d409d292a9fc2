#pragma once

// The statements a new account database holds, as the schema fixes them:
// shared by the tests that compare a database with them.

#include <QString>

namespace ZivraTest {

struct Statement
{
    const char *name;
    const char *sql;
};

inline constexpr Statement kTables[] = {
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

inline constexpr Statement kBotTables[] = {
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

inline constexpr Statement kIndices[] = {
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

inline constexpr Statement kBotIndices[] = {
    { "messages_time_index", "CREATE INDEX messages_time_index ON ZivraIO_MessageQueue (timestamp)" },
    { "message_status_index", "CREATE INDEX message_status_index ON ZivraIO_MessageStatus (message_custom_id, user)" },
    { "message_id_table_index", "CREATE INDEX message_id_table_index ON ZivraIO_MessageIDTable (message_id)" },
};

// SQLite keeps a statement's text without its closing semicolon.
inline QString stored(const char *sql)
{
    QString text = QString::fromUtf8(sql);
    if (text.endsWith(u';'))
        text.chop(1);
    return text;
}

} // namespace ZivraTest
