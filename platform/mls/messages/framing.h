// Message framing (RFC 9420 §6): the content every handshake and
// application message carries, its public and private wire forms, the
// exact bytes signatures, tags and AEADs cover, and MLSMessage.
#pragma once

#include "mls/messages/group_info.h"
#include "mls/messages/key_package.h"
#include "mls/messages/proposals.h"
#include "mls/messages/welcome.h"

#include <array>
#include <optional>
#include <variant>

namespace ZivraMls {

enum class WireFormat : uint16_t {
    reserved = 0,
    mls_public_message = 1,
    mls_private_message = 2,
    mls_welcome = 3,
    mls_group_info = 4,
    mls_key_package = 5,
};

enum class ContentType : uint8_t {
    reserved = 0,
    application = 1,
    proposal = 2,
    commit = 3,
};

enum class SenderType : uint8_t {
    reserved = 0,
    member = 1,
    external = 2,
    new_member_proposal = 3,
    new_member_commit = 4,
};

struct Sender
{
    SenderType sender_type = SenderType::member;
    uint32_t leaf_index = 0; // member
    uint32_t sender_index = 0; // external

    static Sender member(uint32_t leaf_index) { return { SenderType::member, leaf_index, 0 }; }
    static Sender external(uint32_t sender_index) { return { SenderType::external, 0, sender_index }; }
    static Sender new_member_proposal() { return { SenderType::new_member_proposal, 0, 0 }; }
    static Sender new_member_commit() { return { SenderType::new_member_commit, 0, 0 }; }

    bool operator==(const Sender &) const = default;
};

// application_data, proposal or commit, as selected by the content type.
using ApplicationData = Bytes;
using FramedBody = std::variant<ApplicationData, Proposal, Commit>;

ContentType content_type_of(const FramedBody &body);

struct FramedContent
{
    Bytes group_id;
    uint64_t epoch = 0;
    Sender sender;
    Bytes authenticated_data;
    FramedBody content;

    ContentType content_type() const { return content_type_of(content); }

    bool operator==(const FramedContent &) const = default;
};

using MAC = Bytes;

struct FramedContentAuthData
{
    Bytes signature;
    // Present exactly for commits.
    std::optional<MAC> confirmation_tag;
    bool operator==(const FramedContentAuthData &) const = default;
};

struct AuthenticatedContent
{
    WireFormat wire_format = WireFormat::mls_public_message;
    FramedContent content;
    FramedContentAuthData auth;
    bool operator==(const AuthenticatedContent &) const = default;
};

struct PublicMessage
{
    FramedContent content;
    FramedContentAuthData auth;
    // Present exactly for member senders.
    std::optional<MAC> membership_tag;
    bool operator==(const PublicMessage &) const = default;
};

struct PrivateMessage
{
    Bytes group_id;
    uint64_t epoch = 0;
    ContentType content_type = ContentType::application;
    Bytes authenticated_data;
    Bytes encrypted_sender_data;
    Bytes ciphertext;
    bool operator==(const PrivateMessage &) const = default;
};

// The plaintext of PrivateMessage.ciphertext: body, auth, then padding of
// zero bytes (any non-zero padding byte is refused on decode).
struct PrivateMessageContent
{
    FramedBody content;
    FramedContentAuthData auth;
    size_t padding = 0;
    bool operator==(const PrivateMessageContent &) const = default;
};

struct SenderData
{
    uint32_t leaf_index = 0;
    uint32_t generation = 0;
    std::array<uint8_t, 4> reuse_guard {};
    bool operator==(const SenderData &) const = default;
};

struct SenderDataAAD
{
    Bytes group_id;
    uint64_t epoch = 0;
    ContentType content_type = ContentType::application;
    bool operator==(const SenderDataAAD &) const = default;
};

struct PrivateContentAAD
{
    Bytes group_id;
    uint64_t epoch = 0;
    ContentType content_type = ContentType::application;
    Bytes authenticated_data;
    bool operator==(const PrivateContentAAD &) const = default;
};

struct MLSMessage
{
    ProtocolVersion version = ProtocolVersion::mls10;
    std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> message;

