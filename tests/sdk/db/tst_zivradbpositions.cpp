#include "db/zivradbadapter.h"
#include "runtime/zivraruntime.h"
#include "support/tempdatabase.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

using ZivraTest::TempDatabase;

namespace {

// A record's members in declaration order; they are all ints.
template<class Record>
std::vector<int> members(const QSqlRecord &result)
{
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % sizeof(int) == 0);
    const Record record(result);
    std::vector<int> out(sizeof(Record) / sizeof(int));
    std::memcpy(out.data(), &record, sizeof(Record));
    return out;
}

struct Case
{
    const char *record;
    std::function<std::vector<int>(const QSqlRecord &)> build;
    const char *select;
    // The columns each member stands for, in member order.
    const char *columns;
};

const Case kCases[] = {
    { "AccountIndexes", members<ZivraDBAdapter::AccountIndexes>, "SELECT * FROM Zivra_Account",
      "_id userName appID afEnable afSpeed needsBackup isNewUser connectPopup wasSynced devTest wsSeed refreshKey "
      "defaultTTL sessionTimeout vibrateEnabled ePrivateKey ePrivateKeyMig highE lastAPID gcmID lastLogoutTime "
      "lastScanTime lastMsgId nextClientMSN nextExpectedClientMSN sortMode migrationDoneV3 "
      "migrationDoneOnDeleteCascade userSigningKey bVersion bootTime lastEnterpriseDirectoryUpdate networkId "
      "networkName networkAdminEmail networkImage networkVersion verifyInfo envJson rootKeys complianceBotName "
      "complianceBotUname complianceBotKey complianceBotEnabled prevReadReceiptConfig consentPopupUpdatedAt "
      "storedConsentPopupConfig mlsClientIdentity mlsClientSKey mlsUserSKey mlsBackupKey mlsDbKey ssoAccessToken "
      "ssoRefreshToken accountType serverUrl serverId mlsIdentity mlsSecretKey edgeLocalConfig" },
    { "UserAccountIndexes", members<ZivraDBAdapter::UserAccountIndexes>, "SELECT * FROM Zivra_UserAccount",
      "_id user account isBlocked isStarred userCustomName timeLastMsgRecv profileRefreshTime" },
    { "AppIndexes", members<ZivraDBAdapter::AppIndexes>, "SELECT * FROM Zivra_App",
      "_id appIDHash appIDSec pubKey pubKey2 user pube pubid pubet verified ecSigningKeySig serverStatus" },
    { "KeyPairIndexes", members<ZivraDBAdapter::KeyPairIndexes>, "SELECT * FROM Zivra_KeyPair",
      "identifier timestamp expireTime privateKey publicKey threshold dnd" },
    { "ConvoIndexes", members<ZivraDBAdapter::ConvoIndexes>, "SELECT * FROM Zivra_Convo",
      "_id vGroupID unreadMessages lastTimestamp lastSortingTimestamp lastInboxTimestamp lastReadTimestamp "
      "lastViewTimestamp lastRecoverTimestamp needsInfo vGroupTagSec isSticky isHidden isConvoStarred destructTime "
      "shouldDisplayInConvoList convoType masterOfRoom roomPurpose createdBy createdDate bor guiVerificationState "
      "keyVerLastMsgType convoFlags pendingRecovery roomVersion roomKey roomGeneration unreadErrors isMLS "
      "isMLSSynced isMLSDowngrade notificationData rbacMask tdfTags lastTdfRefreshTime account" },
    { "UserIndexes", members<ZivraDBAdapter::UserIndexes>, "SELECT * FROM Zivra_User",
      "_id userCustomName userIDHash userAliasHash userIDSec userAlias userNameSec userSigningKey uspsSec "
      "useSecureMedia profileTimeStamp profileRefreshTime networkFlag networkId firstName middleName lastName "
      "isBlocked isInactive isNoDevices isNotFederated isSuspended isStarred isBot isActiveBot locationShareAppID "
      "locationShareMsgID locationShareEditTime locationShareExpiration locationShareLatitude locationShareLongitude "
      "timeFound timeLastActive Verified securityLevelId federationSource federationDomain accountType roomVersion "
      "phoneNumber countryCode flags isSystemUser" },
    { "MessageIndexes", members<ZivraDBAdapter::MessageIndexes>, "SELECT * FROM Zivra_Message",
      "_id state msgID vGroupID class readTimestamp timestamp usec rrTimestamp rrReceived type convo destructTime "
      "appSender userSender senderAppID senderUserID bodyKey bodyText bodyData tMsgID ttl bor needsSync isRead "
      "isMsgStarred msgFileName skipCleanup clientMSN isHidden retryCount mention isUnreadError isNetworkError "
      "isFileUploadError lastSendAttemptTimestamp account" },
    { "MessageTranslationCombineIndexes", members<ZivraDBAdapter::MessageTranslationCombineIndexes>,
      "SELECT * FROM Zivra_Message LEFT JOIN Zivra_Message_Translation ON Zivra_Message._id = "
      "Zivra_Message_Translation.cid",
      "_id state msgID vGroupID class readTimestamp timestamp usec rrTimestamp rrReceived type convo destructTime "
      "appSender userSender senderAppID senderUserID bodyKey bodyText bodyData tMsgID ttl bor needsSync isRead "
      "isMsgStarred msgFileName skipCleanup clientMSN isHidden retryCount mention isUnreadError isNetworkError "
      "isFileUploadError lastSendAttemptTimestamp account cid sourceLanguage targetLanguage translatedText version "
      "errorID errorText" },
    { "MessageResendIndexes", members<ZivraDBAdapter::MessageResendIndexes>, "SELECT * FROM Zivra_Message",
      "tMsgID vGroupID" },
    { "MessageGapIndexes", members<ZivraDBAdapter::MessageGapIndexes>, "SELECT * FROM Zivra_Message",
      "msgID vGroupID clientMSN" },
    { "GroupSyncMsgInfoIndexes", members<ZivraDBAdapter::GroupSyncMsgInfoIndexes>, "SELECT * FROM Zivra_SyncMsgEvents",
      "msgID msgKey senderUserIDHash senderAppIDHash msgType ctlMsgType timestamp" },
    { "ErrorIndexes", members<ZivraDBAdapter::ErrorIndexes>, "SELECT * FROM Zivra_Error",
      "_id msgRef userRef code stringSec" },
    { "MlsChatMigrationIndexes", members<ZivraDBAdapter::MlsChatMigrationIndexes>,
      "SELECT * FROM Zivra_MlsChatMigration", "chatIdOrig chatIdNew migrateTime" },
};

class PositionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSqlDatabase db = m_file.db();
        ZivraDBAdapter::createDatabase(db);
    }

    QSqlRecord result(const QString &select) const
    {
        QSqlQuery query(m_file.db());
        EXPECT_TRUE(query.exec(select)) << select.toStdString() << ": " << query.lastError().text().toStdString();
        return query.record();
    }

    // The declared columns of the tables a SELECT * joins, in result order,
    // as the schema itself lists them.
    QStringList declaredColumns(const QStringList &tables) const
    {
        QStringList columns;
        for (const QString &table : tables) {
            QSqlQuery query(m_file.db());
            EXPECT_TRUE(query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)));
            while (query.next())
                columns << query.value(1).toString().toLower();
        }
        return columns;
    }

    TempDatabase m_file { QStringLiteral("positions test key") };
};

QStringList tablesOf(const QString &select)
{
    QStringList tables;
    const QStringList words = select.split(u' ');
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == u"FROM" || words[i] == u"JOIN")
            tables << words[i + 1];
    }
    return tables;
}

} // namespace

TEST_F(PositionsTest, EveryMemberHoldsItsColumnsPositionInANewTable)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.record);
        const QStringList names = QString::fromUtf8(c.columns).split(u' ');
        const QStringList declared = declaredColumns(tablesOf(QString::fromUtf8(c.select)));
        const std::vector<int> got = c.build(result(QString::fromUtf8(c.select)));
        ASSERT_EQ(got.size(), size_t(names.size()));
        for (qsizetype i = 0; i < names.size(); ++i) {
            const int expected = int(declared.indexOf(names[i].toLower()));
            EXPECT_EQ(got[size_t(i)], expected) << names[i].toStdString();
        }
        // Only the device's three retired key columns are missing anywhere.
        const auto missing = std::count(got.begin(), got.end(), -1);
        EXPECT_EQ(missing, QByteArray(c.record) == "AppIndexes" ? 3 : 0);
    }
}

