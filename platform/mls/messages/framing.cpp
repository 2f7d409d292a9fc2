#include "mls/messages/framing.h"

#include "mls/messages/codec_util_p.h"

#include <algorithm>

namespace ZivraMls {

namespace {

void encodeBody(Codec::Writer &out, const FramedBody &body)
{
    if (const auto *data = std::get_if<ApplicationData>(&body))
        out.opaque(*data);
    else if (const auto *proposal = std::get_if<Proposal>(&body))
        encode(out, *proposal);
    else
        encode(out, std::get<Commit>(body));
}

void decodeBody(Codec::Reader &in, FramedBody &body, ContentType type)
{
    switch (type) {
    case ContentType::application:
        body = in.opaque();
        break;
    case ContentType::proposal:
        Detail::decodeAlternative<Proposal>(in, body);
        break;
    case ContentType::commit:
        Detail::decodeAlternative<Commit>(in, body);
        break;
    default:
        in.fail("unknown content type");
        break;
    }
}

// FramedContentTBS without the checks of framed_content_tbs_bytes.
void encodeTbs(Codec::Writer &out, WireFormat wire_format, const FramedContent &content, const GroupContext *context)
{
    encode(out, ProtocolVersion::mls10);
    encode(out, wire_format);
    encode(out, content);
    const SenderType type = content.sender.sender_type;
    if (type == SenderType::member || type == SenderType::new_member_commit) {
        if (!context) {
            out.fail();
            return;
        }
        encode(out, *context);
    }
}

} // namespace

ContentType content_type_of(const FramedBody &body)
{
    return ContentType(body.index() + 1);
}

void encode(Codec::Writer &out, WireFormat value)
{
    out.u16(uint16_t(value));
}

void decode(Codec::Reader &in, WireFormat &value)
{
    const uint16_t raw = in.u16();
    if (in.failed())
        return;
    if (raw == 0 || raw > uint16_t(WireFormat::mls_key_package)) {
        in.fail("unknown wire format " + std::to_string(raw));
        return;
    }
    value = WireFormat(raw);
}

void encode(Codec::Writer &out, ContentType value)
{
    out.u8(uint8_t(value));
}

void decode(Codec::Reader &in, ContentType &value)
{
    Detail::readClosedU8(in, value, uint8_t(ContentType::commit), "content type");
}

void encode(Codec::Writer &out, SenderType value)
{
    out.u8(uint8_t(value));
}

void decode(Codec::Reader &in, SenderType &value)
{
    Detail::readClosedU8(in, value, uint8_t(SenderType::new_member_commit), "sender type");
}

void encode(Codec::Writer &out, const Sender &value)
{
    encode(out, value.sender_type);
    switch (value.sender_type) {
    case SenderType::member:
        out.u32(value.leaf_index);
        break;
    case SenderType::external:
        out.u32(value.sender_index);
        break;
    case SenderType::new_member_proposal:
    case SenderType::new_member_commit:
        break;
    default:
        out.fail();
        break;
    }
}

void decode(Codec::Reader &in, Sender &value)
{
    value = Sender {};
    decode(in, value.sender_type);
    if (value.sender_type == SenderType::member)
        value.leaf_index = in.u32();
    else if (value.sender_type == SenderType::external)
        value.sender_index = in.u32();
}

void encode(Codec::Writer &out, const FramedContent &value)
{
    out.opaque(value.group_id);
    out.u64(value.epoch);
    encode(out, value.sender);
    out.opaque(value.authenticated_data);
    encode(out, value.content_type());
    encodeBody(out, value.content);
}

void decode(Codec::Reader &in, FramedContent &value)
{
    value.group_id = in.opaque();
    value.epoch = in.u64();
    decode(in, value.sender);
    value.authenticated_data = in.opaque();
    ContentType type {};
    decode(in, type);
    decodeBody(in, value.content, type);
}

void encode(Codec::Writer &out, const FramedContentAuthData &value, ContentType content_type)
{
    out.opaque(value.signature);
    const bool commit = content_type == ContentType::commit;
    if (commit != value.confirmation_tag.has_value()) {
        out.fail();
        return;
    }
    if (commit)
        out.opaque(*value.confirmation_tag);
}

void decode(Codec::Reader &in, FramedContentAuthData &value, ContentType content_type)
{
    value.signature = in.opaque();
    value.confirmation_tag.reset();
    if (content_type == ContentType::commit) {
        Bytes tag = in.opaque();
        if (in.ok())
            value.confirmation_tag = std::move(tag);
    }
}

void encode(Codec::Writer &out, const AuthenticatedContent &value)
{
    encode(out, value.wire_format);
    encode(out, value.content);
    encode(out, value.auth, value.content.content_type());
}

void decode(Codec::Reader &in, AuthenticatedContent &value)
{
    decode(in, value.wire_format);
    decode(in, value.content);
    if (in.ok())
        decode(in, value.auth, value.content.content_type());
}

void encode(Codec::Writer &out, const PublicMessage &value)
{
    encode(out, value.content);
    encode(out, value.auth, value.content.content_type());
    const bool member = value.content.sender.sender_type == SenderType::member;
    if (member != value.membership_tag.has_value()) {
        out.fail();
        return;
    }
    if (member)
        out.opaque(*value.membership_tag);
}

void decode(Codec::Reader &in, PublicMessage &value)
{
    decode(in, value.content);
    if (in.failed())
        return;
    decode(in, value.auth, value.content.content_type());
    value.membership_tag.reset();
    if (value.content.sender.sender_type == SenderType::member) {
        Bytes tag = in.opaque();
        if (in.ok())
            value.membership_tag = std::move(tag);
    }
}

void encode(Codec::Writer &out, const PrivateMessage &value)
{
    out.opaque(value.group_id);
    out.u64(value.epoch);
    encode(out, value.content_type);
    out.opaque(value.authenticated_data);
    out.opaque(value.encrypted_sender_data);
    out.opaque(value.ciphertext);
}

void decode(Codec::Reader &in, PrivateMessage &value)
{
    value.group_id = in.opaque();
    value.epoch = in.u64();
    decode(in, value.content_type);
    value.authenticated_data = in.opaque();
    value.encrypted_sender_data = in.opaque();
    value.ciphertext = in.opaque();
}

void encode(Codec::Writer &out, const PrivateMessageContent &value)
{
    encodeBody(out, value.content);
    encode(out, value.auth, content_type_of(value.content));
    const Bytes zeros(value.padding, 0);
    out.raw(zeros);
}

void decode(Codec::Reader &in, PrivateMessageContent &value, ContentType content_type)
{
    decodeBody(in, value.content, content_type);
    decode(in, value.auth, content_type);
    const size_t padding = in.remaining();
    const Bytes rest = in.raw(padding);
    if (in.failed())
        return;
    if (std::any_of(rest.begin(), rest.end(), [](uint8_t byte) { return byte != 0; })) {
        in.fail("non-zero padding");
        return;
    }
    value.padding = padding;
}

void encode(Codec::Writer &out, const SenderData &value)
{
    out.u32(value.leaf_index);
    out.u32(value.generation);
    out.raw(value.reuse_guard);
}

void decode(Codec::Reader &in, SenderData &value)
{
    value.leaf_index = in.u32();
    value.generation = in.u32();
    const Bytes guard = in.raw(value.reuse_guard.size());
    if (in.ok())
        std::copy(guard.begin(), guard.end(), value.reuse_guard.begin());
}

void encode(Codec::Writer &out, const SenderDataAAD &value)
{
    out.opaque(value.group_id);
    out.u64(value.epoch);
    encode(out, value.content_type);
}

void decode(Codec::Reader &in, SenderDataAAD &value)
{
    value.group_id = in.opaque();
    value.epoch = in.u64();
    decode(in, value.content_type);
}

void encode(Codec::Writer &out, const PrivateContentAAD &value)
{
    out.opaque(value.group_id);
    out.u64(value.epoch);
    encode(out, value.content_type);
    out.opaque(value.authenticated_data);
}

void decode(Codec::Reader &in, PrivateContentAAD &value)
{
    value.group_id = in.opaque();
    value.epoch = in.u64();
    decode(in, value.content_type);
    value.authenticated_data = in.opaque();
}

void encode(Codec::Writer &out, const MLSMessage &value)
{
    if (value.version != ProtocolVersion::mls10) {
        out.fail();
        return;
    }
    encode(out, value.version);
    encode(out, value.wire_format());
    std::visit([&](const auto &message) { encode(out, message); }, value.message);
}

void decode(Codec::Reader &in, MLSMessage &value)
{
    decode(in, value.version);
    if (in.ok() && value.version != ProtocolVersion::mls10) {
        in.fail("unsupported protocol version");
        return;
    }
    WireFormat format {};
    decode(in, format);
    if (in.failed())
        return;
    switch (format) {
    case WireFormat::mls_public_message:
        return Detail::decodeAlternative<PublicMessage>(in, value.message);
    case WireFormat::mls_private_message:
        return Detail::decodeAlternative<PrivateMessage>(in, value.message);
    case WireFormat::mls_welcome:
        return Detail::decodeAlternative<Welcome>(in, value.message);
    case WireFormat::mls_group_info:
        return Detail::decodeAlternative<GroupInfo>(in, value.message);
    case WireFormat::mls_key_package:
        return Detail::decodeAlternative<KeyPackage>(in, value.message);
    default:
        in.fail("unknown wire format");
        return;
    }
}

CodecResult<Bytes> framed_content_tbs_bytes(WireFormat wire_format, const FramedContent &content,
                                            const GroupContext *context)
{
    const SenderType type = content.sender.sender_type;
    if ((type == SenderType::member || type == SenderType::new_member_commit) && !context)
        return unexpected(CodecError { "FramedContentTBS of a member or new-member commit needs the group context" });
    return Codec::encodeSized([&](Codec::Writer &out) { encodeTbs(out, wire_format, content, context); });
}

CodecResult<Bytes> authenticated_content_tbm_bytes(const FramedContent &content, const FramedContentAuthData &auth,
                                                   const GroupContext &context)
{
    return Codec::encodeSized([&](Codec::Writer &out) {
        encodeTbs(out, WireFormat::mls_public_message, content, &context);
        encode(out, auth, content.content_type());
    });
}

CodecResult<Bytes> authenticated_content_tbm_bytes(ByteView content_tbs, const FramedContentAuthData &auth,
                                                   ContentType content_type)
{
    return Codec::encodeSized([&](Codec::Writer &out) {
        out.raw(content_tbs);
        encode(out, auth, content_type);
    });
}

CodecResult<Bytes> confirmed_transcript_hash_input_bytes(const AuthenticatedContent &content, ByteView prefix)
{
    return Codec::encodeSized([&](Codec::Writer &out) {
        out.raw(prefix);
        encode(out, content.wire_format);
        encode(out, content.content);
        out.opaque(content.auth.signature);
    });
}

CodecResult<Bytes> interim_transcript_hash_input_bytes(ByteView confirmation_tag)
{
    Codec::Writer out;
    out.opaque(confirmation_tag);
    return out.takeChecked();
}

CodecResult<PrivateMessageContent> decode_private_message_content(ByteView plaintext, ContentType content_type)
{
    Codec::Reader in(plaintext);
    PrivateMessageContent content;
    decode(in, content, content_type);
    if (!in.finish())
        return unexpected(in.error());
    return content;
}

} // namespace ZivraMls
