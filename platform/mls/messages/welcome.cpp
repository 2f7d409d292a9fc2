#include "mls/messages/welcome.h"

namespace ZivraMls {

void encode(Codec::Writer &out, const PathSecret &value)
{
    out.opaque(value.path_secret);
}

void decode(Codec::Reader &in, PathSecret &value)
{
    value.path_secret = SecretBytes(in.opaqueView());
}

void encode(Codec::Writer &out, const GroupSecrets &value)
{
    out.opaque(value.joiner_secret);
    Codec::writeOptional(out, value.path_secret);
    Codec::writeVector(out, value.psks);
}

void decode(Codec::Reader &in, GroupSecrets &value)
{
    value.joiner_secret = SecretBytes(in.opaqueView());
    Codec::readOptional(in, value.path_secret);
    Codec::readVector(in, value.psks);
}

void encode(Codec::Writer &out, const EncryptedGroupSecrets &value)
{
    out.opaque(value.new_member);
    encode(out, value.encrypted_group_secrets);
}

void decode(Codec::Reader &in, EncryptedGroupSecrets &value)
{
    value.new_member = in.opaque();
    decode(in, value.encrypted_group_secrets);
}

void encode(Codec::Writer &out, const Welcome &value)
{
    out.u16(value.cipher_suite);
    Codec::writeVector(out, value.secrets);
    out.opaque(value.encrypted_group_info);
}

void decode(Codec::Reader &in, Welcome &value)
{
    value.cipher_suite = in.u16();
    Codec::readVector(in, value.secrets);
    value.encrypted_group_info = in.opaque();
}

} // namespace ZivraMls
