// The message body schema: field tables, defaults, enums, reserved numbers,
// round trips, wire fixtures written by hand, required fields at depth and
// unknown fields.

#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "proto_test_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;
using FD = google::protobuf::FieldDescriptor;
using namespace ProtoWire;
using ProtoTest::defaultText;

// ---- wire encoding, written from the format rather than taken from the runtime

const Descriptor *msg(const std::string &name)
{
    MessageBody::descriptor(); // makes sure the file is registered
    return DescriptorPool::generated_pool()->FindMessageTypeByName(name);
}

// ---- field tables

struct FieldRow
{
    const char *message;
    const char *field;
    int number;
    FD::Type type;
    FD::Label label;
    const char *typeName; // message or enum type, "" otherwise
    const char *oneof; // containing oneof, "" otherwise
};

constexpr auto OPT = FD::LABEL_OPTIONAL;
constexpr auto REP = FD::LABEL_REPEATED;
constexpr auto REQ = FD::LABEL_REQUIRED;

const std::vector<FieldRow> &fieldTable()
{
    static const std::vector<FieldRow> rows = {
        // envelope
        { "MessageBody", "senderUserName", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody", "text", 2, FD::TYPE_MESSAGE, OPT, "MessageBody.Text", "content" },
        { "MessageBody", "keyVerify", 3, FD::TYPE_MESSAGE, OPT, "MessageBody.KeyVerify", "content" },
        { "MessageBody", "control", 4, FD::TYPE_MESSAGE, OPT, "MessageBody.Control", "content" },
        { "MessageBody", "file", 5, FD::TYPE_MESSAGE, OPT, "MessageBody.File", "content" },
        { "MessageBody", "callmessage", 6, FD::TYPE_MESSAGE, OPT, "MessageBody.CallMessage", "content" },
        { "MessageBody", "targetUsers", 7, FD::TYPE_STRING, REP, "", "" },
        { "MessageBody", "targetUsersv2", 8, FD::TYPE_MESSAGE, REP, "MessageBody.User", "" },
        { "MessageBody", "location", 9, FD::TYPE_MESSAGE, OPT, "MessageBody.Location", "content" },
        { "MessageBody", "edit", 10, FD::TYPE_MESSAGE, OPT, "MessageBody.Edit", "content" },
        { "MessageBody", "editTimestamp", 11, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody", "inReplyTo", 12, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody", "decryptionError", 14, FD::TYPE_MESSAGE, OPT, "MessageBody.DecryptionError", "content" },
        { "MessageBody", "uploadErrors", 15, FD::TYPE_MESSAGE, REP, "MessageBody.UploadError", "" },
        { "MessageBody", "reactions", 16, FD::TYPE_MESSAGE, REP, "MessageBody.Reaction", "" },
        { "MessageBody", "reactionMessage", 17, FD::TYPE_MESSAGE, OPT, "MessageBody.ReactionMessage", "content" },
        { "MessageBody", "isContentEdited", 18, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody", "editContent", 19, FD::TYPE_MESSAGE, OPT, "MessageBody.EditContent", "content" },
        { "MessageBody", "readReceiptStatusMessage", 20, FD::TYPE_MESSAGE, OPT, "MessageBody.ReadReceiptStatusMessage",
          "content" },
        { "MessageBody", "sentTimestamp", 21, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody", "isHidden", 22, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody", "forwardMessage", 23, FD::TYPE_MESSAGE, OPT, "MessageBody.ForwardMessage", "" },
        { "MessageBody", "isFileCaption", 24, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody", "captionForMsgId", 25, FD::TYPE_STRING, OPT, "", "" },

        { "MessageBody.User", "userid", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.User", "username", 2, FD::TYPE_STRING, OPT, "", "" },

        { "MessageBody.ForwardMessage", "senderUserName", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.ForwardMessage", "sentTimestamp", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.ForwardMessage", "msgID", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.ForwardMessage", "vGroupID", 4, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.ForwardMessage", "senderUserIDHash", 9, FD::TYPE_STRING, OPT, "", "" },

        { "MessageBody.ReadReceiptStatusMessage", "read_receipt_status", 1, FD::TYPE_ENUM, OPT,
          "MessageBody.ReadReceiptStatusMessage.ReadReceiptStatus", "" },
        { "MessageBody.ReadReceiptStatusMessage", "message_timestamp_secs", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.ReadReceiptStatusMessage", "message_timestamp_usecs", 3, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.ReadReceiptStatusMessage", "read_receipt_timestamp", 4, FD::TYPE_UINT64, OPT, "", "" },

        { "MessageBody.DecryptionError", "sourceDevice", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.DecryptionError", "messageType", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.DecryptionError", "hasKey", 3, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.DecryptionError", "keyEccid", 4, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.DecryptionError", "keyIsFallback", 5, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.DecryptionError", "appid", 6, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.DecryptionError", "debugMessage", 7, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.DecryptionError", "isReported", 8, FD::TYPE_BOOL, OPT, "", "" },

        { "MessageBody.UploadError", "sourceDevice", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.UploadError", "errorCode", 2, FD::TYPE_ENUM, OPT, "MessageBody.UploadError.ErrorCode", "" },
        { "MessageBody.UploadError", "errorDetail", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.UploadError", "debugMessage", 4, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.UploadError", "users", 5, FD::TYPE_MESSAGE, REP, "MessageBody.UploadError.User", "" },
        { "MessageBody.UploadError.User", "idHash", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.UploadError.User", "appIdHashes", 2, FD::TYPE_STRING, REP, "", "" },
        { "MessageBody.UploadError.User", "errorCode", 3, FD::TYPE_ENUM, OPT, "MessageBody.UploadError.ErrorCode", "" },
        { "MessageBody.UploadError.User", "debugMessage", 4, FD::TYPE_STRING, OPT, "", "" },

        { "MessageBody.ReactionMessage", "messageID", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.ReactionMessage", "identifier", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.ReactionMessage", "added", 3, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.Reaction", "identifier", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Reaction", "userIDs", 2, FD::TYPE_STRING, REP, "", "" },

        // text
        { "MessageBody.Text", "text", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text", "mentionList", 2, FD::TYPE_MESSAGE, REP, "MessageBody.Text.MentionMsg", "" },
        { "MessageBody.Text", "buttons", 3, FD::TYPE_MESSAGE, OPT, "MessageBody.Text.ButtonMsg", "" },
        { "MessageBody.Text", "links", 4, FD::TYPE_MESSAGE, REP, "Link", "" },
        { "MessageBody.Text", "linkImageMeta", 5, FD::TYPE_MESSAGE, OPT, "LinkImageMeta", "" },
        { "MessageBody.Text", "tableMeta", 6, FD::TYPE_MESSAGE, OPT, "MessageBody.Text.TableMeta", "" },
        { "MessageBody.Text", "textCut", 7, FD::TYPE_MESSAGE, REP, "MessageBody.Text.TextCut", "" },
        { "MessageBody.Text", "markdownVersion", 8, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Text.MentionMsg", "startIndex", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Text.MentionMsg", "endIndex", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Text.MentionMsg", "userid", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.TextCut", "startIndex", 1, FD::TYPE_UINT64, REQ, "", "" },
        { "MessageBody.Text.TextCut", "endIndex", 2, FD::TYPE_UINT64, REQ, "", "" },
        { "MessageBody.Text.TableMeta", "name", 1, FD::TYPE_STRING, REQ, "", "" },
        { "MessageBody.Text.TableMeta", "firstColumnName", 2, FD::TYPE_STRING, REQ, "", "" },
        { "MessageBody.Text.TableMeta", "secondColumnName", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.TableMeta", "actionColumnName", 4, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.TableMeta", "items", 5, FD::TYPE_MESSAGE, REP, "MessageBody.Text.TableItem", "" },
        { "MessageBody.Text.TableItem", "firstColumnValue", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.TableItem", "secondColumnValue", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.TableItem", "response", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg", "button", 1, FD::TYPE_MESSAGE, REP, "MessageBody.Text.ButtonMsg.Button", "" },
        { "MessageBody.Text.ButtonMsg.Button", "urlButton", 1, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Text.ButtonMsg.ButtonURL", "content" },
        { "MessageBody.Text.ButtonMsg.Button", "msgButton", 2, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Text.ButtonMsg.ButtonMessage", "content" },
        { "MessageBody.Text.ButtonMsg.Button", "locationButton", 3, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Text.ButtonMsg.ButtonLocation", "content" },
        { "MessageBody.Text.ButtonMsg.Button", "preferred", 4, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.Button", "dmButton", 5, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Text.ButtonMsg.ButtonDM", "content" },
        { "MessageBody.Text.ButtonMsg.ButtonURL", "text", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonURL", "url", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonMessage", "text", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonMessage", "message", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonLocation", "text", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonLocation", "type", 2, FD::TYPE_ENUM, REQ,
          "MessageBody.Text.ButtonMsg.ButtonLocationType", "" },
        { "MessageBody.Text.ButtonMsg.ButtonDM", "text", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonDM", "idhash", 2, FD::TYPE_STRING, REQ, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonDM", "msgToSend", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonDM", "msgToDM", 4, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Text.ButtonMsg.ButtonDM", "userAlias", 5, FD::TYPE_STRING, REQ, "", "" },

        // file and location
        { "MessageBody.File", "fileMetadata", 1, FD::TYPE_MESSAGE, OPT, "MessageBody.File.Metadata", "" },
        { "MessageBody.File", "imageMetadata", 2, FD::TYPE_MESSAGE, OPT, "MessageBody.File.ImageMeta", "" },
        { "MessageBody.File", "audioMetadata", 3, FD::TYPE_MESSAGE, OPT, "MessageBody.File.AudioMeta", "" },
        { "MessageBody.File", "previewData", 4, FD::TYPE_MESSAGE, OPT, "MessageBody.File.PreviewData", "" },
        { "MessageBody.File.Metadata", "mimetype", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "name", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "size", 3, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.Metadata", "comment", 4, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "guid", 5, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "key", 6, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.File.Metadata", "fileHash", 7, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "uploadedByUser", 8, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "uploadedTimestamp", 9, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.Metadata", "pinnedByUser", 10, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "pinnedTimestamp", 11, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.Metadata", "modifiedByUser", 12, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "modifiedTimestamp", 13, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.Metadata", "domain", 14, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.Metadata", "parentFolder", 15, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.File.Metadata", "tdfTags", 16, FD::TYPE_STRING, REP, "", "" },
        { "MessageBody.File.ImageMeta", "height", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.ImageMeta", "width", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.ImageMeta", "screenshotMeta", 3, FD::TYPE_MESSAGE, OPT, "MessageBody.File.ScreenshotMeta",
          "" },
        { "MessageBody.File.AudioMeta", "duration", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.PreviewData", "size", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.File.PreviewData", "guid", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.PreviewData", "domain", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.File.PreviewData", "key", 4, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.Location", "latitude", 1, FD::TYPE_DOUBLE, OPT, "", "" },
        { "MessageBody.Location", "longitude", 2, FD::TYPE_DOUBLE, OPT, "", "" },
        { "MessageBody.Location", "shareExpiration", 3, FD::TYPE_INT64, OPT, "", "" },

        // control
        { "MessageBody.Control", "update", 1, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.State", "action" },
        { "MessageBody.Control", "leave", 2, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.Leave", "action" },
        { "MessageBody.Control", "destroy", 3, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.Destroy", "action" },
        { "MessageBody.Control", "recoveryRequest", 4, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Control.StateRecoveryRequest", "action" },
        { "MessageBody.Control", "recoveryResponse", 5, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Control.StateRecoveryResponse", "action" },
        { "MessageBody.Control", "deleteMsgRequest", 6, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.DeleteMsgRequest",
          "action" },
        { "MessageBody.Control", "messageAttributesMsg", 7, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Control.MessageAttributesMsg", "action" },
        { "MessageBody.Control", "messageAttributesSyncRequest", 8, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Control.MessageAttributesSyncRequest", "action" },
        { "MessageBody.Control", "privateProperties", 9, FD::TYPE_MESSAGE, OPT, "ConvoPrivateProperties", "action" },
        { "MessageBody.Control", "roomKeyRequest", 10, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Control.RoomKeyRecoveryRequest", "action" },
        { "MessageBody.Control", "roomKeyResponse", 11, FD::TYPE_MESSAGE, OPT,
          "MessageBody.Control.RoomKeyRecoveryResponse", "action" },
        { "MessageBody.Control", "identityWarning", 12, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.IdentityWarning",
          "action" },
        { "MessageBody.Control", "notificationInfo", 13, FD::TYPE_MESSAGE, OPT, "NotificationInfo", "action" },
        { "MessageBody.Control.RoomMember", "idhash", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Control.RoomMember", "name", 2, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Control.RoomMember", "pubkey", 3, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.Control.RoomMember", "master", 4, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.Control.Settings", "ttl", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.Settings", "bor", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.Settings", "title", 3, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Control.Settings", "desc", 4, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Control.Settings", "coverImageMetadata", 5, FD::TYPE_MESSAGE, OPT, "MessageBody.File.Metadata",
          "" },
        { "MessageBody.Control.Settings", "coverImageImageMetadata", 6, FD::TYPE_MESSAGE, OPT,
          "MessageBody.File.ImageMeta", "" },
        { "MessageBody.Control.State", "justCreated", 1, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.Control.State", "activeMembers", 2, FD::TYPE_MESSAGE, REP, "MessageBody.Control.RoomMember",
          "" },
        { "MessageBody.Control.State", "addedMembers", 3, FD::TYPE_STRING, REP, "", "" },
        { "MessageBody.Control.State", "deletedMembers", 4, FD::TYPE_STRING, REP, "", "" },
        { "MessageBody.Control.State", "settings", 5, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.Settings", "" },
        { "MessageBody.Control.State", "changes", 6, FD::TYPE_ENUM, REP, "MessageBody.Control.Settings.Identifier",
          "" },
        { "MessageBody.Control.State", "reAdded", 7, FD::TYPE_BOOL, OPT, "", "" },
        { "MessageBody.Control.State", "fileVaultInfo", 8, FD::TYPE_MESSAGE, OPT, "MessageBody.Control.FileVaultInfo",
          "" },
        { "MessageBody.Control.State", "roomVersion", 11, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.State", "roomKey", 12, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.Control.State", "generation", 13, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.State", "scheduledMeetingInfo", 15, FD::TYPE_MESSAGE, OPT, "ScheduledMeetingInfo", "" },
        { "MessageBody.Control.State", "tdfTags", 16, FD::TYPE_STRING, REP, "", "" },
        { "MessageBody.Control.Leave", "roomVersion", 1, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.Leave", "roomKey", 2, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.Control.Leave", "generation", 3, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.RoomKeyRecoveryRequest", "roomId", 1, FD::TYPE_STRING, OPT, "", "" },
        { "MessageBody.Control.RoomKeyRecoveryRequest", "version", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.RoomKeyRecoveryResponse", "roomKey", 1, FD::TYPE_BYTES, OPT, "", "" },
        { "MessageBody.Control.RoomKeyRecoveryResponse", "generation", 2, FD::TYPE_UINT64, OPT, "", "" },
        { "MessageBody.Control.RoomKeyRecoveryResponse", "version", 3, FD::TYPE_UINT64, OPT, "", "" },
    };
    return rows;
}

// Messages whose every field the table lists; they must declare no others.
const std::vector<std::string> kTabledMessages = {
    "MessageBody",
    "MessageBody.User",
    "MessageBody.ForwardMessage",
    "MessageBody.ReadReceiptStatusMessage",
    "MessageBody.DecryptionError",
    "MessageBody.UploadError",
    "MessageBody.UploadError.User",
    "MessageBody.ReactionMessage",
    "MessageBody.Reaction",
    "MessageBody.Text",
    "MessageBody.Text.MentionMsg",
    "MessageBody.Text.TextCut",
    "MessageBody.Text.TableMeta",
    "MessageBody.Text.TableItem",
    "MessageBody.Text.ButtonMsg",
    "MessageBody.Text.ButtonMsg.Button",
    "MessageBody.Text.ButtonMsg.ButtonURL",
    "MessageBody.Text.ButtonMsg.ButtonMessage",
    "MessageBody.Text.ButtonMsg.ButtonLocation",
    "MessageBody.Text.ButtonMsg.ButtonDM",
    "MessageBody.File",
    "MessageBody.File.Metadata",
    "MessageBody.File.ScreenshotMeta",
    "MessageBody.File.ImageMeta",
    "MessageBody.File.AudioMeta",
    "MessageBody.File.PreviewData",
    "MessageBody.Location",
    "MessageBody.Control",
    "MessageBody.Control.RoomMember",
    "MessageBody.Control.Settings",
    "MessageBody.Control.State",
    "MessageBody.Control.Leave",
    "MessageBody.Control.Destroy",
    "MessageBody.Control.RoomKeyRecoveryRequest",
    "MessageBody.Control.RoomKeyRecoveryResponse",
};

// Declared defaults; every other field of the tabled messages declares none.
struct DefaultRow
{
    const char *message;
    const char *field;
    const char *value; // as text: numbers in decimal, bools as true/false, enums by name
};

const std::vector<DefaultRow> kDefaults = {
    { "MessageBody", "senderUserName", "" },
    { "MessageBody", "editTimestamp", "0" },
    { "MessageBody", "inReplyTo", "" },
    { "MessageBody", "isContentEdited", "false" },
    { "MessageBody", "sentTimestamp", "0" },
    { "MessageBody", "isHidden", "false" },
    { "MessageBody", "isFileCaption", "false" },
    { "MessageBody", "captionForMsgId", "" },
    { "MessageBody.User", "userid", "" },
    { "MessageBody.User", "username", "" },
    { "MessageBody.ForwardMessage", "senderUserName", "" },
    { "MessageBody.ForwardMessage", "sentTimestamp", "0" },
    { "MessageBody.ForwardMessage", "msgID", "" },
    { "MessageBody.ForwardMessage", "vGroupID", "" },
    { "MessageBody.ForwardMessage", "senderUserIDHash", "" },
    { "MessageBody.ReadReceiptStatusMessage", "read_receipt_status", "UNKNOWN" },
    { "MessageBody.ReadReceiptStatusMessage", "message_timestamp_secs", "0" },
    { "MessageBody.ReadReceiptStatusMessage", "message_timestamp_usecs", "0" },
    { "MessageBody.ReadReceiptStatusMessage", "read_receipt_timestamp", "0" },
    { "MessageBody.DecryptionError", "sourceDevice", "0" },
    { "MessageBody.DecryptionError", "messageType", "0" },
    { "MessageBody.DecryptionError", "hasKey", "false" },
    { "MessageBody.DecryptionError", "keyEccid", "0" },
    { "MessageBody.DecryptionError", "keyIsFallback", "false" },
    { "MessageBody.DecryptionError", "appid", "" },
    { "MessageBody.DecryptionError", "debugMessage", "" },
    { "MessageBody.DecryptionError", "isReported", "false" },
    { "MessageBody.UploadError", "sourceDevice", "0" },
    { "MessageBody.UploadError", "errorCode", "SERVER_ERROR" },
    { "MessageBody.UploadError", "errorDetail", "" },
    { "MessageBody.UploadError", "debugMessage", "" },
    { "MessageBody.UploadError.User", "idHash", "" },
    { "MessageBody.UploadError.User", "errorCode", "SERVER_ERROR" },
    { "MessageBody.UploadError.User", "debugMessage", "" },
    { "MessageBody.ReactionMessage", "messageID", "" },
    { "MessageBody.ReactionMessage", "identifier", "" },
    { "MessageBody.ReactionMessage", "added", "false" },
    { "MessageBody.Reaction", "identifier", "" },
    { "MessageBody.Text", "text", "Error" },
    { "MessageBody.Text", "markdownVersion", "1" },
    { "MessageBody.Text.MentionMsg", "startIndex", "0" },
    { "MessageBody.Text.MentionMsg", "endIndex", "0" },
    { "MessageBody.Text.ButtonMsg.Button", "preferred", "false" },
    { "MessageBody.Text.ButtonMsg.ButtonLocation", "type", "CURRENT_LOCATION" },
    { "MessageBody.File.ImageMeta", "height", "0" },
    { "MessageBody.File.ImageMeta", "width", "0" },
    { "MessageBody.File.AudioMeta", "duration", "0" },
    { "MessageBody.Control.RoomMember", "master", "false" },
    { "MessageBody.Control.State", "justCreated", "false" },
    { "MessageBody.Control.State", "reAdded", "false" },
    { "MessageBody.Control.State", "roomVersion", "1" },
    { "MessageBody.Control.Leave", "roomVersion", "1" },
};

struct EnumRow
{
    const char *enumName;
    std::vector<std::pair<const char *, int>> values;
};

const std::vector<EnumRow> kEnums = {
    { "MessageBody.ReadReceiptStatusMessage.ReadReceiptStatus",
      { { "UNKNOWN", 0 }, { "DELIVERED", 1 }, { "READ", 2 } } },
    { "MessageBody.UploadError.ErrorCode",
      { { "SERVER_ERROR", 1 },
        { "USER_VALIDATION_ERROR", 2 },
        { "USER_NO_ACTIVE_DEVICES", 3 },
        { "USER_SUSPENDED", 4 },
        { "USER_NOT_ACTIVE", 5 },
        { "NETWORK_FEDERATION_FAILED", 6 },
        { "DECRYPTION_ERROR", 7 },
        { "MESSAGE_RATE_LIMITED", 8 },
        { "MESSAGE_ALREADY_SENT", 9 },
        { "DEVICE_SUSPENDED", 10 },
        { "GUEST_FEDERATION_DISABLED", 11 },
        { "GUEST_BLOCKED", 12 },
        { "GUEST_SENDER_ASSOCIATION_FAILED", 13 },
        { "GUEST_RECEIVER_ASSOCIATED_FAILED", 14 },
        { "TDF_USER_NOT_AUTHORIZED", 15 } } },
    { "MessageBody.Text.ButtonMsg.ButtonLocationType",
      { { "CURRENT_LOCATION", 0 }, { "START_SHARE_LOCATION", 1 }, { "STOP_SHARE_LOCATION", 2 } } },
    { "MessageBody.Control.Settings.Identifier",
      { { "TTL", 0 },
        { "BOR", 1 },
        { "TITLE", 2 },
        { "DESC", 3 },
        { "MEETINGINFO", 4 },
        { "MASTERS", 5 },
        { "FILEVAULT", 6 },
        { "COVERIMAGE", 7 },
        { "TDFTAGS", 8 } } },
};

TEST(MessageBodySchema, FileDeclaresProto2WithoutPackageAndOnlyItsTwoOptions)
{
    const auto *file = MessageBody::descriptor()->file();
    EXPECT_EQ(file->name(), "MessageBody.proto");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->package(), "");
    ASSERT_EQ(file->dependency_count(), 3);
    EXPECT_EQ(file->dependency(0)->name(), "Link.proto");
    EXPECT_EQ(file->dependency(1)->name(), "ConvoPrivateProperties.proto");
    EXPECT_EQ(file->dependency(2)->name(), "ScheduledMeetingInfo.proto");
    ASSERT_EQ(file->message_type_count(), 1);
    EXPECT_EQ(file->message_type(0)->full_name(), "MessageBody");
    EXPECT_EQ(file->enum_type_count(), 0);

    std::vector<const FieldDescriptor *> set;
    file->options().GetReflection()->ListFields(file->options(), &set);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(file->options().java_package(), "com.zivra.proto");
    EXPECT_EQ(file->options().java_outer_classname(), "MessageProto");
    EXPECT_EQ(MessageBody::descriptor()->full_name(), "MessageBody");
    EXPECT_EQ(MessageBody_Text().GetTypeName(), "MessageBody.Text");
}

TEST(MessageBodySchema, FieldsMatchTheTable)
{
    std::set<std::pair<std::string, std::string>> listed;
    for (const FieldRow &row : fieldTable()) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        listed.insert({ row.message, row.field });
        const Descriptor *d = msg(row.message);
        ASSERT_NE(d, nullptr);
        const FieldDescriptor *f = d->FindFieldByName(row.field);
        ASSERT_NE(f, nullptr) << "field not declared";
        EXPECT_EQ(f->number(), row.number);
        EXPECT_EQ(f->type(), row.type);
        EXPECT_EQ(f->label(), row.label);
        if (f->message_type())
            EXPECT_EQ(f->message_type()->full_name(), row.typeName);
        else if (f->enum_type())
            EXPECT_EQ(f->enum_type()->full_name(), row.typeName);
        else
            EXPECT_STREQ(row.typeName, "");
        EXPECT_EQ(f->containing_oneof() ? f->containing_oneof()->name() : std::string(), row.oneof);
        // Only the link previews carry field options.
        EXPECT_FALSE(f->options().deprecated());
        if (f->is_repeated() && f->is_packable()) {
            EXPECT_FALSE(f->is_packed());
        }
    }
    for (const std::string &name : kTabledMessages) {
        SCOPED_TRACE(name);
        const Descriptor *d = msg(name);
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < d->field_count(); ++i)
            EXPECT_TRUE(listed.count({ name, d->field(i)->name() })) << "undeclared field " << d->field(i)->name();
        EXPECT_EQ(d->extension_range_count(), 0);
    }
    EXPECT_EQ(msg("MessageBody.File.ScreenshotMeta")->field_count(), 0);
    EXPECT_EQ(msg("MessageBody.Control.Destroy")->field_count(), 0);
}

TEST(MessageBodySchema, DefaultsMatchTheTable)
{
    std::set<std::pair<std::string, std::string>> withDefault;
    for (const DefaultRow &row : kDefaults) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        withDefault.insert({ row.message, row.field });
        const FieldDescriptor *f = msg(row.message)->FindFieldByName(row.field);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->has_default_value());
        EXPECT_EQ(defaultText(f), row.value);
    }
    for (const std::string &name : kTabledMessages) {
        const Descriptor *d = msg(name);
        for (int i = 0; i < d->field_count(); ++i) {
            if (!withDefault.count({ name, d->field(i)->name() })) {
                EXPECT_FALSE(d->field(i)->has_default_value()) << name << "." << d->field(i)->name();
            }
        }
    }
    // What readers see on absent fields.
    EXPECT_EQ(MessageBody_Text().text(), "Error");
    EXPECT_EQ(MessageBody_Text().markdownversion(), 1u);
    EXPECT_EQ(MessageBody_UploadError().errorcode(), MessageBody_UploadError_ErrorCode_SERVER_ERROR);
    EXPECT_EQ(MessageBody_Control_Leave().roomversion(), 1u);
    EXPECT_EQ(MessageBody_Control_State().roomversion(), 1u);
}

TEST(MessageBodySchema, EnumsMatchTheTable)
{
    for (const EnumRow &row : kEnums) {
        SCOPED_TRACE(row.enumName);
        const auto *e = DescriptorPool::generated_pool()->FindEnumTypeByName(row.enumName);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->value_count(), int(row.values.size()));
        for (size_t i = 0; i < row.values.size(); ++i) {
            EXPECT_EQ(e->value(int(i))->name(), row.values[i].first);
            EXPECT_EQ(e->value(int(i))->number(), row.values[i].second);
        }
    }
    EXPECT_FALSE(MessageBody_UploadError_ErrorCode_IsValid(0));
    EXPECT_TRUE(MessageBody_UploadError_ErrorCode_IsValid(15));
    EXPECT_FALSE(MessageBody_UploadError_ErrorCode_IsValid(16));
}

TEST(MessageBodySchema, ReservedNumbers)
{
    struct Row
    {
        const char *message;
        std::vector<std::pair<int, int>> ranges; // [start, end)
    };
    const std::vector<Row> rows = {
        { "MessageBody", { { 13, 14 } } },
        { "MessageBody.ForwardMessage", { { 5, 9 } } },
        { "MessageBody.Control.State", { { 9, 11 }, { 14, 15 } } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        const Descriptor *d = msg(row.message);
        std::set<int> reserved;
        for (int i = 0; i < d->reserved_range_count(); ++i)
            for (int n = d->reserved_range(i)->start; n < d->reserved_range(i)->end; ++n)
                reserved.insert(n);
        std::set<int> expected;
        for (auto [from, to] : row.ranges)
            for (int n = from; n < to; ++n)
                expected.insert(n);
        EXPECT_EQ(reserved, expected);
        for (int n : expected) {
            EXPECT_TRUE(d->IsReservedNumber(n));
            EXPECT_EQ(d->FindFieldByNumber(n), nullptr);
        }
        EXPECT_EQ(d->reserved_name_count(), 0);
    }
    // No other tabled message reserves anything.
    for (const std::string &name : kTabledMessages) {
        if (name != "MessageBody" && name != "MessageBody.ForwardMessage" && name != "MessageBody.Control.State") {
            EXPECT_EQ(msg(name)->reserved_range_count(), 0) << name;
        }
    }
}

// ---- round trip of bodies in which every field is set

// Sets every field of m (two elements in repeated ones); a oneof gets the
// member chosen by pick, so varying pick reaches each member.
void fillAll(Message *m, unsigned pick, int depth)
{
    const Descriptor *d = m->GetDescriptor();
    const Reflection *r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        if (const auto *o = f->containing_oneof(); o && o->field(int(pick % unsigned(o->field_count()))) != f)
            continue;
        const int count = f->is_repeated() ? 2 : 1;
        for (int k = 0; k < count; ++k) {
            const uint64_t n = uint64_t(f->number()) * 100 + uint64_t(k) + 7;
            const bool rep = f->is_repeated();
            switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32:
                rep ? r->AddInt32(m, f, -int32_t(n)) : r->SetInt32(m, f, -int32_t(n));
                break;
            case FD::CPPTYPE_INT64:
                rep ? r->AddInt64(m, f, -int64_t(n)) : r->SetInt64(m, f, -int64_t(n));
                break;
            case FD::CPPTYPE_UINT32:
                rep ? r->AddUInt32(m, f, uint32_t(n)) : r->SetUInt32(m, f, uint32_t(n));
                break;
            case FD::CPPTYPE_UINT64:
                rep ? r->AddUInt64(m, f, n << 20) : r->SetUInt64(m, f, n << 20);
                break;
            case FD::CPPTYPE_DOUBLE:
                rep ? r->AddDouble(m, f, double(n) / 3) : r->SetDouble(m, f, double(n) / 3);
                break;
            case FD::CPPTYPE_FLOAT:
                rep ? r->AddFloat(m, f, float(n) / 4) : r->SetFloat(m, f, float(n) / 4);
                break;
            case FD::CPPTYPE_BOOL:
                rep ? r->AddBool(m, f, k == 0) : r->SetBool(m, f, true);
                break;
            case FD::CPPTYPE_ENUM: {
                const auto *e = f->enum_type();
                const auto *v = e->value((e->value_count() - 1 - k + e->value_count()) % e->value_count());
                rep ? r->AddEnum(m, f, v) : r->SetEnum(m, f, v);
                break;
            }
            case FD::CPPTYPE_STRING: {
                std::string s = f->type() == FD::TYPE_BYTES ? std::string("\x00\xff\x01", 3) + f->name()
                                                            : f->full_name() + " \xc3\xa9" + std::to_string(k);
                rep ? r->AddString(m, f, s) : r->SetString(m, f, s);
                break;
            }
            case FD::CPPTYPE_MESSAGE:
                if (depth < 12)
                    fillAll(rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), pick, depth + 1);
                break;
            }
        }
    }
}

void collectSet(const Message &m, std::set<const FieldDescriptor *> &out)
{
    std::vector<const FieldDescriptor *> fields;
    m.GetReflection()->ListFields(m, &fields);
    for (const FieldDescriptor *f : fields) {
        out.insert(f);
        if (f->cpp_type() != FD::CPPTYPE_MESSAGE)
            continue;
        if (f->is_repeated()) {
            for (int i = 0; i < m.GetReflection()->FieldSize(m, f); ++i)
                collectSet(m.GetReflection()->GetRepeatedMessage(m, f, i), out);
        } else {
            collectSet(m.GetReflection()->GetMessage(m, f), out);
        }
    }
}

void reachable(const Descriptor *d, std::set<const Descriptor *> &seen)
{
    if (!seen.insert(d).second)
        return;
    for (int i = 0; i < d->field_count(); ++i)
        if (d->field(i)->message_type())
            reachable(d->field(i)->message_type(), seen);
}

TEST(MessageBodySchema, EveryFieldRoundTrips)
{
    std::set<const Descriptor *> messages;
    reachable(MessageBody::descriptor(), messages);
    std::set<const FieldDescriptor *> all;
    for (const Descriptor *d : messages)
        for (int i = 0; i < d->field_count(); ++i)
            all.insert(d->field(i));

    std::set<const FieldDescriptor *> covered;
    unsigned pick = 0;
    for (; pick < 2000 && covered.size() < all.size(); ++pick) {
        SCOPED_TRACE(pick);
        MessageBody body;
        fillAll(&body, pick, 0);
        collectSet(body, covered);
        ASSERT_TRUE(body.IsInitialized()) << body.InitializationErrorString();

        std::string wire;
        ASSERT_TRUE(body.SerializeToString(&wire));
        MessageBody back;
        ASSERT_TRUE(back.ParseFromString(wire));
        std::string diff;
        MessageDifferencer differ;
        differ.ReportDifferencesToString(&diff);
        EXPECT_TRUE(differ.Compare(body, back)) << diff;
        EXPECT_EQ(back.SerializeAsString(), wire);
    }
    for (const FieldDescriptor *f : all)
        EXPECT_TRUE(covered.count(f)) << f->full_name() << " was never set";
}

// ---- hand-built wire fixtures

TEST(MessageBodyWire, LocationBodyFromLiteralBytes)
{
    // Written byte by byte: senderUserName, targetUsers, targetUsersv2,
    // location {0.5, -2.25, -1}, editTimestamp 0, sentTimestamp 300.
    const std::string wire = std::string("\x0a\x05", 2) + "alice" + std::string("\x3a\x03", 2) + "bob"
        + std::string("\x42\x09\x0a\x02", 4) + "h1" + std::string("\x12\x03", 2) + "bob" + std::string("\x4a\x1d", 2)
        + std::string("\x09\x00\x00\x00\x00\x00\x00\xe0\x3f", 9)
        + std::string("\x11\x00\x00\x00\x00\x00\x00\x02\xc0", 9)
        + std::string("\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11) + std::string("\x58\x00", 2)
        + std::string("\xa8\x01\xac\x02", 4);
    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(wire));
    EXPECT_EQ(body.senderusername(), "alice");
    ASSERT_EQ(body.targetusers_size(), 1);
    EXPECT_EQ(body.targetusers(0), "bob");
    ASSERT_EQ(body.targetusersv2_size(), 1);
    EXPECT_EQ(body.targetusersv2(0).userid(), "h1");
    EXPECT_EQ(body.targetusersv2(0).username(), "bob");
    ASSERT_EQ(body.content_case(), MessageBody::kLocation);
    EXPECT_EQ(body.location().latitude(), 0.5);
    EXPECT_EQ(body.location().longitude(), -2.25);
    EXPECT_EQ(body.location().shareexpiration(), -1);
    EXPECT_TRUE(body.has_edittimestamp());
    EXPECT_EQ(body.edittimestamp(), 0u);
    EXPECT_EQ(body.senttimestamp(), 300u);
    EXPECT_FALSE(body.has_ishidden());
    EXPECT_EQ(body.unknown_fields().field_count(), 0);
    // Fields were written in number order, so our writer gives the same bytes.
    EXPECT_EQ(body.SerializeAsString(), wire);
}

TEST(MessageBodyWire, TextBodyWithMentionsButtonsTableCutsAndLinks)
{
    const std::string mention = vint(1, 0) + vint(2, 4) + ld(3, "h-bob");
    const std::string dm = ld(1, "Reply") + ld(2, "h-bot") + ld(3, "/ack") + ld(4, "hello") + ld(5, "bot");
    const std::string buttons = ld(1, ld(1, ld(1, "Open") + ld(2, "https://x.example")) + vint(4, 1))
        + ld(1, ld(2, ld(1, "Yes") + ld(2, "yes"))) + ld(1, ld(3, ld(1, "Share") + vint(2, 2))) + ld(1, ld(5, dm));
    const std::string table = ld(1, "Menu") + ld(2, "Dish") + ld(3, "Price") + ld(4, "Pick")
        + ld(5, ld(1, "Soup") + ld(2, "4") + ld(3, "soup please")) + ld(5, ld(1, "Tea"));
    const std::string text = ld(1, "@bob see https://x.example") + ld(2, mention) + ld(3, buttons)
        + ld(4, ld(1, "https://x.example") + ld(3, "Title"))
        + ld(5, ld(1, "img-guid") + ld(2, std::string("\x01\x02", 2)) + ld(3, "hash") + ld(4, "d")) + ld(6, table)
        + ld(7, vint(1, 0) + vint(2, 0)) + vint(8, 2);
    const std::string wire = ld(1, "alice") + ld(2, text) + ld(12, "m-1") + vint(18, 1) + vint(21, 1700000000)
        + vint(24, 1) + ld(25, "file-msg");

    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(wire));
    ASSERT_TRUE(body.has_text());
    const MessageBody_Text &t = body.text();
    EXPECT_EQ(t.text(), "@bob see https://x.example");
    ASSERT_EQ(t.mentionlist_size(), 1);
    EXPECT_EQ(t.mentionlist(0).startindex(), 0u);
    EXPECT_EQ(t.mentionlist(0).endindex(), 4u);
    EXPECT_EQ(t.mentionlist(0).userid(), "h-bob");

    ASSERT_EQ(t.buttons().button_size(), 4);
    EXPECT_EQ(t.buttons().button(0).content_case(), MessageBody_Text_ButtonMsg_Button::kUrlButton);
    EXPECT_EQ(t.buttons().button(0).urlbutton().url(), "https://x.example");
    EXPECT_TRUE(t.buttons().button(0).preferred());
    EXPECT_EQ(t.buttons().button(1).msgbutton().message(), "yes");
    EXPECT_FALSE(t.buttons().button(1).has_preferred());
    EXPECT_EQ(t.buttons().button(2).locationbutton().type(),
              MessageBody_Text_ButtonMsg_ButtonLocationType_STOP_SHARE_LOCATION);
    const auto &d = t.buttons().button(3).dmbutton();
    EXPECT_EQ(d.text(), "Reply");
    EXPECT_EQ(d.idhash(), "h-bot");
    EXPECT_EQ(d.msgtosend(), "/ack");
    EXPECT_EQ(d.msgtodm(), "hello");
    EXPECT_EQ(d.useralias(), "bot");

    ASSERT_EQ(t.links_size(), 1);
    EXPECT_EQ(t.links(0).url(), "https://x.example");
    EXPECT_EQ(t.links(0).pagetitle(), "Title");
    EXPECT_EQ(t.linkimagemeta().guid(), "img-guid");
    EXPECT_EQ(t.linkimagemeta().key(), std::string("\x01\x02", 2));
    EXPECT_EQ(t.linkimagemeta().filehash(), "hash");
    EXPECT_EQ(t.linkimagemeta().domain(), "d");

    EXPECT_EQ(t.tablemeta().name(), "Menu");
    EXPECT_EQ(t.tablemeta().firstcolumnname(), "Dish");
    EXPECT_EQ(t.tablemeta().secondcolumnname(), "Price");
    EXPECT_EQ(t.tablemeta().actioncolumnname(), "Pick");
    ASSERT_EQ(t.tablemeta().items_size(), 2);
    EXPECT_EQ(t.tablemeta().items(0).response(), "soup please");
    EXPECT_EQ(t.tablemeta().items(1).firstcolumnvalue(), "Tea");
    EXPECT_FALSE(t.tablemeta().items(1).has_response());

    ASSERT_EQ(t.textcut_size(), 1);
    EXPECT_TRUE(t.textcut(0).has_endindex());
    EXPECT_EQ(t.markdownversion(), 2u);

    EXPECT_EQ(body.inreplyto(), "m-1");
    EXPECT_TRUE(body.iscontentedited());
    EXPECT_EQ(body.senttimestamp(), 1700000000u);
    EXPECT_TRUE(body.isfilecaption());
    EXPECT_EQ(body.captionformsgid(), "file-msg");
}

TEST(MessageBodyWire, FileBodyWithForwardOriginUploadErrorsAndReactions)
{
    const std::string key33(33, '\x5a');
    const std::string folder("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    const std::string meta = ld(1, "image/png") + ld(2, "cat.png") + vint(3, 1234) + ld(4, "my cat")
        + ld(5, "9B2E4C1A-0000-4000-8000-00000000000A") + ld(6, key33) + ld(7, std::string(128, 'a')) + ld(8, "h-up")
        + vint(9, 1600000000) + ld(10, "h-pin") + vint(11, 1600000001) + ld(12, "h-mod") + vint(13, 1600000002)
        + ld(14, "files.example") + ld(15, folder) + ld(16, "secret") + ld(16, "internal");
    const std::string file = ld(1, meta) + ld(2, vint(1, 480) + vint(2, 640) + ld(3, "")) + ld(3, vint(1, 65000))
        + ld(4, vint(1, 9) + ld(2, "pg") + ld(3, "pd") + ld(4, "pk"));
    const std::string forward =
        ld(1, "carol") + vint(2, 1700000000123456ull) + ld(3, "src-msg") + ld(4, "S-room") + ld(9, "h-carol");
    const std::string uploadError = vint(1, 2) + vint(2, 2) + ld(3, "") + ld(4, "")
        + ld(5, ld(1, "h-dave") + ld(2, "app") + vint(3, 4) + ld(4, ""));
    const std::string wire = ld(1, "alice") + ld(5, file) + ld(15, uploadError) + ld(15, vint(1, 2) + vint(2, 15))
        + ld(16, ld(1, "+1") + ld(2, "h-a") + ld(2, "h-b")) + vint(18, 0) + vint(22, 0) + ld(23, forward);

    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(wire));
    ASSERT_EQ(body.content_case(), MessageBody::kFile);
    const auto &m = body.file().filemetadata();
    EXPECT_EQ(m.mimetype(), "image/png");
    EXPECT_EQ(m.name(), "cat.png");
    EXPECT_EQ(m.size(), 1234u);
    EXPECT_EQ(m.comment(), "my cat");
    EXPECT_EQ(m.guid(), "9B2E4C1A-0000-4000-8000-00000000000A");
    EXPECT_EQ(m.key(), key33);
    EXPECT_EQ(m.filehash().size(), 128u);
    EXPECT_EQ(m.uploadedbyuser(), "h-up");
    EXPECT_EQ(m.uploadedtimestamp(), 1600000000u);
    EXPECT_EQ(m.pinnedbyuser(), "h-pin");
    EXPECT_EQ(m.pinnedtimestamp(), 1600000001u);
    EXPECT_EQ(m.modifiedbyuser(), "h-mod");
    EXPECT_EQ(m.modifiedtimestamp(), 1600000002u);
    EXPECT_EQ(m.domain(), "files.example");
    EXPECT_EQ(m.parentfolder(), folder);
    ASSERT_EQ(m.tdftags_size(), 2);
    EXPECT_EQ(m.tdftags(1), "internal");
    EXPECT_EQ(body.file().imagemetadata().height(), 480u);
    EXPECT_EQ(body.file().imagemetadata().width(), 640u);
    EXPECT_TRUE(body.file().imagemetadata().has_screenshotmeta());
    EXPECT_EQ(body.file().audiometadata().duration(), 65000u);
    EXPECT_EQ(body.file().previewdata().size(), 9u);
    EXPECT_EQ(body.file().previewdata().key(), "pk");

    ASSERT_EQ(body.uploaderrors_size(), 2);
    const auto &e = body.uploaderrors(0);
    EXPECT_EQ(e.sourcedevice(), 2u);
    EXPECT_EQ(e.errorcode(), MessageBody_UploadError_ErrorCode_USER_VALIDATION_ERROR);
    EXPECT_TRUE(e.has_errordetail());
    EXPECT_TRUE(e.has_debugmessage());
    ASSERT_EQ(e.users_size(), 1);
    EXPECT_EQ(e.users(0).idhash(), "h-dave");
    EXPECT_EQ(e.users(0).appidhashes(0), "app");
    EXPECT_EQ(e.users(0).errorcode(), MessageBody_UploadError_ErrorCode_USER_SUSPENDED);
    EXPECT_TRUE(e.users(0).has_debugmessage());
    EXPECT_EQ(body.uploaderrors(1).errorcode(), MessageBody_UploadError_ErrorCode_TDF_USER_NOT_AUTHORIZED);

    ASSERT_EQ(body.reactions_size(), 1);
    EXPECT_EQ(body.reactions(0).identifier(), "+1");
    ASSERT_EQ(body.reactions(0).userids_size(), 2);
    EXPECT_EQ(body.reactions(0).userids(1), "h-b");
    EXPECT_TRUE(body.has_iscontentedited());
    EXPECT_FALSE(body.iscontentedited());
    EXPECT_TRUE(body.has_ishidden());

    const auto &f = body.forwardmessage();
    EXPECT_EQ(f.senderusername(), "carol");
    EXPECT_EQ(f.senttimestamp(), 1700000000123456ull);
    EXPECT_EQ(f.msgid(), "src-msg");
    EXPECT_EQ(f.vgroupid(), "S-room");
    EXPECT_EQ(f.senderuseridhash(), "h-carol");
}

TEST(MessageBodyWire, SmallContentMembers)
{
    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(ld(17, ld(1, "m-9") + ld(2, "+1") + vint(3, 1))));
    EXPECT_EQ(body.reactionmessage().messageid(), "m-9");
    EXPECT_EQ(body.reactionmessage().identifier(), "+1");
    EXPECT_TRUE(body.reactionmessage().added());

    ASSERT_TRUE(body.ParseFromString(ld(20, vint(1, 2) + vint(2, 1700000000) + vint(3, 999999) + vint(4, 1700000100))));
    const auto &rr = body.readreceiptstatusmessage();
    EXPECT_EQ(rr.read_receipt_status(), MessageBody_ReadReceiptStatusMessage_ReadReceiptStatus_READ);
    EXPECT_EQ(rr.message_timestamp_secs(), 1700000000u);
    EXPECT_EQ(rr.message_timestamp_usecs(), 999999u);
    EXPECT_EQ(rr.read_receipt_timestamp(), 1700000100u);

    ASSERT_TRUE(body.ParseFromString(ld(14,
                                        vint(1, 2) + vint(2, 6000) + vint(3, 1) + vint(4, 42) + vint(5, 1)
                                            + ld(6, "app-1") + ld(7, "no session") + vint(8, 1))));
    const auto &de = body.decryptionerror();
    EXPECT_EQ(de.sourcedevice(), 2u);
    EXPECT_EQ(de.messagetype(), 6000u);
    EXPECT_TRUE(de.haskey());
    EXPECT_EQ(de.keyeccid(), 42u);
    EXPECT_TRUE(de.keyisfallback());
    EXPECT_EQ(de.appid(), "app-1");
    EXPECT_EQ(de.debugmessage(), "no session");
    EXPECT_TRUE(de.isreported());
}

TEST(MessageBodyWire, ControlBodies)
{
    const std::string member = ld(1, "h-alice") + ld(2, "alice") + ld(3, std::string("\x04\x05", 2)) + vint(4, 1);
    const std::string settings = vint(1, 86400) + vint(2, 0) + ld(3, "Room") + ld(4, "About")
        + ld(5, ld(2, "cover.png")) + ld(6, vint(1, 10) + vint(2, 20));
    const std::string state = vint(1, 1) + ld(2, member) + ld(2, ld(1, "h-bob") + vint(4, 0)) + ld(3, "h-bob")
        + ld(4, "h-eve") + ld(5, settings) + vint(6, 0) + vint(6, 5) + vint(6, 8) + vint(7, 0) + vint(11, 2)
        + ld(12, "rk") + vint(13, 3) + ld(15, ld(1, "occ-1")) + ld(16, "secret");
    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(ld(1, "alice") + ld(4, ld(1, state)) + vint(22, 0)));
    ASSERT_EQ(body.control().action_case(), MessageBody_Control::kUpdate);
    const auto &s = body.control().update();
    EXPECT_TRUE(s.justcreated());
    ASSERT_EQ(s.activemembers_size(), 2);
    EXPECT_EQ(s.activemembers(0).idhash(), "h-alice");
    EXPECT_EQ(s.activemembers(0).name(), "alice");
    EXPECT_EQ(s.activemembers(0).pubkey(), std::string("\x04\x05", 2));
    EXPECT_TRUE(s.activemembers(0).master());
    EXPECT_TRUE(s.activemembers(1).has_master());
    EXPECT_FALSE(s.activemembers(1).master());
    EXPECT_EQ(s.addedmembers(0), "h-bob");
    EXPECT_EQ(s.deletedmembers(0), "h-eve");
    EXPECT_EQ(s.settings().ttl(), 86400u);
    EXPECT_TRUE(s.settings().has_bor());
    EXPECT_EQ(s.settings().title(), "Room");
    EXPECT_EQ(s.settings().desc(), "About");
    EXPECT_EQ(s.settings().coverimagemetadata().name(), "cover.png");
    EXPECT_EQ(s.settings().coverimageimagemetadata().width(), 20u);
    ASSERT_EQ(s.changes_size(), 3);
    EXPECT_EQ(s.changes(0), MessageBody_Control_Settings_Identifier_TTL);
    EXPECT_EQ(s.changes(1), MessageBody_Control_Settings_Identifier_MASTERS);
    EXPECT_EQ(s.changes(2), MessageBody_Control_Settings_Identifier_TDFTAGS);
    EXPECT_TRUE(s.has_readded());
    EXPECT_EQ(s.roomversion(), 2u);
    EXPECT_EQ(s.roomkey(), "rk");
    EXPECT_EQ(s.generation(), 3u);
    EXPECT_EQ(s.scheduledmeetinginfo().occurrenceid(), "occ-1");
    EXPECT_EQ(s.tdftags(0), "secret");
    EXPECT_TRUE(body.has_ishidden());

    struct Row
    {
        std::string control;
        MessageBody_Control::ActionCase expected;
    };
    const std::vector<Row> rows = {
        { ld(2, vint(1, 1) + ld(2, "") + vint(3, 0)), MessageBody_Control::kLeave },
        { ld(3, ""), MessageBody_Control::kDestroy },
        { ld(9, vint(1, 1)), MessageBody_Control::kPrivateProperties },
        { ld(10, ld(1, "S-room") + vint(2, 4)), MessageBody_Control::kRoomKeyRequest },
        { ld(11, ld(1, "key") + vint(2, 5) + vint(3, 6)), MessageBody_Control::kRoomKeyResponse },
        { ld(13, vint(1, 0x09) + vint(2, uint64_t(-1))), MessageBody_Control::kNotificationInfo },
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(body.ParseFromString(ld(4, row.control)));
        EXPECT_EQ(body.control().action_case(), row.expected);
    }
    EXPECT_EQ(body.control().notificationinfo().preferences(), 0x09u);
    EXPECT_EQ(body.control().notificationinfo().muteexpiration(), -1);

    ASSERT_TRUE(body.ParseFromString(ld(4, ld(11, ld(1, "key") + vint(2, 5) + vint(3, 6)))));
    EXPECT_EQ(body.control().roomkeyresponse().roomkey(), "key");
    EXPECT_EQ(body.control().roomkeyresponse().generation(), 5u);
    EXPECT_EQ(body.control().roomkeyresponse().version(), 6u);

    // A leave without fields still reads room version 1.
    ASSERT_TRUE(body.ParseFromString(ld(4, ld(2, ""))));
    EXPECT_FALSE(body.control().leave().has_roomversion());
    EXPECT_EQ(body.control().leave().roomversion(), 1u);
}

TEST(MessageBodyWire, OneofAndPresenceRules)
{
    MessageBody body;
    // text then file: only file remains.
    ASSERT_TRUE(body.ParseFromString(ld(2, ld(1, "hi")) + ld(5, ld(1, ld(2, "a.txt")))));
    EXPECT_EQ(body.content_case(), MessageBody::kFile);
    EXPECT_FALSE(body.has_text());

    // Two occurrences of the same member merge.
    ASSERT_TRUE(body.ParseFromString(ld(2, ld(1, "hi")) + ld(2, vint(8, 2))));
    EXPECT_EQ(body.text().text(), "hi");
    EXPECT_EQ(body.text().markdownversion(), 2u);

    // An absent text reads "Error" and is not written; a present empty one is.
    MessageBody absent;
    absent.mutable_text();
    EXPECT_EQ(absent.text().text(), "Error");
    EXPECT_FALSE(absent.text().has_text());
    EXPECT_EQ(absent.SerializeAsString(), std::string("\x12\x00", 2));
    MessageBody empty;
    empty.mutable_text()->set_text("");
    EXPECT_EQ(empty.SerializeAsString(), std::string("\x12\x02\x0a\x00", 4));

    // A default written on purpose is present on the wire.
    MessageBody hidden;
    hidden.set_ishidden(false);
    hidden.set_edittimestamp(0);
    EXPECT_EQ(hidden.SerializeAsString(), vint(11, 0) + vint(22, 0));
}

// ---- required fields at depth

TEST(MessageBodyRequired, IncompleteTextRefusesTheWholeBody)
{
    struct Row
    {
        const char *what;
        std::string textExtra; // appended to a valid text
        const char *missing; // path reported by the runtime
    };
    const std::string dmBase = ld(1, "Reply") + ld(3, "/ack");
    const std::vector<Row> rows = {
        { "table without name", ld(6, ld(2, "col")), "text.tableMeta.name" },
        { "table without first column", ld(6, ld(1, "Menu") + ld(5, ld(1, "row"))), "text.tableMeta.firstColumnName" },
        { "cut without end", ld(7, vint(1, 0) + vint(2, 1)) + ld(7, vint(1, 3)), "text.textCut[1].endIndex" },
        { "cut without start", ld(7, vint(2, 3)), "text.textCut[0].startIndex" },
        { "location button without type", ld(3, ld(1, ld(3, ld(1, "Share")))),
          "text.buttons.button[0].locationButton.type" },
        { "location button with an undeclared type", ld(3, ld(1, ld(3, ld(1, "Share") + vint(2, 3)))),
          "text.buttons.button[0].locationButton.type" },
        { "dm button without alias", ld(3, ld(1, ld(2, ld(2, "m"))) + ld(1, ld(5, dmBase + ld(2, "h")))),
          "text.buttons.button[1].dmButton.userAlias" },
        { "dm button without idhash", ld(3, ld(1, ld(5, dmBase + ld(5, "bot")))),
          "text.buttons.button[0].dmButton.idhash" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string wire = ld(1, "alice") + ld(2, ld(1, "hi") + row.textExtra) + vint(21, 5);
        MessageBody body;
        EXPECT_FALSE(body.ParseFromString(wire));
        EXPECT_FALSE(body.ParseFromArray(wire.data(), int(wire.size())));
        EXPECT_NE(body.InitializationErrorString().find(row.missing), std::string::npos)
            << body.InitializationErrorString();

        // The bytes themselves are well formed.
        MessageBody partial;
        ASSERT_TRUE(partial.ParsePartialFromString(wire));
        EXPECT_EQ(partial.senttimestamp(), 5u);
        std::string out;
        EXPECT_TRUE(partial.SerializePartialToString(&out));
        EXPECT_FALSE(MessageBody().ParseFromString(out));
    }

    // The same shapes with the required fields filled in parse.
    const std::string complete = ld(6, ld(1, "Menu") + ld(2, "Dish")) + ld(7, vint(1, 3) + vint(2, 4))
        + ld(3, ld(1, ld(3, vint(2, 0))) + ld(1, ld(5, ld(2, "h") + ld(5, "bot"))));
    MessageBody body;
    EXPECT_TRUE(body.ParseFromString(ld(2, ld(1, "hi") + complete)));
    EXPECT_EQ(body.text().buttons().button(0).locationbutton().type(),
              MessageBody_Text_ButtonMsg_ButtonLocationType_CURRENT_LOCATION);
    EXPECT_TRUE(body.text().buttons().button(0).locationbutton().has_type());
}

TEST(MessageBodyRequired, SerialisingAnIncompleteTableOmitsTheField)
{
    MessageBody body;
    body.set_senderusername("bot");
    body.mutable_text()->set_text("menu");
    body.mutable_text()->mutable_tablemeta()->set_firstcolumnname("Dish");
    EXPECT_FALSE(body.IsInitialized());
    // The partial form: Debian's runtime is built with debug checks, under
    // which SerializeToString of an incomplete message aborts.
    std::string wire;
    ASSERT_TRUE(body.SerializePartialToString(&wire));
    EXPECT_EQ(wire, ld(1, "bot") + ld(2, ld(1, "menu") + ld(6, ld(2, "Dish"))));
    MessageBody back;
    EXPECT_FALSE(back.ParseFromString(wire));
    EXPECT_EQ(back.InitializationErrorString(), "text.tableMeta.name");
}

// ---- unknown fields

TEST(MessageBodyUnknown, FieldsOfNewerPeersSurvive)
{
    // Field 26 of a newer revision, the reserved 13, and an unknown field
    // inside Text.
    const std::string known = ld(1, "alice") + ld(2, ld(1, "hi") + vint(99, 7));
    const std::string wire = known + vint(13, 5) + ld(26, "newer");
    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(wire));
    EXPECT_EQ(body.content_case(), MessageBody::kText);
    EXPECT_EQ(body.unknown_fields().field_count(), 2);
    EXPECT_EQ(body.text().unknown_fields().field_count(), 1);
    EXPECT_EQ(body.SerializeAsString(), wire);

    // Re-serialised after a change, unknown fields follow the known ones.
    body.add_uploaderrors()->set_sourcedevice(2);
    MessageBody again;
    ASSERT_TRUE(again.ParseFromString(body.SerializeAsString()));
    EXPECT_EQ(again.unknown_fields().field_count(), 2);
    EXPECT_EQ(again.unknown_fields().field(1).number(), 26);
    EXPECT_EQ(again.unknown_fields().field(1).length_delimited(), "newer");

    // The reserved numbers of ForwardMessage are just unknown on the wire.
    ASSERT_TRUE(body.ParseFromString(ld(23, ld(3, "m") + vint(5, 1) + ld(8, "x"))));
    EXPECT_EQ(body.forwardmessage().msgid(), "m");
    EXPECT_EQ(body.forwardmessage().unknown_fields().field_count(), 2);
}

TEST(MessageBodyUnknown, UndeclaredEnumValuesAreKeptAsUnknownFields)
{
    MessageBody body;
    ASSERT_TRUE(body.ParseFromString(ld(20, vint(1, 7) + vint(2, 10))));
    const auto &rr = body.readreceiptstatusmessage();
    EXPECT_FALSE(rr.has_read_receipt_status());
    EXPECT_EQ(rr.read_receipt_status(), MessageBody_ReadReceiptStatusMessage_ReadReceiptStatus_UNKNOWN);
    EXPECT_EQ(body.SerializeAsString(), ld(20, vint(2, 10) + vint(1, 7)));

    // In a repeated enum the undeclared element leaves the list.
    ASSERT_TRUE(body.ParseFromString(ld(4, ld(1, vint(6, 2) + vint(6, 9) + vint(6, 7)))));
    const auto &s = body.control().update();
    ASSERT_EQ(s.changes_size(), 2);
    EXPECT_EQ(s.changes(1), MessageBody_Control_Settings_Identifier_COVERIMAGE);
    EXPECT_EQ(s.unknown_fields().field_count(), 1);
    EXPECT_EQ(s.unknown_fields().field(0).varint(), 9u);

    // An absent error code reads SERVER_ERROR, not 0.
    ASSERT_TRUE(body.ParseFromString(ld(15, vint(2, 0))));
    EXPECT_FALSE(body.uploaderrors(0).has_errorcode());
    EXPECT_EQ(body.uploaderrors(0).errorcode(), MessageBody_UploadError_ErrorCode_SERVER_ERROR);
}

} // namespace
