// The collections the core hands to the web application: messages, users
// and conversations. Their numbering is what the web application decodes.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libs/ZivraProto/messages/ConvoCollection.pb.h"
#include "libs/ZivraProto/messages/MessageCollection.pb.h"
#include "libs/ZivraProto/messages/UserCollection.pb.h"
#include "proto_test_util.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

using Meta = MessageCollection_MessageMeta;
using FD = FieldDescriptor;
using namespace ProtoWire;
using ProtoTest::defaultText;

// ---- hand-built wire bytes: tag = number << 3 | wire type ----

// ---- descriptor tables ----

struct FieldRow
{
    const char *message;
    const char *field;
    int number;
    FD::Type type;
    FD::Label label;
    const char *typeName; // message or enum type, else nullptr
    const char *defaultValue; // explicit default, else nullptr
};

constexpr auto OPT = FD::LABEL_OPTIONAL;
constexpr auto REP = FD::LABEL_REPEATED;
constexpr auto MSG = FD::TYPE_MESSAGE;
constexpr auto ENUM = FD::TYPE_ENUM;
constexpr auto STR = FD::TYPE_STRING;
constexpr auto BOOL = FD::TYPE_BOOL;
constexpr auto U64 = FD::TYPE_UINT64;
constexpr auto I64 = FD::TYPE_INT64;
constexpr auto U32 = FD::TYPE_UINT32;
constexpr auto I32 = FD::TYPE_INT32;

