// Schema tests of the call, edit and key-verification contents of a message
// body and of the file-vault, recovery, deletion, attribute and
// identity-warning payloads of control messages.

#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "proto_test_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ProtoWire;

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

const google::protobuf::DescriptorPool *pool()
{
    // Referencing the class makes sure its file is registered before lookups.
    return MessageBody::descriptor()->file()->pool();
}

// ---------------------------------------------------------------------------
// Field tables, written from the schema's field lists.

constexpr auto OPT = FieldDescriptor::LABEL_OPTIONAL;
constexpr auto REP = FieldDescriptor::LABEL_REPEATED;
constexpr auto REQ = FieldDescriptor::LABEL_REQUIRED;

constexpr auto STRING = FieldDescriptor::TYPE_STRING;
constexpr auto BYTES = FieldDescriptor::TYPE_BYTES;
constexpr auto BOOL = FieldDescriptor::TYPE_BOOL;
constexpr auto UINT32 = FieldDescriptor::TYPE_UINT32;
constexpr auto UINT64 = FieldDescriptor::TYPE_UINT64;
constexpr auto ENUM = FieldDescriptor::TYPE_ENUM;
constexpr auto MSG = FieldDescriptor::TYPE_MESSAGE;

struct FieldRow
{
    const char *message;
    const char *field;
    int number;
    FieldDescriptor::Type type;
    FieldDescriptor::Label label;
    const char *oneof = ""; // containing oneof, "" for none
    const char *typeName = ""; // full name of a message or enum type
    const char *defaultValue = ""; // explicitly declared default, "" for none
};

#define MB "MessageBody."
#define CS MB "CallMessage.CallStart"
#define CTL MB "Control."
#define FMA CTL "FileMgtAction"
#define MSGINFO CTL "StateRecoveryResponse.MsgInfo"

const std::vector<FieldRow> kFields = {
    // Where the body and the control message refer to these contents.
    { "MessageBody", "keyVerify", 3, MSG, OPT, "content", MB "KeyVerify" },
    { "MessageBody", "callmessage", 6, MSG, OPT, "content", MB "CallMessage" },
    { "MessageBody", "edit", 10, MSG, OPT, "content", MB "Edit" },
    { "MessageBody", "editContent", 19, MSG, OPT, "content", MB "EditContent" },
    { MB "Control", "recoveryRequest", 4, MSG, OPT, "action", CTL "StateRecoveryRequest" },
    { MB "Control", "recoveryResponse", 5, MSG, OPT, "action", CTL "StateRecoveryResponse" },
    { MB "Control", "deleteMsgRequest", 6, MSG, OPT, "action", CTL "DeleteMsgRequest" },
    { MB "Control", "messageAttributesMsg", 7, MSG, OPT, "action", CTL "MessageAttributesMsg" },
    { MB "Control", "messageAttributesSyncRequest", 8, MSG, OPT, "action", CTL "MessageAttributesSyncRequest" },
    { MB "Control", "identityWarning", 12, MSG, OPT, "action", CTL "IdentityWarning" },
    { CTL "State", "fileVaultInfo", 8, MSG, OPT, "", CTL "FileVaultInfo" },

    { MB "CallMessage", "startInfo", 1, MSG, OPT, "content", CS },
    { MB "CallMessage", "summary", 2, MSG, OPT, "content", MB "CallMessage.CallSummary" },
    { MB "CallMessage", "syncCall", 3, MSG, OPT, "content", MB "CallMessage.SilentRing" },

    { CS, "eventID", 2, STRING, OPT },
    { CS, "meetingKey", 3, BYTES, OPT },
    { CS, "hostipvSix", 4, STRING, OPT },
    { CS, "hostIP", 5, STRING, OPT },
    { CS, "listOfParticipants", 6, STRING, REP },
    { CS, "callDuration", 7, UINT64, OPT },
    { CS, "status", 8, ENUM, OPT, "", MB "CallMessage.CallStatus", "START" },
    { CS, "version", 9, UINT64, OPT },
    { CS, "inviteMsgId", 10, STRING, OPT },
    { CS, "vGroupID", 11, STRING, OPT },
    { CS, "broadcast", 12, BOOL, OPT },
    { CS, "domain", 13, STRING, OPT },
    { CS, "certificates", 14, STRING, REP },
    { CS, "isFederated", 15, BOOL, OPT },
    { CS, "tcpPort", 16, UINT32, OPT },
    { CS, "ingressURI", 17, STRING, OPT },
    { CS, "ingressURIIPvSix", 18, STRING, OPT },
    { CS, "ingressTCPPort", 19, UINT32, OPT },

    { MB "CallMessage.CallSummary", "msgID", 1, STRING, OPT },
    { MB "CallMessage.CallSummary", "callDuration", 2, UINT64, OPT },
    { MB "CallMessage.CallSummary", "status", 3, ENUM, OPT, "", MB "CallMessage.CallStatus", "START" },
    { MB "CallMessage.CallSummary", "eventID", 4, STRING, OPT },

    { MB "CallMessage.SilentRing", "msgID", 1, STRING, OPT },

    { MB "Edit", "messageID", 1, STRING, OPT },
    { MB "Edit", "linkPreview", 2, MSG, OPT, "content", MB "Text" },
    { MB "Edit", "location", 4, MSG, OPT, "content", MB "Location" },

    { MB "EditContent", "messageID", 1, STRING, OPT },
    { MB "EditContent", "text", 2, MSG, OPT, "content", MB "Text" },
    { MB "EditContent", "file", 3, MSG, OPT, "content", MB "File" },

    { MB "KeyVerify", "key", 1, BYTES, OPT },
    { MB "KeyVerify", "accept", 2, BOOL, OPT, "", "", "false" },
    { MB "KeyVerify", "reply", 3, BOOL, OPT, "", "", "false" },
    { MB "KeyVerify", "verifiedKey", 4, BYTES, OPT },
    { MB "KeyVerify", "videoHash", 5, STRING, OPT },
    { MB "KeyVerify", "postponedIDHash", 6, STRING, OPT },
    { MB "KeyVerify", "manuallyUnverified", 7, BOOL, OPT, "", "", "true" },

    { CTL "FileVaultInfo", "guid", 1, STRING, OPT },
    { CTL "FileVaultInfo", "key", 2, BYTES, OPT },
    { CTL "FileVaultInfo", "fileHash", 3, STRING, OPT },
    { CTL "FileVaultInfo", "domain", 4, STRING, OPT },
    { CTL "FileVaultInfo", "action", 5, MSG, REP, "", FMA },

    { FMA, "action", 1, ENUM, OPT, "", FMA ".ActionType" },
    { FMA, "target", 2, ENUM, OPT, "", FMA ".TargetType" },
    { FMA, "fileGuid", 3, STRING, OPT },
    { FMA, "fileKey", 4, BYTES, OPT },
    { FMA, "fileHash", 5, STRING, OPT },
    { FMA, "fileDomain", 6, STRING, OPT },
    { FMA, "name", 7, STRING, OPT },
    { FMA, "oldName", 8, STRING, OPT },
    { FMA, "path", 9, STRING, OPT },
    { FMA, "originPath", 10, STRING, OPT },
    { FMA, "impactedFile", 11, STRING, REP },
    { FMA, "impactedFolder", 12, STRING, REP },
    { FMA, "modifiedByUser", 13, STRING, OPT },
    { FMA, "modifiedTimestamp", 14, UINT64, OPT },

    { CTL "DeleteMsgRequest", "msgID", 1, STRING, OPT },
    { CTL "DeleteMsgRequest", "isRecallMsg", 2, BOOL, OPT },
    { CTL "DeleteMsgRequest", "chatId", 3, STRING, OPT },

    { CTL "StateRecoveryRequest", "refid", 1, STRING, OPT },

    { CTL "StateRecoveryResponse", "responses", 1, MSG, REP, "", MSGINFO },
    { CTL "StateRecoveryResponse", "refResponse", 2, MSG, OPT, "", MSGINFO },

    { MSGINFO, "msgid", 1, STRING, OPT },
    { MSGINFO, "senderApp", 2, STRING, OPT },
    { MSGINFO, "senderUser", 3, STRING, OPT },
    { MSGINFO, "timestamp", 4, UINT64, OPT },
    { MSGINFO, "type", 5, UINT32, OPT },
    { MSGINFO, "key", 6, BYTES, OPT },

    { CTL "MessageAttributesMsg", "attributes", 1, MSG, REP, "", CTL "MessageAttributesMsg.MessageAttributes" },
    { CTL "MessageAttributesMsg", "chatId", 2, STRING, OPT },
    { CTL "MessageAttributesMsg.MessageAttributes", "messageID", 1, STRING, REQ },
    { CTL "MessageAttributesMsg.MessageAttributes", "isStarred", 2, BOOL, REQ },

    { CTL "IdentityWarning", "type", 1, ENUM, OPT, "", CTL "IdentityWarning.WarningType", "UNKNOWN" },
    { CTL "IdentityWarning", "uname", 2, STRING, OPT },
    { CTL "IdentityWarning", "domain", 3, STRING, OPT },
};

