#include <gtest/gtest.h>

#include <QStringList>

#include <limits>

#include "support/logcapture.h"
#include "util/zivraapicode.h"

namespace {

#define SUPPORT "support@zivra.com"

struct CodeText
{
    int code;
    const char *text;
};

const CodeText kApiCodes[] = {
    { -100, "Request aborted due to network error, or service unavailable." },
    { -34, "No verified apps found for %1" },
    { -33, "Automatic verification of %1 key has failed. If this error persists, please contact " SUPPORT },
    { -2, "Zivra status unknown." },
    { -1, "Zivra status is blob." },
    { 0, "Zivra status OK." },
    { 1, "Unexpected Zivra database error." },
    { 2, "%1 is not a valid zivraID." },
    { 3, "Your account has been suspended. If you feel this is in error please contact us by email at " SUPPORT },
    { 4, "Your app is currently suspended. \nIf you feel this is in error, please contact " SUPPORT },
    { 5, "Device not in the account" },
    { 6, "Email already exists" },
    { 7, "App already exists" },
    { 8, "Device ID change detected." },
    { 9, "Validation Error" },
    { 10, "Your current privacy settings do not allow you to message %1." },
    { 11, "%1 is not currently accepting messages from you." },
    { 12,
      "The username you entered does not currently have Sync mode enabled. \nPlease enable it from the Account screen "
      "on an existing device." },
    { 13, "Either the username or password you entered was invalid." },
    { 14,
      "A maximum amount of attempts has been reached while trying to Sync this Zivra ID within the last 24 hours.  "
      "Please try again after waiting 24 hours.  If you believe this is an error, please contact Zivra support." },
    { 15,
      "You have previously logged in to Zivra using an Android device \nwith the tag %1. \nTap \"Continue\" to suspend "
      "your old app and continue or tap \"Cancel\"  \nto go back and change the tag you have selected." },
    { 16, "Empty user list." },
    { 17, "AES Decryption Error." },
    { 18, "SIEM Rate Limit." },
    { 19, "Device banned" },
    { 20, "Cache OK" },
    { 21,
      "Zivra has detected that your privacy list is out of date \nand is currently being updated. Please retry when "
      "the update has completed." },
    { 22, "You can't perform a search for your own username." },
    { 23, "ECC max keys." },
    { 24, "%1 is currently not an active user." },
    { 25, "Voice connection error." },
    { 26, "Migration error." },
    { 27, "No devices for self user." },
    { 28,
      "An unknown error has occured while registering your account.  If you continue to see this message, please "
      "contact Zivra support." },
    { 29, "Invalid business email domain" },
    { 30, "Wrong cell auth code" },
    { 31, "attempt to join the specified network is invalid/unauthorized" },
    { 33, "Registration Token has expired" },
    { 34, "Cannot provision into SCIF network" },
    { 35, "Cannot provision into PRO network" },
    { 50, "Voice connection error." },
    { 51, "User not migrated" },
    { 52, "Two-factor authentication enabled, login requires one-time passcode." },
    { 53, "Two-factor authentication already enabled, 2FA configuration request denied." },
    { 54, "User Key already set." },
    { 55, "SSO Provisioning failed." },
    { 56, "SSO Session has expired, please reauthenticate to log back in." },
    { 57, "SSO Session tokens are invalid for login, please reauthenticate to log back in." },
    { 58, "Your Network uses SSO, please enter your Company_ID" },
    { 59, "You are active in another Network, please login to your appropriate network." },
    { 60,
      "There was an error loading the Hoxa configuration from the server. Please try again later or contact support if "
      "the issue persists." },
    { 61, "Please assign another administrator to this network before leaving." },
    { 62, "An incorrect verification code was entered" },
    { 63, "Device has been reset for previously removed/deleted user acount." },
    { 65, "Error - service unreachable 65. Please try again later or contact support if the issue persists." },
    { 76, "Unauthorized users." },
    { 77, "The session has expired." },
    { 81, "Issue interfacing with TDF provider." },
    { 1062,
      "There was a problem initializing the database. You must click 'Reset App' below to fix the issue. Please be "
      "advised you may experience a loss in data." },
    { 1063, "A verification code is required to register" },
    { 2000, "Message compose failure, could not create message." },
    { 2001, "Server network failure, no connectivity to server." },
    { 2002, "Message delivery failure, check your network connection." },
    { 2003, "Message upload failure, general server processing error." },
    { 2004, "Message upload failure, rejected by server as possible duplicate." },
    { 2005, "Message upload failure, missing compliance information." },
    { 2012, "Room state error, invalid metadata/membership fields." },
    { 2013, "Room state error, invalid room generation, does not match server." },
    { 2014, "Room state error, sender is not member of room." },
    { 2015, "Room state error, sender attempting to execute room state operations, but not moderator." },
    { 2016, "Room state error, no moderators left in room, last moderator cannot leave." },
    { 2017, "Room state error, room not found." },
    { 3000, "MLS general processing error." },
    { 3001, "MLS users not found." },
    { 3002, "MLS required commit failed." },
    { 3003, "MLS duplicate message." },
    { 3004, "MLS operation missing required metadata. " },
    { 3005, "MLS service is disabled for network or operation. " },
};

const CodeText kStatuses[] = {
    { 1, "Success!" },
    { 0, "Internal error inside the libZivraCore library." },
    { -1, "An unknown error has occurred." },
    { -2,
      "One of the fields that has been passed into the library did not pass validation EX: Has a letter when all "
      "numbers required" },
    { -3,
      "A registration context is already in progress. This should be handled as a singleton. The library can only "
      "handle one at a time." },
    { -4,
      "A registration context command has been passed into the library without a registration context having been "
      "created" },
    { -5,
      "A session was attempted to be created while another session is already in progress.  Like registration, a "
      "ZivraSession must be a singleton. A logout must happen on the previous session before starting a new one." },
    { -6, "A session command has been passed into the library while there is no active session" },
    { -7, "Login Error - Incorrect Password" },
    { -8, "The session has been corrupted by a previous command, please contact support" },
    { -9,
      "You are attempting to call a function on a compose context, even though one does not exist. Make sure to read "
      "the documentation and balance your initCompose and endCompose calls" },
    { -10, "The library could not find the recipient you are looking for" },
    { -11,
      "You are attempting to call a compose context function that is not available in the current compose type. Please "
      "check the documention of ZivraComposeCtx" },
    { -12, "The Self Destruct time you attempted to set is invalid. Valid values are 1 Sec - 7 days (In seconds)" },
    { -13, "You have already added the maximum amount of attachments" },
    { -14, "You are attempting to delete an attachment that does not exist (check slot number)" },
    { -15,
      "You are attempting to send a message that is empty. A message must have at least a body or attachment to be "
      "sent" },
    { -16, "The key for this message is missing" },
    { -17, "You are attempting to send a message with 0 recipients" },
    { -18, "You are attempting to add an attachment with a slot number that has already been used" },
    { -19, "There was an error decrypting the input to a function" },
    { -20, "The decode context already exists (this error can be ignored since a duplicate is not created)" },
    { -21, "A decode context can't be found for the msgID provided" },
    { -22, "You are trying to perform an ZivraInbox function on a ZivraOutbox object" },
    { -23, "The message has failed to unlock properly" },
    { -24, "You can't perform the function you requested because the message in question has not been unlocked" },
    { -25, "You are trying to perform a TxtMessage/Attachment function on an audio message or visa versa" },
    { -26, "The messsage you are attempting to open is corrupted" },
    { -27, "You are trying to perform a privacy management function without initializing the privacy manager" },
    { -28, "You are trying to access a contact query that does not exist" },
    { -29, "No contact query is in progress even though you are trying to access one" },
    { -30, "You are looking for an encode context that does not exist or has already been closed" },
    { -31, "A ECC Key downloaded had a bad signature" },
    { -201, "Please quit all instances and Zivra Apps and restart" },
};

const char kDefaultMessage[] =
    "An unknown error has occurred [%1]. \nIf you continue to see this message please contact Zivra support.";

class ApiCodeTable : public ::testing::TestWithParam<CodeText>
{
};

TEST_P(ApiCodeTable, MessageOfEveryListedCode)
{
    const CodeText row = GetParam();
    ZivraAPICodeStrings strings;
    EXPECT_EQ(strings.getZivraAPICodeString(row.code), QString::fromUtf8(row.text));
    // An empty argument leaves every message as it stands, "%1" included.
    EXPECT_EQ(ZivraAPICode(row.code).toString(QString()), QString::fromUtf8(row.text));
}

INSTANTIATE_TEST_SUITE_P(AllCodes, ApiCodeTable, ::testing::ValuesIn(kApiCodes));

class StatusTable : public ::testing::TestWithParam<CodeText>
{
};

TEST_P(StatusTable, TextOfEveryListedStatus)
{
    const CodeText row = GetParam();
    EXPECT_EQ(ZivraStatus(row.code).toString(), QString::fromUtf8(row.text));
    EXPECT_EQ(ZivraStatusStrings().getStatusString(row.code), QString::fromUtf8(row.text));
}

INSTANTIATE_TEST_SUITE_P(AllStatuses, StatusTable, ::testing::ValuesIn(kStatuses));

TEST(ApiCodeTableShape, HoldsSeventyEightCodesAndUnlistedOnesTakeTheDefault)
{
    EXPECT_EQ(std::size(kApiCodes), 78u);
    ZivraAPICodeStrings strings;
    for (int code : { -101, -35, -3, 32, 36, 42, 64, 66, 78, 80, 82, 1061, 1064, 2006, 2011, 2018, 2999, 3006 })
        EXPECT_EQ(strings.getZivraAPICodeString(code), QString::fromUtf8(kDefaultMessage)) << code;
}

struct ToStringCase
{
    int code;
    const char *arg;
    const char *expected;
};

class ApiCodeToString : public ::testing::TestWithParam<ToStringCase>
{
};

TEST_P(ApiCodeToString, SubstitutesOnlyANonEmptyArgument)
{
    const ToStringCase c = GetParam();
    EXPECT_EQ(ZivraAPICode(c.code).toString(QString::fromUtf8(c.arg)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiCodeToString,
                         ::testing::Values(ToStringCase { 2, "bob", "bob is not a valid zivraID." },
                                           ToStringCase { 2, "", "%1 is not a valid zivraID." },
                                           ToStringCase { 5, "bob", "Device not in the account" },
                                           ToStringCase {
                                               42, "42",
                                               "An unknown error has occurred [42]. \nIf you continue to see this "
                                               "message please contact Zivra support." },
                                           ToStringCase { 42, "", kDefaultMessage },
                                           ToStringCase { -33, "ECC",
                                                          "Automatic verification of ECC key has failed. If this error "
                                                          "persists, please contact " SUPPORT },
                                           ToStringCase { 0, "x", "Zivra status OK." }));

TEST(ApiCodeToString, CodesTwentyFiveAndFiftyShareTheirText)
{
    EXPECT_EQ(ZivraAPICode(25).toString(), ZivraAPICode(50).toString());
    EXPECT_EQ(ZivraAPICode(50).toString(), QStringLiteral("Voice connection error."));
}

struct ParseCase
{
    QByteArray bytes;
    int expected;
    bool writesOut;
    bool warns;
};

class ApiCodeFromBytes : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ApiCodeFromBytes, ParsesDecimalThirtyTwoBitCodes)
{
    const ParseCase c = GetParam();
    ZivraTest::LogCapture log;
    int out = 12345;
    const ZivraAPICode code = ZivraAPICode::fromByteArray(c.bytes, &out);
    EXPECT_EQ(code.code(), c.expected);
    EXPECT_EQ(out, c.writesOut ? c.expected : 12345);
    EXPECT_EQ(log.contains(QStringLiteral("ZivraAPICode: empty input")), c.warns);
    // A null out pointer is allowed.
    EXPECT_EQ(ZivraAPICode::fromByteArray(c.bytes, nullptr).code(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiCodeFromBytes,
                         ::testing::Values(ParseCase { "77", 77, true, false }, ParseCase { "77a", -2, false, false },
                                           ParseCase { "", -2, false, true },
                                           ParseCase { "4294967296", -2, false, false },
                                           ParseCase { "2147483647", 2147483647, true, false },
                                           ParseCase { "-2147483648", std::numeric_limits<int>::min(), true, false },
                                           ParseCase { "2147483648", -2, false, false },
                                           ParseCase { "-2", -2, true, false }, ParseCase { "0", 0, true, false },
                                           ParseCase { "abc", -2, false, false }));

struct UnknownStatusCase
{
    int status;
    const char *expected;
};

class StatusUnknown : public ::testing::TestWithParam<UnknownStatusCase>
{
};

TEST_P(StatusUnknown, UnlistedStatusGivesUnknownErrorWithTheNumber)
{
    const UnknownStatusCase c = GetParam();
    EXPECT_EQ(ZivraStatus(c.status).toString(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusUnknown,
                         ::testing::Values(UnknownStatusCase { 7, "Unknown error 7" },
                                           UnknownStatusCase { -32, "Unknown error -32" },
                                           UnknownStatusCase { 2, "Unknown error 2" },
                                           UnknownStatusCase { -200, "Unknown error -200" }));

TEST(ApiPaths, PrefixesHoldTheirTexts)
{
    EXPECT_EQ(ZIVRA_APIPATH, QStringLiteral("/117/src"));
    EXPECT_EQ(ZIVRA_APIPATH_LEGACY, QStringLiteral("/117/src"));
    EXPECT_EQ(ZIVRA_APIPATH_V1, QStringLiteral("/api/v1"));
}

} // namespace
