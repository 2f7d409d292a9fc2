// A Welcome whose GroupInfo carries the ratchet_tree extension. The group
// layer never puts the tree there (its joiners get it another way), but a
// joiner must also follow a Welcome that does: the committer, who holds
// every key involved, rewrites its own Welcome.
#pragma once

#include "mls/group/client_config.h"
#include "mls/messages/messages.h"

#include <vector>

namespace PassiveClientGenerator {

// The GroupInfo gains the extension with tree (the next epoch's ratchet
// tree as Group::export_ratchet_tree gives it) and is signed again with the
// committer's signature key; it is sealed again under the welcome secret
// and each joiner's group secrets again under its init key (their context
// is the sealed GroupInfo). joiners are the configurations of every joiner
// the Welcome names, their key packages still in their stores. Throws
// RunFailure.
ZivraMls::MLSMessage welcome_with_tree(const ZivraMls::CipherSuiteProvider &suite, const ZivraMls::MLSMessage &welcome,
                                       const std::vector<const ZivraMls::ClientConfig *> &joiners,
                                       ZivraMls::ByteView tree, ZivraMls::ByteView signature_secret_key);

} // namespace PassiveClientGenerator