// The messages these contents define, with their oneofs; every one of their
// fields must appear in kFields.
struct MessageRow
{
    const char *name;
    std::vector<std::string> oneofs;
};
const std::vector<MessageRow> kMessages = {
    { MB "CallMessage", { "content" } },
    { CS, {} },
    { MB "CallMessage.CallSummary", {} },
    { MB "CallMessage.SilentRing", {} },
    { MB "Edit", { "content" } },
    { MB "EditContent", { "content" } },
    { MB "KeyVerify", {} },
    { CTL "FileVaultInfo", {} },
    { FMA, {} },
    { CTL "DeleteMsgRequest", {} },
    { CTL "StateRecoveryRequest", {} },
    { CTL "StateRecoveryResponse", {} },
    { MSGINFO, {} },
    { CTL "MessageAttributesMsg", {} },
    { CTL "MessageAttributesMsg.MessageAttributes", {} },
    { CTL "MessageAttributesSyncRequest", {} },
    { CTL "IdentityWarning", {} },
};

struct EnumRow
{
    const char *enumName;
    std::vector<std::pair<std::string, int>> values; // in declaration order
};
const std::vector<EnumRow> kEnums = {
    { MB "CallMessage.CallStatus", { { "START", 0 }, { "COMPLETED", 1 }, { "MISSED", 2 }, { "CANCELED", 3 } } },
    { FMA ".ActionType",
      { { "UNKNOWN", 0 },
        { "CREATE", 1 },
        { "UPLOAD", 2 },
        { "SAVE", 3 },
        { "RENAME", 4 },
        { "MOVE", 5 },
        { "DELETE", 6 } } },
    { FMA ".TargetType", { { "UNKNOWN_TARGET", 0 }, { "FOLDER", 1 }, { "FILE", 2 } } },
    { CTL "IdentityWarning.WarningType", { { "UNKNOWN", 0 }, { "PUBLIC_KEY_CHANGED", 1 }, { "UNSUPPORTED", 2 } } },
};

bool isOwnMessage(const Descriptor *d)
{
    for (const auto &m : kMessages)
        if (d->full_name() == m.name)
            return true;
    return false;
}

