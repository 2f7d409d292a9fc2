#pragma once

#include <optional>
#include <QByteArray>
#include <QHash>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QThreadStorage>

#include <atomic>

namespace ZivraCore {
class ZivraSession;
}

// --- Message search ---
class QJsonArray;
class QJsonObject;
// --- end of message search ---

// --- Start-up and upgrades ---
class ZivraAppContext;
class zivraDBEvent;
// --- end of start-up and upgrades ---

// --- Bot tables: records (zivradbbotrecords.h) ---
#include <QMap>
class ZivraIOMessageQueue;
class ZivraIOAttachment;
class ZivraIONetworkRoom;
class ZivraIOMessageStatus;
class ZivraIOMessageIDEntry;
// --- end of bot table records ---

// The local database: one encrypted connection per thread over one file,
// statements serialised by m_lock.
class ZivraDBAdapter
{
public:
    static constexpr const char *DriverName = "QSQLCIPHER_ZIVRA";

    static const QString Zivra_Error_KEY_id;
    static const QString Zivra_Error_KEY_msgRef;
    static const QString Zivra_Error_KEY_usrRef;
    static const QString Zivra_Error_KEY_code;
    static const QString Zivra_Error_KEY_stringSec;

    struct ErrorIndexes
    {
        explicit ErrorIndexes(const QSqlRecord &record);
        int id;
        int msgRef;
        int userRef;
        int code;
        int stringSec;
    };

    struct MessageGapIndexes
    {
        explicit MessageGapIndexes(const QSqlRecord &record);
        int msgID;
        int vGroupID;
        int clientMSN;
    };

    // File name of the account database inside the files folder.
    static QString DATABASE_NAME;
    // Schema version of a freshly created database.
    static constexpr int DATABASE_VERSION = 34;

    // Statement lock; taken before m_dbConnectionLock, never after it.
    static QRecursiveMutex m_lock;
    // Guards the connection table, the counter and the per-thread ids.
    static QRecursiveMutex m_dbConnectionLock;
    // Connection id -> the connection of the thread that created it (owned).
    static QHash<int, QSqlDatabase *> m_dbConnections;
    // The calling thread's connection id; 0 means none.
    static QThreadStorage<int> m_dbConnectionIds;
    // Next connection id; ids are never reused.
    static int m_dbConnectionCount;

    static std::atomic<bool> m_encryptedDB;
    // Silences runQuery's failure log and corruption check on this thread
    // only; another thread's failures still report.
    static thread_local bool m_noErrorLog;

    // The key cache: the database key string encrypted under m_dbk, a key
    // drawn anew on every setCache.
    static QByteArray m_dbk;
    static QByteArray m_dbCache;

    // The calling thread's prepared connection, created on first use and
    // keyed from the key cache; invalid while the cache is empty or when the
    // connection cannot be opened or prepared.
    static QSqlDatabase getConnection();
    // The primary connection of the database start-up (caller holds m_lock):
    // keyed with `key`, creating the schema when the file is new; caches the
    // key on success.
    static QSqlDatabase getConnection(const QString &key, bool &lockFailed);
    static QSqlDatabase *findConnection();
    static QSqlDatabase *createConnection();
    // Keys and configures a freshly opened connection; on false it has been
    // closed.
    static bool prepareConnection(QSqlDatabase &db, const QString &key, bool createDB, bool &lockFailed,
                                  bool isPrimary);
    static void closeConnection();
    // Clears the object caches, closes every thread's connection and
    // empties the key cache.
    static void closeAllConnections();
    static bool isDBOpen();

    // Executes `sql` at once on `db`, or on this thread's connection when
    // `db` is not valid; a failure is logged and checked for corruption
    // unless m_noErrorLog is set. The caller reads or finishes the query.
    static QSqlQuery runQuery(const QString &sql, QSqlDatabase db = QSqlDatabase());
    // runQuery, finished; true when it had no error.
    static bool execSQL(const QString &sql, QSqlDatabase &db);

    static void setCache(const QString &key);
    static QString getCache();
    static void clearCache();

    // Refused (false) while the calling thread's connection is open.
    static bool setDBName(const QString &name);
    static QString getDBName();
    static bool doesDBExist();
    static bool setDBNameForUser(const QString &user);

    static void vacuum();

    static void corruptionCheck(const QSqlError &error);
    static bool isCorruptionError(const QSqlError &error);
    static void integrityCheck();

    static void dumpNetworkRooms();
    static void dumpMessageStatus();
    static void dumpMessageIDTable();
    static void loadTestUsers(int count, ZivraCore::ZivraSession *session);

    // --- Database key and key file (zivradbkeyfile.cpp) ---
    // How the key file is read: Standard as stored; Legacy first decrypted
    // with AES-256-CFB1 under the password's server hash.
    enum Mode { Standard = 0, Legacy = 1 };
    // The last key string derived from the key file: 66 lower-case hex
    // characters, or null when none could be derived.
    static QString m_databaseKeyString;
    // The key file's full path: the database's path followed by ".zvk".
    static QString getDBKeyName();
    // Replaces the key file with the export bytes (atomically) and derives
    // the key string from them; empty when the file cannot be written or
    // the export does not open with the password.
    static QString createDBKeyFileFromPassword(const QByteArray &exportedStorageKeys, const QString &password);
    // Reads the key file in the given form and derives the key string;
    // empty on a missing, empty or unreadable file and on any failure.
    static QString getDBKeyFromPassword(const QString &password, const QString &second, Mode mode);
    // The key file's contents in the standard form; empty when missing.
    static QByteArray getDatabaseKeyFileContents(const QString &password, const QString &second, Mode mode);
    // The key file's bytes as stored; empty when missing or unreadable.
    static QByteArray getRawDBKey();
    // Forgets the key string and removes the key file.
    static void deleteDBKeyFile();
    // --- end of database key and key file ---

