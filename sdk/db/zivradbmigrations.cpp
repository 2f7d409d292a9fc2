#include "db/zivradbadapter.h"

#include "libs/ZivraProto/messages/ConvoPrivateProperties.pb.h"

#include <QDebug>
#include <QSet>
#include <QVariant>

#include <string>
#include <utility>
#include <vector>

namespace {

const QString kAddInt0 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER DEFAULT 0");
const QString kAddInt1 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER DEFAULT 1");
const QString kAddInt1NotNull = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 1");
const QString kAddBlob = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 BLOB");
const QString kAddText = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT");
const QString kAddBigInt0 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 BIGINT DEFAULT 0");
const QString kAddString = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 STRING");
const QString kAddVarchar24 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 VARCHAR(24) DEFAULT NULL");
const QString kAddVarchar256 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 VARCHAR(256) DEFAULT NULL");
const QString kAddVarchar14 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 VARCHAR(14) DEFAULT NULL");
const QString kAddVarchar3 = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 VARCHAR(3) DEFAULT NULL");

void addColumn(const QString &templ, const QString &table, const QString &column)
{
    ZivraDBAdapter::runQuery(templ.arg(table, column));
}

// The columns of a new database's definitions of the rebuilt tables, in
// their order.
const QStringList kAccountColumns = {
    QStringLiteral("_id"),
    QStringLiteral("userName"),
    QStringLiteral("appID"),
    QStringLiteral("nextLoginTime"),
    QStringLiteral("failedLoginCount"),
    QStringLiteral("afEnable"),
    QStringLiteral("afSpeed"),
    QStringLiteral("needsBackup"),
    QStringLiteral("isNewUser"),
    QStringLiteral("connectPopup"),
    QStringLiteral("wasSynced"),
    QStringLiteral("devTest"),
    QStringLiteral("wsSeed"),
    QStringLiteral("defaultTTL"),
    QStringLiteral("sessionTimeout"),
    QStringLiteral("vibrateEnabled"),
    QStringLiteral("highE"),
    QStringLiteral("lastAPID"),
    QStringLiteral("gcmID"),
    QStringLiteral("lastScanTime"),
    QStringLiteral("lastMsgId"),
    QStringLiteral("nextClientMSN"),
    QStringLiteral("nextExpectedClientMSN"),
    QStringLiteral("sortMode"),
    QStringLiteral("migrationDoneV3"),
    QStringLiteral("migrationDoneOnDeleteCascade"),
    QStringLiteral("dbMigrationVersion"),
    QStringLiteral("lastLogoutTime"),
    QStringLiteral("ePrivateKey"),
    QStringLiteral("ePrivateKeyMig"),
    QStringLiteral("userSigningKey"),
    QStringLiteral("bVersion"),
    QStringLiteral("bootTime"),
    QStringLiteral("lastEnterpriseDirectoryUpdate"),
    QStringLiteral("networkId"),
    QStringLiteral("networkName"),
    QStringLiteral("networkAdminEmail"),
    QStringLiteral("networkImage"),
    QStringLiteral("networkVersion"),
    QStringLiteral("verifyInfo"),
    QStringLiteral("envJson"),
    QStringLiteral("refreshKey"),
    QStringLiteral("rootKeys"),
    QStringLiteral("complianceBotName"),
    QStringLiteral("complianceBotUname"),
    QStringLiteral("complianceBotKey"),
    QStringLiteral("complianceBotEnabled"),
    QStringLiteral("prevReadReceiptConfig"),
    QStringLiteral("mlsClientIdentity"),
    QStringLiteral("mlsClientSKey"),
    QStringLiteral("mlsUserSKey"),
    QStringLiteral("mlsDbKey"),
    QStringLiteral("mlsBackupKey"),
    QStringLiteral("ssoAccessToken"),
    QStringLiteral("ssoRefreshToken"),
    QStringLiteral("consentPopupUpdatedAt"),
    QStringLiteral("storedConsentPopupConfig"),
    QStringLiteral("accountType"),
    QStringLiteral("serverUrl"),
    QStringLiteral("serverId"),
    QStringLiteral("mlsIdentity"),
    QStringLiteral("mlsSecretKey"),
    QStringLiteral("edgeLocalConfig"),
};
const QStringList kConvoColumns = {
    QStringLiteral("_id"),
    QStringLiteral("vGroupID"),
    QStringLiteral("unreadMessages"),
    QStringLiteral("lastUser"),
    QStringLiteral("lastTimestamp"),
    QStringLiteral("account"),
    QStringLiteral("needsInfo"),
    QStringLiteral("vGroupTagSec"),
    QStringLiteral("isSticky"),
    QStringLiteral("isHidden"),
    QStringLiteral("isConvoStarred"),
    QStringLiteral("destructTime"),
    QStringLiteral("shouldDisplayInConvoList"),
    QStringLiteral("convoType"),
    QStringLiteral("masterOfRoom"),
    QStringLiteral("roomPurpose"),
    QStringLiteral("createdBy"),
    QStringLiteral("createdDate"),
    QStringLiteral("guiVerificationState"),
    QStringLiteral("keyVerLastMsgType"),
    QStringLiteral("bor"),
    QStringLiteral("lastSortingTimestamp"),
    QStringLiteral("lastInboxTimestamp"),
    QStringLiteral("lastReadTimestamp"),
    QStringLiteral("lastViewTimestamp"),
    QStringLiteral("lastRecoverTimestamp"),
    QStringLiteral("convoFlags"),
    QStringLiteral("pendingRecovery"),
    QStringLiteral("roomVersion"),
    QStringLiteral("roomKey"),
    QStringLiteral("roomGeneration"),
    QStringLiteral("unreadErrors"),
    QStringLiteral("isMLS"),
    QStringLiteral("isMLSSynced"),
    QStringLiteral("notificationData"),
    QStringLiteral("rbacMask"),
    QStringLiteral("isMLSDowngrade"),
    QStringLiteral("tdfTags"),
    QStringLiteral("lastTdfRefreshTime"),
};
const QStringList kConvoUserColumns = { QStringLiteral("user"), QStringLiteral("convo"),
                                        QStringLiteral("userSigningKey"), QStringLiteral("account") };
const QStringList kRoomMasterColumns = { QStringLiteral("master"), QStringLiteral("room"), QStringLiteral("account") };

// "(a, b) SELECT a, b" over the new definition's columns that the old table
// has: a column that the old table lacks would fail the copy and with it
// the whole rebuild, where the new table's default serves as well.
QString copyClause(QSqlDatabase &db, const QString &table, const QStringList &columns)
{
    QSet<QString> present;
    QSqlQuery info(db);
    if (info.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table))) {
        while (info.next())
            present.insert(info.value(1).toString());
    }
    QStringList copied;
    for (const QString &column : columns) {
        if (present.contains(column))
            copied << column;
    }
    const QString list = copied.join(QStringLiteral(", "));
    return QStringLiteral("(%1) SELECT %1").arg(list);
}