std::string explicitDefault(const FieldDescriptor *f)
{
    if (!f->has_default_value())
        return "";
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
        return f->default_value_bool() ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
        return f->default_value_enum()->name();
    default:
        return "<unexpected default>";
    }
}

TEST(MessageBodyControlsSchema, FieldsMatchTable)
{
    for (const FieldRow &row : kFields) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        const Descriptor *d = pool()->FindMessageTypeByName(row.message);
        ASSERT_NE(d, nullptr);
        const FieldDescriptor *f = d->FindFieldByName(row.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->number(), row.number);
        EXPECT_EQ(f->type(), row.type);
        EXPECT_EQ(f->label(), row.label);
        EXPECT_EQ(f->containing_oneof() ? f->containing_oneof()->name() : std::string(), row.oneof);
        std::string typeName;
        if (f->message_type())
            typeName = f->message_type()->full_name();
        else if (f->enum_type())
            typeName = f->enum_type()->full_name();
        EXPECT_EQ(typeName, row.typeName);
        EXPECT_EQ(explicitDefault(f), row.defaultValue);
        // No field of these messages carries an option (packed, deprecated...).
        EXPECT_EQ(f->options().ByteSizeLong(), 0u);
    }
}

TEST(MessageBodyControlsSchema, MessagesHaveNoOtherFieldsAndNoReservedNumbers)
{
    for (const MessageRow &row : kMessages) {
        SCOPED_TRACE(row.name);
        const Descriptor *d = pool()->FindMessageTypeByName(row.name);
        ASSERT_NE(d, nullptr);
        int expected = 0;
        for (const FieldRow &f : kFields)
            expected += std::string(f.message) == row.name;
        EXPECT_EQ(d->field_count(), expected);
        std::vector<std::string> oneofs;
        for (int i = 0; i < d->oneof_decl_count(); ++i)
            oneofs.push_back(d->oneof_decl(i)->name());
        EXPECT_EQ(oneofs, row.oneofs);
        EXPECT_EQ(d->reserved_range_count(), 0);
        EXPECT_EQ(d->reserved_name_count(), 0);
        EXPECT_EQ(d->extension_range_count(), 0);
        EXPECT_EQ(d->options().ByteSizeLong(), 0u);
    }
    // The numbering gaps were never assigned: neither declared nor reserved.
    const Descriptor *start = MessageBody_CallMessage_CallStart::descriptor();
    EXPECT_EQ(start->FindFieldByNumber(1), nullptr);
    EXPECT_FALSE(start->IsReservedNumber(1));
    const Descriptor *edit = MessageBody_Edit::descriptor();
    EXPECT_EQ(edit->FindFieldByNumber(3), nullptr);
    EXPECT_FALSE(edit->IsReservedNumber(3));
}

TEST(MessageBodyControlsSchema, EnumsMatchTable)
{
    for (const EnumRow &row : kEnums) {
        SCOPED_TRACE(row.enumName);
        const EnumDescriptor *e = pool()->FindEnumTypeByName(row.enumName);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->value_count(), static_cast<int>(row.values.size()));
        for (int i = 0; i < e->value_count(); ++i) {
            EXPECT_EQ(e->value(i)->name(), row.values[i].first);
            EXPECT_EQ(e->value(i)->number(), row.values[i].second);
        }
    }
    // The generated names callers use.
    EXPECT_EQ(MessageBody_CallMessage::CANCELED, MessageBody_CallMessage_CallStatus_CANCELED);
    EXPECT_TRUE(MessageBody_Control_FileMgtAction_ActionType_IsValid(6));
    EXPECT_FALSE(MessageBody_Control_FileMgtAction_ActionType_IsValid(7));
    EXPECT_EQ(MessageBody_Control_IdentityWarning_WarningType_descriptor()->full_name(),
              CTL "IdentityWarning.WarningType");
}

// ---------------------------------------------------------------------------
// Populated bodies: together they set every field of these messages.

MessageBody callStartBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    b.add_targetusers("bob");
    auto *s = b.mutable_callmessage()->mutable_startinfo();
    s->set_eventid("event-1");
    s->set_meetingkey(std::string("\x00\x01\xfe\xff", 4));
    s->set_hostipvsix("2001:db8::1");
    s->set_hostip("192.0.2.1");
    s->add_listofparticipants("hash-bob");
    s->add_listofparticipants("hash-carol");
    s->set_callduration(12);
    s->set_status(MessageBody_CallMessage::START);
    s->set_version(2);
    s->set_invitemsgid("msg-start");
    s->set_vgroupid("S0123");
    s->set_broadcast(true);
    s->set_domain("calls.example");
    s->add_certificates("-----BEGIN CERTIFICATE-----A");
    s->add_certificates("-----BEGIN CERTIFICATE-----B");
    s->set_isfederated(true);
    s->set_tcpport(443);
    s->set_ingressuri("ingress.example");
    s->set_ingressuriipvsix("2001:db8::2");
    s->set_ingresstcpport(8443);
    return b;
}

MessageBody callSummaryBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    auto *s = b.mutable_callmessage()->mutable_summary();
    s->set_msgid("msg-start");
    s->set_callduration(65);
    s->set_status(MessageBody_CallMessage::MISSED);
    s->set_eventid("event-1");
    return b;
}

MessageBody silentRingBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    b.mutable_callmessage()->mutable_synccall()->set_msgid("msg-start");
    return b;
}

MessageBody editLinkPreviewBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    auto *e = b.mutable_edit();
    e->set_messageid("msg-1");
    e->mutable_linkpreview()->set_text("see https://example.org");
    return b;
}