    // --- Schema: table and column names, creation, indices and the orphan check ---
    // Names of tables and columns; all statements spell them through these.
    static const QString TABLE_Zivra_Account, TABLE_Zivra_App, TABLE_Zivra_Convo, TABLE_Zivra_ConvoUser,
        TABLE_Zivra_RoomMaster, TABLE_Zivra_SyncMsgEvents, TABLE_Zivra_Message, TABLE_Zivra_User, TABLE_Zivra_KeyPair,
        TABLE_Zivra_Error, TABLE_Zivra_Thumbnail, TABLE_Zivra_Tombstone, TABLE_Zivra_Files, TABLE_Zivra_FileVault,
        TABLE_Zivra_Message_Translation, TABLE_Zivra_MlsChatMigration, TABLE_Zivra_UserAccount, TABLE_ZivraIO_KeyValues,
        TABLE_ZivraIO_MessageQueue, TABLE_ZivraIO_Attachments, Table_ZivraIO_NetworkRooms, Table_ZivraIO_MessageStatus,
        Table_ZivraIO_MessageIDTable;
    static const QString Zivra_Account_KEY_id, Zivra_Account_KEY_userName, Zivra_Account_KEY_appID,
        Zivra_Account_KEY_afEnable, Zivra_Account_KEY_afSpeed, Zivra_Account_KEY_needsBackup,
        Zivra_Account_KEY_isNewUser, Zivra_Account_KEY_connectPopup, Zivra_Account_KEY_wasSynced,
        Zivra_Account_KEY_devTest, Zivra_Account_KEY_wsSeed, Zivra_Account_KEY_defaultTTL,
        Zivra_Account_KEY_sessionTimeout, Zivra_Account_KEY_vibrateEnabled, Zivra_Account_KEY_highE,
        Zivra_Account_KEY_lastAPID, Zivra_Account_KEY_gcmID, Zivra_Account_KEY_lastScanTime,
        Zivra_Account_KEY_lastServerMSN, Zivra_Account_KEY_nextClientMSN, Zivra_Account_KEY_nextExpectedClientMSN,
        Zivra_Account_KEY_sortMode, Zivra_Account_KEY_migrationDoneV3, Zivra_Account_KEY_migrationDoneOnDeleteCascade,
        Zivra_Account_KEY_lastLogoutTime, Zivra_Account_KEY_eprivateKey, Zivra_Account_KEY_eprivateKeyMig,
        Zivra_Account_KEY_userSigningKey, Zivra_Account_KEY_backupVersion, Zivra_Account_KEY_bootTime,
        Zivra_Account_KEY_lastEnterpriseDirectoryUpdate, Zivra_Account_KEY_networkId, Zivra_Account_KEY_networkName,
        Zivra_Account_KEY_networkAdminEmail, Zivra_Account_KEY_networkImage, Zivra_Account_KEY_networkVersion,
        Zivra_Account_KEY_verifyInfo, Zivra_Account_KEY_envJson, Zivra_Account_KEY_refreshKey,
        Zivra_Account_KEY_rootKeys, Zivra_Account_KEY_complianceBotName, Zivra_Account_KEY_complianceBotUname,
        Zivra_Account_KEY_complianceBotKey, Zivra_Account_KEY_complianceBotEnabled,
        Zivra_Account_KEY_prevReadReceiptConfig, Zivra_Account_KEY_mlsClientIdentity, Zivra_Account_KEY_mlsClientSKey,
        Zivra_Account_KEY_mlsUserSKey, Zivra_Account_KEY_mlsDbKey, Zivra_Account_KEY_mlsBackupKey,
        Zivra_Account_KEY_ssoAccessToken, Zivra_Account_KEY_ssoRefreshToken, Zivra_Account_KEY_consentPopupUpdatedAt,
        Zivra_Account_KEY_storedConsentPopupConfig, Zivra_Account_KEY_accountType, Zivra_Account_KEY_serverUrl,
        Zivra_Account_KEY_serverId, Zivra_Account_KEY_mlsIdentity, Zivra_Account_KEY_mlsSecretKey,
        Zivra_Account_KEY_edgeLocalConfig;
    static const QString Zivra_App_KEY_id, Zivra_App_KEY_appIDHash, Zivra_App_KEY_appIDSec, Zivra_App_KEY_pubKey,
        Zivra_App_KEY_user, Zivra_App_KEY_pubKey2, Zivra_App_KEY_Verified, Zivra_App_KEY_ecSigningKeySig,
        Zivra_App_KEY_serverStatus, Zivra_App_KEY_pube, Zivra_App_KEY_pubid, Zivra_App_KEY_pubet;
    static const QString Zivra_Convo_KEY_id, Zivra_Convo_KEY_vGroupID, Zivra_Convo_KEY_unreadMessages,
        Zivra_Convo_KEY_lastUser, Zivra_Convo_KEY_lastTimestamp, Zivra_Convo_KEY_account, Zivra_Convo_KEY_needsInfo,
        Zivra_Convo_KEY_vGroupTagSec, Zivra_Convo_KEY_isSticky, Zivra_Convo_KEY_isHidden,
        Zivra_Convo_KEY_isConvoStarred, Zivra_Convo_KEY_destructTime, Zivra_Convo_KEY_shouldDisplayInConvoList,
        Zivra_Convo_KEY_convoType, Zivra_Convo_KEY_masterOfRoom, Zivra_Convo_KEY_roomPurpose, Zivra_Convo_KEY_createdBy,
        Zivra_Convo_KEY_createdDate, Zivra_Convo_KEY_guiVerificationState, Zivra_Convo_KEY_keyVerLastMsgType,
        Zivra_Convo_KEY_bor, Zivra_Convo_KEY_lastSortingTimestamp, Zivra_Convo_KEY_lastInboxTimestamp,
        Zivra_Convo_KEY_lastReadTimestamp, Zivra_Convo_KEY_lastViewTimestamp, Zivra_Convo_KEY_lastRecoverTimestamp,
        Zivra_Convo_KEY_convoFlags, Zivra_Convo_KEY_pendingRecovery, Zivra_Convo_KEY_roomVersion,
        Zivra_Convo_KEY_roomKey, Zivra_Convo_KEY_roomGeneration, Zivra_Convo_KEY_unreadErrors, Zivra_Convo_KEY_isMLS,
        Zivra_Convo_KEY_isMLSSynced, Zivra_Convo_KEY_notificationData, Zivra_Convo_KEY_rbacMask,
        Zivra_Convo_KEY_isMLSDowngrade, Zivra_Convo_KEY_tdfTags, Zivra_Convo_KEY_lastTdfRefreshTime;
    static const QString Zivra_Message_KEY_id, Zivra_Message_KEY_state, Zivra_Message_KEY_msgID,
        Zivra_Message_KEY_vGroupID, Zivra_Message_KEY_class, Zivra_Message_KEY_readTimestamp,
        Zivra_Message_KEY_timestamp, Zivra_Message_KEY_usec, Zivra_Message_KEY_type, Zivra_Message_KEY_convo,
        Zivra_Message_KEY_destructTime, Zivra_Message_KEY_appSender, Zivra_Message_KEY_userSender,
        Zivra_Message_KEY_senderAppID, Zivra_Message_KEY_senderUserID, Zivra_Message_KEY_bodyKey,
        Zivra_Message_KEY_bodyText, Zivra_Message_KEY_bodyData, Zivra_Message_KEY_tMsgID, Zivra_Message_KEY_ttl,
        Zivra_Message_KEY_needsSync, Zivra_Message_KEY_isRead, Zivra_Message_KEY_bor, Zivra_Message_KEY_isMsgStarred,
        Zivra_Message_KEY_msgFileName, Zivra_Message_KEY_skipCleanup, Zivra_Message_KEY_clientMSN,
        Zivra_Message_KEY_isHidden, Zivra_Message_KEY_retryCount, Zivra_Message_KEY_mention,
        Zivra_Message_KEY_isUnreadError, Zivra_Message_KEY_rrTimestamp, Zivra_Message_KEY_rrReceived,
        Zivra_Message_KEY_isNetworkError, Zivra_Message_KEY_isFileUploadError,
        Zivra_Message_KEY_lastSendAttemptTimestamp, Zivra_Message_KEY_account;
    static const QString Zivra_User_KEY_id, Zivra_User_KEY_userIDHash, Zivra_User_KEY_userIDSec,
        Zivra_User_KEY_userAliasHash, Zivra_User_KEY_userAlias, Zivra_User_KEY_userNameSec, Zivra_User_KEY_uspsSec,
        Zivra_User_KEY_userImageSec, Zivra_User_KEY_isInactive, Zivra_User_KEY_isNoDevices,
        Zivra_User_KEY_isNotFederated, Zivra_User_KEY_isSuspended, Zivra_User_KEY_account, Zivra_User_KEY_isNew,
        Zivra_User_KEY_isStarred, Zivra_User_KEY_isBlocked, Zivra_User_KEY_timeFound, Zivra_User_KEY_timeLastMsgRecv,
        Zivra_User_KEY_sendToVerifiedAppsOnly, Zivra_User_KEY_advancedIdentityVerification, Zivra_User_KEY_Verified,
        Zivra_User_KEY_useSecureMedia, Zivra_User_KEY_userSigningKey, Zivra_User_KEY_profileTimeStamp,
        Zivra_User_KEY_networkFlag, Zivra_User_KEY_networkId, Zivra_User_KEY_firstName, Zivra_User_KEY_middleName,
        Zivra_User_KEY_lastName, Zivra_User_KEY_userCustomName, Zivra_User_KEY_isBot, Zivra_User_KEY_isActiveBot,
        Zivra_User_KEY_profileRefreshTime, Zivra_User_KEY_locationShareAppID, Zivra_User_KEY_locationShareMsgID,
        Zivra_User_KEY_locationShareEditTime, Zivra_User_KEY_locationShareExpiration,
        Zivra_User_KEY_locationShareLatitude, Zivra_User_KEY_locationShareLongitude, Zivra_User_KEY_securityLevelId,
        Zivra_User_KEY_federationSource, Zivra_User_KEY_federationDomain, Zivra_User_KEY_accountType,
        Zivra_User_KEY_roomVersion, Zivra_User_KEY_phoneNumber, Zivra_User_KEY_countryCode, Zivra_User_KEY_flags,
        Zivra_User_KEY_isSystemUser;
    static const QString Zivra_ConvoUser_KEY_user, Zivra_ConvoUser_KEY_convo, Zivra_ConvoUser_KEY_userSigningKey,
        Zivra_ConvoUser_KEY_account;
    static const QString Zivra_RoomMaster_KEY_master, Zivra_RoomMaster_KEY_room, Zivra_RoomMaster_KEY_account;
    static const QString Zivra_SyncMsgEvents_KEY_convoID, Zivra_SyncMsgEvents_KEY_msgID, Zivra_SyncMsgEvents_KEY_msgKey,
        Zivra_SyncMsgEvents_KEY_senderUserIDHash, Zivra_SyncMsgEvents_KEY_senderAppIDHash,
        Zivra_SyncMsgEvents_KEY_msgType, Zivra_SyncMsgEvents_KEY_ctlMsgType, Zivra_SyncMsgEvents_KEY_timestamp,
        Zivra_SyncMsgEvents_KEY_idStateKey, Zivra_SyncMsgEvents_KEY_account;
    static const QString Zivra_FileVault_convo, Zivra_FileVault_guid, Zivra_FileVault_domain, Zivra_FileVault_key,
        Zivra_FileVault_version, Zivra_FileVault_fileHash, Zivra_FileVault_timestamp, Zivra_FileVault_fileData;
    static const QString Zivra_KeyPair_KEY_dnd, Zivra_KeyPair_KEY_expireTime, Zivra_KeyPair_KEY_identifier,
        Zivra_KeyPair_KEY_privateKey, Zivra_KeyPair_KEY_publicKey, Zivra_KeyPair_KEY_timestamp,
        Zivra_KeyPair_KEY_threshold;
    static const QString Zivra_Tombstone_vgroupId, Zivra_Tombstone_timestamp;
    static const QString Zivra_Files_fileName, Zivra_Files_state;
    static const QString Zivra_Message_Translation_cid, Zivra_Message_Translation_sourceLanguage,
        Zivra_Message_Translation_targetLanguage, Zivra_Message_Translation_translatedText,
        Zivra_Message_Translation_version, Zivra_Message_Translation_errorID, Zivra_Message_Translation_errorText;
    static const QString Zivra_MlsChatMigration_KEY_chatIdOrig, Zivra_MlsChatMigration_KEY_chatIdNew,
        Zivra_MlsChatMigration_KEY_migrateTime;
    static const QString Zivra_UserAccount_KEY_id, Zivra_UserAccount_KEY_user, Zivra_UserAccount_KEY_account,
        Zivra_UserAccount_KEY_isBlocked, Zivra_UserAccount_KEY_isStarred, Zivra_UserAccount_KEY_userCustomName,
        Zivra_UserAccount_KEY_timeLastMsgRecv, Zivra_UserAccount_KEY_profileRefreshTime;
    static const QString ZivraIO_KeyValues_KEY_key, ZivraIO_KeyValues_value;
    static const QString ZivraIO_MessageQueue_timestamp, ZivraIO_MessageQueue_type, ZivraIO_MessageQueue_json,
        ZivraIO_MessageQueue_has_attachment;
    static const QString ZivraIO_Adapter_message_id, ZivraIO_Adapter_filename, ZivraIO_Adapter_realfilename;
    static const QString ZivraIO_NetworkRooms_network, ZivraIO_NetworkRooms_securityGroup,
        ZivraIO_NetworkRooms_vGroupId;
    static const QString ZivraIO_MessageStatus_messageCustomID, ZivraIO_MessageStatus_user,
        ZivraIO_MessageStatus_status, ZivraIO_MessageStatus_statusMessage, ZivraIO_MessageStatus_sentDateTime,
        ZivraIO_MessageStatus_readDateTime, ZivraIO_MessageStatus_ackDateTime, ZivraIO_MessageStatus_meta,
        ZivraIO_MessageStatus_msgID;
    static const QString ZivraIO_MessageIDTable_messageID, ZivraIO_MessageIDTable_sender, ZivraIO_MessageIDTable_target,
        ZivraIO_MessageIDTable_whenSent, ZivraIO_MessageIDTable_message, ZivraIO_MessageIDTable_status;

