// The schema files of device linking, backups, chat settings and the storage
// records they import, checked field by field through their descriptors.

#include "libs/ZivraProto/messages/ChatSettings.pb.h"
#include "libs/ZivraProto/messages/ContactBackup.pb.h"
#include "libs/ZivraProto/messages/ConvoBackup.pb.h"
#include "libs/ZivraProto/messages/ConvoPrivateProperties.pb.h"
#include "libs/ZivraProto/messages/DeviceBackup.pb.h"
#include "libs/ZivraProto/messages/DeviceToDevice.pb.h"
#include "libs/ZivraProto/messages/Link.pb.h"
#include "libs/ZivraProto/messages/ScheduledMeetingInfo.pb.h"
#include "proto_test_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

using ProtoTest::defaultText;

constexpr auto OPT = FieldDescriptor::LABEL_OPTIONAL;
constexpr auto REQ = FieldDescriptor::LABEL_REQUIRED;
constexpr auto REP = FieldDescriptor::LABEL_REPEATED;

constexpr auto STRING = FieldDescriptor::TYPE_STRING;
constexpr auto BYTES = FieldDescriptor::TYPE_BYTES;
constexpr auto BOOL = FieldDescriptor::TYPE_BOOL;
constexpr auto UINT64 = FieldDescriptor::TYPE_UINT64;
constexpr auto INT64 = FieldDescriptor::TYPE_INT64;
constexpr auto INT32 = FieldDescriptor::TYPE_INT32;
constexpr auto SINT32 = FieldDescriptor::TYPE_SINT32;
constexpr auto MSG = FieldDescriptor::TYPE_MESSAGE;
constexpr auto ENUM = FieldDescriptor::TYPE_ENUM;

struct FieldRow
{
    const char *message;
    const char *field;
    int number;
    FieldDescriptor::Type type;
    FieldDescriptor::Label label;
    const char *typeName = nullptr; // message or enum type, for those fields
    const char *defaultValue = nullptr; // declared default, nullptr when none
    const char *oneof = nullptr;
};

