// Device-link messages, backups, chat settings and the storage records they
// import on the wire: full round trips, hand-built bytes, required fields,
// unknown fields and closed enums.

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
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

namespace {

namespace wire {

using ProtoWire::fixed32;
using ProtoWire::fixed64;
using ProtoWire::key;
using ProtoWire::varint;

inline std::string num(int field, uint64_t v)
{
    return ProtoWire::vint(field, v);
}

inline std::string len(int field, std::string_view body)
{
    return ProtoWire::ld(field, body);
}

std::string sint(int field, int32_t v)
{
    const uint32_t zigzag = (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
    return num(field, zigzag);
}

} // namespace wire

// A P-521 public key in the cryptography library's form: curve byte 0, then
// the uncompressed point.
std::string p521Key(char fill)
{
    std::string key(134, fill);
    key[0] = '\x00';
    key[1] = '\x04';
    return key;
}

// Paths of the fields of a message, at any depth, that are not set. Types of
// the message body belong to its own tests and are not walked into.
void unsetFields(const Message &m, const std::string &path, std::vector<std::string> &out)
{
    const auto *d = m.GetDescriptor();
    const Reflection *r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        const std::string name = path + f->name();
        const auto *oneof = f->containing_oneof();
        if (oneof && r->GetOneofFieldDescriptor(m, oneof) != f) {
            if (!r->GetOneofFieldDescriptor(m, oneof))
                out.push_back(path + oneof->name());
            continue;
        }
        const bool set = f->is_repeated() ? r->FieldSize(m, f) > 0 : r->HasField(m, f);
        if (!set) {
            out.push_back(name);
            continue;
        }
        if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE
            || f->message_type()->file()->name() == "MessageBody.proto")
            continue;
        if (f->is_repeated()) {
            for (int j = 0; j < r->FieldSize(m, f); ++j)
                unsetFields(r->GetRepeatedMessage(m, f, j), name + "[" + std::to_string(j) + "].", out);
        } else {
            unsetFields(r->GetMessage(m, f), name + ".", out);
        }
    }
}

// Populated instances ------------------------------------------------------

void fillNotificationInfo(NotificationInfo *n)
{
    n->set_preferences(0x08 | 0x01 | 0x20);
    n->set_muteexpiration(-1);
}

void fillMessage(ConvoBackup_Message *m, const std::string &id)
{
    m->set_identifier(id);
    m->set_timestamp(1700000000123456ULL);
    m->set_content(ProtoWire::bytes({ 0x0a, 0x00, 0xff }));
    m->set_usersender("hash-of-sender");
    m->mutable_controlinfo()->set_messagekey(ProtoWire::bytes({ 0x01, 0x00, 0x02 }));
    m->mutable_controlinfo()->set_appsenderid("device-1");
    m->mutable_controlinfo()->set_currentcontrol(true);
    m->set_bor(30);
    m->set_expiration(1700086400);
    m->set_isstarred(true);
    m->set_messagetype(4002);
    m->set_readreceiptstatus(2);
    m->set_deliveredtimestamp(1700000001);
    m->set_readtimestamp(1700000002);
}

ConvoBackup fullConvoBackup()
{
    ConvoBackup b;
    ConvoBackup_ConvoInfo *convo = b.add_convos();
    convo->set_vgroupid("a1b2c3");
    convo->add_participants()->set_idhash("hash-a");
    convo->add_participants()->set_idhash("hash-b");
    convo->mutable_settings()->set_ttl(86400);
    fillMessage(convo->add_messages(), "m1");
    convo->set_lastreadtimestamp(1700000000000001ULL);
    convo->set_lastupdatetimestamp(1700000000);
    convo->mutable_privateproperties()->set_pinned(false);
    fillNotificationInfo(convo->mutable_notificationinfo());

    ConvoBackup_RoomInfo *room = b.add_rooms();
    room->set_vgroupid("Sroom");
    room->mutable_state()->add_activemembers()->set_idhash("hash-a");
    fillMessage(room->add_messages(), std::string(64, 'f'));
    room->set_lastreadtimestamp(1700000000000002ULL);
    room->mutable_controlinfo()->add_responses();
    room->set_lastupdatetimestamp(1700000003);
    room->mutable_privateproperties()->set_pinned(true);
    fillNotificationInfo(room->mutable_notificationinfo());

    b.set_version(1);
    b.set_platformname("MacOS");
    b.set_platformversion("4.2.1-77");

    ConvoBackup_NetworkRoom *network = b.add_networkrooms();
    network->set_vgroupid("Gnet");
    network->set_networkid("net-1");
    network->set_securitygroupid("sg-1");

    ConvoBackup_MLSChatInfo *chat = b.add_mlschatlist();
    chat->set_chatid("mlsroom");
    fillMessage(chat->add_messages(), "m3");
    chat->set_lastreadtimestamp(1700000000000004ULL);
    chat->set_lastupdatetimestamp(1700000005);
    chat->mutable_privateproperties()->set_pinned(true);
    chat->set_convotype(ConvoBackup_MLSChatInfo::ROOM);
    fillNotificationInfo(chat->mutable_notificationinfo());
    return b;
}

