// Transcript hashes and confirmation tags over every case of the working
// group's transcript-hashes vectors.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"

#include "mls/crypto/openssl_suite.h"
#include "mls/framing/transcript.h"

using namespace ZivraMls;

// Every case (see tests/tools/mlsvectors): the confirmation tag and both
// transcript hashes after the commit.
TEST(Transcript, WorkingGroupVectors)
{
    MlsVectors::expect_every_case_passes("transcript-hashes", MlsVectorChecks::check_transcript_hashes);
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
