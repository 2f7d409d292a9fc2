// The conversation-list, file-vault, file and link collections: checked
// field by field through their descriptors, and read from wire bytes written
// by hand from the field tables.

#include "libs/ZivraProto/messages/ConvoListCollection.pb.h"
#include "libs/ZivraProto/messages/FileCollection.pb.h"
#include "libs/ZivraProto/messages/FileVault.pb.h"
#include "libs/ZivraProto/messages/LinkCollection.pb.h"
#include "proto_test_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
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
using namespace ProtoWire;

namespace {

using ProtoTest::defaultText;

constexpr auto OPT = FieldDescriptor::LABEL_OPTIONAL;
constexpr auto REP = FieldDescriptor::LABEL_REPEATED;
constexpr auto STRING = FieldDescriptor::TYPE_STRING;
constexpr auto BYTES = FieldDescriptor::TYPE_BYTES;
constexpr auto BOOL = FieldDescriptor::TYPE_BOOL;
constexpr auto UINT64 = FieldDescriptor::TYPE_UINT64;
constexpr auto MSG = FieldDescriptor::TYPE_MESSAGE;
constexpr auto ENUM = FieldDescriptor::TYPE_ENUM;

struct FieldRow
{
    const char *message;
    const char *field;
    int number;
    FieldDescriptor::Type type;
    FieldDescriptor::Label label;
    const char *typeName = nullptr;
    const char *defaultValue = nullptr;
};

// clang-format off
const std::vector<FieldRow> kFields = {
    // ConvoListCollection.proto
    { "ConvoListCollection", "convoListItem", 1, MSG, REP, "ConvoListCollection.ConvoListItem" },
    { "ConvoListCollection.ConvoListItem", "vgroupId", 1, STRING, OPT },
    { "ConvoListCollection.ConvoListItem", "convoType", 2, ENUM, OPT, "ConvoCollection.ConvoMeta.ConvoType" },
    { "ConvoListCollection.ConvoListItem", "convoTitle", 3, STRING, OPT },
    { "ConvoListCollection.ConvoListItem", "dmUserId", 4, STRING, OPT },
    { "ConvoListCollection.ConvoListItem", "sortTimestamp", 5, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "displayTimestamp", 6, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "mentionCount", 7, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "unreadCount", 8, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "moderatorCount", 9, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "groupMemberCount", 10, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "activeCall", 11, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "containsExternal", 12, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "typing", 13, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "pinned", 14, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "isBot", 15, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "isModerator", 16, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "unacknowledgedSendErrorCount", 17, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "crossBoundary", 18, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "inactive", 19, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "resendInProgress", 20, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "dmUserHash", 21, STRING, OPT },
    { "ConvoListCollection.ConvoListItem", "isMLS", 22, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "isMuted", 23, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "selfMentionCount", 24, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "allMentionCount", 25, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "rbacMask", 26, UINT64, OPT },
    { "ConvoListCollection.ConvoListItem", "isMLSSynced", 27, BOOL, OPT, nullptr, "false" },
    { "ConvoListCollection.ConvoListItem", "markedAsUnread", 28, BOOL, OPT, nullptr, "false" },

    // FileVault.proto
    { "FileVaultFolder", "uuid", 1, BYTES, OPT },
    { "FileVaultFolder", "name", 2, STRING, OPT },
    { "FileVaultFolder", "subfolders", 3, BYTES, REP },
    { "FileVaultFolder", "createdTimestamp", 4, UINT64, OPT },
    { "FileVaultFolder", "createdByUser", 5, STRING, OPT },
    { "FileVaultFolder", "modifiedTimestamp", 6, UINT64, OPT },
    { "FileVaultFolder", "modifiedByUser", 7, STRING, OPT },
    { "FileVault", "version", 1, UINT64, OPT, nullptr, "1" },
    { "FileVault", "timestamp", 2, UINT64, OPT },
    { "FileVault", "files", 3, MSG, REP, "MessageBody.File" },
    { "FileVault", "links", 4, MSG, REP, "Link" },
    { "FileVault", "folders", 5, MSG, REP, "FileVaultFolder" },

    // FileCollection.proto
    { "FileCollection", "currentFolderUuid", 1, STRING, OPT },
    { "FileCollection", "currentPath", 2, STRING, OPT },
    { "FileCollection", "fileItems", 3, MSG, REP, "FileCollection.FileItem" },
    { "FileCollection", "currentPathUuid", 4, STRING, OPT },
    { "FileCollection.FileItem", "uuid", 1, STRING, OPT },
    { "FileCollection.FileItem", "fileItemType", 2, ENUM, OPT, "FileCollection.FileItemType" },
    { "FileCollection.FileItem", "name", 3, STRING, OPT },
    { "FileCollection.FileItem", "mimeType", 4, STRING, OPT },
    { "FileCollection.FileItem", "modifiedTimestamp", 5, UINT64, OPT },
    { "FileCollection.FileItem", "sizeInBytes", 6, UINT64, OPT },
    { "FileCollection.FileItem", "imageUrl", 7, STRING, OPT },
    { "FileCollection.FileItem", "sentTimestamp", 8, UINT64, OPT },
    { "FileCollection.FileItem", "sentByUser", 9, STRING, OPT },
    { "FileCollection.FileItem", "savedTimestamp", 10, UINT64, OPT },
    { "FileCollection.FileItem", "savedByUser", 11, STRING, OPT },

    // LinkCollection.proto
    { "LinkCollection", "linkItems", 1, MSG, REP, "LinkCollection.LinkItem" },
    { "LinkCollection.LinkItem", "id", 1, STRING, OPT },
    { "LinkCollection.LinkItem", "url", 2, STRING, OPT },
    { "LinkCollection.LinkItem", "siteName", 3, STRING, OPT },
    { "LinkCollection.LinkItem", "pageTitle", 4, STRING, OPT },
    { "LinkCollection.LinkItem", "description", 5, STRING, OPT },
    { "LinkCollection.LinkItem", "favIconUrl", 6, STRING, OPT },
    { "LinkCollection.LinkItem", "imageUrl", 7, STRING, OPT },
    { "LinkCollection.LinkItem", "sentTimestamp", 8, UINT64, OPT },
    { "LinkCollection.LinkItem", "sentByUser", 9, STRING, OPT },
    { "LinkCollection.LinkItem", "savedTimestamp", 10, UINT64, OPT },
    { "LinkCollection.LinkItem", "savedByUser", 11, STRING, OPT },
};

struct FileRow
{
    const char *name;
    std::vector<std::string> imports;
    std::vector<std::string> messages; // top level, in file order
};

const std::vector<FileRow> kFiles = {
    { "ConvoListCollection.proto", { "ConvoCollection.proto" }, { "ConvoListCollection" } },
    { "FileVault.proto", { "MessageBody.proto", "Link.proto" }, { "FileVaultFolder", "FileVault" } },
    { "FileCollection.proto", {}, { "FileCollection" } },
    { "LinkCollection.proto", {}, { "LinkCollection" } },
};
// clang-format on

const DescriptorPool *pool()
{
    static const bool touched = [] {
        ConvoListCollection::descriptor();
        FileVault::descriptor();
        FileCollection::descriptor();
        LinkCollection::descriptor();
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

std::vector<const Descriptor *> ourMessages()
{
    std::vector<const Descriptor *> out;
    for (const FileRow &row : kFiles) {
        const FileDescriptor *file = pool()->FindFileByName(row.name);
        for (int i = 0; file && i < file->message_type_count(); ++i)
            collectMessages(file->message_type(i), out);
    }
    return out;
}

std::string uuidBytes(unsigned char fill)
{
    return std::string(16, static_cast<char>(fill));
}

} // namespace

TEST(ProtoPinnedSchema, FilesAreProto2WithoutPackageOrOptions)
{
    for (const FileRow &row : kFiles) {
        SCOPED_TRACE(row.name);
        const FileDescriptor *file = pool()->FindFileByName(row.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << file->options().ShortDebugString();
        std::vector<std::string> imports, messages;
        for (int i = 0; i < file->dependency_count(); ++i)
            imports.push_back(file->dependency(i)->name());
        EXPECT_EQ(imports, row.imports);
        for (int i = 0; i < file->message_type_count(); ++i)
            messages.push_back(file->message_type(i)->full_name());
        EXPECT_EQ(messages, row.messages);
        EXPECT_EQ(file->enum_type_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        EXPECT_EQ(file->service_count(), 0);
    }
}

TEST(ProtoPinnedSchema, FieldsMatchTheTable)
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
        } else {
            EXPECT_EQ(row.typeName, nullptr);
        }
        EXPECT_EQ(f->has_default_value(), row.defaultValue != nullptr);
        if (row.defaultValue) {
            EXPECT_EQ(defaultText(f), row.defaultValue);
        }
        EXPECT_EQ(f->containing_oneof(), nullptr);
        EXPECT_FALSE(f->is_packed());
        EXPECT_EQ(f->options().ByteSizeLong(), 0u);
    }
    const std::vector<const Descriptor *> messages = ourMessages();
    EXPECT_EQ(messages.size(), rowsPerMessage.size());
    for (const Descriptor *d : messages) {
        SCOPED_TRACE(d->full_name());
        EXPECT_EQ(d->field_count(), rowsPerMessage[d->full_name()]);
        EXPECT_EQ(d->options().ByteSizeLong(), 0u);
        EXPECT_EQ(d->oneof_decl_count(), 0);
        EXPECT_EQ(d->extension_range_count(), 0);
        EXPECT_EQ(d->reserved_range_count(), 0);
    }
}

TEST(ProtoPinnedSchema, EnumsMatchTheTable)
{
    const EnumDescriptor *e = pool()->FindEnumTypeByName("FileCollection.FileItemType");
    ASSERT_NE(e, nullptr);
    const std::vector<std::pair<std::string, int>> values = {
        { "Unknown", 0 }, { "LegacyFolder", 1 }, { "File", 2 }, { "Folder", 3 }
    };
    ASSERT_EQ(e->value_count(), int(values.size()));
    for (int i = 0; i < e->value_count(); ++i) {
        EXPECT_EQ(e->value(i)->name(), values[i].first);
        EXPECT_EQ(e->value(i)->number(), values[i].second);
    }
    std::set<std::string> declared;
    for (const Descriptor *d : ourMessages())
        for (int i = 0; i < d->enum_type_count(); ++i)
            declared.insert(d->enum_type(i)->full_name());
    EXPECT_EQ(declared, std::set<std::string>({ "FileCollection.FileItemType" }));
    // The generated names the builders use.
    EXPECT_EQ(int(FileCollection_FileItemType_Folder), 3);
    EXPECT_EQ(int(FileCollection::LegacyFolder), 1);
}

TEST(ProtoPinnedSchema, AbsentFieldsReadAsTheirDefaults)
{
    const ConvoListCollection_ConvoListItem item;
    EXPECT_FALSE(item.has_convotype());
    EXPECT_EQ(item.convotype(), ConvoCollection_ConvoMeta::Room);
    EXPECT_FALSE(item.pinned());
    EXPECT_EQ(item.rbacmask(), 0u);

    FileVault vault;
    EXPECT_FALSE(vault.has_version());
    EXPECT_EQ(vault.version(), 1u);
    vault.set_version(7);
    vault.Clear();
    EXPECT_EQ(vault.version(), 1u);
    EXPECT_EQ(vault.SerializeAsString(), "");

    EXPECT_EQ(FileCollection_FileItem().fileitemtype(), FileCollection::Unknown);
}

TEST(ProtoPinnedWire, HandBuiltConvoListCollection)
{
    const std::string item = ld(1, "G7") + vint(2, 1) + ld(3, "Ann, Bob") + ld(4, "u-id") + vint(5, 1700000000000001ull)
        + vint(6, 1700000000000002ull) + vint(7, 3) + vint(8, 9) + vint(9, 2) + vint(10, 4) + vint(11, 1) + vint(12, 1)
        + vint(13, 1) + vint(14, 1) + vint(15, 1) + vint(16, 1) + vint(17, 5) + vint(18, 1) + vint(19, 1) + vint(20, 1)
        + ld(21, "u-hash") + vint(22, 1) + vint(23, 1) + vint(24, 1) + vint(25, 2) + vint(26, 473) + vint(27, 0)
        + vint(28, 1);
    const std::string bytes = ld(1, item) + ld(1, ld(1, "S1"));

    ConvoListCollection c;
    ASSERT_TRUE(c.ParseFromString(bytes));
    ASSERT_EQ(c.convolistitem_size(), 2);
    const auto &i = c.convolistitem(0);
    EXPECT_EQ(i.vgroupid(), "G7");
    EXPECT_EQ(i.convotype(), ConvoCollection_ConvoMeta::Group);
    EXPECT_EQ(i.convotitle(), "Ann, Bob");
    EXPECT_EQ(i.dmuserid(), "u-id");
    EXPECT_EQ(i.sorttimestamp(), 1700000000000001ull);
    EXPECT_EQ(i.displaytimestamp(), 1700000000000002ull);
    EXPECT_EQ(i.mentioncount(), 3u);
    EXPECT_EQ(i.unreadcount(), 9u);
    EXPECT_EQ(i.moderatorcount(), 2u);
    EXPECT_EQ(i.groupmembercount(), 4u);
    EXPECT_TRUE(i.activecall() && i.containsexternal() && i.typing() && i.pinned() && i.isbot() && i.ismoderator());
    EXPECT_EQ(i.unacknowledgedsenderrorcount(), 5u);
    EXPECT_TRUE(i.crossboundary() && i.inactive() && i.resendinprogress());
    EXPECT_EQ(i.dmuserhash(), "u-hash");
    EXPECT_TRUE(i.ismls() && i.ismuted());
    EXPECT_EQ(i.selfmentioncount(), 1u);
    EXPECT_EQ(i.allmentioncount(), 2u);
    EXPECT_EQ(i.rbacmask(), 473u);
    EXPECT_TRUE(i.has_ismlssynced());
    EXPECT_FALSE(i.ismlssynced());
    EXPECT_TRUE(i.markedasunread());
    EXPECT_FALSE(c.convolistitem(1).has_convotype());
    EXPECT_EQ(c.SerializeAsString(), bytes);
}

TEST(ProtoPinnedWire, HandBuiltFileVault)
{
    const std::string root = ld(1, uuidBytes(0x11)) + ld(2, "/") + ld(3, uuidBytes(0x22));
    const std::string child = ld(1, uuidBytes(0x22)) + ld(2, "Plans") + vint(4, 1700000000) + ld(5, "hash-a")
        + vint(6, 1700000100) + ld(7, "hash-b");
    // A pinned link and a file as their own schemas write them: url; guid.
    const std::string link = ld(1, "https://example.com/") + vint(12, 1700000200);
    const std::string file = ld(1, ld(1, "guid-1"));
    const std::string bytes = vint(1, 1) + vint(2, 1700000300) + ld(3, file) + ld(4, link) + ld(5, root) + ld(5, child);

    FileVault v;
    ASSERT_TRUE(v.ParseFromString(bytes));
    EXPECT_TRUE(v.has_version());
    EXPECT_EQ(v.version(), 1u);
    EXPECT_EQ(v.timestamp(), 1700000300u);
    ASSERT_EQ(v.files_size(), 1);
    ASSERT_EQ(v.links_size(), 1);
    EXPECT_EQ(v.links(0).url(), "https://example.com/");
    EXPECT_EQ(v.links(0).pinnedtimestamp(), 1700000200u);
    ASSERT_EQ(v.folders_size(), 2);
    EXPECT_EQ(v.folders(0).uuid(), uuidBytes(0x11));
    EXPECT_EQ(v.folders(0).name(), "/");
    ASSERT_EQ(v.folders(0).subfolders_size(), 1);
    EXPECT_EQ(v.folders(0).subfolders(0), uuidBytes(0x22));
    const FileVaultFolder &f = v.folders(1);
    EXPECT_EQ(f.name(), "Plans");
    EXPECT_EQ(f.createdtimestamp(), 1700000000u);
    EXPECT_EQ(f.createdbyuser(), "hash-a");
    EXPECT_EQ(f.modifiedtimestamp(), 1700000100u);
    EXPECT_EQ(f.modifiedbyuser(), "hash-b");
    EXPECT_EQ(v.SerializeAsString(), bytes);

    // A copy without a version still reads version 1.
    FileVault noVersion;
    ASSERT_TRUE(noVersion.ParseFromString(vint(2, 5)));
    EXPECT_FALSE(noVersion.has_version());
    EXPECT_EQ(noVersion.version(), 1u);
}

TEST(ProtoPinnedWire, HandBuiltFileAndLinkCollections)
{
    const std::string folder =
        ld(1, "0f0e0d0c-0b0a-4908-8706-050403020100") + vint(2, 3) + ld(3, "B") + vint(5, 1700000000000ull);
    const std::string file = ld(1, "guid-1") + vint(2, 2) + ld(3, "a.pdf") + ld(4, "application/pdf")
        + vint(5, 1700000001000ull) + vint(6, 4096) + ld(7, "zivraweb://image/savedfile/guid-1")
        + vint(8, 1600000000000ull) + ld(9, "sender") + vint(10, 1700000000000ull) + ld(11, "saver");
    const std::string fc = ld(1, "0f0e0d0c-0b0a-4908-8706-050403020100") + ld(2, "/A/B")
        + ld(3, vint(2, 1) + ld(3, "Saved from items")) + ld(3, folder) + ld(3, file) + ld(4, "/r/a/b");
    FileCollection c;
    ASSERT_TRUE(c.ParseFromString(fc));
    EXPECT_EQ(c.currentfolderuuid(), "0f0e0d0c-0b0a-4908-8706-050403020100");
    EXPECT_EQ(c.currentpath(), "/A/B");
    EXPECT_EQ(c.currentpathuuid(), "/r/a/b");
    ASSERT_EQ(c.fileitems_size(), 3);
    EXPECT_EQ(c.fileitems(0).fileitemtype(), FileCollection::LegacyFolder);
    EXPECT_FALSE(c.fileitems(0).has_uuid());
    EXPECT_EQ(c.fileitems(1).fileitemtype(), FileCollection::Folder);
    EXPECT_EQ(c.fileitems(1).modifiedtimestamp(), 1700000000000ull);
    const auto &i = c.fileitems(2);
    EXPECT_EQ(i.fileitemtype(), FileCollection::File);
    EXPECT_EQ(i.uuid(), "guid-1");
    EXPECT_EQ(i.name(), "a.pdf");
    EXPECT_EQ(i.mimetype(), "application/pdf");
    EXPECT_EQ(i.modifiedtimestamp(), 1700000001000ull);
    EXPECT_EQ(i.sizeinbytes(), 4096u);
    EXPECT_EQ(i.imageurl(), "zivraweb://image/savedfile/guid-1");
    EXPECT_EQ(i.senttimestamp(), 1600000000000ull);
    EXPECT_EQ(i.sentbyuser(), "sender");
    EXPECT_EQ(i.savedtimestamp(), 1700000000000ull);
    EXPECT_EQ(i.savedbyuser(), "saver");
    EXPECT_EQ(c.SerializeAsString(), fc);

    const std::string item = ld(1, std::string(64, 'a')) + ld(2, "https://example.com/") + ld(3, "Example")
        + ld(4, "Title") + ld(5, "") + ld(6, "zivraweb://image/savedlink/x_favicon")
        + ld(7, "zivraweb://image/savedlink/x_image") + vint(8, 1000) + ld(9, "s") + vint(10, 0) + ld(11, "p");
    const std::string lc = ld(1, item);
    LinkCollection links;
    ASSERT_TRUE(links.ParseFromString(lc));
    ASSERT_EQ(links.linkitems_size(), 1);
    const auto &l = links.linkitems(0);
    EXPECT_EQ(l.id(), std::string(64, 'a'));
    EXPECT_EQ(l.url(), "https://example.com/");
    EXPECT_EQ(l.sitename(), "Example");
    EXPECT_EQ(l.pagetitle(), "Title");
    EXPECT_TRUE(l.has_description());
    EXPECT_EQ(l.faviconurl(), "zivraweb://image/savedlink/x_favicon");
    EXPECT_EQ(l.imageurl(), "zivraweb://image/savedlink/x_image");
    EXPECT_EQ(l.senttimestamp(), 1000u);
    EXPECT_EQ(l.sentbyuser(), "s");
    EXPECT_TRUE(l.has_savedtimestamp());
    EXPECT_EQ(l.savedbyuser(), "p");
    EXPECT_EQ(links.SerializeAsString(), lc);
}

TEST(ProtoPinnedWire, OutOfRangeKindsAndUnknownFieldsAreKept)
{
    // Known fields first, unknown ones after them, as the writer orders them.
    for (uint64_t kind : { 3ull, 5ull, 4008ull }) {
        SCOPED_TRACE(kind);
        const std::string bytes = ld(1, ld(1, "S1") + vint(2, kind) + ld(40, "newer")) + vint(9, 1);
        ConvoListCollection c;
        ASSERT_TRUE(c.ParseFromString(bytes));
        const auto &item = c.convolistitem(0);
        EXPECT_FALSE(item.has_convotype());
        EXPECT_EQ(item.convotype(), ConvoCollection_ConvoMeta::Room);
        EXPECT_EQ(item.GetReflection()->GetUnknownFields(item).field_count(), 2);
        EXPECT_EQ(c.SerializeAsString(), bytes);
    }
    for (uint64_t kind : { 4ull, 9ull, ~0ull }) {
        SCOPED_TRACE(kind);
        const std::string bytes = ld(3, ld(3, "x") + vint(2, kind)) + ld(12, "later");
        FileCollection c;
        ASSERT_TRUE(c.ParseFromString(bytes));
        const auto &item = c.fileitems(0);
        EXPECT_FALSE(item.has_fileitemtype());
        EXPECT_EQ(item.fileitemtype(), FileCollection::Unknown);
        EXPECT_EQ(item.name(), "x");
        EXPECT_EQ(item.GetReflection()->GetUnknownFields(item).field_count(), 1);
        EXPECT_EQ(c.SerializeAsString(), bytes);
    }
    {
        const std::string bytes = vint(2, 9) + ld(5, ld(2, "/") + fixed32(20, 7)) + vint(30, 1);
        FileVault v;
        ASSERT_TRUE(v.ParseFromString(bytes));
        EXPECT_EQ(v.folders(0).name(), "/");
        EXPECT_EQ(v.SerializeAsString(), bytes);
        const std::string link = ld(1, ld(1, "id") + vint(12, 1));
        LinkCollection l;
        ASSERT_TRUE(l.ParseFromString(link));
        EXPECT_EQ(l.SerializeAsString(), link);
    }
}