// clang-format off
const std::vector<FieldRow> kFields = {
    // DeviceToDevice.proto
    { "DeviceToDevice", "newDevice", 1, MSG, OPT, "DeviceToDevice.CipherMessage", nullptr, "content" },
    { "DeviceToDevice", "messageBackup", 2, MSG, OPT, "DeviceToDevice.CipherMessage", nullptr, "content" },
    { "DeviceToDevice", "verify", 5, MSG, OPT, "DeviceToDevice.PushDeviceSyncVerify", nullptr, "content" },
    { "DeviceToDevice", "hasMore", 3, BOOL, OPT, nullptr, "false" },
    { "DeviceToDevice", "sendTimestamp", 4, UINT64, OPT, nullptr, "0" },
    { "DeviceToDevice.CipherMessage", "pubkey", 1, BYTES, REQ },
    { "DeviceToDevice.CipherMessage", "ciphertext", 2, BYTES, REQ },
    { "DeviceToDevice.PushDeviceSyncVerify", "primaryDevicePubkey", 1, BYTES, REQ },

    // ContactBackup.proto
    { "ContactBackup", "version", 1, UINT64, OPT, nullptr, "0" },
    { "ContactBackup", "contacts", 2, MSG, REP, "ContactBackup.Contact" },
    { "ContactBackup", "platformName", 3, STRING, OPT },
    { "ContactBackup", "platformVersion", 4, STRING, OPT },
    { "ContactBackup.Contact", "idHash", 1, STRING, OPT },
    { "ContactBackup.Contact", "id", 2, STRING, OPT },
    { "ContactBackup.Contact", "name", 3, STRING, OPT },
    { "ContactBackup.Contact", "starred", 4, BOOL, OPT, nullptr, "false" },
    { "ContactBackup.Contact", "inactive", 5, BOOL, OPT, nullptr, "false" },
    { "ContactBackup.Contact", "verificationStatus", 6, ENUM, OPT, "ContactBackup.Contact.VerificationStatus", "UNVERIFIED" },
    { "ContactBackup.Contact", "signingKey", 7, BYTES, OPT },
    { "ContactBackup.Contact", "blocked", 8, BOOL, OPT, nullptr, "false" },
    { "ContactBackup.Contact", "customName", 9, STRING, OPT },
    { "ContactBackup.Contact", "inNetwork", 10, BOOL, OPT, nullptr, "false" },
    { "ContactBackup.Contact", "roomVersion", 11, UINT64, OPT },

    // DeviceBackup.proto
    { "DeviceBackup", "version", 1, UINT64, OPT, nullptr, "0" },
    { "DeviceBackup", "contactBackup", 2, MSG, OPT, "ContactBackup" },
    { "DeviceBackup", "convoBackup", 3, MSG, OPT, "ConvoBackup" },
    { "DeviceBackup", "platformName", 4, STRING, OPT },
    { "DeviceBackup", "platformVersion", 5, STRING, OPT },

    // ChatSettings.proto
    { "ChatSettings", "pinned", 1, BOOL, OPT, nullptr, "false" },
    { "ChatSettings", "notifyMe", 2, BOOL, OPT, nullptr, "false" },
    { "ChatSettings", "notificationInfo", 3, MSG, OPT, "ChatSettings.NotificationInfo" },
    { "ChatSettings.NotificationInfo", "preferences", 1, UINT64, OPT, nullptr, "0" },
    { "ChatSettings.NotificationInfo", "muteExpiration", 2, INT64, OPT, nullptr, "0" },

    // ConvoPrivateProperties.proto
    { "ConvoPrivateProperties", "pinned", 1, BOOL, OPT, nullptr, "false" },
    { "NotificationInfo", "preferences", 1, UINT64, OPT },
    { "NotificationInfo", "muteExpiration", 2, INT64, OPT },

    // Link.proto
    { "LinkImageDataItem", "imageUrl", 1, STRING, OPT },
    { "LinkImageDataItem", "ogImage", 2, BYTES, OPT },
    { "LinkImageDataItem", "favIconUrl", 3, STRING, OPT },
    { "LinkImageDataItem", "faviconImage", 4, BYTES, OPT },
    { "LinkImageData", "dataItem", 1, MSG, REP, "LinkImageDataItem" },
    { "LinkImageMeta", "guid", 1, STRING, OPT },
    { "LinkImageMeta", "key", 2, BYTES, OPT },
    { "LinkImageMeta", "fileHash", 3, STRING, OPT },
    { "LinkImageMeta", "domain", 4, STRING, OPT },
    { "Link", "url", 1, STRING, OPT },
    { "Link", "description", 2, STRING, OPT },
    { "Link", "pageTitle", 3, STRING, OPT },
    { "Link", "siteName", 4, STRING, OPT },
    { "Link", "imageUrl", 5, STRING, OPT },
    { "Link", "image", 6, BYTES, OPT },
    { "Link", "favIconUrl", 7, STRING, OPT },
    { "Link", "favIcon", 8, BYTES, OPT },
    { "Link", "originallySentByUser", 9, STRING, OPT },
    { "Link", "originallySentTimestamp", 10, UINT64, OPT },
    { "Link", "pinnedByUser", 11, STRING, OPT },
    { "Link", "pinnedTimestamp", 12, UINT64, OPT },
    { "Link", "linkImageMeta", 13, MSG, OPT, "LinkImageMeta" },

    // ScheduledMeetingInfo.proto
    { "ScheduledMeetingInfo", "occurrenceId", 1, STRING, OPT },
    { "ScheduledMeetingInfo", "description", 2, STRING, OPT },
    { "ScheduledMeetingInfo", "location", 3, STRING, OPT },
    { "ScheduledMeetingInfo", "startTimeStamp", 4, UINT64, OPT },
    { "ScheduledMeetingInfo", "endTimeStamp", 5, UINT64, OPT },
    { "ScheduledMeetingInfo", "recurrenceRule", 6, MSG, OPT, "RecurrenceRule" },
    { "ScheduledMeetingInfo", "exceptions", 7, UINT64, REP },
    { "ScheduledMeetingInfo", "updateSeries", 8, BOOL, OPT },
    { "ScheduledMeetingInfo", "version", 9, UINT64, OPT },
    { "ScheduledMeetingInfo", "timezone", 10, STRING, OPT },
    { "ScheduledMeetingInfo", "timezone_offset", 11, UINT64, OPT },
    { "RecurrenceRule", "version", 1, UINT64, OPT },
    { "RecurrenceRule", "rule", 2, MSG, OPT, "Rule" },
    { "Rule", "freq", 1, ENUM, OPT, "Freq" },
    { "Rule", "days", 2, ENUM, REP, "Day" },
    { "Rule", "interval", 3, INT32, OPT },
    { "Rule", "count", 4, INT32, OPT },
    { "Rule", "byMonthDay", 5, SINT32, OPT },
    { "Rule", "until", 6, UINT64, OPT },

    // ConvoBackup.proto
    { "ConvoBackup", "convos", 1, MSG, REP, "ConvoBackup.ConvoInfo" },
    { "ConvoBackup", "rooms", 2, MSG, REP, "ConvoBackup.RoomInfo" },
    { "ConvoBackup", "version", 3, UINT64, OPT },
    { "ConvoBackup", "platformName", 4, STRING, OPT },
    { "ConvoBackup", "platformVersion", 5, STRING, OPT },
    { "ConvoBackup", "networkRooms", 6, MSG, REP, "ConvoBackup.NetworkRoom" },
    { "ConvoBackup", "mlsChatList", 7, MSG, REP, "ConvoBackup.MLSChatInfo" },
    { "ConvoBackup.Message", "identifier", 1, STRING, OPT },
    { "ConvoBackup.Message", "timestamp", 2, UINT64, OPT },
    { "ConvoBackup.Message", "content", 4, BYTES, OPT },
    { "ConvoBackup.Message", "userSender", 5, BYTES, OPT },
    { "ConvoBackup.Message", "controlInfo", 6, MSG, OPT, "ConvoBackup.Message.ControlInfo" },
    { "ConvoBackup.Message", "bor", 7, UINT64, OPT, nullptr, "0" },
    { "ConvoBackup.Message", "expiration", 8, UINT64, OPT },
    { "ConvoBackup.Message", "isStarred", 9, BOOL, OPT, nullptr, "false" },
    { "ConvoBackup.Message", "messageType", 10, UINT64, OPT },
    { "ConvoBackup.Message", "readReceiptStatus", 11, UINT64, OPT },
    { "ConvoBackup.Message", "deliveredTimestamp", 12, UINT64, OPT },
    { "ConvoBackup.Message", "readTimestamp", 13, UINT64, OPT },
    { "ConvoBackup.Message.ControlInfo", "messageKey", 1, BYTES, OPT },
    { "ConvoBackup.Message.ControlInfo", "appSenderId", 2, BYTES, OPT },
    { "ConvoBackup.Message.ControlInfo", "currentControl", 3, BOOL, OPT, nullptr, "false" },
    { "ConvoBackup.MLSChatInfo", "chatID", 1, STRING, OPT },
    { "ConvoBackup.MLSChatInfo", "messages", 2, MSG, REP, "ConvoBackup.Message" },
    { "ConvoBackup.MLSChatInfo", "lastReadTimeStamp", 3, UINT64, OPT },
    { "ConvoBackup.MLSChatInfo", "lastUpdateTimestamp", 4, UINT64, OPT },
    { "ConvoBackup.MLSChatInfo", "privateProperties", 5, MSG, OPT, "ConvoPrivateProperties" },
    { "ConvoBackup.MLSChatInfo", "convoType", 6, ENUM, OPT, "ConvoBackup.MLSChatInfo.ConvoType" },
    { "ConvoBackup.MLSChatInfo", "notificationInfo", 7, MSG, OPT, "NotificationInfo" },
    { "ConvoBackup.RoomInfo", "vGroupID", 1, STRING, OPT },
    { "ConvoBackup.RoomInfo", "state", 2, MSG, OPT, "MessageBody.Control.State" },
    { "ConvoBackup.RoomInfo", "messages", 3, MSG, REP, "ConvoBackup.Message" },
    { "ConvoBackup.RoomInfo", "lastReadTimeStamp", 4, UINT64, OPT },
    { "ConvoBackup.RoomInfo", "controlInfo", 5, MSG, OPT, "MessageBody.Control.StateRecoveryResponse" },
    { "ConvoBackup.RoomInfo", "lastUpdateTimestamp", 6, UINT64, OPT },
    { "ConvoBackup.RoomInfo", "privateProperties", 7, MSG, OPT, "ConvoPrivateProperties" },
    { "ConvoBackup.RoomInfo", "notificationInfo", 8, MSG, OPT, "NotificationInfo" },
    { "ConvoBackup.ConvoInfo", "vGroupID", 1, STRING, OPT },
    { "ConvoBackup.ConvoInfo", "participants", 2, MSG, REP, "MessageBody.Control.RoomMember" },
    { "ConvoBackup.ConvoInfo", "settings", 3, MSG, OPT, "MessageBody.Control.Settings" },
    { "ConvoBackup.ConvoInfo", "messages", 4, MSG, REP, "ConvoBackup.Message" },
    { "ConvoBackup.ConvoInfo", "lastReadTimeStamp", 5, UINT64, OPT },
    { "ConvoBackup.ConvoInfo", "lastUpdateTimestamp", 6, UINT64, OPT },
    { "ConvoBackup.ConvoInfo", "privateProperties", 7, MSG, OPT, "ConvoPrivateProperties" },
    { "ConvoBackup.ConvoInfo", "notificationInfo", 8, MSG, OPT, "NotificationInfo" },
    { "ConvoBackup.NetworkRoom", "vGroupID", 1, STRING, OPT },
    { "ConvoBackup.NetworkRoom", "networkID", 2, STRING, OPT },
    { "ConvoBackup.NetworkRoom", "securityGroupID", 3, STRING, OPT },
};

