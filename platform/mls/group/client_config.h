// Everything a client needs to run groups: the crypto, the application's
// identity provider and rules, the stores, the signer and the settings. A
// value that is cheap to copy: providers and stores are shared, so copies
// (a join "with a copy of the configuration") work on the same stores.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/group/identity_provider.h"
#include "mls/group/mls_error.h"
#include "mls/group/mls_rules.h"
#include "mls/storage/group_state_storage.h"
#include "mls/storage/key_package_storage.h"
#include "mls/storage/key_value_storage.h"
#include "mls/storage/psk_storage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ZivraMls {

// The client's signature key with its identity, for one cipher suite.
struct Signer
{
    SigningIdentity identity;
    CipherSuite cipher_suite = 0;
    SecretBytes signature_secret_key;
};

struct ClientSettings
{
    std::vector<ProtocolVersion> protocol_versions { ProtocolVersion::mls10 };
    // Of the client's leaves and key packages.
    Capabilities capabilities;
    // Key packages and the leaf of a new group or external commit are valid
    // from now for this long.
    uint64_t key_package_lifetime_seconds = 86400 * 28;
    ExtensionList key_package_extensions;
    ExtensionList leaf_node_extensions;
    // Past epochs kept for late application messages.
    uint32_t max_epoch_retention = 3;
};

// Seconds since 1970.
using Clock = std::function<uint64_t()>;

struct ClientConfig
{
    std::shared_ptr<const CryptoProvider> crypto;
    std::shared_ptr<IdentityProvider> identity_provider;
    std::shared_ptr<MlsRules> rules;
    std::shared_ptr<GroupStateStorage> group_state_storage;
    std::shared_ptr<KeyPackageStorage> key_package_storage;
    std::shared_ptr<PreSharedKeyStorage> psk_storage;
    std::shared_ptr<KeyValueStorage> key_value_storage;

    std::optional<Signer> signer;
    ClientSettings settings;
    // Null: the system clock.
    Clock clock;

    uint64_t now() const;

    // The suite's provider; UnsupportedCipherSuite (naming the suite) when
    // the crypto provider lacks it.
    MlsResult<std::unique_ptr<CipherSuiteProvider>> cipher_suite_provider(CipherSuite suite) const;
    // SignerNotFound without one.
    MlsResult<const Signer *> require_signer() const;
    // UnsupportedProtocolVersion (naming it) for a version not in the settings.
    MlsResult<void> check_protocol_version(ProtocolVersion version) const;
    // The rules, or the default ones when none are set.
    const MlsRules &mls_rules() const;

    // A configuration with in-memory stores, the OpenSSL suites, the basic
    // identity provider and the default rules, and no signer: for tests and
    // short-lived clients.
    static ClientConfig in_memory();
};

} // namespace ZivraMls
