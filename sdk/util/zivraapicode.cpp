#include "util/zivraapicode.h"

#include <QDebug>

#include <limits>

namespace {

// The operator's support desk, completing the messages of codes -33, 3 and 4.
constexpr char kSupportEmail[] = "support@zivra.com";

} // namespace

ZivraAPICodeStrings::ZivraAPICodeStrings()
{
    const QString support = QString::fromLatin1(kSupportEmail);

    m_table.insert(-100, tr("Request aborted due to network error, or service unavailable."));
    m_table.insert(-34, tr("No verified apps found for %1"));
    m_table.insert(
        -33, tr("Automatic verification of %1 key has failed. If this error persists, please contact ") + support);
    m_table.insert(-2, tr("Zivra status unknown."));
    m_table.insert(-1, tr("Zivra status is blob."));
    m_table.insert(0, tr("Zivra status OK."));
    m_table.insert(1, tr("Unexpected Zivra database error."));
    m_table.insert(2, tr("%1 is not a valid zivraID."));
    m_table.insert(3,
                   tr("Your account has been suspended. If you feel this is in error please contact us by email at ")
                       + support);
    m_table.insert(4, tr("Your app is currently suspended. \nIf you feel this is in error, please contact ") + support);
    m_table.insert(5, tr("Device not in the account"));
    m_table.insert(6, tr("Email already exists"));
    m_table.insert(7, tr("App already exists"));
    m_table.insert(8, tr("Device ID change detected."));
    m_table.insert(9, tr("Validation Error"));
    m_table.insert(10, tr("Your current privacy settings do not allow you to message %1."));
    m_table.insert(11, tr("%1 is not currently accepting messages from you."));
    m_table.insert(12,
                   tr("The username you entered does not currently have Sync mode enabled. \nPlease enable it from the "
                      "Account screen on an existing device."));
    m_table.insert(13, tr("Either the username or password you entered was invalid."));
    m_table.insert(14,
                   tr("A maximum amount of attempts has been reached while trying to Sync this Zivra ID within the "
                      "last 24 hours.  Please try again after waiting 24 hours.  If you believe this is an error, "
                      "please contact Zivra support."));
    m_table.insert(
        15,
        tr("You have previously logged in to Zivra using an Android device \nwith the tag %1. \nTap \"Continue\" to "
           "suspend your old app and continue or tap \"Cancel\"  \nto go back and change the tag you have selected."));
    m_table.insert(16, tr("Empty user list."));
    m_table.insert(17, tr("AES Decryption Error."));
    m_table.insert(18, tr("SIEM Rate Limit."));
    m_table.insert(19, tr("Device banned"));
    m_table.insert(20, tr("Cache OK"));
    m_table.insert(21,
                   tr("Zivra has detected that your privacy list is out of date \nand is currently being updated. "
                      "Please retry when the update has completed."));
    m_table.insert(22, tr("You can't perform a search for your own username."));
    m_table.insert(23, tr("ECC max keys."));
    m_table.insert(24, tr("%1 is currently not an active user."));
    m_table.insert(25, tr("Voice connection error."));
    m_table.insert(26, tr("Migration error."));
    m_table.insert(27, tr("No devices for self user."));
    m_table.insert(28,
                   tr("An unknown error has occured while registering your account.  If you continue to see this "
                      "message, please contact Zivra support."));
    m_table.insert(29, tr("Invalid business email domain"));
    m_table.insert(30, tr("Wrong cell auth code"));
    m_table.insert(31, tr("attempt to join the specified network is invalid/unauthorized"));
    m_table.insert(33, tr("Registration Token has expired"));
    m_table.insert(34, tr("Cannot provision into SCIF network"));
    m_table.insert(35, tr("Cannot provision into PRO network"));
    m_table.insert(50, tr("Voice connection error."));
    m_table.insert(51, tr("User not migrated"));
    m_table.insert(52, tr("Two-factor authentication enabled, login requires one-time passcode."));
    m_table.insert(53, tr("Two-factor authentication already enabled, 2FA configuration request denied."));
    m_table.insert(54, tr("User Key already set."));
    m_table.insert(55, tr("SSO Provisioning failed."));
    m_table.insert(56, tr("SSO Session has expired, please reauthenticate to log back in."));
    m_table.insert(57, tr("SSO Session tokens are invalid for login, please reauthenticate to log back in."));
    m_table.insert(58, tr("Your Network uses SSO, please enter your Company_ID"));
    m_table.insert(59, tr("You are active in another Network, please login to your appropriate network."));
    m_table.insert(60,
                   tr("There was an error loading the Hoxa configuration from the server. Please try again later or "
                      "contact support if the issue persists."));
    m_table.insert(61, tr("Please assign another administrator to this network before leaving."));
    m_table.insert(62, tr("An incorrect verification code was entered"));
    m_table.insert(63, tr("Device has been reset for previously removed/deleted user acount."));
    m_table.insert(
        65, tr("Error - service unreachable 65. Please try again later or contact support if the issue persists."));
    m_table.insert(76, tr("Unauthorized users."));
    m_table.insert(77, tr("The session has expired."));
    m_table.insert(81, tr("Issue interfacing with TDF provider."));
    m_table.insert(1062,
                   tr("There was a problem initializing the database. You must click 'Reset App' below to fix the "
                      "issue. Please be advised you may experience a loss in data."));
    m_table.insert(1063, tr("A verification code is required to register"));
    m_table.insert(2000, tr("Message compose failure, could not create message."));
    m_table.insert(2001, tr("Server network failure, no connectivity to server."));
    m_table.insert(2002, tr("Message delivery failure, check your network connection."));
    m_table.insert(2003, tr("Message upload failure, general server processing error."));
    m_table.insert(2004, tr("Message upload failure, rejected by server as possible duplicate."));
    m_table.insert(2005, tr("Message upload failure, missing compliance information."));
    m_table.insert(2012, tr("Room state error, invalid metadata/membership fields."));
    m_table.insert(2013, tr("Room state error, invalid room generation, does not match server."));
    m_table.insert(2014, tr("Room state error, sender is not member of room."));
    m_table.insert(2015,
                   tr("Room state error, sender attempting to execute room state operations, but not moderator."));
    m_table.insert(2016, tr("Room state error, no moderators left in room, last moderator cannot leave."));
    m_table.insert(2017, tr("Room state error, room not found."));
    m_table.insert(3000, tr("MLS general processing error."));
    m_table.insert(3001, tr("MLS users not found."));
    m_table.insert(3002, tr("MLS required commit failed."));
    m_table.insert(3003, tr("MLS duplicate message."));
    m_table.insert(3004, tr("MLS operation missing required metadata. "));
    m_table.insert(3005, tr("MLS service is disabled for network or operation. "));

    m_defaultMessage =
        tr("An unknown error has occurred [%1]. \nIf you continue to see this message please contact Zivra support.");
}

QString ZivraAPICodeStrings::getZivraAPICodeString(int code) const
{
    return m_table.value(code, m_defaultMessage);
}

QString ZivraAPICode::toString(const QString &arg) const
{
    static const ZivraAPICodeStrings strings;
    const QString message = strings.getZivraAPICodeString(m_code);
    if (message.contains(QLatin1String("%1"), Qt::CaseSensitive) && !arg.isEmpty())
        return message.arg(arg, 0, QLatin1Char(' '));
    return message;
}

ZivraAPICode ZivraAPICode::fromByteArray(QByteArray bytes, int *out)
{
    if (bytes.isEmpty()) {
        qWarning() << "ZivraAPICode: empty input";
        return ZivraAPICode(-2);
    }
    bool ok = false;
    const qlonglong value = QString::fromUtf8(bytes).toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return ZivraAPICode(-2);
    if (out)
        *out = static_cast<int>(value);
    return ZivraAPICode(static_cast<int>(value));
}
