// The key schedule, the PSK secret and the secret tree against
// key-schedule.json, psk_secret.json and secret-tree.json.
#include "case_check_p.h"

#include "mls/keyschedule/key_schedule.h"
#include "mls/keyschedule/psk.h"
#include "mls/keyschedule/secret_tree.h"

#include <optional>

namespace MlsVectorChecks {

using namespace ZivraMls;

namespace {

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

struct RatchetVector
{
    RatchetType type;
    const char *key;
    const char *nonce;
};

constexpr RatchetVector kRatchets[] = {
    { RatchetType::Handshake, "handshake_key", "handshake_nonce" },
    { RatchetType::Application, "application_key", "application_nonce" },
};

} // namespace

// Each case's epochs chained through their init_secret: the GroupContext
// bytes, every secret on the member's path (from the previous init_secret)
// and on the joiner's path (from joiner_secret), welcome_secret,
// external_pub and the exporter.
VectorReport check_key_schedule(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &test, CaseCheck &check) {
        const auto suite = suite_of(test, check);
        const uint16_t cipher_suite = check.cipher_suite(test);
        const Bytes group_id = check.hex(test, "group_id");
        SecretBytes init_secret(check.hex(test, "initial_init_secret"));
        const QJsonArray epochs = check.array(test, "epochs");
        if (check.failed() || !check.that(!epochs.isEmpty(), "epochs", "empty"))
            return;
        for (qsizetype epoch = 0; epoch < epochs.size(); ++epoch) {
            const std::string field = at("epochs", size_t(epoch));
            const QJsonObject expected = epochs[epoch].toObject();
            const auto secret = [&](const char *name) { return check.hex(expected, name); };
            const Bytes group_context = secret("group_context");
            const Bytes commit_secret = secret("commit_secret");
            const Bytes psk_secret = secret("psk_secret");
            const Bytes joiner_secret = secret("joiner_secret");
            const Bytes external_pub = secret("external_pub");
            std::vector<Bytes> expected_secrets;
            for (const SecretField &f : kSecretFields)
                expected_secrets.push_back(secret(f.name));
            const QJsonObject exporter = check.object(expected, "exporter");
            const std::string exporter_label = check.text(exporter, "label");
            const Bytes exporter_context = check.hex(exporter, "context");
            const uint64_t exporter_length = check.integer(exporter, "length");
            const Bytes exporter_secret = check.hex(exporter, "secret");

            GroupContext context;
            context.cipher_suite = cipher_suite;
            context.group_id = group_id;
            context.epoch = uint64_t(epoch);
            context.tree_hash = secret("tree_hash");
            context.confirmed_transcript_hash = secret("confirmed_transcript_hash");
            if (check.failed())
                return;
            const Bytes context_bytes = Codec::encodeToBytes(context);
            check.equal(field + ".group_context", group_context, context_bytes);

            const auto expect_secrets = [&](const EpochSecrets &secrets, const std::string &path) {
                for (size_t i = 0; i < std::size(kSecretFields); ++i)
                    check.equal(field + "." + kSecretFields[i].name + " (" + path + ")", expected_secrets[i],
                                secrets.*kSecretFields[i].field);
            };

            // A member, from the previous epoch's init_secret.
            auto member = derive_epoch_secrets(*suite, init_secret, commit_secret, psk_secret, context);
            if (!check.ok(member, field + " (member)"))
                return;
            expect_secrets(*member, "member");

            // A joiner, from the joiner_secret of a Welcome.
            auto welcome = derive_welcome_secret(*suite, joiner_secret, psk_secret);
            if (check.ok(welcome, field + ".welcome_secret"))
                check.equal(field + ".welcome_secret (from joiner_secret)", expected_secrets[1], *welcome);
            auto joiner = derive_epoch_secrets_from_joiner(*suite, joiner_secret, psk_secret, context_bytes);
            if (check.ok(joiner, field + " (joiner)"))
                expect_secrets(*joiner, "joiner");

            auto external = external_key_pair(*suite, member->external_secret);
            if (check.ok(external, field + ".external_pub"))
                check.equal(field + ".external_pub", external_pub, external->public_key);

            // The exporter's label is text (which happens to look like hex).
            auto exported = mls_exporter(*suite, member->exporter_secret, exporter_label, exporter_context,
                                         size_t(exporter_length));
            if (check.ok(exported, field + ".exporter"))
                check.equal(field + ".exporter.secret", exporter_secret, *exported);

            init_secret = std::move(member->init_secret);
            check.count("epochs");
        }
    });
}