struct EnumRow
{
    const char *enumName;
    std::vector<std::pair<const char *, int>> values; // in declaration order
};

const std::vector<EnumRow> kEnums = {
    { "ContactBackup.Contact.VerificationStatus", { { "UNVERIFIED", 0 }, { "PENDING", 1 }, { "VERIFIED", 2 } } },
    { "ConvoBackup.MLSChatInfo.ConvoType", { { "UNKNOWN", 0 }, { "ROOM", 1 }, { "GROUP", 2 }, { "DM", 3 } } },
    { "Freq", { { "DAILY", 1 }, { "WEEKLY", 2 }, { "MONTHLY", 3 }, { "YEARLY", 4 } } },
    { "Day", { { "SU", 1 }, { "MO", 2 }, { "TU", 3 }, { "WE", 4 }, { "TH", 5 }, { "FR", 6 }, { "SA", 7 } } },
};

struct FileRow
{
    const char *name;
    const char *outerClassName;
    std::vector<std::string> imports;
    std::vector<std::string> messages; // top level, in file order
    std::vector<std::string> enums;
};

const std::vector<FileRow> kFiles = {
    { "DeviceToDevice.proto", "DeviceToDeviceProto", {}, { "DeviceToDevice" }, {} },
    { "ContactBackup.proto", "ContactBackupProto", {}, { "ContactBackup" }, {} },
    { "DeviceBackup.proto", "DeviceSyncProto", { "ContactBackup.proto", "ConvoBackup.proto" }, { "DeviceBackup" }, {} },
    { "ChatSettings.proto", "ChatSettingsProto", {}, { "ChatSettings" }, {} },
    { "ConvoPrivateProperties.proto", "ConvoPrivatePropertiesProto", {}, { "ConvoPrivateProperties", "NotificationInfo" }, {} },
    { "Link.proto", "LinkProto", {}, { "LinkImageDataItem", "LinkImageData", "LinkImageMeta", "Link" }, {} },
    { "ScheduledMeetingInfo.proto", "ScheduledMeetingInfoProto", {}, { "ScheduledMeetingInfo", "RecurrenceRule", "Rule" }, { "Freq", "Day" } },
    { "ConvoBackup.proto", "ConvoBackupProto", { "MessageBody.proto", "ConvoPrivateProperties.proto" }, { "ConvoBackup" }, {} },
};
// clang-format on

