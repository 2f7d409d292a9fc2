#include "db/zivradbadapter.h"

#include "runtime/zivraruntime.h"

#include <QDebug>
#include <QMutexLocker>
#include <QVariant>

#include <vector>

const QString ZivraDBAdapter::TABLE_Zivra_Account = QStringLiteral("Zivra_Account");
const QString ZivraDBAdapter::TABLE_Zivra_App = QStringLiteral("Zivra_App");
const QString ZivraDBAdapter::TABLE_Zivra_Convo = QStringLiteral("Zivra_Convo");
const QString ZivraDBAdapter::TABLE_Zivra_ConvoUser = QStringLiteral("Zivra_ConvoUser");
const QString ZivraDBAdapter::TABLE_Zivra_RoomMaster = QStringLiteral("Zivra_RoomMaster");
const QString ZivraDBAdapter::TABLE_Zivra_SyncMsgEvents = QStringLiteral("Zivra_SyncMsgEvents");
const QString ZivraDBAdapter::TABLE_Zivra_Message = QStringLiteral("Zivra_Message");
const QString ZivraDBAdapter::TABLE_Zivra_User = QStringLiteral("Zivra_User");
const QString ZivraDBAdapter::TABLE_Zivra_KeyPair = QStringLiteral("Zivra_KeyPair");
const QString ZivraDBAdapter::TABLE_Zivra_Error = QStringLiteral("Zivra_Error");
const QString ZivraDBAdapter::TABLE_Zivra_Thumbnail = QStringLiteral("Zivra_Thumbnail");
const QString ZivraDBAdapter::TABLE_Zivra_Tombstone = QStringLiteral("Zivra_Tombstone");
const QString ZivraDBAdapter::TABLE_Zivra_Files = QStringLiteral("Zivra_Files");
const QString ZivraDBAdapter::TABLE_Zivra_FileVault = QStringLiteral("Zivra_FileVault");
const QString ZivraDBAdapter::TABLE_Zivra_Message_Translation = QStringLiteral("Zivra_Message_Translation");
const QString ZivraDBAdapter::TABLE_Zivra_MlsChatMigration = QStringLiteral("Zivra_MlsChatMigration");
const QString ZivraDBAdapter::TABLE_Zivra_UserAccount = QStringLiteral("Zivra_UserAccount");
const QString ZivraDBAdapter::TABLE_ZivraIO_KeyValues = QStringLiteral("ZivraIO_KeyValues");
const QString ZivraDBAdapter::TABLE_ZivraIO_MessageQueue = QStringLiteral("ZivraIO_MessageQueue");
const QString ZivraDBAdapter::TABLE_ZivraIO_Attachments = QStringLiteral("ZivraIO_Adapter");
const QString ZivraDBAdapter::Table_ZivraIO_NetworkRooms = QStringLiteral("ZivraIO_NetworkRooms");
const QString ZivraDBAdapter::Table_ZivraIO_MessageStatus = QStringLiteral("ZivraIO_MessageStatus");
const QString ZivraDBAdapter::Table_ZivraIO_MessageIDTable = QStringLiteral("ZivraIO_MessageIDTable");

const QString ZivraDBAdapter::Zivra_Account_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_Account_KEY_userName = QStringLiteral("userName");
const QString ZivraDBAdapter::Zivra_Account_KEY_appID = QStringLiteral("appID");
const QString ZivraDBAdapter::Zivra_Account_KEY_afEnable = QStringLiteral("afEnable");
const QString ZivraDBAdapter::Zivra_Account_KEY_afSpeed = QStringLiteral("afSpeed");
const QString ZivraDBAdapter::Zivra_Account_KEY_needsBackup = QStringLiteral("needsBackup");
const QString ZivraDBAdapter::Zivra_Account_KEY_isNewUser = QStringLiteral("isNewUser");
const QString ZivraDBAdapter::Zivra_Account_KEY_connectPopup = QStringLiteral("connectPopup");
const QString ZivraDBAdapter::Zivra_Account_KEY_wasSynced = QStringLiteral("wasSynced");
const QString ZivraDBAdapter::Zivra_Account_KEY_devTest = QStringLiteral("devTest");
const QString ZivraDBAdapter::Zivra_Account_KEY_wsSeed = QStringLiteral("wsSeed");
const QString ZivraDBAdapter::Zivra_Account_KEY_defaultTTL = QStringLiteral("defaultTTL");
const QString ZivraDBAdapter::Zivra_Account_KEY_sessionTimeout = QStringLiteral("sessionTimeout");
const QString ZivraDBAdapter::Zivra_Account_KEY_vibrateEnabled = QStringLiteral("vibrateEnabled");
const QString ZivraDBAdapter::Zivra_Account_KEY_highE = QStringLiteral("highE");
const QString ZivraDBAdapter::Zivra_Account_KEY_lastAPID = QStringLiteral("lastAPID");
const QString ZivraDBAdapter::Zivra_Account_KEY_gcmID = QStringLiteral("gcmID");
const QString ZivraDBAdapter::Zivra_Account_KEY_lastScanTime = QStringLiteral("lastScanTime");
const QString ZivraDBAdapter::Zivra_Account_KEY_lastServerMSN = QStringLiteral("lastMsgId");
const QString ZivraDBAdapter::Zivra_Account_KEY_nextClientMSN = QStringLiteral("nextClientMSN");
const QString ZivraDBAdapter::Zivra_Account_KEY_nextExpectedClientMSN = QStringLiteral("nextExpectedClientMSN");
const QString ZivraDBAdapter::Zivra_Account_KEY_sortMode = QStringLiteral("sortMode");
const QString ZivraDBAdapter::Zivra_Account_KEY_migrationDoneV3 = QStringLiteral("migrationDoneV3");
const QString ZivraDBAdapter::Zivra_Account_KEY_migrationDoneOnDeleteCascade =
    QStringLiteral("migrationDoneOnDeleteCascade");