    // Builds the whole schema of a new database on `db`, stamped with the
    // current version; failing statements are logged and the rest still run.
    static void createDatabase(QSqlDatabase &db);
    // A new database's CREATE TABLE statement for `table`; empty for a table
    // it does not have (or has only with the bot API).
    static QString newTableStatement(const QString &table);
    // Issues every index statement; on a database that has them they fail
    // without a log line.
    static void createIndices(QSqlDatabase &db);
    // Finds rows whose foreign key points nowhere; unless `testMode`, deletes
    // them and checks again.
    static void foreignKeyCheck(QSqlDatabase &db, bool testMode);

    // Position records: each column's position in one query result, -1 when
    // the result lacks it. Built once per result, read for every row.
    struct AccountIndexes
    {
        explicit AccountIndexes(const QSqlRecord &record);
        int id, userName, appID, afEnable, afSpeed, needsBackup, isNewUser, connectPopup, wasSynced, devTest, wsSeed,
            refreshKey, defaultTTL, sessionTimeout, vibrateEnabled, ePrivateKey, ePrivateKeyMig, highE, lastAPID, gcmID,
            lastLogoutTime, lastScanTime, lastMsgId, nextClientMSN, nextExpectedClientMSN, sortMode, migrationDoneV3,
            migrationDoneOnDeleteCascade, userSigningKey, bVersion, bootTime, lastEnterpriseDirectoryUpdate, networkId,
            networkName, networkAdminEmail, networkImage, networkVersion, verifyInfo, envJson, rootKeys,
            complianceBotName, complianceBotUname, complianceBotKey, complianceBotEnabled, prevReadReceiptConfig,
            consentPopupUpdatedAt, storedConsentPopupConfig, mlsClientIdentity, mlsClientSKey, mlsUserSKey,
            mlsBackupKey, mlsDbKey, ssoAccessToken, ssoRefreshToken, accountType, serverUrl, serverId, mlsIdentity,
            mlsSecretKey, edgeLocalConfig;
    };
    struct UserAccountIndexes
    {
        explicit UserAccountIndexes(const QSqlRecord &record);
        int id, user, account, isBlocked, isStarred, userCustomName, timeLastMsgRecv, profileRefreshTime;
    };
    struct AppIndexes
    {
        explicit AppIndexes(const QSqlRecord &record);
        int id, appIDHash, appIDSec, pubKey, pubKey2, user, pube, pubid, pubet, verified, ecSigningKeySig, serverStatus;
    };
    struct KeyPairIndexes
    {
        explicit KeyPairIndexes(const QSqlRecord &record);
        int identifier, timestamp, expireTime, privateKey, publicKey, threshold, dnd;
    };
    struct ConvoIndexes
    {
        explicit ConvoIndexes(const QSqlRecord &record);
        int id, vGroupID, unreadMessages, lastTimestamp, lastSortingTimestamp, lastInboxTimestamp, lastReadTimestamp,
            lastViewTimestamp, lastRecoverTimestamp, needsInfo, vGroupTagSec, isSticky, isHidden, isConvoStarred,
            destructTime, shouldDisplayInConvoList, convoType, masterOfRoom, roomPurpose, createdBy, createdDate, bor,
            guiVerificationState, keyVerLastMsgType, convoFlags, pendingRecovery, roomVersion, roomKey, roomGeneration,
            unreadErrors, isMLS, isMLSSynced, isMLSDowngrade, notificationData, rbacMask, tdfTags, lastTdfRefreshTime,
            account;
    };
    struct UserIndexes
    {
        explicit UserIndexes(const QSqlRecord &record);
        // The SELECT whose result columns these are, built once.
        static QString queryString();
        static QString m_queryString;
        int id, userCustomName, userIDHash, userAliasHash, userIDSec, userAlias, userNameSec, userSigningKey, uspsSec,
            useSecureMedia, profileTimeStamp, profileRefreshTime, networkFlag, networkId, firstName, middleName,
            lastName, isBlocked, isInactive, isNoDevices, isNotFederated, isSuspended, isStarred, isBot, isActiveBot,
            locationShareAppID, locationShareMsgID, locationShareEditTime, locationShareExpiration,
            locationShareLatitude, locationShareLongitude, timeFound, timeLastActive, Verified, securityLevelId,
            federationSource, federationDomain, accountType, roomVersion, phoneNumber, countryCode, flags, isSystemUser;
    };
    struct MessageIndexes
    {
        explicit MessageIndexes(const QSqlRecord &record);
        int id, state, msgID, vGroupID, msgClass, readTimestamp, timestamp, usec, rrTimestamp, rrReceived, type, convo,
            destructTime, appSender, userSender, senderAppID, senderUserID, bodyKey, bodyText, bodyData, tMsgID, ttl,
            bor, needsSync, isRead, isMsgStarred, msgFileName, skipCleanup, clientMSN, isHidden, retryCount, mention,
            isUnreadError, isNetworkError, isFileUploadError, lastSendAttemptTimestamp, account;
    };
    // A message row joined with its translation: the message's columns, then
    // the translation's.
    struct MessageTranslationCombineIndexes : MessageIndexes
    {
        explicit MessageTranslationCombineIndexes(const QSqlRecord &record);
        int cid, sourceLanguage, targetLanguage, translatedText, version, errorID, errorText;
    };
    struct MessageResendIndexes
    {
        explicit MessageResendIndexes(const QSqlRecord &record);
        int tMsgID, vGroupID;
    };
    struct GroupSyncMsgInfoIndexes
    {
        explicit GroupSyncMsgInfoIndexes(const QSqlRecord &record);
        int msgID, msgKey, senderUserIDHash, senderAppIDHash, msgType, ctlMsgType, timestamp;
    };
    struct MlsChatMigrationIndexes
    {
        explicit MlsChatMigrationIndexes(const QSqlRecord &record);
        int chatIdOrig, chatIdNew, migrateTime;
    };
    // --- end of schema and position records ---

