// PublicMessage and PrivateMessage protection: every case of the working
// group's message-protection vectors, then tampered, replayed and foreign
// messages refused with their own error and without touching the secret
// tree, and the padding rule's lengths.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"

#include "mls/crypto/openssl_suite.h"
#include "mls/framing/message_protection.h"
#include "mls/framing/transcript.h"

#include <functional>

using namespace ZivraMls;
using Kind = FramingError::Kind;

namespace {

SignatureKeyLookup key_of(Bytes public_key)
{
    return [public_key = std::move(public_key)](const FramedContent &) { return std::optional<Bytes>(public_key); };
}

} // namespace

// Every case (see tests/tools/mlsvectors): for the proposal, the commit and
// the application data, the file's PublicMessage (not for application
// data, which is refused as one) and PrivateMessage open to it, and ours
// open the same way, padded and not.
TEST(MessageProtection, WorkingGroupVectors)
{
    const auto report =
        MlsVectors::expect_every_case_passes("message-protection", MlsVectorChecks::check_message_protection);
    EXPECT_EQ(report.count("public messages"), 2 * report.passed);
    EXPECT_EQ(report.count("private messages"), 3 * report.passed);
}

// Hand-computed Padmé lengths: E = floor(log2 L), S = floor(log2 E), round
// L up to a multiple of 2^(E - S - 1).
TEST(MessageProtection, PaddingLengths)
{
    struct Case
    {
        size_t length, padded;
    };
    const Case cases[] = {
        { 0, 0 }, // below 2: none
        { 1, 1 }, // below 2: none
        { 2, 2 }, // E = 1, S = 0: multiple of 1
        { 3, 3 }, // E = 1, S = 0: multiple of 1
        { 9, 10 }, // E = 3, S = 1: multiple of 2
        { 100, 104 }, // E = 6, S = 2: multiple of 8
        { 104, 104 }, // already a multiple of 8
        { 1000, 1024 }, // E = 9, S = 3: multiple of 32
    };
    for (const Case &c : cases) {
        EXPECT_EQ(padded_length(c.length, PaddingPolicy::Padme), c.padded) << "L = " << c.length;
        EXPECT_EQ(padded_length(c.length, PaddingPolicy::None), c.length) << "L = " << c.length;
    }
}

class Protection : public ::testing::TestWithParam<uint16_t>
{
protected:
    void SetUp() override
    {
        suite = openssl_cipher_suite(GetParam());
        ASSERT_TRUE(suite);
        auto keys = suite->signature_key_generate();
        auto other = suite->signature_key_generate();
        ASSERT_TRUE(keys && other);
        signature = std::move(keys).value();
        other_public = other->public_key;
        const size_t nh = suite->kdf_extract_size();
        context.cipher_suite = GetParam();
        context.group_id = MlsVectors::text("group");
        context.epoch = 5;
        context.tree_hash = Bytes(nh, 0x01);
        context.confirmed_transcript_hash = Bytes(nh, 0x02);
        encryption_secret = Bytes(nh, 0x03);
        sender_data_secret = Bytes(nh, 0x04);
        membership_key = Bytes(nh, 0x05);
    }

    SecretTree tree() const { return std::move(SecretTree::create(*suite, encryption_secret, LeafCount(4))).value(); }

    AuthenticatedContent signed_content(WireFormat wire_format, FramedBody body) const
    {
        FramedContent content { context.group_id, context.epoch, Sender::member(2), MlsVectors::text("aad"),
                                std::move(body) };
        auto result = sign_framed_content(*suite, wire_format, std::move(content), context, signature.secret_key);
        EXPECT_TRUE(result);
        return result ? std::move(result).value() : AuthenticatedContent {};
    }

    PrivateMessage private_message(SecretTree &sender, PaddingPolicy padding = PaddingPolicy::Padme) const
    {
        auto sealed = protect_private_message(
            *suite, signed_content(WireFormat::mls_private_message, ApplicationData(MlsVectors::text("hello"))), sender,
            sender_data_secret, padding);
        EXPECT_TRUE(sealed);
        return sealed ? std::move(sealed).value() : PrivateMessage {};
    }

    FramingResult<AuthenticatedContent> open(const PrivateMessage &message, SecretTree &receiver,
                                             const SignatureKeyLookup &lookup) const
    {
        return unprotect_private_message(*suite, message, context, receiver, sender_data_secret, lookup);
    }

    std::unique_ptr<CipherSuiteProvider> suite;
    SignatureKeyPair signature;
    Bytes other_public;
    GroupContext context;
    Bytes encryption_secret, sender_data_secret, membership_key;
};

