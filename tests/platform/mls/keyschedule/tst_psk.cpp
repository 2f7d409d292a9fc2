// The psk_secret against vectors/mls/psk_secret.json: external PSKs with
// their ids and nonces, chained in order.
#include <gtest/gtest.h>

#include "../mls_vectors.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/keyschedule/psk.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ZivraMls;

namespace {

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

TEST(PskSecret, WorkingGroupVectors)
{
    const QJsonArray cases = MlsVectors::load("psk_secret");
    int case_count = 0;
    int psk_count = 0;
    for (const QJsonValue &entry : cases) {
        const QJsonObject test = entry.toObject();
        const auto cipher_suite = uint16_t(test["cipher_suite"].toInt());
        SCOPED_TRACE("case " + std::to_string(case_count) + ", suite " + std::to_string(cipher_suite));
        const auto suite = openssl_cipher_suite(cipher_suite);
        ASSERT_NE(suite, nullptr);

        std::vector<PskWithSecret> psks;
        for (const QJsonValue &psk : test["psks"].toArray()) {
            const QJsonObject fields = psk.toObject();
            psks.push_back(
                { PreSharedKeyID::external(MlsVectors::hex(fields["psk_id"]), MlsVectors::hex(fields["psk_nonce"])),
                  SecretBytes(MlsVectors::hex(fields["psk"])) });
        }
        auto secret = derive_psk_secret(*suite, psks);
        ASSERT_TRUE(secret) << secret.error().message;
        EXPECT_EQ(plain(*secret), MlsVectors::hex(test["psk_secret"]));
        psk_count += int(psks.size());
        ++case_count;
    }
    std::printf("psk_secret: %d cases, %d PSKs\n", case_count, psk_count);
    EXPECT_GT(case_count, 0);
    EXPECT_EQ(case_count, cases.size());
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
