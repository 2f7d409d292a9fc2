// The switchboard frame schema: layout, wire form and proto2 behaviour that
// the server and the switchboard connection depend on.
#include <gtest/gtest.h>

#include "libs/ZivraProto/messages/Switchboard.pb.h"
#include "proto_test_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

// Generated in the schema's source only; importing schemas declare it the same way.
const ::google::protobuf::internal::DescriptorTable *descriptor_table_Switchboard_2eproto_getter();

namespace {

using namespace ProtoWire;
using ProtoTest::defaultText;

// -- hand encoding: tag = number << 3 | wire type --

// -- descriptor table, written from the field tables --

constexpr auto O = FieldDescriptor::LABEL_OPTIONAL;
constexpr auto R = FieldDescriptor::LABEL_REPEATED;
constexpr auto Q = FieldDescriptor::LABEL_REQUIRED;
constexpr auto BOOL = FieldDescriptor::TYPE_BOOL;
constexpr auto I32 = FieldDescriptor::TYPE_INT32;
constexpr auto I64 = FieldDescriptor::TYPE_INT64;
constexpr auto U32 = FieldDescriptor::TYPE_UINT32;
constexpr auto U64 = FieldDescriptor::TYPE_UINT64;
constexpr auto STR = FieldDescriptor::TYPE_STRING;
constexpr auto BYT = FieldDescriptor::TYPE_BYTES;
constexpr auto MSG = FieldDescriptor::TYPE_MESSAGE;
constexpr auto ENM = FieldDescriptor::TYPE_ENUM;

struct FieldRow
{
    const char *message; // relative to SwitchboardMessage, "" for the frame
    const char *field;
    int number;
    FieldDescriptor::Type type;
    FieldDescriptor::Label label;
    const char *typeName; // message or enum type, relative to SwitchboardMessage
    const char *def; // declared default, nullptr when none is declared
};

const FieldRow kFields[] = {
    // the frame: every member is in the oneof content
    { "", "logon", 1, MSG, O, "Logon", nullptr },
    { "", "device_sync", 2, MSG, O, "DeviceSync", nullptr },
    { "", "vinfo", 3, MSG, O, "Vinfo", nullptr },
    { "", "delete_user", 4, MSG, O, "DeleteUser", nullptr },
    { "", "kick_user", 5, MSG, O, "KickUser", nullptr },
    { "", "contact_sync", 6, MSG, O, "ContactSync", nullptr },
    { "", "new_settings", 7, MSG, O, "NewSettings", nullptr },
    { "", "new_message", 8, MSG, O, "NewMessage", nullptr },
    { "", "post_body", 9, MSG, O, "PostBody", nullptr },
    { "", "post_response", 10, MSG, O, "PostResponse", nullptr },
    { "", "download_message", 11, MSG, O, "DownloadMessage", nullptr },
    { "", "sync_end", 12, MSG, O, "SyncEnd", nullptr },
    { "", "contact_backup", 13, MSG, O, "ContactBackup", nullptr },
    { "", "alert", 14, MSG, O, "Alert", nullptr },
    { "", "network_update", 15, MSG, O, "NetworkUpdate", nullptr },
    { "", "presence", 16, MSG, O, "Presence", nullptr },
    { "", "device_add", 17, MSG, O, "DeviceAdd", nullptr },
    { "", "device_verification", 18, MSG, O, "DeviceAddVerification", nullptr },
    { "", "send_message", 19, MSG, O, "SendMessage", nullptr },
    { "", "send_confirmation", 20, MSG, O, "SendMessageConfirmation", nullptr },
    { "", "compliance_bot", 21, MSG, O, "ComplianceBot", nullptr },
    { "", "typing_indicator_subscribe", 22, MSG, O, "TypingIndicatorSubscribeMessage", nullptr },
    { "", "typing_indicator", 23, MSG, O, "TypingIndicatorMessage", nullptr },
    { "", "subscribe_resp", 24, MSG, O, "TypingIndicatorSubscribeResponse", nullptr },
    // session
    { "Logon", "response", 1, BOOL, O, nullptr, "true" },
    { "Logon", "api_version", 2, U64, O, nullptr, "2" },
    { "Logon", "publish_action", 3, ENM, O, "Logon.SyncAction", "NORMAL" },
    { "Logon", "publish_seq_number", 4, I64, O, nullptr, "0" },
    { "Logon", "last_received_client_msn", 5, U64, O, nullptr, nullptr },
    { "Logon", "feature_flags", 6, MSG, O, "FeatureFlags", nullptr },
    { "Logon", "pending_messages_count", 7, I64, O, nullptr, nullptr },
    { "FeatureFlags", "message_upload", 1, BOOL, O, nullptr, "false" },
    { "FeatureFlags", "typing_indicator", 2, MSG, O, "FeatureFlags.TypingIndicatorFeature", nullptr },
    { "FeatureFlags.TypingIndicatorFeature", "one_to_one_msg_support", 1, BOOL, O, nullptr, "false" },
    { "FeatureFlags.TypingIndicatorFeature", "multi_user_msg_support", 2, BOOL, O, nullptr, "false" },
    { "FeatureFlags.TypingIndicatorFeature", "refresh_time_ms", 3, U64, O, nullptr, nullptr },
    { "FeatureFlags.TypingIndicatorFeature", "subscription_max", 4, I32, O, nullptr, nullptr },
    { "DeviceSync", "vgroup", 1, MSG, R, "Vgroup", nullptr },
    { "DeviceSync", "unread_message_count", 2, I32, O, nullptr, nullptr },
    { "Vgroup", "secs", 1, U64, O, nullptr, nullptr },
    { "Vgroup", "micro_secs", 2, U64, O, nullptr, nullptr },
    { "Vgroup", "read_time", 3, U64, O, nullptr, nullptr },
    { "Vgroup", "vgroup_id", 4, STR, O, nullptr, nullptr },
    { "Vgroup", "sender_uname", 5, STR, R, nullptr, nullptr },
    { "Vgroup", "message_ttl", 6, U64, O, nullptr, nullptr },
    { "Presence", "status", 1, ENM, O, "Presence.Status", "UNKNOWN" },
    { "KickUser", "reason", 1, STR, O, nullptr, nullptr },
    { "KickUser", "code", 2, ENM, O, "KickUser.KickCode", "UNKNOWN" },
    { "Vinfo", "info", 1, STR, O, nullptr, nullptr },
    { "Alert", "text", 1, STR, O, nullptr, nullptr },
    { "ContactSync", "uname", 1, STR, O, nullptr, nullptr },
    { "ContactSync", "user", 2, STR, O, nullptr, nullptr },
    { "ContactSync", "first_name", 3, STR, O, nullptr, nullptr },
    { "ContactSync", "middle_name", 4, STR, O, nullptr, nullptr },
    { "ContactSync", "last_name", 5, STR, O, nullptr, nullptr },
    { "ContactSync", "status", 6, I64, O, nullptr, nullptr },
    { "ContactSync", "bot", 7, I64, O, nullptr, nullptr },
    { "ContactBackup", "blob", 1, BYT, O, nullptr, nullptr },
    { "NewSettings", "settings", 1, STR, O, nullptr, nullptr },
    { "ComplianceBot", "is_compliance_bot_enabled", 1, BOOL, O, nullptr, nullptr },
    { "ComplianceBot", "compliance_bot_uname", 2, STR, O, nullptr, nullptr },
    { "ComplianceBot", "compliance_bot_name", 3, STR, O, nullptr, nullptr },
    { "ComplianceBot", "compliance_bot_key", 4, STR, O, nullptr, nullptr },
    { "DeviceAdd", "hide_request", 1, BOOL, O, nullptr, "false" },
    { "DeviceAdd", "accept_message_backup", 2, BOOL, O, nullptr, "false" },
    { "DeviceAdd", "new_device_pubkey", 3, STR, O, nullptr, nullptr },
    { "DeviceAddVerification", "hide_request", 1, BOOL, O, nullptr, "false" },
    { "DeviceAddVerification", "code", 2, STR, O, nullptr, nullptr },
    { "DeviceAddVerification", "new_device_type", 3, I32, O, nullptr, nullptr },
    // message transfer
    { "SendMessage", "sender", 1, MSG, O, "SenderInfo", nullptr },
    { "SendMessage", "recipients", 2, MSG, R, "AppTarget", nullptr },
    { "SendMessage", "outbox", 3, MSG, R, "AppTarget", nullptr },
    { "SendMessage", "ttl", 4, U64, O, nullptr, "0" },
    { "SendMessage", "vgroup_id", 5, STR, O, nullptr, "" },
    { "SendMessage", "message_type", 6, U32, O, nullptr, "0" },
    { "SendMessage", "message_hash", 7, STR, O, nullptr, "" },
    { "SendMessage", "client_msn", 8, U64, O, nullptr, "0" },
    { "SendMessage", "encrypted_message", 9, BYT, O, nullptr, "" },
    { "SendMessage", "mention_list", 10, STR, R, nullptr, nullptr },
    { "SendMessage", "notify_message_type", 11, U32, O, nullptr, "0" },
    { "SendMessage", "room_state", 12, MSG, O, "RoomState", nullptr },
    { "SendMessage", "room_version", 13, U64, O, nullptr, "1" },
    { "SendMessage", "request_id", 15, U64, O, nullptr, "0" },
    { "SendMessage", "tags", 16, STR, R, nullptr, nullptr },
    { "SenderInfo", "app_id", 1, STR, O, nullptr, "" },
    { "SenderInfo", "username_hash", 2, STR, O, nullptr, "" },
    { "SenderInfo", "device_id", 3, STR, O, nullptr, "" },
    { "SenderInfo", "correlation_id", 4, STR, O, nullptr, "" },
    { "AppTarget", "domain", 1, STR, O, nullptr, "" },
    { "AppTarget", "app_id", 2, STR, O, nullptr, "" },
    { "RoomState", "metadata", 3, BYT, O, nullptr, "" },
    { "RoomState", "generation", 4, U64, O, nullptr, "0" },
    { "RoomState", "info", 5, MSG, O, "RoomInfo", nullptr },
    { "RoomState", "upgrade_room", 6, BOOL, O, nullptr, "false" },
    { "RoomState", "sync_group_settings", 7, BOOL, O, nullptr, "false" },
    { "RoomInfo", "membership", 1, MSG, R, "RoomMember", nullptr },
    { "RoomMember", "username_hash", 1, STR, O, nullptr, "" },
    { "RoomMember", "moderator", 2, BOOL, O, nullptr, "false" },
    { "SendMessageConfirmation", "client_msn", 1, U64, O, nullptr, "0" },
    { "SendMessageConfirmation", "server_msn", 2, U64, O, nullptr, "0" },
    { "SendMessageConfirmation", "message_id", 3, STR, O, nullptr, "" },
    { "SendMessageConfirmation", "timestamp", 4, U64, O, nullptr, "0" },
    { "SendMessageConfirmation", "error_code", 5, ENM, O, "SendMessageConfirmation.ErrorCode", "UNKNOWN" },
    { "SendMessageConfirmation", "error_detail", 6, STR, O, nullptr, "" },
    { "SendMessageConfirmation", "request_id", 7, U64, O, nullptr, "0" },
    { "SendMessageConfirmation", "room_generation", 8, U64, O, nullptr, "0" },
    { "DownloadMessage", "message_id", 1, STR, O, nullptr, "" },
    { "DownloadMessage", "message_type", 2, I64, O, nullptr, "0" },
    { "DownloadMessage", "timestamp", 3, I64, O, nullptr, "0" },
    { "DownloadMessage", "read_timestamp", 4, I64, O, nullptr, "0" },
    { "DownloadMessage", "key_type", 5, I64, O, nullptr, "0" },
    { "DownloadMessage", "micro_secs", 6, I64, O, nullptr, "0" },
    { "DownloadMessage", "from_appid", 7, STR, O, nullptr, "" },
    { "DownloadMessage", "from_uname", 8, STR, O, nullptr, "" },
    { "DownloadMessage", "message_body", 9, BYT, O, nullptr, "" },
    { "DownloadMessage", "vgroup_id", 10, STR, O, nullptr, "" },
    { "DownloadMessage", "seq_number", 11, I64, O, nullptr, "0" },
    { "DownloadMessage", "encryption_type", 12, ENM, O, "DownloadMessage.EncryptionType", "ZIVRA" },
    { "DownloadMessage", "room_generation", 13, U64, O, nullptr, "0" },
    { "PostBody", "vgroup_id", 1, STR, O, nullptr, "" },
    { "PostBody", "bor", 2, I64, O, nullptr, "0" },
    { "PostBody", "lifetime", 3, I64, O, nullptr, "0" },
    { "PostBody", "ttl", 4, I64, O, nullptr, "0" },
    { "PostBody", "message_type", 5, I64, O, nullptr, "0" },
    { "PostBody", "devid", 6, STR, O, nullptr, "" },
    { "PostBody", "uname", 7, STR, O, nullptr, "" },
    { "PostBody", "appid", 8, STR, O, nullptr, "" },
    { "PostBody", "hash", 9, STR, O, nullptr, "" },
    { "PostBody", "blob", 10, BYT, O, nullptr, "" },
    { "PostBody", "outbox", 11, STR, R, nullptr, nullptr },
    { "PostBody", "recipients", 12, STR, R, nullptr, nullptr },
    { "PostResponse", "message_id", 1, STR, O, nullptr, "" },
    { "PostResponse", "timestamp", 2, I64, O, nullptr, "0" },
    { "PostResponse", "micro_secs", 3, I32, O, nullptr, "0" },
    // typing indicators
    { "SourceToDomain", "source", 1, STR, Q, nullptr, nullptr },
    { "SourceToDomain", "domain", 2, STR, O, nullptr, nullptr },
    { "SubscribeConversation", "group_id", 1, STR, O, nullptr, nullptr },
    { "SubscribeConversation", "action", 2, ENM, O, "SubscribeConversation.SubscribeAction", "SUBSCRIBE_REQUEST" },
    { "SubscribeConversationResp", "group_id", 1, STR, O, nullptr, nullptr },
    { "SubscribeConversationResp", "code", 2, ENM, O, "SubscribeConversationResp.SubscribeResponseCode", "UNKNOWN" },
    { "TypingIndicatorSubscribeMessage", "subscription_data", 1, MSG, R, "SubscribeConversation", nullptr },
    { "TypingIndicatorSubscribeMessage", "unsubscribe_all", 2, BOOL, O, nullptr, "false" },
    { "TypingIndicatorSubscribeResponse", "subscription_data", 1, MSG, R, "SubscribeConversationResp", nullptr },
    { "TypingIndicatorMessage", "group_id", 1, STR, O, nullptr, nullptr },
    { "TypingIndicatorMessage", "uname", 2, STR, O, nullptr, nullptr },
    { "TypingIndicatorMessage", "timestamp", 3, U64, O, nullptr, "0" },
    { "TypingIndicatorMessage", "expiration", 4, U64, O, nullptr, "0" },
    { "TypingIndicatorMessage", "activity", 5, ENM, O, "TypingIndicatorMessage.UserActivity", "UNKNOWN" },
    { "TypingIndicatorMessage", "group_source_domain", 6, MSG, R, "SourceToDomain", nullptr },
    { "TypingIndicatorResponse", "error", 1, ENM, O, "TypingIndicatorResponse.TypingIndicatorError", "UNKNOWN" },
};

// Every nested message, including the four without fields.
const char *const kMessages[] = {
    "Logon",
    "FeatureFlags",
    "FeatureFlags.TypingIndicatorFeature",
    "DeviceSync",
    "Vgroup",
    "Presence",
    "KickUser",
    "DeleteUser",
    "NetworkUpdate",
    "NewMessage",
    "SyncEnd",
    "Vinfo",
    "Alert",
    "ContactSync",
    "ContactBackup",
    "NewSettings",
    "ComplianceBot",
    "DeviceAdd",
    "DeviceAddVerification",
    "SendMessage",
    "SenderInfo",
    "AppTarget",
    "RoomState",
    "RoomInfo",
    "RoomMember",
    "SendMessageConfirmation",
    "DownloadMessage",
    "PostBody",
    "PostResponse",
    "SourceToDomain",
    "SubscribeConversation",
    "SubscribeConversationResp",
    "TypingIndicatorSubscribeMessage",
    "TypingIndicatorSubscribeResponse",
    "TypingIndicatorMessage",
    "TypingIndicatorResponse",
};

struct EnumRow
{
    const char *enumName; // relative to SwitchboardMessage
    std::vector<const char *> values; // in declaration order, numbered from 0
};

const EnumRow kEnums[] = {
    { "Logon.SyncAction", { "NORMAL", "RESET_TO" } },
    { "Presence.Status", { "UNKNOWN", "ACTIVE", "INACTIVE", "DISABLED" } },
    { "KickUser.KickCode",
      { "UNKNOWN", "PASSWORD_CHANGED", "USER_SUSPENDED", "OIDC_LOGIN_FAILED", "OIDC_NEED_MIGRATE",
        "AUTH_TOKEN_MISMATCH", "DEVICE_SUSPENDED", "LOGIN_RATE_LIMITED", "CLIENT_UPDATE_REQUIRED" } },
    { "SendMessageConfirmation.ErrorCode",
      { "SUCCESS", "DELIVERY_FAILURE", "SERVER_ERROR", "VALIDATION_ERROR", "DECRYPTION_ERROR", "SUSPENDED_APP",
        "SUSPENDED_USER", "RATE_LIMITED", "DUPLICATE_MESSAGE", "COMPLIANCE_MISSING", "UNKNOWN",
        "ROOM_INVALID_PROPERTIES", "ROOM_INVALID_GENERATION", "ROOM_SENDER_NOT_MEMBER", "ROOM_SENDER_NOT_MODERATOR",
        "ROOM_NO_MODERATORS_LEFT", "ROOM_NOT_FOUND" } },
    { "DownloadMessage.EncryptionType", { "NONE", "ZIVRA", "MLS" } },
    { "SubscribeConversation.SubscribeAction", { "SUBSCRIBE_REQUEST", "UNSUBSCRIBE_REQUEST" } },
    { "SubscribeConversationResp.SubscribeResponseCode",
      { "UNKNOWN", "SUBSCRIBE_SUCCESS", "UNSUBSCRIBE_SUCCESS", "EXCEEDED_MAX_SUBSCRIPTIONS", "RATE_LIMITED",
        "INVALID_GROUP", "DENIED", "ALREADY_SUBSCRIBED" } },
    { "TypingIndicatorMessage.UserActivity", { "UNKNOWN", "KEYBOARD", "VOICE_MEMO" } },
    { "TypingIndicatorResponse.TypingIndicatorError", { "UNKNOWN", "RATE_LIMITED", "INVALID_GROUP", "DENIED" } },
};

std::string full(const char *relative)
{
    return *relative ? "SwitchboardMessage." + std::string(relative) : std::string("SwitchboardMessage");
}

const Descriptor *frameDescriptor()
{
    return SwitchboardMessage::descriptor();
}

// -- a populated instance with every field set --

void fillAll(Message *m, int &seed);

void fillField(Message *m, const FieldDescriptor *f, int &seed)
{
    const Reflection *r = m->GetReflection();
    const int count = f->is_repeated() ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        ++seed;
        const bool rep = f->is_repeated();
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_BOOL:
            // The opposite of the default, so a lost field would show.
            rep ? r->AddBool(m, f, true) : r->SetBool(m, f, !f->default_value_bool());
            break;
        case FieldDescriptor::CPPTYPE_INT32:
            rep ? r->AddInt32(m, f, -seed) : r->SetInt32(m, f, -seed);
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            rep ? r->AddInt64(m, f, -(int64_t(1) << 40) - seed) : r->SetInt64(m, f, -(int64_t(1) << 40) - seed);
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            rep ? r->AddUInt32(m, f, 0xFFFFFF00u + seed) : r->SetUInt32(m, f, 0xFFFFFF00u + seed);
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            rep ? r->AddUInt64(m, f, ~uint64_t(0) - seed) : r->SetUInt64(m, f, ~uint64_t(0) - seed);
            break;
        case FieldDescriptor::CPPTYPE_STRING: {
            std::string v = f->type() == FieldDescriptor::TYPE_BYTES ? std::string("\x00\xff\x80", 3) : "s";
            v += std::to_string(seed);
            rep ? r->AddString(m, f, v) : r->SetString(m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
            // The last value is never the first, which is the implicit default.
            const EnumDescriptor *e = f->enum_type();
            const int number = e->value(e->value_count() - 1)->number();
            rep ? r->AddEnumValue(m, f, number) : r->SetEnumValue(m, f, number);
            break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            fillAll(rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), seed);
            break;
        }
    }
}