TEST_P(Protection, TamperedPrivateMessageRefusedAndTreeUnchanged)
{
    using Mutation = std::function<void(PrivateMessage &)>;
    struct Case
    {
        const char *name;
        Mutation mutate;
        bool wrong_key;
        bool no_key;
        Kind expected;
    };
    const Case cases[] = {
        { "ciphertext, first byte", [](PrivateMessage &m) { m.ciphertext.front() ^= 1; }, false, false,
          Kind::DecryptionFailed },
        { "ciphertext, last byte", [](PrivateMessage &m) { m.ciphertext.back() ^= 1; }, false, false,
          Kind::DecryptionFailed },
        { "sender data", [](PrivateMessage &m) { m.encrypted_sender_data[2] ^= 1; }, false, false,
          Kind::DecryptionFailed },
        { "authenticated data", [](PrivateMessage &m) { m.authenticated_data.push_back(0); }, false, false,
          Kind::DecryptionFailed },
        { "content type", [](PrivateMessage &m) { m.content_type = ContentType::proposal; }, false, false,
          Kind::DecryptionFailed },
        { "epoch", [](PrivateMessage &m) { m.epoch += 1; }, false, false, Kind::WrongEpoch },
        { "group", [](PrivateMessage &m) { m.group_id.push_back('!'); }, false, false, Kind::WrongGroup },
        { "signature (another key)", [](PrivateMessage &) {}, true, false, Kind::BadSignature },
        { "unknown sender", [](PrivateMessage &) {}, false, true, Kind::InvalidSender },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SecretTree sender = tree();
        const PrivateMessage genuine = private_message(sender);
        PrivateMessage tampered = genuine;
        c.mutate(tampered);

        SecretTree receiver = tree();
        const SignatureKeyLookup lookup = c.no_key
            ? SignatureKeyLookup([](const FramedContent &) { return std::optional<Bytes>(); })
            : key_of(c.wrong_key ? other_public : signature.public_key);
        auto refused = open(tampered, receiver, lookup);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, c.expected) << framing_error_name(refused.error().kind);

        // The key of generation 0 is still there: the genuine message opens.
        EXPECT_EQ(receiver.current_generation(LeafIndex(2), RatchetType::Application), 0u);
        auto opened = open(genuine, receiver, key_of(signature.public_key));
        ASSERT_TRUE(opened) << framing_error_name(opened.error().kind);
        EXPECT_EQ(std::get<ApplicationData>(opened->content.content), MlsVectors::text("hello"));
    }
}

TEST_P(Protection, ReplayedPrivateMessageIsMissingGenerationKey)
{
    SecretTree sender = tree();
    SecretTree receiver = tree();
    const PrivateMessage first = private_message(sender);
    const PrivateMessage second = private_message(sender);
    // Out of order: generation 1 first, then 0, then both again.
    ASSERT_TRUE(open(second, receiver, key_of(signature.public_key)));
    ASSERT_TRUE(open(first, receiver, key_of(signature.public_key)));
    for (const PrivateMessage *replay : { &first, &second }) {
        auto refused = open(*replay, receiver, key_of(signature.public_key));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Kind::MissingGenerationKey);
    }
}

TEST_P(Protection, TamperedPublicMessageRefused)
{
    const AuthenticatedContent content = signed_content(WireFormat::mls_public_message, Proposal { Remove { 1 } });
    auto built = protect_public_message(*suite, content, context, membership_key);
    ASSERT_TRUE(built) << built.error().message;
    const PublicMessage genuine = *built;
    ASSERT_TRUE(unprotect_public_message(*suite, genuine, context, membership_key, key_of(signature.public_key)));

    // A member who knows the membership key can re-tag, so the signature is
    // what stops it; everyone else is stopped by the tag.
    const auto retag = [&](PublicMessage &m) {
        AuthenticatedContent changed { WireFormat::mls_public_message, m.content, m.auth };
        m.membership_tag = *membership_tag(*suite, changed, context, membership_key);
    };
    struct Case
    {
        const char *name;
        std::function<void(PublicMessage &)> mutate;
        Kind expected;
    };
    const Case cases[] = {
        { "membership tag", [](PublicMessage &m) { m.membership_tag->back() ^= 1; }, Kind::BadMembershipTag },
        { "content", [](PublicMessage &m) { m.content.authenticated_data.push_back(0); }, Kind::BadMembershipTag },
        { "signature", [](PublicMessage &m) { m.auth.signature.back() ^= 1; }, Kind::BadMembershipTag },
        { "signature, re-tagged",
          [&](PublicMessage &m) {
              m.auth.signature.back() ^= 1;
              retag(m);
          },
          Kind::BadSignature },
        { "content, re-tagged",
          [&](PublicMessage &m) {
              m.content.authenticated_data.push_back(0);
              retag(m);
          },
          Kind::BadSignature },
        { "no membership tag", [](PublicMessage &m) { m.membership_tag.reset(); }, Kind::Malformed },
        { "epoch", [](PublicMessage &m) { m.content.epoch -= 1; }, Kind::WrongEpoch },
        { "group", [](PublicMessage &m) { m.content.group_id.clear(); }, Kind::WrongGroup },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PublicMessage tampered = genuine;
        c.mutate(tampered);
        auto refused =
            unprotect_public_message(*suite, tampered, context, membership_key, key_of(signature.public_key));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, c.expected) << framing_error_name(refused.error().kind);
    }
}