void fillContact(ContactBackup_Contact *c)
{
    c->set_idhash("hash-a");
    c->set_id("alice");
    c->set_name("Alice Example");
    c->set_starred(true);
    c->set_inactive(false);
    c->set_verificationstatus(ContactBackup_Contact::VERIFIED);
    c->set_signingkey(p521Key('\x11'));
    c->set_blocked(true);
    c->set_customname("Al");
    c->set_innetwork(true);
    c->set_roomversion(3);
}

ContactBackup fullContactBackup()
{
    ContactBackup b;
    b.set_version(UINT64_MAX);
    fillContact(b.add_contacts());
    fillContact(b.add_contacts());
    b.mutable_contacts(1)->set_verificationstatus(ContactBackup_Contact::PENDING);
    b.set_platformname("Mac");
    b.set_platformversion("1040201");
    return b;
}

DeviceBackup fullDeviceBackup()
{
    DeviceBackup b;
    b.set_version(1);
    *b.mutable_contactbackup() = fullContactBackup();
    *b.mutable_convobackup() = fullConvoBackup();
    b.set_platformname("MacOS");
    b.set_platformversion("4.2.1-77");
    return b;
}

ChatSettings fullChatSettings()
{
    ChatSettings s;
    s.set_pinned(true);
    s.set_notifyme(false);
    s.mutable_notificationinfo()->set_preferences(0x0f);
    s.mutable_notificationinfo()->set_muteexpiration(1700003600);
    return s;
}

void fillLinkImageMeta(LinkImageMeta *m)
{
    m->set_guid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    m->set_key(ProtoWire::bytes({ 0x00, 0x10, 0x20 }));
    m->set_filehash("ab01");
    m->set_domain("files.example");
}

Link fullLink()
{
    Link l;
    l.set_url("https://example.com/a");
    l.set_description("A page");
    l.set_pagetitle("Title");
    l.set_sitename("Example");
    l.set_imageurl("https://example.com/i.png");
    // Deprecated for new writers, but a full instance carries them too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    l.set_image(ProtoWire::bytes({ 0x89, 0x50, 0x4e, 0x47 }));
    l.set_faviconurl("https://example.com/f.ico");
    l.set_favicon(ProtoWire::bytes({ 0x00, 0x01 }));
#pragma GCC diagnostic pop
    l.set_originallysentbyuser("hash-a");
    l.set_originallysenttimestamp(1700000000);
    l.set_pinnedbyuser("hash-b");
    l.set_pinnedtimestamp(1700000100);
    fillLinkImageMeta(l.mutable_linkimagemeta());
    return l;
}

void fillLinkImageDataItem(LinkImageDataItem *i)
{
    i->set_imageurl("https://example.com/i.png");
    i->set_ogimage(ProtoWire::bytes({ 0x89, 0x50, 0x4e, 0x47, 0x00 }));
    i->set_faviconurl("https://example.com/f.ico");
    i->set_faviconimage(ProtoWire::bytes({ 0x89, 0x50 }));
}

void fillRule(Rule *r)
{
    r->set_freq(WEEKLY);
    r->add_days(MO);
    r->add_days(WE);
    r->set_interval(2);
    r->set_count(-3);
    r->set_bymonthday(-1);
    r->set_until(1800000000);
}

ScheduledMeetingInfo fullMeeting()
{
    ScheduledMeetingInfo m;
    m.set_occurrenceid("occ-1");
    m.set_description("Weekly sync");
    m.set_location("Room 4");
    m.set_starttimestamp(1700000000);
    m.set_endtimestamp(1700003600);
    m.mutable_recurrencerule()->set_version(1);
    fillRule(m.mutable_recurrencerule()->mutable_rule());
    m.add_exceptions(1700604800);
    m.add_exceptions(1701209600);
    m.set_updateseries(true);
    m.set_version(2);
    m.set_timezone("Europe/Berlin");
    m.set_timezone_offset(3600);
    return m;
}

struct RoundTripCase
{
    const char *name;
    std::function<std::unique_ptr<Message>()> make;
};

template<typename T>
std::function<std::unique_ptr<Message>()> holder(std::function<void(T &)> fill)
{
    return [fill] {
        auto m = std::make_unique<T>();
        fill(*m);
        return std::unique_ptr<Message>(std::move(m));
    };
}

