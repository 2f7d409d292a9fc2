// Packets: one payload encrypted once for many devices, signed by the sender,
// parsed and decoded by each recipient; tampering and truncation are refused
// with the code that names what failed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/zivra_identity.h"
#include "crypto/zivra_key_exchange.h"
#include "crypto/zivra_node.h"
#include "crypto/zivra_payload.h"
#include "crypto_test_util.h"

namespace {

template<typename T, void (*Destroy)(T **)>
struct PkDeleter
{
    void operator()(T *object) const { Destroy(&object); }
};
template<typename T, void (*Destroy)(T **)>
using PkOwned = std::unique_ptr<T, PkDeleter<T, Destroy>>;

using PkChain = PkOwned<zivra_identity_chain, zivra_identity_chain_destroy>;
using PkNode = PkOwned<zivra_node, zivra_node_destroy>;
using PkKeypair = PkOwned<zivra_ephemeral_keypair, zivra_ephemeral_keypair_destroy>;
using PkPayload = PkOwned<zivra_payload, zivra_payload_destroy>;
using PkSet = PkOwned<zivra_key_exchange_set, zivra_key_exchange_set_destroy>;

void destroyNodeArray(zivra_array **array)
{
    zivra_node_array_destroy(array);
}
using PkNodeArray = PkOwned<zivra_array, destroyNodeArray>;

constexpr qsizetype kSignatureSize = 143; // serialized P-521 ECDSA result
constexpr int kMaxRecipients = 50;

const zivra_crypto_engine *engine()
{
    static const zivra_crypto_engine e = zivra_crypto_engine_get_default();
    return &e;
}

Buffer randomBytes(uint64_t length)
{
    return Buffer(engine()->crypto_random(length));
}

// The header key as every holder of the sender's public chain computes it.
zivra_cipher_key *headerKeyOf(zivra_cipher cipher, const zivra_identity_chain *sender, const zivra_crypto_engine *e)
{
    if (!sender || !sender->root || !sender->node || !e)
        return nullptr;
    return zivra_cipher_key_create(cipher,
                                   e->digest(sender->root->identifier, sender->node->identifier, DIGEST_SHA_256));
}

// One device: its own chain and private ephemeral key, and the node that
// senders hold for it (public keys only).
struct Device
{
    PkChain chain;
    EcKey ephemeral;
    uint64_t keyId = 0;
    Buffer deviceId;
    PkNode node;

