// The key schedule against vectors/mls/key-schedule.json: each case's
// epochs chained through their init_secret, the GroupContext bytes, every
// secret on the member's and on the joiner's path, external_pub and the
// exporter.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/keyschedule/key_schedule.h"

#include <cstdio>

using namespace ZivraMls;

namespace {

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

// Every case (see tests/tools/mlsvectors): the epochs chained through their
// init_secret, the GroupContext bytes, every secret on the member's and on
// the joiner's path, external_pub and the exporter.
TEST(KeySchedule, WorkingGroupVectors)
{
    const auto report = MlsVectors::expect_every_case_passes("key-schedule", MlsVectorChecks::check_key_schedule);
    EXPECT_GT(report.count("epochs"), 0);
}

// An empty psk_secret stands for the zero vector; the exporter's text and
// byte labels agree; the Welcome key and nonce have the AEAD's sizes and
// depend on the secret.
TEST(KeySchedule, Conventions)
{
    const auto suite = openssl_cipher_suite(3);
    ASSERT_NE(suite, nullptr);
    const Bytes init(suite->kdf_extract_size(), 7), commit(suite->kdf_extract_size(), 9), context { 1, 2, 3 };

    auto with_empty = derive_epoch_secrets(*suite, init, commit, {}, ByteView(context));
    auto with_zero = derive_epoch_secrets(*suite, init, commit, zero_secret(*suite), ByteView(context));
    auto with_other =
        derive_epoch_secrets(*suite, init, commit, Bytes(suite->kdf_extract_size(), 1), ByteView(context));
    ASSERT_TRUE(with_empty && with_zero && with_other);
    EXPECT_EQ(plain(with_empty->epoch_secret), plain(with_zero->epoch_secret));
    EXPECT_NE(plain(with_other->epoch_secret), plain(with_zero->epoch_secret));
    // The joiner_secret does not depend on the PSKs.
    EXPECT_EQ(plain(with_other->joiner_secret), plain(with_zero->joiner_secret));

    auto by_text = mls_exporter(*suite, with_zero->exporter_secret, "zivra test", context, 42);
    auto by_bytes = mls_exporter(*suite, with_zero->exporter_secret, MlsVectors::text("zivra test"), context, 42);
    ASSERT_TRUE(by_text && by_bytes);
    EXPECT_EQ(by_text->size(), 42u);
    EXPECT_EQ(plain(*by_text), plain(*by_bytes));

    auto welcome = welcome_key_and_nonce(*suite, with_zero->welcome_secret);
    auto other = welcome_key_and_nonce(*suite, with_other->welcome_secret);
    ASSERT_TRUE(welcome && other);
    EXPECT_EQ(welcome->key.size(), suite->aead_key_size());
    EXPECT_EQ(welcome->nonce.size(), suite->aead_nonce_size());
    EXPECT_NE(plain(welcome->key), plain(other->key));
    EXPECT_NE(plain(welcome->nonce), plain(other->nonce));
}

} // namespace