bool serializedSettings(quint64 preferences, qint64 muteExpiration, QByteArray &out)
{
    NotificationInfo info;
    info.set_preferences(preferences);
    info.set_muteexpiration(muteExpiration);
    std::string bytes;
    if (!info.SerializeToString(&bytes))
        return false;
    out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return true;
}

// Stores each (conversation, settings) pair; the number of rows written.
int storeSettings(const std::vector<std::pair<QString, QByteArray>> &rows)
{
    if (rows.empty())
        return 0;
    QSqlQuery update(ZivraDBAdapter::getConnection());
    if (!update.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                            .arg(ZivraDBAdapter::TABLE_Zivra_Convo, ZivraDBAdapter::Zivra_Convo_KEY_notificationData,
                                 ZivraDBAdapter::Zivra_Convo_KEY_vGroupID))) {
        qCritical() << "MIGRATION: could not prepare the notification settings update, error ="
                    << update.lastError().text();
        ZivraDBAdapter::corruptionCheck(update.lastError());
        return 0;
    }
    int stored = 0;
    for (const auto &[vGroupID, settings] : rows) {
        update.bindValue(0, settings);
        update.bindValue(1, vGroupID);
        if (update.exec()) {
            ++stored;
        } else {
            qCritical() << "MIGRATION: could not store notification settings, error =" << update.lastError().text();
            ZivraDBAdapter::corruptionCheck(update.lastError());
        }
    }
    update.finish();
    return stored;
}

