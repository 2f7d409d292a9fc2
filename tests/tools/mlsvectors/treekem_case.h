// One case of treekem.json, loaded: the tree, its group context and each
// member's private keys (checked against the tree's public keys). The
// treekem check runs on it, and tests build their own paths from it.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/tree/treekem.h"

#include <QJsonObject>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace MlsVectorChecks {

struct TreeKemCase
{
    std::unique_ptr<ZivraMls::CipherSuiteProvider> suite;
    std::optional<ZivraMls::RatchetTree> tree;
    ZivraMls::GroupContext context; // tree_hash left empty
    std::map<uint32_t, ZivraMls::TreeKemPrivate> members; // by leaf index
    std::map<uint32_t, ZivraMls::Bytes> signature_keys; // by leaf index
};

// Loads the case into out; the reason when it cannot, empty when it did.
std::string load_treekem_case(const QJsonObject &c, TreeKemCase &out);

} // namespace MlsVectorChecks
