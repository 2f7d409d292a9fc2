// Every wire structure against vectors/mls/messages.json (decode, then
// re-encode to the same bytes), the varint headers of
// vectors/mls/deserialization.json, key package references against
// vectors/mls/welcome.json, and a table of inputs the decoders must refuse.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/messages/messages.h"

#include <cstdio>
#include <functional>
#include <string>

using namespace ZivraMls;
using MlsVectors::hex;

namespace {

// Decodes bytes as T, checks the whole input was used, re-encodes and
// compares. Returns a failure description, empty on success.
template<typename T>
std::string roundTrip(const Bytes &bytes, T *decoded = nullptr)
{
    auto value = Codec::decodeFromBytes<T>(bytes);
    if (!value)
        return "decode: " + value.error().message;
    auto again = Codec::encodeToBytesChecked(*value);
    if (!again)
        return "encode: " + again.error().message;
    if (*again != bytes)
        return "re-encoding differs";
    if (decoded)
        *decoded = std::move(*value);
    return {};
}

// Every field of every case decodes and re-encodes to its bytes, with the
// wire format and content type its name promises; every varint header
// decodes to its length and back (see tests/tools/mlsvectors).
TEST(MlsMessages, EveryFieldOfTheVectorsRoundTrips)
{
    const auto report = MlsVectors::expect_every_case_passes("messages", MlsVectorChecks::check_messages);
    EXPECT_EQ(report.count("fields"), 17 * report.passed);
}

TEST(MlsMessages, VarintHeadersOfTheDeserializationVectors)
{
    MlsVectors::expect_every_case_passes("deserialization", MlsVectorChecks::check_deserialization);
}

// A vector's items are written in place behind its length: at every size
// of the length's varint, alone and nested, the bytes are those of the
// items as one opaque<V>, counted or written, and they read back.
TEST(MlsMessages, VectorLengthsAtEveryVarintSize)
{
    for (size_t length :
         { size_t(0), size_t(1), size_t(63), size_t(64), size_t(16383), size_t(16384), size_t(70000) }) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes items(length);
        for (size_t i = 0; i < length; ++i)
            items[i] = uint8_t(i * 7 + 1);

        Codec::Writer inPlace;
        inPlace.u8(0xee);
        inPlace.vector([&](Codec::Writer &out) { out.raw(items); });
        inPlace.u8(0xff);
        Codec::Writer expected;
        expected.u8(0xee);
        expected.opaque(items);
        expected.u8(0xff);
        ASSERT_TRUE(inPlace.ok());
        EXPECT_EQ(inPlace.bytes(), expected.bytes());

        Codec::Writer nested;
        nested.vector([&](Codec::Writer &outer) {
            outer.vector([&](Codec::Writer &inner) { inner.raw(items); });
            outer.u16(0x1234);
        });
        // Counted first, then written into a buffer of the count's size:
        // the same bytes.
        const auto writeNested = [&](Codec::Writer &out) {
            out.vector([&](Codec::Writer &outer) {
                outer.vector([&](Codec::Writer &inner) { inner.raw(items); });
                outer.u16(0x1234);
            });
        };
        Codec::Writer count { Codec::Writer::CountOnly {} };
        writeNested(count);
        EXPECT_EQ(count.size(), nested.bytes().size());
        EXPECT_TRUE(count.bytes().empty());
        CodecResult<Bytes> sized = Codec::encodeSized(writeNested);
        ASSERT_TRUE(sized);
        EXPECT_EQ(*sized, nested.bytes());

        Codec::Writer innerOpaque;
        innerOpaque.opaque(items);
        innerOpaque.u16(0x1234);
        Codec::Writer nestedExpected;
        nestedExpected.opaque(innerOpaque.bytes());
        EXPECT_EQ(nested.bytes(), nestedExpected.bytes());

        Codec::Reader in(nested.bytes());
        Bytes read;
        in.vector([&](Codec::Reader &outer) {
            outer.vector([&](Codec::Reader &inner) {
                while (inner.ok() && !inner.empty())
                    read.push_back(inner.u8());
            });
            EXPECT_EQ(outer.u16(), 0x1234);
        });
        EXPECT_TRUE(in.finish());
        EXPECT_EQ(read, items);
    }
}

// Inputs that must not decode, each with the structure it is read as.
struct Refusal
{
    const char *name;
    Bytes input;
    std::function<bool(const Bytes &)> decodes;
};

template<typename T>
bool decodesAs(const Bytes &bytes)
{
    return Codec::decodeFromBytes<T>(bytes).has_value();
}

