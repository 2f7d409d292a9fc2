#include "welcome_with_tree.h"

#include "run_failure.h"

#include "mls/crypto/labeled.h"
#include "mls/group/welcome.h"
#include "mls/keyschedule/key_schedule.h"

#include <algorithm>

namespace PassiveClientGenerator {

using namespace ZivraMls;

MLSMessage welcome_with_tree(const CipherSuiteProvider &suite, const MLSMessage &welcome,
                             const std::vector<const ClientConfig *> &joiners, ByteView tree,
                             ByteView signature_secret_key)
{
    const auto *original = std::get_if<Welcome>(&welcome.message);
    expect_that(original != nullptr, "rewriting a Welcome: not a Welcome");
    expect_that(!joiners.empty() && joiners.size() == original->secrets.size(),
                "rewriting a Welcome: every joiner it names is needed");

    std::vector<ExaminedWelcome> opened;
    for (const ClientConfig *joiner : joiners)
        opened.push_back(take(examine_welcome(*joiner, welcome), "opening the Welcome to rewrite it"));

    GroupInfo info = opened.front().group_info;
    expect_that(!find_extension(info.extensions, ExtensionType::ratchet_tree),
                "rewriting a Welcome: its GroupInfo already has a ratchet tree");
    info.extensions.push_back(Extension { ExtensionType::ratchet_tree, Bytes(tree.begin(), tree.end()) });
    const Bytes tbs = take(group_info_tbs_bytes(info), "GroupInfoTBS");
    info.signature = take(sign_with_label(suite, signature_secret_key, "GroupInfoTBS", tbs), "signing the GroupInfo");

    const ExaminedWelcome &first = opened.front();
    const SecretBytes welcome_secret =
        take(derive_welcome_secret(suite, first.group_secrets.joiner_secret, first.psk_secret), "welcome secret");
    const KeyAndNonce key = take(welcome_key_and_nonce(suite, welcome_secret), "welcome key");

    Welcome rewritten;
    rewritten.cipher_suite = original->cipher_suite;
    rewritten.encrypted_group_info =
        take(suite.aead_seal(key.key, key.nonce, {}, Codec::encodeToBytes(info)), "sealing the GroupInfo");
    for (const EncryptedGroupSecrets &entry : original->secrets) {
        const auto joiner = std::find_if(opened.begin(), opened.end(), [&](const ExaminedWelcome &examined) {
            return examined.key_package_ref == entry.new_member;
        });
        expect_that(joiner != opened.end(), "rewriting a Welcome: a joiner it names is missing");
        Codec::Writer plain;
        encode(plain, joiner->group_secrets);
        expect_that(plain.ok(), "rewriting a Welcome: GroupSecrets do not encode");
        const SecretBytes secrets(plain.take());
        rewritten.secrets.push_back(
            EncryptedGroupSecrets { entry.new_member,
                                    take(encrypt_with_label(suite, joiner->key_package.init_key, "Welcome",
                                                            rewritten.encrypted_group_info, secrets),
                                         "sealing the group secrets") });
    }
    return MLSMessage { welcome.version, std::move(rewritten) };
}

} // namespace PassiveClientGenerator
