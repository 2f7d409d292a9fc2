// Welcome and the group secrets it carries to each joiner (RFC 9420
// §12.4.3.1).
#pragma once

#include "mls/messages/proposals.h"

#include <optional>

namespace ZivraMls {

struct PathSecret
{
    SecretBytes path_secret;
    bool operator==(const PathSecret &) const = default;
};

struct GroupSecrets
{
    SecretBytes joiner_secret;
    std::optional<PathSecret> path_secret;
    std::vector<PreSharedKeyID> psks;
    bool operator==(const GroupSecrets &) const = default;
};

struct EncryptedGroupSecrets
{
    KeyPackageRef new_member;
    HPKECiphertext encrypted_group_secrets;
    bool operator==(const EncryptedGroupSecrets &) const = default;
};

struct Welcome
{
    CipherSuite cipher_suite = 0;
    std::vector<EncryptedGroupSecrets> secrets;
    Bytes encrypted_group_info;
    bool operator==(const Welcome &) const = default;
};

void encode(Codec::Writer &out, const PathSecret &value);
void decode(Codec::Reader &in, PathSecret &value);
void encode(Codec::Writer &out, const GroupSecrets &value);
void decode(Codec::Reader &in, GroupSecrets &value);
void encode(Codec::Writer &out, const EncryptedGroupSecrets &value);
void decode(Codec::Reader &in, EncryptedGroupSecrets &value);
void encode(Codec::Writer &out, const Welcome &value);
void decode(Codec::Reader &in, Welcome &value);

} // namespace ZivraMls
