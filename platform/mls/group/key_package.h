// Key packages of this client (RFC 9420 §10): generating one with fresh
// init and leaf keys and keeping its private half in the key-package store,
// and the checks a received key package must pass before it is added.
//
//   auto generated = generate_key_package(config);
//   publish(generated->key_package);            // MLSMessage, wire format 5
//   ... later: config.key_package_storage->get(generated->reference)
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/mls_error.h"
#include "mls/messages/messages.h"
#include "mls/tree/parallel_checks.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ZivraMls {

struct GeneratedKeyPackage
{
    MLSMessage key_package; // wire format mls_key_package
    KeyPackageRef reference;
};

// Generates a key package with the config's signer and capabilities and
// stores its record (key package bytes, init and leaf private keys,
// expiration = not_after) under its reference. Without a lifetime it is
// valid from now to now + settings.key_package_lifetime_seconds; the SDK
// passes its own (not_before = now - 300, floored at 0). Capabilities that
// list a default extension or proposal type are refused (InvalidKeyPackage).
MlsResult<GeneratedKeyPackage> generate_key_package(const ClientConfig &config,
                                                    std::optional<Lifetime> lifetime = std::nullopt);

// The types RFC 9420 defines as default (extensions 1-5, proposals 1-7):
// supported by everyone, they are not listed in capabilities.
bool is_default_extension(ExtensionType type);
bool is_default_proposal(ProposalType type);

// Whether items holds value (a capability list, the leaves a commit removes).
template<typename T>
bool contains(const std::vector<T> &items, T value)
{
    return std::find(items.begin(), items.end(), value) != items.end();
}

// Capabilities listing a default type: those are refused.
MlsResult<void> check_no_default_types(const Capabilities &capabilities);

// Whether capabilities cover the group's required_capabilities extension
// (if the extension list has one) and list every non-default extension type
// of the list.
MlsResult<void> check_required_capabilities(const Capabilities &capabilities, const ExtensionList &group_extensions);

// RFC 9420 §7.3 for a leaf entering tree, or replacing its leaf replaces:
// its own non-default extensions and its credential type are listed in its
// capabilities, every other member supports its credential type, and it
// supports every other member's. Errors are of the given kind.
MlsResult<void> check_leaf_in_tree(const LeafNode &leaf, const RatchetTree &tree, std::optional<LeafIndex> replaces,
                                   MlsError::Kind kind);

// The capabilities of this client's leaves in suite: the configured ones,
// completed with protocol version 1, the suite and the signer's credential
// type where they are missing (RFC 9420 §7.2 asks a leaf to list them).
Capabilities leaf_capabilities(const ClientConfig &config, CipherSuite suite);

// The checks of a key package received in an Add or handed over by the
// service (RFC 9420 §10.1, §7.3): version 1, the suite's number, the
// KeyPackageTBS and leaf signatures, init key != leaf encryption key, both
// keys valid for the suite, a lifetime covering now, leaf source
// key_package, its capabilities list its credential type and its own
// non-default extensions; with a group context also its version and suite,
// and the group's required capabilities and non-default context
// extensions. Then, when validate_identity, the identity provider's
// validate_member: ForCommit with a group context, None without. Errors are
// InvalidKeyPackage (or the provider's IdentityProvider). Signatures found
// in checked (verified ahead) are not verified again.
MlsResult<void> validate_key_package(const ClientConfig &config, const CipherSuiteProvider &suite,
                                     const KeyPackage &key_package, const GroupContext *group_context, uint64_t now,
                                     bool validate_identity = true, const SignatureChecks *checked = nullptr);

} // namespace ZivraMls