TEST_F(PositionsTest, ConvoPositionsFollowTheResultNotTheTable)
{
    const ZivraDBAdapter::ConvoIndexes all(result("SELECT * FROM Zivra_Convo"));
    EXPECT_EQ(all.id, 0);
    EXPECT_EQ(all.vGroupID, 1);
    EXPECT_EQ(all.unreadMessages, 2);
    EXPECT_EQ(all.lastTimestamp, 4);
    EXPECT_EQ(all.account, 5);

    const ZivraDBAdapter::ConvoIndexes picked(result("SELECT account, bor, VGROUPID FROM Zivra_Convo"));
    EXPECT_EQ(picked.account, 0);
    EXPECT_EQ(picked.bor, 1);
    EXPECT_EQ(picked.vGroupID, 2);
    EXPECT_EQ(picked.id, -1);
    EXPECT_EQ(picked.lastTimestamp, -1);
}

TEST_F(PositionsTest, ColumnsMissingFromTheResultAreMinusOne)
{
    const std::vector<int> message =
        members<ZivraDBAdapter::MessageIndexes>(result("SELECT _id, vGroupID FROM Zivra_Message"));
    ASSERT_EQ(message.size(), 37u);
    EXPECT_EQ(message[0], 0);
    EXPECT_EQ(message[3], 1);
    for (size_t i = 0; i < message.size(); ++i) {
        if (i != 0 && i != 3) {
            EXPECT_EQ(message[i], -1) << "member " << i;
        }
    }

    // Another table's result: only the names it shares are found.
    const ZivraDBAdapter::MessageIndexes fromConvo(result("SELECT * FROM Zivra_Convo"));
    EXPECT_EQ(fromConvo.vGroupID, 1);
    EXPECT_EQ(fromConvo.account, 5);
    EXPECT_EQ(fromConvo.msgID, -1);
    EXPECT_EQ(fromConvo.clientMSN, -1);
}

TEST_F(PositionsTest, UserQueryStringSelectsTheUserMembersInOrder)
{
    const QString expected = QStringLiteral(
        "SELECT _id,  userCustomName,  userIDHash,  userAliasHash,  UserIDSec,  userAlias,  userNameSec,  "
        "userSigningKey,  uspsSec,  useSecureMedia, profileTimeStamp, profileRefreshTime, networkFlag, networkId, "
        "firstName, middleName, lastName, isBlocked, isInactive, isNoDevices, isNotFederated, isSuspended, isStarred, "
        "isBot, isActiveBot, locationShareAppID, locationShareMsgID, locationShareEditTime, locationShareExpiration, "
        "locationShareLatitude, locationShareLongitude, timeFound, timeLastActive, Verified, securityLevelId, "
        "federationSource, federationDomain, accountType, roomVersion, phoneNumber, countryCode, flags, isSystemUser "
        "FROM Zivra_User");
    EXPECT_EQ(ZivraDBAdapter::UserIndexes::queryString(), expected);
    EXPECT_EQ(ZivraDBAdapter::UserIndexes::queryString(), expected);

    const std::vector<int> got =
        members<ZivraDBAdapter::UserIndexes>(result(ZivraDBAdapter::UserIndexes::queryString()));
    ASSERT_EQ(got.size(), 43u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], int(i)) << "member " << i;
}
