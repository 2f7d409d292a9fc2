// The checks that need the group layer: opening a Welcome (welcome.json)
// and joining a group as a passive client, then following its epochs
// (passive-client-welcome.json).
#include "case_check_p.h"
#include "group_crypto.h"

#include "mls/group/client_config.h"
#include "mls/group/group.h"
#include "mls/group/mls_error.h"
#include "mls/group/welcome.h"
#include "mls/messages/messages.h"
#include "mls/messages/refs.h"

namespace MlsVectorChecks {

using namespace ZivraMls;

namespace {

// Some of the vectors' P-521 private keys drop leading zero bytes; RFC 9180
// serializes them at the full Nsk = 66 bytes.
SecretBytes private_key(Bytes key, CipherSuite suite)
{
    constexpr size_t kP521 = 66;
    if (suite == 5 && key.size() < kP521)
        key.insert(key.begin(), kP521 - key.size(), 0);
    return SecretBytes(std::move(key));
}

// Like CaseCheck::ok, naming the group layer's error kind.
template<typename R>
bool mls_ok(CaseCheck &check, const R &result, const std::string &field)
{
    if (result)
        return true;
    check.fail(field, std::string("failed: ") + mls_error_name(result.error().kind) + ": " + result.error().message);
    return false;
}

bool is_kind(CaseCheck &check, const MlsResult<ExaminedWelcome> &result, MlsError::Kind kind, const std::string &field)
{
    if (result)
        return check.that(false, field, std::string("accepted; expected ") + mls_error_name(kind));
    return check.equal_text(field, mls_error_name(kind), mls_error_name(result.error().kind));
}

std::optional<MLSMessage> message_of(CaseCheck &check, const Bytes &bytes, const std::string &field)
{
    Codec::CodecResult<MLSMessage> message = Codec::decodeFromBytes<MLSMessage>(bytes);
    if (!check.ok(message, field + " (decode)"))
        return std::nullopt;
    return std::move(*message);
}

// The key package of a vector as an MLSMessage holding a KeyPackage.
std::optional<KeyPackage> key_package_of(CaseCheck &check, const Bytes &bytes)
{
    std::optional<MLSMessage> message = message_of(check, bytes, "key_package");
    if (!message)
        return std::nullopt;
    const KeyPackage *package = std::get_if<KeyPackage>(&message->message);
    if (!check.that(package != nullptr, "key_package", "not a KeyPackage"))
        return std::nullopt;
    return *package;
}

// What both Welcome kinds start from: the case's suite, its key package and
// its Welcome, each decoded and of the right kind.
struct WelcomeInputs
{
    MlsResult<std::unique_ptr<CipherSuiteProvider>> suite;
    KeyPackage package;
    MLSMessage welcome;
};

std::optional<WelcomeInputs> welcome_inputs(CaseCheck &check, const ClientConfig &config, CipherSuite suite_id,
                                            const Bytes &key_package_bytes, const Bytes &welcome_bytes)
{
    auto suite = config.cipher_suite_provider(suite_id);
    if (!mls_ok(check, suite, "cipher_suite"))
        return std::nullopt;
    std::optional<KeyPackage> package = key_package_of(check, key_package_bytes);
    std::optional<MLSMessage> welcome = message_of(check, welcome_bytes, "welcome");
    if (!package || !welcome
        || !check.that(std::holds_alternative<Welcome>(welcome->message), "welcome", "not a Welcome"))
        return std::nullopt;
    return WelcomeInputs { std::move(suite), std::move(*package), std::move(*welcome) };
}

} // namespace

// Each Welcome is refused while its key package is not stored; with it
// stored it opens with the init key to the key package's reference, the
// GroupInfo's suite is the case's, its signature verifies under signer_pub
// and its confirmation tag under the joiner secret; a flipped bit in either
// is refused.
VectorReport check_welcome(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &c, CaseCheck &check) {
        const CipherSuite suite_id = check.cipher_suite(c);
        const Bytes init_priv = check.hex(c, "init_priv");
        const Bytes signer_pub = check.hex(c, "signer_pub");
        const Bytes key_package_bytes = check.hex(c, "key_package");
        const Bytes welcome_bytes = check.hex(c, "welcome");
        if (check.failed())
            return;
        ClientConfig config = ClientConfig::in_memory();
        std::optional<WelcomeInputs> inputs = welcome_inputs(check, config, suite_id, key_package_bytes, welcome_bytes);
        if (!inputs)
            return;
        const auto &suite = inputs->suite;
        const std::optional<KeyPackage> package = std::move(inputs->package);
        const std::optional<MLSMessage> welcome = std::move(inputs->welcome);

        if (!is_kind(check, examine_welcome(config, *welcome), MlsError::Kind::NoMatchingKeyPackage,
                     "welcome (no key package stored)"))
            return;

        auto ref = make_key_package_ref(**suite, *package);
        if (!check.ok(ref, "key_package (reference)"))
            return;
        KeyPackageData record;
        record.key_package = Codec::encodeToBytes(*package);
        record.init_private_key = private_key(init_priv, suite_id);
        if (!check.ok(config.key_package_storage->insert(*ref, record), "key_package (store)"))
            return;

        MlsResult<ExaminedWelcome> examined = examine_welcome(config, *welcome);
        if (!mls_ok(check, examined, "welcome"))
            return;
        check.equal("welcome (key package reference)", *ref, examined->key_package_ref);
        check.that(examined->key_package == *package, "welcome (key package)", "not the case's key package");
        check.equal_number("welcome (GroupInfo cipher suite)", suite_id,
                           examined->group_info.group_context.cipher_suite);
        if (mls_ok(check, verify_group_info_signature(**suite, examined->group_info, signer_pub),
                   "welcome (GroupInfo signature)"))
            check.count("signatures");
        if (mls_ok(check, welcome_epoch_secrets(**suite, *examined), "welcome (confirmation tag)"))
            check.count("confirmation tags");

        ExaminedWelcome tampered = *examined;
        if (!check.that(!tampered.group_info.signature.empty() && !tampered.group_info.confirmation_tag.empty(),
                        "welcome (GroupInfo)", "no signature or confirmation tag"))
            return;
        tampered.group_info.signature.back() ^= 1;
        check.that(!verify_group_info_signature(**suite, tampered.group_info, signer_pub),
                   "welcome (spoiled signature)", "accepted");
        tampered = *examined;
        tampered.group_info.confirmation_tag.back() ^= 1;
        MlsResult<EpochSecrets> bad_tag = welcome_epoch_secrets(**suite, tampered);
        if (bad_tag)
            check.fail("welcome (spoiled confirmation tag)", "accepted");
        else
            check.equal_text("welcome (spoiled confirmation tag)",
                             mls_error_name(MlsError::Kind::InvalidConfirmationTag),
                             mls_error_name(bad_tag.error().kind));
    });
}