    // --- Message retrieval (zivradbmessagequeries.cpp) ---
    // Builders: under m_lock each replaces `query` by a new one on this
    // thread's connection, prepared and bound but not executed; false only
    // where a guard refuses the input. Message times are microseconds,
    // timestamp * 1000000 + usec; conversations are row ids.
    // Newest first, below `before` (exclusive, -1 for none) and from `after`
    // (inclusive, 0 for none); `limit` <= 0 for none, and with before -1 a
    // limit of -1 lists the unread received messages that are neither
    // control nor call messages. False when after lies above before.
    static bool buildRetrieveMessagesQuery(QSqlQuery &query, int convo, qint64 before, qint64 after, int limit);
    // From the message `anchorMsgID` (inclusive) up to `before`; false when
    // the anchor is not found.
    static bool buildRetrieveMessagesQuery(QSqlQuery &query, int convo, qint64 before, const QString &anchorMsgID);
    static bool buildRetrieveControlMessagesQuery(QSqlQuery &query, int convo, qint64 before);
    // The message at the given time and up to countBefore older and
    // countAfter newer ones, oldest first; false for seconds 0.
    static bool buildRetrieveMessageRangeQuery(QSqlQuery &query, int convo, quint64 seconds, quint64 microseconds,
                                               quint32 countBefore, quint32 countAfter);
    // Visible call starts from `since` (seconds) on.
    static bool buildLastStartCallMessageQuery(QSqlQuery &query, int convo, qint64 since);
    // A 64-character id is a local id (tMsgID), any other a msgID.
    static bool buildRetrieveMessageQuery(QSqlQuery &query, int convo, const QString &id);
    // False for an id that is not a message id.
    static bool buildRetrieveMessageTimestampQuery(QSqlQuery &query, int convo, const QString &id);
    static bool buildRetrieveMessageQueryById(QSqlQuery &query, int convo, int messageId);
    static bool buildRetrieveMessageQueryByClientMSN(QSqlQuery &query, int convo, qint64 clientMSN);
    // Jump targets; false for an empty vGroupID or, where a session is
    // taken, when it has no self user.
    static bool buildOldestUnreadMessageQuery(ZivraCore::ZivraSession *session, QSqlQuery &query,
                                              const QString &vGroupID);
    static bool buildNewestMessageQuery(QSqlQuery &query, const QString &vGroupID);
    static bool buildOldestMessageQuery(QSqlQuery &query, const QString &vGroupID);
    static bool buildOldestUnreadMentionQuery(ZivraCore::ZivraSession *session, QSqlQuery &query,
                                              const QString &vGroupID);
    static bool buildNewestUnackErrorQuery(QSqlQuery &query, const QString &vGroupID);
    // Sent messages with a network error at or after (resend) and before
    // (aged out) now - window - 1 seconds.
    static bool buildResendMessagesQuery(QSqlQuery &query, qint64 window);
    static bool buildAgedOutResendMessagesQuery(QSqlQuery &query, qint64 window);
    static bool buildConvoUnreadErrorCountQuery(QSqlQuery &query, int convo, const QList<int> &excludedTypes);
    // False when last < first.
    static bool buildQueryOutboxForClientMSNRange(QSqlQuery &query, long long first, long long last);
    static bool buildRetrieveAppQuery(QSqlQuery &query, int id);
    static bool buildRetrieveUserQuery(QSqlQuery &query, int id);
    // Every account for -1.
    static bool buildRetrieveAccountQuery(QSqlQuery &query, int id);
    static bool buildRetrieveErrorQuery(QSqlQuery &query, int id);
    // Unread visible received messages strictly after `after`; 0 on failure.
    static int queryUnreadCount(int convo, qint64 after);
    // The oldest message time, without the types 4001 to 4004 unless
    // allTypes; -1 when there is none or on failure.
    static qint64 queryOldestPersistedTimestamp(int convo, bool allTypes);
    // --- end of message retrieval ---