void fillAll(Message *m, int &seed)
{
    const Descriptor *d = m->GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i)
        if (!d->field(i)->containing_oneof())
            fillField(m, d->field(i), seed);
}

// Every field outside a oneof is present, at every depth.
void expectAllSet(const Message &m, const std::string &path)
{
    const Descriptor *d = m.GetDescriptor();
    const Reflection *r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        if (f->containing_oneof())
            continue;
        const std::string where = path + "." + f->name();
        if (f->is_repeated()) {
            EXPECT_EQ(r->FieldSize(m, f), 2) << where;
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                for (int k = 0; k < r->FieldSize(m, f); ++k)
                    expectAllSet(r->GetRepeatedMessage(m, f, k), where);
        } else {
            EXPECT_TRUE(r->HasField(m, f)) << where;
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                expectAllSet(r->GetMessage(m, f), where);
        }
    }
}

} // namespace

TEST(ProtoSwitchboard, FileLayout)
{
    const auto *file = frameDescriptor()->file();
    EXPECT_EQ(file->name(), "Switchboard.proto");
    EXPECT_EQ(file->package(), "");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->dependency_count(), 0);
    ASSERT_EQ(file->message_type_count(), 1);
    EXPECT_EQ(file->message_type(0), frameDescriptor());
    EXPECT_EQ(file->enum_type_count(), 0);

    // Exactly the two file options.
    google::protobuf::FileOptions expected;
    expected.set_java_package("com.zivra.proto");
    expected.set_java_outer_classname("SwitchboardProto");
    EXPECT_TRUE(MessageDifferencer::Equals(file->options(), expected)) << file->options().DebugString();

    EXPECT_EQ(SwitchboardMessage().GetTypeName(), "SwitchboardMessage");
    EXPECT_EQ(SwitchboardMessage_FeatureFlags_TypingIndicatorFeature().GetTypeName(),
              "SwitchboardMessage.FeatureFlags.TypingIndicatorFeature");
    EXPECT_EQ(descriptor_table_Switchboard_2eproto_getter()->filename, std::string("Switchboard.proto"));
}