    WireFormat wire_format() const { return WireFormat(message.index() + 1); }

    bool operator==(const MLSMessage &) const = default;
};

void encode(Codec::Writer &out, WireFormat value);
void decode(Codec::Reader &in, WireFormat &value);
void encode(Codec::Writer &out, ContentType value);
void decode(Codec::Reader &in, ContentType &value);
void encode(Codec::Writer &out, SenderType value);
void decode(Codec::Reader &in, SenderType &value);
void encode(Codec::Writer &out, const Sender &value);
void decode(Codec::Reader &in, Sender &value);
void encode(Codec::Writer &out, const FramedContent &value);
void decode(Codec::Reader &in, FramedContent &value);
// The auth data's shape depends on the content type, so decoding needs it.
void encode(Codec::Writer &out, const FramedContentAuthData &value, ContentType content_type);
void decode(Codec::Reader &in, FramedContentAuthData &value, ContentType content_type);
void encode(Codec::Writer &out, const AuthenticatedContent &value);
void decode(Codec::Reader &in, AuthenticatedContent &value);
void encode(Codec::Writer &out, const PublicMessage &value);
void decode(Codec::Reader &in, PublicMessage &value);
void encode(Codec::Writer &out, const PrivateMessage &value);
void decode(Codec::Reader &in, PrivateMessage &value);
void encode(Codec::Writer &out, const PrivateMessageContent &value);
// Reads the rest of the input: body of the given type, auth, zero padding.
void decode(Codec::Reader &in, PrivateMessageContent &value, ContentType content_type);
void encode(Codec::Writer &out, const SenderData &value);
void decode(Codec::Reader &in, SenderData &value);
void encode(Codec::Writer &out, const SenderDataAAD &value);
void decode(Codec::Reader &in, SenderDataAAD &value);
void encode(Codec::Writer &out, const PrivateContentAAD &value);
void decode(Codec::Reader &in, PrivateContentAAD &value);
void encode(Codec::Writer &out, const MLSMessage &value);
// Refuses any version but mls10 and unknown wire formats.
void decode(Codec::Reader &in, MLSMessage &value);

// FramedContentTBS: version, wire format, content, and the group context
// when the sender is member or new_member_commit (required then, ignored
// otherwise).
CodecResult<Bytes> framed_content_tbs_bytes(WireFormat wire_format, const FramedContent &content,
                                            const GroupContext *context);
// AuthenticatedContentTBM { FramedContentTBS content_tbs; FramedContentAuthData auth; }
// over which a PublicMessage's membership tag is computed.
CodecResult<Bytes> authenticated_content_tbm_bytes(const FramedContent &content, const FramedContentAuthData &auth,
                                                   const GroupContext &context);
// The same from the PublicMessage's FramedContentTBS already encoded, so
// that one encoding serves the signature and the membership tag.
CodecResult<Bytes> authenticated_content_tbm_bytes(ByteView content_tbs, const FramedContentAuthData &auth,
                                                   ContentType content_type);
// ConfirmedTranscriptHashInput { wire_format, content, signature } and
// InterimTranscriptHashInput { confirmation_tag } (RFC 9420 §8.2). prefix
// goes in front (the interim transcript hash a transcript hash covers too),
// so that a big commit is not copied once more to be hashed.
CodecResult<Bytes> confirmed_transcript_hash_input_bytes(const AuthenticatedContent &content, ByteView prefix = {});
CodecResult<Bytes> interim_transcript_hash_input_bytes(ByteView confirmation_tag);

// PrivateMessageContent decoded from a decrypted plaintext, which it must
// fill exactly.
CodecResult<PrivateMessageContent> decode_private_message_content(ByteView plaintext, ContentType content_type);

} // namespace ZivraMls