const FieldRow kFields[] = {
    // MessageCollection.proto
    { "MessageCollection", "msgItem", 1, MSG, REP, "MessageCollection.MessageItem", nullptr },
    { "MessageCollection", "hasMoreBefore", 2, BOOL, OPT, nullptr, "false" },
    { "MessageCollection", "hasMoreAfter", 3, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageItem", "msgBody", 1, MSG, OPT, "MessageBody", nullptr },
    { "MessageCollection.MessageItem", "msgMeta", 2, MSG, OPT, "MessageCollection.MessageMeta", nullptr },
    { "MessageCollection.MessageMeta", "type", 1, ENUM, OPT, "MessageCollection.MessageMeta.MessageType",
      "MsgType_DecryptError" },
    { "MessageCollection.MessageMeta", "vGroupID", 2, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta", "senderHash", 3, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta", "isRead", 4, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageMeta", "timeStamp", 5, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "starred", 6, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageMeta", "destructTime", 7, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "ttl", 8, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "bor", 9, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "msgId", 10, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta", "outbox", 11, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageMeta", "retryCount", 12, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "outboxStatus", 13, ENUM, OPT, "MessageCollection.MessageMeta.OutboxStatus",
      "Outbox_Unknown" },
    { "MessageCollection.MessageMeta", "unacknowledgedSendError", 14, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageMeta", "rrReceived", 15, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageMeta", "rrTimestamp", 16, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "msgTranslation", 17, MSG, OPT,
      "MessageCollection.MessageMeta.MessageTranslation", nullptr },
    { "MessageCollection.MessageMeta", "origSendTimestamp", 18, U64, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta", "isDelayed", 19, BOOL, OPT, nullptr, "false" },
    { "MessageCollection.MessageMeta", "zivraError", 20, MSG, REP, "MessageCollection.MessageMeta.ZivraError",
      nullptr },
    { "MessageCollection.MessageMeta", "serverId", 21, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta.MessageTranslation", "translatedText", 1, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta.MessageTranslation", "sourceLanguage", 2, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta.MessageTranslation", "targetLanguage", 3, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta.MessageTranslation", "version", 4, U32, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta.MessageTranslation", "translationErrorId", 5, U32, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta.MessageTranslation", "translationErrorText", 6, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta.ZivraError", "msgId", 1, I32, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta.ZivraError", "userIDHash", 2, STR, OPT, nullptr, nullptr },
    { "MessageCollection.MessageMeta.ZivraError", "errCode", 3, I32, OPT, nullptr, "0" },
    { "MessageCollection.MessageMeta.ZivraError", "errorString", 4, STR, OPT, nullptr, nullptr },

    // UserCollection.proto
    { "UserCollection", "userItem", 1, MSG, REP, "UserCollection.UserItem", nullptr },
    { "UserCollection.UserItem", "userData", 1, MSG, OPT, "ContactBackup.Contact", nullptr },
    { "UserCollection.UserItem", "userAdditionalMeta", 2, MSG, OPT, "UserCollection.ContactMeta", nullptr },
    { "UserCollection.UserItem", "userAccountItem", 3, MSG, REP, "UserCollection.UserAccountItem", nullptr },
    { "UserCollection.ContactMeta", "selfUser", 1, BOOL, OPT, nullptr, "false" },
    { "UserCollection.ContactMeta", "hasProfilePicture", 2, BOOL, OPT, nullptr, "false" },
    { "UserCollection.ContactMeta", "isGuest", 3, BOOL, OPT, nullptr, "false" },
    { "UserCollection.ContactMeta", "timeIdle", 4, I64, OPT, nullptr, "-1" },
    { "UserCollection.ContactMeta", "isBot", 5, BOOL, OPT, nullptr, "false" },
    { "UserCollection.ContactMeta", "networkName", 6, STR, OPT, nullptr, nullptr },
    { "UserCollection.ContactMeta", "isLocationSharing", 7, BOOL, OPT, nullptr, "false" },
    { "UserCollection.ContactMeta", "crossBoundary", 8, BOOL, OPT, nullptr, "false" },
    { "UserCollection.ContactMeta", "isDirectoryUser", 9, BOOL, OPT, nullptr, "false" },
    { "UserCollection.UserAccountItem", "serverId", 1, STR, OPT, nullptr, nullptr },
    { "UserCollection.UserAccountItem", "lastActivityTime", 2, I64, OPT, nullptr, "0" },

    // ConvoCollection.proto
    { "ConvoCollection", "convoItem", 1, MSG, REP, "ConvoCollection.ConvoItem", nullptr },
    { "ConvoCollection.ConvoItem", "convos", 1, MSG, OPT, "ConvoBackup.ConvoInfo", nullptr },
    { "ConvoCollection.ConvoItem", "rooms", 2, MSG, OPT, "ConvoBackup.RoomInfo", nullptr },
    { "ConvoCollection.ConvoItem", "convoMeta", 3, MSG, OPT, "ConvoCollection.ConvoMeta", nullptr },
    { "ConvoCollection.ConvoMeta", "type", 1, ENUM, OPT, "ConvoCollection.ConvoMeta.ConvoType", "Room" },
    { "ConvoCollection.ConvoMeta", "vGroupID", 2, STR, OPT, nullptr, nullptr },
    { "ConvoCollection.ConvoMeta", "members", 3, MSG, REP, "ConvoCollection.ConvoMeta.ConvoMember", nullptr },
    { "ConvoCollection.ConvoMeta", "unreadCount", 4, U64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "mentionCount", 5, U64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "description", 6, STR, OPT, nullptr, nullptr },
    { "ConvoCollection.ConvoMeta", "unacknowledgedSendErrorCount", 7, U64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "activeCall", 8, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "botWarning", 9, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "guardWarning", 10, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "guardText", 11, STR, OPT, nullptr, nullptr },
    { "ConvoCollection.ConvoMeta", "guardTagColor", 12, STR, OPT, nullptr, nullptr },
    { "ConvoCollection.ConvoMeta", "isMLS", 13, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "isMuted", 14, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "muteSelfMentions", 15, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "muteAllMentions", 16, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "syncedNotificationPreferences", 17, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "muteCalls", 18, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "hideBadgeCount", 19, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "selfMentionCount", 20, U64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "allMentionCount", 21, U64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "muteExpiration", 22, I64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "rbacMask", 23, U64, OPT, nullptr, "0" },
    { "ConvoCollection.ConvoMeta", "isMLSSynced", 24, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta", "shortenedTdfTags", 25, STR, REP, nullptr, nullptr },
    { "ConvoCollection.ConvoMeta", "serverId", 26, STR, OPT, nullptr, nullptr },
    { "ConvoCollection.ConvoMeta.ConvoMember", "user", 1, MSG, OPT, "UserCollection.UserItem", nullptr },
    { "ConvoCollection.ConvoMeta.ConvoMember", "moderator", 2, BOOL, OPT, nullptr, "false" },
    { "ConvoCollection.ConvoMeta.ConvoMember", "isUnauthorized", 3, BOOL, OPT, nullptr, "false" },
};

struct EnumRow
{
    const char *enumName;
    const char *value;
    int number;
};

const EnumRow kEnumValues[] = {
    { "MessageCollection.MessageMeta.MessageType", "MsgType_DecryptError", -1000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Unsupported", 0 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Text", 1000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_KeyVerification", 3000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_CreateRoom", 4001 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_ModifyRoomMembers", 4002 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_LeaveRoom", 4003 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_ModifyRoomParams", 4004 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_DeleteRoom", 4005 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_RecoveryRequest", 4006 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_RecoveryResponse", 4007 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_DeleteMessage", 4011 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_MessageAttributesMsg", 4012 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_MessageAttribsSyncReq", 4013 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_ModifyPrivateProperty", 4014 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_RoomKeyRequest", 4015 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_RoomKeyResponse", 4016 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_ModifyNotificationInfo", 4017 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_DataRetentionPolicy", 4999 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Ctrl_IdentityWarning", 5000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_File_FileShare", 6000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Call", 7000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_CallStart", 7001 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_CallEnd", 7002 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_CallSync", 7003 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_CallMissed", 7004 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_CallDeclined", 7005 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Location", 8000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_Edit", 9000 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_EditReaction", 9100 },
    { "MessageCollection.MessageMeta.MessageType", "MsgType_ReadReceipt", 9200 },
    { "MessageCollection.MessageMeta.OutboxStatus", "Outbox_Unknown", 0 },
    { "MessageCollection.MessageMeta.OutboxStatus", "Outbox_Unsent", 1 },
    { "MessageCollection.MessageMeta.OutboxStatus", "Outbox_Sending", 2 },
    { "MessageCollection.MessageMeta.OutboxStatus", "Outbox_Sent", 3 },
    { "MessageCollection.MessageMeta.OutboxStatus", "Outbox_Failed", 4 },
    { "ConvoCollection.ConvoMeta.ConvoType", "Room", 0 },
    { "ConvoCollection.ConvoMeta.ConvoType", "Group", 1 },
    { "ConvoCollection.ConvoMeta.ConvoType", "DM", 2 },
};

const FileDescriptor *collectionFile(const char *name)
{
    // Touch the generated classes so that their files are registered.
    MessageCollection::descriptor();
    UserCollection::descriptor();
    ConvoCollection::descriptor();
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

const char *const kFiles[] = { "MessageCollection.proto", "UserCollection.proto", "ConvoCollection.proto" };

void collectTypes(const Descriptor *d, std::set<std::string> &messages, std::set<std::string> &enums)
{
    messages.insert(d->full_name());
    for (int i = 0; i < d->enum_type_count(); ++i)
        enums.insert(d->enum_type(i)->full_name());
    for (int i = 0; i < d->nested_type_count(); ++i)
        collectTypes(d->nested_type(i), messages, enums);
}

// Every field of our own messages is present (repeated: non-empty), down
// through the messages of our files; imported records are checked by
// their own tests.
void expectEveryFieldSet(const Message &m, const std::set<const FileDescriptor *> &own)
{
    const auto *refl = m.GetReflection();
    const auto *d = m.GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
        const auto *f = d->field(i);
        if (f->is_repeated()) {
            EXPECT_GT(refl->FieldSize(m, f), 0) << f->full_name();
            if (f->cpp_type() == FD::CPPTYPE_MESSAGE && refl->FieldSize(m, f) > 0
                && own.count(f->message_type()->file()))
                expectEveryFieldSet(refl->GetRepeatedMessage(m, f, 0), own);
        } else {
            EXPECT_TRUE(refl->HasField(m, f)) << f->full_name();
            if (f->cpp_type() == FD::CPPTYPE_MESSAGE && refl->HasField(m, f) && own.count(f->message_type()->file()))
                expectEveryFieldSet(refl->GetMessage(m, f), own);
        }
    }
}

std::set<const FileDescriptor *> ownFiles()
{
    std::set<const FileDescriptor *> files;
    for (const char *name : kFiles)
        files.insert(collectionFile(name));
    return files;
}

// Paths of required fields reachable from a message type.
void requiredPaths(const Descriptor *d, const std::string &prefix, std::set<const Descriptor *> &seen,
                   std::vector<std::string> &out)
{
    if (!seen.insert(d).second)
        return;
    for (int i = 0; i < d->field_count(); ++i) {
        const auto *f = d->field(i);
        const std::string path = prefix + f->name();
        if (f->is_required())
            out.push_back(path);
        if (f->cpp_type() == FD::CPPTYPE_MESSAGE)
            requiredPaths(f->message_type(), path + ".", seen, out);
    }
    seen.erase(d);
}

std::vector<std::string> requiredPaths(const Descriptor *d)
{
    std::set<const Descriptor *> seen;
    std::vector<std::string> out;
    requiredPaths(d, "", seen, out);
    return out;
}

template<typename T>
void expectRoundTrip(const T &original)
{
    std::string bytes;
    ASSERT_TRUE(original.SerializeToString(&bytes));
    T parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(original, parsed)) << original.ShortDebugString() << "\n"
                                                              << parsed.ShortDebugString();
}

} // namespace

// ---------------------------------------------------------------------------

TEST(ProtoCollections, FilesAreProto2WithoutPackageOrOptions)
{
    const std::map<std::string, std::vector<std::string>> imports = {
        { "MessageCollection.proto", { "MessageBody.proto" } },
        { "UserCollection.proto", { "ContactBackup.proto" } },
        { "ConvoCollection.proto", { "ConvoBackup.proto", "UserCollection.proto" } },
    };
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const FileDescriptor *file = collectionFile(name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << file->options().ShortDebugString();
        std::vector<std::string> deps;
        for (int i = 0; i < file->dependency_count(); ++i)
            deps.push_back(file->dependency(i)->name());
        EXPECT_EQ(deps, imports.at(name));
        // One top-level message named after the file, nothing else.
        ASSERT_EQ(file->message_type_count(), 1);
        EXPECT_EQ(file->message_type(0)->name() + ".proto", name);
        EXPECT_EQ(file->enum_type_count(), 0);
    }
}

TEST(ProtoCollections, FieldTable)
{
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    collectionFile(kFiles[0]);
    std::map<std::string, int> rowsPerMessage;
    for (const FieldRow &row : kFields) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        ++rowsPerMessage[row.message];
        const Descriptor *d = pool->FindMessageTypeByName(row.message);
        ASSERT_NE(d, nullptr);
        const FieldDescriptor *f = d->FindFieldByName(row.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->number(), row.number);
        EXPECT_EQ(f->type(), row.type);
        EXPECT_EQ(f->label(), row.label);
        EXPECT_EQ(f->containing_oneof(), nullptr);
        EXPECT_EQ(f->options().ByteSizeLong(), 0u);
        if (row.type == MSG) {
            EXPECT_EQ(f->message_type()->full_name(), row.typeName);
        } else if (row.type == ENUM) {
            EXPECT_EQ(f->enum_type()->full_name(), row.typeName);
        } else {
            EXPECT_EQ(row.typeName, nullptr);
        }
        EXPECT_EQ(f->has_default_value(), row.defaultValue != nullptr);
        if (row.defaultValue) {
            EXPECT_EQ(defaultText(f), row.defaultValue);
        }
    }

    // No field, message or enum beyond the table; no oneofs, no reserved numbers.
    std::set<std::string> messages, enums;
    for (const char *name : kFiles)
        collectTypes(collectionFile(name)->message_type(0), messages, enums);
    std::set<std::string> tableMessages;
    for (const auto &[name, count] : rowsPerMessage)
        tableMessages.insert(name);
    EXPECT_EQ(messages, tableMessages);
    for (const std::string &name : messages) {
        SCOPED_TRACE(name);
        const Descriptor *d = pool->FindMessageTypeByName(name);
        EXPECT_EQ(d->field_count(), rowsPerMessage[name]);
        EXPECT_EQ(d->oneof_decl_count(), 0);
        EXPECT_EQ(d->reserved_range_count(), 0);
        EXPECT_EQ(d->reserved_name_count(), 0);
        EXPECT_EQ(d->extension_range_count(), 0);
        EXPECT_EQ(d->options().ByteSizeLong(), 0u);
    }
    std::set<std::string> tableEnums;
    for (const EnumRow &row : kEnumValues)
        tableEnums.insert(row.enumName);
    EXPECT_EQ(enums, tableEnums);
}

TEST(ProtoCollections, EnumValues)
{
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    collectionFile(kFiles[0]);
    std::map<std::string, int> rowsPerEnum;
    for (const EnumRow &row : kEnumValues) {
        SCOPED_TRACE(std::string(row.enumName) + "." + row.value);
        ++rowsPerEnum[row.enumName];
        const EnumDescriptor *e = pool->FindEnumTypeByName(row.enumName);
        ASSERT_NE(e, nullptr);
        const auto *v = e->FindValueByName(row.value);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->number(), row.number);
    }
    for (const auto &[name, count] : rowsPerEnum) {
        const EnumDescriptor *e = pool->FindEnumTypeByName(name);
        EXPECT_EQ(e->value_count(), count) << name;
        EXPECT_EQ(e->reserved_range_count(), 0) << name;
        EXPECT_EQ(e->options().ByteSizeLong(), 0u) << name;
    }

    // The numbers the type table leaves out, and the core's own numbers
    // that are not schema values, are not values.
    for (int number : { 4000, 4008, 4009, 4010, 4500, 1, -1 })
        EXPECT_FALSE(Meta::MessageType_IsValid(number)) << number;

    // The generated names the client code uses.
    EXPECT_EQ(int(MessageCollection_MessageMeta_MessageType_MsgType_ReadReceipt), 9200);
    EXPECT_EQ(int(MessageCollection_MessageMeta_OutboxStatus_Outbox_Failed), 4);
    EXPECT_EQ(int(ConvoCollection_ConvoMeta_ConvoType_DM), 2);
    EXPECT_EQ(MessageCollection_MessageMeta_MessageType_descriptor()->full_name(),
              "MessageCollection.MessageMeta.MessageType");
}