// Conversations with flag bit 0 set that the query selects, muted without end.
std::vector<std::pair<QString, QByteArray>> mutedForever(const QString &sql)
{
    std::vector<std::pair<QString, QByteArray>> rows;
    QSqlQuery query = ZivraDBAdapter::runQuery(sql);
    if (!query.isActive())
        return rows;
    while (query.next()) {
        const QString vGroupID = query.value(0).toString();
        QByteArray settings;
        if (vGroupID.isEmpty() || !serializedSettings(1, -1, settings))
            continue;
        rows.emplace_back(vGroupID, settings);
    }
    query.finish();
    return rows;
}

void rebuildErrorTable(QSqlDatabase &db)
{
    QString copy =
        QStringLiteral("(_id, msgRef, userRef, code, stringSec) SELECT _id, msgRef, userRef, code, stringSec");
    if (ZivraDBAdapter::recreateTable(
            db, ZivraDBAdapter::TABLE_Zivra_Error,
            QStringLiteral("CREATE TABLE Zivra_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, code "
                           "INTEGER, stringSec BLOB, FOREIGN KEY(msgRef) REFERENCES Zivra_Message(_id) ON DELETE "
                           "CASCADE, FOREIGN KEY(userRef) REFERENCES Zivra_User(userIDHash) ON DELETE CASCADE )"),
            copy, false))
        qInfo() << "MIGRATION: Zivra_Error Table migrated.";
    else
        qCritical() << "MIGRATION: Failed, Zivra_Error Table not migrated.";
}

} // namespace

void ZivraDBAdapter::migration01(QSqlDatabase &db)
{
    execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(TABLE_Zivra_Thumbnail), db);
    rebuildErrorTable(db);
}

void ZivraDBAdapter::migration02(QSqlDatabase &db)
{
    bool cascades = false;
    {
        QSqlQuery query = runQuery(QStringLiteral("PRAGMA foreign_key_list(%1);").arg(TABLE_Zivra_Error));
        if (query.isActive() && query.next()) {
            const QVariant onDelete = query.value(QStringLiteral("on_delete"));
            cascades = onDelete.typeId() == QMetaType::QString && onDelete.toString() == QLatin1String("CASCADE");
        }
        query.finish();
    }
    if (cascades) {
        qInfo() << "MIGRATION: Zivra_Error Table not needed as it was already performed";
        return;
    }
    rebuildErrorTable(db);
}

void ZivraDBAdapter::migration03(QSqlDatabase &)
{
    QString enabledDefault = QStringLiteral("0");
    {
        QSqlQuery names =
            runQuery(QStringLiteral("SELECT %1 from Zivra_Account").arg(Zivra_Account_KEY_complianceBotUname));
        if (names.isActive()) {
            while (names.next()) {
                if (!names.value(0).toByteArray().isEmpty())
                    enabledDefault = QStringLiteral("1");
            }
        }
        names.finish();
    }

    // The column is expected to be missing: its probe stays out of the log.
    m_noErrorLog = true;
    QSqlQuery probe =
        runQuery(QStringLiteral("SELECT %1 from %2").arg(Zivra_Account_KEY_complianceBotEnabled, TABLE_Zivra_Account));
    m_noErrorLog = false;
    const bool present = probe.isActive();
    probe.finish();
    if (!present)
        runQuery(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER DEFAULT %3")
                     .arg(TABLE_Zivra_Account, Zivra_Account_KEY_complianceBotEnabled, enabledDefault));
}

void ZivraDBAdapter::migration04(QSqlDatabase &)
{
    runQuery(QStringLiteral("CREATE INDEX Zivra_UserAliasHash ON %1 (%2)")
                 .arg(TABLE_Zivra_User, Zivra_User_KEY_userAliasHash));
}

void ZivraDBAdapter::migration05(QSqlDatabase &)
{
    addColumn(kAddVarchar24, TABLE_Zivra_User, Zivra_User_KEY_federationSource);
    addColumn(kAddVarchar256, TABLE_Zivra_User, Zivra_User_KEY_federationDomain);
}