MessageBody editLocationBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    auto *e = b.mutable_edit();
    e->set_messageid("msg-2");
    e->mutable_location()->set_latitude(52.52);
    e->mutable_location()->set_longitude(13.405);
    e->mutable_location()->set_shareexpiration(1700000000);
    return b;
}

MessageBody editContentTextBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    auto *e = b.mutable_editcontent();
    e->set_messageid("msg-3");
    e->mutable_text()->set_text("corrected");
    return b;
}

MessageBody editContentFileBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    auto *e = b.mutable_editcontent();
    e->set_messageid("msg-4");
    e->mutable_file()->mutable_filemetadata()->set_comment("new caption");
    return b;
}

MessageBody keyVerifyBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    auto *k = b.mutable_keyverify();
    k->set_key("");
    k->set_accept(true);
    k->set_reply(false);
    k->set_verifiedkey(std::string("\x04\x10\x00\x20", 4));
    k->set_videohash("");
    k->set_postponedidhash("hash-bob");
    k->set_manuallyunverified(false);
    return b;
}

void fillAction(MessageBody_Control_FileMgtAction *a)
{
    a->set_action(MessageBody_Control_FileMgtAction::MOVE);
    a->set_target(MessageBody_Control_FileMgtAction::FILE);
    a->set_fileguid("8F1D7C4E-0000-4000-8000-000000000001");
    a->set_filekey(std::string(33, '\x07'));
    a->set_filehash(std::string(128, 'a'));
    a->set_filedomain("files.example");
    a->set_name("report.pdf");
    a->set_oldname("draft.pdf");
    a->set_path("/Projects/2026");
    a->set_originpath("/Inbox");
    a->add_impactedfile("/Projects/2026/report.pdf");
    a->add_impactedfolder("/Projects/2026");
    a->set_modifiedbyuser("alice");
    a->set_modifiedtimestamp(1766000000);
}

MessageBody_Control_FileVaultInfo fileVaultInfo()
{
    MessageBody_Control_FileVaultInfo v;
    v.set_guid("vault-guid");
    v.set_key(std::string(32, '\x11'));
    v.set_filehash("0123abcd");
    v.set_domain("");
    fillAction(v.add_action());
    return v;
}

MessageBody fileVaultBody()
{
    MessageBody b;
    b.set_senderusername("alice");
    b.set_ishidden(false);
    *b.mutable_control()->mutable_update()->mutable_filevaultinfo() = fileVaultInfo();
    return b;
}

void fillMsgInfo(MessageBody_Control_StateRecoveryResponse_MsgInfo *m, uint32_t type)
{
    m->set_msgid(std::string(32, 'm'));
    m->set_senderapp(std::string(32, 'a'));
    m->set_senderuser(std::string(32, 'u'));
    m->set_timestamp(1766000000);
    m->set_type(type);
    m->set_key(std::string(32, '\x2a'));
}

std::vector<MessageBody> controlBodies()
{
    std::vector<MessageBody> out;
    MessageBody b;
    b.set_senderusername("alice");
    b.set_ishidden(false);

    MessageBody req = b;
    req.mutable_control()->mutable_recoveryrequest()->set_refid("");
    out.push_back(req);

    MessageBody rsp = b;
    auto *r = rsp.mutable_control()->mutable_recoveryresponse();
    fillMsgInfo(r->add_responses(), 4001);
    fillMsgInfo(r->add_responses(), 4003);
    fillMsgInfo(r->mutable_refresponse(), 4002);
    out.push_back(rsp);

    MessageBody del = b;
    del.add_targetusers("bob");
    auto *d = del.mutable_control()->mutable_deletemsgrequest();
    d->set_msgid("msg-9");
    d->set_isrecallmsg(true);
    d->set_chatid("0123");
    out.push_back(del);

    MessageBody attr = b;
    auto *a = attr.mutable_control()->mutable_messageattributesmsg();
    auto *e1 = a->add_attributes();
    e1->set_messageid("msg-1");
    e1->set_isstarred(true);
    auto *e2 = a->add_attributes();
    e2->set_messageid("msg-2");
    e2->set_isstarred(false);
    a->set_chatid("private-chat");
    out.push_back(attr);

    MessageBody sync = b;
    sync.mutable_control()->mutable_messageattributessyncrequest();
    out.push_back(sync);

    MessageBody warn = b;
    auto *w = warn.mutable_control()->mutable_identitywarning();
    w->set_type(MessageBody_Control_IdentityWarning::PUBLIC_KEY_CHANGED);
    w->set_uname("bob-mls");
    w->set_domain("example.org");
    out.push_back(warn);

    return out;
}

std::vector<MessageBody> populatedBodies()
{
    std::vector<MessageBody> out = { callStartBody(),       callSummaryBody(),  silentRingBody(),
                                     editLinkPreviewBody(), editLocationBody(), editContentTextBody(),
                                     editContentFileBody(), keyVerifyBody(),    fileVaultBody() };
    for (auto &b : controlBodies())
        out.push_back(b);
    return out;
}

// Records every field of our messages that is set anywhere below m.
void collectSetFields(const Message &m, std::set<std::string> &seen)
{
    const Reflection *r = m.GetReflection();
    std::vector<const FieldDescriptor *> fields;
    r->ListFields(m, &fields);
    for (const FieldDescriptor *f : fields) {
        if (isOwnMessage(m.GetDescriptor()))
            seen.insert(f->full_name());
        if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (f->is_repeated()) {
            for (int i = 0; i < r->FieldSize(m, f); ++i)
                collectSetFields(r->GetRepeatedMessage(m, f, i), seen);
        } else {
            collectSetFields(r->GetMessage(m, f), seen);
        }
    }
}