TEST(ProtoSwitchboard, FieldTable)
{
    const auto *pool = frameDescriptor()->file()->pool();
    std::map<std::string, int> rowsPerMessage;
    for (const FieldRow &row : kFields) {
        const std::string where = full(row.message) + "." + row.field;
        SCOPED_TRACE(where);
        const Descriptor *d = pool->FindMessageTypeByName(full(row.message));
        ASSERT_NE(d, nullptr);
        ++rowsPerMessage[d->full_name()];
        const FieldDescriptor *f = d->FindFieldByName(row.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->number(), row.number);
        EXPECT_EQ(f->type(), row.type);
        EXPECT_EQ(f->label(), row.label);
        if (row.type == MSG)
            EXPECT_EQ(f->message_type()->full_name(), full(row.typeName));
        else if (row.type == ENM)
            EXPECT_EQ(f->enum_type()->full_name(), full(row.typeName));
        EXPECT_EQ(f->has_default_value(), row.def != nullptr);
        if (row.def)
            EXPECT_EQ(defaultText(f), row.def);
        // The frame's members, and nothing else, share the oneof content.
        if (*row.message == '\0') {
            ASSERT_NE(f->containing_oneof(), nullptr);
            EXPECT_EQ(f->containing_oneof()->name(), "content");
        } else {
            EXPECT_EQ(f->containing_oneof(), nullptr);
        }
        EXPECT_EQ(f->options().ByteSizeLong(), 0u);
    }

    // No field beyond the table, no message beyond the list.
    std::set<std::string> listed;
    for (const char *name : kMessages)
        listed.insert(full(name));
    listed.insert("SwitchboardMessage");
    std::vector<const Descriptor *> todo { frameDescriptor() };
    std::set<std::string> seen;
    while (!todo.empty()) {
        const Descriptor *d = todo.back();
        todo.pop_back();
        seen.insert(d->full_name());
        EXPECT_EQ(d->field_count(), rowsPerMessage[d->full_name()]) << d->full_name();
        EXPECT_EQ(d->options().ByteSizeLong(), 0u) << d->full_name();
        EXPECT_EQ(d->extension_range_count(), 0) << d->full_name();
        for (int i = 0; i < d->nested_type_count(); ++i)
            todo.push_back(d->nested_type(i));
    }
    EXPECT_EQ(seen, listed);
    EXPECT_EQ(frameDescriptor()->oneof_decl_count(), 1);
    EXPECT_EQ(frameDescriptor()->FindOneofByName("content")->field_count(), 24);
}

