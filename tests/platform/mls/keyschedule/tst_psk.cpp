// The psk_secret against vectors/mls/psk_secret.json: external PSKs with
// their ids and nonces, chained in order.
#include <gtest/gtest.h>

#include "../mls_vector_checks.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/keyschedule/psk.h"

#include <algorithm>
#include <vector>

using namespace ZivraMls;

namespace {

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

// Every case (see tests/tools/mlsvectors).
TEST(PskSecret, WorkingGroupVectors)
{
    MlsVectors::expect_every_case_passes("psk_secret", MlsVectorChecks::check_psk_secret);
}

// The order of the PSKs is part of the secret.
TEST(PskSecret, OrderMatters)
{
    const auto suite = openssl_cipher_suite(1);
    ASSERT_NE(suite, nullptr);
    std::vector<PskWithSecret> psks = {
        { PreSharedKeyID::external({ 1 }, Bytes(32, 1)), SecretBytes(Bytes(32, 0xa1)) },
        { PreSharedKeyID::external({ 2 }, Bytes(32, 2)), SecretBytes(Bytes(32, 0xb2)) },
    };
    auto forward = derive_psk_secret(*suite, psks);
    std::reverse(psks.begin(), psks.end());
    auto backward = derive_psk_secret(*suite, psks);
    ASSERT_TRUE(forward && backward);
    EXPECT_NE(plain(*forward), plain(*backward));
}

} // namespace