TEST(MessageBodyControlsSchema, PopulatedBodiesRoundTrip)
{
    std::set<std::string> seen;
    for (const MessageBody &body : populatedBodies()) {
        SCOPED_TRACE(body.ShortDebugString());
        collectSetFields(body, seen);
        std::string wire;
        ASSERT_TRUE(body.SerializeToString(&wire));
        MessageBody parsed;
        ASSERT_TRUE(parsed.ParseFromString(wire));
        EXPECT_TRUE(MessageDifferencer::Equals(body, parsed));
        EXPECT_EQ(parsed.SerializeAsString(), wire);
    }
    // The fixtures above must leave no field of these messages untested.
    for (const MessageRow &row : kMessages) {
        const Descriptor *d = pool()->FindMessageTypeByName(row.name);
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < d->field_count(); ++i)
            EXPECT_TRUE(seen.count(d->field(i)->full_name())) << "never set: " << d->field(i)->full_name();
    }
}

TEST(MessageBodyControlsSchema, FileVaultInfoRoundTripsOnItsOwn)
{
    // The MLS bridge carries it alone, as chat metadata.
    const MessageBody_Control_FileVaultInfo v = fileVaultInfo();
    const std::string wire = v.SerializeAsString();
    ASSERT_FALSE(wire.empty());
    MessageBody_Control_FileVaultInfo parsed;
    ASSERT_TRUE(parsed.ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    EXPECT_TRUE(MessageDifferencer::Equals(v, parsed));
    EXPECT_TRUE(parsed.has_domain()); // present although empty
}

// ---------------------------------------------------------------------------
// Hand-built wire bytes: key = field number << 3 | wire type.

template<typename T>
T parse(const std::string &wire)
{
    T m;
    EXPECT_TRUE(m.ParseFromArray(wire.data(), static_cast<int>(wire.size())));
    return m;
}

TEST(MessageBodyControlsWire, KeyVerifyLiteralBytes)
{
    // senderUserName "alice"; keyVerify { verifiedKey 01 02 03, postponedIDHash
    // "h1", manuallyUnverified false }: a step 5 that approves without verifying.
    const std::string wire("\x0a\x05"
                           "alice"
                           "\x1a\x0b"
                           "\x22\x03\x01\x02\x03"
                           "\x32\x02"
                           "h1"
                           "\x38\x00",
                           20);
    const MessageBody b = parse<MessageBody>(wire);
    ASSERT_EQ(b.content_case(), MessageBody::kKeyVerify);
    const auto &k = b.keyverify();
    EXPECT_EQ(b.senderusername(), "alice");
    EXPECT_EQ(k.verifiedkey(), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(k.postponedidhash(), "h1");
    EXPECT_TRUE(k.has_manuallyunverified());
    EXPECT_FALSE(k.manuallyunverified());
    EXPECT_FALSE(k.has_accept());
    EXPECT_FALSE(k.has_reply());
    EXPECT_FALSE(k.has_key());
    EXPECT_EQ(b.SerializeAsString(), wire);

    // Without field 7 the flag reads as its declared default, true.
    const MessageBody noFlag = parse<MessageBody>(ld(3, ld(4, "K") + ld(6, "h1")));
    EXPECT_FALSE(noFlag.keyverify().has_manuallyunverified());
    EXPECT_TRUE(noFlag.keyverify().manuallyunverified());

    // A request: key and videoHash present and empty, reply true.
    const MessageBody request = parse<MessageBody>(ld(3, ld(1, "") + vint(3, 1) + ld(5, "")));
    EXPECT_TRUE(request.keyverify().has_key());
    EXPECT_TRUE(request.keyverify().key().empty());
    EXPECT_TRUE(request.keyverify().has_reply());
    EXPECT_TRUE(request.keyverify().reply());
    EXPECT_TRUE(request.keyverify().has_videohash());
    EXPECT_FALSE(request.keyverify().has_accept());
}

TEST(MessageBodyControlsWire, CallMessages)
{
    const std::string start = ld(2, "ev1") + ld(3, std::string("\x00\xffk", 3)) + ld(4, "") + ld(5, "192.0.2.7")
        + ld(6, "h1") + ld(6, "h2") + vint(8, 0) + vint(9, 2) + ld(11, "S123") + ld(14, "c1") + vint(15, 1)
        + vint(16, 443) + ld(17, "in.example") + ld(18, "2001:db8::7") + vint(19, 8443);
    const MessageBody b = parse<MessageBody>(ld(1, "alice") + ld(6, ld(1, start)) + ld(7, "bob"));
    ASSERT_EQ(b.content_case(), MessageBody::kCallmessage);
    ASSERT_EQ(b.callmessage().content_case(), MessageBody_CallMessage::kStartInfo);
    const auto &s = b.callmessage().startinfo();
    EXPECT_EQ(s.eventid(), "ev1");
    EXPECT_EQ(s.meetingkey(), std::string("\x00\xffk", 3));
    EXPECT_TRUE(s.has_hostipvsix());
    EXPECT_EQ(s.hostip(), "192.0.2.7");
    ASSERT_EQ(s.listofparticipants_size(), 2);
    EXPECT_EQ(s.listofparticipants(0), "h1");
    EXPECT_EQ(s.listofparticipants(1), "h2");
    EXPECT_TRUE(s.has_status());
    EXPECT_EQ(s.status(), MessageBody_CallMessage::START);
    EXPECT_EQ(s.version(), 2u);
    EXPECT_EQ(s.vgroupid(), "S123");
    EXPECT_EQ(s.certificates(0), "c1");
    EXPECT_TRUE(s.isfederated());
    EXPECT_EQ(s.tcpport(), 443u);
    EXPECT_EQ(s.ingressuri(), "in.example");
    EXPECT_EQ(s.ingressuriipvsix(), "2001:db8::7");
    EXPECT_EQ(s.ingresstcpport(), 8443u);
    EXPECT_FALSE(s.has_invitemsgid());
    EXPECT_FALSE(s.has_callduration());
    EXPECT_EQ(b.targetusers(0), "bob");

    // A summary without status reads the declared default.
    const MessageBody sum = parse<MessageBody>(ld(6, ld(2, ld(1, "m1") + vint(2, 65) + ld(4, "ev1"))));
    ASSERT_EQ(sum.callmessage().content_case(), MessageBody_CallMessage::kSummary);
    EXPECT_FALSE(sum.callmessage().summary().has_status());
    EXPECT_EQ(sum.callmessage().summary().status(), MessageBody_CallMessage::START);
    EXPECT_EQ(sum.callmessage().summary().callduration(), 65u);
    EXPECT_EQ(sum.callmessage().summary().msgid(), "m1");

    const MessageBody declined = parse<MessageBody>(ld(6, ld(2, vint(3, 3))));
    EXPECT_EQ(declined.callmessage().summary().status(), MessageBody_CallMessage::CANCELED);

    // Enums are closed: an undeclared status stays absent but survives.
    const std::string oddWire = ld(6, ld(2, ld(1, "m1") + vint(3, 9)));
    const MessageBody odd = parse<MessageBody>(oddWire);
    EXPECT_FALSE(odd.callmessage().summary().has_status());
    EXPECT_EQ(odd.SerializeAsString(), oddWire);

    const MessageBody ring = parse<MessageBody>(ld(6, ld(3, ld(1, "m1"))));
    ASSERT_EQ(ring.callmessage().content_case(), MessageBody_CallMessage::kSyncCall);
    EXPECT_EQ(ring.callmessage().synccall().msgid(), "m1");

    // A call message without a member is still a call message.
    const MessageBody empty = parse<MessageBody>(ld(6, ""));
    EXPECT_EQ(empty.content_case(), MessageBody::kCallmessage);
    EXPECT_EQ(empty.callmessage().content_case(), MessageBody_CallMessage::CONTENT_NOT_SET);
}

TEST(MessageBodyControlsWire, Edits)
{
    const MessageBody loc =
        parse<MessageBody>(ld(10, ld(1, "m9") + ld(4, dbl(1, 52.5) + dbl(2, -13.25) + vint(3, 1700000000))));
    ASSERT_EQ(loc.content_case(), MessageBody::kEdit);
    EXPECT_EQ(loc.edit().messageid(), "m9");
    ASSERT_EQ(loc.edit().content_case(), MessageBody_Edit::kLocation);
    EXPECT_EQ(loc.edit().location().latitude(), 52.5);
    EXPECT_EQ(loc.edit().location().longitude(), -13.25);
    EXPECT_EQ(loc.edit().location().shareexpiration(), 1700000000);

    const MessageBody preview = parse<MessageBody>(ld(10, ld(1, "m8") + ld(2, ld(1, "see link"))));
    ASSERT_EQ(preview.edit().content_case(), MessageBody_Edit::kLinkPreview);
    EXPECT_EQ(preview.edit().linkpreview().text(), "see link");

    // Field 19 needs a two-byte key.
    const std::string captionWire = ld(19, ld(1, "m7") + ld(3, ld(1, ld(4, "new caption"))));
    EXPECT_EQ(captionWire.substr(0, 2), std::string("\x9a\x01", 2));
    const MessageBody caption = parse<MessageBody>(captionWire);
    ASSERT_EQ(caption.content_case(), MessageBody::kEditContent);
    EXPECT_EQ(caption.editcontent().messageid(), "m7");
    ASSERT_EQ(caption.editcontent().content_case(), MessageBody_EditContent::kFile);
    EXPECT_EQ(caption.editcontent().file().filemetadata().comment(), "new caption");

    // A later member on the wire replaces the earlier one.
    const MessageBody both = parse<MessageBody>(ld(19, ld(2, ld(1, "t")) + ld(3, "")));
    EXPECT_EQ(both.editcontent().content_case(), MessageBody_EditContent::kFile);
    const MessageBody text = parse<MessageBody>(ld(19, ld(1, "m6") + ld(2, ld(1, "fixed"))));
    ASSERT_EQ(text.editcontent().content_case(), MessageBody_EditContent::kText);
    EXPECT_EQ(text.editcontent().text().text(), "fixed");
}

TEST(MessageBodyControlsWire, ControlPayloads)
{
    // control { deleteMsgRequest { msgID, isRecallMsg true, chatId } }, isHidden false.
    const MessageBody del = parse<MessageBody>(ld(4, ld(6, ld(1, "m1") + vint(2, 1) + ld(3, "abc"))) + vint(22, 0));
    ASSERT_EQ(del.control().action_case(), MessageBody_Control::kDeleteMsgRequest);
    EXPECT_EQ(del.control().deletemsgrequest().msgid(), "m1");
    EXPECT_TRUE(del.control().deletemsgrequest().isrecallmsg());
    EXPECT_EQ(del.control().deletemsgrequest().chatid(), "abc");
    EXPECT_TRUE(del.has_ishidden());

    const MessageBody attr = parse<MessageBody>(
        ld(4, ld(7, ld(1, ld(1, "m1") + vint(2, 1)) + ld(1, ld(1, "m2") + vint(2, 0)) + ld(2, "c"))));
    ASSERT_EQ(attr.control().action_case(), MessageBody_Control::kMessageAttributesMsg);
    const auto &a = attr.control().messageattributesmsg();
    ASSERT_EQ(a.attributes_size(), 2);
    EXPECT_EQ(a.attributes(0).messageid(), "m1");
    EXPECT_TRUE(a.attributes(0).isstarred());
    EXPECT_EQ(a.attributes(1).messageid(), "m2");
    EXPECT_FALSE(a.attributes(1).isstarred());
    EXPECT_EQ(a.chatid(), "c");

    const MessageBody req = parse<MessageBody>(ld(4, ld(4, ld(1, ""))));
    ASSERT_EQ(req.control().action_case(), MessageBody_Control::kRecoveryRequest);
    EXPECT_TRUE(req.control().recoveryrequest().has_refid());

    const std::string info1 =
        ld(1, "id1") + ld(2, "app1") + ld(3, "user1") + vint(4, 1766000000) + vint(5, 4003) + ld(6, "key1");
    const std::string info2 = ld(1, "id2") + vint(5, 4001);
    const MessageBody rsp = parse<MessageBody>(ld(4, ld(5, ld(1, info1) + ld(1, info2) + ld(2, ld(1, "r")))));
    ASSERT_EQ(rsp.control().action_case(), MessageBody_Control::kRecoveryResponse);
    const auto &r = rsp.control().recoveryresponse();
    ASSERT_EQ(r.responses_size(), 2);
    EXPECT_EQ(r.responses(0).msgid(), "id1");
    EXPECT_EQ(r.responses(0).senderapp(), "app1");
    EXPECT_EQ(r.responses(0).senderuser(), "user1");
    EXPECT_EQ(r.responses(0).timestamp(), 1766000000u);
    EXPECT_EQ(r.responses(0).type(), 4003u);
    EXPECT_EQ(r.responses(0).key(), "key1");
    EXPECT_EQ(r.responses(1).msgid(), "id2");
    EXPECT_EQ(r.responses(1).type(), 4001u);
    EXPECT_EQ(r.refresponse().msgid(), "r");

    const MessageBody sync = parse<MessageBody>(ld(4, ld(8, "")));
    EXPECT_EQ(sync.control().action_case(), MessageBody_Control::kMessageAttributesSyncRequest);

    const MessageBody warn =
        parse<MessageBody>(ld(1, "bob") + ld(4, ld(12, vint(1, 1) + ld(2, "bob-mls") + ld(3, "ex.org"))));
    ASSERT_EQ(warn.control().action_case(), MessageBody_Control::kIdentityWarning);
    const auto &w = warn.control().identitywarning();
    EXPECT_EQ(w.type(), MessageBody_Control_IdentityWarning::PUBLIC_KEY_CHANGED);
    EXPECT_EQ(w.uname(), "bob-mls");
    EXPECT_EQ(w.domain(), "ex.org");
    const MessageBody noType = parse<MessageBody>(ld(4, ld(12, ld(2, "u"))));
    EXPECT_FALSE(noType.control().identitywarning().has_type());
    EXPECT_EQ(noType.control().identitywarning().type(), MessageBody_Control_IdentityWarning::UNKNOWN);
}

TEST(MessageBodyControlsWire, FileVaultInfo)
{
    const std::string move = vint(1, 5) + vint(2, 2) + ld(3, "fguid") + ld(4, std::string("\x00\x01", 2))
        + ld(5, "fhash") + ld(6, "fdom") + ld(7, "b.txt") + ld(8, "a.txt") + ld(9, "/x/y") + ld(10, "/x")
        + ld(11, "/x/y/b.txt") + ld(11, "/x/y/c.txt") + ld(12, "/x/y") + ld(13, "alice") + vint(14, 1766000000);
    const std::string del = vint(1, 6) + vint(2, 1) + ld(7, "old") + ld(9, "");
    const std::string infoWire = ld(1, "guid") + ld(2, std::string("\x10\x00\x20", 3)) + ld(3, "abcd") + ld(4, "")
        + ld(5, move) + ld(5, del);

    // Alone, as the MLS chat metadata carries it.
    const auto v = parse<MessageBody_Control_FileVaultInfo>(infoWire);
    EXPECT_EQ(v.guid(), "guid");
    EXPECT_EQ(v.key(), std::string("\x10\x00\x20", 3));
    EXPECT_EQ(v.filehash(), "abcd");
    EXPECT_TRUE(v.has_domain());
    ASSERT_EQ(v.action_size(), 2);
    const auto &m = v.action(0);
    EXPECT_EQ(m.action(), MessageBody_Control_FileMgtAction::MOVE);
    EXPECT_EQ(m.target(), MessageBody_Control_FileMgtAction::FILE);
    EXPECT_EQ(m.fileguid(), "fguid");
    EXPECT_EQ(m.filekey(), std::string("\x00\x01", 2));
    EXPECT_EQ(m.filehash(), "fhash");
    EXPECT_EQ(m.filedomain(), "fdom");
    EXPECT_EQ(m.name(), "b.txt");
    EXPECT_EQ(m.oldname(), "a.txt");
    EXPECT_EQ(m.path(), "/x/y");
    EXPECT_EQ(m.originpath(), "/x");
    ASSERT_EQ(m.impactedfile_size(), 2);
    EXPECT_EQ(m.impactedfile(1), "/x/y/c.txt");
    EXPECT_EQ(m.impactedfolder(0), "/x/y");
    EXPECT_EQ(m.modifiedbyuser(), "alice");
    EXPECT_EQ(m.modifiedtimestamp(), 1766000000u);
    EXPECT_EQ(v.action(1).action(), MessageBody_Control_FileMgtAction::DELETE);
    EXPECT_EQ(v.action(1).target(), MessageBody_Control_FileMgtAction::FOLDER);
    EXPECT_FALSE(v.action(1).has_originpath());
    EXPECT_EQ(v.SerializeAsString(), infoWire);

    // Inside a room's state: control { update { fileVaultInfo } }.
    const MessageBody b = parse<MessageBody>(ld(4, ld(1, ld(8, infoWire))));
    ASSERT_EQ(b.control().action_case(), MessageBody_Control::kUpdate);
    EXPECT_TRUE(MessageDifferencer::Equals(b.control().update().filevaultinfo(), v));

    // Undeclared action and target numbers stay absent and survive.
    const std::string oddWire = ld(5, vint(1, 9) + vint(2, 3));
    const auto odd = parse<MessageBody_Control_FileVaultInfo>(oddWire);
    EXPECT_FALSE(odd.action(0).has_action());
    EXPECT_EQ(odd.action(0).action(), MessageBody_Control_FileMgtAction::UNKNOWN);
    EXPECT_FALSE(odd.action(0).has_target());
    EXPECT_EQ(odd.SerializeAsString(), oddWire);
}

// ---------------------------------------------------------------------------
// Required fields: one incomplete entry makes the whole body unreadable.

TEST(MessageBodyControlsRequired, IncompleteAttributesRefuseTheBody)
{
    const std::string complete = ld(1, "m1") + vint(2, 1);
    struct Case
    {
        const char *name;
        std::string entries;
        const char *missing; // "" when complete
    } cases[] = {
        { "complete", ld(1, complete), "" },
        { "no isStarred", ld(1, ld(1, "m1")), "control.messageAttributesMsg.attributes[0].isStarred" },
        { "no messageID", ld(1, vint(2, 0)), "control.messageAttributesMsg.attributes[0].messageID" },
        { "second entry incomplete", ld(1, complete) + ld(1, ld(1, "m2")),
          "control.messageAttributesMsg.attributes[1].isStarred" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wire = ld(1, "alice") + ld(4, ld(7, c.entries + ld(2, "chat")));
        MessageBody strict;
        const bool ok = strict.ParseFromArray(wire.data(), static_cast<int>(wire.size()));
        MessageBody partial;
        ASSERT_TRUE(partial.ParsePartialFromString(wire));
        EXPECT_EQ(partial.control().messageattributesmsg().chatid(), "chat");
        if (*c.missing == '\0') {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(partial.IsInitialized());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(partial.IsInitialized());
            EXPECT_EQ(partial.InitializationErrorString(), c.missing);
            MessageBody viaString;
            EXPECT_FALSE(viaString.ParseFromString(wire));
        }
    }
}

TEST(MessageBodyControlsRequired, EditsCarryTheTextsRequiredFields)
{
    // A table without its name, inside a link preview or a text edit.
    const std::string table = ld(6, ld(2, "first column"));
    const std::string fullTable = ld(6, ld(1, "title") + ld(2, "first column"));
    const std::string edits[] = { ld(10, ld(1, "m") + ld(2, ld(1, "t") + table)),
                                  ld(19, ld(1, "m") + ld(2, ld(1, "t") + table)) };
    for (const std::string &wire : edits) {
        MessageBody b;
        EXPECT_FALSE(b.ParseFromString(wire));
        EXPECT_TRUE(b.ParsePartialFromString(wire));
    }
    MessageBody ok;
    EXPECT_TRUE(ok.ParseFromString(ld(10, ld(1, "m") + ld(2, ld(1, "t") + fullTable))));
    EXPECT_TRUE(ok.ParseFromString(ld(19, ld(1, "m") + ld(2, ld(1, "t") + fullTable))));
}

// ---------------------------------------------------------------------------
// Fields of newer peers survive a parse and a re-serialisation unchanged.

TEST(MessageBodyControlsUnknown, SurviveRoundTrip)
{
    const std::string cases[] = {
        ld(3, vint(3, 1) + vint(99, 5)), // keyVerify, field 99
        // Unknown fields are written after the known ones.
        ld(6, ld(1, ld(2, "ev") + ld(1, "undeclared"))), // callStart field 1
        ld(10, ld(1, "m") + ld(4, "") + ld(3, "undeclared")), // edit field 3
        ld(19, ld(1, "m") + vint(4, 7)), // editContent field 4
        ld(4, ld(8, vint(1, 1))), // empty sync request
        ld(4, ld(1, ld(8, ld(5, vint(1, 1) + ld(15, "x"))))), // file action field 15
        ld(4, ld(5, ld(1, ld(1, "id") + vint(7, 1)) + ld(3, "x"))), // recovery response
        ld(4, ld(12, vint(1, 1) + ld(4, "x"))), // identity warning
    };
    for (const std::string &wire : cases) {
        MessageBody b;
        ASSERT_TRUE(b.ParseFromString(wire));
        EXPECT_EQ(b.SerializeAsString(), wire);
    }
    // The unassigned numbers are kept as unknown fields, not as members.
    MessageBody edit;
    ASSERT_TRUE(edit.ParseFromString(cases[2]));
    EXPECT_EQ(edit.edit().content_case(), MessageBody_Edit::kLocation);
    EXPECT_EQ(edit.edit().GetReflection()->GetUnknownFields(edit.edit()).field_count(), 1);
    MessageBody start;
    ASSERT_TRUE(start.ParseFromString(cases[1]));
    EXPECT_EQ(start.callmessage().startinfo().eventid(), "ev");
    EXPECT_EQ(start.callmessage()
                  .startinfo()
                  .GetReflection()
                  ->GetUnknownFields(start.callmessage().startinfo())
                  .field_count(),
              1);
}

} // namespace