TEST(ProtoCollections, DefaultsOfAbsentFields)
{
    const Meta meta;
    EXPECT_FALSE(meta.has_type());
    // An absent type reads as a decryption failure, not as unsupported.
    EXPECT_EQ(meta.type(), Meta::MsgType_DecryptError);
    EXPECT_EQ(meta.outboxstatus(), Meta::Outbox_Unknown);
    const UserCollection_ContactMeta contact;
    EXPECT_EQ(contact.timeidle(), -1);
    EXPECT_FALSE(contact.has_timeidle());
    const ConvoCollection_ConvoMeta convo;
    EXPECT_EQ(convo.type(), ConvoCollection_ConvoMeta::Room);

    // Absent fields are not written: an empty collection is zero bytes.
    EXPECT_EQ(MessageCollection().SerializeAsString(), "");
    EXPECT_EQ(UserCollection().SerializeAsString(), "");
    EXPECT_EQ(ConvoCollection().SerializeAsString(), "");
    // Present fields are written even at their defaults.
    MessageCollection page;
    page.set_hasmorebefore(false);
    EXPECT_EQ(page.SerializeAsString(), vint(2, 0));
}

// ---------------------------------------------------------------------------

namespace {

MessageCollection fullMessageCollection()
{
    MessageCollection c;
    auto *item = c.add_msgitem();
    item->mutable_msgbody()->set_senderusername("alice");
    item->mutable_msgbody()->mutable_text()->set_text("hello");
    auto *m = item->mutable_msgmeta();
    m->set_type(Meta::MsgType_Text);
    m->set_vgroupid("G0123");
    m->set_senderhash("hash-alice");
    m->set_isread(true);
    m->set_timestamp(1700000000123456ull);
    m->set_starred(true);
    m->set_destructtime(1700086400ull);
    m->set_ttl(86400);
    m->set_bor(30);
    m->set_msgid(std::string(64, 'f'));
    m->set_outbox(true);
    m->set_retrycount(3);
    m->set_outboxstatus(Meta::Outbox_Failed);
    m->set_unacknowledgedsenderror(true);
    m->set_rrreceived(true);
    m->set_rrtimestamp(1700000100ull);
    auto *t = m->mutable_msgtranslation();
    t->set_translatedtext("hola");
    t->set_sourcelanguage("en");
    t->set_targetlanguage("es");
    t->set_version(2);
    t->set_translationerrorid(0);
    t->set_translationerrortext("");
    m->set_origsendtimestamp(1700000000000000ull);
    m->set_isdelayed(false);
    auto *e = m->add_zivraerror();
    e->set_msgid(42);
    e->set_useridhash("hash-bob");
    e->set_errcode(2002);
    e->set_errorstring("Couldn't Send Message");
    m->add_zivraerror()->set_errcode(-1);
    m->set_serverid("srv-1");
    // A second, received message; order of items must survive.
    auto *second = c.add_msgitem()->mutable_msgmeta();
    second->set_type(Meta::MsgType_EditReaction);
    second->set_outbox(false);
    c.set_hasmorebefore(true);
    c.set_hasmoreafter(false);
    return c;
}

void fillUserItem(UserCollection_UserItem *item, const std::string &id)
{
    auto *data = item->mutable_userdata();
    data->set_idhash("hash-" + id);
    data->set_id(id);
    data->set_name("Full " + id);
    data->set_starred(true);
    data->set_blocked(false);
    data->set_inactive(false);
    data->set_roomversion(1);
    auto *meta = item->mutable_useradditionalmeta();
    meta->set_selfuser(true);
    meta->set_hasprofilepicture(true);
    meta->set_isguest(false);
    meta->set_timeidle(-1);
    meta->set_isbot(false);
    meta->set_networkname("Acme");
    meta->set_islocationsharing(true);
    meta->set_crossboundary(false);
    meta->set_isdirectoryuser(false);
    auto *account = item->add_useraccountitem();
    account->set_serverid("srv-2");
    account->set_lastactivitytime(-5);
}

UserCollection fullUserCollection()
{
    UserCollection c;
    fillUserItem(c.add_useritem(), "bob");
    fillUserItem(c.add_useritem(), "carol");
    c.mutable_useritem(1)->mutable_useradditionalmeta()->set_timeidle(900);
    return c;
}

ConvoCollection fullConvoCollection()
{
    ConvoCollection c;
    auto *item = c.add_convoitem();
    // The core writes one of the two; the schema carries both.
    item->mutable_convos()->set_vgroupid("0123");
    item->mutable_convos()->set_lastreadtimestamp(1700000000000001ull);
    item->mutable_convos()->mutable_privateproperties()->set_pinned(true);
    item->mutable_convos()->add_participants()->set_idhash("hash-eve");
    item->mutable_convos()->mutable_settings()->set_ttl(86400);
    item->mutable_rooms()->set_vgroupid("S0123");
    item->mutable_rooms()->set_lastupdatetimestamp(1700000000ull);
    auto *m = item->mutable_convometa();
    m->set_type(ConvoCollection_ConvoMeta::Group);
    m->set_vgroupid("S0123");
    auto *member = m->add_members();
    fillUserItem(member->mutable_user(), "dave");
    member->set_moderator(true);
    member->set_isunauthorized(true);
    m->add_members()->set_moderator(false);
    m->set_unreadcount(7);
    m->set_mentioncount(3);
    m->set_description("Purpose");
    m->set_unacknowledgedsenderrorcount(1);
    m->set_activecall(true);
    m->set_botwarning(true);
    m->set_guardwarning(true);
    m->set_guardtext("<invalid label>");
    m->set_guardtagcolor("#000000");
    m->set_ismls(true);
    m->set_ismuted(true);
    m->set_muteselfmentions(true);
    m->set_muteallmentions(false);
    m->set_syncednotificationpreferences(true);
    m->set_mutecalls(true);
    m->set_hidebadgecount(true);
    m->set_selfmentioncount(1);
    m->set_allmentioncount(2);
    m->set_muteexpiration(-1);
    m->set_rbacmask(511);
    m->set_ismlssynced(false);
    m->add_shortenedtdftags("c");
    m->add_shortenedtdftags("abc");
    m->set_serverid("srv-3");
    return c;
}

} // namespace