// External PSKs with their ids and nonces, chained in order.
VectorReport check_psk_secret(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &test, CaseCheck &check) {
        const auto suite = suite_of(test, check);
        const QJsonArray entries = check.array(test, "psks");
        const Bytes expected = check.hex(test, "psk_secret");
        std::vector<PskWithSecret> psks;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonObject fields = entries[i].toObject();
            psks.push_back({ PreSharedKeyID::external(check.hex(fields, "psk_id"), check.hex(fields, "psk_nonce")),
                             SecretBytes(check.hex(fields, "psk")) });
        }
        if (check.failed())
            return;
        auto secret = derive_psk_secret(*suite, psks);
        if (check.ok(secret, "psk_secret"))
            check.equal("psk_secret", expected, *secret);
        check.count("psks", int(psks.size()));
    });
}

// The sender data key and nonce; every listed generation of every leaf's
// two ratchets, reached as a receiver (straight to the generation) and as
// a sender (stepping through every generation).
VectorReport check_secret_tree(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &test, CaseCheck &check) {
        const auto suite = suite_of(test, check);
        const QJsonObject sender_data = check.object(test, "sender_data");
        const Bytes sender_data_secret = check.hex(sender_data, "sender_data_secret");
        const Bytes ciphertext = check.hex(sender_data, "ciphertext");
        const Bytes expected_key = check.hex(sender_data, "key");
        const Bytes expected_nonce = check.hex(sender_data, "nonce");
        const Bytes encryption_secret = check.hex(test, "encryption_secret");
        const QJsonArray leaves = check.array(test, "leaves");
        if (check.failed())
            return;

        auto sender_key = sender_data_key_and_nonce(*suite, sender_data_secret, ciphertext);
        if (check.ok(sender_key, "sender_data")) {
            check.equal("sender_data.key", expected_key, sender_key->key);
            check.equal("sender_data.nonce", expected_nonce, sender_key->nonce);
        }

        const auto leaf_count = LeafCount(uint32_t(leaves.size()));
        auto receiver = SecretTree::create(*suite, encryption_secret, leaf_count);
        auto sender = SecretTree::create(*suite, encryption_secret, leaf_count);
        if (!check.ok(receiver, "encryption_secret") || !check.ok(sender, "encryption_secret"))
            return;

        for (qsizetype leaf_number = 0; leaf_number < leaves.size(); ++leaf_number) {
            const LeafIndex leaf { uint32_t(leaf_number) };
            const QJsonArray generations = leaves[leaf_number].toArray();
            for (qsizetype g = 0; g < generations.size(); ++g) {
                const std::string field = at("leaves", size_t(leaf_number)) + at("", size_t(g));
                const QJsonObject expected = generations[g].toObject();
                const uint64_t generation_number = check.integer(expected, "generation");
                if (check.failed() || !check.that(generation_number <= UINT32_MAX, field, "generation beyond 32 bits"))
                    return;
                const auto generation = uint32_t(generation_number);
                for (const RatchetVector &ratchet : kRatchets) {
                    const Bytes key = check.hex(expected, ratchet.key);
                    const Bytes nonce = check.hex(expected, ratchet.nonce);
                    if (check.failed())
                        return;
                    auto received = receiver->key_and_nonce(leaf, ratchet.type, generation);
                    if (!check.ok(received, field + " (receiver)"))
                        return;
                    check.equal_number(field + ".generation (receiver)", generation, received->generation);
                    check.equal(field + "." + ratchet.key + " (receiver)", key, received->key);
                    check.equal(field + "." + ratchet.nonce + " (receiver)", nonce, received->nonce);

                    // A sender reaches the same key by stepping through every generation.
                    std::optional<KeyAndNonce> sent;
                    for (;;) {
                        const std::optional<uint32_t> current = sender->current_generation(leaf, ratchet.type);
                        if (!check.that(current.has_value(), field + " (sender)", "no ratchet for the leaf"))
                            return;
                        if (*current > generation)
                            break;
                        auto next = sender->next_key_and_nonce(leaf, ratchet.type);
                        if (!check.ok(next, field + " (sender)"))
                            return;
                        sent = std::move(*next);
                    }
                    if (!check.that(sent.has_value(), field + " (sender)", "generation already passed"))
                        return;
                    check.equal_number(field + ".generation (sender)", generation, sent->generation);
                    check.equal(field + "." + ratchet.key + " (sender)", key, sent->key);
                    check.equal(field + "." + ratchet.nonce + " (sender)", nonce, sent->nonce);
                    check.count("ratchet generations");
                }
            }
        }
    });
}

} // namespace MlsVectorChecks
