// Transcript hashes, confirmation tags and message protection against
// transcript-hashes.json and message-protection.json.
#include "case_check_p.h"

#include "mls/framing/framing_error.h"
#include "mls/framing/message_protection.h"
#include "mls/framing/transcript.h"

namespace MlsVectorChecks {

using namespace ZivraMls;

namespace {

// A framing result, its error told by kind and message.
template<typename R>
bool framing_ok(CaseCheck &check, const R &result, const std::string &field)
{
    if (result)
        return true;
    check.fail(field, std::string("failed: ") + framing_error_name(result.error().kind) + " " + result.error().message);
    return false;
}

template<typename T>
std::optional<T> decoded(CaseCheck &check, const Bytes &bytes, const std::string &field)
{
    auto value = Codec::decodeFromBytes<T>(bytes);
    if (!check.ok(value, field))
        return std::nullopt;
    return std::move(value).value();
}

// The message inside an encoded MLSMessage, after a trip through the wire.
template<typename T>
std::optional<T> over_the_wire(CaseCheck &check, const T &message, const std::string &field)
{
    MLSMessage wrapped;
    wrapped.message = message;
    auto encoded = Codec::encodeToBytesChecked(wrapped);
    if (!check.ok(encoded, field + " (encode)"))
        return std::nullopt;
    auto back = decoded<MLSMessage>(check, *encoded, field + " (decode)");
    if (!back)
        return std::nullopt;
    const T *inner = std::get_if<T>(&back->message);
    if (!check.that(inner != nullptr, field, "another wire format after decoding"))
        return std::nullopt;
    return *inner;
}

SignatureKeyLookup key_of(Bytes public_key)
{
    return [public_key = std::move(public_key)](const FramedContent &) { return std::optional<Bytes>(public_key); };
}

struct ProtectionCase
{
    std::unique_ptr<CipherSuiteProvider> suite;
    GroupContext context;
    Bytes signature_priv, signature_pub, encryption_secret, sender_data_secret, membership_key;

    std::optional<SecretTree> fresh_tree(CaseCheck &check) const
    {
        auto tree = SecretTree::create(*suite, encryption_secret, LeafCount(2));
        if (!check.ok(tree, "encryption_secret"))
            return std::nullopt;
        return std::move(tree).value();
    }

    FramedContent framed(FramedBody body) const
    {
        return FramedContent { context.group_id, context.epoch, Sender::member(1), {}, std::move(body) };
    }