TEST(ProtoCollections, FullRoundTrips)
{
    const auto own = ownFiles();
    {
        SCOPED_TRACE("MessageCollection");
        const MessageCollection c = fullMessageCollection();
        expectEveryFieldSet(c, own);
        EXPECT_TRUE(c.IsInitialized());
        expectRoundTrip(c);
    }
    {
        SCOPED_TRACE("UserCollection");
        const UserCollection c = fullUserCollection();
        expectEveryFieldSet(c, own);
        expectRoundTrip(c);
    }
    {
        SCOPED_TRACE("ConvoCollection");
        const ConvoCollection c = fullConvoCollection();
        expectEveryFieldSet(c, own);
        expectRoundTrip(c);
    }
}

TEST(ProtoCollections, HandBuiltMessageCollection)
{
    using namespace std::string_literals;
    const std::string body = ld(1, "alice") + ld(2, ld(1, "hi"));
    const std::string translation = ld(1, "hola") + ld(2, "en") + ld(3, "es") + vint(5, 5) + ld(6, "quota");
    // type -1000: a negative enum is a ten-byte varint.
    const std::string meta = "\x08\x98\xF8\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"s + ld(2, "G0123") + ld(3, "hash-alice")
        + vint(5, 1700000000123456ull) + vint(7, 1700086400) + vint(8, 86400) + vint(9, 30)
        + ld(10, std::string(64, 't')) + vint(11, 1) + vint(12, 3) + vint(13, 4) + vint(15, 1) + vint(16, 1700000100)
        + ld(17, translation) + vint(18, 1699999940000000ull) + vint(19, 1)
        + ld(20, vint(1, 42) + ld(2, "hash-bob") + vint(3, 2001) + ld(4, "Send Failed"))
        // errCode -1: int32, so sign-extended to ten bytes.
        + ld(20, "\x18\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"s);
    const std::string item = ld(1, body) + ld(2, meta);
    const std::string bytes = ld(1, item) + ld(1, "") + vint(2, 0) + vint(3, 1);

    MessageCollection c;
    ASSERT_TRUE(c.ParseFromString(bytes));
    ASSERT_EQ(c.msgitem_size(), 2);
    EXPECT_TRUE(c.has_hasmorebefore());
    EXPECT_FALSE(c.hasmorebefore());
    EXPECT_TRUE(c.hasmoreafter());

    const auto &first = c.msgitem(0);
    EXPECT_EQ(first.msgbody().senderusername(), "alice");
    EXPECT_EQ(first.msgbody().text().text(), "hi");
    const Meta &m = first.msgmeta();
    EXPECT_TRUE(m.has_type());
    EXPECT_EQ(m.type(), Meta::MsgType_DecryptError);
    EXPECT_EQ(m.vgroupid(), "G0123");
    EXPECT_EQ(m.senderhash(), "hash-alice");
    EXPECT_FALSE(m.has_isread());
    EXPECT_EQ(m.timestamp(), 1700000000123456ull);
    EXPECT_FALSE(m.has_starred());
    EXPECT_EQ(m.destructtime(), 1700086400u);
    EXPECT_EQ(m.ttl(), 86400u);
    EXPECT_EQ(m.bor(), 30u);
    EXPECT_EQ(m.msgid(), std::string(64, 't'));
    EXPECT_TRUE(m.outbox());
    EXPECT_EQ(m.retrycount(), 3u);
    EXPECT_EQ(m.outboxstatus(), Meta::Outbox_Failed);
    EXPECT_FALSE(m.has_unacknowledgedsenderror());
    EXPECT_TRUE(m.rrreceived());
    EXPECT_EQ(m.rrtimestamp(), 1700000100u);
    EXPECT_EQ(m.msgtranslation().translatedtext(), "hola");
    EXPECT_EQ(m.msgtranslation().sourcelanguage(), "en");
    EXPECT_EQ(m.msgtranslation().targetlanguage(), "es");
    EXPECT_FALSE(m.msgtranslation().has_version());
    EXPECT_EQ(m.msgtranslation().translationerrorid(), 5u);
    EXPECT_EQ(m.msgtranslation().translationerrortext(), "quota");
    EXPECT_EQ(m.origsendtimestamp(), 1699999940000000ull);
    EXPECT_TRUE(m.isdelayed());
    ASSERT_EQ(m.zivraerror_size(), 2);
    EXPECT_EQ(m.zivraerror(0).msgid(), 42);
    EXPECT_EQ(m.zivraerror(0).useridhash(), "hash-bob");
    EXPECT_EQ(m.zivraerror(0).errcode(), 2001);
    EXPECT_EQ(m.zivraerror(0).errorstring(), "Send Failed");
    EXPECT_EQ(m.zivraerror(1).errcode(), -1);
    EXPECT_FALSE(m.has_serverid());

    // An item for a message that was not found holds neither field.
    EXPECT_FALSE(c.msgitem(1).has_msgbody());
    EXPECT_FALSE(c.msgitem(1).has_msgmeta());

    // Our writer produces exactly these bytes for the same content.
    std::string again;
    ASSERT_TRUE(c.SerializeToString(&again));
    EXPECT_EQ(again, bytes);
}