TEST(ProtoSwitchboard, EnumTable)
{
    const auto *pool = frameDescriptor()->file()->pool();
    int enumCount = 0;
    for (const EnumRow &row : kEnums) {
        SCOPED_TRACE(row.enumName);
        const EnumDescriptor *e = pool->FindEnumTypeByName(full(row.enumName));
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->value_count(), int(row.values.size()));
        for (int i = 0; i < e->value_count(); ++i) {
            EXPECT_EQ(e->value(i)->name(), row.values[i]);
            EXPECT_EQ(e->value(i)->number(), i);
        }
        ++enumCount;
    }
    // No enum beyond the table.
    int declared = 0;
    std::vector<const Descriptor *> todo { frameDescriptor() };
    while (!todo.empty()) {
        const Descriptor *d = todo.back();
        todo.pop_back();
        declared += d->enum_type_count();
        for (int i = 0; i < d->nested_type_count(); ++i)
            todo.push_back(d->nested_type(i));
    }
    EXPECT_EQ(declared, enumCount);

    // The generated helpers that callers use.
    EXPECT_TRUE(SwitchboardMessage_KickUser_KickCode_IsValid(8));
    EXPECT_FALSE(SwitchboardMessage_KickUser_KickCode_IsValid(9));
    EXPECT_EQ(SwitchboardMessage_Presence_Status_descriptor()->full_name(), "SwitchboardMessage.Presence.Status");
    EXPECT_FALSE(SwitchboardMessage_SendMessageConfirmation_ErrorCode_IsValid(17));
    EXPECT_FALSE(SwitchboardMessage_SubscribeConversationResp_SubscribeResponseCode_IsValid(8));
}