void ZivraDBAdapter::migration06(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_User, Zivra_User_KEY_accountType);
}

void ZivraDBAdapter::migration07(QSqlDatabase &)
{
    addColumn(kAddInt1, TABLE_Zivra_User, Zivra_User_KEY_roomVersion);
    addColumn(kAddInt1, TABLE_Zivra_Convo, Zivra_Convo_KEY_roomVersion);
    addColumn(kAddBlob, TABLE_Zivra_Convo, Zivra_Convo_KEY_roomKey);
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_roomGeneration);
}

void ZivraDBAdapter::migration08(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_mention);
}

void ZivraDBAdapter::migration09(QSqlDatabase &)
{
    addColumn(kAddVarchar14, TABLE_Zivra_User, Zivra_User_KEY_phoneNumber);
    addColumn(kAddVarchar3, TABLE_Zivra_User, Zivra_User_KEY_countryCode);
}

void ZivraDBAdapter::migration10(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_isUnreadError);
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_unreadErrors);
}

void ZivraDBAdapter::migration11(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_rrTimestamp);
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_rrReceived);
}

void ZivraDBAdapter::migration12(QSqlDatabase &)
{
    addColumn(kAddString, TABLE_Zivra_Account, Zivra_Account_KEY_prevReadReceiptConfig);
}

void ZivraDBAdapter::migration13(QSqlDatabase &db)
{
    execSQL(QStringLiteral("CREATE TABLE Zivra_Message_Translation ( cid INTEGER PRIMARY KEY, sourceLanguage "
                           "VARCHAR(5), targetLanguage VARCHAR(5), translatedText TEXT, version INTEGER, errorID "
                           "INTEGER DEFAULT 0, errorText TEXT, FOREIGN KEY(cid) REFERENCES Zivra_Message(_id) ON "
                           "DELETE CASCADE );"),
            db);
}

void ZivraDBAdapter::migration14(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_isNetworkError);
}

void ZivraDBAdapter::migration15(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_isFileUploadError);
}

void ZivraDBAdapter::migration16(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_User, Zivra_User_KEY_flags);
}

void ZivraDBAdapter::migration17(QSqlDatabase &)
{
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsClientIdentity);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsClientSKey);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsUserSKey);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsDbKey);
}

void ZivraDBAdapter::migration18(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_isMLS);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsBackupKey);
}

void ZivraDBAdapter::migration19(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_User, Zivra_User_KEY_isSystemUser);
}

// Versions 20 and 21 changed nothing; the chain goes from 19 to 22.
void ZivraDBAdapter::migration20(QSqlDatabase &) { }

void ZivraDBAdapter::migration21(QSqlDatabase &) { }

void ZivraDBAdapter::migration22(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_isMLSSynced);
    runQuery(QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %3 = 1")
                 .arg(TABLE_Zivra_Convo, Zivra_Convo_KEY_isMLSSynced, Zivra_Convo_KEY_isMLS));
}

void ZivraDBAdapter::migration23(QSqlDatabase &)
{
    addColumn(kAddBlob, TABLE_Zivra_Convo, Zivra_Convo_KEY_notificationData);
    const int stored =
        storeSettings(mutedForever(QStringLiteral("SELECT %1 FROM %2 WHERE (%3 & 1) > 0")
                                       .arg(Zivra_Convo_KEY_vGroupID, TABLE_Zivra_Convo, Zivra_Convo_KEY_convoFlags)));
    if (stored > 0)
        qDebug() << "migration23:" << stored << "convos migrated from @Me";
}

void ZivraDBAdapter::migration24(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_rbacMask);
}