bool decodesAsPrivateContent(ContentType type, const Bytes &bytes)
{
    return decode_private_message_content(bytes, type).has_value();
}

// A PublicMessage from a member with application content: group_id "g",
// epoch 1, leaf 2, no authenticated data, data "hi", signature "s", tag "t".
Bytes publicApplication(uint16_t version, uint16_t wireFormat, uint8_t senderType, uint8_t contentType)
{
    Codec::Writer out;
    out.u16(version);
    out.u16(wireFormat);
    out.opaque(MlsVectors::text("g"));
    out.u64(1);
    out.u8(senderType);
    out.u32(2);
    out.opaque({});
    out.u8(contentType);
    out.opaque(MlsVectors::text("hi"));
    out.opaque(MlsVectors::text("s"));
    out.opaque(MlsVectors::text("t"));
    return out.take();
}

TEST(MlsMessages, PublicMessageBuiltByHandDecodes)
{
    auto message = Codec::decodeFromBytes<MLSMessage>(publicApplication(1, 1, 1, 1));
    ASSERT_TRUE(message) << message.error().message;
    const auto &framed = std::get<PublicMessage>(message->message);
    EXPECT_EQ(framed.content.sender, Sender::member(2));
    EXPECT_EQ(std::get<ApplicationData>(framed.content.content), MlsVectors::text("hi"));
    EXPECT_EQ(framed.membership_tag, MlsVectors::text("t"));
    EXPECT_FALSE(framed.auth.confirmation_tag.has_value());
}

TEST(MlsMessages, MalformedInputIsRefused)
{
    const std::vector<Refusal> refusals = {
        // Codec: a length of 1 in two bytes, the prefix 11, a length
        // beyond the input, an optional flag of 2, a byte after the end.
        { "non-shortest varint", { 0x40, 0x01, 0xaa }, decodesAs<ExternalInit> },
        { "varint prefix 11", { 0xc0, 0x00, 0x00, 0x01, 0x00 }, decodesAs<ExternalInit> },
        { "truncated opaque", { 0x03, 0xaa, 0xbb }, decodesAs<ExternalInit> },
        { "truncated integer", { 0x00, 0x00, 0x01 }, decodesAs<Remove> },
        { "optional flag 2", { 0x00, 0x02 }, decodesAs<Commit> },
        { "trailing bytes", { 0x00, 0x00, 0x00, 0x01, 0xff }, decodesAs<Remove> },
        { "vector item cut by its length", { 0x01, 0x00, 0x00, 0x00 }, decodesAs<RequiredCapabilities> },
        // Closed enums and selectors.
        { "unknown wire format", publicApplication(1, 6, 1, 1), decodesAs<MLSMessage> },
        { "wire format 0", publicApplication(1, 0, 1, 1), decodesAs<MLSMessage> },
        { "unknown content type", publicApplication(1, 1, 1, 4), decodesAs<MLSMessage> },
        { "unknown sender type", publicApplication(1, 1, 5, 1), decodesAs<MLSMessage> },
        { "protocol version 2", publicApplication(2, 1, 1, 1), decodesAs<MLSMessage> },
        { "reserved proposal type", { 0x00, 0x00, 0x00 }, decodesAs<Proposal> },
        { "reserved credential type", { 0x00, 0x00, 0x00 }, decodesAs<Credential> },
        { "unknown node type", { 0x02, 0x01, 0x03 }, decodesAs<RatchetTreeNodes> },
        { "unknown proposal-or-ref type", { 0x03 }, decodesAs<ProposalOrRef> },
        { "unknown PSK type", { 0x03, 0x00, 0x00 }, decodesAs<PreSharedKeyID> },
        // Ratchet tree shape: a parent at index 0, a trailing blank node.
        { "parent node at a leaf index", { 0x05, 0x01, 0x02, 0x00, 0x00, 0x00 }, decodesAs<RatchetTreeNodes> },
        { "ratchet tree ending blank", { 0x01, 0x00 }, decodesAs<RatchetTreeNodes> },
        // Padding of a private message's content: application data "a",
        // empty signature, then padding.
        { "non-zero padding", { 0x01, 0x61, 0x00, 0x00, 0x00, 0x01 },
          [](const Bytes &b) { return decodesAsPrivateContent(ContentType::application, b); } },
        { "commit content without confirmation tag", { 0x00, 0x00, 0x00 },
          [](const Bytes &b) { return decodesAsPrivateContent(ContentType::commit, b); } },
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_FALSE(refusal.decodes(refusal.input));
    }
}