std::vector<RoundTripCase> roundTripCases()
{
    return {
        { "DeviceBackup", holder<DeviceBackup>([](DeviceBackup &m) { m = fullDeviceBackup(); }) },
        { "ContactBackup", holder<ContactBackup>([](ContactBackup &m) { m = fullContactBackup(); }) },
        { "ConvoBackup", holder<ConvoBackup>([](ConvoBackup &m) { m = fullConvoBackup(); }) },
        { "ChatSettings", holder<ChatSettings>([](ChatSettings &m) { m = fullChatSettings(); }) },
        { "DeviceToDeviceNewDevice", holder<DeviceToDevice>([](DeviceToDevice &m) {
              m.mutable_newdevice()->set_pubkey(p521Key('\x22'));
              m.mutable_newdevice()->set_ciphertext(ProtoWire::bytes({ 0x00, 0x01, 0x02, 0xff }));
              m.set_hasmore(true);
              m.set_sendtimestamp(1700000000);
          }) },
        { "DeviceToDeviceMessageBackup", holder<DeviceToDevice>([](DeviceToDevice &m) {
              m.mutable_messagebackup()->set_pubkey(p521Key('\x33'));
              m.mutable_messagebackup()->set_ciphertext(std::string(300, '\xee'));
              m.set_hasmore(false);
              m.set_sendtimestamp(1);
          }) },
        { "DeviceToDeviceVerify", holder<DeviceToDevice>([](DeviceToDevice &m) {
              m.mutable_verify()->set_primarydevicepubkey("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
              m.set_hasmore(false);
              m.set_sendtimestamp(2);
          }) },
        { "ConvoPrivateProperties",
          holder<ConvoPrivateProperties>([](ConvoPrivateProperties &m) { m.set_pinned(true); }) },
        { "NotificationInfo", holder<NotificationInfo>([](NotificationInfo &m) { fillNotificationInfo(&m); }) },
        { "Link", holder<Link>([](Link &m) { m = fullLink(); }) },
        { "LinkImageMeta", holder<LinkImageMeta>([](LinkImageMeta &m) { fillLinkImageMeta(&m); }) },
        { "LinkImageDataItem", holder<LinkImageDataItem>([](LinkImageDataItem &m) { fillLinkImageDataItem(&m); }) },
        { "LinkImageData", holder<LinkImageData>([](LinkImageData &m) {
              fillLinkImageDataItem(m.add_dataitem());
              fillLinkImageDataItem(m.add_dataitem());
          }) },
        { "ScheduledMeetingInfo", holder<ScheduledMeetingInfo>([](ScheduledMeetingInfo &m) { m = fullMeeting(); }) },
        { "RecurrenceRule", holder<RecurrenceRule>([](RecurrenceRule &m) {
              m.set_version(5);
              fillRule(m.mutable_rule());
          }) },
        { "Rule", holder<Rule>([](Rule &m) { fillRule(&m); }) },
    };
}

} // namespace

// Round trips ---------------------------------------------------------------

TEST(ProtoBackupsWire, EveryTopLevelMessageFullyPopulatedSurvivesARoundTrip)
{
    for (const RoundTripCase &c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Message> original = c.make();
        std::vector<std::string> unset;
        unsetFields(*original, "", unset);
        EXPECT_TRUE(unset.empty()) << "unset: " << (unset.empty() ? std::string() : unset.front());

        std::string bytes;
        ASSERT_TRUE(original->SerializeToString(&bytes));
        std::unique_ptr<Message> parsed(original->New());
        ASSERT_TRUE(parsed->ParseFromString(bytes));
        EXPECT_TRUE(MessageDifferencer::Equals(*original, *parsed));
        EXPECT_EQ(parsed->SerializeAsString(), bytes);
    }
}

// Hand-built fixtures, one or more per schema file --------------------------

TEST(ProtoBackupsWire, DeviceToDeviceFixtures)
{
    using namespace wire;
    // hasMore present as false, verify { primaryDevicePubkey: "ABC" }.
    const std::string verify = ProtoWire::bytes({ 0x18, 0x00, 0x2a, 0x05, 0x0a, 0x03, 'A', 'B', 'C' });
    DeviceToDevice m;
    ASSERT_TRUE(m.ParseFromString(verify));
    EXPECT_EQ(m.content_case(), DeviceToDevice::kVerify);
    EXPECT_EQ(m.verify().primarydevicepubkey(), "ABC");
    EXPECT_TRUE(m.has_hasmore());
    EXPECT_FALSE(m.hasmore());
    EXPECT_FALSE(m.has_sendtimestamp());
    // The verification message as the sender builds it: hasMore on the wire as 0.
    DeviceToDevice built;
    built.mutable_verify()->set_primarydevicepubkey("ABC");
    built.set_hasmore(false);
    EXPECT_EQ(built.SerializeAsString(), verify);

    // The backup message: messageBackup with a P-521 key, no hasMore.
    const std::string pubkey = p521Key('\x5a');
    const std::string cipher = ProtoWire::bytes({ 0x00, 0x01, 0x02, 0x03 });
    const std::string backup = len(2, len(1, pubkey) + len(2, cipher));
    ASSERT_TRUE(m.ParseFromString(backup));
    EXPECT_EQ(m.content_case(), DeviceToDevice::kMessageBackup);
    EXPECT_EQ(m.messagebackup().pubkey().size(), 134u);
    EXPECT_EQ(m.messagebackup().pubkey().substr(0, 2), ProtoWire::bytes({ 0x00, 0x04 }));
    EXPECT_EQ(m.messagebackup().ciphertext(), cipher);
    EXPECT_FALSE(m.has_hasmore());

    // newDevice, then a later messageBackup on the wire: the last member wins.
    const std::string both = len(1, len(1, pubkey) + len(2, cipher)) + num(3, 1) + backup;
    ASSERT_TRUE(m.ParseFromString(both));
    EXPECT_EQ(m.content_case(), DeviceToDevice::kMessageBackup);
    EXPECT_FALSE(m.has_newdevice());
    EXPECT_TRUE(m.hasmore());

    // A device-keys message of a sync without keys carries hasMore only.
    DeviceToDevice keysOnly;
    keysOnly.set_hasmore(true);
    std::string partial;
    ASSERT_TRUE(keysOnly.SerializePartialToString(&partial));
    EXPECT_EQ(partial, ProtoWire::bytes({ 0x18, 0x01 }));
}