void ZivraDBAdapter::migration25(QSqlDatabase &)
{
    // The stored settings may have come from the user's other devices: bytes
    // that do not parse are left as they are.
    std::vector<std::pair<QString, QByteArray>> corrected;
    {
        QSqlQuery query = runQuery(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %2 IS NOT NULL")
                                       .arg(Zivra_Convo_KEY_vGroupID, Zivra_Convo_KEY_notificationData,
                                            Zivra_Convo_KEY_convoFlags, TABLE_Zivra_Convo));
        if (query.isActive()) {
            while (query.next()) {
                const QString vGroupID = query.value(0).toString();
                if (vGroupID.isEmpty())
                    continue;
                const QByteArray stored = query.value(1).toByteArray();
                NotificationInfo info;
                if (!info.ParseFromArray(stored.constData(), static_cast<int>(stored.size()))) {
                    qWarning() << "migration25: unreadable notification settings kept for" << vGroupID;
                    continue;
                }
                if (!info.has_preferences() || (info.preferences() & 0x08) != 0)
                    continue;
                const quint64 muted = static_cast<quint64>(query.value(2).toLongLong()) & 1;
                QByteArray settings;
                if (serializedSettings(muted, muted ? -1 : 0, settings))
                    corrected.emplace_back(vGroupID, settings);
            }
        }
        query.finish();
    }
    int stored = storeSettings(corrected);
    stored += storeSettings(mutedForever(QStringLiteral("SELECT %1 FROM %2 WHERE (%3 & 1) > 0 AND %4 IS NULL")
                                             .arg(Zivra_Convo_KEY_vGroupID, TABLE_Zivra_Convo,
                                                  Zivra_Convo_KEY_convoFlags, Zivra_Convo_KEY_notificationData)));
    if (stored > 0)
        qDebug() << "migration25:" << stored << "convos adjusted from migration23";
}

void ZivraDBAdapter::migration26(QSqlDatabase &)
{
    runQuery(QStringLiteral("CREATE TABLE %1 (%2 TEXT PRIMARY KEY, %3 TEXT, %4 INTEGER)")
                 .arg(TABLE_Zivra_MlsChatMigration, Zivra_MlsChatMigration_KEY_chatIdOrig,
                      Zivra_MlsChatMigration_KEY_chatIdNew, Zivra_MlsChatMigration_KEY_migrateTime));
}

void ZivraDBAdapter::migration27(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_isMLSDowngrade);
}

void ZivraDBAdapter::migration28(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Message, Zivra_Message_KEY_lastSendAttemptTimestamp);
}

void ZivraDBAdapter::migration29(QSqlDatabase &)
{
    addColumn(kAddText, TABLE_Zivra_Account, Zivra_Account_KEY_ssoAccessToken);
    addColumn(kAddText, TABLE_Zivra_Account, Zivra_Account_KEY_ssoRefreshToken);
}

void ZivraDBAdapter::migration30(QSqlDatabase &)
{
    addColumn(kAddBlob, TABLE_Zivra_Convo, Zivra_Convo_KEY_tdfTags);
}

void ZivraDBAdapter::migration31(QSqlDatabase &)
{
    addColumn(kAddInt0, TABLE_Zivra_Convo, Zivra_Convo_KEY_lastTdfRefreshTime);
}

void ZivraDBAdapter::migration32(QSqlDatabase &)
{
    addColumn(kAddBigInt0, TABLE_Zivra_Account, Zivra_Account_KEY_consentPopupUpdatedAt);
    addColumn(kAddText, TABLE_Zivra_Account, Zivra_Account_KEY_storedConsentPopupConfig);
}