TEST_P(Protection, NonZeroPaddingRefused)
{
    // Seal by hand what protect_private_message would, but with a padding
    // byte of 1.
    SecretTree sender = tree();
    const AuthenticatedContent content =
        signed_content(WireFormat::mls_private_message, ApplicationData(MlsVectors::text("hello")));
    Codec::Writer body;
    encode(body, PrivateMessageContent { content.content.content, content.auth, 0 });
    Bytes plaintext = body.take();
    plaintext.insert(plaintext.end(), { 0, 0, 1 });
    auto key = sender.next_key_and_nonce(LeafIndex(2), RatchetType::Application);
    ASSERT_TRUE(key);
    const Bytes aad = Codec::encodeToBytes(PrivateContentAAD {
        context.group_id, context.epoch, ContentType::application, content.content.authenticated_data });
    auto ciphertext = suite->aead_seal(key->key, key->nonce, aad, plaintext);
    ASSERT_TRUE(ciphertext);
    auto sender_key = sender_data_key_and_nonce(*suite, sender_data_secret, *ciphertext);
    ASSERT_TRUE(sender_key);
    const Bytes sender_data = Codec::encodeToBytes(SenderData { 2, key->generation, {} });
    const Bytes sender_aad =
        Codec::encodeToBytes(SenderDataAAD { context.group_id, context.epoch, ContentType::application });
    auto encrypted_sender_data = suite->aead_seal(sender_key->key, sender_key->nonce, sender_aad, sender_data);
    ASSERT_TRUE(encrypted_sender_data);
    const PrivateMessage message { context.group_id,         context.epoch,
                                   ContentType::application, content.content.authenticated_data,
                                   *encrypted_sender_data,   *ciphertext };

    SecretTree receiver = tree();
    auto refused = open(message, receiver, key_of(signature.public_key));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Malformed) << framing_error_name(refused.error().kind);
    EXPECT_EQ(receiver.current_generation(LeafIndex(2), RatchetType::Application), 0u);
}

TEST_P(Protection, RefusedContentLeavesSenderTreeUnchanged)
{
    SecretTree sender = tree();
    // A member's content signed for the public wire format, and an external
    // sender's: neither may be sealed privately.
    const AuthenticatedContent public_content =
        signed_content(WireFormat::mls_public_message, Proposal { Remove { 1 } });
    auto refused = protect_private_message(*suite, public_content, sender, sender_data_secret, PaddingPolicy::None);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::NotAllowed);
    AuthenticatedContent external = public_content;
    external.wire_format = WireFormat::mls_private_message;
    external.content.sender = Sender::external(0);
    refused = protect_private_message(*suite, external, sender, sender_data_secret, PaddingPolicy::None);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::InvalidSender);
    EXPECT_EQ(sender.current_generation(LeafIndex(2), RatchetType::Handshake), 0u);
}

INSTANTIATE_TEST_SUITE_P(Suites, Protection, ::testing::Values(uint16_t(1), uint16_t(7)));

// Suite 1 signs with Ed25519 (64-byte signatures) and seals with
// AES-128-GCM (16-byte tag), so the content length is known by hand:
// application data of 33 bytes is 1 + 33, the signature 2 + 64 (64 needs a
// two-byte varint): L = 100, padded to a multiple of 8 (E = 6, S = 2): 104.
TEST(MessageProtection, PaddedCiphertextLength)
{
    auto suite = openssl_cipher_suite(1);
    ASSERT_TRUE(suite);
    auto keys = suite->signature_key_generate();
    ASSERT_TRUE(keys);
    GroupContext context;
    context.cipher_suite = 1;
    context.group_id = MlsVectors::text("g");
    const Bytes secret(32, 0x07);
    for (auto [padding, expected] : { std::pair { PaddingPolicy::None, size_t(100 + 16) },
                                      std::pair { PaddingPolicy::Padme, size_t(104 + 16) } }) {
        auto content =
            sign_framed_content(*suite, WireFormat::mls_private_message,
                                FramedContent { context.group_id, 0, Sender::member(0), {}, ApplicationData(33, 'x') },
                                context, keys->secret_key);
        ASSERT_TRUE(content);
        auto tree = SecretTree::create(*suite, secret, LeafCount(1));
        ASSERT_TRUE(tree);
        auto sealed = protect_private_message(*suite, *content, *tree, secret, padding);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->ciphertext.size(), expected);
        auto receiver = SecretTree::create(*suite, secret, LeafCount(1));
        ASSERT_TRUE(receiver);
        auto opened = unprotect_private_message(*suite, *sealed, context, *receiver, secret, key_of(keys->public_key));
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, *content);
    }
}