TEST(ProtoBackupsWire, ContactBackupFixture)
{
    using namespace wire;
    const std::string contact = len(1, "hash-a") + len(2, "alice") + len(3, "Alice B Example") + num(4, 1) + num(5, 0)
        + num(6, 2) + len(7, std::string("\x00\x04k", 3)) + num(8, 1) + len(9, "Al") + num(10, 1) + num(11, 4);
    const std::string bytes =
        num(1, UINT64_MAX) + len(2, contact) + len(2, len(2, "bob")) + len(3, "Mac") + len(4, "1040201");
    ContactBackup b;
    ASSERT_TRUE(b.ParseFromString(bytes));
    EXPECT_EQ(b.version(), UINT64_MAX);
    ASSERT_EQ(b.contacts_size(), 2);
    const ContactBackup_Contact &c = b.contacts(0);
    EXPECT_EQ(c.idhash(), "hash-a");
    EXPECT_EQ(c.id(), "alice");
    EXPECT_EQ(c.name(), "Alice B Example");
    EXPECT_TRUE(c.starred());
    EXPECT_TRUE(c.has_inactive());
    EXPECT_FALSE(c.inactive());
    EXPECT_EQ(c.verificationstatus(), ContactBackup_Contact::VERIFIED);
    EXPECT_EQ(c.signingkey(), std::string("\x00\x04k", 3));
    EXPECT_TRUE(c.blocked());
    EXPECT_EQ(c.customname(), "Al");
    EXPECT_TRUE(c.innetwork());
    EXPECT_EQ(c.roomversion(), 4u);
    // The second contact has only its id: everything else absent, at defaults.
    const ContactBackup_Contact &bob = b.contacts(1);
    EXPECT_EQ(bob.id(), "bob");
    EXPECT_FALSE(bob.has_roomversion());
    EXPECT_FALSE(bob.has_verificationstatus());
    EXPECT_EQ(bob.verificationstatus(), ContactBackup_Contact::UNVERIFIED);
    EXPECT_FALSE(bob.has_starred());
    EXPECT_EQ(b.platformname(), "Mac");
    EXPECT_EQ(b.platformversion(), "1040201");
    // Our serialiser writes the same bytes back.
    EXPECT_EQ(b.SerializeAsString(), bytes);
}

TEST(ProtoBackupsWire, DeviceBackupFixture)
{
    using namespace wire;
    const std::string contacts = num(1, 7) + len(2, len(2, "alice")) + len(3, "Mac");
    const std::string convos =
        len(1, len(1, "a1b2c3")) + num(3, 1) + len(4, "MacOS") + len(6, len(1, "Gnet") + len(2, "net"));
    const std::string bytes = num(1, 1) + len(2, contacts) + len(3, convos) + len(4, "MacOS") + len(5, "4.2.1-77");
    DeviceBackup b;
    ASSERT_TRUE(b.ParseFromString(bytes));
    EXPECT_EQ(b.version(), 1u);
    EXPECT_EQ(b.contactbackup().version(), 7u);
    ASSERT_EQ(b.contactbackup().contacts_size(), 1);
    EXPECT_EQ(b.contactbackup().contacts(0).id(), "alice");
    // Two levels, two platform names.
    EXPECT_EQ(b.contactbackup().platformname(), "Mac");
    EXPECT_EQ(b.platformname(), "MacOS");
    EXPECT_EQ(b.platformversion(), "4.2.1-77");
    ASSERT_EQ(b.convobackup().convos_size(), 1);
    EXPECT_EQ(b.convobackup().convos(0).vgroupid(), "a1b2c3");
    EXPECT_EQ(b.convobackup().version(), 1u);
    EXPECT_EQ(b.convobackup().platformname(), "MacOS");
    ASSERT_EQ(b.convobackup().networkrooms_size(), 1);
    EXPECT_EQ(b.convobackup().networkrooms(0).networkid(), "net");
    EXPECT_FALSE(b.convobackup().networkrooms(0).has_securitygroupid());

    // An empty backup is valid: neither part is required.
    DeviceBackup empty;
    EXPECT_TRUE(empty.ParseFromString(std::string()));
    EXPECT_FALSE(empty.has_contactbackup());
    EXPECT_FALSE(empty.has_convobackup());
}