TEST(MlsMessages, PrivateMessageContentPaddingOfZerosIsKept)
{
    const Bytes plain = { 0x01, 0x61, 0x00, 0x00, 0x00, 0x00 };
    auto content = decode_private_message_content(plain, ContentType::application);
    ASSERT_TRUE(content) << content.error().message;
    EXPECT_EQ(content->padding, 3u);
    EXPECT_EQ(std::get<ApplicationData>(content->content), MlsVectors::text("a"));
    EXPECT_EQ(Codec::encodeToBytes(*content), plain);
}

TEST(MlsMessages, CustomCredentialAndProposalTypesRoundTripAsTypeAndBytes)
{
    for (uint16_t type : { 0xFFFF, 0xFFFE, 0x0A0A }) {
        SCOPED_TRACE(type);
        const Credential credential = Credential::custom(CredentialType(type), { 0xde, 0xad });
        const Bytes bytes = Codec::encodeToBytes(credential);
        EXPECT_EQ(bytes, (Bytes { uint8_t(type >> 8), uint8_t(type), 0x02, 0xde, 0xad }));
        Credential decoded;
        EXPECT_EQ(roundTrip<Credential>(bytes, &decoded), "");
        EXPECT_EQ(decoded, credential);
        EXPECT_EQ(decoded.credential_type(), CredentialType(type));
    }
    for (uint16_t type : { 65013, 65200, 8 }) {
        SCOPED_TRACE(type);
        const Proposal proposal { CustomProposal { ProposalType(type), { 0x01, 0x02, 0x03 } } };
        const Bytes bytes = Codec::encodeToBytes(proposal);
        EXPECT_EQ(bytes, (Bytes { uint8_t(type >> 8), uint8_t(type), 0x03, 0x01, 0x02, 0x03 }));
        Proposal decoded;
        EXPECT_EQ(roundTrip<Proposal>(bytes, &decoded), "");
        EXPECT_EQ(decoded, proposal);
        EXPECT_EQ(decoded.proposal_type(), ProposalType(type));
    }
}

TEST(MlsMessages, ValuesWhoseTagAndBodyDisagreeDoNotEncode)
{
    LeafNode leaf;
    leaf.credential = Credential::basic(MlsVectors::text("alice"));
    leaf.leaf_node_source = LeafNodeSource::key_package; // without a lifetime
    EXPECT_FALSE(Codec::encodeToBytesChecked(leaf));
    leaf.lifetime = Lifetime { 1, 2 };
    EXPECT_TRUE(Codec::encodeToBytesChecked(leaf));

    const std::vector<std::pair<const char *, Codec::CodecResult<Bytes>>> results = {
        { "custom credential typed basic",
          Codec::encodeToBytesChecked(Credential::custom(CredentialType::basic, { 0x00 })) },
        { "custom proposal typed add",
          Codec::encodeToBytesChecked(Proposal { CustomProposal { ProposalType::add, {} } }) },
        { "public message from a member without membership tag",
          Codec::encodeToBytesChecked(PublicMessage { FramedContent { {}, 0, Sender::member(0), {}, Bytes {} },
                                                      FramedContentAuthData {}, std::nullopt }) },
        { "commit without confirmation tag",
          Codec::encodeToBytesChecked(AuthenticatedContent { WireFormat::mls_public_message,
                                                             FramedContent { {}, 0, Sender::member(0), {}, Commit {} },
                                                             FramedContentAuthData {} }) },
    };
    for (const auto &[name, result] : results)
        EXPECT_FALSE(result.has_value()) << name;
}