TEST(ProtoCollections, HandBuiltUserCollection)
{
    using namespace std::string_literals;
    const std::string contact = ld(1, "hash-bob") + ld(2, "bob") + vint(4, 1) + vint(6, 2);
    const std::string meta = vint(1, 1) + vint(2, 0) + vint(4, 900) + ld(6, "Acme") + vint(9, 1);
    const std::string account = ld(1, "srv") + vint(2, 1700000000);
    const std::string first = ld(1, contact) + ld(2, meta) + ld(3, account);
    const std::string second = ld(2, vint(3, 1));
    // timeIdle -1 written explicitly: int64, ten bytes.
    const std::string third = ld(2, "\x20\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"s);
    const std::string bytes = ld(1, first) + ld(1, second) + ld(1, third);

    UserCollection c;
    ASSERT_TRUE(c.ParseFromString(bytes));
    ASSERT_EQ(c.useritem_size(), 3);
    const auto &a = c.useritem(0);
    EXPECT_EQ(a.userdata().idhash(), "hash-bob");
    EXPECT_EQ(a.userdata().id(), "bob");
    EXPECT_TRUE(a.userdata().starred());
    EXPECT_EQ(a.userdata().verificationstatus(), ContactBackup_Contact::VERIFIED);
    const auto &am = a.useradditionalmeta();
    EXPECT_TRUE(am.selfuser());
    EXPECT_TRUE(am.has_hasprofilepicture());
    EXPECT_FALSE(am.hasprofilepicture());
    EXPECT_FALSE(am.has_isguest());
    EXPECT_EQ(am.timeidle(), 900);
    EXPECT_EQ(am.networkname(), "Acme");
    EXPECT_FALSE(am.has_crossboundary());
    EXPECT_TRUE(am.isdirectoryuser());
    ASSERT_EQ(a.useraccountitem_size(), 1);
    EXPECT_EQ(a.useraccountitem(0).serverid(), "srv");
    EXPECT_EQ(a.useraccountitem(0).lastactivitytime(), 1700000000);

    // No status received: absent, reads -1.
    EXPECT_FALSE(c.useritem(1).has_userdata());
    EXPECT_TRUE(c.useritem(1).useradditionalmeta().isguest());
    EXPECT_FALSE(c.useritem(1).useradditionalmeta().has_timeidle());
    EXPECT_EQ(c.useritem(1).useradditionalmeta().timeidle(), -1);
    EXPECT_TRUE(c.useritem(2).useradditionalmeta().has_timeidle());
    EXPECT_EQ(c.useritem(2).useradditionalmeta().timeidle(), -1);

    EXPECT_EQ(c.SerializeAsString(), bytes);
}