TEST(ProtoSwitchboard, ReservedNumbers)
{
    const Descriptor *roomState = SwitchboardMessage_RoomState::descriptor();
    EXPECT_TRUE(roomState->IsReservedNumber(1));
    EXPECT_TRUE(roomState->IsReservedNumber(2));
    EXPECT_FALSE(roomState->IsReservedNumber(3));
    const Descriptor *send = SwitchboardMessage_SendMessage::descriptor();
    EXPECT_TRUE(send->IsReservedNumber(14));
    EXPECT_FALSE(send->IsReservedNumber(13));
    EXPECT_FALSE(send->IsReservedNumber(15));

    // Those are the only reservations in the file.
    const std::map<std::string, int> expected { { roomState->full_name(), 2 }, { send->full_name(), 1 } };
    std::vector<const Descriptor *> todo { frameDescriptor() };
    while (!todo.empty()) {
        const Descriptor *d = todo.back();
        todo.pop_back();
        int numbers = 0;
        for (int i = 0; i < d->reserved_range_count(); ++i)
            numbers += d->reserved_range(i)->end - d->reserved_range(i)->start;
        const auto it = expected.find(d->full_name());
        EXPECT_EQ(numbers, it == expected.end() ? 0 : it->second) << d->full_name();
        EXPECT_EQ(d->reserved_name_count(), 0) << d->full_name();
        for (int i = 0; i < d->nested_type_count(); ++i)
            todo.push_back(d->nested_type(i));
    }

    // A peer that still writes field 14 of SendMessage is carried as unknown.
    SwitchboardMessage frame;
    ASSERT_TRUE(frame.ParseFromString(ld(19, vint(8, 5) + ld(14, "old"))));
    const auto &unknown = frame.send_message().unknown_fields();
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 14);
    EXPECT_EQ(unknown.field(0).length_delimited(), "old");
    EXPECT_EQ(frame.send_message().client_msn(), 5u);
}