TEST(ProtoBackupsWire, ChatSettingsFixture)
{
    using namespace wire;
    // muteExpiration -1 travels as a ten-byte varint.
    const std::string info = ProtoWire::bytes({ 0x08, 0x09, 0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01 });
    const std::string bytes = ProtoWire::bytes({ 0x08, 0x01, 0x10, 0x00, 0x1a, 0x0d }) + info;
    ChatSettings s;
    ASSERT_TRUE(s.ParseFromString(bytes));
    EXPECT_TRUE(s.pinned());
    EXPECT_TRUE(s.has_notifyme());
    EXPECT_FALSE(s.notifyme());
    ASSERT_TRUE(s.has_notificationinfo());
    EXPECT_EQ(s.notificationinfo().preferences(), 0x09u);
    EXPECT_EQ(s.notificationinfo().muteexpiration(), -1);

    // Preferences only: the mute expiration stays absent.
    ASSERT_TRUE(s.ParseFromString(len(3, num(1, 0x08))));
    EXPECT_TRUE(s.notificationinfo().has_preferences());
    EXPECT_FALSE(s.notificationinfo().has_muteexpiration());
    EXPECT_FALSE(s.has_pinned());

    // The nested info and the top-level one share their wire form.
    NotificationInfo top;
    ASSERT_TRUE(top.ParseFromString(info));
    EXPECT_EQ(top.preferences(), 0x09u);
    EXPECT_EQ(top.muteexpiration(), -1);
}

TEST(ProtoBackupsWire, ConvoPrivatePropertiesFixtures)
{
    using namespace wire;
    ConvoPrivateProperties p;
    ASSERT_TRUE(p.ParseFromString(ProtoWire::bytes({ 0x08, 0x00 })));
    EXPECT_TRUE(p.has_pinned());
    EXPECT_FALSE(p.pinned());
    ASSERT_TRUE(p.ParseFromString(std::string()));
    EXPECT_FALSE(p.has_pinned());
    // Writers always set pinned: false is still on the wire.
    ConvoPrivateProperties unpinned;
    unpinned.set_pinned(false);
    EXPECT_EQ(unpinned.SerializeAsString(), ProtoWire::bytes({ 0x08, 0x00 }));

    NotificationInfo n;
    ASSERT_TRUE(n.ParseFromString(num(1, 0x29) + num(2, 1700000000)));
    EXPECT_EQ(n.preferences(), 0x29u);
    EXPECT_EQ(n.muteexpiration(), 1700000000);
    ASSERT_TRUE(n.ParseFromString(num(2, static_cast<uint64_t>(int64_t { -2 }))));
    EXPECT_FALSE(n.has_preferences());
    EXPECT_EQ(n.muteexpiration(), -2);
}

TEST(ProtoBackupsWire, LinkFixtures)
{
    using namespace wire;
    const std::string meta = len(1, "guid-1") + len(2, std::string("\x00\x01", 2)) + len(3, "ab01") + len(4, "files");
    const std::string bytes = len(1, "https://example.com") + len(3, "Title") + len(4, "Example") + len(9, "hash-a")
        + num(10, 1700000000) + len(11, "hash-b") + num(12, 1700000100) + len(13, meta);
    Link l;
    ASSERT_TRUE(l.ParseFromString(bytes));
    EXPECT_EQ(l.url(), "https://example.com");
    EXPECT_FALSE(l.has_description());
    EXPECT_EQ(l.pagetitle(), "Title");
    EXPECT_EQ(l.sitename(), "Example");
    EXPECT_FALSE(l.has_imageurl());
    EXPECT_EQ(l.originallysentbyuser(), "hash-a");
    EXPECT_EQ(l.originallysenttimestamp(), 1700000000u);
    EXPECT_EQ(l.pinnedbyuser(), "hash-b");
    EXPECT_EQ(l.pinnedtimestamp(), 1700000100u);
    EXPECT_EQ(l.linkimagemeta().guid(), "guid-1");
    EXPECT_EQ(l.linkimagemeta().key(), std::string("\x00\x01", 2));
    EXPECT_EQ(l.linkimagemeta().filehash(), "ab01");
    EXPECT_EQ(l.linkimagemeta().domain(), "files");
    EXPECT_EQ(l.SerializeAsString(), bytes);

    // The deprecated image fields still parse.
    ASSERT_TRUE(l.ParseFromString(len(6, "img") + len(8, "ico")));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_EQ(l.image(), "img");
    EXPECT_EQ(l.favicon(), "ico");
#pragma GCC diagnostic pop

    const std::string item1 = len(1, "u1") + len(2, "png1") + len(3, "f1") + len(4, "ico1");
    const std::string item2 = len(1, "u2") + len(3, "f1");
    LinkImageData data;
    ASSERT_TRUE(data.ParseFromString(len(1, item1) + len(1, item2)));
    ASSERT_EQ(data.dataitem_size(), 2);
    EXPECT_EQ(data.dataitem(0).imageurl(), "u1");
    EXPECT_EQ(data.dataitem(0).ogimage(), "png1");
    EXPECT_EQ(data.dataitem(0).faviconurl(), "f1");
    EXPECT_EQ(data.dataitem(0).faviconimage(), "ico1");
    EXPECT_EQ(data.dataitem(1).imageurl(), "u2");
    EXPECT_FALSE(data.dataitem(1).has_ogimage());
}