const DescriptorPool *pool()
{
    // Touch one class per file so that every file is registered, whatever
    // the linker kept.
    static const bool touched = [] {
        DeviceToDevice::descriptor();
        ContactBackup::descriptor();
        DeviceBackup::descriptor();
        ChatSettings::descriptor();
        ConvoPrivateProperties::descriptor();
        Link::descriptor();
        ScheduledMeetingInfo::descriptor();
        ConvoBackup::descriptor();
        return true;
    }();
    (void)touched;
    return DescriptorPool::generated_pool();
}

void collectMessages(const Descriptor *d, std::vector<const Descriptor *> &out)
{
    out.push_back(d);
    for (int i = 0; i < d->nested_type_count(); ++i)
        collectMessages(d->nested_type(i), out);
}

// Every message declared in the files above, nested ones included.
std::vector<const Descriptor *> ourMessages()
{
    std::vector<const Descriptor *> out;
    for (const FileRow &row : kFiles) {
        const FileDescriptor *file = pool()->FindFileByName(row.name);
        if (!file)
            continue;
        for (int i = 0; i < file->message_type_count(); ++i)
            collectMessages(file->message_type(i), out);
    }
    return out;
}

// Dotted paths of the required fields reachable from a message type.
void collectRequired(const Descriptor *d, std::set<const Descriptor *> &seen, std::set<std::string> &out)
{
    if (!seen.insert(d).second)
        return;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        if (f->is_required())
            out.insert(f->full_name());
        if (f->message_type())
            collectRequired(f->message_type(), seen, out);
    }
}

} // namespace

