// The labeled functions of the cipher suites against crypto-basics.json.
#include "case_check_p.h"

#include "mls/crypto/labeled.h"

namespace MlsVectorChecks {

using namespace ZivraMls;

// RefHash, ExpandWithLabel, DeriveSecret, DeriveTreeSecret give the file's
// outputs; the file's signature verifies, the public key follows from the
// secret key, our own signature verifies and is bound to its label; the
// file's ciphertext opens, ours opens and is bound to its label.
VectorReport check_crypto_basics(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &v, CaseCheck &check) {
        const auto suite = suite_of(v, check);
        const QJsonObject refHash = check.object(v, "ref_hash");
        const QJsonObject expand = check.object(v, "expand_with_label");
        const QJsonObject derive = check.object(v, "derive_secret");
        const QJsonObject tree = check.object(v, "derive_tree_secret");
        const QJsonObject sig = check.object(v, "sign_with_label");
        const QJsonObject enc = check.object(v, "encrypt_with_label");
        if (check.failed())
            return;

        {
            const std::string label = check.text(refHash, "label");
            const Bytes value = check.hex(refHash, "value");
            const Bytes out = check.hex(refHash, "out");
            if (check.failed())
                return;
            auto result = ref_hash(*suite, label, value);
            if (check.ok(result, "ref_hash") && check.equal("ref_hash.out", out, *result))
                check.count("functions");
        }
        {
            const Bytes secret = check.hex(expand, "secret");
            const std::string label = check.text(expand, "label");
            const Bytes context = check.hex(expand, "context");
            const uint64_t length = check.integer(expand, "length");
            const Bytes out = check.hex(expand, "out");
            if (check.failed())
                return;
            auto result = expand_with_label(*suite, secret, label, context, size_t(length));
            if (check.ok(result, "expand_with_label") && check.equal("expand_with_label.out", out, *result))
                check.count("functions");
        }
        {
            const Bytes secret = check.hex(derive, "secret");
            const std::string label = check.text(derive, "label");
            const Bytes out = check.hex(derive, "out");
            if (check.failed())
                return;
            auto result = derive_secret(*suite, secret, label);
            if (check.ok(result, "derive_secret") && check.equal("derive_secret.out", out, *result))
                check.count("functions");
        }
        {
            const Bytes secret = check.hex(tree, "secret");
            const std::string label = check.text(tree, "label");
            const uint64_t generation = check.integer(tree, "generation");
            const uint64_t length = check.integer(tree, "length");
            const Bytes out = check.hex(tree, "out");
            if (check.failed()
                || !check.that(generation <= UINT32_MAX, "derive_tree_secret.generation", "beyond 32 bits"))
                return;
            auto result = derive_tree_secret(*suite, secret, label, uint32_t(generation), size_t(length));
            if (check.ok(result, "derive_tree_secret") && check.equal("derive_tree_secret.out", out, *result))
                check.count("functions");
        }
        {
            const std::string label = check.text(sig, "label");
            const Bytes priv = check.hex(sig, "priv");
            const Bytes pub = check.hex(sig, "pub");
            const Bytes content = check.hex(sig, "content");
            const Bytes signature = check.hex(sig, "signature");
            if (check.failed())
                return;
            const bool file_signature = check.ok(verify_with_label(*suite, pub, label, content, signature),
                                                 "sign_with_label.signature (verify)");
            auto derived_pub = suite->signature_key_derive_public(priv);
            const bool derived =
                check.ok(derived_pub, "sign_with_label.priv") && check.equal("sign_with_label.pub", pub, *derived_pub);
            auto ours = sign_with_label(*suite, priv, label, content);
            if (!check.ok(ours, "sign_with_label (sign)"))
                return;
            const bool round_trip =
                check.ok(verify_with_label(*suite, pub, label, content, *ours), "sign_with_label (our signature)");
            const bool bound = check.that(!verify_with_label(*suite, pub, "another label", content, *ours),
                                          "sign_with_label (our signature)", "verifies under another label");
            if (file_signature && derived && round_trip && bound)
                check.count("functions");
        }
        {
            const std::string label = check.text(enc, "label");
            const Bytes priv = check.hex(enc, "priv");
            const Bytes pub = check.hex(enc, "pub");
            const Bytes context = check.hex(enc, "context");
            const Bytes plaintext = check.hex(enc, "plaintext");
            const HpkeSealed file_sealed { check.hex(enc, "kem_output"), check.hex(enc, "ciphertext") };
            if (check.failed())
                return;
            auto opened = decrypt_with_label(*suite, priv, pub, label, context, file_sealed);
            const bool file_opens = check.ok(opened, "encrypt_with_label.ciphertext (decrypt)")
                && check.equal("encrypt_with_label.plaintext", plaintext, *opened);
            auto sealed = encrypt_with_label(*suite, pub, label, context, plaintext);
            if (!check.ok(sealed, "encrypt_with_label (encrypt)"))
                return;
            auto reopened = decrypt_with_label(*suite, priv, pub, label, context, *sealed);
            const bool round_trip = check.ok(reopened, "encrypt_with_label (our ciphertext)")
                && check.equal("encrypt_with_label.plaintext (our ciphertext)", plaintext, *reopened);
            const bool bound = check.that(!decrypt_with_label(*suite, priv, pub, "another label", context, *sealed),
                                          "encrypt_with_label (our ciphertext)", "opens under another label");
            if (file_opens && round_trip && bound)
                check.count("functions");
        }
    });
}

} // namespace MlsVectorChecks