const QString ZivraDBAdapter::Zivra_Account_KEY_lastLogoutTime = QStringLiteral("lastLogoutTime");
const QString ZivraDBAdapter::Zivra_Account_KEY_eprivateKey = QStringLiteral("ePrivateKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_eprivateKeyMig = QStringLiteral("ePrivateKeyMig");
const QString ZivraDBAdapter::Zivra_Account_KEY_userSigningKey = QStringLiteral("userSigningKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_backupVersion = QStringLiteral("bVersion");
const QString ZivraDBAdapter::Zivra_Account_KEY_bootTime = QStringLiteral("bootTime");
const QString ZivraDBAdapter::Zivra_Account_KEY_lastEnterpriseDirectoryUpdate =
    QStringLiteral("lastEnterpriseDirectoryUpdate");
const QString ZivraDBAdapter::Zivra_Account_KEY_networkId = QStringLiteral("networkId");
const QString ZivraDBAdapter::Zivra_Account_KEY_networkName = QStringLiteral("networkName");
const QString ZivraDBAdapter::Zivra_Account_KEY_networkAdminEmail = QStringLiteral("networkAdminEmail");
const QString ZivraDBAdapter::Zivra_Account_KEY_networkImage = QStringLiteral("networkImage");
const QString ZivraDBAdapter::Zivra_Account_KEY_networkVersion = QStringLiteral("networkVersion");
const QString ZivraDBAdapter::Zivra_Account_KEY_verifyInfo = QStringLiteral("verifyInfo");
const QString ZivraDBAdapter::Zivra_Account_KEY_envJson = QStringLiteral("envJson");
const QString ZivraDBAdapter::Zivra_Account_KEY_refreshKey = QStringLiteral("refreshKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_rootKeys = QStringLiteral("rootKeys");
const QString ZivraDBAdapter::Zivra_Account_KEY_complianceBotName = QStringLiteral("complianceBotName");
const QString ZivraDBAdapter::Zivra_Account_KEY_complianceBotUname = QStringLiteral("complianceBotUname");
const QString ZivraDBAdapter::Zivra_Account_KEY_complianceBotKey = QStringLiteral("complianceBotKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_complianceBotEnabled = QStringLiteral("complianceBotEnabled");
const QString ZivraDBAdapter::Zivra_Account_KEY_prevReadReceiptConfig = QStringLiteral("prevReadReceiptConfig");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsClientIdentity = QStringLiteral("mlsClientIdentity");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsClientSKey = QStringLiteral("mlsClientSKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsUserSKey = QStringLiteral("mlsUserSKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsDbKey = QStringLiteral("mlsDbKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsBackupKey = QStringLiteral("mlsBackupKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_ssoAccessToken = QStringLiteral("ssoAccessToken");
const QString ZivraDBAdapter::Zivra_Account_KEY_ssoRefreshToken = QStringLiteral("ssoRefreshToken");
const QString ZivraDBAdapter::Zivra_Account_KEY_consentPopupUpdatedAt = QStringLiteral("consentPopupUpdatedAt");
const QString ZivraDBAdapter::Zivra_Account_KEY_storedConsentPopupConfig = QStringLiteral("storedConsentPopupConfig");
const QString ZivraDBAdapter::Zivra_Account_KEY_accountType = QStringLiteral("accountType");
const QString ZivraDBAdapter::Zivra_Account_KEY_serverUrl = QStringLiteral("serverUrl");
const QString ZivraDBAdapter::Zivra_Account_KEY_serverId = QStringLiteral("serverId");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsIdentity = QStringLiteral("mlsIdentity");
const QString ZivraDBAdapter::Zivra_Account_KEY_mlsSecretKey = QStringLiteral("mlsSecretKey");
const QString ZivraDBAdapter::Zivra_Account_KEY_edgeLocalConfig = QStringLiteral("edgeLocalConfig");

const QString ZivraDBAdapter::Zivra_App_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_App_KEY_appIDHash = QStringLiteral("appIDHash");
const QString ZivraDBAdapter::Zivra_App_KEY_appIDSec = QStringLiteral("appIDSec");
const QString ZivraDBAdapter::Zivra_App_KEY_pubKey = QStringLiteral("pubKey");
const QString ZivraDBAdapter::Zivra_App_KEY_user = QStringLiteral("user");
const QString ZivraDBAdapter::Zivra_App_KEY_pubKey2 = QStringLiteral("pubKey2");
const QString ZivraDBAdapter::Zivra_App_KEY_Verified = QStringLiteral("verified");
const QString ZivraDBAdapter::Zivra_App_KEY_ecSigningKeySig = QStringLiteral("ecSigningKeySig");
const QString ZivraDBAdapter::Zivra_App_KEY_serverStatus = QStringLiteral("serverStatus");
const QString ZivraDBAdapter::Zivra_App_KEY_pube = QStringLiteral("pube");
const QString ZivraDBAdapter::Zivra_App_KEY_pubid = QStringLiteral("pubid");
const QString ZivraDBAdapter::Zivra_App_KEY_pubet = QStringLiteral("pubet");

const QString ZivraDBAdapter::Zivra_Convo_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_Convo_KEY_vGroupID = QStringLiteral("vGroupID");
const QString ZivraDBAdapter::Zivra_Convo_KEY_unreadMessages = QStringLiteral("unreadMessages");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastUser = QStringLiteral("lastUser");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastTimestamp = QStringLiteral("lastTimestamp");
const QString ZivraDBAdapter::Zivra_Convo_KEY_account = QStringLiteral("account");
const QString ZivraDBAdapter::Zivra_Convo_KEY_needsInfo = QStringLiteral("needsInfo");
const QString ZivraDBAdapter::Zivra_Convo_KEY_vGroupTagSec = QStringLiteral("vGroupTagSec");
const QString ZivraDBAdapter::Zivra_Convo_KEY_isSticky = QStringLiteral("isSticky");
const QString ZivraDBAdapter::Zivra_Convo_KEY_isHidden = QStringLiteral("isHidden");
const QString ZivraDBAdapter::Zivra_Convo_KEY_isConvoStarred = QStringLiteral("isConvoStarred");
const QString ZivraDBAdapter::Zivra_Convo_KEY_destructTime = QStringLiteral("destructTime");
const QString ZivraDBAdapter::Zivra_Convo_KEY_shouldDisplayInConvoList = QStringLiteral("shouldDisplayInConvoList");
const QString ZivraDBAdapter::Zivra_Convo_KEY_convoType = QStringLiteral("convoType");
const QString ZivraDBAdapter::Zivra_Convo_KEY_masterOfRoom = QStringLiteral("masterOfRoom");
const QString ZivraDBAdapter::Zivra_Convo_KEY_roomPurpose = QStringLiteral("roomPurpose");
const QString ZivraDBAdapter::Zivra_Convo_KEY_createdBy = QStringLiteral("createdBy");
const QString ZivraDBAdapter::Zivra_Convo_KEY_createdDate = QStringLiteral("createdDate");
const QString ZivraDBAdapter::Zivra_Convo_KEY_guiVerificationState = QStringLiteral("guiVerificationState");
const QString ZivraDBAdapter::Zivra_Convo_KEY_keyVerLastMsgType = QStringLiteral("keyVerLastMsgType");
const QString ZivraDBAdapter::Zivra_Convo_KEY_bor = QStringLiteral("bor");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastSortingTimestamp = QStringLiteral("lastSortingTimestamp");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastInboxTimestamp = QStringLiteral("lastInboxTimestamp");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastReadTimestamp = QStringLiteral("lastReadTimestamp");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastViewTimestamp = QStringLiteral("lastViewTimestamp");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastRecoverTimestamp = QStringLiteral("lastRecoverTimestamp");
const QString ZivraDBAdapter::Zivra_Convo_KEY_convoFlags = QStringLiteral("convoFlags");
const QString ZivraDBAdapter::Zivra_Convo_KEY_pendingRecovery = QStringLiteral("pendingRecovery");
const QString ZivraDBAdapter::Zivra_Convo_KEY_roomVersion = QStringLiteral("roomVersion");
const QString ZivraDBAdapter::Zivra_Convo_KEY_roomKey = QStringLiteral("roomKey");
const QString ZivraDBAdapter::Zivra_Convo_KEY_roomGeneration = QStringLiteral("roomGeneration");
const QString ZivraDBAdapter::Zivra_Convo_KEY_unreadErrors = QStringLiteral("unreadErrors");
const QString ZivraDBAdapter::Zivra_Convo_KEY_isMLS = QStringLiteral("isMLS");
const QString ZivraDBAdapter::Zivra_Convo_KEY_isMLSSynced = QStringLiteral("isMLSSynced");
const QString ZivraDBAdapter::Zivra_Convo_KEY_notificationData = QStringLiteral("notificationData");
const QString ZivraDBAdapter::Zivra_Convo_KEY_rbacMask = QStringLiteral("rbacMask");
const QString ZivraDBAdapter::Zivra_Convo_KEY_isMLSDowngrade = QStringLiteral("isMLSDowngrade");
const QString ZivraDBAdapter::Zivra_Convo_KEY_tdfTags = QStringLiteral("tdfTags");
const QString ZivraDBAdapter::Zivra_Convo_KEY_lastTdfRefreshTime = QStringLiteral("lastTdfRefreshTime");

const QString ZivraDBAdapter::Zivra_Message_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_Message_KEY_state = QStringLiteral("state");
const QString ZivraDBAdapter::Zivra_Message_KEY_msgID = QStringLiteral("msgID");
const QString ZivraDBAdapter::Zivra_Message_KEY_vGroupID = QStringLiteral("vGroupID");
const QString ZivraDBAdapter::Zivra_Message_KEY_class = QStringLiteral("class");
const QString ZivraDBAdapter::Zivra_Message_KEY_readTimestamp = QStringLiteral("readTimestamp");
const QString ZivraDBAdapter::Zivra_Message_KEY_timestamp = QStringLiteral("timestamp");
const QString ZivraDBAdapter::Zivra_Message_KEY_usec = QStringLiteral("usec");
const QString ZivraDBAdapter::Zivra_Message_KEY_type = QStringLiteral("type");
const QString ZivraDBAdapter::Zivra_Message_KEY_convo = QStringLiteral("convo");
const QString ZivraDBAdapter::Zivra_Message_KEY_destructTime = QStringLiteral("destructTime");
const QString ZivraDBAdapter::Zivra_Message_KEY_appSender = QStringLiteral("appSender");
const QString ZivraDBAdapter::Zivra_Message_KEY_userSender = QStringLiteral("userSender");
const QString ZivraDBAdapter::Zivra_Message_KEY_senderAppID = QStringLiteral("senderAppID");
const QString ZivraDBAdapter::Zivra_Message_KEY_senderUserID = QStringLiteral("senderUserID");
const QString ZivraDBAdapter::Zivra_Message_KEY_bodyKey = QStringLiteral("bodyKey");
const QString ZivraDBAdapter::Zivra_Message_KEY_bodyText = QStringLiteral("bodyText");
const QString ZivraDBAdapter::Zivra_Message_KEY_bodyData = QStringLiteral("bodyData");
const QString ZivraDBAdapter::Zivra_Message_KEY_tMsgID = QStringLiteral("tMsgID");
const QString ZivraDBAdapter::Zivra_Message_KEY_ttl = QStringLiteral("ttl");
const QString ZivraDBAdapter::Zivra_Message_KEY_needsSync = QStringLiteral("needsSync");
const QString ZivraDBAdapter::Zivra_Message_KEY_isRead = QStringLiteral("isRead");
const QString ZivraDBAdapter::Zivra_Message_KEY_bor = QStringLiteral("bor");
const QString ZivraDBAdapter::Zivra_Message_KEY_isMsgStarred = QStringLiteral("isMsgStarred");
const QString ZivraDBAdapter::Zivra_Message_KEY_msgFileName = QStringLiteral("msgFileName");
const QString ZivraDBAdapter::Zivra_Message_KEY_skipCleanup = QStringLiteral("skipCleanup");
const QString ZivraDBAdapter::Zivra_Message_KEY_clientMSN = QStringLiteral("clientMSN");
const QString ZivraDBAdapter::Zivra_Message_KEY_isHidden = QStringLiteral("isHidden");
const QString ZivraDBAdapter::Zivra_Message_KEY_retryCount = QStringLiteral("retryCount");
const QString ZivraDBAdapter::Zivra_Message_KEY_mention = QStringLiteral("mention");
const QString ZivraDBAdapter::Zivra_Message_KEY_isUnreadError = QStringLiteral("isUnreadError");
const QString ZivraDBAdapter::Zivra_Message_KEY_rrTimestamp = QStringLiteral("rrTimestamp");
const QString ZivraDBAdapter::Zivra_Message_KEY_rrReceived = QStringLiteral("rrReceived");
const QString ZivraDBAdapter::Zivra_Message_KEY_isNetworkError = QStringLiteral("isNetworkError");
const QString ZivraDBAdapter::Zivra_Message_KEY_isFileUploadError = QStringLiteral("isFileUploadError");
const QString ZivraDBAdapter::Zivra_Message_KEY_lastSendAttemptTimestamp = QStringLiteral("lastSendAttemptTimestamp");
const QString ZivraDBAdapter::Zivra_Message_KEY_account = QStringLiteral("account");

const QString ZivraDBAdapter::Zivra_User_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_User_KEY_userIDHash = QStringLiteral("userIDHash");
const QString ZivraDBAdapter::Zivra_User_KEY_userIDSec = QStringLiteral("UserIDSec");
const QString ZivraDBAdapter::Zivra_User_KEY_userAliasHash = QStringLiteral("userAliasHash");
const QString ZivraDBAdapter::Zivra_User_KEY_userAlias = QStringLiteral("userAlias");
const QString ZivraDBAdapter::Zivra_User_KEY_userNameSec = QStringLiteral("userNameSec");
const QString ZivraDBAdapter::Zivra_User_KEY_uspsSec = QStringLiteral("uspsSec");
const QString ZivraDBAdapter::Zivra_User_KEY_userImageSec = QStringLiteral("userImageSec");
const QString ZivraDBAdapter::Zivra_User_KEY_isInactive = QStringLiteral("isInactive");
const QString ZivraDBAdapter::Zivra_User_KEY_isNoDevices = QStringLiteral("isNoDevices");
const QString ZivraDBAdapter::Zivra_User_KEY_isNotFederated = QStringLiteral("isNotFederated");
const QString ZivraDBAdapter::Zivra_User_KEY_isSuspended = QStringLiteral("isSuspended");
const QString ZivraDBAdapter::Zivra_User_KEY_account = QStringLiteral("account");
const QString ZivraDBAdapter::Zivra_User_KEY_isNew = QStringLiteral("isNew");
const QString ZivraDBAdapter::Zivra_User_KEY_isStarred = QStringLiteral("isStarred");
const QString ZivraDBAdapter::Zivra_User_KEY_isBlocked = QStringLiteral("isBlocked");
const QString ZivraDBAdapter::Zivra_User_KEY_timeFound = QStringLiteral("timeFound");
const QString ZivraDBAdapter::Zivra_User_KEY_timeLastMsgRecv = QStringLiteral("timeLastActive");
const QString ZivraDBAdapter::Zivra_User_KEY_sendToVerifiedAppsOnly = QStringLiteral("sendToVerifiedAppsOnly");
const QString ZivraDBAdapter::Zivra_User_KEY_advancedIdentityVerification =
    QStringLiteral("advancedIdentityVerification");
const QString ZivraDBAdapter::Zivra_User_KEY_Verified = QStringLiteral("Verified");
const QString ZivraDBAdapter::Zivra_User_KEY_useSecureMedia = QStringLiteral("useSecureMedia");
const QString ZivraDBAdapter::Zivra_User_KEY_userSigningKey = QStringLiteral("userSigningKey");
const QString ZivraDBAdapter::Zivra_User_KEY_profileTimeStamp = QStringLiteral("profileTimeStamp");
const QString ZivraDBAdapter::Zivra_User_KEY_networkFlag = QStringLiteral("networkFlag");
const QString ZivraDBAdapter::Zivra_User_KEY_networkId = QStringLiteral("networkId");
const QString ZivraDBAdapter::Zivra_User_KEY_firstName = QStringLiteral("firstName");
const QString ZivraDBAdapter::Zivra_User_KEY_middleName = QStringLiteral("middleName");
const QString ZivraDBAdapter::Zivra_User_KEY_lastName = QStringLiteral("lastName");
const QString ZivraDBAdapter::Zivra_User_KEY_userCustomName = QStringLiteral("userCustomName");
const QString ZivraDBAdapter::Zivra_User_KEY_isBot = QStringLiteral("isBot");
const QString ZivraDBAdapter::Zivra_User_KEY_isActiveBot = QStringLiteral("isActiveBot");
const QString ZivraDBAdapter::Zivra_User_KEY_profileRefreshTime = QStringLiteral("profileRefreshTime");
const QString ZivraDBAdapter::Zivra_User_KEY_locationShareAppID = QStringLiteral("locationShareAppID");
const QString ZivraDBAdapter::Zivra_User_KEY_locationShareMsgID = QStringLiteral("locationShareMsgID");
const QString ZivraDBAdapter::Zivra_User_KEY_locationShareEditTime = QStringLiteral("locationShareEditTime");
const QString ZivraDBAdapter::Zivra_User_KEY_locationShareExpiration = QStringLiteral("locationShareExpiration");
const QString ZivraDBAdapter::Zivra_User_KEY_locationShareLatitude = QStringLiteral("locationShareLatitude");
const QString ZivraDBAdapter::Zivra_User_KEY_locationShareLongitude = QStringLiteral("locationShareLongitude");
const QString ZivraDBAdapter::Zivra_User_KEY_securityLevelId = QStringLiteral("securityLevelId");
const QString ZivraDBAdapter::Zivra_User_KEY_federationSource = QStringLiteral("federationSource");
const QString ZivraDBAdapter::Zivra_User_KEY_federationDomain = QStringLiteral("federationDomain");
const QString ZivraDBAdapter::Zivra_User_KEY_accountType = QStringLiteral("accountType");
const QString ZivraDBAdapter::Zivra_User_KEY_roomVersion = QStringLiteral("roomVersion");
const QString ZivraDBAdapter::Zivra_User_KEY_phoneNumber = QStringLiteral("phoneNumber");
const QString ZivraDBAdapter::Zivra_User_KEY_countryCode = QStringLiteral("countryCode");
const QString ZivraDBAdapter::Zivra_User_KEY_flags = QStringLiteral("flags");
const QString ZivraDBAdapter::Zivra_User_KEY_isSystemUser = QStringLiteral("isSystemUser");

const QString ZivraDBAdapter::Zivra_ConvoUser_KEY_user = QStringLiteral("user");
const QString ZivraDBAdapter::Zivra_ConvoUser_KEY_convo = QStringLiteral("convo");
const QString ZivraDBAdapter::Zivra_ConvoUser_KEY_userSigningKey = QStringLiteral("userSigningKey");
const QString ZivraDBAdapter::Zivra_ConvoUser_KEY_account = QStringLiteral("account");

const QString ZivraDBAdapter::Zivra_RoomMaster_KEY_master = QStringLiteral("master");
const QString ZivraDBAdapter::Zivra_RoomMaster_KEY_room = QStringLiteral("room");
const QString ZivraDBAdapter::Zivra_RoomMaster_KEY_account = QStringLiteral("account");

const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_convoID = QStringLiteral("convoID");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_msgID = QStringLiteral("msgID");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_msgKey = QStringLiteral("msgKey");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_senderUserIDHash = QStringLiteral("senderUserIDHash");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_senderAppIDHash = QStringLiteral("senderAppIDHash");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_msgType = QStringLiteral("msgType");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_ctlMsgType = QStringLiteral("ctlMsgType");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_timestamp = QStringLiteral("timestamp");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_idStateKey = QStringLiteral("idStateKey");
const QString ZivraDBAdapter::Zivra_SyncMsgEvents_KEY_account = QStringLiteral("account");

const QString ZivraDBAdapter::Zivra_FileVault_convo = QStringLiteral("convo");
const QString ZivraDBAdapter::Zivra_FileVault_guid = QStringLiteral("guid");
const QString ZivraDBAdapter::Zivra_FileVault_domain = QStringLiteral("domain");
const QString ZivraDBAdapter::Zivra_FileVault_key = QStringLiteral("key");
const QString ZivraDBAdapter::Zivra_FileVault_version = QStringLiteral("version");
const QString ZivraDBAdapter::Zivra_FileVault_fileHash = QStringLiteral("fileHash");
const QString ZivraDBAdapter::Zivra_FileVault_timestamp = QStringLiteral("timestamp");
const QString ZivraDBAdapter::Zivra_FileVault_fileData = QStringLiteral("fileData");

const QString ZivraDBAdapter::Zivra_KeyPair_KEY_dnd = QStringLiteral("dnd");
const QString ZivraDBAdapter::Zivra_KeyPair_KEY_expireTime = QStringLiteral("expireTime");
const QString ZivraDBAdapter::Zivra_KeyPair_KEY_identifier = QStringLiteral("identifier");
const QString ZivraDBAdapter::Zivra_KeyPair_KEY_privateKey = QStringLiteral("privateKey");
const QString ZivraDBAdapter::Zivra_KeyPair_KEY_publicKey = QStringLiteral("publicKey");
const QString ZivraDBAdapter::Zivra_KeyPair_KEY_timestamp = QStringLiteral("timestamp");
const QString ZivraDBAdapter::Zivra_KeyPair_KEY_threshold = QStringLiteral("threshold");

const QString ZivraDBAdapter::Zivra_Tombstone_vgroupId = QStringLiteral("vgroupId");
const QString ZivraDBAdapter::Zivra_Tombstone_timestamp = QStringLiteral("timestamp");

const QString ZivraDBAdapter::Zivra_Files_fileName = QStringLiteral("fileName");
const QString ZivraDBAdapter::Zivra_Files_state = QStringLiteral("state");

const QString ZivraDBAdapter::Zivra_Message_Translation_cid = QStringLiteral("cid");
const QString ZivraDBAdapter::Zivra_Message_Translation_sourceLanguage = QStringLiteral("sourceLanguage");
const QString ZivraDBAdapter::Zivra_Message_Translation_targetLanguage = QStringLiteral("targetLanguage");
const QString ZivraDBAdapter::Zivra_Message_Translation_translatedText = QStringLiteral("translatedText");
const QString ZivraDBAdapter::Zivra_Message_Translation_version = QStringLiteral("version");
const QString ZivraDBAdapter::Zivra_Message_Translation_errorID = QStringLiteral("errorID");
const QString ZivraDBAdapter::Zivra_Message_Translation_errorText = QStringLiteral("errorText");

const QString ZivraDBAdapter::Zivra_MlsChatMigration_KEY_chatIdOrig = QStringLiteral("chatIdOrig");
const QString ZivraDBAdapter::Zivra_MlsChatMigration_KEY_chatIdNew = QStringLiteral("chatIdNew");
const QString ZivraDBAdapter::Zivra_MlsChatMigration_KEY_migrateTime = QStringLiteral("migrateTime");

const QString ZivraDBAdapter::Zivra_UserAccount_KEY_id = QStringLiteral("_id");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_user = QStringLiteral("user");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_account = QStringLiteral("account");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_isBlocked = QStringLiteral("isBlocked");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_isStarred = QStringLiteral("isStarred");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_userCustomName = QStringLiteral("userCustomName");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_timeLastMsgRecv = QStringLiteral("timeLastMsgRecv");
const QString ZivraDBAdapter::Zivra_UserAccount_KEY_profileRefreshTime = QStringLiteral("profileRefreshTime");

const QString ZivraDBAdapter::ZivraIO_KeyValues_KEY_key = QStringLiteral("kvkey");
const QString ZivraDBAdapter::ZivraIO_KeyValues_value = QStringLiteral("kvvalue");

const QString ZivraDBAdapter::ZivraIO_MessageQueue_timestamp = QStringLiteral("timestamp");
const QString ZivraDBAdapter::ZivraIO_MessageQueue_type = QStringLiteral("type");
const QString ZivraDBAdapter::ZivraIO_MessageQueue_json = QStringLiteral("json");
const QString ZivraDBAdapter::ZivraIO_MessageQueue_has_attachment = QStringLiteral("has_attachment");

const QString ZivraDBAdapter::ZivraIO_Adapter_message_id = QStringLiteral("message_id");
const QString ZivraDBAdapter::ZivraIO_Adapter_filename = QStringLiteral("filename");
const QString ZivraDBAdapter::ZivraIO_Adapter_realfilename = QStringLiteral("realfilename");

const QString ZivraDBAdapter::ZivraIO_NetworkRooms_network = QStringLiteral("network");
const QString ZivraDBAdapter::ZivraIO_NetworkRooms_securityGroup = QStringLiteral("security_group");
const QString ZivraDBAdapter::ZivraIO_NetworkRooms_vGroupId = QStringLiteral("vGroupID");

const QString ZivraDBAdapter::ZivraIO_MessageStatus_messageCustomID = QStringLiteral("message_custom_id");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_user = QStringLiteral("user");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_status = QStringLiteral("status");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_statusMessage = QStringLiteral("status_message");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_sentDateTime = QStringLiteral("sent_datetime");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_readDateTime = QStringLiteral("read_datetime");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_ackDateTime = QStringLiteral("ack_datetime");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_meta = QStringLiteral("meta");
const QString ZivraDBAdapter::ZivraIO_MessageStatus_msgID = QStringLiteral("msgID");

const QString ZivraDBAdapter::ZivraIO_MessageIDTable_messageID = QStringLiteral("message_id");
const QString ZivraDBAdapter::ZivraIO_MessageIDTable_sender = QStringLiteral("sender");
const QString ZivraDBAdapter::ZivraIO_MessageIDTable_target = QStringLiteral("target");
const QString ZivraDBAdapter::ZivraIO_MessageIDTable_whenSent = QStringLiteral("when_sent");
const QString ZivraDBAdapter::ZivraIO_MessageIDTable_message = QStringLiteral("message");
const QString ZivraDBAdapter::ZivraIO_MessageIDTable_status = QStringLiteral("status");

namespace {

bool botApiEnabled()
{
    return ZivraCore::ZivraRuntime::m_runtimeSettingMask & ZivraCore::ZivraRuntime::RUNTIME_BOT_API_CLIENT;
}

// The tables of a new database, in creation order.
const QStringList &newTables()
{
    static const QStringList tables = {
        QStringLiteral(
            "CREATE TABLE Zivra_Account (_id INTEGER PRIMARY KEY, userName BLOB, appID BLOB, nextLoginTime BIGINT, "
            "failedLoginCount INTEGER, afEnable INTEGER, afSpeed INTEGER, needsBackup INTEGER, isNewUser INTEGER, "
            "connectPopup INTEGER, wasSynced INTEGER, devTest BLOB, wsSeed BLOB, defaultTTL BLOB, sessionTimeout BLOB, "
            "vibrateEnabled INTEGER, highE INTEGER, lastAPID INTEGER, gcmID TEXT, lastScanTime INTEGER, lastMsgId "
            "INTEGER DEFAULT 0, nextClientMSN INTEGER DEFAULT 1, nextExpectedClientMSN INTEGER DEFAULT 1, sortMode "
            "INTEGER, migrationDoneV3 INTEGER default 1, migrationDoneOnDeleteCascade INTEGER default 1, "
            "dbMigrationVersion INTEGER default 1, lastLogoutTime TEXT, ePrivateKey BLOB, ePrivateKeyMig INTEGER "
            "DEFAULT 1, userSigningKey BLOB, bVersion INTEGER DEFAULT 0, bootTime BIGINT DEFAULT 0, "
            "lastEnterpriseDirectoryUpdate BIGINT DEFAULT 0, networkId TEXT, networkName TEXT, networkAdminEmail TEXT, "
            "networkImage BLOB, networkVersion INTEGER DEFAULT 0, verifyInfo BLOB, envJson BLOB, refreshKey BLOB, "
            "rootKeys BLOB, complianceBotName BLOB, complianceBotUname BLOB, complianceBotKey BLOB, "
            "complianceBotEnabled INTEGER DEFAULT 0, prevReadReceiptConfig STRING, mlsClientIdentity BLOB, "
            "mlsClientSKey BLOB, mlsUserSKey BLOB, mlsDbKey BLOB, mlsBackupKey BLOB, ssoAccessToken TEXT, "
            "ssoRefreshToken TEXT, consentPopupUpdatedAt BIGINT DEFAULT 0, storedConsentPopupConfig TEXT, accountType "
            "INTEGER NOT NULL DEFAULT 1, serverUrl TEXT, serverId TEXT, mlsIdentity BLOB, mlsSecretKey BLOB, "
            "edgeLocalConfig BLOB, UNIQUE(serverId));"),
        QStringLiteral(
            "CREATE TABLE Zivra_Convo (_id INTEGER PRIMARY KEY, vGroupID TEXT, unreadMessages INTEGER, lastUser "
            "INTEGER, lastTimestamp INTEGER, account INTEGER DEFAULT 1, needsInfo INTEGER, vGroupTagSec BLOB, isSticky "
            "INTEGER, isHidden INTEGER, isConvoStarred INTEGER, destructTime INTEGER, shouldDisplayInConvoList "
            "INTEGER, convoType INTEGER, masterOfRoom INTEGER, roomPurpose VARCHAR(150), createdBy INTEGER, "
            "createdDate VARCHAR(35), guiVerificationState INTEGER, keyVerLastMsgType INTEGER, bor INTEGER DEFAULT "
            "-1,lastSortingTimestamp INTEGER DEFAULT 0, lastInboxTimestamp INTEGER DEFAULT 0, lastReadTimestamp "
            "INTEGER DEFAULT 0, lastViewTimestamp INTEGER DEFAULT 0, lastRecoverTimestamp INTEGER DEFAULT 0, "
            "convoFlags INTEGER DEFAULT 0, pendingRecovery INTEGER DEFAULT 0,roomVersion INTEGER DEFAULT 1, roomKey "
            "BLOB, roomGeneration INTEGER DEFAULT 0, unreadErrors INTEGER DEFAULT 0, isMLS INTEGER DEFAULT 0, "
            "isMLSSynced INTEGER DEFAULT 0, notificationData BLOB, rbacMask INTEGER DEFAULT 0, isMLSDowngrade INTEGER "
            "DEFAULT 0, tdfTags BLOB, lastTdfRefreshTime INTEGER DEFAULT 0, FOREIGN KEY(lastUser) REFERENCES "
            "Zivra_User(_id), FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON DELETE CASCADE, UNIQUE(vGroupID, "
            "account) );"),
        QStringLiteral(
            "CREATE TABLE Zivra_Message (_id INTEGER PRIMARY KEY, state INTEGER DEFAULT 0, msgID text, vGroupID TEXT, "
            "class INTEGER, readTimestamp INTEGER DEFAULT 0, timestamp INTEGER, usec INTEGER DEFAULT 0, type TEXT, "
            "convo INTEGER, destructTime INTEGER, appSender INTEGER, userSender INTEGER, senderAppID TEXT, "
            "senderUserID TEXT, bodyKey BLOB, bodyText STRING, bodyData BLOB, tMsgID STRING, ttl INTEGER, needsSync "
            "INTEGER DEFAULT 0, isRead INTEGER DEFAULT 0, bor INTEGER DEFAULT -1, isMsgStarred INTEGER DEFAULT 0, "
            "msgFileName TEXT DEFAULT NULL, skipCleanup INTEGER DEFAULT 0, clientMSN INTEGER DEFAULT 0, isHidden "
            "INTEGER DEFAULT 0, retryCount INTEGER DEFAULT 0, mention INTEGER DEFAULT 0, isUnreadError INTEGER DEFAULT "
            "0, rrTimestamp INTEGER DEFAULT 0, rrReceived INTEGER DEFAULT 0, isNetworkError INTEGER DEFAULT 0, "
            "isFileUploadError INTEGER DEFAULT 0, lastSendAttemptTimestamp INTEGER DEFAULT 0, account INTEGER DEFAULT "
            "1, FOREIGN KEY(convo) REFERENCES Zivra_Convo(_id), FOREIGN KEY(appSender) REFERENCES Zivra_App(_id), "
            "FOREIGN KEY(userSender) REFERENCES Zivra_User(_id));"),
        QStringLiteral(
            "CREATE TABLE Zivra_App (_id INTEGER PRIMARY KEY, appIDHash TEXT UNIQUE, appIDSec BLOB, pubKey BLOB, user "
            "TEXT, pubKey2 BLOB, verified INTEGER, ecSigningKeySig BLOB, needsSync INTEGER, serverStatus INTEGER "
            "DEFAULT 0, FOREIGN KEY(user) REFERENCES Zivra_User(userIDHash));"),
        QStringLiteral(
            "CREATE TABLE Zivra_User (_id INTEGER PRIMARY KEY, userIDHash TEXT UNIQUE, userIDSec BLOB, userAliasHash "
            "TEXT, userAlias BLOB, userNameSec BLOB, uspsSec BLOB, userImageSec BLOB, isInactive INTEGER, isNoDevices "
            "INTEGER DEFAULT 0, isNotFederated INTEGER DEFAULT 0, isSuspended INTEGER DEFAULT 0, account INTEGER, "
            "isNew INTEGER, isStarred INTEGER DEFAULT 0, isBlocked INTEGER DEFAULT 0, timeFound INTEGER DEFAULT 0, "
            "timeLastActive INTEGER DEFAULT 0, sendToVerifiedAppsOnly INTEGER, advancedIdentityVerification INTEGER, "
            "Verified INTEGER, useSecureMedia INTEGER, userSigningKey BLOB, profileTimeStamp INTEGER, networkFlag "
            "INTEGER, networkId TEXT, firstName VARCHAR(36), middleName VARCHAR(36), lastName VARCHAR(36), "
            "userCustomName TEXT, isBot INTEGER DEFAULT 0, isActiveBot INTEGER DEFAULT 0, profileRefreshTime INTEGER "
            "DEFAULT 0, locationShareAppID STRING, locationShareMsgID STRING, locationShareEditTime INTEGER DEFAULT 0, "
            "locationShareExpiration INTEGER DEFAULT 0, locationShareLatitude DOUBLE DEFAULT 0, "
            "locationShareLongitude DOUBLE DEFAULT 0, securityLevelId INTEGER DEFAULT 0, federationSource VARCHAR(24) "
            "DEFAULT NULL, federationDomain VARCHAR(256) DEFAULT NULL, accountType INTEGER DEFAULT 0, roomVersion "
            "INTEGER DEFAULT 1, phoneNumber VARCHAR(14) DEFAULT NULL, countryCode VARCHAR(3) DEFAULT NULL, flags "
            "INTEGER DEFAULT 0, isSystemUser INTEGER DEFAULT 0, FOREIGN KEY(account) REFERENCES Zivra_account(_id));"),
        QStringLiteral(
            "CREATE TABLE Zivra_ConvoUser (user INTEGER, convo INTEGER, userSigningKey BLOB, account INTEGER DEFAULT "
            "1, FOREIGN KEY(user) REFERENCES Zivra_User(_id) ON DELETE CASCADE, FOREIGN KEY(convo) REFERENCES "
            "Zivra_Convo(_id) ON DELETE CASCADE, FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON DELETE "
            "CASCADE, UNIQUE(user, convo, account) );"),
        QStringLiteral(
            "CREATE TABLE Zivra_RoomMaster (master INTEGER, room INTEGER, account INTEGER DEFAULT 1, FOREIGN "
            "KEY(master) REFERENCES Zivra_User(_id), FOREIGN KEY(room) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE, "
            "FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON DELETE CASCADE, UNIQUE(master, room, account) );"),
        QStringLiteral(
            "CREATE TABLE Zivra_SyncMsgEvents (convoID INTEGER, msgID TEXT, msgKey BLOB, senderUserIDHash TEXT, "
            "senderAppIDHash TEXT, msgType TEXT, ctlMsgType TEXT, timestamp INTEGER, idStateKey BLOB, account INTEGER "
            "DEFAULT 1, FOREIGN KEY(convoID) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE, UNIQUE(convoID, msgID) );"),
        QStringLiteral(
            "CREATE TABLE Zivra_FileVault (convo INTEGER, guid TEXT, domain TEXT, key BLOB, version INTEGER, fileHash "
            "TEXT, timestamp INTEGER, fileData BLOB, FOREIGN KEY(convo) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE "
            ");"),
        QStringLiteral("CREATE TABLE Zivra_KeyPair (dnd INTEGER, expireTime INTEGER, identifier INTEGER, privateKey "
                       "BLOB, publicKey BLOB, timestamp INTEGER, threshold INTEGER);"),
        QStringLiteral(
            "CREATE TABLE Zivra_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, code INTEGER, stringSec "
            "BLOB, FOREIGN KEY(msgRef) REFERENCES Zivra_Message(_id) ON DELETE CASCADE, FOREIGN KEY(userRef) "
            "REFERENCES Zivra_User(userIDHash) ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE Zivra_Tombstone (vgroupId VARCHAR(100) UNIQUE, timestamp INTEGER);"),
        QStringLiteral(
            "CREATE TABLE Zivra_Files (fileName TEXT UNIQUE, state INTEGER, destructTime INTEGER DEFAULT 0);"),
        QStringLiteral("CREATE TABLE Zivra_Message_Translation (cid INTEGER PRIMARY KEY, sourceLanguage VARCHAR(5), "
                       "targetLanguage VARCHAR(5), translatedText TEXT, version INTEGER, errorID INTEGER DEFAULT 0, "
                       "errorText TEXT, FOREIGN KEY(cid) REFERENCES Zivra_Message(_id) ON DELETE CASCADE);"),
        QStringLiteral(
            "CREATE TABLE Zivra_MlsChatMigration (chatIdOrig TEXT PRIMARY KEY, chatIdNew TEXT, migrateTime INTEGER);"),
        QStringLiteral(
            "CREATE TABLE Zivra_UserAccount (_id INTEGER PRIMARY KEY, user INTEGER, account INTEGER, isBlocked INTEGER "
            "DEFAULT 0, isStarred INTEGER DEFAULT 0, userCustomName TEXT, timeLastMsgRecv INTEGER DEFAULT 0, "
            "profileRefreshTime INTEGER DEFAULT 0, FOREIGN KEY(user) REFERENCES Zivra_User(_id) ON DELETE CASCADE, "
            "FOREIGN KEY(account) REFERENCES Zivra_Account(_id) ON DELETE CASCADE, UNIQUE(user, account) );"),
    };
    return tables;
}

} // namespace

QString ZivraDBAdapter::newTableStatement(const QString &table)
{
    const QString start = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (");
    for (const QString &sql : newTables()) {
        if (sql.startsWith(start))
            return sql;
    }
    return QString();
}

void ZivraDBAdapter::createDatabase(QSqlDatabase &db)
{
    execSQL(QStringLiteral("PRAGMA user_version = %1;").arg(DATABASE_VERSION), db);

    for (const QString &sql : newTables())
        execSQL(sql, db);

    if (botApiEnabled()) {
        const QString create = QStringLiteral("CREATE TABLE ");
        // The network rooms carry no foreign key: vGroupID is unique in
        // Zivra_Convo only together with account, and SQLite refuses every
        // change that would have to check a reference to it.
        const QString botTables[] = {
            QStringLiteral("CREATE TABLE ZivraIO_KeyValues (kvkey TEXT UNIQUE, kvvalue TEXT);"),
            create + TABLE_ZivraIO_MessageQueue + QStringLiteral("(id int primary key, ")
                + QStringLiteral("timestamp int NOT NULL, ") + QStringLiteral("type int, ")
                + QStringLiteral("json text NOT NULL, ") + QStringLiteral("has_attachment int )"),
            create + TABLE_ZivraIO_Attachments
                + QStringLiteral(" (id int primary key, message_id int NOT NULL, filename text NOT NULL, realfilename "
                                 "text NOT NULL, FOREIGN KEY (message_id) REFERENCES ")
                + TABLE_ZivraIO_MessageQueue + QStringLiteral("(id) ON DELETE CASCADE)"),
            create + Table_ZivraIO_NetworkRooms + QStringLiteral(" (id int primary key, ")
                + QStringLiteral("network text NOT NULL, security_group text, vGroupID text NOT NULL)"),
            create + Table_ZivraIO_MessageStatus
                + QStringLiteral(" (id int primary key, message_custom_id text NOT NULL, user text NOT NULL, status "
                                 "integer, status_message text, sent_datetime BIGINT, read_datetime BIGINT, "
                                 "ack_datetime BIGINT, meta text, msgID text)"),
            create + Table_ZivraIO_MessageIDTable
                + QStringLiteral(" (id int primary key, message_id TEXT NOT NULL UNIQUE, sender TEXT NOT NULL, "
                                 "target TEXT, when_sent TEXT, message TEXT, status INTEGER DEFAULT 0)"),
        };
        for (const QString &sql : botTables)
            execSQL(sql, db);
    }

    createIndices(db);
}

void ZivraDBAdapter::createIndices(QSqlDatabase &db)
{
    QMutexLocker locker(&m_lock);
    const QString indices[] = {
        QStringLiteral("CREATE INDEX Zivra_KeyPair_ident_Index ON Zivra_KeyPair (identifier)"),
        QStringLiteral("CREATE INDEX Zivra_Convo_lastTimestamp ON Zivra_Convo (lastTimestamp)"),
        QStringLiteral("CREATE INDEX Zivra_Message_msgID_Index ON Zivra_Message (msgID)"),
        QStringLiteral("CREATE INDEX Zivra_Message_vGroupID_Index ON Zivra_Message (vGroupID)"),
        QStringLiteral("CREATE INDEX Zivra_Message_convo_Index ON Zivra_Message (convo)"),
        QStringLiteral("CREATE INDEX Zivra_Message_time_Index  ON Zivra_Message (timestamp, usec)"),
        QStringLiteral("CREATE INDEX Zivra_Message_unread_Index ON Zivra_Message (convo, class, timestamp, usec)"),
        QStringLiteral("CREATE INDEX Zivra_Message_msgFileName_Index ON %1 (%2)")
            .arg(TABLE_Zivra_Message, Zivra_Message_KEY_msgFileName),
        QStringLiteral("CREATE INDEX Zivra_App_user_Index ON Zivra_App (user)"),
        QStringLiteral("CREATE INDEX Zivra_ConvoUser_convo_user_Index ON Zivra_ConvoUser (convo, user)"),
        QStringLiteral("CREATE INDEX Zivra_UserAliasHash ON %1 (%2)")
            .arg(TABLE_Zivra_User, Zivra_User_KEY_userAliasHash),
    };

    // On every start but the first these already exist: their failures are
    // expected and stay out of the log.
    m_noErrorLog = true;
    for (const QString &sql : indices)
        execSQL(sql, db);
    if (botApiEnabled()) {
        execSQL(QStringLiteral("CREATE INDEX messages_time_index ON ") + TABLE_ZivraIO_MessageQueue
                    + QStringLiteral(" (timestamp)"),
                db);
        execSQL(QStringLiteral("CREATE INDEX message_status_index ON ") + Table_ZivraIO_MessageStatus
                    + QStringLiteral(" (message_custom_id, user)"),
                db);
        execSQL(QStringLiteral("CREATE INDEX message_id_table_index ON ") + Table_ZivraIO_MessageIDTable
                    + QStringLiteral(" (message_id)"),
                db);
    }
    m_noErrorLog = false;
}

void ZivraDBAdapter::foreignKeyCheck(QSqlDatabase &db, bool testMode)
{
    QMutexLocker locker(&m_lock);
    int orphans = 0;
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
            qCritical() << "DATABASE FOREIGN KEY CHECK: check failed.";
            corruptionCheck(query.lastError());
        } else {
            if (testMode)
                qInfo() << "DATABASE FOREIGN KEY CHECK: performing check to detect orphan table records. (TEST MODE)";
            else
                qInfo()
                    << "DATABASE FOREIGN KEY CHECK: performing check to remove orphan table records. (PRODUCTION MODE)";

            struct Orphan
            {
                QString table;
                qint64 rowId;
                QString parent;
            };
            // Read every report before deleting: a deletion would change the
            // tables that the check is still walking.
            std::vector<Orphan> found;
            while (query.next())
                found.push_back({ query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toString() });
            query.finish();

            for (const Orphan &orphan : found) {
                if (testMode) {
                    qInfo() << "\tDetected Orphan (" << orphan.table << ":" << orphan.rowId
                            << ") Parent = " << orphan.parent;
                } else {
                    QSqlDatabase copy = db;
                    execSQL(QStringLiteral("DELETE FROM %1 WHERE ROWID = %2;").arg(orphan.table).arg(orphan.rowId),
                            copy);
                    qInfo() << "\tDeleted Orphan (" << orphan.table << ":" << orphan.rowId
                            << ") Parent = " << orphan.parent;
                }
                ++orphans;
            }
            qInfo() << "FOREIGN KEY CHECK: Total Orphans Found = " << orphans;
        }
    }

    if (testMode || orphans == 0)
        return;

    QSqlQuery validation(db);
    if (!validation.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
        qCritical() << "DATABASE FOREIGN KEY CHECK: Validation integrity check failed.";
        corruptionCheck(validation.lastError());
    } else if (validation.next()) {
        qCritical() << "DATABASE FOREIGN KEY CHECK: Validation failed, issues still persist. Check will be re-run "
                       "on app re-start.";
    } else {
        qInfo() << "DATABASE FOREIGN KEY CHECK: Validation succeeded. No further issues found, all good!";
    }
}