    const zivra_buffer *nodeIdentifier() const { return chain->node->identifier; }
};

std::unique_ptr<Device> makeDevice(uint64_t keyId)
{
    auto d = std::make_unique<Device>();
    zivra_identity *root = zivra_identity_create(ZIVRA_IDENTITY_TYPE_ROOT, randomBytes(16).release(),
                                                 engine()->ec_rand_key(&engine()->default_curve), nullptr);
    zivra_identity *node = root ? zivra_node_identity_gen(engine(), root, nullptr) : nullptr;
    d->chain.reset(zivra_identity_chain_create(root, node));
    if (!d->chain)
        return nullptr;
    PkKeypair keypair(zivra_ephemeral_keypair_generate_identity(engine(), keyId, d->chain->node));
    if (!keypair)
        return nullptr;
    d->keyId = keyId;
    d->ephemeral.reset(zivra_ec_key_copy(keypair->key));
    d->deviceId = randomBytes(32);
    Buffer publicChain(zivra_identity_chain_serialize(d->chain.get()));
    zivra_ephemeral_keypair_make_public(keypair.get());
    d->node.reset(zivra_node_create(zivra_buffer_copy(d->deviceId.get()),
                                    zivra_identity_chain_create_from_buffer(publicChain.get(), engine()),
                                    keypair.release()));
    if (!d->ephemeral || !d->deviceId || !d->node)
        return nullptr;
    return d;
}

// Device 0 sends, 1..50 receive, 51 never receives. Made once per process.
const Device &device(int index)
{
    static std::vector<std::unique_ptr<Device>> pool;
    while (static_cast<int>(pool.size()) <= index) {
        pool.push_back(makeDevice(1000 + pool.size()));
        if (!pool.back())
            throw std::runtime_error("could not make a test device");
    }
    return *pool[index];
}
const Device &sender()
{
    return device(0);
}
const Device &recipient(int i)
{
    return device(1 + i);
}
const Device &outsider()
{
    return device(kMaxRecipients + 1);
}

zivra_payload *makePayload()
{
    static const char tag[] = "conversation-8f2c";
    Buffer body = randomBytes(200);
    return zivra_payload_create(
        zivra_packet_meta_create(3600, 10, zivra_buffer_create(reinterpret_cast<const uint8_t *>(tag), sizeof tag - 1),
                                 7),
        body.release());
}

bool samePayload(const zivra_payload *a, const zivra_payload *b)
{
    return a && b && a->meta->ttl == b->meta->ttl && a->meta->bor == b->meta->bor
        && a->meta->content_type == b->meta->content_type
        && toBytes(a->meta->channel_tag) == toBytes(b->meta->channel_tag) && toBytes(a->body) == toBytes(b->body);
}

struct Encoded
{
    PkPayload payload;
    CipherKey payloadKey;
    Packet packet;
    Buffer bytes;
};

Encoded encode(int recipientCount, uint8_t version)
{
    Encoded out;
    PkNodeArray nodes(zivra_node_array_new(recipientCount));
    for (int i = 0; i < recipientCount; ++i)
        zivra_node_array_set_item(nodes.get(), i, recipient(i).node.get());
    CipherKey headerKey(headerKeyOf(engine()->default_cipher, sender().chain.get(), engine()));
    out.payload.reset(makePayload());
    out.payloadKey.reset(engine()->cipher_key_random(CIPHER_AES256_GCM));
    EcKey exchangeKey(engine()->ec_rand_key(&engine()->default_curve));
    out.packet.reset(zivra_packet_create_from_components(engine(), headerKey.get(), out.payloadKey.get(),
                                                         exchangeKey.get(), out.payload.get(), nodes.get(),
                                                         sender().chain.get(), version));
    out.bytes.reset(zivra_packet_serialize(out.packet.get()));
    return out;
}

// What opening a packet came to, by the codes of the parse and decode results.
enum class Result {
    Refused,
    InvalidInput,
    MacInvalid,
    Corrupt,
    NodeNotFound,
    KeyExchangeFailed,
    Decoded,
    Inconsistent
};

const char *nameOf(Result r)
{
    switch (r) {
    case Result::Refused:
        return "packet bytes refused";
    case Result::InvalidInput:
        return "ERROR_INVALID_INPUT";
    case Result::MacInvalid:
        return "ERROR_MAC_INVALID / PACKET_SIGNATURE_INVALID";
    case Result::Corrupt:
        return "ERROR_CORRUPT_PACKET / PACKET_SIGNATURE_VALID";
    case Result::NodeNotFound:
        return "ERROR_NODE_NOT_FOUND / PACKET_SIGNATURE_VALID";
    case Result::KeyExchangeFailed:
        return "decode ERROR_KEY_EXCHANGE_FAILED";
    case Result::Decoded:
        return "decoded";
    case Result::Inconsistent:
        return "codes and contents disagree";
    }
    return "?";
}

struct Opened
{
    Result result = Result::Refused;
    PkPayload payload;
    CipherKey payloadKey;
    uint64_t keyId = 0;
};

Result classifyParse(const zivra_parse_result *p)
{
    const bool valid = p->sig_status == PACKET_SIGNATURE_VALID;
    switch (p->err) {
    case E_SUCCESS:
        return valid && p->key_exchange_set && p->enc_payload ? Result::Decoded : Result::Inconsistent;
    case ERROR_MAC_INVALID:
        return p->sig_status == PACKET_SIGNATURE_INVALID ? Result::MacInvalid : Result::Inconsistent;
    case ERROR_CORRUPT_PACKET:
        return valid && !p->key_exchange_set ? Result::Corrupt : Result::Inconsistent;
    case ERROR_NODE_NOT_FOUND:
        return valid && !p->key_exchange_set ? Result::NodeNotFound : Result::Inconsistent;
    case ERROR_INVALID_INPUT:
        return Result::InvalidInput;
    default:
        return Result::Inconsistent;
    }
}

// Parses as `receiver` looking up `lookup`'s exchange, then decodes with the
// receiver's key, device id and chain.
Opened openAs(const zivra_packet *packet, const Device &receiver, const zivra_buffer *lookup,
              const Device &from = sender())
{
    Opened o;
    ParseResult parsed(zivra_parse_result_from_packet(engine(), packet, lookup, headerKeyOf, from.chain.get()));
    if (!parsed) {
        o.result = Result::Inconsistent;
        return o;
    }
    o.result = classifyParse(parsed.get());
    if (o.result != Result::Decoded)
        return o;
    if (parsed->key_exchange)
        o.keyId = parsed->key_exchange->key_id;
    DecodeResult decoded(zivra_decode_result_from_parse_result(packet, engine(), parsed.get(), receiver.deviceId.get(),
                                                               receiver.ephemeral.get(), receiver.chain.get(),
                                                               from.chain.get()));
    if (!decoded) {
        o.result = Result::Inconsistent;
    } else if (decoded->err == ERROR_KEY_EXCHANGE_FAILED) {
        o.result =
            !decoded->decrypted_payload && !decoded->payload_key ? Result::KeyExchangeFailed : Result::Inconsistent;
    } else if (decoded->err == E_SUCCESS && decoded->decrypted_payload && decoded->payload_key) {
        o.payload.reset(decoded->decrypted_payload);
        o.payloadKey.reset(decoded->payload_key);
        decoded->decrypted_payload = nullptr;
        decoded->payload_key = nullptr;
    } else {
        o.result = Result::Inconsistent;
    }
    return o;
}

Opened openBytes(const QByteArray &bytes, const Device &receiver)
{
    Buffer buffer = toBuffer(bytes);
    Packet packet(zivra_packet_create_from_buffer(buffer.get()));
    if (!packet)
        return Opened {};
    return openAs(packet.get(), receiver, receiver.nodeIdentifier());
}

// The serialized signature by its layout: curve and digest nibbles, padding
// length, zero padding, DER.
QByteArray signatureByLayout(const zivra_ecdsa_result *signature)
{
    const QByteArray der = toBytes(signature->signature);
    const int padding = static_cast<int>(kSignatureSize) - 2 - der.size();
    QByteArray out;
    out.append(static_cast<char>(signature->curve.curve_id * 16 + signature->digest.digest_id));
    out.append(static_cast<char>(padding));
    out.append(QByteArray(padding, '\0'));
    out.append(der);
    return out;
}

QByteArray flipped(QByteArray bytes, qsizetype bit)
{
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

// The same content signed again by the sender, so the checks after the
// signature see the change.
Packet resigned(uint8_t version, const QByteArray &content)
{
    Buffer c = toBuffer(content);
    const zivra_ec_key *key = sender().chain->node->signing_key;
    EcdsaResult signature(engine()->ec_sign(key, c.get(), DIGEST_SHA_512));
    return Packet(zivra_packet_create(version, c.release(), signature.release()));
}

// Reads a protobuf varint at `pos`, advancing it.
uint64_t readVarint(const QByteArray &bytes, qsizetype &pos)
{
    uint64_t value = 0;
    for (int shift = 0; pos < bytes.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<uint8_t>(bytes[pos++]);
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// Where the two encrypted halves sit inside the packed `packet` message.
struct ContentLayout
{
    qsizetype headerStart = 0, headerEnd = 0, payloadStart = 0, payloadEnd = 0;
};

ContentLayout layoutOf(const QByteArray &content)
{
    ContentLayout l;
    qsizetype pos = 0;
    EXPECT_EQ(static_cast<uint8_t>(content[pos++]), 0x0a); // field 1, bytes
    const uint64_t headerLength = readVarint(content, pos);
    l.headerStart = pos;
    l.headerEnd = pos + static_cast<qsizetype>(headerLength);
    pos = l.headerEnd;
    EXPECT_EQ(static_cast<uint8_t>(content[pos++]), 0x12); // field 2, bytes
    const uint64_t payloadLength = readVarint(content, pos);
    l.payloadStart = pos;
    l.payloadEnd = pos + static_cast<qsizetype>(payloadLength);
    EXPECT_EQ(l.payloadEnd, content.size());
    return l;
}

// ---------------------------------------------------------------------------

struct RoundTripCase
{
    uint8_t version;
    int recipients;
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << "version " << int(c.version) << ", " << c.recipients << " recipients";
}

class PacketRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(PacketRoundTrip, DecryptsOnEveryRecipientAndOnNoOtherDevice)
{
    const auto [version, count] = GetParam();
    Encoded e = encode(count, version);
    ASSERT_TRUE(e.packet);
    ASSERT_TRUE(e.bytes);
    EXPECT_EQ(e.packet->version, version);

    // The packet bytes by their layout; version 2 readers take only the low
    // four bits of the curve byte, so its high bits carry anything.
    const uint8_t curveByte = version == ZIVRA_PACKET_VERSION_2 ? 0xF0 : 0x00;
    QByteArray byLayout;
    byLayout.append(static_cast<char>(version));
    byLayout.append(static_cast<char>(curveByte));
    byLayout.append(toBytes(e.packet->content));
    byLayout.append(signatureByLayout(e.packet->signature));
    QByteArray written = toBytes(e.bytes.get());
    ASSERT_EQ(written.size(), byLayout.size());
    EXPECT_EQ(written[1], '\0');
    EXPECT_EQ(written.mid(2), byLayout.mid(2));
    EXPECT_EQ(written[0], byLayout[0]);

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("recipient " + std::to_string(i));
        Opened o = openBytes(byLayout, recipient(i));
        ASSERT_EQ(o.result, Result::Decoded) << nameOf(o.result);
        EXPECT_TRUE(samePayload(o.payload.get(), e.payload.get()));
        EXPECT_EQ(toBytes(o.payloadKey->key_data), toBytes(e.payloadKey->key_data));
        EXPECT_EQ(o.keyId, recipient(i).keyId);
    }

    Buffer bytes = toBuffer(byLayout);
    Packet packet(zivra_packet_create_from_buffer(bytes.get()));
    ASSERT_TRUE(packet);
    // A device that is not among the recipients finds no exchange of its own...
    Opened o = openAs(packet.get(), outsider(), outsider().nodeIdentifier());
    EXPECT_EQ(o.result, Result::NodeNotFound) << nameOf(o.result);
    // ...and cannot unwrap a recipient's exchange with its own key.
    o = openAs(packet.get(), outsider(), recipient(0).nodeIdentifier());
    EXPECT_EQ(o.result, Result::KeyExchangeFailed) << nameOf(o.result);
    // Another recipient's key does not open the first recipient's exchange.
    if (count > 1) {
        o = openAs(packet.get(), recipient(1), recipient(0).nodeIdentifier());
        EXPECT_EQ(o.result, Result::KeyExchangeFailed) << nameOf(o.result);
    }
}

INSTANTIATE_TEST_SUITE_P(VersionsAndRecipients, PacketRoundTrip,
                         testing::Values(RoundTripCase { 2, 1 }, RoundTripCase { 2, 2 }, RoundTripCase { 2, 50 },
                                         RoundTripCase { 3, 1 }, RoundTripCase { 3, 2 }, RoundTripCase { 3, 50 },
                                         RoundTripCase { 4, 1 }, RoundTripCase { 4, 2 }, RoundTripCase { 4, 50 }),
                         [](const testing::TestParamInfo<RoundTripCase> &info) {
                             return "v" + std::to_string(info.param.version) + "_"
                                 + std::to_string(info.param.recipients) + "_recipients";
                         });

TEST(Packet, DecodesOnlyForTheDeviceIdItWasWrappedFor)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    const Device &r = recipient(0);
    ParseResult parsed(zivra_parse_result_from_packet(engine(), e.packet.get(), r.nodeIdentifier(), headerKeyOf,
                                                      sender().chain.get()));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->err, E_SUCCESS);
    Buffer otherDeviceId = randomBytes(32);
    DecodeResult decoded(zivra_decode_result_from_parse_result(e.packet.get(), engine(), parsed.get(),
                                                               otherDeviceId.get(), r.ephemeral.get(), r.chain.get(),
                                                               sender().chain.get()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->err, ERROR_KEY_EXCHANGE_FAILED);
    EXPECT_EQ(decoded->decrypted_payload, nullptr);
    EXPECT_EQ(decoded->payload_key, nullptr);
}

TEST(Packet, VersionFourReadAsThreeKeepsTheSignatureButNotTheKey)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.bytes);
    QByteArray bytes = toBytes(e.bytes.get());
    bytes[0] = 3;
    Buffer b = toBuffer(bytes);
    Packet packet(zivra_packet_create_from_buffer(b.get()));
    ASSERT_TRUE(packet);
    const Device &r = recipient(0);
    ParseResult parsed(
        zivra_parse_result_from_packet(engine(), packet.get(), r.nodeIdentifier(), headerKeyOf, sender().chain.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->err, E_SUCCESS);
    EXPECT_EQ(parsed->sig_status, PACKET_SIGNATURE_VALID);
    EXPECT_EQ(openAs(packet.get(), r, r.nodeIdentifier()).result, Result::KeyExchangeFailed);
}

TEST(Packet, ParsedWithoutReceiverHasNoExchangeAndDoesNotDecode)
{
    Encoded e = encode(2, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    ParseResult parsed(
        zivra_parse_result_from_packet(engine(), e.packet.get(), nullptr, headerKeyOf, sender().chain.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->err, E_SUCCESS);
    EXPECT_EQ(parsed->sig_status, PACKET_SIGNATURE_VALID);
    EXPECT_EQ(parsed->key_exchange, nullptr);
    ASSERT_TRUE(parsed->key_exchange_set);
    EXPECT_EQ(zivra_array_get_item_count(parsed->key_exchange_set->exchanges), 2u);
    const Device &r = recipient(0);
    DecodeResult decoded(zivra_decode_result_from_parse_result(e.packet.get(), engine(), parsed.get(), r.deviceId.get(),
                                                               r.ephemeral.get(), r.chain.get(), sender().chain.get()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->err, ERROR_KEY_EXCHANGE_FAILED);

    // The holder of the payload key opens the payload itself, as for its own sent message.
    PkPayload payload(zivra_payload_create_from_cipher(engine(), parsed->enc_payload, e.payloadKey.get()));
    EXPECT_TRUE(samePayload(payload.get(), e.payload.get()));
}

TEST(Packet, SignedByAnotherDeviceIsInvalid)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    // Parsed against a chain that did not sign it.
    const Opened o = openAs(e.packet.get(), recipient(0), recipient(0).nodeIdentifier(), outsider());
    EXPECT_EQ(o.result, Result::MacInvalid) << nameOf(o.result);
}

TEST(Packet, MissingInputsAndForeignCurve)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    const zivra_identity_chain *chain = sender().chain.get();
    const zivra_buffer *id = recipient(0).nodeIdentifier();
    struct Case
    {
        const char *name;
        const zivra_crypto_engine *engine;
        const zivra_packet *packet;
        zivra_header_key_fn fn;
        const zivra_identity_chain *sender;
    };
    const Case cases[] = {
        { "no engine", nullptr, e.packet.get(), headerKeyOf, chain },
        { "no packet", engine(), nullptr, headerKeyOf, chain },
        { "no header-key function", engine(), e.packet.get(), nullptr, chain },
        { "no sender chain", engine(), e.packet.get(), headerKeyOf, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParseResult parsed(zivra_parse_result_from_packet(c.engine, c.packet, id, c.fn, c.sender));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->err, ERROR_INVALID_INPUT);
        EXPECT_EQ(parsed->sig_status, PACKET_SIGNATURE_UNKNOWN);
        EXPECT_EQ(parsed->key_exchange_set, nullptr);
    }

    // A signature that names another curve than the sender's key.
    Packet foreign(zivra_packet_copy(e.packet.get()));
    ASSERT_TRUE(foreign);
    foreign->signature->curve.curve_id = 1;
    ParseResult parsed(zivra_parse_result_from_packet(engine(), foreign.get(), id, headerKeyOf, chain));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->err, ERROR_INVALID_INPUT);
    EXPECT_EQ(parsed->sig_status, PACKET_SIGNATURE_INVALID);
}

TEST(Packet, DecodeNeedsASuccessfulSignedParse)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    const Device &r = recipient(0);
    auto decode = [&](const zivra_parse_result *parsed, const zivra_ec_key *key) {
        return DecodeResult(zivra_decode_result_from_parse_result(e.packet.get(), engine(), parsed, r.deviceId.get(),
                                                                  key, r.chain.get(), sender().chain.get()));
    };
    ParseResult ok(zivra_parse_result_from_packet(engine(), e.packet.get(), r.nodeIdentifier(), headerKeyOf,
                                                  sender().chain.get()));
    ASSERT_TRUE(ok);
    ParseResult corrupt(zivra_parse_result_create_failure(PACKET_SIGNATURE_VALID, ERROR_CORRUPT_PACKET));
    ParseResult unsigned_(zivra_parse_result_copy(ok.get()));
    ASSERT_TRUE(unsigned_);
    unsigned_->sig_status = PACKET_SIGNATURE_UNKNOWN;