TEST(ProtoCollections, HandBuiltConvoCollection)
{
    const std::string user = ld(1, ld(1, "hash-carol") + ld(2, "carol")) + ld(2, vint(1, 1));
    const std::string member = ld(1, user) + vint(2, 1) + vint(3, 1);
    const std::string rooms = ld(1, "S42") + vint(4, 1700000000000000ull) + vint(6, 1700000000);
    const std::string meta = vint(1, 0) + ld(2, "S42") + ld(3, member) + ld(3, "") + vint(4, 3) + vint(5, 2)
        + ld(6, "desc") + vint(7, 1) + vint(8, 1) + vint(9, 1) + vint(10, 1) + ld(11, "SECRET") + ld(12, "#ff0000")
        + vint(13, 1) + vint(14, 1) + vint(15, 0) + vint(16, 1) + vint(17, 1) + vint(18, 1) + vint(19, 1) + vint(20, 1)
        + vint(21, 1) + vint(22, ~0ull) + vint(23, 511) + vint(24, 0) + ld(25, "c") + ld(25, "abc");
    const std::string bytes = ld(1, ld(2, rooms) + ld(3, meta));

    ConvoCollection c;
    ASSERT_TRUE(c.ParseFromString(bytes));
    ASSERT_EQ(c.convoitem_size(), 1);
    const auto &item = c.convoitem(0);
    EXPECT_FALSE(item.has_convos());
    ASSERT_TRUE(item.has_rooms());
    EXPECT_EQ(item.rooms().vgroupid(), "S42");
    EXPECT_EQ(item.rooms().lastreadtimestamp(), 1700000000000000ull);
    EXPECT_EQ(item.rooms().lastupdatetimestamp(), 1700000000u);

    const auto &m = item.convometa();
    EXPECT_TRUE(m.has_type());
    EXPECT_EQ(m.type(), ConvoCollection_ConvoMeta::Room);
    EXPECT_EQ(m.vgroupid(), "S42");
    ASSERT_EQ(m.members_size(), 2);
    EXPECT_EQ(m.members(0).user().userdata().idhash(), "hash-carol");
    EXPECT_EQ(m.members(0).user().userdata().id(), "carol");
    EXPECT_TRUE(m.members(0).user().useradditionalmeta().selfuser());
    EXPECT_TRUE(m.members(0).moderator());
    EXPECT_TRUE(m.members(0).isunauthorized());
    EXPECT_FALSE(m.members(1).has_user());
    EXPECT_EQ(m.unreadcount(), 3u);
    EXPECT_EQ(m.mentioncount(), 2u);
    EXPECT_EQ(m.description(), "desc");
    EXPECT_EQ(m.unacknowledgedsenderrorcount(), 1u);
    EXPECT_TRUE(m.activecall());
    EXPECT_TRUE(m.botwarning());
    EXPECT_TRUE(m.guardwarning());
    EXPECT_EQ(m.guardtext(), "SECRET");
    EXPECT_EQ(m.guardtagcolor(), "#ff0000");
    EXPECT_TRUE(m.ismls());
    EXPECT_TRUE(m.ismuted());
    EXPECT_TRUE(m.has_muteselfmentions());
    EXPECT_FALSE(m.muteselfmentions());
    EXPECT_TRUE(m.muteallmentions());
    EXPECT_TRUE(m.syncednotificationpreferences());
    EXPECT_TRUE(m.mutecalls());
    EXPECT_TRUE(m.hidebadgecount());
    EXPECT_EQ(m.selfmentioncount(), 1u);
    EXPECT_EQ(m.allmentioncount(), 1u);
    EXPECT_EQ(m.muteexpiration(), -1);
    EXPECT_EQ(m.rbacmask(), 511u);
    EXPECT_TRUE(m.has_ismlssynced());
    EXPECT_FALSE(m.ismlssynced());
    ASSERT_EQ(m.shortenedtdftags_size(), 2);
    EXPECT_EQ(m.shortenedtdftags(0), "c");
    EXPECT_EQ(m.shortenedtdftags(1), "abc");

    EXPECT_EQ(c.SerializeAsString(), bytes);
}

