#include "mls/framing/message_protection.h"
#include "mls/framing/framing_p.h"

#include "mls/crypto/labeled.h"

#include <bit>

namespace ZivraMls {

using namespace FramingDetail;
using Kind = FramingError::Kind;

namespace {

constexpr std::string_view kFramedContentTbsLabel = "FramedContentTBS";
constexpr size_t kReuseGuardSize = 4;

FramingError error(Kind kind, std::string message = {})
{
    return FramingError::make(kind, std::move(message));
}

FramingResult<void> check_group_and_epoch(ByteView group_id, uint64_t epoch, const GroupContext &context)
{
    if (!std::equal(group_id.begin(), group_id.end(), context.group_id.begin(), context.group_id.end()))
        return unexpected(error(Kind::WrongGroup));
    if (epoch != context.epoch)
        return unexpected(
            error(Kind::WrongEpoch,
                  "message of epoch " + std::to_string(epoch) + ", state of epoch " + std::to_string(context.epoch)));
    return {};
}

// What each sender may send (RFC 9420 §6.1): members anything, external
// senders and would-be members proposals, a joiner by external commit its
// commit. Only members hold the secret tree, so only they send privately.
FramingResult<void> check_sender(WireFormat wire_format, const FramedContent &content)
{
    const ContentType type = content.content_type();
    if (wire_format != WireFormat::mls_public_message && wire_format != WireFormat::mls_private_message)
        return unexpected(error(Kind::NotAllowed, "content is framed as a public or private message only"));
    if (wire_format == WireFormat::mls_public_message && type == ContentType::application)
        return unexpected(error(Kind::NotAllowed, "application data is sent as a PrivateMessage only"));
    switch (content.sender.sender_type) {
    case SenderType::member:
        return {};
    case SenderType::external:
    case SenderType::new_member_proposal:
        if (type != ContentType::proposal)
            return unexpected(error(Kind::InvalidSender, "this sender may send proposals only"));
        break;
    case SenderType::new_member_commit:
        if (type != ContentType::commit)
            return unexpected(error(Kind::InvalidSender, "a new-member commit sender may send commits only"));
        break;
    default:
        return unexpected(error(Kind::InvalidSender, "reserved sender type"));
    }
    if (wire_format == WireFormat::mls_private_message)
        return unexpected(error(Kind::InvalidSender, "only members send a PrivateMessage"));
    return {};
}

FramingResult<void> check_confirmation_tag_presence(const FramedContent &content, const FramedContentAuthData &auth)
{
    if ((content.content_type() == ContentType::commit) != auth.confirmation_tag.has_value())
        return unexpected(error(Kind::Malformed, "a confirmation tag goes with a commit and only with one"));
    return {};
}

RatchetType ratchet_for(ContentType type)
{
    return type == ContentType::application ? RatchetType::Application : RatchetType::Handshake;
}

FramingError from_secret_tree(const SecretTreeError &failure)
{
    switch (failure.kind) {
    case SecretTreeError::Kind::UnknownLeaf:
        return error(Kind::InvalidSender, failure.message);
    case SecretTreeError::Kind::MissingGenerationKey:
        return error(Kind::MissingGenerationKey, failure.message);
    case SecretTreeError::Kind::GenerationTooFarAhead:
    case SecretTreeError::Kind::GenerationExhausted:
        return error(Kind::GenerationTooFar, failure.message);
    case SecretTreeError::Kind::Crypto:
        break;
    }
    return error(Kind::Crypto, failure.message);
}

template<typename T>
FramingResult<Bytes> encode_checked(const T &value, const char *what)
{
    Codec::Writer out;
    encode(out, value);
    if (!out.ok())
        return unexpected(error(Kind::Malformed, std::string(what) + " does not encode"));
    return out.take();
}

// The per-message nonce: the first bytes XORed with the reuse guard
// (RFC 9420 §6.3.1), so a ratchet state replayed after a crash does not
// reuse a nonce under the same key.
FramingResult<SecretBytes> guarded_nonce(const SecretBytes &nonce, ByteView reuse_guard)
{
    if (nonce.size() < kReuseGuardSize || reuse_guard.size() != kReuseGuardSize)
        return unexpected(error(Kind::Crypto, "nonce shorter than the reuse guard"));
    SecretBytes out(nonce);
    for (size_t i = 0; i < kReuseGuardSize; ++i)
        out[i] ^= reuse_guard[i];
    return out;
}

FramingResult<Bytes> sender_data_aad(const Bytes &group_id, uint64_t epoch, ContentType type)
{
    return encode_checked(SenderDataAAD { group_id, epoch, type }, "SenderDataAAD");
}

} // namespace

size_t padded_length(size_t length, PaddingPolicy policy)
{
    if (policy == PaddingPolicy::None || length < 2)
        return length;
    const unsigned e = unsigned(std::bit_width(length)) - 1; // floor(log2 L) >= 1
    const unsigned s = unsigned(std::bit_width(e)) - 1; // floor(log2 e)
    const size_t mask = (size_t(1) << (e - s - 1)) - 1;
    return (length + mask) & ~mask;
}

FramingResult<AuthenticatedContent> sign_framed_content(const CipherSuiteProvider &suite, WireFormat wire_format,
                                                        FramedContent content, const GroupContext &context,
                                                        ByteView signature_secret_key)
{
    if (auto ok = check_sender(wire_format, content); !ok)
        return unexpected(ok.error());
    if (auto ok = check_group_and_epoch(content.group_id, content.epoch, context); !ok)
        return unexpected(ok.error());
    auto tbs = framed_content_tbs_bytes(wire_format, content, &context);
    if (!tbs)
        return unexpected(from_codec(tbs.error(), "FramedContentTBS"));
    auto signature = sign_with_label(suite, signature_secret_key, kFramedContentTbsLabel, *tbs);
    if (!signature)
        return unexpected(from_crypto(signature.error(), "signing FramedContentTBS"));
    AuthenticatedContent signed_content;
    signed_content.wire_format = wire_format;
    signed_content.content = std::move(content);
    signed_content.auth.signature = std::move(signature).value();
    return signed_content;
}

namespace {

FramingResult<void> verify_tbs(const CipherSuiteProvider &suite, ByteView signature_public_key, ByteView tbs,
                               ByteView signature)
{
    auto verified = verify_with_label(suite, signature_public_key, kFramedContentTbsLabel, tbs, signature);
    if (!verified) {
        const auto failure = verified.error().kind;
        if (failure == CryptoError::Kind::Library || failure == CryptoError::Kind::Unsupported)
            return unexpected(from_crypto(verified.error(), "verifying FramedContentTBS"));
        return unexpected(error(Kind::BadSignature, verified.error().message));
    }
    return {};
}

} // namespace

FramingResult<void> verify_framed_content(const CipherSuiteProvider &suite, const AuthenticatedContent &content,
                                          const GroupContext &context, ByteView signature_public_key)
{
    auto tbs = framed_content_tbs_bytes(content.wire_format, content.content, &context);
    if (!tbs)
        return unexpected(from_codec(tbs.error(), "FramedContentTBS"));
    return verify_tbs(suite, signature_public_key, *tbs, content.auth.signature);
}

FramingResult<Bytes> membership_tag(const CipherSuiteProvider &suite, const AuthenticatedContent &content,
                                    const GroupContext &context, ByteView membership_key)
{
    auto tbm = authenticated_content_tbm_bytes(content.content, content.auth, context);
    if (!tbm)
        return unexpected(from_codec(tbm.error(), "AuthenticatedContentTBM"));
    auto tag = suite.mac(membership_key, *tbm);
    if (!tag)
        return unexpected(from_crypto(tag.error(), "membership tag"));
    return Bytes(tag->begin(), tag->end());
}

FramingResult<PublicMessage> protect_public_message(const CipherSuiteProvider &suite,
                                                    const AuthenticatedContent &content, const GroupContext &context,
                                                    ByteView membership_key)
{
    if (content.wire_format != WireFormat::mls_public_message)
        return unexpected(error(Kind::NotAllowed, "content signed for another wire format"));
    if (auto ok = check_sender(content.wire_format, content.content); !ok)
        return unexpected(ok.error());
    if (auto ok = check_group_and_epoch(content.content.group_id, content.content.epoch, context); !ok)
        return unexpected(ok.error());
    if (auto ok = check_confirmation_tag_presence(content.content, content.auth); !ok)
        return unexpected(ok.error());

    PublicMessage message { content.content, content.auth, std::nullopt };
    if (content.content.sender.sender_type == SenderType::member) {
        auto tag = membership_tag(suite, content, context, membership_key);
        if (!tag)
            return unexpected(tag.error());
        message.membership_tag = std::move(tag).value();
    }
    return message;
}

FramingResult<AuthenticatedContent> unprotect_public_message(const CipherSuiteProvider &suite,
                                                             const PublicMessage &message, const GroupContext &context,
                                                             ByteView membership_key,
                                                             const SignatureKeyLookup &signature_key)
{
    if (auto ok = check_group_and_epoch(message.content.group_id, message.content.epoch, context); !ok)
        return unexpected(ok.error());
    if (auto ok = check_sender(WireFormat::mls_public_message, message.content); !ok)
        return unexpected(ok.error());
    if (auto ok = check_confirmation_tag_presence(message.content, message.auth); !ok)
        return unexpected(ok.error());
    const bool member = message.content.sender.sender_type == SenderType::member;
    if (member != message.membership_tag.has_value())
        return unexpected(error(Kind::Malformed, "a membership tag goes with a member sender and only with one"));

    AuthenticatedContent content { WireFormat::mls_public_message, message.content, message.auth };
    // One encoding of the content serves the membership tag and the signature.
    auto tbs = framed_content_tbs_bytes(content.wire_format, content.content, &context);
    if (!tbs)
        return unexpected(from_codec(tbs.error(), "FramedContentTBS"));
    if (member) {
        auto tbm = authenticated_content_tbm_bytes(*tbs, content.auth, content.content.content_type());
        if (!tbm)
            return unexpected(from_codec(tbm.error(), "AuthenticatedContentTBM"));
        auto expected = suite.mac(membership_key, *tbm);
        if (!expected)
            return unexpected(from_crypto(expected.error(), "membership tag"));
        if (!equal_tags(expected->view(), *message.membership_tag))
            return unexpected(error(Kind::BadMembershipTag));
    }

    const std::optional<Bytes> key = signature_key ? signature_key(content.content) : std::nullopt;
    if (!key)
        return unexpected(error(Kind::InvalidSender, "no signature key for the sender"));
    if (auto ok = verify_tbs(suite, *key, *tbs, content.auth.signature); !ok)
        return unexpected(ok.error());
    return content;
}

FramingResult<PrivateMessage> protect_private_message(const CipherSuiteProvider &suite,
                                                      const AuthenticatedContent &content, SecretTree &secret_tree,
                                                      ByteView sender_data_secret, PaddingPolicy padding)
{
    const FramedContent &framed = content.content;
    if (content.wire_format != WireFormat::mls_private_message)
        return unexpected(error(Kind::NotAllowed, "content signed for another wire format"));
    if (auto ok = check_sender(content.wire_format, framed); !ok)
        return unexpected(ok.error());
    if (auto ok = check_confirmation_tag_presence(framed, content.auth); !ok)
        return unexpected(ok.error());
    const ContentType type = framed.content_type();

    // The plaintext: body, auth, then zero bytes up to the padded length.
    Codec::Writer body;
    encode(body, PrivateMessageContent { framed.content, content.auth, 0 });
    if (!body.ok())
        return unexpected(error(Kind::Malformed, "PrivateMessageContent does not encode"));
    SecretBytes plaintext(body.take());
    const size_t length = plaintext.size();
    const size_t padded = padded_length(length, padding);
    SecretBytes padded_plaintext;
    padded_plaintext.reserve(padded);
    padded_plaintext.assign(plaintext.begin(), plaintext.end());
    padded_plaintext.resize(padded, 0);

    auto content_aad = encode_checked(
        PrivateContentAAD { framed.group_id, framed.epoch, type, framed.authenticated_data }, "PrivateContentAAD");
    if (!content_aad)
        return unexpected(content_aad.error());
    auto sender_aad = sender_data_aad(framed.group_id, framed.epoch, type);
    if (!sender_aad)
        return unexpected(sender_aad.error());

    auto reuse_guard = suite.random_bytes(kReuseGuardSize);
    if (!reuse_guard)
        return unexpected(from_crypto(reuse_guard.error(), "reuse guard"));

    // Advance a copy; the caller's tree moves on only once the message exists.
    SecretTree tree = secret_tree;
    auto key = tree.next_key_and_nonce(LeafIndex(framed.sender.leaf_index), ratchet_for(type));
    if (!key)
        return unexpected(from_secret_tree(key.error()));
    auto nonce = guarded_nonce(key->nonce, *reuse_guard);
    if (!nonce)
        return unexpected(nonce.error());
    auto ciphertext = suite.aead_seal(key->key, *nonce, *content_aad, padded_plaintext);
    if (!ciphertext)
        return unexpected(from_crypto(ciphertext.error(), "sealing PrivateMessageContent"));

    SenderData sender_data { framed.sender.leaf_index, key->generation, {} };
    std::copy(reuse_guard->begin(), reuse_guard->end(), sender_data.reuse_guard.begin());
    auto sender_data_bytes = encode_checked(sender_data, "SenderData");
    if (!sender_data_bytes)
        return unexpected(sender_data_bytes.error());
    auto sender_key = sender_data_key_and_nonce(suite, sender_data_secret, *ciphertext);
    if (!sender_key)
        return unexpected(from_crypto(sender_key.error(), "sender data key"));
    auto encrypted_sender_data = suite.aead_seal(sender_key->key, sender_key->nonce, *sender_aad, *sender_data_bytes);
    if (!encrypted_sender_data)
        return unexpected(from_crypto(encrypted_sender_data.error(), "sealing SenderData"));

    secret_tree = std::move(tree);
    return PrivateMessage { framed.group_id,
                            framed.epoch,
                            type,
                            framed.authenticated_data,
                            std::move(encrypted_sender_data).value(),
                            std::move(ciphertext).value() };
}

FramingResult<AuthenticatedContent>
unprotect_private_message(const CipherSuiteProvider &suite, const PrivateMessage &message, const GroupContext &context,
                          SecretTree &secret_tree, ByteView sender_data_secret, const SignatureKeyLookup &signature_key)
{
    if (auto ok = check_group_and_epoch(message.group_id, message.epoch, context); !ok)
        return unexpected(ok.error());
    const ContentType type = message.content_type;
    if (type != ContentType::application && type != ContentType::proposal && type != ContentType::commit)
        return unexpected(error(Kind::Malformed, "reserved content type"));

    auto sender_aad = sender_data_aad(message.group_id, message.epoch, type);
    if (!sender_aad)
        return unexpected(sender_aad.error());
    auto sender_key = sender_data_key_and_nonce(suite, sender_data_secret, message.ciphertext);
    if (!sender_key)
        return unexpected(from_crypto(sender_key.error(), "sender data key"));
    auto sender_data_bytes =
        suite.aead_open(sender_key->key, sender_key->nonce, *sender_aad, message.encrypted_sender_data);
    if (!sender_data_bytes)
        return unexpected(error(Kind::DecryptionFailed, "sender data does not open"));
    auto sender_data = Codec::decodeFromBytes<SenderData>(*sender_data_bytes);
    if (!sender_data)
        return unexpected(from_codec(sender_data.error(), "SenderData"));

    // Take the key from a copy: it is consumed only if the message is valid.
    SecretTree tree = secret_tree;
    auto key = tree.key_and_nonce(LeafIndex(sender_data->leaf_index), ratchet_for(type), sender_data->generation);
    if (!key)
        return unexpected(from_secret_tree(key.error()));
    auto nonce = guarded_nonce(key->nonce, sender_data->reuse_guard);
    if (!nonce)
        return unexpected(nonce.error());
    auto content_aad = encode_checked(
        PrivateContentAAD { message.group_id, message.epoch, type, message.authenticated_data }, "PrivateContentAAD");
    if (!content_aad)
        return unexpected(content_aad.error());
    auto plaintext = suite.aead_open(key->key, *nonce, *content_aad, message.ciphertext);
    if (!plaintext)
        return unexpected(error(Kind::DecryptionFailed, "content does not open"));
    auto private_content = decode_private_message_content(*plaintext, type);
    if (!private_content)
        return unexpected(from_codec(private_content.error(), "PrivateMessageContent"));

    AuthenticatedContent content;
    content.wire_format = WireFormat::mls_private_message;
    content.content.group_id = message.group_id;
    content.content.epoch = message.epoch;
    content.content.sender = Sender::member(sender_data->leaf_index);
    content.content.authenticated_data = message.authenticated_data;
    content.content.content = std::move(private_content->content);
    content.auth = std::move(private_content->auth);
    if (content.content.content_type() != type)
        return unexpected(error(Kind::Malformed, "content type differs from the message's"));
    if (auto ok = check_confirmation_tag_presence(content.content, content.auth); !ok)
        return unexpected(ok.error());

    const std::optional<Bytes> public_key = signature_key ? signature_key(content.content) : std::nullopt;
    if (!public_key)
        return unexpected(error(Kind::InvalidSender, "no signature key for the sender"));
    if (auto ok = verify_framed_content(suite, content, context, *public_key); !ok)
        return unexpected(ok.error());

    secret_tree = std::move(tree);
    return content;
}

} // namespace ZivraMls