    // --- Key pairs and account sequence numbers (zivradbkeypairs.cpp) ---
    // Each returns whether its statement executed; a failure is logged at
    // critical level and checked for corruption.
    static bool buildRetrieveKeyPairQuery(QSqlQuery &query, qint64 identifier);
    static bool expireKeyPairQuery(qint64 identifier, qint64 expireTime);
    // Only a one-time key pair without an expiry gets clock time + lifetime.
    static bool markKeyExpiresWithId(qint64 identifier, qint64 lifetime);
    // Rows whose expire time is set and strictly below `now`.
    static bool deleteExpiredKeyPairs(qint64 now);
    static bool deleteKeyPairWithID(qint64 identifier);
    static bool deleteKeyPairWithIDAndTS(qint64 identifier, qint64 timestamp);
    // The account row 1's numbers, written as given; no lock.
    static bool updateAccountLastServerMSN(qint64 number);
    static bool updateAccountNextClientMSN(qint64 number);
    static bool updateAccountNextExpectedClientMSN(qint64 number);
    // Reports a corrupt database as a real corruption would; always false.
    static bool queryForceSqlError();
    // --- end of key pairs and account sequence numbers ---

    // --- Deletion and clean-up (zivradbdeletion.cpp) ---
    // Each holds m_lock; a failed statement is logged at critical level and
    // checked for corruption, and the result is neutral. Ids are row ids.
    // Log-out clean-ups: rows removed, 0 on failure.
    static int queryDeleteDeleteInvalidMessageTypes();
    static int queryDeleteDuplicateMessages();
    static int deleteInboxMessageStubs();
    // Expired file messages go first, one by one with their stored files;
    // then one statement removes the other expired rows of states 1, 4 and 5
    // not kept by skipCleanup (its count is the result). Times in seconds.
    static int queryDeleteExpiredMessages(ZivraCore::ZivraSession *session, long long now);
    static void deleteFileMessagesThatExpired(ZivraCore::ZivraSession *session, unsigned long long now);
    static bool deleteAllMessages();
    static bool deleteMessage(int id);
    static bool deleteMessageForConvo(int convoId);
    // The conversation's messages first; the row's own delete cascades.
    static bool deleteConvo(int convoId);
    static bool deleteConvoUser(int userId, int convoId);
    static bool deleteUserFromAllConvos(int userId);
    // True even when the statement failed.
    static bool deleteAllUsersFromConvo(int convoId);
    // The devices whose owner hash is that of the user row `userId`.
    static bool deleteAppsForUser(int userId);
    // The user's devices first.
    static bool deleteUser(int userId);
    static bool deleteApp(int appId);
    static bool deleteError(int id);
    // An empty hash deletes the message's errors that name no user.
    static bool deleteErrorsViaIdAndUserRef(int msgId, const QString &userIDHash);
    // Updates the member's key (NULL when empty), inserting the row when
    // there is none; `updated` tells which happened.
    static bool saveConvoUser(int userId, int convoId, const QByteArray &signingKey, bool &updated);
    // GUIDs of the files stored file messages refer to, in row order; `ok`
    // (when given) is false when the table could not be read.
    static QStringList getFileMessageGUIDs(bool *ok = nullptr);
    // Row id of the first message with that id (and state 1 when asked), 0
    // when none.
    static int messageExists(const QString &msgID, bool downloadedOnly);
    static QString dbGetUserIdHashFromAlias(const QString &aliasHash);
    static QString lookupVGroupIdForOutboxClientMSN(long long clientMSN);
    static void moveMessages(long long fromConvoId, long long toConvoId, const QString &toVGroupID);
    // --- end of deletion and clean-up ---