    EXPECT_FALSE(decode(nullptr, r.ephemeral.get()));
    EXPECT_FALSE(decode(corrupt.get(), r.ephemeral.get()));
    EXPECT_FALSE(decode(unsigned_.get(), r.ephemeral.get()));
    EXPECT_FALSE(decode(ok.get(), nullptr));
    DecodeResult good = decode(ok.get(), r.ephemeral.get());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->err, E_SUCCESS);
}

TEST(Packet, NoPacketWhenOneRecipientFailsVerification)
{
    // A device whose published key pair is signed by someone else's node identity.
    const Device &good = recipient(0);
    auto forged = makeDevice(77);
    ASSERT_TRUE(forged);
    PkKeypair wrong(zivra_ephemeral_keypair_generate_identity(engine(), 77, outsider().chain->node));
    ASSERT_TRUE(wrong);
    zivra_ephemeral_keypair_make_public(wrong.get());
    ASSERT_TRUE(zivra_node_rotate_keypair(forged->node.get(), wrong.release(), false));

    PkNodeArray nodes(zivra_node_array_new(2));
    zivra_node_array_set_item(nodes.get(), 0, good.node.get());
    zivra_node_array_set_item(nodes.get(), 1, forged->node.get());
    CipherKey headerKey(headerKeyOf(CIPHER_AES256_GCM, sender().chain.get(), engine()));
    CipherKey payloadKey(engine()->cipher_key_random(CIPHER_AES256_GCM));
    EcKey exchangeKey(engine()->ec_rand_key(&engine()->default_curve));
    PkPayload payload(makePayload());
    auto make = [&](zivra_array *array, uint8_t version) {
        return Packet(zivra_packet_create_from_components(engine(), headerKey.get(), payloadKey.get(),
                                                          exchangeKey.get(), payload.get(), array, sender().chain.get(),
                                                          version));
    };
    EXPECT_FALSE(make(nodes.get(), ZIVRA_PACKET_VERSION_4));

    // The good recipient alone is fine; a version without key derivation is not.
    PkNodeArray one(zivra_node_array_new(1));
    zivra_node_array_set_item(one.get(), 0, good.node.get());
    EXPECT_TRUE(make(one.get(), ZIVRA_PACKET_VERSION_4));
    EXPECT_FALSE(make(one.get(), 5));
    EXPECT_FALSE(make(nullptr, ZIVRA_PACKET_VERSION_4));
}

