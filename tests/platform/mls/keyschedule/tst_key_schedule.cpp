// The key schedule against vectors/mls/key-schedule.json: each case's
// epochs chained through their init_secret, the GroupContext bytes, every
// secret on the member's and on the joiner's path, external_pub and the
// exporter.
#include <gtest/gtest.h>

#include "../mls_vectors.h"
#include "mls/crypto/openssl_suite.h"
#include "mls/keyschedule/key_schedule.h"

#include <cstdio>

using namespace ZivraMls;

namespace {

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

struct SecretField
{
    const char *name;
    SecretBytes EpochSecrets::*field;
};

constexpr SecretField kSecretFields[] = {
    { "joiner_secret", &EpochSecrets::joiner_secret },
    { "welcome_secret", &EpochSecrets::welcome_secret },
    { "init_secret", &EpochSecrets::init_secret },
    { "sender_data_secret", &EpochSecrets::sender_data_secret },
    { "encryption_secret", &EpochSecrets::encryption_secret },
    { "exporter_secret", &EpochSecrets::exporter_secret },
    { "epoch_authenticator", &EpochSecrets::epoch_authenticator },
    { "external_secret", &EpochSecrets::external_secret },
    { "confirmation_key", &EpochSecrets::confirmation_key },
    { "membership_key", &EpochSecrets::membership_key },
    { "resumption_psk", &EpochSecrets::resumption_psk },
};

void expect_secrets(const EpochSecrets &secrets, const QJsonObject &expected)
{
    for (const SecretField &field : kSecretFields)
        EXPECT_EQ(plain(secrets.*field.field), MlsVectors::hex(expected[field.name])) << field.name;
}

TEST(KeySchedule, WorkingGroupVectors)
{
    const QJsonArray cases = MlsVectors::load("key-schedule");
    int case_count = 0;
    int epoch_count = 0;
    for (const QJsonValue &entry : cases) {
        const QJsonObject test = entry.toObject();
        const auto cipher_suite = uint16_t(test["cipher_suite"].toInt());
        SCOPED_TRACE("case " + std::to_string(case_count) + ", suite " + std::to_string(cipher_suite));
        const auto suite = openssl_cipher_suite(cipher_suite);
        ASSERT_NE(suite, nullptr);

        const Bytes group_id = MlsVectors::hex(test["group_id"]);
        SecretBytes init_secret(MlsVectors::hex(test["initial_init_secret"]));
        const QJsonArray epochs = test["epochs"].toArray();
        ASSERT_FALSE(epochs.isEmpty());
        for (qsizetype epoch = 0; epoch < epochs.size(); ++epoch) {
            SCOPED_TRACE("epoch " + std::to_string(epoch));
            const QJsonObject expected = epochs[epoch].toObject();

            GroupContext context;
            context.cipher_suite = cipher_suite;
            context.group_id = group_id;
            context.epoch = uint64_t(epoch);
            context.tree_hash = MlsVectors::hex(expected["tree_hash"]);
            context.confirmed_transcript_hash = MlsVectors::hex(expected["confirmed_transcript_hash"]);
            const Bytes context_bytes = Codec::encodeToBytes(context);
            EXPECT_EQ(context_bytes, MlsVectors::hex(expected["group_context"]));

            const Bytes commit_secret = MlsVectors::hex(expected["commit_secret"]);
            const Bytes psk_secret = MlsVectors::hex(expected["psk_secret"]);

            // A member, from the previous epoch's init_secret.
            auto member = derive_epoch_secrets(*suite, init_secret, commit_secret, psk_secret, context);
            ASSERT_TRUE(member) << member.error().message;
            expect_secrets(*member, expected);

            // A joiner, from the joiner_secret of a Welcome.
            const Bytes joiner_secret = MlsVectors::hex(expected["joiner_secret"]);
            auto welcome = derive_welcome_secret(*suite, joiner_secret, psk_secret);
            ASSERT_TRUE(welcome);
            EXPECT_EQ(plain(*welcome), MlsVectors::hex(expected["welcome_secret"]));
            auto joiner = derive_epoch_secrets_from_joiner(*suite, joiner_secret, psk_secret, context_bytes);
            ASSERT_TRUE(joiner);
            expect_secrets(*joiner, expected);

            auto external = external_key_pair(*suite, member->external_secret);
            ASSERT_TRUE(external) << external.error().message;
            EXPECT_EQ(external->public_key, MlsVectors::hex(expected["external_pub"]));

            // The file gives the exporter's label as text (which happens to look like hex).
            const QJsonObject exporter = expected["exporter"].toObject();
            auto exported = mls_exporter(*suite, member->exporter_secret, exporter["label"].toString().toStdString(),
                                         MlsVectors::hex(exporter["context"]), size_t(exporter["length"].toInteger()));
            ASSERT_TRUE(exported);
            EXPECT_EQ(plain(*exported), MlsVectors::hex(exporter["secret"]));

            init_secret = std::move(member->init_secret);
            ++epoch_count;
        }
        ++case_count;
    }
    std::printf("key-schedule: %d cases, %d epochs\n", case_count, epoch_count);
    EXPECT_GT(case_count, 0);
    EXPECT_EQ(case_count, cases.size());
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