    // --- MLS chat routes and bot key values (zivradbmlsmigration.cpp) ---
    // Prepares (does not run) the selection of every route on `query`.
    static bool loadMlsMigrations(QSqlQuery &query);
    // Removes routes stored 120 seconds or more ago; the count, 0 on failure.
    static int purgeMlsMigrations();
    // Stamped with the migration clock; refused for a second route from the
    // same conversation.
    static bool addMlsMigration(const QString &chatIdOrig, const QString &chatIdNew);
    static void deleteMlsMigration(const QString &chatIdNew);
    // Seconds since the epoch as the routes read them; the wall clock unless
    // replaced (tests move time with it). Null restores the default.
    using MigrationClock = qint64 (*)();
    static void setMigrationClock(MigrationClock clock);
    // Bot clients only; failures log at debug level.
    static bool addKeyValue(const QString &key, const QString &value);
    static QString getKeyValue(const QString &key);
    static bool deleteKeyValue(const QString &key);
    static bool clearAllKeyValues();
    // --- end of MLS chat routes and key values ---

    // --- Start-up and upgrades (zivradbinit.cpp; the numbered steps in zivradbmigrations.cpp) ---
    // The first database call of a sign-in on the calling thread: opens the
    // primary connection with `key` (creating the schema when the file is
    // new), deletes orphan rows, issues the indices, upgrades an older schema
    // and hands the account's stored policy to the environment manager.
    // False when this thread's connection was already open or cannot be had.
    static bool initializeDB(ZivraAppContext *context, const QString &key, bool &lockFailed, zivraDBEvent *event,
                             ZivraCore::ZivraSession *session);
    // Runs every step after `version` when it is below the current one;
    // true when it did.
    static bool performMigration(QSqlDatabase &db, int version, zivraDBEvent *event);
    // The step for databases from before numbered versions.
    static void legacyMigrations(QSqlDatabase &db, zivraDBEvent *event);
    // The bot API's extra columns.
    static void oldBotMigrations(QSqlDatabase &db);
    static void setDatabaseVersion(QSqlDatabase &db, int version);
    // Replaces `table` by `createStatement`, copying its rows with
    // "INSERT INTO table <copyClause> FROM old". All or nothing: false, with
    // the old table as it was, when any statement fails.
    static bool recreateTable(QSqlDatabase &db, const QString &table, const QString &createStatement,
                              QString &copyClause, bool legacyAlter);
    // The numbered steps: each holds the changes from the version before it.
    // 20 and 21 are empty and not part of the chain.
    static void migration01(QSqlDatabase &db);
    static void migration02(QSqlDatabase &db);
    static void migration03(QSqlDatabase &db);
    static void migration04(QSqlDatabase &db);
    static void migration05(QSqlDatabase &db);
    static void migration06(QSqlDatabase &db);
    static void migration07(QSqlDatabase &db);
    static void migration08(QSqlDatabase &db);
    static void migration09(QSqlDatabase &db);
    static void migration10(QSqlDatabase &db);
    static void migration11(QSqlDatabase &db);
    static void migration12(QSqlDatabase &db);
    static void migration13(QSqlDatabase &db);
    static void migration14(QSqlDatabase &db);
    static void migration15(QSqlDatabase &db);
    static void migration16(QSqlDatabase &db);
    static void migration17(QSqlDatabase &db);
    static void migration18(QSqlDatabase &db);
    static void migration19(QSqlDatabase &db);
    static void migration20(QSqlDatabase &db);
    static void migration21(QSqlDatabase &db);
    static void migration22(QSqlDatabase &db);
    static void migration23(QSqlDatabase &db);
    static void migration24(QSqlDatabase &db);
    static void migration25(QSqlDatabase &db);
    static void migration26(QSqlDatabase &db);
    static void migration27(QSqlDatabase &db);
    static void migration28(QSqlDatabase &db);
    static void migration29(QSqlDatabase &db);
    static void migration30(QSqlDatabase &db);
    static void migration31(QSqlDatabase &db);
    static void migration32(QSqlDatabase &db);
    static void migration33(QSqlDatabase &db);
    static void migration34(QSqlDatabase &db);
    // --- end of start-up and upgrades ---