TEST(ProtoBackupsSchema, FilesAreProto2WithoutPackageAndWithTheirOptionsAndImports)
{
    for (const FileRow &row : kFiles) {
        SCOPED_TRACE(row.name);
        const FileDescriptor *file = pool()->FindFileByName(row.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        EXPECT_EQ(file->package(), "");

        google::protobuf::FileOptions expected;
        expected.set_java_package("com.zivra.proto");
        expected.set_java_outer_classname(row.outerClassName);
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(file->options(), expected))
            << file->options().ShortDebugString();

        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i)
            imports.push_back(file->dependency(i)->name());
        EXPECT_EQ(imports, row.imports);

        std::vector<std::string> messages;
        for (int i = 0; i < file->message_type_count(); ++i)
            messages.push_back(file->message_type(i)->full_name());
        EXPECT_EQ(messages, row.messages);

        std::vector<std::string> enums;
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i)->full_name());
        EXPECT_EQ(enums, row.enums);
        EXPECT_EQ(file->extension_count(), 0);
        EXPECT_EQ(file->service_count(), 0);
    }
}

TEST(ProtoBackupsSchema, FieldsMatchTheTable)
{
    std::map<std::string, int> rowsPerMessage;
    for (const FieldRow &row : kFields) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        ++rowsPerMessage[row.message];
        const Descriptor *d = pool()->FindMessageTypeByName(row.message);
        ASSERT_NE(d, nullptr);
        const FieldDescriptor *f = d->FindFieldByName(row.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->number(), row.number);
        EXPECT_EQ(f->type(), row.type) << f->type_name();
        EXPECT_EQ(f->label(), row.label);
        if (row.type == MSG) {
            EXPECT_EQ(f->message_type()->full_name(), row.typeName);
        } else if (row.type == ENUM) {
            EXPECT_EQ(f->enum_type()->full_name(), row.typeName);
        }
        EXPECT_EQ(f->has_default_value(), row.defaultValue != nullptr);
        if (row.defaultValue) {
            EXPECT_EQ(defaultText(f), row.defaultValue);
        }
        if (row.oneof) {
            ASSERT_NE(f->containing_oneof(), nullptr);
            EXPECT_EQ(f->containing_oneof()->name(), row.oneof);
        } else {
            EXPECT_EQ(f->containing_oneof(), nullptr);
        }
        // Repeated scalars travel unpacked.
        EXPECT_FALSE(f->is_packed());
        // The only field options of the set mark the two image fields of a
        // link as deprecated.
        const bool deprecated = std::string(row.message) == "Link"
            && (std::string(row.field) == "image" || std::string(row.field) == "favIcon");
        EXPECT_EQ(f->options().deprecated(), deprecated);
        google::protobuf::FieldOptions expectedOptions;
        if (deprecated)
            expectedOptions.set_deprecated(true);
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(f->options(), expectedOptions));
    }

    // No message has a field, a nested type or an option the table lacks.
    const std::vector<const Descriptor *> messages = ourMessages();
    EXPECT_EQ(messages.size(), rowsPerMessage.size());
    for (const Descriptor *d : messages) {
        SCOPED_TRACE(d->full_name());
        EXPECT_EQ(d->field_count(), rowsPerMessage[d->full_name()]);
        EXPECT_EQ(d->options().ByteSizeLong(), 0u);
        EXPECT_EQ(d->extension_range_count(), 0);
    }
    const Descriptor *d2d = DeviceToDevice::descriptor();
    ASSERT_EQ(d2d->oneof_decl_count(), 1);
    EXPECT_EQ(d2d->oneof_decl(0)->field_count(), 3);
}