TEST(ProtoCollections, RequiredFieldsOnlyThroughMessageBodies)
{
    // Users and conversations carry no required field at any depth.
    EXPECT_EQ(requiredPaths(UserCollection::descriptor()), std::vector<std::string>());
    EXPECT_EQ(requiredPaths(ConvoCollection::descriptor()), std::vector<std::string>());
    // Messages do, but only inside their bodies.
    const auto paths = requiredPaths(MessageCollection::descriptor());
    EXPECT_FALSE(paths.empty());
    for (const std::string &path : paths)
        EXPECT_EQ(path.rfind("msgItem.msgBody.", 0), 0u) << path;
    EXPECT_TRUE(UserCollection().IsInitialized());
    EXPECT_TRUE(ConvoCollection().IsInitialized());

    // A body in any item missing a required table field refuses the whole
    // collection; the partial parse still reads it.
    MessageCollection c = fullMessageCollection();
    auto *table = c.mutable_msgitem(1)->mutable_msgbody()->mutable_text()->mutable_tablemeta();
    table->set_firstcolumnname("Name");
    EXPECT_FALSE(c.IsInitialized());
    std::string bytes;
    ASSERT_TRUE(c.SerializePartialToString(&bytes));
    MessageCollection parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes));
    EXPECT_FALSE(parsed.ParseFromArray(bytes.data(), int(bytes.size())));
    MessageCollection partial;
    ASSERT_TRUE(partial.ParsePartialFromString(bytes));
    EXPECT_EQ(partial.msgitem(1).msgbody().text().tablemeta().firstcolumnname(), "Name");
    EXPECT_EQ(partial.InitializationErrorString(), "msgItem[1].msgBody.text.tableMeta.name");

    // With the missing field present, the same collection parses.
    table->set_name("Orders");
    ASSERT_TRUE(c.SerializeToString(&bytes));
    EXPECT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(c, parsed));

    // The same through a starring control.
    auto *attributes = c.mutable_msgitem(0)->mutable_msgbody()->mutable_control()->mutable_messageattributesmsg();
    attributes->add_attributes()->set_messageid("m1");
    ASSERT_TRUE(c.SerializePartialToString(&bytes));
    EXPECT_FALSE(parsed.ParseFromString(bytes));
    ASSERT_TRUE(partial.ParsePartialFromString(bytes));
    EXPECT_EQ(partial.InitializationErrorString(),
              "msgItem[0].msgBody.control.messageAttributesMsg.attributes[0].isStarred");
    attributes->mutable_attributes(0)->set_isstarred(false);
    ASSERT_TRUE(c.SerializeToString(&bytes));
    EXPECT_TRUE(parsed.ParseFromString(bytes));
}

