// The key schedule of RFC 9420 §8: from the previous epoch's init_secret,
// the commit_secret, the psk_secret and the serialized GroupContext of the
// new epoch to every secret of that epoch.
//
//   init_secret[n-1] + commit_secret -> joiner_secret
//   joiner_secret + psk_secret       -> welcome_secret, epoch_secret
//   epoch_secret                     -> sender_data, encryption, exporter,
//                                       external, confirmation, membership,
//                                       resumption, authentication, init[n]
//
// A member that processes a commit starts from init_secret; a joiner that
// opens a Welcome starts from the joiner_secret it decrypted. Every secret
// is a SecretBytes, wiped when released.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/group_info.h"

#include <cstdint>
#include <string_view>

namespace ZivraMls {

// An AEAD key and nonce. generation is the ratchet generation they belong
// to for the secret tree's keys, and 0 elsewhere.
struct KeyAndNonce
{
    SecretBytes key;
    SecretBytes nonce;
    uint32_t generation = 0;
};

struct EpochSecrets
{
    SecretBytes joiner_secret;
    SecretBytes welcome_secret;
    SecretBytes epoch_secret;

    SecretBytes sender_data_secret;
    SecretBytes encryption_secret;
    SecretBytes exporter_secret;
    SecretBytes external_secret;
    SecretBytes confirmation_key;
    SecretBytes membership_key;
    SecretBytes resumption_psk;
    SecretBytes epoch_authenticator;
    // The next epoch's input.
    SecretBytes init_secret;
};

// Nh zero bytes: the commit_secret of a commit without a path, the
// psk_secret without PSKs, and the first init_secret's salt.
SecretBytes zero_secret(const CipherSuiteProvider &suite);

// joiner_secret = ExpandWithLabel(Extract(init_secret, commit_secret),
//                                 "joiner", GroupContext, Nh)
CryptoResult<SecretBytes> derive_joiner_secret(const CipherSuiteProvider &suite, ByteView init_secret,
                                               ByteView commit_secret, ByteView group_context);

// The member's path: every secret of the new epoch. An empty psk_secret
// stands for the zero vector.
CryptoResult<EpochSecrets> derive_epoch_secrets(const CipherSuiteProvider &suite, ByteView init_secret,
                                                ByteView commit_secret, ByteView psk_secret, ByteView group_context);

// The joiner's path: every secret of the epoch from the joiner_secret of a
// Welcome (joiner_secret itself is copied into the result).
CryptoResult<EpochSecrets> derive_epoch_secrets_from_joiner(const CipherSuiteProvider &suite, ByteView joiner_secret,
                                                            ByteView psk_secret, ByteView group_context);

// The same two from a GroupContext, encoded here (Codec error when it
// cannot be encoded).
CryptoResult<EpochSecrets> derive_epoch_secrets(const CipherSuiteProvider &suite, ByteView init_secret,
                                                ByteView commit_secret, ByteView psk_secret,
                                                const GroupContext &group_context);
CryptoResult<EpochSecrets> derive_epoch_secrets_from_joiner(const CipherSuiteProvider &suite, ByteView joiner_secret,
                                                            ByteView psk_secret, const GroupContext &group_context);

// welcome_secret = DeriveSecret(Extract(joiner_secret, psk_secret), "welcome"),
// needed before the GroupInfo (and so the GroupContext) is known.
CryptoResult<SecretBytes> derive_welcome_secret(const CipherSuiteProvider &suite, ByteView joiner_secret,
                                                ByteView psk_secret);

// The AEAD key and nonce that seal a Welcome's GroupInfo (§12.4.3.1).
CryptoResult<KeyAndNonce> welcome_key_and_nonce(const CipherSuiteProvider &suite, ByteView welcome_secret);

// The external HPKE key pair of the epoch: KEM.DeriveKeyPair(external_secret).
// Its public key is the GroupInfo's external_pub.
CryptoResult<HpkeKeyPair> external_key_pair(const CipherSuiteProvider &suite, ByteView external_secret);

// MLS-Exporter (§8.5): ExpandWithLabel(DeriveSecret(exporter_secret, label),
// "exported", Hash(context), length). The label is taken as bytes (any
// opaque value); the text overload is for callers' own label names.
CryptoResult<SecretBytes> mls_exporter(const CipherSuiteProvider &suite, ByteView exporter_secret, ByteView label,
                                       ByteView context, size_t length);
CryptoResult<SecretBytes> mls_exporter(const CipherSuiteProvider &suite, ByteView exporter_secret,
                                       std::string_view label, ByteView context, size_t length);

} // namespace ZivraMls