TEST(ProtoBackupsSchema, EnumsMatchTheTable)
{
    std::set<std::string> listed;
    for (const EnumRow &row : kEnums) {
        SCOPED_TRACE(row.enumName);
        listed.insert(row.enumName);
        const EnumDescriptor *e = pool()->FindEnumTypeByName(row.enumName);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->value_count(), static_cast<int>(row.values.size()));
        for (int i = 0; i < e->value_count(); ++i) {
            EXPECT_EQ(e->value(i)->name(), row.values[i].first);
            EXPECT_EQ(e->value(i)->number(), row.values[i].second);
        }
        EXPECT_EQ(e->options().ByteSizeLong(), 0u);
    }
    // Every enum of the files is in the table.
    std::set<std::string> declared;
    for (const Descriptor *d : ourMessages())
        for (int i = 0; i < d->enum_type_count(); ++i)
            declared.insert(d->enum_type(i)->full_name());
    declared.insert("Freq");
    declared.insert("Day");
    EXPECT_EQ(declared, listed);
    // Neither top-level enum has a zero: an unset frequency reads as the first value.
    EXPECT_EQ(Rule().freq(), DAILY);
    EXPECT_EQ(ContactBackup_Contact().verificationstatus(), ContactBackup_Contact::UNVERIFIED);
}

TEST(ProtoBackupsSchema, NoNumbersAreReservedAndUnusedNumbersStayFree)
{
    // None of these messages reserves a number; the gap at 3 in a backed-up
    // message is simply unused.
    for (const Descriptor *d : ourMessages()) {
        SCOPED_TRACE(d->full_name());
        EXPECT_EQ(d->reserved_range_count(), 0);
        EXPECT_EQ(d->reserved_name_count(), 0);
    }
    const Descriptor *message = ConvoBackup_Message::descriptor();
    EXPECT_FALSE(message->IsReservedNumber(3));
    EXPECT_EQ(message->FindFieldByNumber(3), nullptr);
}

TEST(ProtoBackupsSchema, OnlyDeviceToDeviceReachesRequiredFields)
{
    const auto requiredFrom = [](const Descriptor *d) {
        std::set<const Descriptor *> seen;
        std::set<std::string> out;
        collectRequired(d, seen, out);
        return out;
    };
    const std::set<std::string> d2d = { "DeviceToDevice.CipherMessage.pubkey",
                                        "DeviceToDevice.CipherMessage.ciphertext",
                                        "DeviceToDevice.PushDeviceSyncVerify.primaryDevicePubkey" };
    EXPECT_EQ(requiredFrom(DeviceToDevice::descriptor()), d2d);
    // The backups hold none at any depth, through the message body types too.
    for (const Descriptor *d :
         { DeviceBackup::descriptor(), ContactBackup::descriptor(), ConvoBackup::descriptor(),
           ChatSettings::descriptor(), ConvoPrivateProperties::descriptor(), NotificationInfo::descriptor(),
           Link::descriptor(), LinkImageData::descriptor(), ScheduledMeetingInfo::descriptor() }) {
        SCOPED_TRACE(d->full_name());
        EXPECT_TRUE(requiredFrom(d).empty());
    }
}