    // Signs the body for a wire format, with a confirmation tag on commits.
    std::optional<AuthenticatedContent> sign(CaseCheck &check, WireFormat wire_format, FramedBody body,
                                             const std::string &field) const
    {
        auto signed_content =
            sign_framed_content(*suite, wire_format, framed(std::move(body)), context, signature_priv);
        if (!framing_ok(check, signed_content, field + " (sign)"))
            return std::nullopt;
        if (signed_content->content.content_type() == ContentType::commit) {
            auto tag = confirmation_tag(*suite, membership_key, context.confirmed_transcript_hash);
            if (!framing_ok(check, tag, field + " (confirmation tag)"))
                return std::nullopt;
            signed_content->auth.confirmation_tag = *tag;
        }
        return std::move(signed_content).value();
    }
};

// One of proposal, commit, application: the file's messages open to it, and
// ours, built from it, open the same way.
void check_protected_item(CaseCheck &check, const ProtectionCase &c, const QJsonObject &v, const std::string &name,
                          const FramedBody &body)
{
    const bool application = name == "application";
    if (!application) {
        // The given PublicMessage: membership tag and signature check out.
        const Bytes given_bytes = check.hex(v, name + "_pub");
        if (check.failed())
            return;
        const auto given = decoded<MLSMessage>(check, given_bytes, name + "_pub");
        if (!given)
            return;
        const auto *message = std::get_if<PublicMessage>(&given->message);
        if (!check.that(message != nullptr, name + "_pub", "not a PublicMessage"))
            return;
        auto opened =
            unprotect_public_message(*c.suite, *message, c.context, c.membership_key, key_of(c.signature_pub));
        if (!framing_ok(check, opened, name + "_pub (unprotect)"))
            return;
        check.that(opened->content.content == body, name + "_pub", "content is not " + name);
        check.that(opened->content.sender == Sender::member(1), name + "_pub", "sender is not member 1");

        // Ours verifies the same way.
        const auto signed_content = c.sign(check, WireFormat::mls_public_message, body, name + " (our public)");
        if (!signed_content)
            return;
        auto protected_message = protect_public_message(*c.suite, *signed_content, c.context, c.membership_key);
        if (!framing_ok(check, protected_message, name + " (our public, protect)"))
            return;
        const auto wired = over_the_wire(check, *protected_message, name + " (our public)");
        if (!wired)
            return;
        auto reopened =
            unprotect_public_message(*c.suite, *wired, c.context, c.membership_key, key_of(c.signature_pub));
        if (!framing_ok(check, reopened, name + " (our public, unprotect)"))
            return;
        check.that(*reopened == *signed_content, name + " (our public)", "opens to other content");
        check.count("public messages");
    } else {
        // Application data never goes out as a PublicMessage.
        auto refused =
            sign_framed_content(*c.suite, WireFormat::mls_public_message, c.framed(body), c.context, c.signature_priv);
        if (!check.that(!refused, "application (public)", "signed for a PublicMessage"))
            return;
        check.equal_text("application (public, refusal)", framing_error_name(FramingError::Kind::NotAllowed),
                         framing_error_name(refused.error().kind));
        auto forced = c.sign(check, WireFormat::mls_private_message, body, "application (private)");
        if (!forced)
            return;
        forced->wire_format = WireFormat::mls_public_message;
        auto refused_protect = protect_public_message(*c.suite, *forced, c.context, c.membership_key);
        if (!check.that(!refused_protect, "application (public)", "protected as a PublicMessage"))
            return;
        check.equal_text("application (public protect, refusal)", framing_error_name(FramingError::Kind::NotAllowed),
                         framing_error_name(refused_protect.error().kind));
    }

    // The given PrivateMessage opens with a fresh tree.
    const Bytes given_bytes = check.hex(v, name + "_priv");
    if (check.failed())
        return;
    const auto given = decoded<MLSMessage>(check, given_bytes, name + "_priv");
    if (!given)
        return;
    const auto *message = std::get_if<PrivateMessage>(&given->message);
    if (!check.that(message != nullptr, name + "_priv", "not a PrivateMessage"))
        return;
    auto receiver = c.fresh_tree(check);
    if (!receiver)
        return;
    auto opened = unprotect_private_message(*c.suite, *message, c.context, *receiver, c.sender_data_secret,
                                            key_of(c.signature_pub));
    if (!framing_ok(check, opened, name + "_priv (unprotect)"))
        return;
    check.that(opened->content.content == body, name + "_priv", "content is not " + name);
    check.that(opened->content.sender == Sender::member(1), name + "_priv", "sender is not member 1");

    // Ours, padded and not, opens on a receiver's own fresh tree.
    for (PaddingPolicy padding : { PaddingPolicy::None, PaddingPolicy::Padme }) {
        const std::string field =
            name + (padding == PaddingPolicy::None ? " (our private, unpadded)" : " (our private, padded)");
        const auto signed_content = c.sign(check, WireFormat::mls_private_message, body, field);
        auto sender = c.fresh_tree(check);
        if (!signed_content || !sender)
            return;
        auto sealed = protect_private_message(*c.suite, *signed_content, *sender, c.sender_data_secret, padding);
        if (!framing_ok(check, sealed, field + " protect"))
            return;
        const auto wired = over_the_wire(check, *sealed, field);
        auto other_receiver = c.fresh_tree(check);
        if (!wired || !other_receiver)
            return;
        auto reopened = unprotect_private_message(*c.suite, *wired, c.context, *other_receiver, c.sender_data_secret,
                                                  key_of(c.signature_pub));
        if (!framing_ok(check, reopened, field + " unprotect"))
            return;
        check.that(*reopened == *signed_content, field, "opens to other content");
    }
    check.count("private messages");
}

} // namespace

// The commit's confirmation tag verifies with confirmation_key over
// confirmed_transcript_hash_after (and is the tag computed here); updating
// interim_transcript_hash_before with the commit gives both hashes after.
VectorReport check_transcript_hashes(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &v, CaseCheck &check) {
        const auto suite = suite_of(v, check);
        const Bytes content = check.hex(v, "authenticated_content");
        const Bytes confirmed_after = check.hex(v, "confirmed_transcript_hash_after");
        const Bytes interim_after = check.hex(v, "interim_transcript_hash_after");
        const Bytes interim_before = check.hex(v, "interim_transcript_hash_before");
        const Bytes confirmation_key = check.hex(v, "confirmation_key");
        if (check.failed())
            return;
        auto commit = decoded<AuthenticatedContent>(check, content, "authenticated_content");
        if (!commit
            || !check.that(commit->content.content_type() == ContentType::commit, "authenticated_content",
                           "not a commit")
            || !check.that(commit->auth.confirmation_tag.has_value(), "authenticated_content", "no confirmation tag"))
            return;

        framing_ok(check,
                   verify_confirmation_tag(*suite, confirmation_key, confirmed_after, *commit->auth.confirmation_tag),
                   "authenticated_content.auth.confirmation_tag (verify)");
        auto tag = confirmation_tag(*suite, confirmation_key, confirmed_after);
        if (framing_ok(check, tag, "confirmation tag"))
            check.equal("authenticated_content.auth.confirmation_tag", *commit->auth.confirmation_tag, *tag);

        auto hashes = update_transcript_hashes(*suite, interim_before, *commit);
        if (!framing_ok(check, hashes, "transcript hashes"))
            return;
        check.equal("confirmed_transcript_hash_after", confirmed_after, hashes->confirmed_transcript_hash);
        check.equal("interim_transcript_hash_after", interim_after, hashes->interim_transcript_hash);
    });
}

