#include "mls/keyschedule/key_schedule.h"

#include "mls/crypto/labeled.h"

namespace ZivraMls {

namespace {

std::string_view as_text(ByteView bytes)
{
    return { reinterpret_cast<const char *>(bytes.data()), bytes.size() };
}

// The secrets DeriveSecret(epoch_secret, label) gives, in EpochSecrets.
struct EpochSecretLabel
{
    std::string_view label;
    SecretBytes EpochSecrets::*field;
};

constexpr EpochSecretLabel kEpochSecretLabels[] = {
    { "sender data", &EpochSecrets::sender_data_secret },
    { "encryption", &EpochSecrets::encryption_secret },
    { "exporter", &EpochSecrets::exporter_secret },
    { "external", &EpochSecrets::external_secret },
    { "confirm", &EpochSecrets::confirmation_key },
    { "membership", &EpochSecrets::membership_key },
    { "resumption", &EpochSecrets::resumption_psk },
    { "authentication", &EpochSecrets::epoch_authenticator },
    { "init", &EpochSecrets::init_secret },
};

// KDF.Extract(joiner_secret, psk_secret): the member secret both the
// welcome_secret and the epoch_secret come from.
CryptoResult<SecretBytes> member_secret(const CipherSuiteProvider &suite, ByteView joiner_secret, ByteView psk_secret)
{
    if (psk_secret.empty()) {
        const SecretBytes zero = zero_secret(suite);
        return suite.kdf_extract(joiner_secret, zero);
    }
    return suite.kdf_extract(joiner_secret, psk_secret);
}

} // namespace

SecretBytes zero_secret(const CipherSuiteProvider &suite)
{
    return SecretBytes(suite.kdf_extract_size(), uint8_t(0));
}

CryptoResult<SecretBytes> derive_joiner_secret(const CipherSuiteProvider &suite, ByteView init_secret,
                                               ByteView commit_secret, ByteView group_context)
{
    auto extracted = suite.kdf_extract(init_secret, commit_secret);
    if (!extracted)
        return unexpected(extracted.error());
    return expand_with_label(suite, *extracted, "joiner", group_context, suite.kdf_extract_size());
}

CryptoResult<SecretBytes> derive_welcome_secret(const CipherSuiteProvider &suite, ByteView joiner_secret,
                                                ByteView psk_secret)
{
    auto member = member_secret(suite, joiner_secret, psk_secret);
    if (!member)
        return unexpected(member.error());
    return derive_secret(suite, *member, "welcome");
}

CryptoResult<EpochSecrets> derive_epoch_secrets_from_joiner(const CipherSuiteProvider &suite, ByteView joiner_secret,
                                                            ByteView psk_secret, ByteView group_context)
{
    auto member = member_secret(suite, joiner_secret, psk_secret);
    if (!member)
        return unexpected(member.error());

    EpochSecrets secrets;
    secrets.joiner_secret = SecretBytes(joiner_secret);

    auto welcome = derive_secret(suite, *member, "welcome");
    if (!welcome)
        return unexpected(welcome.error());
    secrets.welcome_secret = std::move(*welcome);

    auto epoch = expand_with_label(suite, *member, "epoch", group_context, suite.kdf_extract_size());
    if (!epoch)
        return unexpected(epoch.error());
    secrets.epoch_secret = std::move(*epoch);

    for (const EpochSecretLabel &entry : kEpochSecretLabels) {
        auto derived = derive_secret(suite, secrets.epoch_secret, entry.label);
        if (!derived)
            return unexpected(derived.error());
        secrets.*entry.field = std::move(*derived);
    }
    return secrets;
}

CryptoResult<EpochSecrets> derive_epoch_secrets(const CipherSuiteProvider &suite, ByteView init_secret,
                                                ByteView commit_secret, ByteView psk_secret, ByteView group_context)
{
    auto joiner = derive_joiner_secret(suite, init_secret, commit_secret, group_context);
    if (!joiner)
        return unexpected(joiner.error());
    return derive_epoch_secrets_from_joiner(suite, *joiner, psk_secret, group_context);
}

CryptoResult<EpochSecrets> derive_epoch_secrets(const CipherSuiteProvider &suite, ByteView init_secret,
                                                ByteView commit_secret, ByteView psk_secret,
                                                const GroupContext &group_context)
{
    auto encoded = Codec::encodeToBytesChecked(group_context);
    if (!encoded)
        return unexpected(CryptoError::make(CryptoError::Kind::Codec, encoded.error().message));
    return derive_epoch_secrets(suite, init_secret, commit_secret, psk_secret, ByteView(*encoded));
}

CryptoResult<EpochSecrets> derive_epoch_secrets_from_joiner(const CipherSuiteProvider &suite, ByteView joiner_secret,
                                                            ByteView psk_secret, const GroupContext &group_context)
{
    auto encoded = Codec::encodeToBytesChecked(group_context);
    if (!encoded)
        return unexpected(CryptoError::make(CryptoError::Kind::Codec, encoded.error().message));
    return derive_epoch_secrets_from_joiner(suite, joiner_secret, psk_secret, ByteView(*encoded));
}

CryptoResult<KeyAndNonce> welcome_key_and_nonce(const CipherSuiteProvider &suite, ByteView welcome_secret)
{
    auto key = expand_with_label(suite, welcome_secret, "key", {}, suite.aead_key_size());
    if (!key)
        return unexpected(key.error());
    auto nonce = expand_with_label(suite, welcome_secret, "nonce", {}, suite.aead_nonce_size());
    if (!nonce)
        return unexpected(nonce.error());
    return KeyAndNonce { std::move(*key), std::move(*nonce), 0 };
}

CryptoResult<HpkeKeyPair> external_key_pair(const CipherSuiteProvider &suite, ByteView external_secret)
{
    return suite.kem_derive(external_secret);
}

CryptoResult<SecretBytes> mls_exporter(const CipherSuiteProvider &suite, ByteView exporter_secret,
                                       std::string_view label, ByteView context, size_t length)
{
    auto derived = derive_secret(suite, exporter_secret, label);
    if (!derived)
        return unexpected(derived.error());
    auto context_hash = suite.hash(context);
    if (!context_hash)
        return unexpected(context_hash.error());
    return expand_with_label(suite, *derived, "exported", *context_hash, length);
}

CryptoResult<SecretBytes> mls_exporter(const CipherSuiteProvider &suite, ByteView exporter_secret, ByteView label,
                                       ByteView context, size_t length)
{
    return mls_exporter(suite, exporter_secret, as_text(label), context, length);
}

} // namespace ZivraMls