TEST(ProtoBackupsWire, ScheduledMeetingInfoFixtureAndEncodingRules)
{
    using namespace wire;
    const std::string rule =
        num(1, 2) + num(2, 2) + num(2, 4) + num(3, 2) + num(4, 10) + sint(5, -1) + num(6, 1800000000);
    const std::string bytes = len(1, "occ") + len(2, "desc") + len(3, "loc") + num(4, 100) + num(5, 200)
        + len(6, num(1, 1) + len(2, rule)) + num(7, 300) + num(7, 400) + num(8, 1) + num(9, 9) + len(10, "UTC")
        + num(11, 3600);
    ScheduledMeetingInfo m;
    ASSERT_TRUE(m.ParseFromString(bytes));
    EXPECT_EQ(m.occurrenceid(), "occ");
    EXPECT_EQ(m.description(), "desc");
    EXPECT_EQ(m.location(), "loc");
    EXPECT_EQ(m.starttimestamp(), 100u);
    EXPECT_EQ(m.endtimestamp(), 200u);
    EXPECT_EQ(m.recurrencerule().version(), 1u);
    const Rule &r = m.recurrencerule().rule();
    EXPECT_EQ(r.freq(), WEEKLY);
    ASSERT_EQ(r.days_size(), 2);
    EXPECT_EQ(r.days(0), MO);
    EXPECT_EQ(r.days(1), WE);
    EXPECT_EQ(r.interval(), 2);
    EXPECT_EQ(r.count(), 10);
    EXPECT_EQ(r.bymonthday(), -1);
    EXPECT_EQ(r.until(), 1800000000u);
    ASSERT_EQ(m.exceptions_size(), 2);
    EXPECT_EQ(m.exceptions(1), 400u);
    EXPECT_TRUE(m.updateseries());
    EXPECT_EQ(m.version(), 9u);
    EXPECT_EQ(m.timezone(), "UTC");
    EXPECT_EQ(m.timezone_offset(), 3600u);
    EXPECT_EQ(m.SerializeAsString(), bytes);

    // byMonthDay -1 is the single zigzag byte 1.
    Rule minusOne;
    minusOne.set_bymonthday(-1);
    EXPECT_EQ(minusOne.SerializeAsString(), ProtoWire::bytes({ 0x28, 0x01 }));

    // Packed input is accepted and written back unpacked.
    Rule packed;
    ASSERT_TRUE(packed.ParseFromString(ProtoWire::bytes({ 0x12, 0x03, 0x01, 0x02, 0x07 })));
    ASSERT_EQ(packed.days_size(), 3);
    EXPECT_EQ(packed.days(2), SA);
    EXPECT_EQ(packed.SerializeAsString(), ProtoWire::bytes({ 0x10, 0x01, 0x10, 0x02, 0x10, 0x07 }));
    ScheduledMeetingInfo packedExceptions;
    ASSERT_TRUE(packedExceptions.ParseFromString(ProtoWire::bytes({ 0x3a, 0x02, 0x05, 0x06 })));
    ASSERT_EQ(packedExceptions.exceptions_size(), 2);
    EXPECT_EQ(packedExceptions.SerializeAsString(), ProtoWire::bytes({ 0x38, 0x05, 0x38, 0x06 }));
}

