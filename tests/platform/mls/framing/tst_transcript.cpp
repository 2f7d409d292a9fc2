// Transcript hashes and confirmation tags over every case of the working
// group's transcript-hashes vectors.
#include <gtest/gtest.h>

#include "../mls_vectors.h"

#include "mls/crypto/openssl_suite.h"
#include "mls/framing/transcript.h"

using namespace ZivraMls;
using MlsVectors::hex;
using MlsVectors::toHex;

TEST(Transcript, WorkingGroupVectors)
{
    const QJsonArray cases = MlsVectors::load("transcript-hashes");
    int ran = 0;
    for (const QJsonValue &entry : cases) {
        const QJsonObject v = entry.toObject();
        const auto suite_id = uint16_t(v["cipher_suite"].toInt());
        SCOPED_TRACE("cipher suite " + std::to_string(suite_id));
        auto suite = openssl_cipher_suite(suite_id);
        ASSERT_TRUE(suite);

        auto commit = Codec::decodeFromBytes<AuthenticatedContent>(hex(v["authenticated_content"]));
        ASSERT_TRUE(commit) << commit.error().message;
        ASSERT_EQ(commit->content.content_type(), ContentType::commit);
        ASSERT_TRUE(commit->auth.confirmation_tag);

        const Bytes confirmed_after = hex(v["confirmed_transcript_hash_after"]);
        const Bytes confirmation_key = hex(v["confirmation_key"]);
        EXPECT_TRUE(verify_confirmation_tag(*suite, confirmation_key, confirmed_after, *commit->auth.confirmation_tag));
        auto tag = confirmation_tag(*suite, confirmation_key, confirmed_after);
        ASSERT_TRUE(tag);
        EXPECT_EQ(toHex(*tag), toHex(*commit->auth.confirmation_tag));

        auto hashes = update_transcript_hashes(*suite, hex(v["interim_transcript_hash_before"]), *commit);
        ASSERT_TRUE(hashes) << hashes.error().message;
        EXPECT_EQ(toHex(hashes->confirmed_transcript_hash), toHex(confirmed_after));
        EXPECT_EQ(toHex(hashes->interim_transcript_hash), toHex(hex(v["interim_transcript_hash_after"])));
        ++ran;
    }
    std::printf("transcript-hashes: %d cases\n", ran);
    EXPECT_GT(ran, 0) << "vectors/mls/transcript-hashes.json missing or empty";
}

TEST(Transcript, ConfirmationTagMismatchRefused)
{
    auto suite = openssl_cipher_suite(1);
    ASSERT_TRUE(suite);
    const Bytes key(32, 0x11), confirmed(32, 0x22);
    auto tag = confirmation_tag(*suite, key, confirmed);
    ASSERT_TRUE(tag);
    ASSERT_TRUE(verify_confirmation_tag(*suite, key, confirmed, *tag));

    Bytes flipped = *tag;
    flipped.back() ^= 0x01;
    const Bytes truncated(tag->begin(), tag->end() - 1);
    for (const Bytes &bad : { flipped, truncated, Bytes {} }) {
        auto verified = verify_confirmation_tag(*suite, key, confirmed, bad);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().kind, FramingError::Kind::BadConfirmationTag);
    }
}

TEST(Transcript, OnlyCommitsAreHashed)
{
    auto suite = openssl_cipher_suite(1);
    ASSERT_TRUE(suite);
    AuthenticatedContent application;
    application.content.content = ApplicationData { 1, 2, 3 };
    auto hash = confirmed_transcript_hash(*suite, Bytes {}, application);
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().kind, FramingError::Kind::NotAllowed);
}