TEST(MlsMessages, SignedBytesFollowTheSourceAndSender)
{
    LeafNode leaf;
    leaf.credential = Credential::basic(MlsVectors::text("alice"));
    leaf.leaf_node_source = LeafNodeSource::update;
    leaf.signature = { 0x55 };
    const Bytes group = MlsVectors::text("group");
    EXPECT_FALSE(leaf_node_tbs_bytes(leaf));
    auto tbs = leaf_node_tbs_bytes(leaf, ByteView(group), 7u);
    ASSERT_TRUE(tbs);
    // The leaf without its signature (its last two bytes), then group_id and leaf_index.
    Bytes expected = Codec::encodeToBytes(leaf);
    expected.resize(expected.size() - 2);
    expected.insert(expected.end(), { 0x05, 'g', 'r', 'o', 'u', 'p', 0x00, 0x00, 0x00, 0x07 });
    EXPECT_EQ(*tbs, expected);

    const FramedContent content { group, 3, Sender::member(1), {}, Bytes { 0x42 } };
    EXPECT_FALSE(framed_content_tbs_bytes(WireFormat::mls_public_message, content, nullptr));
    GroupContext context;
    context.group_id = group;
    auto framed = framed_content_tbs_bytes(WireFormat::mls_public_message, content, &context);
    ASSERT_TRUE(framed);
    Bytes expectedTbs = { 0x00, 0x01, 0x00, 0x01 };
    const Bytes contentBytes = Codec::encodeToBytes(content);
    const Bytes contextBytes = Codec::encodeToBytes(context);
    expectedTbs.insert(expectedTbs.end(), contentBytes.begin(), contentBytes.end());
    expectedTbs.insert(expectedTbs.end(), contextBytes.begin(), contextBytes.end());
    EXPECT_EQ(*framed, expectedTbs);

    // The membership tag's input built on the encoded TBS is the one built
    // from the content.
    FramedContentAuthData auth;
    auth.signature = { 0x01, 0x02, 0x03 };
    auto tbm = authenticated_content_tbm_bytes(content, auth, context);
    auto tbmFromTbs = authenticated_content_tbm_bytes(ByteView(*framed), auth, content.content_type());
    ASSERT_TRUE(tbm && tbmFromTbs);
    EXPECT_EQ(*tbmFromTbs, *tbm);
    EXPECT_EQ(Bytes(tbm->begin(), tbm->begin() + ptrdiff_t(framed->size())), *framed);

    // An external sender's content is signed without the context.
    const FramedContent external { group, 3, Sender::external(0), {}, Bytes { 0x42 } };
    auto externalTbs = framed_content_tbs_bytes(WireFormat::mls_public_message, external, nullptr);
    ASSERT_TRUE(externalTbs);
    EXPECT_EQ(externalTbs->size(), 4 + Codec::encodeToBytes(external).size());
}


TEST(MlsMessages, ExtensionListsAndBodies)
{
    ExternalSenders senders = { ExternalSender { { 0x01, 0x02 }, Credential::basic(MlsVectors::text("ds")) } };
    const ExtensionList list = {
        make_extension(ExtensionType::external_senders, senders),
        Extension { ExtensionType(0xFF00), { 0x09 } },
    };
    EXPECT_FALSE(has_duplicates(list));
    ExtensionList twice = list;
    twice.push_back(Extension { ExtensionType(0xFF00), {} });
    EXPECT_TRUE(has_duplicates(twice));

    const Extension *found = find_extension(list, ExtensionType::external_senders);
    ASSERT_NE(found, nullptr);
    auto parsed = parse_extension<ExternalSenders>(*found);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(*parsed, senders);
    EXPECT_EQ(find_extension(list, ExtensionType::ratchet_tree), nullptr);
    // A body with a byte after it is not the body.
    Extension padded = *found;
    padded.extension_data.push_back(0x00);
    EXPECT_FALSE(parse_extension<ExternalSenders>(padded));
}

// vectors/mls/welcome.json: the Welcome names its joiner by the reference
// of the joiner's key package.
TEST(MlsMessages, KeyPackageReferenceNamesTheWelcomesJoiner)
{
    const QJsonArray cases = MlsVectors::load("welcome");
    ASSERT_GT(cases.size(), 0) << "vectors/mls/welcome.json missing or empty";
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonObject vector = cases[i].toObject();
        const uint16_t suiteNumber = uint16_t(vector["cipher_suite"].toInt());
        SCOPED_TRACE("case " + std::to_string(i) + " suite " + std::to_string(suiteNumber));
        const auto suite = openssl_cipher_suite(suiteNumber);
        ASSERT_NE(suite, nullptr);

        auto keyPackage = Codec::decodeFromBytes<MLSMessage>(hex(vector["key_package"]));
        auto welcome = Codec::decodeFromBytes<MLSMessage>(hex(vector["welcome"]));
        ASSERT_TRUE(keyPackage && welcome);
        ASSERT_EQ(keyPackage->wire_format(), WireFormat::mls_key_package);
        ASSERT_EQ(welcome->wire_format(), WireFormat::mls_welcome);

        auto ref = make_key_package_ref(*suite, std::get<KeyPackage>(keyPackage->message));
        ASSERT_TRUE(ref) << ref.error().message;
        const auto &secrets = std::get<Welcome>(welcome->message).secrets;
        ASSERT_EQ(secrets.size(), 1u);
        EXPECT_EQ(MlsVectors::toHex(secrets[0].new_member), MlsVectors::toHex(*ref));
    }
    std::printf("welcome: %lld key package references\n", static_cast<long long>(cases.size()));
}

} // namespace