TEST(ProtoSwitchboard, RoundTripEveryMember)
{
    const auto *content = frameDescriptor()->FindOneofByName("content");
    ASSERT_NE(content, nullptr);
    for (int i = 0; i < content->field_count(); ++i) {
        const FieldDescriptor *member = content->field(i);
        SCOPED_TRACE(member->name());
        SwitchboardMessage frame;
        int seed = 100 * i;
        fillAll(frame.GetReflection()->MutableMessage(&frame, member), seed);
        ASSERT_EQ(int(frame.content_case()), member->number());
        expectAllSet(frame.GetReflection()->GetMessage(frame, member), member->name());
        ASSERT_TRUE(frame.IsInitialized());

        std::string wire;
        ASSERT_TRUE(frame.SerializeToString(&wire));
        SwitchboardMessage back;
        ASSERT_TRUE(back.ParseFromArray(wire.data(), int(wire.size())));
        EXPECT_TRUE(MessageDifferencer::Equals(frame, back));
        EXPECT_EQ(back.SerializeAsString(), wire);
    }

    // No member of the frame carries this one; it still round-trips.
    SwitchboardMessage_TypingIndicatorResponse response;
    int seed = 0;
    fillAll(&response, seed);
    expectAllSet(response, "TypingIndicatorResponse");
    SwitchboardMessage_TypingIndicatorResponse back;
    ASSERT_TRUE(back.ParseFromString(response.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(response, back));
    EXPECT_EQ(back.error(), SwitchboardMessage_TypingIndicatorResponse_TypingIndicatorError_DENIED);
}

TEST(ProtoSwitchboard, WireSendMessage)
{
    const std::string hash(64, 'a');
    const std::string packet("\x01\x00\xfe\x7f", 4);
    const std::string body = ld(1, ld(1, "app-1") + ld(2, "uhash") + ld(3, "0a0b") + ld(4, "corr"))
        + ld(2, ld(1, "zivra.example") + ld(2, "r-app-1")) + ld(2, ld(1, "fed.example") + ld(2, "r-app-2"))
        + ld(3, ld(1, "own.example") + ld(2, "o-app-1")) + vint(4, 86400) + ld(5, "S-room-1") + vint(6, 1000) + ld(7, hash)
        + vint(8, 7) + ld(9, packet) + vint(11, 7001) + vint(15, 1700000000123ull);
    // Member 19, wire type 2: key 0x9A 0x01.
    const std::string wire = bytes({ 0x9A, 0x01 }) + varint(body.size()) + body;

    SwitchboardMessage frame;
    ASSERT_TRUE(frame.ParseFromArray(wire.data(), int(wire.size())));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kSendMessage);
    const auto &send = frame.send_message();
    EXPECT_EQ(send.sender().app_id(), "app-1");
    EXPECT_EQ(send.sender().username_hash(), "uhash");
    EXPECT_EQ(send.sender().device_id(), "0a0b");
    EXPECT_EQ(send.sender().correlation_id(), "corr");
    ASSERT_EQ(send.recipients_size(), 2);
    EXPECT_EQ(send.recipients(0).domain(), "zivra.example");
    EXPECT_EQ(send.recipients(0).app_id(), "r-app-1");
    EXPECT_EQ(send.recipients(1).domain(), "fed.example");
    EXPECT_EQ(send.recipients(1).app_id(), "r-app-2");
    ASSERT_EQ(send.outbox_size(), 1);
    EXPECT_EQ(send.outbox(0).domain(), "own.example");
    EXPECT_EQ(send.outbox(0).app_id(), "o-app-1");
    EXPECT_EQ(send.ttl(), 86400u);
    EXPECT_EQ(send.vgroup_id(), "S-room-1");
    EXPECT_EQ(send.message_type(), 1000u);
    EXPECT_EQ(send.message_hash(), hash);
    EXPECT_EQ(send.client_msn(), 7u);
    EXPECT_EQ(send.encrypted_message(), packet);
    EXPECT_EQ(send.notify_message_type(), 7001u);
    EXPECT_EQ(send.request_id(), 1700000000123ull);
    // Never written by the core: absent, and room_version reads its default.
    EXPECT_EQ(send.mention_list_size(), 0);
    EXPECT_EQ(send.tags_size(), 0);
    EXPECT_FALSE(send.has_room_state());
    EXPECT_FALSE(send.has_room_version());
    EXPECT_EQ(send.room_version(), 1u);
    EXPECT_EQ(frame.SerializeAsString(), wire);

    // A confirmation of it: member 20 (key 0xA2 0x01).
    const std::string conf =
        vint(1, 7) + vint(2, 42) + ld(3, "msg-1") + vint(4, 1700000000654321ull) + vint(7, 1700000000123ull);
    const std::string confWire = bytes({ 0xA2, 0x01 }) + varint(conf.size()) + conf;
    ASSERT_TRUE(frame.ParseFromString(confWire));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kSendConfirmation);
    const auto &c = frame.send_confirmation();
    EXPECT_EQ(c.client_msn(), 7u);
    EXPECT_EQ(c.server_msn(), 42u);
    EXPECT_EQ(c.message_id(), "msg-1");
    EXPECT_EQ(c.timestamp(), 1700000000654321ull);
    EXPECT_EQ(c.request_id(), 1700000000123ull);
    // Absent error_code reads the declared default; readers take absence as success.
    EXPECT_FALSE(c.has_error_code());
    EXPECT_EQ(c.error_code(), SwitchboardMessage_SendMessageConfirmation_ErrorCode_UNKNOWN);
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0xA2, 0x01, 0x02, 0x28, 0x0D })));
    EXPECT_EQ(frame.send_confirmation().error_code(),
              SwitchboardMessage_SendMessageConfirmation_ErrorCode_ROOM_SENDER_NOT_MEMBER);
}

TEST(ProtoSwitchboard, WireDownloadMessage)
{
    const std::string payload("\x00\x01\x02\xff", 4);
    const std::string body = ld(1, "msg-9") + vint(2, 1000) + vint(3, 1700000000) + vint(4, 0)
        + vint(5, ~uint64_t(0)) // key_type -1: ten-byte varint
        + vint(6, 123456) + ld(7, "appid-x") + ld(8, "uname-x") + ld(9, payload) + ld(10, "G-group-2") + vint(11, 42)
        + vint(12, 2) + vint(13, 3);
    // Member 11, wire type 2: key 0x5A.
    const std::string wire = bytes({ 0x5A }) + varint(body.size()) + body;

    SwitchboardMessage frame;
    ASSERT_TRUE(frame.ParseFromArray(wire.data(), int(wire.size())));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kDownloadMessage);
    const auto &d = frame.download_message();
    EXPECT_EQ(d.message_id(), "msg-9");
    EXPECT_EQ(d.message_type(), 1000);
    EXPECT_EQ(d.timestamp(), 1700000000);
    EXPECT_TRUE(d.has_read_timestamp());
    EXPECT_EQ(d.read_timestamp(), 0);
    EXPECT_EQ(d.key_type(), -1);
    EXPECT_EQ(d.micro_secs(), 123456);
    EXPECT_EQ(d.from_appid(), "appid-x");
    EXPECT_EQ(d.from_uname(), "uname-x");
    EXPECT_EQ(d.message_body(), payload);
    EXPECT_EQ(d.vgroup_id(), "G-group-2");
    EXPECT_EQ(d.seq_number(), 42);
    EXPECT_EQ(d.encryption_type(), SwitchboardMessage_DownloadMessage_EncryptionType_MLS);
    EXPECT_EQ(d.room_generation(), 3u);
    EXPECT_EQ(frame.SerializeAsString(), wire);

    // Without encryption_type a download reads as ZIVRA; NONE is a present 0.
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0x5A, 0x04, 0x58, 0x07, 0x60, 0x00 })));
    EXPECT_EQ(frame.download_message().seq_number(), 7);
    EXPECT_TRUE(frame.download_message().has_encryption_type());
    EXPECT_EQ(frame.download_message().encryption_type(), SwitchboardMessage_DownloadMessage_EncryptionType_NONE);
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0x5A, 0x02, 0x58, 0x07 })));
    EXPECT_FALSE(frame.download_message().has_encryption_type());
    EXPECT_EQ(frame.download_message().encryption_type(), SwitchboardMessage_DownloadMessage_EncryptionType_ZIVRA);
}