    // --- Bot tables (zivradbbot*.cpp) ---
    // They exist only with the bot API bit of the runtime setting mask; the
    // callers test it. Failures log at debug level and return neutral values.
    // The next free id of a bot table (the largest plus one, 1 when empty),
    // -1 on failure; the caller holds m_lock up to its insert.
    static int getNextID(const QString &table);
    // Message queue and attachments.
    static int insertMessage(qint64 timestamp, const QString &json, int type, int hasAttachment);
    // Updates the entry with its id, or inserts it under a new id.
    static bool updateMessage(ZivraIOMessageQueue *entry);
    static bool getMessage(int id, ZivraIOMessageQueue *out);
    static QList<int> getMessageIDs();
    static bool messageHasAttachments(int id);
    // Unless keepFiles, removes the attachment files from disk first.
    static bool deleteMessage(int id, bool keepFiles);
    static QList<ZivraIOAttachment *> getMsgAttachments(int messageId);
    static bool deleteMessageQueueTable();
    static int getClientsOutMessagesCount();
    static bool insertMsgAttachment(int messageId, const QString &filename, const QString &realFilename);
    // Network rooms.
    static bool insertNetworkRoom(const QString &network, const QString &securityGroup, const QString &vGroupID);
    // vGroupID -> its non-empty security groups within the network.
    static QMap<QString, QStringList> getNetworkRooms(const QString &networkId);
    static QList<ZivraIONetworkRoom *> getAllNetworkRooms();
    static QString getNetworkRoom(const QString &networkId);
    static QStringList getSecurityGroupRooms(const QString &networkId, const QString &securityGroupId);
    static QStringList getNetworkRoomsUsingVGroupID(const QString &vGroupID, QString &network);
    static bool deleteNetworkRoomUsingVGroupID(const QString &vGroupID);
    // The conversation deletion's form: true also when nothing matched.
    static bool deleteZivraIONetworkRoom(const QString &vGroupID);
    // (dumpNetworkRooms, dumpMessageStatus and dumpMessageIDTable above.)
    // Message status, one row per message and recipient.
    static bool insertMessageStatus(const QString &messageCustomID, const QString &user, int status,
                                    const QString &statusMessage);
    static bool insertMessageStatus(const QString &messageCustomID, const QString &user, int status,
                                    const QString &statusMessage, qint64 sentDateTime, const QString &msgID);
    static bool getMessageStatus(const QString &messageCustomID, const QString &user, ZivraIOMessageStatus &out);
    static QList<ZivraIOMessageStatus *> getMessageStatusList(const QString &messageCustomID);
    static QList<ZivraIOMessageStatus *> getMessageStatusUnreadList(qint64 since);
    static QList<ZivraIOMessageStatus *> getAllMessageStatus();
    static bool deleteMessageStatus(const QString &messageCustomID);
    // Setters: `rows` gets the affected count when the statement ran.
    static bool setMsgStatusZivraMsgID(const QString &messageCustomID, const QString &user, const QString &msgID,
                                       int &rows);
    static bool setMsgStatusSentDateTime(const QString &messageCustomID, const QString &user, qint64 sentDateTime,
                                         int &rows);
    static bool setMsgStatusReadDateTime(const QString &messageCustomID, const QString &user, qint64 readDateTime,
                                         int &rows);
    static bool setMsgStatusMeta(const QString &messageCustomID, const QString &user, const QString &meta, int &rows);
    static bool setMsgStatusMsgIDReadDateTime(const QString &msgID, const QString &user, qint64 readDateTime,
                                              int &rows);
    static bool setMsgIDExpired(const QString &msgID, int &rows);
    static bool messageStatusclearZivraMsgID(const QString &msgID, const QString &user, int &rows);
    static bool updateMessageStatus(const QString &messageCustomID, const QString &user, int status,
                                    const QString &statusMessage, int &rows);
    static bool updateMessageStatus2Sent(const QString &messageCustomID, const QString &user, const QString &msgID,
                                         int &rows);
    static bool updateMessageStatus(const QString &user, int status, const QString &statusMessage, int &rows);
    static bool updateMessageStatus(const QString &messageCustomID, int fromStatus, int toStatus, int &rows);
    static bool updateMessageStatus(const QString &messageCustomID, int status, int &rows);
    // Message-ID table, keyed by its unique message id.
    static bool insertMessageIdEntry(const QString &messageID, const QString &sender, const QString &target,
                                     const QString &whenSent, const QString &message, int status);
    static bool updateMessageIDEntry(const QString &messageID, const QString &sender, const QString &target,
                                     const QString &whenSent, const QString &message, int status);
    static bool getMessageIDEntry(const QString &messageID, ZivraIOMessageIDEntry &out);
    static bool setMessageIDStatus(const QString &messageID, int status);
    static bool deleteMessageIDEntry(const QString &messageID);
    static QList<ZivraIOMessageIDEntry *> getAllMessageIDEntries();
    static QList<ZivraIOMessageIDEntry *> getUsersMessageIDEntries(const QString &sender);
    // --- end of bot tables ---