TEST(ProtoCollections, UnknownFieldsSurvive)
{
    // Known fields first, unknown ones after them, as our writer orders them:
    // a faithful re-serialisation reproduces the input byte for byte.
    {
        SCOPED_TRACE("MessageCollection");
        // type 4008 is not a value: kept as an unknown varint of field 1.
        const std::string meta = ld(2, "G1") + vint(1, 4008) + vint(40, 7);
        const std::string bytes = ld(1, ld(2, meta) + ld(9, "newer")) + vint(3, 1) + fixed32(50, 0xdeadbeef);
        MessageCollection c;
        ASSERT_TRUE(c.ParseFromString(bytes));
        const Meta &m = c.msgitem(0).msgmeta();
        EXPECT_FALSE(m.has_type());
        EXPECT_EQ(m.type(), Meta::MsgType_DecryptError);
        EXPECT_EQ(m.GetReflection()->GetUnknownFields(m).field_count(), 2);
        EXPECT_EQ(c.GetReflection()->GetUnknownFields(c).field_count(), 1);
        EXPECT_EQ(c.SerializeAsString(), bytes);
    }
    {
        SCOPED_TRACE("UserCollection");
        const std::string bytes = ld(1, ld(2, vint(4, 5) + vint(12, 1)) + ld(7, "newer")) + ld(9, "top");
        UserCollection c;
        ASSERT_TRUE(c.ParseFromString(bytes));
        EXPECT_EQ(c.useritem(0).useradditionalmeta().timeidle(), 5);
        EXPECT_EQ(c.SerializeAsString(), bytes);
    }
    {
        SCOPED_TRACE("ConvoCollection");
        // ConvoType has no 3.
        const std::string bytes = ld(1, ld(3, ld(2, "G1") + vint(1, 3) + ld(30, "x")));
        ConvoCollection c;
        ASSERT_TRUE(c.ParseFromString(bytes));
        const auto &m = c.convoitem(0).convometa();
        EXPECT_FALSE(m.has_type());
        EXPECT_EQ(m.type(), ConvoCollection_ConvoMeta::Room);
        EXPECT_EQ(c.SerializeAsString(), bytes);
    }
}