// For the proposal, the commit and the application data: the file's
// PublicMessage (not for application data) and PrivateMessage open to it
// from member 1; ours, signed and protected here, open the same way (the
// private ones padded and not); application data is refused as a
// PublicMessage.
VectorReport check_message_protection(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &v, CaseCheck &check) {
        ProtectionCase c;
        c.suite = suite_of(v, check);
        c.context.cipher_suite = check.cipher_suite(v);
        c.context.group_id = check.hex(v, "group_id");
        c.context.epoch = check.integer(v, "epoch");
        c.context.tree_hash = check.hex(v, "tree_hash");
        c.context.confirmed_transcript_hash = check.hex(v, "confirmed_transcript_hash");
        c.signature_priv = check.hex(v, "signature_priv");
        c.signature_pub = check.hex(v, "signature_pub");
        c.encryption_secret = check.hex(v, "encryption_secret");
        c.sender_data_secret = check.hex(v, "sender_data_secret");
        c.membership_key = check.hex(v, "membership_key");
        const Bytes proposal_bytes = check.hex(v, "proposal");
        const Bytes commit_bytes = check.hex(v, "commit");
        const Bytes application = check.hex(v, "application");
        if (check.failed())
            return;
        const auto proposal = decoded<Proposal>(check, proposal_bytes, "proposal");
        const auto commit = decoded<Commit>(check, commit_bytes, "commit");
        if (!proposal || !commit)
            return;

        check_protected_item(check, c, v, "proposal", *proposal);
        check_protected_item(check, c, v, "commit", *commit);
        check_protected_item(check, c, v, "application", ApplicationData(application));
    });
}

} // namespace MlsVectorChecks