    // --- Message search (zivradbsearch.cpp, zivradbsearchbody.cpp) ---
    // The kinds of search the client offers; the numbers are shared with it.
    enum SearchType {
        SearchMessages = 1,
        SearchFiles = 2,
        RecentStarred = 3,
        StarredMessages = 4,
        StarredFiles = 5,
        RecentConvos = 6,
        RecentFiles = 7,
    };
    // Replaces `query` by the prepared and bound statement of `kind` on this
    // thread's connection; an unknown kind, or a kind that needs the self
    // user when there is none, leaves it cleared. Takes no lock: the caller
    // holds m_lock around building, executing and parsing. Always true.
    static bool buildSearchActionQuery(ZivraCore::ZivraSession *session, QSqlQuery &query, const QString &searchText,
                                       SearchType kind, int limit, int offset, const QString &vGroupID,
                                       const QStringList &senders);
    // Appends one JSON object per usable row of the executed `query`, then
    // clears it.
    static void parseSearchActionQuery(QJsonArray &results, QSqlQuery &query, SearchType kind,
                                       const QString &searchText, const QString &typeLabel);
    // The keys that a stored message body adds to a search result: its
    // mentions and, when the row names a file, the file's type, name and
    // guid. A body that does not parse adds nothing.
    static void addSearchBodyFields(QJsonObject &object, const QByteArray &bodyData, bool hasFileName);
    // --- end of message search ---

    // --- A stored message body's file (zivradbfilebody.cpp) ---
    // The file guid of a stored body (empty without a file) and its file
    // name cleaned for display (none without one); *parsed is false for a
    // body that does not parse.
    static QString storedFileGuid(const QByteArray &bodyData, bool *parsed);
    static std::optional<QString> storedFileName(const QByteArray &bodyData, bool *parsed);
    // --- end of a stored message body's file ---

    // --- Maintenance and diagnostics (zivradbmaintenance.cpp) ---
    // Empties the conversation, member, room-master, sync-event, message,
    // device and user tables; each statement runs whatever became of the
    // one before.
    static void clearUserAndMsgData();
    // Fills msgFileName of every stored file message from the name in its
    // body, without right-to-left overrides.
    static void exportFileNamesFromStoredMsgData();
    // "Count for <table> is <n>" per readable table, one per line; empty
    // when this thread's connection is closed.
    static QString dumpTableCounts();
    // Logs the first column of `statement`'s first row under `label`.
    static void dumpMessageCountQuery(const QString &statement, const QString &label);
    // Sets the account's last server sequence number (forced), then deletes
    // every message and, for bot clients, the bot message queue.
    static void doResetOnMessages(long long seqNum, ZivraCore::ZivraSession *session);
    // --- end of maintenance and diagnostics ---

};