TEST(ProtoBackupsWire, ConvoBackupFixture)
{
    using namespace wire;
    const std::string control = len(1, std::string("\x00k", 2)) + len(2, "dev") + num(3, 1);
    const std::string message = len(1, "srv-1") + num(2, 1700000000000001ULL) + len(4, std::string("\x0a\x00", 2))
        + len(5, "hash-a") + len(6, control) + num(7, 0) + num(8, 1700086400) + num(9, 1) + num(10, 1) + num(11, 2)
        + num(12, 5) + num(13, 1700000010);
    const std::string member = len(1, "hash-a") + len(2, "alice");
    const std::string convo = len(1, "a1b2c3") + len(2, member) + len(3, num(1, 86400) + num(2, 0)) + len(4, message)
        + num(5, 1700000000000002ULL) + num(6, 1700000000) + len(7, num(1, 0))
        + len(8, num(1, 8) + num(2, static_cast<uint64_t>(int64_t { -1 })));
    const std::string room = len(1, "Sroom") + len(2, len(2, member)) + num(4, 9) + len(5, len(1, len(1, "ctl-1")))
        + num(6, 10) + len(7, num(1, 1));
    const std::string chat = len(1, "mls") + num(3, 11) + num(4, 12) + len(5, num(1, 1)) + num(6, 3);
    const std::string bytes = len(1, convo) + len(2, room) + num(3, 1700000000) + len(4, "MacOS") + len(5, "4.2.1-77")
        + len(6, len(1, "Gnet") + len(2, "n") + len(3, "sg")) + len(7, chat);

    ConvoBackup b;
    ASSERT_TRUE(b.ParseFromString(bytes));
    ASSERT_EQ(b.convos_size(), 1);
    const ConvoBackup_ConvoInfo &c = b.convos(0);
    EXPECT_EQ(c.vgroupid(), "a1b2c3");
    ASSERT_EQ(c.participants_size(), 1);
    EXPECT_EQ(c.participants(0).idhash(), "hash-a");
    EXPECT_EQ(c.participants(0).name(), "alice");
    EXPECT_EQ(c.settings().ttl(), 86400u);
    EXPECT_TRUE(c.settings().has_bor());
    ASSERT_EQ(c.messages_size(), 1);
    const ConvoBackup_Message &m = c.messages(0);
    EXPECT_EQ(m.identifier(), "srv-1");
    EXPECT_EQ(m.timestamp(), 1700000000000001ULL);
    EXPECT_EQ(m.content(), std::string("\x0a\x00", 2));
    EXPECT_EQ(m.usersender(), "hash-a");
    EXPECT_EQ(m.controlinfo().messagekey(), std::string("\x00k", 2));
    EXPECT_EQ(m.controlinfo().appsenderid(), "dev");
    EXPECT_TRUE(m.controlinfo().currentcontrol());
    EXPECT_TRUE(m.has_bor());
    EXPECT_EQ(m.bor(), 0u);
    EXPECT_EQ(m.expiration(), 1700086400u);
    EXPECT_TRUE(m.isstarred());
    EXPECT_EQ(m.messagetype(), 1u);
    EXPECT_EQ(m.readreceiptstatus(), 2u);
    EXPECT_EQ(m.deliveredtimestamp(), 5u);
    EXPECT_EQ(m.readtimestamp(), 1700000010u);
    EXPECT_EQ(c.lastreadtimestamp(), 1700000000000002ULL);
    EXPECT_EQ(c.lastupdatetimestamp(), 1700000000u);
    EXPECT_TRUE(c.privateproperties().has_pinned());
    EXPECT_FALSE(c.privateproperties().pinned());
    EXPECT_EQ(c.notificationinfo().preferences(), 8u);
    EXPECT_EQ(c.notificationinfo().muteexpiration(), -1);

    ASSERT_EQ(b.rooms_size(), 1);
    EXPECT_EQ(b.rooms(0).vgroupid(), "Sroom");
    EXPECT_EQ(b.rooms(0).lastreadtimestamp(), 9u);
    EXPECT_EQ(b.rooms(0).lastupdatetimestamp(), 10u);
    EXPECT_TRUE(b.rooms(0).privateproperties().pinned());
    EXPECT_FALSE(b.rooms(0).has_notificationinfo());
    ASSERT_EQ(b.rooms(0).state().activemembers_size(), 1);
    EXPECT_EQ(b.rooms(0).state().activemembers(0).name(), "alice");
    ASSERT_EQ(b.rooms(0).controlinfo().responses_size(), 1);
    EXPECT_EQ(b.rooms(0).controlinfo().responses(0).msgid(), "ctl-1");
    EXPECT_EQ(b.version(), 1700000000u);
    EXPECT_EQ(b.platformname(), "MacOS");
    EXPECT_EQ(b.platformversion(), "4.2.1-77");
    ASSERT_EQ(b.networkrooms_size(), 1);
    EXPECT_EQ(b.networkrooms(0).vgroupid(), "Gnet");
    EXPECT_EQ(b.networkrooms(0).networkid(), "n");
    EXPECT_EQ(b.networkrooms(0).securitygroupid(), "sg");
    ASSERT_EQ(b.mlschatlist_size(), 1);
    const ConvoBackup_MLSChatInfo &chatInfo = b.mlschatlist(0);
    EXPECT_EQ(chatInfo.chatid(), "mls");
    EXPECT_EQ(chatInfo.lastreadtimestamp(), 11u);
    EXPECT_EQ(chatInfo.lastupdatetimestamp(), 12u);
    EXPECT_TRUE(chatInfo.privateproperties().pinned());
    EXPECT_EQ(chatInfo.convotype(), ConvoBackup_MLSChatInfo::DM);
    EXPECT_EQ(b.SerializeAsString(), bytes);
}

// Required fields -----------------------------------------------------------

TEST(ProtoBackupsWire, DeviceToDeviceWithAnIncompleteMemberIsRefusedWhole)
{
    using namespace wire;
    const std::string pubkey = p521Key('\x01');
    const std::string hasMore = num(3, 1);
    struct Case
    {
        const char *name;
        std::string bytes;
        DeviceToDevice::ContentCase content;
    };
    const std::vector<Case> cases = {
        { "messageBackup without ciphertext", len(2, len(1, pubkey)) + hasMore, DeviceToDevice::kMessageBackup },
        { "messageBackup without pubkey", len(2, len(2, "c")) + hasMore, DeviceToDevice::kMessageBackup },
        { "newDevice without ciphertext", len(1, len(1, pubkey)) + hasMore, DeviceToDevice::kNewDevice },
        { "newDevice without pubkey", len(1, len(2, "c")) + hasMore, DeviceToDevice::kNewDevice },
        { "newDevice without either", len(1, "") + hasMore, DeviceToDevice::kNewDevice },
        // Fields are written in number order: hasMore (3) before verify (5).
        { "verify without key", hasMore + len(5, ""), DeviceToDevice::kVerify },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceToDevice m;
        EXPECT_FALSE(m.ParseFromString(c.bytes));
        EXPECT_FALSE(m.ParseFromArray(c.bytes.data(), static_cast<int>(c.bytes.size())));
        // The partial parse reads the same bytes, the member included.
        DeviceToDevice partial;
        ASSERT_TRUE(partial.ParsePartialFromArray(c.bytes.data(), static_cast<int>(c.bytes.size())));
        EXPECT_FALSE(partial.IsInitialized());
        EXPECT_EQ(partial.content_case(), c.content);
        EXPECT_TRUE(partial.hasmore());
        // Serialising does not check: the missing field is just left out.
        std::string out;
        ASSERT_TRUE(partial.SerializePartialToString(&out));
        EXPECT_EQ(out, c.bytes);
    }
    // With both required fields the same shape parses.
    DeviceToDevice complete;
    EXPECT_TRUE(complete.ParseFromString(len(2, len(1, pubkey) + len(2, "c"))));
    // And an empty key that is present satisfies the check.
    EXPECT_TRUE(complete.ParseFromString(len(5, len(1, ""))));
    EXPECT_TRUE(complete.verify().has_primarydevicepubkey());
}

