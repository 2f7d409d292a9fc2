#include <gtest/gtest.h>

#include <QByteArray>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "proto/zivra.pb-c.h"

// The wire fixtures below are written by hand from the schema's field
// numbers and types (tag = number << 3 | wire type), not produced by the
// generated code they check.
namespace {

QByteArray bytesOf(const ProtobufCBinaryData &field)
{
    return QByteArray(reinterpret_cast<const char *>(field.data), static_cast<qsizetype>(field.len));
}

void setBytes(ProtobufCBinaryData *field, protobuf_c_boolean *has, const char *text)
{
    field->data = reinterpret_cast<uint8_t *>(const_cast<char *>(text));
    field->len = std::strlen(text);
    if (has)
        *has = 1;
}

QByteArray pack(const ProtobufCMessage *message)
{
    QByteArray out(static_cast<qsizetype>(protobuf_c_message_get_packed_size(message)), '\0');
    const size_t written = protobuf_c_message_pack(message, reinterpret_cast<uint8_t *>(out.data()));
    out.resize(static_cast<qsizetype>(written));
    return out;
}

struct Unpacked
{
    ProtobufCMessage *message = nullptr;
    explicit Unpacked(const ProtobufCMessageDescriptor *descriptor, const QByteArray &wire)
        : message(protobuf_c_message_unpack(descriptor, nullptr, static_cast<size_t>(wire.size()),
                                            reinterpret_cast<const uint8_t *>(wire.constData())))
    { }
    ~Unpacked() { protobuf_c_message_free_unpacked(message, nullptr); }
    Unpacked(const Unpacked &) = delete;
    Unpacked &operator=(const Unpacked &) = delete;
};

struct SchemaCase
{
    const char *name;
    const ProtobufCMessageDescriptor *descriptor;
    const char *fullName;
    const char *wireHex;
    // Builds the message with the generated init function and packs it.
    std::function<QByteArray()> build;
    // Checks every field of the unpacked fixture.
    std::function<void(const ProtobufCMessage *)> check;
};

const SchemaCase kCases[] = {
    { "EphemeralKeypair", &zivra__proto__ephemeral_keypair__descriptor, "zivra.proto.EphemeralKeypair",
      "08ac02"
      "12024142"
      "1a0173",
      [] {
          Zivra__Proto__EphemeralKeypair m;
          zivra__proto__ephemeral_keypair__init(&m);
          m.has_identifier = 1;
          m.identifier = 300;
          setBytes(&m.ec_key, &m.has_ec_key, "AB");
          setBytes(&m.key_signature, &m.has_key_signature, "s");
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__EphemeralKeypair *>(base);
          EXPECT_TRUE(m->has_identifier);
          EXPECT_EQ(m->identifier, 300u);
          EXPECT_EQ(bytesOf(m->ec_key), "AB");
          EXPECT_EQ(bytesOf(m->key_signature), "s");
      } },
    { "Identity", &zivra__proto__identity__descriptor, "zivra.proto.Identity",
      "0a026964"
      "12016b"
      "1a0173"
      "2001"
      "2801",
      [] {
          Zivra__Proto__Identity m;
          zivra__proto__identity__init(&m);
          setBytes(&m.identifier, &m.has_identifier, "id");
          setBytes(&m.sig_key, &m.has_sig_key, "k");
          setBytes(&m.signature, &m.has_signature, "s");
          m.has_type = 1;
          m.type = ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE;
          m.has_is_private = 1;
          m.is_private = 1;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__Identity *>(base);
          EXPECT_EQ(bytesOf(m->identifier), "id");
          EXPECT_EQ(bytesOf(m->sig_key), "k");
          EXPECT_EQ(bytesOf(m->signature), "s");
          EXPECT_TRUE(m->has_type);
          EXPECT_EQ(m->type, ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE);
          EXPECT_TRUE(m->has_is_private);
          EXPECT_TRUE(m->is_private);
      } },
    { "IdentityChain", &zivra__proto__identity_chain__descriptor, "zivra.proto.IdentityChain",
      "0a030a0172"
      "12022001",
      [] {
          Zivra__Proto__Identity root, node;
          zivra__proto__identity__init(&root);
          zivra__proto__identity__init(&node);
          setBytes(&root.identifier, &root.has_identifier, "r");
          node.has_type = 1;
          node.type = ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE;
          Zivra__Proto__IdentityChain m;
          zivra__proto__identity_chain__init(&m);
          m.root = &root;
          m.node = &node;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__IdentityChain *>(base);
          ASSERT_NE(m->root, nullptr);
          ASSERT_NE(m->node, nullptr);
          EXPECT_EQ(bytesOf(m->root->identifier), "r");
          EXPECT_FALSE(m->root->has_type);
          EXPECT_FALSE(m->root->is_private);
          EXPECT_EQ(m->node->type, ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE);
      } },
    { "key_exchange_set", &zivra__proto__key_exchange_set__descriptor, "zivra.proto.key_exchange_set",
      "0a0150"
      "12080a016910051a0164"
      "12080a016a10061a0165",
      [] {
          Zivra__Proto__KeyExchangeSet__Exchange a, b;
          zivra__proto__key_exchange_set__exchange__init(&a);
          zivra__proto__key_exchange_set__exchange__init(&b);
          setBytes(&a.identifier, nullptr, "i");
          a.key_id = 5;
          setBytes(&a.exchange_data, nullptr, "d");
          setBytes(&b.identifier, nullptr, "j");
          b.key_id = 6;
          setBytes(&b.exchange_data, nullptr, "e");
          Zivra__Proto__KeyExchangeSet__Exchange *list[] = { &a, &b };
          Zivra__Proto__KeyExchangeSet m;
          zivra__proto__key_exchange_set__init(&m);
          setBytes(&m.sender_pub, nullptr, "P");
          m.n_exchanges = 2;
          m.exchanges = list;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__KeyExchangeSet *>(base);
          EXPECT_EQ(bytesOf(m->sender_pub), "P");
          ASSERT_EQ(m->n_exchanges, 2u);
          EXPECT_EQ(bytesOf(m->exchanges[0]->identifier), "i");
          EXPECT_EQ(m->exchanges[0]->key_id, 5u);
          EXPECT_EQ(bytesOf(m->exchanges[0]->exchange_data), "d");
          EXPECT_EQ(bytesOf(m->exchanges[1]->identifier), "j");
          EXPECT_EQ(m->exchanges[1]->key_id, 6u);
          EXPECT_EQ(bytesOf(m->exchanges[1]->exchange_data), "e");
      } },
    { "packet", &zivra__proto__packet__descriptor, "zivra.proto.packet",
      "0a0168"
      "120170",
      [] {
          Zivra__Proto__Packet m;
          zivra__proto__packet__init(&m);
          setBytes(&m.enc_header, nullptr, "h");
          setBytes(&m.enc_payload, nullptr, "p");
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__Packet *>(base);
          EXPECT_EQ(bytesOf(m->enc_header), "h");
          EXPECT_EQ(bytesOf(m->enc_payload), "p");
      } },
    { "payload", &zivra__proto__payload__descriptor, "zivra.proto.payload",
      "1a0b"
      "0a04083c1001"
      "120163"
      "1807"
      "220162",
      [] {
          Zivra__Proto__Payload__Meta__Ephemerality eph;
          zivra__proto__payload__meta__ephemerality__init(&eph);
          eph.ttl = 60;
          eph.has_bor = 1;
          eph.bor = 1;
          Zivra__Proto__Payload__Meta meta;
          zivra__proto__payload__meta__init(&meta);
          meta.ephemerality_settings = &eph;
          setBytes(&meta.channel_tag, &meta.has_channel_tag, "c");
          meta.has_content_type = 1;
          meta.content_type = 7;
          Zivra__Proto__Payload m;
          zivra__proto__payload__init(&m);
          m.metadata = &meta;
          setBytes(&m.body, nullptr, "b");
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__Payload *>(base);
          ASSERT_NE(m->metadata, nullptr);
          ASSERT_NE(m->metadata->ephemerality_settings, nullptr);
          EXPECT_EQ(m->metadata->ephemerality_settings->ttl, 60u);
          EXPECT_TRUE(m->metadata->ephemerality_settings->has_bor);
          EXPECT_EQ(m->metadata->ephemerality_settings->bor, 1u);
          EXPECT_EQ(bytesOf(m->metadata->channel_tag), "c");
          EXPECT_TRUE(m->metadata->has_content_type);
          EXPECT_EQ(m->metadata->content_type, 7u);
          EXPECT_EQ(bytesOf(m->body), "b");
      } },
    { "Node", &zivra__proto__node__descriptor, "zivra.proto.Node",
      "0a0144"
      "1200"
      "1a020801",
      [] {
          Zivra__Proto__IdentityChain chain;
          zivra__proto__identity_chain__init(&chain);
          Zivra__Proto__EphemeralKeypair keypair;
          zivra__proto__ephemeral_keypair__init(&keypair);
          keypair.has_identifier = 1;
          keypair.identifier = 1;
          Zivra__Proto__Node m;
          zivra__proto__node__init(&m);
          setBytes(&m.devid, &m.has_devid, "D");
          m.id_chain = &chain;
          m.ephemeral_keypair = &keypair;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__Node *>(base);
          EXPECT_EQ(bytesOf(m->devid), "D");
          ASSERT_NE(m->id_chain, nullptr);
          EXPECT_EQ(m->id_chain->root, nullptr);
          ASSERT_NE(m->ephemeral_keypair, nullptr);
          EXPECT_EQ(m->ephemeral_keypair->identifier, 1u);
          EXPECT_FALSE(m->ephemeral_keypair->has_ec_key);
      } },
    { "root_keys", &zivra__proto__root_keys__descriptor, "zivra.proto.root_keys",
      "0801"
      "120161"
      "1a0162"
      "220163",
      [] {
          Zivra__Proto__RootKeys m;
          zivra__proto__root_keys__init(&m);
          m.version = 1;
          setBytes(&m.node_storage_root, &m.has_node_storage_root, "a");
          setBytes(&m.remote_storage_root, &m.has_remote_storage_root, "b");
          setBytes(&m.node_signature_root, &m.has_node_signature_root, "c");
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__RootKeys *>(base);
          EXPECT_EQ(m->version, 1u);
          EXPECT_EQ(bytesOf(m->node_storage_root), "a");
          EXPECT_EQ(bytesOf(m->remote_storage_root), "b");
          EXPECT_EQ(bytesOf(m->node_signature_root), "c");
      } },
    { "storage_keys", &zivra__proto__storage_keys__descriptor, "zivra.proto.storage_keys",
      "0802"
      "12016c"
      "1a0172",
      [] {
          Zivra__Proto__StorageKeys m;
          zivra__proto__storage_keys__init(&m);
          m.version = 2;
          setBytes(&m.local_storage, &m.has_local_storage, "l");
          setBytes(&m.remote_storage, &m.has_remote_storage, "r");
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__StorageKeys *>(base);
          EXPECT_EQ(m->version, 2u);
          EXPECT_EQ(bytesOf(m->local_storage), "l");
          EXPECT_EQ(bytesOf(m->remote_storage), "r");
      } },
    { "ctx", &zivra__proto__ctx__descriptor, "zivra.proto.ctx",
      "0a020801"
      "1200",
      [] {
          Zivra__Proto__StorageKeys storage;
          zivra__proto__storage_keys__init(&storage);
          storage.version = 1;
          Zivra__Proto__IdentityChain chain;
          zivra__proto__identity_chain__init(&chain);
          Zivra__Proto__Ctx m;
          zivra__proto__ctx__init(&m);
          m.storage = &storage;
          m.id_chain = &chain;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__Ctx *>(base);
          ASSERT_NE(m->storage, nullptr);
          EXPECT_EQ(m->storage->version, 1u);
          EXPECT_FALSE(m->storage->has_local_storage);
          EXPECT_NE(m->id_chain, nullptr);
      } },
    { "HandshakeV1 seed", &zivra__proto__handshake_v1__descriptor, "zivra.proto.HandshakeV1",
      "1207"
      "1200"
      "1a0165"
      "2001",
      [] {
          Zivra__Proto__IdentityChain chain;
          zivra__proto__identity_chain__init(&chain);
          Zivra__Proto__HandshakeV1__Seed seed;
          zivra__proto__handshake_v1__seed__init(&seed);
          seed.id_chain = &chain;
          setBytes(&seed.ephemeral_pubkey, &seed.has_ephemeral_pubkey, "e");
          seed.has_identity_required = 1;
          seed.identity_required = 1;
          Zivra__Proto__HandshakeV1 m;
          zivra__proto__handshake_v1__init(&m);
          m.message_case = ZIVRA__PROTO__HANDSHAKE_V1__MESSAGE_SEED;
          m.seed = &seed;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__HandshakeV1 *>(base);
          ASSERT_EQ(m->message_case, ZIVRA__PROTO__HANDSHAKE_V1__MESSAGE_SEED);
          EXPECT_NE(m->seed->id_chain, nullptr);
          EXPECT_EQ(bytesOf(m->seed->ephemeral_pubkey), "e");
          EXPECT_TRUE(m->seed->identity_required);
      } },
    { "HandshakeV1 response", &zivra__proto__handshake_v1__descriptor, "zivra.proto.HandshakeV1",
      "1a08"
      "120165"
      "1a0178"
      "2200",
      [] {
          Zivra__Proto__IdentityChain chain;
          zivra__proto__identity_chain__init(&chain);
          Zivra__Proto__HandshakeV1__Response response;
          zivra__proto__handshake_v1__response__init(&response);
          setBytes(&response.ephemeral_pubkey, &response.has_ephemeral_pubkey, "e");
          setBytes(&response.encrypted_response_data, &response.has_encrypted_response_data, "x");
          response.id_chain = &chain;
          Zivra__Proto__HandshakeV1 m;
          zivra__proto__handshake_v1__init(&m);
          m.message_case = ZIVRA__PROTO__HANDSHAKE_V1__MESSAGE_RESPONSE;
          m.response = &response;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__HandshakeV1 *>(base);
          ASSERT_EQ(m->message_case, ZIVRA__PROTO__HANDSHAKE_V1__MESSAGE_RESPONSE);
          EXPECT_EQ(bytesOf(m->response->ephemeral_pubkey), "e");
          EXPECT_EQ(bytesOf(m->response->encrypted_response_data), "x");
          EXPECT_NE(m->response->id_chain, nullptr);
      } },
    { "HandshakeV1ResponseData", &zivra__proto__handshake_v1_response_data__descriptor,
      "zivra.proto.HandshakeV1ResponseData",
      "0a09"
      "0a0173"
      "1001"
      "180a"
      "2014",
      [] {
          Zivra__Proto__TransportRootKey key;
          zivra__proto__transport_root_key__init(&key);
          setBytes(&key.secret, &key.has_secret, "s");
          key.has_cipher_id = key.has_packets_per_evo_send = key.has_packets_per_evo_recv = 1;
          key.cipher_id = 1;
          key.packets_per_evo_send = 10;
          key.packets_per_evo_recv = 20;
          Zivra__Proto__HandshakeV1ResponseData m;
          zivra__proto__handshake_v1_response_data__init(&m);
          m.root_key = &key;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__HandshakeV1ResponseData *>(base);
          ASSERT_NE(m->root_key, nullptr);
          EXPECT_EQ(bytesOf(m->root_key->secret), "s");
          EXPECT_EQ(m->root_key->cipher_id, 1u);
          EXPECT_EQ(m->root_key->packets_per_evo_send, 10u);
          EXPECT_EQ(m->root_key->packets_per_evo_recv, 20u);
      } },
    { "TransportRootKey", &zivra__proto__transport_root_key__descriptor, "zivra.proto.TransportRootKey",
      "0a0173"
      "1001"
      "180a"
      "2014",
      [] {
          Zivra__Proto__TransportRootKey m;
          zivra__proto__transport_root_key__init(&m);
          setBytes(&m.secret, &m.has_secret, "s");
          m.has_cipher_id = m.has_packets_per_evo_send = m.has_packets_per_evo_recv = 1;
          m.cipher_id = 1;
          m.packets_per_evo_send = 10;
          m.packets_per_evo_recv = 20;
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__TransportRootKey *>(base);
          EXPECT_EQ(bytesOf(m->secret), "s");
          EXPECT_EQ(m->cipher_id, 1u);
          EXPECT_EQ(m->packets_per_evo_send, 10u);
          EXPECT_EQ(m->packets_per_evo_recv, 20u);
      } },
    { "StreamKey", &zivra__proto__stream_key__descriptor, "zivra.proto.StreamKey",
      "0a0163"
      "120165"
      "1864"
      "220175",
      [] {
          Zivra__Proto__StreamKey m;
          zivra__proto__stream_key__init(&m);
          setBytes(&m.cipher_key, &m.has_cipher_key, "c");
          setBytes(&m.evolution_key, &m.has_evolution_key, "e");
          m.has_packets_per_evo = 1;
          m.packets_per_evo = 100;
          setBytes(&m.user_data, &m.has_user_data, "u");
          return pack(&m.base);
      },
      [](const ProtobufCMessage *base) {
          auto *m = reinterpret_cast<const Zivra__Proto__StreamKey *>(base);
          EXPECT_EQ(bytesOf(m->cipher_key), "c");
          EXPECT_EQ(bytesOf(m->evolution_key), "e");
          EXPECT_EQ(m->packets_per_evo, 100u);
          EXPECT_EQ(bytesOf(m->user_data), "u");
      } },
};

void PrintTo(const SchemaCase &c, std::ostream *os)
{
    *os << c.name;
}

class SchemaMessage : public testing::TestWithParam<SchemaCase>
{
};

TEST_P(SchemaMessage, PacksToTheHandWrittenWireForm)
{
    const SchemaCase &c = GetParam();
    EXPECT_EQ(c.build().toHex(), QByteArray(c.wireHex));
}

TEST_P(SchemaMessage, UnpacksTheHandWrittenWireForm)
{
    const SchemaCase &c = GetParam();
    const QByteArray wire = QByteArray::fromHex(c.wireHex);
    Unpacked unpacked(c.descriptor, wire);
    ASSERT_NE(unpacked.message, nullptr);
    c.check(unpacked.message);
    // Packing what was parsed gives the same bytes back.
    EXPECT_EQ(pack(unpacked.message).toHex(), QByteArray(c.wireHex));
}

TEST_P(SchemaMessage, DescriptorNamesFollowThePackage)
{
    EXPECT_STREQ(GetParam().descriptor->name, GetParam().fullName);
}

INSTANTIATE_TEST_SUITE_P(Schema, SchemaMessage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SchemaCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

struct RefusedCase
{
    const char *name;
    const ProtobufCMessageDescriptor *descriptor;
    const char *wireHex;
};

// Each lacks a required field (or is not a valid encoding) and must not parse.
const RefusedCase kRefused[] = {
    { "packet_without_payload", &zivra__proto__packet__descriptor, "0a0168" },
    { "packet_without_header", &zivra__proto__packet__descriptor, "120170" },
    { "packet_empty", &zivra__proto__packet__descriptor, "" },
    { "payload_without_body", &zivra__proto__payload__descriptor,
      "1a06"
      "0a04083c1001" },
    { "payload_without_metadata", &zivra__proto__payload__descriptor, "220162" },
    // Metadata and body sent under the unused numbers 1 and 2.
    { "payload_fields_one_and_two", &zivra__proto__payload__descriptor,
      "0a06"
      "0a04083c1001"
      "120162" },
    { "payload_meta_without_ephemerality", &zivra__proto__payload__descriptor,
      "1a03"
      "120163"
      "220162" },
    { "payload_ephemerality_without_ttl", &zivra__proto__payload__descriptor,
      "1a04"
      "0a021001"
      "220162" },
    { "key_exchange_set_without_sender", &zivra__proto__key_exchange_set__descriptor, "12080a016910051a0164" },
    { "exchange_without_identifier", &zivra__proto__key_exchange_set__descriptor,
      "0a0150"
      "120510051a0164" },
    { "exchange_without_key_id", &zivra__proto__key_exchange_set__descriptor,
      "0a0150"
      "12060a01691a0164" },
    { "exchange_without_data", &zivra__proto__key_exchange_set__descriptor,
      "0a0150"
      "12050a01691005" },
    { "root_keys_without_version", &zivra__proto__root_keys__descriptor, "120161" },
    { "storage_keys_without_version", &zivra__proto__storage_keys__descriptor, "12016c" },
    // Not valid encodings: a length past the end, a truncated varint, wire type 7.
    { "packet_truncated_length", &zivra__proto__packet__descriptor,
      "0a0568"
      "120170" },
    { "identity_truncated_varint", &zivra__proto__identity__descriptor, "2080" },
    { "identity_bad_wire_type", &zivra__proto__identity__descriptor, "0f01" },
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class SchemaRefused : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(SchemaRefused, DoesNotParse)
{
    const QByteArray wire = QByteArray::fromHex(GetParam().wireHex);
    Unpacked unpacked(GetParam().descriptor, wire);
    EXPECT_EQ(unpacked.message, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Schema, SchemaRefused, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(Schema, NamesOfNestedMessagesAndEnumValues)
{
    EXPECT_STREQ(zivra__proto__payload__meta__ephemerality__descriptor.name, "zivra.proto.payload.meta.ephemerality");
    EXPECT_STREQ(zivra__proto__key_exchange_set__exchange__descriptor.name, "zivra.proto.key_exchange_set.exchange");
    EXPECT_STREQ(zivra__proto__handshake_v1__seed__descriptor.name, "zivra.proto.HandshakeV1.Seed");
    EXPECT_EQ(ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_ROOT, 0);
    EXPECT_EQ(ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE, 1);
}

TEST(Schema, EmptyMessagesHaveNoPresenceAndPackToNothing)
{
    Zivra__Proto__Identity identity;
    zivra__proto__identity__init(&identity);
    EXPECT_FALSE(identity.has_identifier || identity.has_sig_key || identity.has_signature || identity.has_type
                 || identity.has_is_private);
    EXPECT_FALSE(identity.is_private);
    EXPECT_EQ(zivra__proto__identity__get_packed_size(&identity), 0u);

    Zivra__Proto__KeyExchangeSet set;
    zivra__proto__key_exchange_set__init(&set);
    EXPECT_EQ(set.n_exchanges, 0u);
    EXPECT_EQ(set.exchanges, nullptr);
}

TEST(Schema, PackToBufferMatchesPack)
{
    Zivra__Proto__Packet m;
    zivra__proto__packet__init(&m);
    setBytes(&m.enc_header, nullptr, "header");
    setBytes(&m.enc_payload, nullptr, "payload");
    QByteArray direct(static_cast<qsizetype>(zivra__proto__packet__get_packed_size(&m)), '\0');
    ASSERT_EQ(zivra__proto__packet__pack(&m, reinterpret_cast<uint8_t *>(direct.data())),
              static_cast<size_t>(direct.size()));

    uint8_t scratch[4];
    ProtobufCBufferSimple simple = PROTOBUF_C_BUFFER_SIMPLE_INIT(scratch);
    const size_t written = zivra__proto__packet__pack_to_buffer(&m, &simple.base);
    const QByteArray viaBuffer(reinterpret_cast<const char *>(simple.data), static_cast<qsizetype>(simple.len));
    PROTOBUF_C_BUFFER_SIMPLE_CLEAR(&simple);
    EXPECT_EQ(written, static_cast<size_t>(direct.size()));
    EXPECT_EQ(viaBuffer, direct);
    EXPECT_EQ(direct.toHex(),
              QByteArray("0a06") + QByteArray("header").toHex() + "1207" + QByteArray("payload").toHex());
}

TEST(Schema, TypedUnpackAndFree)
{
    const QByteArray wire = QByteArray::fromHex("0801"
                                                "120161");
    Zivra__Proto__RootKeys *keys = zivra__proto__root_keys__unpack(nullptr, static_cast<size_t>(wire.size()),
                                                                   reinterpret_cast<const uint8_t *>(wire.constData()));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->version, 1u);
    EXPECT_TRUE(keys->has_node_storage_root);
    EXPECT_FALSE(keys->has_remote_storage_root);
    EXPECT_FALSE(keys->has_node_signature_root);
    zivra__proto__root_keys__free_unpacked(keys, nullptr);
    zivra__proto__root_keys__free_unpacked(nullptr, nullptr);
}

TEST(Schema, HandshakeKeepsOnlyOneOfSeedAndResponse)
{
    // Both members on the wire: the one read last is the one kept.
    const QByteArray wire = QByteArray::fromHex("12021a00"
                                                "1a00");
    Unpacked unpacked(&zivra__proto__handshake_v1__descriptor, wire);
    ASSERT_NE(unpacked.message, nullptr);
    auto *m = reinterpret_cast<const Zivra__Proto__HandshakeV1 *>(unpacked.message);
    EXPECT_EQ(m->message_case, ZIVRA__PROTO__HANDSHAKE_V1__MESSAGE_RESPONSE);
    EXPECT_NE(m->response, nullptr);
}

} // namespace
