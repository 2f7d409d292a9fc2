// Joining a group from a Welcome (RFC 9420 §12.4.3.1), in two phases:
// examine_welcome opens it without joining (the caller learns the group id
// and epoch and may store what it needs under them), join_group then
// checks the group and builds our state in it.
//
//   auto examined = examine_welcome(config, welcome);
//   if (!examined && examined.error().kind == MlsError::Kind::NoMatchingKeyPackage) ...
//   store_things(examined->group_info.group_context.group_id, ...);
//   auto joined = join_group(config, welcome, tree_bytes);
//   joined->group.write_to_storage();   // also drops the key package used
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/group.h"
#include "mls/group/mls_error.h"
#include "mls/keyschedule/key_schedule.h"
#include "mls/messages/messages.h"

#include <optional>

namespace ZivraMls {

// A Welcome opened with one of our key packages; nothing checked yet
// beyond the decryption.
struct ExaminedWelcome
{
    GroupInfo group_info;
    KeyPackageRef key_package_ref; // the one the Welcome named
    KeyPackage key_package;
    KeyPackageData key_package_data; // the stored record, private keys included
    GroupSecrets group_secrets;
    SecretBytes psk_secret; // of group_secrets.psks (zero without)
};

// Finds the first secrets entry whose key package is in the key-package
// store (NoMatchingKeyPackage when none is), opens its GroupSecrets with
// the init key ("Welcome"), then the GroupInfo with the welcome secret.
// External PSKs the secrets name come from the PSK store, resumption PSKs
// from the group-state store's copy of their group (PskNotFound for one we
// lack, ResumptionPskExpired for an epoch no longer kept); ids are checked
// as in a commit (InvalidPskNonce, DuplicatePsk, InvalidPskUsage, at most
// one of usage reinit or branch). The Welcome's suite must be served
// (UnsupportedCipherSuite).
MlsResult<ExaminedWelcome> examine_welcome(const ClientConfig &config, const MLSMessage &welcome);

// The GroupInfo's signature under the given key (InvalidGroupInfo).
MlsResult<void> verify_group_info_signature(const CipherSuiteProvider &suite, const GroupInfo &group_info,
                                            ByteView signer_public_key);

// The epoch's secrets from the examined Welcome's joiner secret and PSK
// secret, once the GroupInfo's confirmation tag has been checked against
// them (InvalidConfirmationTag).
MlsResult<EpochSecrets> welcome_epoch_secrets(const CipherSuiteProvider &suite, const ExaminedWelcome &examined);

struct JoinedGroup
{
    Group group;
    ExtensionList group_info_extensions;
    uint32_t signer = 0; // leaf index of the GroupInfo's signer
};

// Opens the Welcome again and joins: the GroupInfo's version and suite,
// its signature by the signer's leaf, the tree (ratchet_tree bytes given
// here win over the GroupInfo's ratchet_tree extension; one of them is
// needed) checked as a joiner, the identity provider asked about every
// member (ForNewGroup with the GroupInfo's context) and every external
// sender; our leaf is the key package's (NoMatchingKeyPackage when the tree
// lacks it); the path secret, if any, placed at the lowest common ancestor
// of our leaf and the signer's; the confirmation tag checked; a group that
// succeeds another through a reinit or branch PSK checked against it
// (ResumptionMismatch, see reinit.h). The config's
// signer must hold the key package's signature key (SignerNotFound). The
// key package is deleted at the group's first write.
MlsResult<JoinedGroup> join_group(const ClientConfig &config, const MLSMessage &welcome,
                                  std::optional<ByteView> ratchet_tree = std::nullopt);

} // namespace ZivraMls