void ZivraDBAdapter::migration33(QSqlDatabase &db)
{
    addColumn(kAddInt1NotNull, TABLE_Zivra_Account, Zivra_Account_KEY_accountType);
    addColumn(kAddText, TABLE_Zivra_Account, Zivra_Account_KEY_serverUrl);
    addColumn(kAddText, TABLE_Zivra_Account, Zivra_Account_KEY_serverId);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsIdentity);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_mlsSecretKey);
    addColumn(kAddBlob, TABLE_Zivra_Account, Zivra_Account_KEY_edgeLocalConfig);

    addColumn(kAddInt1, TABLE_Zivra_ConvoUser, Zivra_ConvoUser_KEY_account);
    addColumn(kAddInt1, TABLE_Zivra_RoomMaster, Zivra_RoomMaster_KEY_account);
    addColumn(kAddInt1, TABLE_Zivra_Message, Zivra_Message_KEY_account);
    addColumn(kAddInt1, TABLE_Zivra_SyncMsgEvents, Zivra_SyncMsgEvents_KEY_account);

    runQuery(QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %2 IS NULL").arg(TABLE_Zivra_Convo, Zivra_Convo_KEY_account));

    execSQL(QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, %3 INTEGER, %4 INTEGER, %5 INTEGER DEFAULT 0, %6 "
                           "INTEGER DEFAULT 0, %7 TEXT, %8 INTEGER DEFAULT 0, %9 INTEGER DEFAULT 0, FOREIGN KEY(%3) "
                           "REFERENCES %10(_id) ON DELETE CASCADE, FOREIGN KEY(%4) REFERENCES %11(_id) ON DELETE "
                           "CASCADE, UNIQUE(%3, %4) )")
                .arg(TABLE_Zivra_UserAccount, Zivra_UserAccount_KEY_id, Zivra_UserAccount_KEY_user,
                     Zivra_UserAccount_KEY_account, Zivra_UserAccount_KEY_isBlocked, Zivra_UserAccount_KEY_isStarred,
                     Zivra_UserAccount_KEY_userCustomName, Zivra_UserAccount_KEY_timeLastMsgRecv,
                     Zivra_UserAccount_KEY_profileRefreshTime)
                .arg(TABLE_Zivra_User, TABLE_Zivra_Account),
            db);

    execSQL(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6, %7, %8) SELECT %9, %10, %11, %12, %13, %14, %15 FROM "
                           "%16 WHERE %10 = 1")
                .arg(TABLE_Zivra_UserAccount, Zivra_UserAccount_KEY_user, Zivra_UserAccount_KEY_account,
                     Zivra_UserAccount_KEY_isBlocked, Zivra_UserAccount_KEY_isStarred,
                     Zivra_UserAccount_KEY_userCustomName, Zivra_UserAccount_KEY_timeLastMsgRecv,
                     Zivra_UserAccount_KEY_profileRefreshTime, Zivra_User_KEY_id)
                .arg(Zivra_User_KEY_account, Zivra_User_KEY_isBlocked, Zivra_User_KEY_isStarred,
                     Zivra_User_KEY_userCustomName, Zivra_User_KEY_timeLastMsgRecv, Zivra_User_KEY_profileRefreshTime,
                     TABLE_Zivra_User),
            db);
}

void ZivraDBAdapter::migration34(QSqlDatabase &db)
{
    QString copy = copyClause(db, TABLE_Zivra_Account, kAccountColumns);
    if (recreateTable(db, TABLE_Zivra_Account, newTableStatement(TABLE_Zivra_Account), copy, true))
        qInfo() << "MIGRATION 34: Account table migrated.";
    else
        qCritical() << "MIGRATION 34: Account table migration failed.";

    copy = copyClause(db, TABLE_Zivra_Convo, kConvoColumns);
    if (recreateTable(db, TABLE_Zivra_Convo, newTableStatement(TABLE_Zivra_Convo), copy, true)) {
        execSQL(QStringLiteral("CREATE INDEX Zivra_Convo_lastTimestamp ON Zivra_Convo (lastTimestamp)"), db);
        qInfo() << "MIGRATION 34: Convo table migrated.";
    } else {
        qCritical() << "MIGRATION 34: Convo table migration failed.";
    }

    copy = copyClause(db, TABLE_Zivra_ConvoUser, kConvoUserColumns);
    if (recreateTable(db, TABLE_Zivra_ConvoUser, newTableStatement(TABLE_Zivra_ConvoUser), copy, true))
        qInfo() << "MIGRATION 34: ConvoUser table migrated.";
    else
        qCritical() << "MIGRATION 34: ConvoUser table migration failed.";

    copy = copyClause(db, TABLE_Zivra_RoomMaster, kRoomMasterColumns);
    if (recreateTable(db, TABLE_Zivra_RoomMaster, newTableStatement(TABLE_Zivra_RoomMaster), copy, true))
        qInfo() << "MIGRATION 34: RoomMaster table migrated.";
    else
        qCritical() << "MIGRATION 34: RoomMaster table migration failed.";
}