// Edge cases of the byte layout, from a valid version 4 packet.
TEST(Packet, ByteLayoutEdgeCases)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.bytes);
    const QByteArray valid = toBytes(e.bytes.get());
    auto with = [&](int index, char value) {
        QByteArray b = valid;
        b[index] = value;
        return b;
    };
    const qsizetype sigStart = valid.size() - kSignatureSize;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool parses;
    };
    const Case cases[] = {
        { "as written", valid, true },
        { "two bytes", valid.left(2), false },
        { "version 1", with(0, 1), false },
        { "version 5", with(0, 5), false },
        { "version 2, curve byte 0xF0", with(1, '\xF0').replace(0, 1, QByteArray(1, 2)), true },
        { "version 3, curve byte 0xF0", with(1, '\xF0').replace(0, 1, QByteArray(1, 3)), false },
        { "version 4, curve byte 1", with(1, 1), false },
        { "no content", valid.left(2) + valid.mid(sigStart), false },
        { "signature digest SHA-256", with(sigStart, 0x01), false },
        { "signature curve 1", with(sigStart, 0x13), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = toBuffer(c.bytes);
        Packet packet(zivra_packet_create_from_buffer(b.get()));
        EXPECT_EQ(packet != nullptr, c.parses);
        if (packet && c.parses) {
            EXPECT_EQ(toBytes(packet->content), toBytes(e.packet->content));
            EXPECT_EQ(packet->signature->curve.curve_id, 0u);
        }
    }
    EXPECT_FALSE(zivra_packet_create_from_buffer(nullptr));
}