// Unknown fields and closed enums -------------------------------------------

TEST(ProtoBackupsWire, UnknownFieldsSurviveAParseAndReserialise)
{
    using namespace wire;
    const std::string unknown = num(99, 5) + len(100, "newer") + fixed32(101, 0xdeadbeef) + fixed64(102, 42);
    struct Case
    {
        const char *name;
        std::unique_ptr<Message> message;
        std::string known;
    };
    std::vector<Case> cases;
    cases.push_back({ "DeviceToDevice", std::make_unique<DeviceToDevice>(), num(3, 1) });
    cases.push_back({ "ContactBackup", std::make_unique<ContactBackup>(), num(1, 3) + len(2, len(2, "a") + unknown) });
    cases.push_back({ "DeviceBackup", std::make_unique<DeviceBackup>(), num(1, 1) + len(2, len(3, "Mac") + unknown) });
    cases.push_back({ "ChatSettings", std::make_unique<ChatSettings>(), num(1, 1) + len(3, num(1, 8) + unknown) });
    cases.push_back({ "NotificationInfo", std::make_unique<NotificationInfo>(), num(1, 8) });
    cases.push_back({ "ConvoPrivateProperties", std::make_unique<ConvoPrivateProperties>(), num(1, 1) });
    cases.push_back({ "Link", std::make_unique<Link>(), len(1, "u") + len(13, len(1, "g") + unknown) });
    cases.push_back({ "LinkImageData", std::make_unique<LinkImageData>(), len(1, len(1, "u") + unknown) });
    cases.push_back({ "ScheduledMeetingInfo", std::make_unique<ScheduledMeetingInfo>(),
                      len(6, len(2, num(3, 1) + unknown) + unknown) });
    // Field 3 of a backed-up message is not declared.
    cases.push_back({ "ConvoBackup", std::make_unique<ConvoBackup>(),
                      len(1, len(4, len(1, "id") + len(3, "old") + unknown)) + len(7, len(1, "c") + unknown) });
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.known + unknown;
        ASSERT_TRUE(c.message->ParseFromString(bytes));
        EXPECT_FALSE(c.message->GetReflection()->GetUnknownFields(*c.message).empty());
        // Known fields are written first, so already-ordered input comes back byte for byte.
        EXPECT_EQ(c.message->SerializeAsString(), bytes);
    }
    ConvoBackup b;
    ASSERT_TRUE(b.ParseFromString(len(1, len(4, len(1, "id") + len(3, "old")))));
    EXPECT_EQ(b.convos(0).messages(0).identifier(), "id");
    EXPECT_EQ(b.convos(0).messages(0).GetReflection()->GetUnknownFields(b.convos(0).messages(0)).field_count(), 1);
}

TEST(ProtoBackupsWire, UndeclaredEnumValuesStayAbsentAndAreWrittenBack)
{
    using namespace wire;
    // verificationStatus 7, before a known field: it moves behind it.
    ContactBackup_Contact contact;
    ASSERT_TRUE(contact.ParseFromString(num(6, 7) + len(2, "alice")));
    EXPECT_FALSE(contact.has_verificationstatus());
    EXPECT_EQ(contact.verificationstatus(), ContactBackup_Contact::UNVERIFIED);
    EXPECT_EQ(contact.SerializeAsString(), len(2, "alice") + num(6, 7));

    // convoType 7 survives and reads as UNKNOWN.
    ConvoBackup_MLSChatInfo chat;
    ASSERT_TRUE(chat.ParseFromString(len(1, "c") + num(6, 7)));
    EXPECT_FALSE(chat.has_convotype());
    EXPECT_EQ(chat.convotype(), ConvoBackup_MLSChatInfo::UNKNOWN);
    EXPECT_EQ(chat.SerializeAsString(), len(1, "c") + num(6, 7));

    // freq 9 and a day 0 among known days.
    Rule rule;
    ASSERT_TRUE(rule.ParseFromString(num(1, 9) + num(2, 2) + num(2, 0) + num(2, 7) + num(3, 1)));
    EXPECT_FALSE(rule.has_freq());
    EXPECT_EQ(rule.freq(), DAILY);
    ASSERT_EQ(rule.days_size(), 2);
    EXPECT_EQ(rule.days(0), MO);
    EXPECT_EQ(rule.days(1), SA);
    EXPECT_EQ(rule.SerializeAsString(), num(2, 2) + num(2, 7) + num(3, 1) + num(1, 9) + num(2, 0));
}