TEST(ProtoSwitchboard, WireTypingIndicators)
{
    // Member 23 (key 0xBA 0x01), 27 bytes: group_id "abc-1", uname "u1",
    // timestamp 150, expiration 300, activity VOICE_MEMO, one pair (s, d).
    const std::string wire =
        bytes({ 0xBA, 0x01, 0x1B, 0x0A, 0x05, 'a',  'b',  'c',  '-',  '1',  0x12, 0x02, 'u',  '1',  0x18,
                0x96, 0x01, 0x20, 0xAC, 0x02, 0x28, 0x02, 0x32, 0x06, 0x0A, 0x01, 's',  0x12, 0x01, 'd' });
    SwitchboardMessage frame;
    ASSERT_TRUE(frame.ParseFromArray(wire.data(), int(wire.size())));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kTypingIndicator);
    const auto &t = frame.typing_indicator();
    EXPECT_EQ(t.group_id(), "abc-1");
    EXPECT_EQ(t.uname(), "u1");
    EXPECT_EQ(t.timestamp(), 150u);
    EXPECT_EQ(t.expiration(), 300u);
    EXPECT_EQ(t.activity(), SwitchboardMessage_TypingIndicatorMessage_UserActivity_VOICE_MEMO);
    ASSERT_EQ(t.group_source_domain_size(), 1);
    EXPECT_EQ(t.group_source_domain(0).source(), "s");
    EXPECT_EQ(t.group_source_domain(0).domain(), "d");
    EXPECT_EQ(frame.SerializeAsString(), wire);

    // What the client sends: group id and activity only.
    SwitchboardMessage out;
    out.mutable_typing_indicator()->set_group_id("abc-1");
    out.mutable_typing_indicator()->set_activity(SwitchboardMessage_TypingIndicatorMessage_UserActivity_KEYBOARD);
    EXPECT_EQ(out.SerializeAsString(), bytes({ 0xBA, 0x01, 0x09, 0x0A, 0x05, 'a', 'b', 'c', '-', '1', 0x28, 0x01 }));

    // Member 22: subscribe one conversation, drop another.
    const std::string sub = ld(1, ld(1, "g1") + vint(2, 0)) + ld(1, ld(1, "g2") + vint(2, 1));
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0xB2, 0x01 }) + varint(sub.size()) + sub));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kTypingIndicatorSubscribe);
    const auto &s = frame.typing_indicator_subscribe();
    ASSERT_EQ(s.subscription_data_size(), 2);
    EXPECT_EQ(s.subscription_data(0).group_id(), "g1");
    EXPECT_TRUE(s.subscription_data(0).has_action());
    EXPECT_EQ(s.subscription_data(0).action(),
              SwitchboardMessage_SubscribeConversation_SubscribeAction_SUBSCRIBE_REQUEST);
    EXPECT_EQ(s.subscription_data(1).group_id(), "g2");
    EXPECT_EQ(s.subscription_data(1).action(),
              SwitchboardMessage_SubscribeConversation_SubscribeAction_UNSUBSCRIBE_REQUEST);
    EXPECT_FALSE(s.has_unsubscribe_all());

    // Member 24: answers, in order.
    const std::string resp = ld(1, ld(1, "g1") + vint(2, 1)) + ld(1, ld(1, "g2") + vint(2, 7));
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0xC2, 0x01 }) + varint(resp.size()) + resp));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kSubscribeResp);
    const auto &r = frame.subscribe_resp();
    ASSERT_EQ(r.subscription_data_size(), 2);
    EXPECT_EQ(r.subscription_data(0).code(),
              SwitchboardMessage_SubscribeConversationResp_SubscribeResponseCode_SUBSCRIBE_SUCCESS);
    EXPECT_EQ(r.subscription_data(1).group_id(), "g2");
    EXPECT_EQ(r.subscription_data(1).code(),
              SwitchboardMessage_SubscribeConversationResp_SubscribeResponseCode_ALREADY_SUBSCRIBED);
}

TEST(ProtoSwitchboard, WireSessionDefaults)
{
    // An empty Logon is an accepted logon with the server defaults.
    SwitchboardMessage frame;
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0x0A, 0x00 })));
    ASSERT_EQ(frame.content_case(), SwitchboardMessage::kLogon);
    const auto &logon = frame.logon();
    EXPECT_FALSE(logon.has_response());
    EXPECT_TRUE(logon.response());
    EXPECT_EQ(logon.api_version(), 2u);
    EXPECT_EQ(logon.pending_messages_count(), 0);
    EXPECT_FALSE(logon.feature_flags().message_upload());
    EXPECT_FALSE(logon.feature_flags().typing_indicator().one_to_one_msg_support());
    EXPECT_EQ(logon.feature_flags().typing_indicator().refresh_time_ms(), 0u);

    // A refused logon and the flags of an accepted one.
    ASSERT_TRUE(frame.ParseFromString(bytes({ 0x0A, 0x02, 0x08, 0x00 })));
    EXPECT_TRUE(frame.logon().has_response());
    EXPECT_FALSE(frame.logon().response());
    const std::string flags = vint(1, 1) + ld(2, vint(1, 1) + vint(3, 2500));
    const std::string body = vint(5, 41) + ld(6, flags) + vint(7, 12);
    ASSERT_TRUE(frame.ParseFromString(ld(1, body)));
    EXPECT_EQ(frame.logon().last_received_client_msn(), 41u);
    EXPECT_TRUE(frame.logon().feature_flags().message_upload());
    EXPECT_TRUE(frame.logon().feature_flags().typing_indicator().one_to_one_msg_support());
    EXPECT_FALSE(frame.logon().feature_flags().typing_indicator().multi_user_msg_support());
    EXPECT_EQ(frame.logon().feature_flags().typing_indicator().refresh_time_ms(), 2500u);
    EXPECT_EQ(frame.logon().pending_messages_count(), 12);

    // A read-state report: read_time -1 is all 64 bits set on the wire.
    const std::string vgroup = vint(1, 2) + vint(2, 3) + vint(3, ~uint64_t(0)) + ld(4, "room-1");
    ASSERT_TRUE(frame.ParseFromString(ld(2, ld(1, vgroup) + vint(2, 9))));
    ASSERT_EQ(frame.device_sync().vgroup_size(), 1);
    const auto &v = frame.device_sync().vgroup(0);
    EXPECT_EQ(v.secs(), 2u);
    EXPECT_EQ(v.micro_secs(), 3u);
    EXPECT_EQ(int64_t(v.read_time()), -1);
    EXPECT_EQ(v.vgroup_id(), "room-1");
    EXPECT_FALSE(v.has_message_ttl());
    EXPECT_EQ(frame.device_sync().unread_message_count(), 9);
}