TEST(Packet, SerializeParseAndCopyAgree)
{
    Encoded e = encode(2, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.bytes);
    Packet parsed(zivra_packet_create_from_buffer(e.bytes.get()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, 4);
    EXPECT_EQ(toBytes(parsed->content), toBytes(e.packet->content));
    EXPECT_EQ(toBytes(parsed->signature->signature), toBytes(e.packet->signature->signature));
    Packet copy(zivra_packet_copy(parsed.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->content, parsed->content);
    Buffer again(zivra_packet_serialize(copy.get()));
    EXPECT_EQ(toBytes(again.get()), toBytes(e.bytes.get()));
    EXPECT_EQ(again->length, e.packet->content->length + 2 + kSignatureSize);

    zivra_packet *raw = copy.release();
    zivra_packet_destroy(&raw);
    EXPECT_EQ(raw, nullptr);
    zivra_packet_destroy(&raw);
    zivra_packet_destroy(nullptr);
}

TEST(Packet, ResultObjectsOwnAndCopyTheirParts)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    // Create functions take what they are given even when they fail; the
    // leak checker of the sanitizer build sees any that is dropped.
    EXPECT_FALSE(zivra_encoder_result_create(nullptr, zivra_packet_copy(e.packet.get())));
    EXPECT_FALSE(zivra_encoder_result_create(zivra_cipher_key_copy(e.payloadKey.get()), nullptr));
    EXPECT_FALSE(zivra_packet_create(4, randomBytes(4).release(), nullptr));
    EXPECT_FALSE(zivra_decode_result_create_success(zivra_payload_copy(e.payload.get()), nullptr));
    EXPECT_FALSE(zivra_parse_result_create_success(nullptr, nullptr, nullptr));

    EncoderResult encoded(
        zivra_encoder_result_create(zivra_cipher_key_copy(e.payloadKey.get()), zivra_packet_copy(e.packet.get())));
    ASSERT_TRUE(encoded);
    EncoderResult encodedCopy(zivra_encoder_result_copy(encoded.get()));
    ASSERT_TRUE(encodedCopy);
    EXPECT_NE(encodedCopy->packet, encoded->packet);
    EXPECT_EQ(toBytes(encodedCopy->packet->content), toBytes(e.packet->content));
    EXPECT_EQ(toBytes(encodedCopy->packet_key->key_data), toBytes(e.payloadKey->key_data));

    const Device &r = recipient(0);
    ParseResult parsed(zivra_parse_result_from_packet(engine(), e.packet.get(), r.nodeIdentifier(), headerKeyOf,
                                                      sender().chain.get()));
    ASSERT_TRUE(parsed);
    ParseResult parsedCopy(zivra_parse_result_copy(parsed.get()));
    ASSERT_TRUE(parsedCopy);
    EXPECT_EQ(parsedCopy->err, E_SUCCESS);
    EXPECT_EQ(parsedCopy->sig_status, PACKET_SIGNATURE_VALID);
    ASSERT_TRUE(parsedCopy->key_exchange);
    EXPECT_NE(parsedCopy->key_exchange, parsed->key_exchange);
    EXPECT_EQ(toBytes(parsedCopy->key_exchange->node_identifier), toBytes(r.nodeIdentifier()));
    Buffer a(zivra_cipher_result_serialize(parsed->enc_payload));
    Buffer b(zivra_cipher_result_serialize(parsedCopy->enc_payload));
    EXPECT_EQ(toBytes(a.get()), toBytes(b.get()));

    ParseResult failed(zivra_parse_result_create_failure(PACKET_SIGNATURE_INVALID, ERROR_MAC_INVALID));
    ParseResult failedCopy(zivra_parse_result_copy(failed.get()));
    ASSERT_TRUE(failedCopy);
    EXPECT_EQ(failedCopy->err, ERROR_MAC_INVALID);
    EXPECT_EQ(failedCopy->sig_status, PACKET_SIGNATURE_INVALID);
    EXPECT_EQ(failedCopy->key_exchange_set, nullptr);

    DecodeResult decoded(zivra_decode_result_from_parse_result(e.packet.get(), engine(), parsed.get(), r.deviceId.get(),
                                                               r.ephemeral.get(), r.chain.get(), sender().chain.get()));
    ASSERT_TRUE(decoded);
    DecodeResult decodedCopy(zivra_decode_result_copy(decoded.get()));
    ASSERT_TRUE(decodedCopy);
    EXPECT_EQ(decodedCopy->err, E_SUCCESS);
    EXPECT_NE(decodedCopy->decrypted_payload, decoded->decrypted_payload);
    EXPECT_TRUE(samePayload(decodedCopy->decrypted_payload, e.payload.get()));
    DecodeResult decodeFailed(zivra_decode_result_create_failure(ERROR_KEY_EXCHANGE_FAILED));
    ASSERT_TRUE(decodeFailed);
    EXPECT_EQ(decodeFailed->payload_key, nullptr);

    zivra_decode_result *raw = decodedCopy.release();
    zivra_decode_result_destroy(&raw);
    EXPECT_EQ(raw, nullptr);
}

// ---------------------------------------------------------------------------
// Tampering. Every bit of a small packet is flipped in turn; a large packet
// is sampled. The expected result follows from where the bit lies.

enum Region { VersionByte, CurveByte, Content, SigHeader, SigPadLength, SigPadding, SigDer };

Region regionOf(const QByteArray &packet, qsizetype offset)
{
    const qsizetype sigStart = packet.size() - kSignatureSize;
    if (offset == 0)
        return VersionByte;
    if (offset == 1)
        return CurveByte;
    if (offset < sigStart)
        return Content;
    if (offset == sigStart)
        return SigHeader;
    if (offset == sigStart + 1)
        return SigPadLength;
    const qsizetype padding = static_cast<uint8_t>(packet[sigStart + 1]);
    return offset < sigStart + 2 + padding ? SigPadding : SigDer;
}

bool expected(Region region, Result r)
{
    switch (region) {
    case VersionByte:
    case CurveByte:
    case SigHeader:
        return r == Result::Refused;
    case Content:
    case SigDer:
        return r == Result::MacInvalid;
    case SigPadLength:
        // The DER then starts inside the padding or ends short, or nothing is left.
        return r == Result::Refused || r == Result::MacInvalid;
    case SigPadding:
        // The padding is not examined: the signed content is unchanged.
        return r == Result::Decoded;
    }
    return false;
}

void sweepPacketBits(const Encoded &e, qsizetype stride)
{
    const QByteArray valid = toBytes(e.bytes.get());
    const qsizetype sigStart = valid.size() - kSignatureSize;
    int checked = 0;
    for (qsizetype bit = 0; bit < valid.size() * 8; ++bit) {
        // Sampled runs still take every bit of the leading bytes and the signature.
        if (stride > 1 && bit >= 16 && bit / 8 < sigStart && bit % stride != 0)
            continue;
        const Region region = regionOf(valid, bit / 8);
        Opened o = openBytes(flipped(valid, bit), recipient(0));
        ++checked;
        ASSERT_TRUE(expected(region, o.result))
            << "bit " << bit << " (byte " << bit / 8 << ", region " << region << "): " << nameOf(o.result);
        if (o.result == Result::Decoded) {
            ASSERT_TRUE(samePayload(o.payload.get(), e.payload.get())) << "bit " << bit << ": wrong plaintext";
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(PacketTampering, EveryBitOfASmallPacket)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.bytes);
    sweepPacketBits(e, 1);
}

TEST(PacketTampering, SampledBitsOfALargePacket)
{
    Encoded e = encode(kMaxRecipients, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.bytes);
    sweepPacketBits(e, 101);
}

// Flips inside the signed content, signed again, so the result names what the
// checks after the signature found.
TEST(PacketTampering, EveryBitOfTheContentSignedAgain)
{
    struct Case
    {
        int recipients;
        qsizetype stride; // 1: every bit
    };
    for (const Case c : { Case { 1, 1 }, Case { kMaxRecipients, 89 } }) {
        SCOPED_TRACE(std::to_string(c.recipients) + " recipients");
        Encoded e = encode(c.recipients, ZIVRA_PACKET_VERSION_4);
        ASSERT_TRUE(e.packet);
        const QByteArray content = toBytes(e.packet->content);
        const ContentLayout l = layoutOf(content);
        for (qsizetype bit = 0; bit < content.size() * 8; ++bit) {
            const qsizetype at = bit / 8;
            // Sampled runs still take every bit of the framing and the payload's first bytes.
            const bool always = at < l.headerStart || (at >= l.headerEnd && at < l.payloadStart + 2);
            if (!always && bit % c.stride != 0)
                continue;
            Packet packet = resigned(ZIVRA_PACKET_VERSION_4, flipped(content, bit));
            ASSERT_TRUE(packet);
            Opened o = openAs(packet.get(), recipient(0), recipient(0).nodeIdentifier());
            bool ok;
            if (at >= l.headerStart && at < l.headerEnd)
                ok = o.result == Result::Corrupt;
            else if (at == l.payloadStart)
                // The payload's cipher id: 1 is a known but unauthenticated cipher, the rest unknown.
                ok = o.result == (bit % 8 == 0 ? Result::KeyExchangeFailed : Result::Corrupt);
            else if (at > l.payloadStart)
                ok = o.result == Result::KeyExchangeFailed;
            else
                ok = o.result == Result::Corrupt || o.result == Result::KeyExchangeFailed; // framing
            ASSERT_TRUE(ok) << "content bit " << bit << ": " << nameOf(o.result);
        }
    }
}

// Flips inside the decrypted header (the key-exchange set), encrypted and
// signed again by the sender: never a wrong plaintext.
TEST(PacketTampering, EveryBitOfTheDecryptedHeader)
{
    Encoded e = encode(1, ZIVRA_PACKET_VERSION_4);
    ASSERT_TRUE(e.packet);
    const QByteArray content = toBytes(e.packet->content);
    const ContentLayout l = layoutOf(content);
    Buffer headerBytes = toBuffer(content.mid(l.headerStart, l.headerEnd - l.headerStart));
    Buffer payloadBytes = toBuffer(content.mid(l.payloadStart, l.payloadEnd - l.payloadStart));
    CipherResult encHeader(zivra_cipher_result_from_buffer(headerBytes.get()));
    CipherResult encPayload(zivra_cipher_result_from_buffer(payloadBytes.get()));
    CipherKey headerKey(headerKeyOf(CIPHER_AES256_GCM, sender().chain.get(), engine()));
    PkSet set(zivra_key_exchange_set_create_from_cipher(engine(), encHeader.get(), headerKey.get()));
    ASSERT_TRUE(set);
    Buffer setBytes(zivra_key_exchange_set_serialize(set.get()));
    const QByteArray clear = toBytes(setBytes.get());
    // Where the one exchange's wrapped key sits in the clear header.
    const zivra_key_exchange *exchange = zivra_exchange_array_fetch_item(set->exchanges, 0);
    Buffer wrapped(zivra_cipher_result_serialize(exchange->wrapped_key));
    const qsizetype wrappedAt = clear.indexOf(toBytes(wrapped.get()));
    ASSERT_GE(wrappedAt, 0);

    int decodedSame = 0;
    for (qsizetype bit = 0; bit < clear.size() * 8; ++bit) {
        Buffer tampered = toBuffer(flipped(clear, bit));
        CipherResult reencrypted(engine()->cipher(tampered.get(), nullptr, headerKey.get(), nullptr));
        ASSERT_TRUE(reencrypted);
        Packet packet(zivra_packet_create_with_components(engine(), reencrypted.get(), encPayload.get(),
                                                          sender().chain->node->signing_key, ZIVRA_PACKET_VERSION_4));
        ASSERT_TRUE(packet);
        Opened o = openAs(packet.get(), recipient(0), recipient(0).nodeIdentifier());
        const qsizetype at = bit / 8;
        if (at > wrappedAt && at < wrappedAt + static_cast<qsizetype>(wrapped->length)) {
            ASSERT_EQ(o.result, Result::KeyExchangeFailed) << "header bit " << bit << ": " << nameOf(o.result);
        } else {
            ASSERT_TRUE(o.result == Result::Corrupt || o.result == Result::NodeNotFound
                        || o.result == Result::KeyExchangeFailed || o.result == Result::Decoded)
                << "header bit " << bit << ": " << nameOf(o.result);
        }
        if (o.result == Result::Decoded) {
            ++decodedSame;
            ASSERT_TRUE(samePayload(o.payload.get(), e.payload.get())) << "header bit " << bit << ": wrong plaintext";
        }
    }
    // Only the key id, which merely names the key pair, may change unnoticed
    // (and equivalent encodings of the exchange key's point).
    EXPECT_LT(decodedSame, 8 * 12);
}

TEST(PacketTampering, EveryTruncationIsRefused)
{
    struct Case
    {
        int recipients;
        qsizetype stride;
    };
    for (const Case c : { Case { 1, 1 }, Case { kMaxRecipients, 37 } }) {
        SCOPED_TRACE(std::to_string(c.recipients) + " recipients");
        Encoded e = encode(c.recipients, ZIVRA_PACKET_VERSION_4);
        ASSERT_TRUE(e.bytes);
        const QByteArray valid = toBytes(e.bytes.get());
        for (qsizetype length = 1; length < valid.size(); ++length) {
            const bool nearEnd = length > valid.size() - kSignatureSize - 4;
            if (c.stride > 1 && length % c.stride != 0 && length > 16 && !nearEnd)
                continue;
            const Opened o = openBytes(valid.left(length), recipient(0));
            ASSERT_TRUE(o.result == Result::Refused || o.result == Result::MacInvalid)
                << "length " << length << ": " << nameOf(o.result);
        }
    }
}

} // namespace