// A passive client: the key package and its private keys in the key-package
// store, the external PSKs in the PSK store and a signer of the key
// package's signature key; it joins from the Welcome (with ratchet_tree, or
// the GroupInfo's ratchet_tree extension when that is null) at the initial
// epoch authenticator with the key package's leaf as its own, then follows
// each epoch's proposals and commit to that epoch's authenticator.
VectorReport check_passive_client_welcome(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &c, CaseCheck &check) {
        const CipherSuite suite_id = check.cipher_suite(c);
        const QJsonArray psks = check.array(c, "external_psks");
        const Bytes key_package_bytes = check.hex(c, "key_package");
        const Bytes signature_priv = check.hex(c, "signature_priv");
        const Bytes encryption_priv = check.hex(c, "encryption_priv");
        const Bytes init_priv = check.hex(c, "init_priv");
        const Bytes welcome_bytes = check.hex(c, "welcome");
        std::optional<Bytes> tree;
        if (!c.contains("ratchet_tree"))
            check.fail("ratchet_tree", "missing");
        else if (!c["ratchet_tree"].isNull())
            tree = check.hex(c, "ratchet_tree");
        const Bytes initial_authenticator = check.hex(c, "initial_epoch_authenticator");
        const QJsonArray epochs = check.array(c, "epochs");
        if (check.failed())
            return;
        ClientConfig config = ClientConfig::in_memory();
        if (std::shared_ptr<const CryptoProvider> crypto = group_crypto())
            config.crypto = std::move(crypto);
        std::optional<WelcomeInputs> inputs = welcome_inputs(check, config, suite_id, key_package_bytes, welcome_bytes);
        if (!inputs)
            return;
        const auto &suite = inputs->suite;
        const std::optional<KeyPackage> package = std::move(inputs->package);
        const std::optional<MLSMessage> welcome = std::move(inputs->welcome);

        // The private keys belong to the key package's public ones.
        const SecretBytes signature_key = private_key(signature_priv, suite_id);
        auto signature_pub = (*suite)->signature_key_derive_public(signature_key);
        if (!check.ok(signature_pub, "signature_priv")
            || !check.equal("signature_priv (public key)", package->leaf_node.signature_key, *signature_pub))
            return;

        const Bytes encoded_package = Codec::encodeToBytes(*package);
        auto ref = make_key_package_ref(**suite, encoded_package);
        if (!check.ok(ref, "key_package (reference)"))
            return;
        KeyPackageData record;
        record.key_package = encoded_package;
        record.init_private_key = private_key(init_priv, suite_id);
        record.leaf_private_key = private_key(encryption_priv, suite_id);
        record.expiration = package->leaf_node.lifetime ? package->leaf_node.lifetime->not_after : 0;
        if (!check.ok(config.key_package_storage->insert(*ref, std::move(record)), "key_package (store)"))
            return;
        for (qsizetype i = 0; i < psks.size(); ++i) {
            const std::string field = at("external_psks", size_t(i));
            const QJsonObject psk = psks[i].toObject();
            const Bytes id = check.hex(psk, "psk_id");
            const Bytes secret = check.hex(psk, "psk");
            if (check.failed() || !check.ok(config.psk_storage->insert(id, SecretBytes(secret)), field + " (store)"))
                return;
        }
        config.signer = Signer { SigningIdentity::of(package->leaf_node), suite_id, signature_key };

        MlsResult<JoinedGroup> joined =
            join_group(config, *welcome, tree ? std::optional<ByteView>(*tree) : std::nullopt);
        if (!mls_ok(check, joined, "welcome (join)"))
            return;
        Group &group = joined->group;
        check.equal("initial_epoch_authenticator", initial_authenticator, group.epoch_authenticator());
        check.that(group.own_leaf_node() == package->leaf_node, "welcome (own leaf)", "not the key package's leaf");
        check.count(psks.isEmpty() ? "joins without PSKs" : "joins with external PSKs");
        check.count(tree ? "trees given" : "trees from the GroupInfo");

        for (qsizetype e = 0; e < epochs.size(); ++e) {
            const std::string field = at("epochs", size_t(e));
            const QJsonObject epoch = epochs[e].toObject();
            const QJsonArray proposals = check.array(epoch, "proposals");
            const Bytes commit_bytes = check.hex(epoch, "commit");
            const Bytes authenticator = check.hex(epoch, "epoch_authenticator");
            if (check.failed())
                return;
            for (qsizetype p = 0; p < proposals.size(); ++p) {
                const std::string proposal_field = field + "." + at("proposals", size_t(p));
                const Bytes proposal_bytes = check.hex_value(proposals[p], proposal_field);
                if (check.failed())
                    return;
                const std::optional<MLSMessage> proposal = message_of(check, proposal_bytes, proposal_field);
                if (!proposal || !mls_ok(check, group.process_incoming_message(*proposal), proposal_field))
                    return;
            }
            const std::optional<MLSMessage> commit = message_of(check, commit_bytes, field + ".commit");
            if (!commit || !mls_ok(check, group.process_incoming_message(*commit), field + ".commit"))
                return;
            if (!check.equal(field + ".epoch_authenticator", authenticator, group.epoch_authenticator()))
                return;
            check.count("epochs");
        }
    });
}

} // namespace MlsVectorChecks
