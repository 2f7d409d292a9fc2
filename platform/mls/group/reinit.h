// Groups that succeed another (RFC 9420 §11.2, §11.3), linked to it by a
// resumption PSK of the old group that the new group's first commit
// carries and its Welcome names.
//
// Re-initialisation: a commit carrying a ReInit ends the old group (it then
// refuses to act but keeps its last epoch's resumption PSK). One member
// creates the successor the ReInit describes and adds the others; they
// join from its Welcome with join_group, which checks the successor
// against the old group as their group-state store holds it - so each of
// them writes the old group after processing the ReInit.
//
//   auto next = reinit_group(old, config_of_the_new_suite, key_packages_of_the_others);
//   send(*next->welcome, next->group.export_ratchet_tree());
//   // each other member, once its old group is written:
//   auto joined = join_group(config, welcome, tree);
//
// Branching: a new group of some of the old group's members, with its
// version and suite, linked to its current epoch.
//
//   auto branch = branch_group(old, config, new_group_id, key_packages_of_some);
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/group.h"
#include "mls/group/mls_error.h"
#include "mls/messages/messages.h"

#include <optional>
#include <vector>

namespace ZivraMls {

struct SuccessorGroup
{
    Group group; // at epoch 1: the first commit is applied
    std::optional<MLSMessage> welcome; // for every member added; none without
};

// The successor of old, which a commit carrying a ReInit ended
// (ResumptionMismatch otherwise): created with the ReInit's group id,
// version, suite and context extensions, with us as its one member under
// config's signer (of the ReInit's suite, SignerNotFound otherwise), then
// committed into epoch 1 with an Add of each key package and a resumption
// PSK of usage reinit naming old's last epoch. The key packages must bring
// every other member of old (ResumptionMismatch), as members compare by
// the identity provider. The rules hook sees the commit like any other.
MlsResult<SuccessorGroup> reinit_group(const Group &old, ClientConfig config, std::vector<KeyPackage> key_packages);

// A subgroup of old (which must be active): group_id with old's version
// and suite and the given context extensions, us under config's signer
// (of old's suite) and an Add of each key package, all of them members of
// old (ResumptionMismatch), committed into epoch 1 with a resumption PSK of
// usage branch naming old's current epoch.
MlsResult<SuccessorGroup> branch_group(const Group &old, ClientConfig config, Bytes group_id,
                                       std::vector<KeyPackage> key_packages, ExtensionList context_extensions = {});

} // namespace ZivraMls