TEST(ProtoSwitchboard, RequiredSourceRefusedAtDepth)
{
    // The second pair of a typing indicator lacks its source.
    const std::string pairs = ld(6, ld(1, "src") + ld(2, "dom")) + ld(6, ld(2, "dom2"));
    const std::string wire = ld(23, ld(1, "abc-1") + ld(2, "u1") + vint(4, 300) + vint(5, 1) + pairs);

    SwitchboardMessage frame;
    EXPECT_FALSE(frame.ParseFromArray(wire.data(), int(wire.size())));
    EXPECT_FALSE(frame.IsInitialized());
    EXPECT_EQ(frame.InitializationErrorString(), "typing_indicator.group_source_domain[1].source");
    EXPECT_FALSE(frame.ParseFromString(wire));

    // The bytes themselves are well formed.
    SwitchboardMessage partial;
    ASSERT_TRUE(partial.ParsePartialFromArray(wire.data(), int(wire.size())));
    EXPECT_EQ(partial.typing_indicator().group_source_domain_size(), 2);
    EXPECT_EQ(partial.typing_indicator().group_source_domain(0).source(), "src");

    // The partial serialiser writes what is there. (The distribution's
    // runtime keeps its debug checks, so the full serialisers throw on an
    // incomplete message instead.)
    std::string again;
    EXPECT_TRUE(partial.SerializePartialToString(&again));
    EXPECT_EQ(again, wire);

    // A present empty source satisfies the check.
    const std::string emptySource = ld(23, ld(1, "abc-1") + ld(6, ld(1, "")));
    EXPECT_TRUE(frame.ParseFromString(emptySource));

    // Other members carry no required field: an empty one parses.
    for (int member : { 2, 11, 19, 20, 22, 24 })
        EXPECT_TRUE(frame.ParseFromString(ld(member, ""))) << member;
}

TEST(ProtoSwitchboard, UnknownFieldsSurvive)
{
    // A frame member of a newer server (25) after a known one, and unknown
    // fields inside known messages.
    const std::string send = vint(8, 3) + ld(17, "future-send");
    const std::string download = ld(1, "m") + vint(14, 99);
    const std::string typing = ld(1, "g") + vint(5, 1) + vint(7, 5);

    struct Case
    {
        const char *name;
        std::string wire;
        SwitchboardMessage::ContentCase content;
    };
    const Case cases[] = {
        { "frame", ld(19, vint(8, 3)) + ld(25, "new member") + vint(100, 1), SwitchboardMessage::kSendMessage },
        { "send", ld(19, send), SwitchboardMessage::kSendMessage },
        { "download", ld(11, download), SwitchboardMessage::kDownloadMessage },
        { "typing", ld(23, typing), SwitchboardMessage::kTypingIndicator },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SwitchboardMessage frame;
        ASSERT_TRUE(frame.ParseFromString(c.wire));
        EXPECT_EQ(frame.content_case(), c.content);
        EXPECT_EQ(frame.SerializeAsString(), c.wire);
    }

    SwitchboardMessage frame;
    ASSERT_TRUE(frame.ParseFromString(cases[0].wire));
    EXPECT_EQ(frame.unknown_fields().field_count(), 2);
    ASSERT_TRUE(frame.ParseFromString(cases[1].wire));
    EXPECT_EQ(frame.send_message().client_msn(), 3u);
    ASSERT_EQ(frame.send_message().unknown_fields().field_count(), 1);
    EXPECT_EQ(frame.send_message().unknown_fields().field(0).number(), 17);

    // Enums are closed: an undeclared number stays unknown and the field absent.
    const std::string badEnum = ld(11, vint(11, 5) + vint(12, 9));
    ASSERT_TRUE(frame.ParseFromString(badEnum));
    EXPECT_FALSE(frame.download_message().has_encryption_type());
    EXPECT_EQ(frame.download_message().encryption_type(), SwitchboardMessage_DownloadMessage_EncryptionType_ZIVRA);
    ASSERT_EQ(frame.download_message().unknown_fields().field_count(), 1);
    EXPECT_EQ(frame.download_message().unknown_fields().field(0).varint(), 9u);
    EXPECT_EQ(frame.SerializeAsString(), badEnum);

    ASSERT_TRUE(frame.ParseFromString(ld(23, ld(1, "g") + vint(5, 3))));
    EXPECT_FALSE(frame.typing_indicator().has_activity());
    ASSERT_TRUE(frame.ParseFromString(ld(5, vint(2, 99))));
    EXPECT_FALSE(frame.kick_user().has_code());
    EXPECT_EQ(frame.kick_user().code(), SwitchboardMessage_KickUser_KickCode_UNKNOWN);

    // One member per frame: a later member on the wire replaces an earlier one.
    ASSERT_TRUE(frame.ParseFromString(ld(19, vint(8, 3)) + ld(11, ld(1, "m"))));
    EXPECT_EQ(frame.content_case(), SwitchboardMessage::kDownloadMessage);
    EXPECT_FALSE(frame.has_send_message());
}
